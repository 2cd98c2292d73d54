/*
 * Answers Modbus RTU requests as station 1 from registers in memory. Write records the request
 * and, unless a write fault steps in, passes it to Answer, which checks it, reads or changes
 * registers and queues the reply in output for Read. A word written to the command register starts
 * a step in Command; Advance counts it down and Finish stores its result.
 */
#include "support/memory_board.h"

#include <cstdio>

namespace {

// Decimal register numbers. RegDeviceId is the first of six registers and RegSerial the first of
// two.
constexpr int RegDeviceId = 52;
constexpr int RegFirmware = 46;
constexpr int RegEdition = 66;
constexpr int RegMeasured = 132;
constexpr int RegSerial = 134;
constexpr int RegDeviceCode = 137;
constexpr int RegError = 142;
constexpr int RegSteps = 143;
constexpr int RegStatus = 144;
constexpr int RegBanks = 145;
constexpr int RegCommand = 190;
constexpr int RegMode = 197;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

void AppendCrc(std::vector<std::uint8_t>& frame) {
    // The CRC goes out low byte first, unlike the registers: 0x0A84 is sent as 84 0A.
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// High byte first: 00 BE gives 190. The caller makes sure that both bytes exist.
int Word(const std::vector<std::uint8_t>& frame, std::size_t at) {
    return frame[at] << 8 | frame[at + 1];
}

} // namespace

// Bitwise CRC-16 of Modbus, with the polynomial in its reflected form 0xA001 because bits are
// shifted out at the low end. No data gives 0xFFFF.
std::uint16_t ModbusCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

MemoryBoard::MemoryBoard() {
    // A board that has not been told a device yet: identity, firmware 3.25 of
    // the KT50 edition, 4.000 mA measured, serial number 100000.
    const std::uint16_t id[6] = {0x5678, 0x1234, 0xDEF0, 0x9ABC, 0x0002, 0x0001};
    for (int i = 0; i < 6; ++i)
        SetReg(RegDeviceId + i, id[i]);
    SetReg(RegFirmware, 325);
    SetReg(RegEdition, 5101);
    SetReg(RegMeasured, 4000);
    // The serial number has its high word first: 0x0001 and 0x86A0 make 100000.
    SetReg(RegSerial, 0x0001);
    SetReg(RegSerial + 1, 0x86A0);
    SetReg(RegMode, 0x0001);
}

bool MemoryBoard::SetSettings(const std::string& text) {
    settings = text;
    return true;
}

bool MemoryBoard::Open() {
    if (failOpen)
        return false;
    open = true;
    return true;
}

std::vector<std::uint8_t> MemoryBoard::Read(int n) {
    std::vector<std::uint8_t> bytes;
    while (n-- > 0 && !output.empty()) {
        bytes.push_back(output.front());
        output.pop_front();
    }
    return bytes;
}

bool MemoryBoard::Write(const std::vector<std::uint8_t>& bytes) {
    if (!open)
        return true;
    requests.push_back(Hex(bytes));
    // A silent board still records the request, but changes no register and uses up no write
    // fault.
    if (silent)
        return true;
    const WriteFault* fault = FaultFor(bytes);
    if (fault == nullptr) {
        Answer(bytes);
        return true;
    }
    switch (fault->fate) {
    case Fate::Dropped:
        break;
    // An exception reply: function 06 comes back as 86 with code 4, and the register keeps its
    // value.
    case Fate::Refused: {
        std::vector<std::uint8_t> reply{1, static_cast<std::uint8_t>(bytes[1] | 0x80), 0x04};
        AppendCrc(reply);
        output.insert(output.end(), reply.begin(), reply.end());
        break;
    }
    // The master gets the normal echo of its write, yet the register is not changed.
    case Fate::Ignored: {
        std::vector<std::uint8_t> reply(bytes.begin(), bytes.end() - 2);
        AppendCrc(reply);
        output.insert(output.end(), reply.begin(), reply.end());
        break;
    }
    // The write takes effect but its reply is lost, along with any earlier answer not yet read.
    case Fate::Unanswered: {
        Answer(bytes);
        output.clear();
        break;
    }
    }
    return true;
}

const MemoryBoard::WriteFault* MemoryBoard::FaultFor(const std::vector<std::uint8_t>& frame) {
    if (frame.size() != 8 || frame[1] != 0x06)
        return nullptr;
    const int reg = Word(frame, 2);
    const auto value = static_cast<std::uint16_t>(Word(frame, 4));
    for (auto it = writeFaults.begin(); it != writeFaults.end(); ++it) {
        if (it->reg != reg || it->value != value || it->times <= 0)
            continue;
        // Copied because the entry may be erased next; the returned pointer holds until the next
        // match overwrites the copy.
        m_lastFault = *it;
        if (--it->times == 0)
            writeFaults.erase(it);
        return &m_lastFault;
    }
    return nullptr;
}

void MemoryBoard::Answer(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 4 || frame[0] != 1)
        return;
    // The length check above keeps size() - 2 from wrapping. A foreign address or a wrong CRC gets
    // no reply at all.
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size() - 2);
    if (frame[frame.size() - 2] != (crc & 0xFF) || frame[frame.size() - 1] != (crc >> 8))
        return;
    std::vector<std::uint8_t> reply;
    const std::uint8_t function = frame[1];
    if (function == 0x03 && frame.size() == 8) {
        const int first = Word(frame, 2);
        const int count = Word(frame, 4);
        // True when the two ranges overlap: with 5 refused registers from 140, a read of 10 from
        // 132 reaches 141 and is refused.
        const bool refused =
            refusedCount > 0 && first < refusedFirst + refusedCount && refusedFirst < first + count;
        if (refused && refuseSilently)
            return;
        // A bad range is reported as code 2 even if it also touches refused registers. 125
        // registers are 250 data bytes, which fit the one-byte count.
        if (count < 1 || count > 125 || first + count > RegisterCount) {
            reply = {1, 0x83, 0x02};
        } else if (refused) {
            reply = {1, 0x83, 0x04};
        } else {
            reply = {1, 0x03, static_cast<std::uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                const std::uint16_t value = readThrough ? readThrough(first + i) : Reg(first + i);
                reply.push_back(static_cast<std::uint8_t>(value >> 8));
                reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
            }
        }
    } else if (function == 0x06 && frame.size() == 8) {
        const int reg = Word(frame, 2);
        if (reg >= RegisterCount) {
            reply = {1, 0x86, 0x02};
        } else {
            WriteRegisterFromMaster(reg, static_cast<std::uint16_t>(Word(frame, 4)));
            reply.assign(frame.begin(), frame.end() - 2);
        }
    } else if (function == 0x10 && frame.size() >= 9) {
        const int first = Word(frame, 2);
        const int count = Word(frame, 4);
        const std::size_t byteCount = frame[6];
        // Seven bytes come before the data and two after it, so two registers make a frame of 13.
        // All is checked before the first write, so a bad frame changes nothing.
        if (byteCount != static_cast<std::size_t>(2 * count) || frame.size() != 9 + byteCount ||
            first + count > RegisterCount) {
            reply = {1, 0x90, 0x02};
        } else {
            for (int i = 0; i < count; ++i)
                WriteRegisterFromMaster(
                    first + i, static_cast<std::uint16_t>(Word(frame, 7 + 2 * static_cast<std::size_t>(i))));
            reply.assign(frame.begin(), frame.begin() + 6);
        }
    } else {
        reply = {1, static_cast<std::uint8_t>(function | 0x80), 0x01};
    }
    AppendCrc(reply);
    output.insert(output.end(), reply.begin(), reply.end());
}

void MemoryBoard::WriteRegisterFromMaster(int reg, std::uint16_t value) {
    writes.emplace_back(reg, value);
    // A writeThrough hook takes over completely, command words included. Without it a command word
    // is carried out and not stored in its register.
    if (writeThrough)
        writeThrough(reg, value);
    else if (reg == RegCommand)
        Command(value);
    else
        SetReg(reg, value);
}

void MemoryBoard::Command(std::uint16_t word) {
    if ((word & 0xF000) == 0x3000) {
        // The board takes any code; it is ready once it has been told one.
        SetReg(RegDeviceCode, static_cast<std::uint16_t>(word - 0x3000));
        SetReg(RegBanks, static_cast<std::uint16_t>(Reg(RegBanks) | 0x8000));
        return;
    }
    // Each of the three steps has a running bit and a done bit above it: 0x01 and 0x02, 0x04 and
    // 0x08, 0x10 and 0x20. Starting one clears its own pair and those after it, so 0x6000 turns
    // 0x2A into 0x06.
    std::uint16_t steps = Reg(RegSteps);
    switch (word) {
    case 0x5000:
        steps = static_cast<std::uint16_t>((steps & ~0x3Fu) | 0x01);
        break;
    case 0x6000:
        steps = static_cast<std::uint16_t>((steps & ~0x3Cu) | 0x04);
        break;
    case 0x7000:
        steps = static_cast<std::uint16_t>((steps & ~0x30u) | 0x10);
        break;
    case 0x4001:
    case 0x4003:
        break;
    default:
        // An unknown word changes nothing, and a step under way goes on.
        return;
    }
    SetReg(RegSteps, steps);
    SetReg(RegStatus, 0x1000);
    // A new command replaces one still running. With stepTicks at 3 the third Advance finishes it.
    m_running = word;
    m_remaining = stepTicks;
}

void MemoryBoard::Advance() {
    if (m_remaining > 0 && --m_remaining == 0)
        Finish();
}

void MemoryBoard::Finish() {
    // 0x15 holds the three running bits, so they go out whether the step succeeds or fails.
    std::uint16_t steps = static_cast<std::uint16_t>(Reg(RegSteps) & ~0x15u);
    // Command 0x4001 cannot fail this way and leaves the failure waiting for the next step. A
    // failed step gets no done bit.
    if (failNextStep != 0 && m_running != 0x4001) {
        SetReg(RegSteps, steps);
        SetReg(RegError, failNextStep);
        SetReg(RegStatus, 0x4000);
        failNextStep = 0;
        return;
    }
    switch (m_running) {
    case 0x5000:
        steps |= 0x02;
        break;
    case 0x6000:
        steps |= 0x08;
        // A 32-bit float with its low word first: 0x40200000 is 2.5.
        SetReg(208, 0x0000); // scale factor 2.5
        SetReg(209, 0x4020);
        break;
    case 0x7000:
        steps |= 0x20;
        break;
    case 0x4003: {
        // The transmitter's OTP takes one write: the next one is refused.
        if (otpOnce)
            steps |= 0x80;
        if (!otpTakesBank)
            break;
        std::uint16_t banks = Reg(RegBanks);
        // Takes the lowest free bit of 8 to 11, so 0x8100 becomes 0x8300; with all four set
        // nothing changes.
        for (int bit = 8; bit <= 11; ++bit) {
            if ((banks & (1u << bit)) == 0) {
                banks = static_cast<std::uint16_t>(banks | (1u << bit));
                break;
            }
        }
        SetReg(RegBanks, banks);
        break;
    }
    default:
        break;
    }
    SetReg(RegSteps, steps);
    SetReg(RegStatus, 0x2000);
}

#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/serial_port.h"

// A calibration board in memory, reached through the SerialPort interface: it
// answers every well-formed Modbus RTU request for slave 1 (03, 06, 10) at once,
// and carries out its command words over `stepTicks` calls of Advance, as the
// real board reports a step running and then done or failed.
//
// Its frame handling is written independently of the program's codec, so a
// fault there shows up as a link that does not work.
class MemoryBoard : public SerialPort {
public:
    static constexpr int RegisterCount = 290;

    MemoryBoard();

    bool SetSettings(const std::string& text) override;
    void SetPortNumber(int number) override { portNumber = number; }
    int PortNumber() const override { return portNumber; }
    bool Open() override;
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    int BytesWaiting() override { return static_cast<int>(output.size()); }
    std::vector<std::uint8_t> Read(int n) override;
    bool Write(const std::vector<std::uint8_t>& bytes) override;
    void Discard() override { output.clear(); }

    // One tick of board time.
    void Advance();

    std::uint16_t Reg(int reg) const { return regs[static_cast<std::size_t>(reg)]; }
    void SetReg(int reg, std::uint16_t value) { regs[static_cast<std::size_t>(reg)] = value; }
    bool Busy() const { return m_remaining > 0; }

    std::array<std::uint16_t, RegisterCount> regs{};
    // Longer than a read of the whole map (nine ticks), so that every step is
    // seen running, as the real board's steps of a second or more are.
    int stepTicks = 12;
    // The next zero, span, correction or OTP step fails with this error code (0: succeeds).
    std::uint16_t failNextStep = 0;
    // While set, requests are taken in but never answered.
    bool silent = false;
    // Reads that touch registers refusedFirst..refusedFirst+refusedCount-1
    // are refused with exception 04, or left unanswered with refuseSilently;
    // other reads are answered.
    int refusedFirst = 0;
    int refusedCount = 0;
    bool refuseSilently = false;

    // What becomes of one particular write (function 06) on its way to the board.
    enum class Fate {
        Dropped,    // lost on the line: never reaches the board, no reply
        Refused,    // the board answers with exception 04 and does nothing
        Ignored,    // the board echoes it and does nothing: its registers keep what they showed
        Unanswered, // the board carries it out; its echo is lost
    };
    struct WriteFault {
        int reg = 0;
        std::uint16_t value = 0;
        Fate fate = Fate::Dropped;
        int times = 1; // arrivals it applies to
    };
    std::vector<WriteFault> writeFaults;
    // The OTP write sets the refusal bit: the transmitter takes one write.
    bool otpOnce = true;
    // The OTP write takes a new bank; cleared, it reports done without one.
    bool otpTakesBank = true;

    bool open = false;
    bool failOpen = false;
    int portNumber = 1;
    std::string settings;
    std::vector<std::string> requests;                 // every frame written, hex text
    std::vector<std::pair<int, std::uint16_t>> writes; // (register, value) of every register written
    std::deque<std::uint8_t> output;                   // reply bytes not yet read

    // Another board model behind the same line: when set, reads and writes
    // reach it instead of this board's registers and command handling.
    std::function<std::uint16_t(int reg)> readThrough;
    std::function<void(int reg, std::uint16_t value)> writeThrough;

private:
    void Answer(const std::vector<std::uint8_t>& frame);
    // The fault for this frame, used up by one arrival; nullptr when none.
    const WriteFault* FaultFor(const std::vector<std::uint8_t>& frame);
    void WriteRegisterFromMaster(int reg, std::uint16_t value);
    void Command(std::uint16_t word);
    void Finish();

    WriteFault m_lastFault;
    std::uint16_t m_running = 0; // command word in progress
    int m_remaining = 0;
};

// CRC-16/MODBUS of the bytes.
std::uint16_t ModbusCrc(const std::uint8_t* data, std::size_t size);

// The transaction engine on a line that delivers anything: the input is a
// mode byte (the classic schedule or line-rate polling, and the line's speed)
// and then a little program of operations (ticks, the clock moving between
// them, received chunks, replies built for the request on the wire and then
// spoilt or not, late answers to earlier requests, block reads, writes, the
// line closing and opening, echo cancelling on and off). Every tick moves the
// clock by its 50 ms.
//
// Checked on every step:
// - a word changes in the image only from a reply that the line really
//   delivered after the request on the wire, from that request's slave, with
//   a CRC that fits, for a register that request asked for; on the classic
//   schedule only on a tick;
// - never from the answer to another request that came within that request's
//   classic reply time (a board answers within it or never);
// - nothing is stored outside registers 0..289;
// - the log stays within its cut threshold, the queue of parked writes bounded;
// and once the input has ended, a bounded number of quiet ticks brings the
// engine back to idle or to a new request.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/image_reply_sink.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/platform.h"
#include "link/transaction_engine.h"
#include "support/fake_serial_port.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// CRC-16/MODBUS, written out here so that the check does not lean on the codec.
std::uint16_t Crc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void AddCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = Crc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool CrcFits(const std::uint8_t* frame, std::size_t size) {
    if (size < 3)
        return false;
    const std::uint16_t crc = Crc(frame, size - 2);
    return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class Harness {
public:
    Harness() : m_engine(m_port, m_replies, m_platform) {
        m_platform.monotonicMs = [this] { return m_clockMs; };
        m_port.open = true;
        m_engine.LineOpened();
    }

    void Run(Input& in) {
        // The mode: line-rate polling or not, and a character time of 115200,
        // 9600 or 1200 baud.
        const std::uint8_t mode = in.Byte();
        static constexpr std::array<std::int64_t, 3> CharacterUs{87, 1042, 8334};
        m_fast = (mode & 1) != 0;
        m_engine.SetCharacterTimeUs(CharacterUs[(mode >> 1) % CharacterUs.size()]);
        m_engine.SetFastPoll(m_fast);
        while (!in.Empty())
            Step(in);
        // The input has ended: the line is quiet from now on.
        const std::uint32_t sent = m_engine.Link().SentCount;
        bool settled = false;
        for (int i = 0; i < 200 && !settled; ++i) {
            Tick();
            FastStep();
            settled = Idle() || m_engine.Link().SentCount != sent;
        }
        Require(settled);
    }

private:
    bool Idle() { return m_engine.Link().Command == 0 && m_engine.Link().Phase == LinkPhase::ReadyToSend; }

    void Step(Input& in) {
        switch (in.Byte() % 15) {
        case 0:
            Tick();
            break;
        case 1:
            for (int n = in.Byte() % 32 + 1; n > 0; --n)
                Tick();
            break;
        case 2: { // a chunk of whatever bytes
            std::vector<std::uint8_t> chunk(in.Byte() % 48);
            for (auto& b : chunk)
                b = in.Byte();
            Deliver(chunk);
            break;
        }
        case 3: // a reply to the request on the wire, clean or spoilt
            Deliver(ReplyFor(in));
            Answered();
            break;
        case 4: {
            static constexpr std::array<std::uint16_t, 5> Plans{
                ReadPlan::All, ReadPlan::Live, ReadPlan::LiveShort, ReadPlan::Status, 0x4003};
            const std::uint8_t slave = in.Byte() % 4 == 0 ? in.Byte() : 1;
            m_engine.StartBlockRead(slave, Plans[in.Byte() % Plans.size()]);
            break;
        }
        case 5: {
            const std::uint8_t slave = in.Byte() % 4 == 0 ? in.Byte() : 1;
            const std::uint16_t reg = in.Word();
            m_engine.WriteRegister(slave, reg, static_cast<std::int16_t>(in.Word()));
            Written();
            break;
        }
        case 6: {
            const std::uint16_t first = in.Word();
            const std::uint16_t count = in.Byte() % 8;
            std::string data;
            for (int n = in.Byte() % 40; n > 0; --n)
                data += static_cast<char>(in.Byte());
            m_engine.WriteRegisters(1, first, count, data);
            Written();
            break;
        }
        case 7: // the line goes, by the operator or lost
            m_port.Close();
            m_engine.LineClosed((in.Byte() & 1) != 0);
            m_engine.StopPolling();
            break;
        case 8:
            if (!m_port.open) {
                m_port.open = true;
                m_engine.LineOpened();
            }
            break;
        case 9:
            m_engine.SetEchoCancel((in.Byte() & 1) != 0);
            break;
        case 10: // the echo of the request on the wire, then maybe its reply
            if (m_request.size() >= 2) {
                std::vector<std::uint8_t> echo = m_request;
                if ((in.Byte() & 1) != 0) {
                    const auto reply = ReplyFor(in);
                    echo.insert(echo.end(), reply.begin(), reply.end());
                    Answered();
                }
                Deliver(echo);
            }
            break;
        case 11: {
            const std::uint8_t code = in.Byte() % 4;
            Checked([&] { m_engine.OnReceive(code); }, m_fast);
            break;
        }
        case 12: // time passes without a tick, up to a second
            m_clockMs += in.Byte() * 4;
            FastStep();
            break;
        case 13: // the moment line-rate polling asked for
            if (m_engine.FastWaitMs() >= 0) {
                m_clockMs += m_engine.FastWaitMs();
                FastStep();
            }
            break;
        case 14: // the answer to one of the last requests, late
            LateAnswer(in);
            break;
        }
        Bounds();
    }

    // The board has answered the request on the wire (the line may have spoilt it).
    void Answered() {
        if (!m_sent.empty())
            m_sent.back().answered = true;
    }

    // The clean answer to a request sent earlier, delivered now. Its words
    // carry their register numbers, so no reply built for the request on the
    // wire looks like it. The board answers a request once: one not answered
    // before that comes within the classic reply time of its request must
    // never be stored for another.
    void LateAnswer(Input& in) {
        if (m_sent.empty())
            return;
        Sent& earlier = m_sent[in.Byte() % m_sent.size()];
        const std::vector<std::uint8_t>& request = earlier.request;
        if (request.size() < 6)
            return;
        std::vector<std::uint8_t> reply;
        if (request[1] == 0x03) {
            const int first = request[2] << 8 | request[3];
            const int count = std::min(request[4] << 8 | request[5], 125);
            reply = {request[0], 0x03, static_cast<std::uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                reply.push_back(static_cast<std::uint8_t>(0x80 | ((first + i) >> 8 & 0x7F)));
                reply.push_back(static_cast<std::uint8_t>(first + i));
            }
        } else {
            reply.assign(request.begin(), request.begin() + 6);
        }
        AddCrc(reply);
        // A second answer, or one after that time, breaks what the engine
        // relies on; from then on late answers are not looked for.
        if (earlier.answered || m_clockMs >= earlier.atMs + ReplyTimeoutMs)
            m_boardKeepsTime = false;
        if (request != m_request && m_boardKeepsTime)
            m_lateAnswers.push_back(reply);
        earlier.answered = true;
        Deliver(reply);
    }

    // A reply to the request on the wire: for a read, the words asked for;
    // for a write, its echo; then maybe spoilt in one of the ways a line spoils.
    std::vector<std::uint8_t> ReplyFor(Input& in) {
        std::vector<std::uint8_t> reply;
        if (m_request.size() < 6)
            return reply;
        const std::uint8_t function = m_request[1];
        if (function == 0x03) {
            const int count = m_request[4] << 8 | m_request[5];
            reply = {m_request[0], 0x03, static_cast<std::uint8_t>(2 * count)};
            // The words matter less than the framing: a pattern from one input
            // byte keeps the inputs short.
            const std::uint8_t seed = in.Byte();
            for (int i = 0; i < 2 * count && i < 250; ++i)
                reply.push_back(static_cast<std::uint8_t>(seed + 37 * i));
        } else {
            reply.assign(m_request.begin(), m_request.begin() + 6);
        }
        AddCrc(reply);
        switch (in.Byte() % 8) {
        case 0: // bad CRC
            reply.back() = static_cast<std::uint8_t>(reply.back() ^ (in.Byte() | 1));
            break;
        case 1: // another slave, with a CRC that fits it
            reply.resize(reply.size() - 2);
            reply[0] = static_cast<std::uint8_t>(reply[0] + 1 + in.Byte() % 254);
            AddCrc(reply);
            break;
        case 2: // an exception
            reply = {m_request[0], static_cast<std::uint8_t>(function | 0x80), in.Byte()};
            AddCrc(reply);
            break;
        case 3: // a trailing byte
            reply.push_back(in.Byte());
            break;
        case 4: // garbage in front
            reply.insert(reply.begin(), in.Byte());
            break;
        default:
            break;
        }
        return reply;
    }

    // Bytes arrive in pieces, each announced as the port announces them. A
    // closed port receives nothing.
    void Deliver(const std::vector<std::uint8_t>& bytes) {
        if (!m_port.open)
            return;
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + (bytes[at] % 7) * 8);
            for (std::size_t i = 0; i < piece; ++i) {
                m_port.input.push_back(bytes[at + i]);
                m_line.push_back(bytes[at + i]);
            }
            at += piece;
            // Line-rate polling takes a whole reply as it arrives.
            Checked([this] { m_engine.OnReceive(2); }, m_fast);
        }
    }

    void Tick() {
        m_clockMs += TickIntervalMs;
        Checked([this] { m_engine.CommTick(); }, true);
    }

    void FastStep() {
        Checked([this] { m_engine.FastStep(); }, true);
    }

    // Runs one step of the engine; every word it changes must be stored
    // rightly, and none may change where storing is not allowed.
    template <typename Call> void Checked(Call call, bool mayStore) {
        std::memcpy(m_before.data(), m_image.Words().data(), sizeof m_before);
        call();
        Written();
        const auto after = m_image.Words();
        // Compared in one go first: the loop is instrumented, memcmp is not.
        if (std::memcmp(m_before.data(), after.data(), sizeof m_before) != 0) {
            Require(mayStore);
            for (std::size_t reg = 0; reg < m_before.size(); ++reg) {
                if (after[reg] != m_before[reg])
                    StoredRightly(static_cast<int>(reg), after[reg]);
            }
        }
        Bounds();
    }

    // A request has gone out since we last looked: what its reply must answer,
    // and the line from here on. Bytes still waiting unread come before it.
    void Written() {
        if (m_port.written.size() == m_seenWrites)
            return;
        m_seenWrites = m_port.written.size();
        m_request = HexToBytes(m_port.written.back());
        m_line.assign(m_port.input.begin(), m_port.input.end());
        m_lateAnswers.clear();
        if (m_sent.size() == 8)
            m_sent.erase(m_sent.begin());
        m_sent.push_back({m_request, m_clockMs, false});
    }

    // A word stored: the engine's reply buffer must hold a read reply to the
    // request on the wire (its slave, its byte count, a CRC that fits what was
    // taken), delivered whole by the line since that request.
    void StoredRightly(int reg, std::uint16_t value) {
        const LinkTransaction& link = m_engine.Link();
        Require(m_request.size() == 8 && m_request[1] == 0x03);
        const int first = m_request[2] << 8 | m_request[3];
        const int count = m_request[4] << 8 | m_request[5];
        Require(reg >= first && reg < first + count && first + count <= RegisterImage::Size);
        const std::size_t length = link.ReplyLength;
        Require(length >= static_cast<std::size_t>(2 * count + 5));
        const std::uint8_t* reply = link.ReplyBuffer.data();
        Require(reply[0] == m_request[0] && reply[1] == 0x03 && reply[2] == 2 * count);
        Require(CrcFits(reply, length));
        const std::size_t at = 3 + 2 * static_cast<std::size_t>(reg - first);
        Require(value == (reply[at] << 8 | reply[at + 1]));
        Require(std::search(m_line.begin(), m_line.end(), reply, reply + length) != m_line.end());
        for (const auto& late : m_lateAnswers)
            Require(!(late.size() <= length && std::equal(late.begin(), late.end(), reply)));
    }

    void Bounds() {
        Require(m_engine.CommLogText().size() <= LogCutThreshold);
        Require(m_engine.Link().Pending.size() <= 256);
        Require(m_engine.Link().ReplyLength <= ReplyKeepBytes);
        Require(m_image.Words().size() == RegisterImage::Size);
    }

    FakeSerialPort m_port;
    RegisterImage m_image;
    ImageReplySink m_replies{m_image};
    Platform m_platform;
    TransactionEngine m_engine;
    std::array<std::uint16_t, RegisterImage::Size> m_before{};
    std::size_t m_seenWrites = 0;
    std::vector<std::uint8_t> m_request;
    std::vector<std::uint8_t> m_line;
    bool m_fast = false;
    std::int64_t m_clockMs = 1000;
    // The last requests sent and when; the late answers to other requests
    // that came within their classic reply time since the one on the wire.
    struct Sent {
        std::vector<std::uint8_t> request;
        std::int64_t atMs = 0;
        bool answered = false;
    };
    std::vector<Sent> m_sent;
    std::vector<std::vector<std::uint8_t>> m_lateAnswers;
    bool m_boardKeepsTime = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Harness harness;
    harness.Run(in);
    return 0;
}

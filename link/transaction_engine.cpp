#include "link/transaction_engine.h"

#include <algorithm>
#include <cstdio>

#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/link_indicators.h"
#include "link/serial_port.h"

namespace {

struct PlanRange {
    std::uint16_t first;
    std::uint16_t count;
};

bool PlanOf(std::uint16_t plan, PlanRange& range) {
    switch (plan) {
    case ReadPlan::All:
        range = {0, 290};
        return true;
    case ReadPlan::LiveShort:
        range = {120, 30};
        return true;
    case ReadPlan::Live:
        range = {120, 90};
        return true;
    default:
        return false;
    }
}

// More parked writes than an operator can click in the time the board takes
// to answer them; the bound only keeps a runaway caller from growing it forever.
constexpr std::size_t MaxParkedWrites = 256;

} // namespace

TransactionEngine::TransactionEngine(SerialPort& port, RegisterImage& image, const Platform& platform,
                                     LinkIndicators* indicators)
    : m_port(port), m_image(image), m_platform(platform), m_indicators(indicators) {
}

int TransactionEngine::StartBlockRead(std::uint16_t slave, std::uint16_t plan) {
    if (m_link.Command != 0)
        return LinkBusy;
    PlanRange range{};
    if (!PlanOf(plan, range))
        return LinkBusy; // not a plan: nothing to start
    m_link.NextStart = range.first;
    m_link.Remaining = range.count;
    m_link.SlaveAddress = slave;
    m_link.Command = plan;
    m_link.ChunkStart = 0;
    m_link.ChunkCount = 0;
    m_link.RetryCount = 0;
    return 0;
}

int TransactionEngine::WriteRegister(std::uint16_t slave, std::uint16_t reg, std::int32_t value) {
    if (!m_port.IsOpen())
        return 0;
    return Write(BuildWriteRequest(slave, reg, value));
}

int TransactionEngine::WriteRegisters(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                                      const std::string& data) {
    if (!m_port.IsOpen())
        return 0;
    return Write(BuildWriteMultipleRequest(slave, first, count, data));
}

int TransactionEngine::Write(const std::string& frame) {
    // Busy, or writes already waiting: park it behind them so that the board
    // gets every write in the order the operator made them. A frame equal to
    // the newest parked one adds nothing.
    if (m_link.Command != 0 || !m_link.Pending.empty()) {
        // A read on the wire now was answered before the board saw this
        // write: storing it would bring back the status words the operator's
        // command has just cleared in the image.
        m_link.HoldStore = true;
        if ((m_link.Pending.empty() || m_link.Pending.back().Text != frame) &&
            m_link.Pending.size() < MaxParkedWrites)
            m_link.Pending.push_back({frame, 8});
        return LinkBusy;
    }
    // Stale bytes go before we send; while busy they may be the reply in flight.
    m_port.Discard();
    BeginRequest(frame, 8);
    m_link.Command = WriteInFlight;
    m_link.HoldStore = true;
    SendHexFrame(m_link.TxText, m_port, m_indicators);
    return 0;
}

void TransactionEngine::BeginRequest(const std::string& frame, std::uint16_t expectedLength) {
    ++m_link.SentCount;
    m_link.ReplyLength = 0;
    m_link.Phase = 2;
    m_link.TxText = frame;
    m_link.RxText.clear();
    m_link.ExpectedLength = expectedLength;
}

void TransactionEngine::SendPending() {
    PendingWrite write = std::move(m_link.Pending.front());
    m_link.Pending.pop_front();
    BeginRequest(write.Text, write.Length);
    m_link.Command = WriteInFlight; // a block read in progress is given up
    m_link.HoldStore = true;
    SendHexFrame(m_link.TxText, m_port, m_indicators);
    AddLogEntry("==> ", m_link.TxText);
    m_link.TickCount = 0;
}

void TransactionEngine::CommTick() {
    // The time-out step lets events run; a tick raised then must not run
    // inside this one.
    if (m_inTick)
        return;
    m_inTick = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_inTick};

    ++m_link.TickCount;
    if (m_link.TickCount > 30000)
        m_link.TickCount = 0;
    if (m_link.Command == 0)
        return;

    if (m_link.Phase == 0) {
        if (m_link.RetryCount > 3) {
            m_link.Polling = false;
            m_link.Command = 0;
            m_link.TickCount = 0;
            return;
        }
        if (!m_link.Pending.empty()) {
            SendPending();
        } else if ((m_link.Command & ReadPlan::PlanBit) != 0) {
            SendNextReadChunk();
            AddLogEntry("==> ", m_link.TxText);
            m_link.TickCount = 0;
        } else {
            m_link.TickCount = 0;
        }
    }

    if (m_link.Phase == 2) {
        if (m_link.ReplyLength < m_link.ExpectedLength) {
            if (m_link.TickCount * TickIntervalMs < ReplyTimeoutMs)
                return;
            AddLogEntry("<== ", m_link.RxText);
            if (m_timeoutHook)
                m_timeoutHook();
            m_link.Phase = 0;
            m_platform.ProcessEvents();
            m_link.Command = 0;
            ++m_link.RetryCount;
            return;
        }
        if (CheckReply(m_link.RxText, m_link.ReplyLength, m_link.SlaveAddress)) {
            const bool blockRead = (m_link.Command & ReadPlan::PlanBit) != 0;
            StoreReadReply();
            ++m_link.ReceivedCount;
            m_link.RetryCount = 0;
            if (blockRead) {
                m_link.NextStart = static_cast<std::uint16_t>(m_link.ChunkStart + m_link.ChunkCount);
                m_link.Remaining = static_cast<std::uint16_t>(m_link.Remaining - m_link.ChunkCount);
            }
        }
        if ((m_link.Command & WriteInFlight) != 0)
            m_link.Command = 0;
        m_link.Phase = 0;
        AddLogEntry("<== ", m_link.RxText);
    }
}

void TransactionEngine::SendNextReadChunk() {
    if (!m_port.IsOpen() || m_link.Remaining == 0) {
        m_link.Command = 0;
        return;
    }
    m_link.ChunkStart = m_link.NextStart;
    m_link.ChunkCount = std::min<std::uint16_t>(m_link.Remaining, MaxRegistersPerRead);
    m_port.Discard();
    BeginRequest(BuildReadRequest(m_link.SlaveAddress, m_link.ChunkStart, m_link.ChunkCount),
                 static_cast<std::uint16_t>(2 * m_link.ChunkCount + 5));
    if (!SendHexFrame(m_link.TxText, m_port, m_indicators))
        m_link.Command = 0;
}

void TransactionEngine::StoreReadReply() {
    if ((m_link.Command & ReadPlan::PlanBit) == 0) {
        m_link.Command = 0;
        return;
    }
    if (m_link.HoldStore)
        return;
    const auto& buffer = m_link.ReplyBuffer;
    for (std::size_t i = 0; i < m_link.ChunkCount; ++i) {
        const auto value = static_cast<std::uint16_t>(buffer[3 + 2 * i] << 8 | buffer[4 + 2 * i]);
        m_image.SetWord(m_link.ChunkStart + static_cast<int>(i), value);
    }
}

void TransactionEngine::OnReceive(int eventCode) {
    if (eventCode != 2)
        return;
    CollectReceivedBytes();
    if (m_indicators)
        m_indicators->ShowReceive();
}

void TransactionEngine::CollectReceivedBytes() {
    if (!m_port.IsOpen())
        return;
    const int waiting = m_port.BytesWaiting();
    if (waiting <= 0)
        return;
    const auto bytes = m_port.Read(waiting);
    for (std::uint8_t byte : bytes) {
        m_link.ReplyBuffer[m_link.ReplyLength] = byte;
        ++m_link.ReplyLength;
        // From the 255th byte on every byte lands in the last kept slot and
        // the text keeps the first 254 bytes.
        if (m_link.ReplyLength >= ReplyKeepBytes + 1)
            m_link.ReplyLength = ReplyKeepBytes;
        else
            m_link.RxText += HexPad(byte, 2);
    }
}

void TransactionEngine::AddLogEntry(const char* direction, const std::string& text) {
    const LocalTime now = m_platform.Now();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
    std::string entry;
    entry.reserve(text.size() + 16);
    entry.append(stamp).append(direction).append(text).append("\r\n");
    m_log.insert(0, entry);
    CutCommLog();
}

void TransactionEngine::CutCommLog() {
    if (m_log.size() > LogCutThreshold)
        m_log.resize(LogKeepChars);
}

#include "link/transaction_engine.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "link/frame_codec.h"
#include "link/link_indicators.h"
#include "link/reply_sink.h"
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
    case ReadPlan::Status:
        range = {125, 25};
        return true;
    default:
        return false;
    }
}

// The shortest reply: a Modbus exception, address, function | 0x80, code and CRC.
constexpr std::uint16_t ExceptionReplyLength = 5;

// More parked writes than an operator can click in the time the board takes
// to answer them; the bound only keeps a runaway caller from growing it forever.
constexpr std::size_t MaxParkedWrites = 256;

// Marks a step of the link as running until the scope ends.
class InTick {
public:
    explicit InTick(bool& flag) : m_flag(flag) { m_flag = true; }
    ~InTick() { m_flag = false; }
    InTick(const InTick&) = delete;
    InTick& operator=(const InTick&) = delete;

private:
    bool& m_flag;
};

} // namespace

TransactionEngine::TransactionEngine(SerialPort& port, ReplySink& sink, const Platform& platform,
                                     LinkIndicators* indicators)
    : m_port(port), m_sink(sink), m_platform(platform), m_indicators(indicators) {
}

bool TransactionEngine::StartBlockRead(std::uint16_t slave, std::uint16_t plan) {
    if (!Idle())
        return false;
    PlanRange range{};
    if (!PlanOf(plan, range))
        return false;
    m_link.NextStart = range.first;
    m_link.Remaining = range.count;
    m_link.SlaveAddress = slave;
    m_link.Command = plan;
    m_link.ChunkStart = 0;
    m_link.ChunkCount = 0;
    m_link.RetryCount = 0;
    return true;
}

void TransactionEngine::KeepPolling(std::uint16_t slave, std::uint16_t plan) {
    m_pollSlave = slave;
    m_pollPlan = plan;
    if (!Polling() || !Idle())
        return;
    StartPollRead(slave, plan);
    ReleaseStore();
}

bool TransactionEngine::StartPollRead(std::uint16_t slave, std::uint16_t plan) {
    const std::uint16_t resumePlan = m_resumePlan;
    m_resumePlan = 0;
    if (!StartBlockRead(slave, plan))
        return false;
    // Line-rate polling goes on where a time-out broke the last read of this
    // plan off, so that a block the board answers late or every other time is
    // read all the same (starting over would ask for the first block again).
    const std::uint16_t end = static_cast<std::uint16_t>(m_link.NextStart + m_link.Remaining);
    if (m_fastPoll && resumePlan == plan && m_resumeSlave == slave && m_resumeStart > m_link.NextStart &&
        m_resumeStart < end) {
        m_link.NextStart = m_resumeStart;
        m_link.Remaining = static_cast<std::uint16_t>(end - m_resumeStart);
    }
    return true;
}

WriteOutcome TransactionEngine::WriteRegister(std::uint16_t slave, std::uint16_t reg, std::int32_t value) {
    if (!m_port.IsOpen())
        return WriteOutcome::PortClosed;
    return Write(BuildWriteRequest(slave, reg, value));
}

WriteOutcome TransactionEngine::WriteRegisters(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                                               const std::string& data) {
    if (!m_port.IsOpen())
        return WriteOutcome::PortClosed;
    return Write(BuildWriteMultipleRequest(slave, first, count, data));
}

WriteOutcome TransactionEngine::Write(const std::string& frame) {
    // Busy, or writes already waiting, or a late reply may still be on its
    // way: park it behind them so that the board gets every write in the order
    // the operator made them, on a quiet line. A frame equal to the newest
    // parked one adds nothing.
    if (!Idle() || !m_link.Pending.empty() || Wary()) {
        // A read on the wire now was answered before the board saw this
        // write: storing it would bring back the status words the operator's
        // command has just cleared in the image.
        HoldStore();
        if (m_link.Pending.empty() || m_link.Pending.back().Text != frame) {
            if (m_link.Pending.size() < MaxParkedWrites)
                m_link.Pending.push_back({frame, 8});
            else
                ReportWrite(HexToBytes(frame), WriteResult::Dropped);
        }
        return WriteOutcome::Parked;
    }
    // Stale bytes go before we send; while busy they may be the reply in flight.
    m_port.Discard();
    BeginRequest(frame, 8);
    m_link.Command = WriteInFlight;
    HoldStore();
    Transmit();
    return WriteOutcome::Sent;
}

void TransactionEngine::BeginRequest(const std::string& frame, std::uint16_t expectedLength) {
    ++m_link.SentCount;
    m_link.ReplyLength = 0;
    m_link.Phase = LinkPhase::ReplyAwaited;
    m_link.TxText = frame;
    m_link.RxText.clear();
    m_link.ExpectedLength = expectedLength;
    if (m_fastPoll) {
        // The line time of the request and its reply plus the margin, unless
        // the board has been slower than that since the last time-out: then
        // the classic reply time, which a slow board still meets.
        m_sentAtMs = m_platform.MonotonicMs();
        m_fastDeadlineMs =
            m_sentAtMs + LineMs(static_cast<std::int64_t>(frame.size() / 2) + expectedLength) + FastMarginMs;
        m_deadlineMs = m_slowBoard ? m_sentAtMs + ReplyTimeoutMs : m_fastDeadlineMs;
    }
}

std::int64_t TransactionEngine::LineMs(std::int64_t characters) const {
    return (characters * m_characterUs + 999) / 1000;
}

bool TransactionEngine::Transmit() {
    m_request = HexToBytes(m_link.TxText);
    m_echoMatched = 0;
    m_echoAwaited = m_echoCancel;
    return SendHexFrame(m_link.TxText, m_port, m_indicators);
}

void TransactionEngine::SendPending() {
    PendingWrite write = std::move(m_link.Pending.front());
    m_link.Pending.pop_front();
    BeginRequest(write.Text, write.Length);
    m_link.Command = WriteInFlight; // a block read in progress is given up
    HoldStore();
    Transmit();
    AddLogEntry("==> ", m_link.TxText);
    m_link.TickCount = 0;
}

void TransactionEngine::CommTick() {
    // The time-out step lets events run; a tick raised then must not run
    // inside this one.
    if (m_inTick)
        return;
    {
        const InTick inTick(m_inTick);
        RunTick();
    }
    UpdateReceiveThreshold();
}

void TransactionEngine::RunTick() {
    ++m_link.TickCount;
    if (m_link.TickCount > 30000)
        m_link.TickCount = 0;
    // Bytes that came in since the last tick: the line was not quiet. Bytes
    // the port holds back count too.
    bool bytesCame = m_bytesSinceTick;
    m_bytesSinceTick = false;
    if (m_receiveThreshold > 1) {
        const int held = m_port.BytesHeldBack();
        bytesCame = bytesCame || held > m_heldAtTick;
        m_heldAtTick = held;
    }
    m_quietTicks = bytesCame ? 0 : std::min(m_quietTicks + 1, MaxQuietWaitTicks);
    m_silentTicks = std::min(m_silentTicks + 1, SilentTicks);
    if (Idle())
        return;

    if (m_link.Phase == LinkPhase::ReadyToSend) {
        if (m_fastPoll && m_platform.MonotonicMs() < m_sendAtMs)
            return;
        if (!SendWhenReady())
            return;
    }

    if (m_link.Phase == LinkPhase::ReplyAwaited) {
        const bool timeLeft = m_fastPoll ? m_platform.MonotonicMs() < m_deadlineMs
                                         : m_link.TickCount * TickIntervalMs < ReplyTimeoutMs;
        ExamineReply(bytesCame, timeLeft);
    }
}

bool TransactionEngine::SendWhenReady() {
    if (m_link.RetryCount > 3) {
        StopPolling();
        m_link.Command = 0;
        m_link.TickCount = 0;
        return false;
    }
    // After a time-out the answer to it may still come: nothing goes out
    // until the line has been quiet a while (what arrives meanwhile is
    // thrown away at the send), however long a babbling line takes.
    if (Wary() && m_quietTicks < QuietTicksBeforeSend && m_quietWaitTicks < MaxQuietWaitTicks) {
        ++m_quietWaitTicks;
        return false;
    }
    m_quietWaitTicks = 0;
    if (!m_link.Pending.empty()) {
        SendPending();
    } else if (ReadingBlock()) {
        if (m_fastPoll && m_link.Remaining == 0)
            ContinuePolling();
        SendNextReadChunk();
        AddLogEntry("==> ", m_link.TxText);
        m_link.TickCount = 0;
    } else {
        m_link.TickCount = 0;
    }
    return true;
}

void TransactionEngine::ExamineReply(bool bytesCame, bool timeLeft) {
    const bool write = (m_link.Command & WriteInFlight) != 0;
    if (write && ExceptionReplyIn()) {
        // The board refused the write: no echo follows, so there is nothing to wait for.
        ++m_link.ReceivedCount;
        m_link.RetryCount = 0;
        m_silentTicks = 0;
        m_link.Command = 0;
        m_link.Phase = LinkPhase::ReadyToSend;
        AddLogEntry("<== ", m_link.RxText);
        ReportWrite(m_request, WriteResult::Refused);
        if (m_fastPoll)
            m_sendAtMs = m_platform.MonotonicMs() + (7 * m_characterUs + 1999) / 2000 + 1;
        return;
    }
    if (m_link.ReplyLength < m_link.ExpectedLength) {
        if (timeLeft)
            return;
        AddLogEntry("<== ", m_link.RxText);
        if (write)
            ReportWrite(m_request, WriteResult::TimedOut);
        if (m_timeoutHook)
            m_timeoutHook();
        m_link.Phase = LinkPhase::ReadyToSend;
        m_platform.ProcessEvents();
        if (m_fastPoll)
            AfterFastTimeOut();
        m_link.Command = 0;
        ++m_link.RetryCount;
        m_waryReplies = WaryReplies;
        return;
    }
    // Wary: a reply that is still growing may be a late answer with the
    // real one behind it; it is examined once a tick has passed in quiet.
    if (Wary() && bytesCame && timeLeft)
        return;
    const bool exact = !Wary() || m_link.ReplyLength == m_link.ExpectedLength;
    const bool accepted =
        exact && ReplyAnswersRequest() && CheckReply(m_link.RxText, m_link.ReplyLength, m_link.SlaveAddress);
    if (accepted) {
        const bool blockRead = ReadingBlock();
        StoreReadReply();
        ++m_link.ReceivedCount;
        m_link.RetryCount = 0;
        m_silentTicks = 0;
        if (m_waryReplies > 0)
            --m_waryReplies;
        if (blockRead) {
            m_link.NextStart = static_cast<std::uint16_t>(m_link.ChunkStart + m_link.ChunkCount);
            m_link.Remaining = static_cast<std::uint16_t>(m_link.Remaining - m_link.ChunkCount);
        }
    }
    if ((m_link.Command & WriteInFlight) != 0)
        m_link.Command = 0;
    m_link.Phase = LinkPhase::ReadyToSend;
    AddLogEntry("<== ", m_link.RxText);
    // A write whose reply fails its checks is not sent again: for the
    // operator it is one that got no valid answer.
    if (write)
        ReportWrite(m_request, accepted ? WriteResult::Accepted : WriteResult::TimedOut);
    // The line must stay silent for 3.5 characters before the next frame;
    // one millisecond more because the clock counts whole milliseconds.
    if (m_fastPoll)
        m_sendAtMs = m_platform.MonotonicMs() + (7 * m_characterUs + 1999) / 2000 + 1;
}

void TransactionEngine::AfterFastTimeOut() {
    // The answer to the request that timed out may still come, and a read
    // of another block with as many registers would look just like it: no
    // function, byte count or length tells them apart. So nothing goes out
    // before the classic reply time of that request has passed (a board
    // answers within it or never) and the line has then been quiet, as on
    // the classic schedule (see SendWhenReady). No answer to it can arrive
    // after the next request has gone out.
    m_sendAtMs = std::max(m_sendAtMs, m_sentAtMs + ReplyTimeoutMs);
    m_slowBoard = true;
    if (ReadingBlock()) {
        m_resumePlan = m_link.Command;
        m_resumeSlave = m_link.SlaveAddress;
        m_resumeStart = m_link.ChunkStart;
    }
}

void TransactionEngine::SetFastPoll(bool on) {
    // A request already on the wire keeps the classic time it was given.
    if (on && !m_fastPoll) {
        m_sentAtMs = m_platform.MonotonicMs();
        m_deadlineMs = m_sentAtMs + ReplyTimeoutMs;
        m_fastDeadlineMs = m_deadlineMs;
    }
    m_fastPoll = on;
}

void TransactionEngine::FastStep() {
    if (!m_fastPoll || m_inTick || Idle())
        return;
    {
        const InTick inTick(m_inTick);
        const std::int64_t now = m_platform.MonotonicMs();
        if (m_link.Phase == LinkPhase::ReplyAwaited) {
            if (now >= m_deadlineMs)
                ExamineReply(false, false);
        } else if (!Wary() && now >= m_sendAtMs) {
            SendWhenReady();
        }
    }
    UpdateReceiveThreshold();
}

std::int64_t TransactionEngine::FastWaitMs() const {
    if (!m_fastPoll || Idle())
        return -1;
    const std::int64_t now = m_platform.MonotonicMs();
    if (m_link.Phase == LinkPhase::ReplyAwaited)
        return std::max<std::int64_t>(m_deadlineMs - now, 0);
    if (Wary())
        return -1;
    return std::max<std::int64_t>(m_sendAtMs - now, 0);
}

// The reply answers the request on the wire as far as RTU lets us tell: the
// same function, for a read the byte count of the registers asked for, for a
// write the echo of the register and value (06) or of the first register
// and count (10).
bool TransactionEngine::ReplyAnswersRequest() const {
    const auto& reply = m_link.ReplyBuffer;
    if (m_request.size() < 6 || m_link.ReplyLength < 3 || reply[1] != m_request[1])
        return false;
    if (ReadingBlock())
        return reply[2] == 2 * m_link.ChunkCount;
    if (m_link.ReplyLength < 6)
        return false;
    return std::equal(m_request.begin(), m_request.begin() + 6, reply.begin());
}

bool TransactionEngine::ExceptionReplyIn() const {
    const auto& reply = m_link.ReplyBuffer;
    if (m_request.size() < 2 || m_link.ReplyLength < ExceptionReplyLength ||
        reply[1] != (m_request[1] | 0x80))
        return false;
    return CheckReply(std::string_view(m_link.RxText).substr(0, 2 * ExceptionReplyLength),
                      ExceptionReplyLength, m_link.SlaveAddress);
}

void TransactionEngine::ReportWrite(const std::vector<std::uint8_t>& frame, WriteResult result) const {
    if (!m_writeListener || frame.size() < 6)
        return;
    const auto word = [&frame](std::size_t at) {
        return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
    };
    // Function 06 carries its value after the register; 10 its first value
    // after the count and the byte count.
    const std::uint16_t value = frame[1] == 0x10 && frame.size() >= 9 ? word(7) : word(4);
    m_writeListener(word(2), value, result);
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
    if (!Transmit())
        m_link.Command = 0;
}

void TransactionEngine::ContinuePolling() {
    if (!Polling() || StoreHeld() || m_pollPlan == 0)
        return;
    const std::uint16_t ended = m_link.Command;
    m_link.Command = 0;
    if (!StartPollRead(m_pollSlave, m_pollPlan))
        m_link.Command = ended;
}

void TransactionEngine::StoreReadReply() {
    if (!ReadingBlock()) {
        m_link.Command = 0;
        return;
    }
    if (StoreHeld())
        return;
    const auto& buffer = m_link.ReplyBuffer;
    std::array<std::uint16_t, MaxRegistersPerRead> words{};
    const std::size_t count = std::min<std::size_t>(m_link.ChunkCount, words.size());
    for (std::size_t i = 0; i < count; ++i)
        words[i] = static_cast<std::uint16_t>(buffer[3 + 2 * i] << 8 | buffer[4 + 2 * i]);
    m_sink.StoreReply(m_link.ChunkStart, std::span<const std::uint16_t>(words.data(), count));
}

void TransactionEngine::OnReceive(int eventCode) {
    if (eventCode != 2)
        return;
    CollectReceivedBytes();
    if (m_indicators)
        m_indicators->ShowReceive();
    m_receiveLampOut = false;
    // A whole reply within the line time and the margin: the board is quick
    // again, and the next request gets the short time-out.
    if (m_fastPoll && m_slowBoard && !Idle() && m_link.Phase == LinkPhase::ReplyAwaited &&
        m_link.ReplyLength >= m_link.ExpectedLength && m_platform.MonotonicMs() < m_fastDeadlineMs)
        m_slowBoard = false;
    // Line-rate polling takes a whole reply at once; while wary the ticks
    // decide, and inside a tick the tick itself examines it.
    if (m_fastPoll && !m_inTick && !Idle() && m_link.Phase == LinkPhase::ReplyAwaited && !Wary() &&
        m_link.ReplyLength >= m_link.ExpectedLength) {
        const InTick inTick(m_inTick);
        ExamineReply(true, true);
    }
    UpdateReceiveThreshold();
}

void TransactionEngine::LampsPutOut() {
    if (m_receiveThreshold <= 1)
        return; // the next byte announces itself
    const int held = m_port.BytesHeldBack();
    const bool fresh = held > m_heldAtPass;
    m_heldAtPass = held;
    if (fresh && m_characterUs <= UnseenLampGapUs) {
        // The reply is still coming in: its next byte would light the lamp
        // again within a character.
        if (m_indicators)
            m_indicators->ShowReceive();
        return;
    }
    m_receiveLampOut = true;
    UpdateReceiveThreshold();
}

bool TransactionEngine::TimeOutNear() const {
    if (m_fastPoll)
        return m_deadlineMs - m_platform.MonotonicMs() <= 2 * TickIntervalMs;
    return (m_link.TickCount + 2) * TickIntervalMs >= ReplyTimeoutMs;
}

void TransactionEngine::UpdateReceiveThreshold() {
    int threshold = 1;
    if (!Idle() && m_link.Phase == LinkPhase::ReplyAwaited && !Wary() && !m_echoAwaited &&
        m_link.ReplyLength > 0 && m_link.ReplyLength < m_link.ExpectedLength && !TimeOutNear()) {
        int remaining = m_link.ExpectedLength - m_link.ReplyLength;
        // A write may be answered by a shorter exception: its last byte must announce itself too.
        if ((m_link.Command & WriteInFlight) != 0 && m_link.ReplyLength < ExceptionReplyLength)
            remaining = ExceptionReplyLength - m_link.ReplyLength;
        // With the lamp out, the next byte beyond those already held back lights it.
        threshold = m_receiveLampOut ? std::min(m_heldAtPass + 1, remaining) : remaining;
    }
    m_receiveThreshold = threshold;
    m_port.SetReceiveThreshold(threshold);
}

void TransactionEngine::CollectReceivedBytes() {
    if (!m_port.IsOpen())
        return;
    const int waiting = m_port.BytesWaiting();
    if (waiting <= 0)
        return;
    const auto bytes = m_port.Read(waiting);
    if (!bytes.empty()) {
        m_bytesSinceTick = true;
        m_heldAtTick = 0;
        m_heldAtPass = 0;
    }
    for (std::uint8_t byte : bytes) {
        if (m_echoAwaited) {
            // The copy of our request comes first, byte for byte; it is held
            // back until it is whole, and given to the reply if it was not one.
            if (m_echoMatched < m_request.size() && byte == m_request[m_echoMatched]) {
                if (++m_echoMatched == m_request.size())
                    m_echoAwaited = false;
                continue;
            }
            m_echoAwaited = false;
            for (std::size_t i = 0; i < m_echoMatched; ++i)
                AppendReplyByte(m_request[i]);
        }
        AppendReplyByte(byte);
    }
}

void TransactionEngine::AppendReplyByte(std::uint8_t byte) {
    m_link.ReplyBuffer[m_link.ReplyLength] = byte;
    ++m_link.ReplyLength;
    // From the 255th byte on every byte lands in the last kept slot and
    // the text keeps the first 254 bytes.
    if (m_link.ReplyLength >= ReplyKeepBytes + 1)
        m_link.ReplyLength = ReplyKeepBytes;
    else
        m_link.RxText += HexPad(byte, 2);
}

void TransactionEngine::LineOpened() {
    m_sink.LineOpened();
    ReleaseStore();
    m_silentTicks = 0;
    m_lineLost = false;
    m_reconnecting = false;
    m_echoAwaited = false;
    // m_sendAtMs stays: after a time-out the board may still answer the
    // request that timed out, whether or not the port was opened again.
    m_slowBoard = false;
    m_resumePlan = 0;
    m_heldAtTick = 0;
    m_heldAtPass = 0;
    m_receiveLampOut = false;
    UpdateReceiveThreshold();
}

void TransactionEngine::LineClosed(bool lost) {
    auto dropped = std::move(m_link.Pending);
    m_link.Pending.clear();
    for (const PendingWrite& write : dropped)
        ReportWrite(HexToBytes(write.Text), WriteResult::Dropped);
    m_lineLost = lost;
    if (lost)
        AddLogNote("通讯中断");
}

LineNotice TransactionEngine::Notice() const {
    if (m_lineLost)
        return m_reconnecting ? LineNotice::Reconnecting : LineNotice::Lost;
    if (m_port.IsOpen() && m_silentTicks >= SilentTicks)
        return LineNotice::NoResponse;
    return LineNotice::None;
}

void TransactionEngine::AddLogNote(const std::string& text) {
    AddLogEntry("--- ", text);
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

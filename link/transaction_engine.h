#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/platform.h"

class SerialPort;
class LinkIndicators;
class ReplySink;

// Codes of the block reads. Bit 0x4000 marks every plan code.
namespace ReadPlan {
constexpr std::uint16_t All = 0x4001;       // registers 0..289
constexpr std::uint16_t LiveShort = 0x4002; // registers 120..149 (no caller)
constexpr std::uint16_t Live = 0x4004;      // registers 120..209
constexpr std::uint16_t Status = 0x4008;    // registers 125..149: the unit, the value, the step status
constexpr std::uint16_t PlanBit = 0x4000;
} // namespace ReadPlan

// The request code while a write is on the wire.
constexpr std::uint16_t WriteInFlight = 0x8000;
constexpr int TickIntervalMs = 50;
constexpr int ReplyTimeoutMs = 1000;
constexpr int MaxRegistersPerRead = 80;
constexpr int ReplyBufferSize = 256;
constexpr int ReplyKeepBytes = 254;
// The log is cut to its newest LogKeepChars whenever it grows past LogCutThreshold.
constexpr std::size_t LogCutThreshold = 6000;
constexpr std::size_t LogKeepChars = 2000;

// Ticks of the time-out clock and the line's own timing (50 ms each).
constexpr int ReconnectTicks = 20;      // a lost port is tried again about once a second
constexpr int SilentTicks = 60;         // 3 s without an accepted reply: what is shown is not live
constexpr int QuietTicksBeforeSend = 2; // after a time-out the line must be quiet this long before we send
constexpr int MaxQuietWaitTicks = 20;   // ... but a line that never falls quiet does not stop us
// Line-rate polling: a request times out after its own line time and its
// reply's plus this margin, which covers the board's turnaround and the
// scheduling of the computer we run on.
constexpr int FastMarginMs = 100;
// Replies after a time-out that must come in on a quiet line before a reply
// is trusted on its length alone again.
constexpr int WaryReplies = 4;
// The receive lamp stays lit across a refresh pass in the middle of a reply
// when the next byte is due within this time (characters of at most 2 ms:
// 4800 baud and faster): a dark gap that short would never be seen.
constexpr std::int64_t UnseenLampGapUs = 2000;

// What the operator is told about the line beside the counters.
enum class LineNotice : std::uint8_t {
    None,
    Lost,         // the port went away under us and we are not trying it again
    Reconnecting, // the port went away; it is tried again about once a second
    NoResponse,   // open, but nothing accepted for SilentTicks: what is shown is not live
};

// Where the request on the wire stands.
enum class LinkPhase : std::uint8_t {
    ReadyToSend,  // the next tick may send
    ReplyAwaited, // a request is out; its reply is being collected
};

// What became of a write the operator asked for.
enum class WriteOutcome : std::uint8_t {
    Sent,       // on the wire now
    PortClosed, // nothing written: the port is not open
    Parked,     // the link is busy: it goes out on a later tick, after those parked before it
};

// How a write the engine sent (or was asked to send) ended.
enum class WriteResult : std::uint8_t {
    Accepted, // the board echoed it
    Refused,  // the board answered with a Modbus exception (function | 0x80, valid CRC)
    TimedOut, // no valid answer in time (nothing, or a reply that failed its checks)
    Dropped,  // never sent: parked when the line closed, or past the bound of parked writes
};

// A write parked while the link was busy.
struct PendingWrite {
    std::string Text;
    std::uint16_t Length = 0;
};

// The one request of the Modbus master. Every number starts at 0, every text
// empty, every flag clear. Only the engine changes it; others read it through
// TransactionEngine::Link().
struct LinkTransaction {
    std::uint16_t Command = 0; // 0 idle; a plan code: block read; 0x8000: write in flight
    std::uint16_t SlaveAddress = 0;
    std::uint16_t ChunkStart = 0;
    std::uint16_t ChunkCount = 0;
    std::uint16_t NextStart = 0;
    std::uint16_t Remaining = 0;
    std::uint16_t ExpectedLength = 0;
    bool Polling = false;
    std::uint32_t SentCount = 0;
    std::uint32_t ReceivedCount = 0;
    std::uint32_t RetryCount = 0;
    LinkPhase Phase = LinkPhase::ReadyToSend;
    std::array<std::uint8_t, ReplyBufferSize> ReplyBuffer{};
    std::uint16_t ReplyLength = 0;
    std::string TxText;
    std::string RxText;
    // Parked writes, oldest first. Each is sent on its own ready tick, ahead of
    // the next read request; none is dropped for a newer one.
    std::deque<PendingWrite> Pending;
    bool HoldStore = false;
    std::uint16_t TickCount = 0;
};

// The Modbus RTU master (modComm). No thread, no clock: CommTick every 50 ms
// and OnReceive on every port event drive it, so a test steps it tick by tick.
//
//   tick:   n      n+1          n+2 ... n+19      n+20
//           send   (bytes       reply complete?   still short:
//           Reply-  arrive via  -> accept/reject,  time-out, "<== ",
//           Awaited OnReceive)     ReadyToSend      hook, Retry+1
//           Tick=0
//                               next tick sends the next chunk
//
// A request is examined on a tick and the next one goes out on the following
// tick, so the full map (four chunks) takes at least nine ticks.
class TransactionEngine {
public:
    // Accepted read replies go to the sink.
    TransactionEngine(SerialPort& port, ReplySink& sink, const Platform& platform,
                      LinkIndicators* indicators = nullptr);

    // True when started; false when a request is in progress or the plan is
    // none of ReadPlan. Sends nothing: the next tick sends the first request.
    bool StartBlockRead(std::uint16_t slave, std::uint16_t plan);
    WriteOutcome WriteRegister(std::uint16_t slave, std::uint16_t reg, std::int32_t value);
    WriteOutcome WriteRegisters(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                                const std::string& data);

    // Polling: while it is on, the refresh pass keeps block reads going
    // (KeepPolling). Connecting starts it, disconnecting stops it, and the
    // engine stops it itself after four time-outs in a row. With FastPoll on,
    // a block read that ends while polling is followed at once by the next,
    // of the plan the refresh pass asked for last.
    void StartPolling() { m_link.Polling = true; }
    void StopPolling() { m_link.Polling = false; }
    bool Polling() const { return m_link.Polling; }
    // While polling and idle: starts a block read of the plan and releases the
    // store. Busy, it only remembers the plan for line-rate polling.
    void KeepPolling(std::uint16_t slave, std::uint16_t plan);
    // While the store is held, accepted read replies are counted but not handed
    // to the sink: a write has gone out (or is parked) since the read was asked
    // for, and the read's values may be older than the board's.
    void HoldStore() { m_link.HoldStore = true; }
    void ReleaseStore() { m_link.HoldStore = false; }
    bool StoreHeld() const { return m_link.HoldStore; }
    // No request in progress.
    bool Idle() const { return m_link.Command == 0; }

    void CommTick();
    void OnReceive(int eventCode);

    // The request as it stands, read only: counters, phase, parked writes.
    const LinkTransaction& Link() const { return m_link; }

    // Newest entry first: "HH:MM:SS==> FRAME\r\n" or "HH:MM:SS<== FRAME\r\n".
    const std::string& CommLogText() const { return m_log; }
    void ClearCommLog() { m_log.clear(); }
    // The log window's rule: past 6000 characters keep the first (newest) 2000.
    void CutCommLog();

    // Told how every write ended, with its (first) register and value: the
    // calibration steps are done only when the board took their command.
    // Runs inside the engine's step: it may read the engine and add log notes,
    // and must not write.
    using WriteListener =
        std::function<void(std::uint16_t firstRegister, std::int32_t firstValue, WriteResult)>;
    void SetWriteListener(WriteListener listener) { m_writeListener = std::move(listener); }

    // Run once on every time-out, before the request is cleared (the display refresh).
    void SetTimeoutHook(std::function<void()> hook) { m_timeoutHook = std::move(hook); }
    void SetIndicators(LinkIndicators* indicators) { m_indicators = indicators; }

    SerialPort& Port() { return m_port; }

    // The port has just been opened: the sink is told so, and nothing held
    // from an earlier line (HoldStore, silence) carries over.
    void LineOpened();
    // The port has been closed, by the operator or because it went away: writes
    // still waiting are dropped, so none reaches whatever board is attached next.
    // A lost line is noted in the log and shown until the port opens again.
    void LineClosed(bool lost);
    // While a lost port is being tried again.
    void SetReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }
    LineNotice Notice() const;
    // An entry of our own in the log, "HH:MM:SS--- text".
    void AddLogNote(const std::string& text);

    // A two-wire RS-485 adapter hands every request back ahead of the reply:
    // with this set an exact copy of the request is dropped on arrival.
    void SetEchoCancel(bool on) { m_echoCancel = on; }
    bool EchoCancel() const { return m_echoCancel; }

    // Line-rate polling. Off (the default) the classic schedule above. On, a
    // reply is examined as soon as it is whole, the next request of a block
    // read or a parked write goes out once the line has been silent for 3.5
    // characters, and a request times out after the line time of itself and
    // its reply plus FastMarginMs. Ticks still count silence and drive
    // everything after a time-out (while Wary); between ticks the owner calls
    // FastStep when FastWaitMs says. Times come from Platform::monotonicMs.
    // After a time-out the late-reply rules hold as on the classic schedule,
    // and more: nothing goes out before ReplyTimeoutMs have passed since the
    // request that timed out went out (its answer, if any, comes within that
    // time and is thrown away at the next send, never taken for another
    // request's), requests get ReplyTimeoutMs until a reply comes within the
    // line time again, and polling resumes at the block that timed out.
    void SetFastPoll(bool on);
    bool FastPoll() const { return m_fastPoll; }
    // One character on the line in microseconds: start, data, parity and stop
    // bits at the baud rate. Values below 1 count as 1.
    void SetCharacterTimeUs(std::int64_t us) { m_characterUs = us < 1 ? 1 : us; }
    std::int64_t CharacterTimeUs() const { return m_characterUs; }
    // Sends or times out whatever is due by now; nothing with FastPoll off.
    void FastStep();
    // Milliseconds until FastStep has something to do (0: now); -1 when nothing
    // waits on the clock: FastPoll off, the link idle, or the ticks in charge.
    std::int64_t FastWaitMs() const;

    // The display has just put the lamps out (the refresh pass). While the
    // rest of a reply is held back in the port, bytes that arrived since the
    // last pass light the receive lamp again on a fast line; otherwise the
    // next byte to arrive is asked to announce itself, and lights it.
    void LampsPutOut();

    // After a time-out a late reply may still be on its way; until WaryReplies
    // replies have come in on a quiet line, sends wait for the line to fall
    // quiet and a reply is taken only when nothing follows it.
    bool Wary() const { return m_waryReplies > 0; }

private:
    friend struct TransactionEngineProbe; // the tests' way to set up a state

    WriteOutcome Write(const std::string& frame);
    // The tick's work, inside the tick's guard.
    void RunTick();
    // The request in progress is a block read (its code is a plan).
    bool ReadingBlock() const { return (m_link.Command & ReadPlan::PlanBit) != 0; }
    void SendPending();
    // The send half of a ready tick. False when nothing more happens this tick.
    bool SendWhenReady();
    // The reply half: accepts or rejects a whole reply, or times the request
    // out when no time is left.
    void ExamineReply(bool bytesCame, bool timeLeft);
    // Milliseconds the given number of characters take, rounded up.
    std::int64_t LineMs(std::int64_t characters) const;
    void SendNextReadChunk();
    // Line-rate polling: a block read that has ended starts over with the
    // plan the refresh pass asked for last, while polling and not holding
    // the store (a write since then leaves the choice to the refresh pass).
    void ContinuePolling();
    // Starts a block read for polling (KeepPolling, ContinuePolling): with
    // FastPoll on, one of the plan a time-out broke off resumes at the block
    // that timed out.
    bool StartPollRead(std::uint16_t slave, std::uint16_t plan);
    // Line-rate polling after a time-out: the classic reply time before the
    // next send and for the next replies, and where the read was broken off.
    void AfterFastTimeOut();
    void StoreReadReply();
    void CollectReceivedBytes();
    void BeginRequest(const std::string& frame, std::uint16_t expectedLength);
    bool Transmit();
    void AppendReplyByte(std::uint8_t byte);
    bool ReplyAnswersRequest() const;
    // The write on the wire has been answered with a whole Modbus exception.
    bool ExceptionReplyIn() const;
    // Tells the listener how the write of this frame (bytes or hex text) ended.
    void ReportWrite(const std::vector<std::uint8_t>& frame, WriteResult result) const;
    // The port is asked for a receive event at the first byte of a reply and
    // at the byte that completes it, and for every byte while wary, while an
    // echo is expected, and from two ticks before the time-out on (what came
    // must be in the log then, and the quiet ticks exact).
    void UpdateReceiveThreshold();
    bool TimeOutNear() const;
    void AddLogEntry(const char* direction, const std::string& text);

    SerialPort& m_port;
    ReplySink& m_sink;
    const Platform& m_platform;
    LinkIndicators* m_indicators;
    LinkTransaction m_link;
    std::string m_log;
    std::function<void()> m_timeoutHook;
    WriteListener m_writeListener;
    bool m_inTick = false;

    // The line, in ticks: since the last accepted reply, since the last byte.
    int m_silentTicks = 0;
    int m_quietTicks = 0;
    int m_quietWaitTicks = 0;
    bool m_bytesSinceTick = false;
    // Receive events held back in the port: the threshold asked for, the
    // bytes held back at the last tick and the last refresh pass, and whether
    // the receive lamp is out while the reply is still coming.
    int m_receiveThreshold = 1;
    int m_heldAtTick = 0;
    int m_heldAtPass = 0;
    bool m_receiveLampOut = false;
    int m_waryReplies = 0;
    bool m_lineLost = false;
    bool m_reconnecting = false;
    // The request on the wire, as bytes: what its reply must answer, and the
    // echo an RS-485 adapter may hand back first.
    std::vector<std::uint8_t> m_request;
    bool m_echoCancel = false;
    std::size_t m_echoMatched = 0;
    bool m_echoAwaited = false;
    // Line-rate polling: its clock readings for the next send and the time-out.
    bool m_fastPoll = false;
    std::int64_t m_characterUs = 1042; // 9600 8N1
    std::int64_t m_sendAtMs = 0;
    std::int64_t m_deadlineMs = 0;
    // When the request on the wire went out, and when its reply would have
    // been due on the line-rate schedule.
    std::int64_t m_sentAtMs = 0;
    std::int64_t m_fastDeadlineMs = 0;
    // Since a time-out no reply has come within the line-rate time: requests
    // get the classic reply time.
    bool m_slowBoard = false;
    // The block read a time-out broke off (plan 0: none).
    std::uint16_t m_resumePlan = 0;
    std::uint16_t m_resumeSlave = 0;
    std::uint16_t m_resumeStart = 0;
    // What the refresh pass asked KeepPolling for last.
    std::uint16_t m_pollSlave = 0;
    std::uint16_t m_pollPlan = 0;
};

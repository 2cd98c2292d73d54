#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "link/platform.h"

class SerialPort;
class LinkIndicators;
class RegisterImage;

// Codes of the block reads. Bit 0x4000 marks every plan code.
namespace ReadPlan {
constexpr std::uint16_t All = 0x4001;       // registers 0..289
constexpr std::uint16_t LiveShort = 0x4002; // registers 120..149 (no caller)
constexpr std::uint16_t Live = 0x4004;      // registers 120..209
constexpr std::uint16_t PlanBit = 0x4000;
} // namespace ReadPlan

constexpr std::uint16_t WriteInFlight = 0x8000;
constexpr int LinkBusy = -32767;
constexpr int TickIntervalMs = 50;
constexpr int ReplyTimeoutMs = 1000;
constexpr int MaxRegistersPerRead = 80;
constexpr int ReplyBufferSize = 256;
constexpr int ReplyKeepBytes = 254;
// The log is cut to its newest LogKeepChars whenever it grows past LogCutThreshold.
constexpr std::size_t LogCutThreshold = 6000;
constexpr std::size_t LogKeepChars = 2000;

// A write parked while the link was busy.
struct PendingWrite {
    std::string Text;
    std::uint16_t Length = 0;
};

// The one request of the Modbus master. Every number starts at 0, every text
// empty, every flag clear.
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
    std::uint16_t Phase = 0; // 0 ready to send; 2 reply awaited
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
//           Phase=2 arrive via  -> accept/reject,  time-out, "<== ",
//           Tick=0  OnReceive)     Phase=0          hook, Retry+1
//                               next tick sends the next chunk
//
// A request is examined on a tick and the next one goes out on the following
// tick, so the full map (four chunks) takes at least nine ticks.
class TransactionEngine {
public:
    TransactionEngine(SerialPort& port, RegisterImage& image, const Platform& platform,
                      LinkIndicators* indicators = nullptr);

    // 0 when started, LinkBusy when a request is in progress. Sends nothing:
    // the next tick sends the first request.
    int StartBlockRead(std::uint16_t slave, std::uint16_t plan);
    // 0 when sent or when the port is closed; LinkBusy when parked.
    int WriteRegister(std::uint16_t slave, std::uint16_t reg, std::int32_t value);
    int WriteRegisters(std::uint16_t slave, std::uint16_t first, std::uint16_t count,
                       const std::string& data);

    void CommTick();
    void OnReceive(int eventCode);

    LinkTransaction& Link() { return m_link; }
    const LinkTransaction& Link() const { return m_link; }

    // Newest entry first: "HH:MM:SS==> FRAME\r\n" or "HH:MM:SS<== FRAME\r\n".
    const std::string& CommLogText() const { return m_log; }
    void ClearCommLog() { m_log.clear(); }
    // The log window's rule: past 6000 characters keep the first (newest) 2000.
    void CutCommLog();

    // Run once on every time-out, before the request is cleared (the display refresh).
    void SetTimeoutHook(std::function<void()> hook) { m_timeoutHook = std::move(hook); }
    void SetIndicators(LinkIndicators* indicators) { m_indicators = indicators; }

    SerialPort& Port() { return m_port; }

private:
    int Write(const std::string& frame);
    void SendPending();
    void SendNextReadChunk();
    void StoreReadReply();
    void CollectReceivedBytes();
    void BeginRequest(const std::string& frame, std::uint16_t expectedLength);
    void AddLogEntry(const char* direction, const std::string& text);

    SerialPort& m_port;
    RegisterImage& m_image;
    const Platform& m_platform;
    LinkIndicators* m_indicators;
    LinkTransaction m_link;
    std::string m_log;
    std::function<void()> m_timeoutHook;
    bool m_inTick = false;
};

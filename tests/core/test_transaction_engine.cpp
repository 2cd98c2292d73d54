#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <set>

#include "app/image_reply_sink.h"
#include "board/register_image.h"
#include "link/frame_codec.h"
#include "link/transaction_engine.h"
#include "support/engine_probe.h"
#include "support/fake_serial_port.h"

namespace {

// The engine against a scripted port, stepped tick by tick. `board` is what
// the far end would answer with.
class EngineTest : public testing::Test {
protected:
    EngineTest() {
        platform.now = [] { return LocalTime{2026, 12, 17, 9, 41, 7}; };
        platform.processEvents = [this] {
            ++eventRuns;
            if (duringEvents)
                duringEvents();
        };
        engine.SetTimeoutHook([this] {
            ++timeouts;
            commandSeenByHook = engine.Link().Command;
        });
        for (int i = 0; i < RegisterImage::Size; ++i)
            board[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x1000 + i);
        port.open = true;
    }

    const LinkTransaction& link() const { return engine.Link(); }

    std::string ReadReply(int first, int count, int slave = 1) const {
        std::string text = HexPad(slave, 2) + "03" + HexPad(2 * count, 2);
        for (int i = 0; i < count; ++i)
            text += HexPad(board[static_cast<std::size_t>(first + i)], 4);
        return AppendCrc(text);
    }

    // The reply a correct board gives to the last frame written.
    std::string ReplyToLast() const { return ReplyTo(port.LastWritten()); }
    std::string ReplyTo(const std::string& frame) const {
        if (frame.substr(2, 2) == "03") {
            const auto bytes = HexToBytes(frame);
            return ReadReply(bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5]);
        }
        if (frame.substr(2, 2) == "06")
            return frame;
        return AppendCrc(frame.substr(0, 12));
    }

    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            engine.CommTick();
    }
    void Receive(const std::string& hex) {
        port.Feed(hex);
        engine.OnReceive(2);
    }
    // Ticks until a new frame goes out; false when none does within `limit`.
    bool TickUntilSent(int limit = 5) {
        const auto before = port.written.size();
        for (int i = 0; i < limit && port.written.size() == before; ++i)
            Tick();
        return port.written.size() > before;
    }
    // Answers every request of the block read in progress until the link is idle.
    void RunBlockRead() {
        for (int guard = 0; guard < 40 && link().Command != 0; ++guard) {
            const auto before = port.written.size();
            Tick();
            if (port.written.size() > before)
                Receive(ReplyToLast());
        }
        ASSERT_EQ(link().Command, 0);
    }
    std::string LogLine(int index) const {
        std::string log = engine.CommLogText();
        std::size_t pos = 0;
        for (int i = 0; i < index; ++i)
            pos = log.find("\r\n", pos) + 2;
        return log.substr(pos, log.find("\r\n", pos) - pos);
    }

    FakeSerialPort port;
    RegisterImage image;
    ImageReplySink replies{image};
    Platform platform;
    CountingIndicators lamps;
    TransactionEngine engine{port, replies, platform, &lamps};
    std::array<std::uint16_t, RegisterImage::Size> board{};
    int timeouts = 0;
    int eventRuns = 0;
    std::uint16_t commandSeenByHook = 0;
    std::function<void()> duringEvents;
};

struct PlanCase {
    std::uint16_t plan;
    std::vector<std::string> requests;
    std::vector<std::uint16_t> replyLengths;
    int first; // the registers the plan reads
    int count;
};

class PlanTest : public EngineTest, public testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTest, RequestsEachChunkAfterThePreviousReplyWasAccepted) {
    const auto& plan = GetParam();
    ASSERT_TRUE(engine.StartBlockRead(1, plan.plan));
    EXPECT_TRUE(port.written.empty()); // nothing goes out before the next tick
    for (std::size_t i = 0; i < plan.requests.size(); ++i) {
        ASSERT_TRUE(TickUntilSent()) << "request " << i;
        EXPECT_EQ(port.LastWritten(), plan.requests[i]);
        EXPECT_EQ(link().ExpectedLength, plan.replyLengths[i]);
        EXPECT_FALSE(TickUntilSent(3)) << "no second request before the reply";
        Receive(ReplyToLast());
        Tick(); // examined and accepted
    }
    Tick(); // the final step finds nothing left
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(port.written.size(), plan.requests.size());
    EXPECT_EQ(link().ReceivedCount, plan.requests.size());
    // The last step logs the last request once more.
    EXPECT_EQ(LogLine(0), LogLine(2));
    EXPECT_EQ(LogLine(0), "09:41:07==> " + plan.requests.back());
    for (int r = 0; r < RegisterImage::Size; ++r)
        EXPECT_EQ(image.Word(r),
                  (r >= plan.first && r < plan.first + plan.count) ? board[static_cast<std::size_t>(r)] : 0)
            << r;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    testing::Values(
        PlanCase{ReadPlan::All,
                 {BuildReadRequest(1, 0, 80), BuildReadRequest(1, 80, 80), BuildReadRequest(1, 160, 80),
                  BuildReadRequest(1, 240, 50)},
                 {165, 165, 165, 105},
                 0,
                 290},
        PlanCase{ReadPlan::LiveShort, {BuildReadRequest(1, 120, 30)}, {65}, 120, 30},
        PlanCase{
            ReadPlan::Live, {BuildReadRequest(1, 120, 80), BuildReadRequest(1, 200, 10)}, {165, 25}, 120, 90},
        PlanCase{ReadPlan::Status, {BuildReadRequest(1, 125, 25)}, {55}, 125, 25}));

TEST_F(EngineTest, StartBlockReadWhileBusyChangesNothing) {
    ASSERT_TRUE(engine.StartBlockRead(1, ReadPlan::All));
    Tick();
    const LinkTransaction before = link();
    EXPECT_FALSE(engine.StartBlockRead(1, ReadPlan::Live));
    EXPECT_EQ(link().Command, before.Command);
    EXPECT_EQ(link().NextStart, before.NextStart);
    EXPECT_EQ(link().Remaining, before.Remaining);
    EXPECT_FALSE(engine.StartBlockRead(1, 0x1234)); // not a plan
}

TEST_F(EngineTest, UnknownPlanOnAnIdleLinkStartsNothing) {
    EXPECT_FALSE(engine.StartBlockRead(1, 0x4003));
    EXPECT_EQ(link().Command, 0);
}

TEST_F(EngineTest, ReplySpreadOverSeveralEventsIsAcceptedOnTheTickAfterItsLastByte) {
    engine.StartBlockRead(1, ReadPlan::LiveShort);
    Tick();
    const std::string reply = ReadReply(120, 30);
    Receive(reply.substr(0, 20));
    Tick();
    Receive(reply.substr(20, 50));
    Tick();
    EXPECT_EQ(link().ReceivedCount, 0u);
    EXPECT_EQ(link().Phase, LinkPhase::ReplyAwaited);
    Receive(reply.substr(70));
    EXPECT_EQ(lamps.receive, 3);
    Tick();
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(image.Word(149), board[149]);
}

struct RejectCase {
    const char* name;
    std::function<std::string(const std::string&)> spoil;
    bool accepted;
};

class RejectTest : public EngineTest, public testing::WithParamInterface<RejectCase> {};

TEST_P(RejectTest, ARejectedReadIsAskedForAgainWithTheRetryCountUnchanged) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    Receive(ReplyToLast());
    Tick(); // first chunk accepted
    ASSERT_TRUE(TickUntilSent());
    const std::string request = port.LastWritten();
    TransactionEngineProbe::State(engine).RetryCount = 2; // left from earlier time-outs
    Receive(GetParam().spoil(ReplyToLast()));
    Tick();
    if (GetParam().accepted) {
        EXPECT_EQ(link().ReceivedCount, 2u);
        EXPECT_EQ(link().RetryCount, 0u);
        return;
    }
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(link().RetryCount, 2u);
    EXPECT_EQ(image.Word(80), 0);
    EXPECT_EQ(LogLine(0).substr(8, 4), "<== ");
    ASSERT_TRUE(TickUntilSent(1));
    EXPECT_EQ(port.LastWritten(), request); // the same registers again
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RejectTest,
    testing::Values(RejectCase{"WrongSlave", [](const std::string& r) { return "02" + r.substr(2); }, false},
                    RejectCase{"WrongCrc",
                               [](const std::string& r) {
                                   std::string s = r;
                                   s.back() = s.back() == '0' ? '1' : '0';
                                   return s;
                               },
                               false},
                    RejectCase{"StrayByte", [](const std::string& r) { return r + "FF"; }, false},
                    RejectCase{"StrayZero", [](const std::string& r) { return r + "00"; }, true}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(EngineTest, NoReplyTimesOutOnTheTwentiethTick) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();          // sends
    Receive("0103"); // a fragment
    Tick(19);
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(link().Phase, LinkPhase::ReplyAwaited);
    Tick();
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(commandSeenByHook, ReadPlan::All); // the hook runs before the request is dropped
    EXPECT_EQ(eventRuns, 1);
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(link().Phase, LinkPhase::ReadyToSend);
    EXPECT_EQ(link().RetryCount, 1u);
    EXPECT_EQ(LogLine(0), "09:41:07<== 0103");
    // The next block read starts over from the first register with the count reset.
    ASSERT_TRUE(engine.StartBlockRead(1, ReadPlan::All));
    EXPECT_EQ(link().RetryCount, 0u);
    ASSERT_TRUE(TickUntilSent(1));
    EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
    EXPECT_EQ(link().SentCount, 2u);
}

TEST_F(EngineTest, ATimeOutWithNothingReceivedLogsAnEmptyReply) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick(21);
    EXPECT_EQ(LogLine(0), "09:41:07<== ");
    EXPECT_EQ(engine.CommLogText().substr(0, 14), "09:41:07<== \r\n");
}

TEST_F(EngineTest, RetriesAboveThreeStopPolling) {
    engine.StartPolling();
    engine.StartBlockRead(1, ReadPlan::All);
    TransactionEngineProbe::State(engine).RetryCount = 4;
    Tick();
    EXPECT_FALSE(link().Polling);
    EXPECT_EQ(link().Command, 0);
    EXPECT_TRUE(port.written.empty());
    TransactionEngineProbe::State(engine).RetryCount = 3;
    engine.StartPolling();
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    EXPECT_TRUE(link().Polling);
}

TEST_F(EngineTest, HoldStoreKeepsTheImageButTheReadAdvancesAndCounts) {
    engine.HoldStore();
    engine.StartBlockRead(1, ReadPlan::All);
    RunBlockRead();
    EXPECT_EQ(link().ReceivedCount, 4u);
    for (auto w : image.Words())
        EXPECT_EQ(w, 0);
}

TEST_F(EngineTest, DirectWriteOnAnIdleLink) {
    // Replies are checked against the slave of the last block read, so the
    // link has read once, as it always has after a connect.
    engine.StartBlockRead(1, ReadPlan::LiveShort);
    RunBlockRead();
    port.written.clear();
    engine.ClearCommLog();
    TransactionEngineProbe::State(engine).SentCount = 0;
    TransactionEngineProbe::State(engine).ReceivedCount = 0;
    engine.ReleaseStore();
    ASSERT_EQ(engine.WriteRegister(1, 190, 0x5000), WriteOutcome::Sent);
    EXPECT_EQ(port.LastWritten(), "010600BE5000D5EE");
    EXPECT_EQ(link().ExpectedLength, 8);
    EXPECT_EQ(link().Command, WriteInFlight);
    EXPECT_TRUE(link().HoldStore);
    EXPECT_EQ(link().SentCount, 1u);
    EXPECT_TRUE(engine.CommLogText().empty()); // a direct write gets no "==> " entry
    Receive(ReplyToLast());
    Tick();
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(LogLine(0), "09:41:07<== 010600BE5000D5EE");
    EXPECT_EQ(engine.WriteRegisters(1, 138, 2, "03E80FA0"), WriteOutcome::Sent);
    EXPECT_EQ(port.LastWritten(), "0110008A00020403E80FA0FE48");
    EXPECT_EQ(link().ExpectedLength, 8);
}

TEST_F(EngineTest, ARejectedWriteReplyIsDroppedNotRepeated) {
    engine.WriteRegister(1, 190, 0x5000);
    Receive("010600BE5000D5EF");
    Tick();
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(link().ReceivedCount, 0u);
    Tick(30);
    EXPECT_EQ(port.written.size(), 1u);
}

TEST_F(EngineTest, WritesWithThePortClosedDoNothing) {
    port.open = false;
    EXPECT_EQ(engine.WriteRegister(1, 190, 0x5000), WriteOutcome::PortClosed);
    EXPECT_EQ(engine.WriteRegisters(1, 138, 2, "00000000"), WriteOutcome::PortClosed);
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(link().Command, 0);
    EXPECT_TRUE(link().Pending.empty());
}

TEST_F(EngineTest, AWriteDuringABlockReadGoesAtTheNextChunkBoundaryAndEndsTheRead) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    EXPECT_EQ(engine.WriteRegister(1, 190, 0x5000), WriteOutcome::Parked);
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.discards, 1); // parking does not throw away the reply on its way
    Receive(ReplyToLast());
    Tick(); // chunk accepted
    engine.ReleaseStore();
    Tick(); // the parked write goes first
    EXPECT_EQ(port.LastWritten(), "010600BE5000D5EE");
    EXPECT_EQ(LogLine(0), "09:41:07==> 010600BE5000D5EE");
    EXPECT_EQ(link().Command, WriteInFlight);
    EXPECT_TRUE(link().HoldStore);
    Receive(ReplyToLast());
    Tick();
    EXPECT_EQ(link().Command, 0); // the rest of the block read is not requested
    Tick(5);
    EXPECT_EQ(port.written.size(), 2u);
}

TEST_F(EngineTest, TheReadAnsweredBeforeAParkedWriteIsNotStored) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    engine.WriteRegister(1, 190, 0x5000); // the operator's command, after clearing words in the image
    EXPECT_TRUE(link().HoldStore);
    Receive(ReplyToLast());
    Tick();
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(image.Word(0), 0); // the old values do not come back
}

TEST_F(EngineTest, EveryParkedWriteIsSentInOrderOnePerReadyTick) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    engine.WriteRegister(1, 197, 1);
    engine.WriteRegister(1, 197, 1); // the same frame waiting already
    engine.WriteRegister(1, 197, 0);
    engine.WriteRegisters(1, 138, 2, "01F41194");
    ASSERT_EQ(link().Pending.size(), 3u);
    Receive(ReplyToLast());
    Tick();
    std::vector<std::string> sent;
    for (int round = 0; round < 3; ++round) {
        // The display refresh starts a block read whenever the link is idle.
        engine.StartBlockRead(1, ReadPlan::All);
        ASSERT_TRUE(TickUntilSent(1));
        sent.push_back(port.LastWritten());
        Receive(ReplyToLast());
        Tick();
    }
    EXPECT_EQ(sent, (std::vector<std::string>{BuildWriteRequest(1, 197, 1), BuildWriteRequest(1, 197, 0),
                                              BuildWriteMultipleRequest(1, 138, 2, "01F41194")}));
    EXPECT_TRUE(link().Pending.empty());
    // Then the block read proper.
    engine.StartBlockRead(1, ReadPlan::All);
    ASSERT_TRUE(TickUntilSent(1));
    EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
}

TEST_F(EngineTest, AWriteWhileParkedWritesWaitJoinsTheQueueEvenOnAnIdleLink) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    engine.WriteRegister(1, 197, 1);
    Tick(20); // times out; the parked write stays
    ASSERT_EQ(link().Command, 0);
    EXPECT_EQ(engine.WriteRegister(1, 190, 0x5000), WriteOutcome::Parked);
    engine.StartBlockRead(1, ReadPlan::All);
    TickUntilSent(1);
    EXPECT_EQ(port.LastWritten(), BuildWriteRequest(1, 197, 1));
}

TEST_F(EngineTest, AWriteParkedDuringTheTimeOutsEventsGoesBeforeTheNextReadRequest) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    duringEvents = [this] {
        EXPECT_EQ(engine.WriteRegister(1, 190, 0x6000), WriteOutcome::Parked);
        engine.CommTick(); // a tick raised now does not run inside the time-out
    };
    const auto ticksBefore = link().TickCount;
    Tick(20);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(link().TickCount, ticksBefore + 20);
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(port.written.size(), 1u);
    duringEvents = nullptr;
    engine.StartBlockRead(1, ReadPlan::All);
    ASSERT_TRUE(TickUntilSent(1));
    EXPECT_EQ(port.LastWritten(), BuildWriteRequest(1, 190, 0x6000));
}

TEST_F(EngineTest, RepliesLongerThan254BytesAreClamped) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    std::string flood;
    for (int i = 0; i < 300; ++i)
        flood += HexPad(static_cast<std::uint8_t>(i), 2);
    Receive(flood);
    EXPECT_EQ(link().ReplyLength, 254);
    EXPECT_EQ(link().RxText.size(), 508u);
    EXPECT_EQ(link().RxText, flood.substr(0, 508));
    EXPECT_EQ(link().ReplyBuffer[254], static_cast<std::uint8_t>(299));
    EXPECT_EQ(link().ReplyBuffer[255], 0);
    Tick(); // complete and rejected, asked for again
    EXPECT_EQ(link().ReceivedCount, 0u);
    ASSERT_TRUE(TickUntilSent(1));
    EXPECT_EQ(link().ReplyLength, 0);
}

TEST_F(EngineTest, BytesArrivingWhileIdleWaitUntilTheNextSend) {
    Receive("AABB");
    EXPECT_EQ(link().RxText, "AABB");
    port.open = false;
    port.Feed("CC");
    engine.OnReceive(2); // closed: nothing collected
    engine.OnReceive(1); // other events are ignored
    engine.OnReceive(1004);
    EXPECT_EQ(link().RxText, "AABB");
}

TEST_F(EngineTest, APortThatClosedEndsTheBlockRead) {
    engine.StartBlockRead(1, ReadPlan::All);
    port.open = false;
    Tick();
    EXPECT_EQ(link().Command, 0);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(EngineTest, APortErrorWhileSendingAReadEndsTheBlockRead) {
    port.failWrite = true;
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    EXPECT_EQ(link().Command, 0);
    // The link stays usable: the next block read times out and polling goes on.
    port.failWrite = false;
    engine.StartBlockRead(1, ReadPlan::All);
    Tick(21);
    EXPECT_EQ(link().Command, 0);
    engine.StartBlockRead(1, ReadPlan::All);
    EXPECT_TRUE(TickUntilSent(2));
}

TEST_F(EngineTest, TheLogStaysBoundedAndKeepsTheNewestEntries) {
    engine.StartPolling();
    for (int i = 0; i < 200; ++i) {
        engine.StartBlockRead(1, ReadPlan::LiveShort);
        Tick();
        Receive(ReplyToLast());
        Tick();
        Tick();
        ASSERT_LE(engine.CommLogText().size(), LogCutThreshold);
    }
    EXPECT_EQ(engine.CommLogText().substr(0, 12), "09:41:07==> ");
    engine.ClearCommLog();
    EXPECT_TRUE(engine.CommLogText().empty());
}

TEST_F(EngineTest, TickCountWrapsAfter30000) {
    TransactionEngineProbe::State(engine).TickCount = 30000;
    Tick();
    EXPECT_EQ(link().TickCount, 0);
}

// --- A line that changes under us -------------------------------------------

TEST_F(EngineTest, ClosingTheLineDropsEveryWaitingWrite) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost" : "closed by the operator");
        port.written.clear();
        engine.StartBlockRead(1, ReadPlan::All);
        Tick();
        engine.WriteRegister(1, 190, 0x4003); // the OTP write, parked behind the read
        engine.WriteRegister(1, 197, 1);
        engine.LineClosed(lost);
        EXPECT_TRUE(link().Pending.empty());
        Tick(20); // the read in flight ends by time-out
        // The next line: the first frame is the read, never the old board's write.
        engine.LineOpened();
        engine.StartBlockRead(1, ReadPlan::All);
        ASSERT_TRUE(TickUntilSent(QuietTicksBeforeSend + 1));
        EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
        Receive(ReplyToLast());
        RunBlockRead();
        for (const std::string& frame : port.written)
            EXPECT_EQ(frame.substr(2, 2), "03") << frame;
    }
}

TEST_F(EngineTest, OpeningTheLineStartsFromAnEmptyImage) {
    for (int i = 0; i < RegisterImage::Size; ++i)
        image.SetWord(i, 0xBEEF);
    engine.HoldStore();
    engine.LineOpened();
    for (int i = 0; i < RegisterImage::Size; ++i)
        ASSERT_EQ(image.Word(i), 0) << i;
    EXPECT_FALSE(link().HoldStore);
    engine.StartBlockRead(1, ReadPlan::All);
    RunBlockRead();
    EXPECT_EQ(image.Word(289), board[289]); // stored at once, HoldStore is clear
}

TEST_F(EngineTest, WhatTheOperatorIsToldAboutTheLine) {
    EXPECT_EQ(engine.Notice(), LineNotice::None);
    engine.StartBlockRead(1, ReadPlan::LiveShort);
    Tick(SilentTicks - 1); // nothing answers
    EXPECT_EQ(engine.Notice(), LineNotice::None);
    engine.StartBlockRead(1, ReadPlan::LiveShort);
    Tick();
    EXPECT_EQ(engine.Notice(), LineNotice::NoResponse);
    Receive(ReplyToLast());
    Tick(2); // the first accepted reply is the line back
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(engine.Notice(), LineNotice::None);

    engine.LineClosed(true);
    EXPECT_EQ(LogLine(0), "09:41:07--- 通讯中断");
    EXPECT_EQ(engine.Notice(), LineNotice::Lost);
    engine.SetReconnecting(true);
    EXPECT_EQ(engine.Notice(), LineNotice::Reconnecting);
    port.open = false;
    Tick(SilentTicks * 2);
    EXPECT_EQ(engine.Notice(), LineNotice::Reconnecting);
    port.open = true;
    engine.LineOpened();
    EXPECT_EQ(engine.Notice(), LineNotice::None);
    engine.LineClosed(false); // the operator's own disconnect is no news
    EXPECT_EQ(engine.Notice(), LineNotice::None);
}

// --- Replies tied to their request -------------------------------------------

struct MismatchCase {
    const char* name;
    bool write; // the request is a write of 0x5000 to register 190
    std::function<std::string(const std::string& request)> reply;
};

class ReplyMismatchTest : public EngineTest, public testing::WithParamInterface<MismatchCase> {};

TEST_P(ReplyMismatchTest, AReplyThatDoesNotAnswerTheRequestIsNotTaken) {
    const MismatchCase& c = GetParam();
    if (c.write) {
        // Write replies are checked against the slave of the last block read.
        engine.StartBlockRead(1, ReadPlan::LiveShort);
        RunBlockRead();
        image.SetWord(120, 0);
        engine.WriteRegister(1, 190, 0x5000);
    } else {
        engine.StartBlockRead(1, ReadPlan::LiveShort); // 120..149: 65 bytes
        Tick();
    }
    const std::uint32_t received = link().ReceivedCount;
    Receive(c.reply(port.LastWritten()));
    Tick();
    EXPECT_EQ(link().ReceivedCount, received);
    EXPECT_EQ(image.Word(120), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyMismatchTest,
    testing::Values(
        // Right length and CRC, another function: a write's answer is no read's.
        MismatchCase{"ReadAnsweredWithAnotherFunction", false,
                     [](const std::string&) {
                         std::string text = "010440";
                         for (int i = 0; i < 31; ++i)
                             text += "0101";
                         return AppendCrc(text);
                     }},
        // Right length and CRC, but the byte count of another read.
        MismatchCase{"ReadWithAnotherByteCount", false,
                     [](const std::string&) {
                         std::string text = "01033E";
                         for (int i = 0; i < 31; ++i)
                             text += "0101";
                         return AppendCrc(text);
                     }},
        MismatchCase{"WriteAnsweredForAnotherRegister", true,
                     [](const std::string&) { return BuildWriteRequest(1, 191, 0x5000); }},
        MismatchCase{"WriteAnsweredWithAnotherValue", true,
                     [](const std::string&) { return BuildWriteRequest(1, 190, 0x6000); }}),
    [](const testing::TestParamInfo<MismatchCase>& p) { return std::string(p.param.name); });

// The late answer to a request that timed out, followed by the board's answer
// to the request that went out since: the same length, another block.
TEST_F(EngineTest, ALateReplyIsNeverStoredAsTheNextRequestsAnswer) {
    engine.StartBlockRead(1, ReadPlan::All);
    RunBlockRead();
    for (int i = 0; i < RegisterImage::Size; ++i)
        board[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x2000 + i);
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    Receive(ReplyToLast()); // 0..79
    Tick();
    ASSERT_TRUE(TickUntilSent(2)); // 80..159, and nothing comes
    const std::string late = ReplyToLast();
    Tick(20);
    ASSERT_EQ(timeouts, 1);
    EXPECT_TRUE(engine.Wary());

    engine.StartBlockRead(1, ReadPlan::All);
    ASSERT_TRUE(TickUntilSent(1)); // the line was quiet: 0..79 goes at once
    ASSERT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
    const std::string answer = ReplyToLast();
    // The late 80..159 comes in whole on one tick; the real answer follows.
    Receive(late);
    Tick();
    EXPECT_EQ(image.Word(0), 0x2000) << "not examined while the line is still talking";
    Receive(answer);
    Tick();
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(image.Word(i), 0x2000 + i) << i; // nothing of 80..159 in 0..79
    EXPECT_EQ(link().ReceivedCount, 5u);           // the pair was rejected

    // Asked again on a quiet line, answered, and taken.
    ASSERT_TRUE(TickUntilSent(QuietTicksBeforeSend + 1));
    EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
    Receive(ReplyToLast());
    Tick(2);
    EXPECT_EQ(link().ReceivedCount, 6u);
}

TEST_F(EngineTest, AfterATimeOutNothingGoesOutUntilTheLineIsQuiet) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    Tick(20);
    ASSERT_EQ(timeouts, 1);
    engine.StartBlockRead(1, ReadPlan::All);
    engine.WriteRegister(1, 190, 0x5000); // parked, as the line is not trusted yet
    // Bytes keep arriving: each restarts the wait, and they are thrown away at the send.
    for (int i = 0; i < 3; ++i) {
        Receive("0103A0");
        Tick();
        EXPECT_EQ(port.written.size(), 1u) << i;
    }
    Tick(QuietTicksBeforeSend - 1);
    EXPECT_EQ(port.written.size(), 1u);
    Tick();
    ASSERT_EQ(port.written.size(), 2u);
    EXPECT_EQ(port.LastWritten(), BuildWriteRequest(1, 190, 0x5000));
    EXPECT_EQ(link().ReplyLength, 0);
}

TEST_F(EngineTest, ALineThatNeverFallsQuietDelaysTheSendOnlySoLong) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick(21);
    ASSERT_EQ(timeouts, 1);
    engine.StartBlockRead(1, ReadPlan::All);
    int ticks = 0;
    while (port.written.size() == 1 && ticks < 100) {
        Receive("FF");
        Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, MaxQuietWaitTicks + 1);
}

TEST_F(EngineTest, TrustComesBackAfterRepliesOnAQuietLine) {
    engine.StartBlockRead(1, ReadPlan::All);
    Tick(21);
    engine.StartBlockRead(1, ReadPlan::All);
    Tick();
    for (int i = 0; i < WaryReplies; ++i) {
        ASSERT_TRUE(engine.Wary()) << i;
        Receive(ReplyToLast());
        Tick(); // a tick in quiet first
        EXPECT_EQ(link().ReceivedCount, static_cast<std::uint32_t>(i));
        Tick();
        ASSERT_EQ(link().ReceivedCount, static_cast<std::uint32_t>(i + 1));
        TickUntilSent(3);
    }
    EXPECT_FALSE(engine.Wary());
}

// --- A port that holds receive events back ------------------------------------

// The engine against a port that keeps arriving bytes back until the
// threshold the engine asked for is reached, as a terminal with VMIN does.
// Bytes come in one at a time.
class HeldReceiveTest : public EngineTest {
protected:
    HeldReceiveTest() { port.holds = true; }
    // One byte after another off the line; returns the receive events raised.
    int Arrive(const std::string& hex) {
        int events = 0;
        for (std::uint8_t byte : HexToBytes(hex))
            if (port.Arrive(byte)) {
                engine.OnReceive(2);
                ++events;
            }
        return events;
    }
    // Ticks, each followed by the receive event a lowered threshold raises.
    void TickAndRelease(int n = 1) {
        for (int i = 0; i < n; ++i) {
            engine.CommTick();
            if (port.Release())
                engine.OnReceive(2);
        }
    }
};

TEST_F(HeldReceiveTest, AReplyRaisesTwoReceiveEventsAndIsTakenOnTheSameTick) {
    engine.StartBlockRead(1, ReadPlan::All);
    TickAndRelease(); // sends
    const std::string reply = ReplyToLast();
    // The first byte (it lights the lamp), then the one that completes the reply.
    EXPECT_EQ(Arrive(reply.substr(0, 2)), 1);
    EXPECT_EQ(port.threshold, 164);
    EXPECT_EQ(Arrive(reply.substr(2)), 1);
    EXPECT_EQ(lamps.receive, 2);
    EXPECT_EQ(port.threshold, 1);
    TickAndRelease();
    EXPECT_EQ(link().ReceivedCount, 1u);
    EXPECT_EQ(LogLine(0), "09:41:07<== " + reply);
    EXPECT_EQ(image.Word(79), board[79]);
}

TEST_F(HeldReceiveTest, AnUnfinishedReplyIsWholeInTheLogAtTheTimeOutAndWaryMeansEveryByte) {
    engine.StartBlockRead(1, ReadPlan::All);
    TickAndRelease();
    const std::string part = ReplyToLast().substr(0, 40);
    EXPECT_EQ(Arrive(part.substr(0, 2)), 1);
    TickAndRelease(10);
    EXPECT_EQ(Arrive(part.substr(2)), 0); // held back
    // Two ticks before the time-out everything that came is asked for.
    TickAndRelease(8);
    EXPECT_EQ(port.threshold, 1);
    EXPECT_TRUE(port.held.empty());
    TickAndRelease(2);
    ASSERT_EQ(timeouts, 1);
    EXPECT_EQ(LogLine(0), "09:41:07<== " + part);

    // Wary after a time-out: every byte of the next reply raises its event.
    engine.StartBlockRead(1, ReadPlan::All);
    for (int i = 0; i < 5 && port.written.size() == 1; ++i)
        TickAndRelease();
    ASSERT_EQ(port.written.size(), 2u);
    const std::string reply = ReplyToLast();
    EXPECT_EQ(Arrive(reply), static_cast<int>(reply.size() / 2));
    EXPECT_EQ(port.threshold, 1);
}

struct LampCase {
    const char* name;
    std::int64_t characterUs;
    int bytesBeforePass; // after the first byte of the reply
    int passes;          // refresh passes, no byte between them
    bool litAgain;       // the first pass lit the receive lamp again at once
    int threshold;       // asked of the port after the passes
};

class HeldReceiveLamp : public HeldReceiveTest, public testing::WithParamInterface<LampCase> {};

TEST_P(HeldReceiveLamp, ARefreshPassInTheMiddleOfAReply) {
    const LampCase& c = GetParam();
    engine.SetCharacterTimeUs(c.characterUs);
    engine.StartBlockRead(1, ReadPlan::All);
    TickAndRelease();
    const std::string reply = ReplyToLast();
    ASSERT_EQ(Arrive(reply.substr(0, 2)), 1);
    ASSERT_EQ(Arrive(reply.substr(2, 2 * static_cast<std::size_t>(c.bytesBeforePass))), 0);
    for (int i = 0; i < c.passes; ++i)
        engine.LampsPutOut();
    EXPECT_EQ(lamps.receive, c.litAgain ? 2 : 1);
    EXPECT_EQ(port.threshold, c.threshold);
    // With the lamp out the next byte lights it; lit, the rest stays held back.
    const std::size_t next = 2 + 2 * static_cast<std::size_t>(c.bytesBeforePass);
    EXPECT_EQ(Arrive(reply.substr(next, 2)), c.threshold == 164 ? 0 : 1);
    EXPECT_EQ(Arrive(reply.substr(next + 2)), 1);
    TickAndRelease();
    EXPECT_EQ(link().ReceivedCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(Lines, HeldReceiveLamp,
                         testing::Values(
                             // The gap until the next byte is too short to see: the lamp stays lit.
                             LampCase{"FastLineStaysLit", 1042, 10, 1, true, 164},
                             // At 1200 baud the lamp goes out for a character, as it always has.
                             LampCase{"SlowLineGoesOut", 8334, 10, 1, false, 11},
                             // Nothing new since the last pass: the board has stopped for now.
                             LampCase{"StalledReplyGoesOut", 1042, 10, 2, true, 11},
                             LampCase{"NothingSinceTheFirstByte", 1042, 0, 1, false, 1}),
                         [](const testing::TestParamInfo<LampCase>& p) { return std::string(p.param.name); });

// --- Two-wire adapters that hand the request back ----------------------------

struct EchoCase {
    const char* name;
    bool echoCancel;
    bool write;
    // What arrives: "echo" and "reply" stand for the request and the board's answer.
    std::vector<std::string> pieces;
    bool accepted;
};

class EchoTest : public EngineTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, TheRequestsCopyIsDroppedOnlyWhenAskedTo) {
    const EchoCase& c = GetParam();
    engine.SetEchoCancel(c.echoCancel);
    if (c.write) {
        // Write replies are checked against the slave of the last block read.
        engine.StartBlockRead(1, ReadPlan::LiveShort);
        RunBlockRead();
        engine.WriteRegister(1, 190, 0x5000);
    } else {
        engine.StartBlockRead(1, ReadPlan::LiveShort);
        Tick();
    }
    const std::string request = port.LastWritten();
    const std::string reply = ReplyToLast();
    const std::uint32_t received = link().ReceivedCount;
    for (const std::string& piece : c.pieces)
        Receive(piece == "echo" ? request : piece == "reply" ? reply : piece);
    Tick();
    EXPECT_EQ(link().ReceivedCount - received, c.accepted ? 1u : 0u);
    if (c.accepted && !c.write) {
        EXPECT_EQ(image.Word(149), board[149]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, EchoTest,
    testing::Values(EchoCase{"ReadEchoedCancelled", true, false, {"echo", "reply"}, true},
                    EchoCase{"ReadEchoedNotCancelled", false, false, {"echo", "reply"}, false},
                    EchoCase{"WriteEchoedCancelled", true, true, {"echo", "reply"}, true},
                    // The reply begins as the request does: those bytes are the reply's.
                    EchoCase{"ReadNotEchoedCancelled", true, false, {"reply"}, true},
                    // A write's answer is the request itself: with the setting on
                    // and an adapter that does not echo, it is taken for the echo.
                    EchoCase{"WriteNotEchoedCancelled", true, true, {"reply"}, false}),
    [](const testing::TestParamInfo<EchoCase>& p) { return std::string(p.param.name); });

TEST_F(EngineTest, AnEchoSplitAcrossEventsIsStillDropped) {
    engine.SetEchoCancel(true);
    engine.StartBlockRead(1, ReadPlan::LiveShort);
    Tick();
    const std::string request = port.LastWritten();
    Receive(request.substr(0, 6));
    Receive(request.substr(6) + ReplyToLast().substr(0, 10));
    Receive(ReplyToLast().substr(10));
    EXPECT_EQ(link().RxText, ReplyToLast());
    Tick();
    EXPECT_EQ(link().ReceivedCount, 1u);
}

// Line-rate polling against a clock the test moves: no tick at all unless a
// test asks for one.
class FastPollTest : public EngineTest {
protected:
    FastPollTest() {
        platform.monotonicMs = [this] { return clockMs; };
        engine.SetFastPoll(true);
    }
    // Moves the clock on and lets the engine do what is due.
    void Pass(std::int64_t ms) {
        clockMs += ms;
        engine.FastStep();
    }
    std::int64_t clockMs = 1000;
};

struct LineCase {
    const char* name;
    std::int64_t characterUs;
    std::int64_t silentMs;    // 3.5 characters rounded up, one more for the whole-millisecond clock
    std::int64_t firstWaitMs; // line time of the first request (8) and its reply (165), plus the margin
};

class FastPollLine : public FastPollTest, public testing::WithParamInterface<LineCase> {};

TEST_P(FastPollLine, EachRequestFollowsTheAcceptedReplyAfterTheSilentInterval) {
    engine.SetCharacterTimeUs(GetParam().characterUs);
    ASSERT_TRUE(engine.StartBlockRead(1, ReadPlan::All));
    EXPECT_EQ(engine.FastWaitMs(), 0);
    const std::vector<std::string> requests = {BuildReadRequest(1, 0, 80), BuildReadRequest(1, 80, 80),
                                               BuildReadRequest(1, 160, 80), BuildReadRequest(1, 240, 50)};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        engine.FastStep();
        ASSERT_EQ(port.LastWritten(), requests[i]) << i;
        if (i == 0) {
            EXPECT_EQ(engine.FastWaitMs(), GetParam().firstWaitMs);
        }
        const auto sent = port.written.size();
        Receive(ReplyToLast());
        // Taken at once, without a tick.
        EXPECT_EQ(link().ReceivedCount, i + 1);
        EXPECT_EQ(engine.FastWaitMs(), GetParam().silentMs);
        Pass(GetParam().silentMs - 1);
        EXPECT_EQ(port.written.size(), sent) << "not before the line has been silent long enough";
        clockMs += 1;
    }
    // The read ends where the next chunk would have gone out.
    engine.FastStep();
    EXPECT_EQ(port.written.size(), requests.size());
    EXPECT_EQ(link().Command, 0);
    EXPECT_EQ(engine.FastWaitMs(), -1);
    EXPECT_EQ(image.Word(289), board[289]);
    EXPECT_EQ(link().TickCount, 0); // no tick was needed
}

INSTANTIATE_TEST_SUITE_P(Lines, FastPollLine,
                         testing::Values(LineCase{"At9600", 1042, 5, 181 + FastMarginMs},
                                         LineCase{"At115200", 87, 2, 16 + FastMarginMs},
                                         LineCase{"At1200", 8334, 31, 1442 + FastMarginMs}),
                         [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST_F(FastPollTest, NoReplyTimesOutAfterTheLineTimeAndTheMarginThenTheTicksDecide) {
    engine.SetCharacterTimeUs(1042);
    engine.StartBlockRead(1, ReadPlan::Live);
    engine.FastStep();
    ASSERT_EQ(port.written.size(), 1u);
    Receive(ReplyToLast().substr(0, 20)); // half a reply is no reply
    const std::int64_t wait = engine.FastWaitMs();
    EXPECT_EQ(wait, 181 + FastMarginMs);
    Pass(wait - 1);
    EXPECT_EQ(timeouts, 0);
    Pass(1);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(link().RetryCount, 1u);
    EXPECT_EQ(link().Command, 0);
    EXPECT_TRUE(engine.Wary());
    // Wary: the next read waits for the quiet ticks as it always has.
    engine.StartBlockRead(1, ReadPlan::Live);
    EXPECT_EQ(engine.FastWaitMs(), -1);
    Pass(1000);
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_TRUE(TickUntilSent(4));
}

TEST_F(FastPollTest, AParkedWriteGoesOutAfterTheSilentIntervalAheadOfTheNextChunk) {
    engine.StartBlockRead(1, ReadPlan::All);
    engine.FastStep();
    EXPECT_EQ(engine.WriteRegister(1, 190, 5), WriteOutcome::Parked);
    Receive(ReplyToLast());
    Pass(engine.FastWaitMs());
    EXPECT_EQ(port.LastWritten(), BuildWriteRequest(1, 190, 5));
    EXPECT_EQ(link().Command, WriteInFlight);
    Receive(ReplyToLast());
    EXPECT_EQ(link().Command, 0); // the write ended the read, as on the classic schedule
    EXPECT_EQ(link().ReceivedCount, 2u);
}

struct ContinueCase {
    const char* name;
    bool writeBetween; // a write went out since the refresh pass asked for the read
    bool pollingOn;
    bool continues;
};

class FastPollContinue : public FastPollTest, public testing::WithParamInterface<ContinueCase> {};

TEST_P(FastPollContinue, AnEndedReadIsFollowedAtOnceOnlyWhilePollingWithNothingInBetween) {
    if (GetParam().pollingOn)
        engine.StartPolling();
    ASSERT_TRUE(engine.StartBlockRead(1, ReadPlan::Live));
    engine.FastStep();
    // The refresh pass, while the read is on the wire, asks for the full map.
    engine.KeepPolling(1, ReadPlan::All);
    if (GetParam().writeBetween)
        engine.HoldStore();
    Receive(ReplyToLast());
    Pass(engine.FastWaitMs());
    ASSERT_EQ(port.LastWritten(), BuildReadRequest(1, 200, 10));
    Receive(ReplyToLast());
    const auto sent = port.written.size();
    Pass(engine.FastWaitMs());
    if (GetParam().continues) {
        ASSERT_EQ(port.written.size(), sent + 1);
        EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 0, 80));
        EXPECT_EQ(link().Command, ReadPlan::All);
        EXPECT_EQ(LogLine(0), "09:41:07==> " + BuildReadRequest(1, 0, 80));
    } else {
        EXPECT_EQ(port.written.size(), sent);
        EXPECT_EQ(link().Command, 0);
        EXPECT_EQ(engine.FastWaitMs(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FastPollContinue,
                         testing::Values(ContinueCase{"WhilePolling", false, true, true},
                                         ContinueCase{"NotPolling", false, false, false},
                                         ContinueCase{"WriteSinceTheReadWasAskedFor", true, true, false}),
                         [](const testing::TestParamInfo<ContinueCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(EngineTest, OnTheClassicScheduleAnEndedReadWaitsForTheRefreshPass) {
    engine.StartPolling();
    engine.KeepPolling(1, ReadPlan::Live);
    RunBlockRead();
    const auto sent = port.written.size();
    Tick(5);
    EXPECT_EQ(port.written.size(), sent);
    engine.KeepPolling(1, ReadPlan::Live);
    EXPECT_TRUE(TickUntilSent(1));
}

// The late answer to a read that timed out, at any moment up to the classic
// reply time of its request: no request has gone out since, so it cannot be
// taken for the answer to another block. The read then goes on at the block
// that timed out, with the classic reply time.
struct LateAnswerCase {
    const char* name;
    std::int64_t arrivesMs; // after the request went out; 0: never
};

class FastPollLateAnswer : public FastPollTest, public testing::WithParamInterface<LateAnswerCase> {};

TEST_P(FastPollLateAnswer, NothingGoesOutBeforeTheClassicReplyTimeOfTheRequestThatTimedOut) {
    engine.SetCharacterTimeUs(1042);
    engine.StartPolling();
    engine.KeepPolling(1, ReadPlan::All);
    engine.FastStep();
    Receive(ReplyToLast()); // 0..79
    Pass(engine.FastWaitMs());
    ASSERT_EQ(port.LastWritten(), BuildReadRequest(1, 80, 80));
    const std::string late = ReplyToLast();
    const std::int64_t sentAt = clockMs;
    // Nothing comes within the line time: the time-out. Then the ticks and
    // the refresh pass go on as in the program, the clock moving with them.
    bool delivered = false;
    while (clockMs < sentAt + 3 * ReplyTimeoutMs && port.written.size() == 2) {
        Pass(1);
        if (GetParam().arrivesMs != 0 && !delivered && clockMs >= sentAt + GetParam().arrivesMs) {
            Receive(late);
            delivered = true;
        }
        if ((clockMs - sentAt) % TickIntervalMs == 0) {
            Tick();
            engine.KeepPolling(1, ReadPlan::All);
        }
    }
    EXPECT_EQ(timeouts, 1);
    ASSERT_EQ(port.written.size(), 3u);
    EXPECT_GE(clockMs, sentAt + ReplyTimeoutMs);
    EXPECT_EQ(delivered, GetParam().arrivesMs != 0);
    EXPECT_EQ(link().ReplyLength, 0); // the late bytes went at the send
    // The block that timed out is asked for again, with the classic reply time.
    EXPECT_EQ(port.LastWritten(), BuildReadRequest(1, 80, 80));
    EXPECT_EQ(engine.FastWaitMs(), ReplyTimeoutMs);
    for (int i = 80; i < 160; ++i)
        ASSERT_EQ(image.Word(i), 0) << i;
    Pass(450);
    Receive(ReplyToLast());
    Tick(2);
    EXPECT_EQ(image.Word(80), board[80]);
    EXPECT_EQ(image.Word(159), board[159]);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FastPollLateAnswer,
    testing::Values(LateAnswerCase{"RightAfterTheTimeOut", 282}, LateAnswerCase{"After450Ms", 450},
                    LateAnswerCase{"JustBeforeTheClassicTime", 999}, LateAnswerCase{"Never", 0}),
    [](const testing::TestParamInfo<LateAnswerCase>& p) { return std::string(p.param.name); });

// A board that answers late, drops requests, or both, polled at line rate
// for a minute of the clock the test moves, with the ticks and the refresh
// pass of the program. The board's words carry their register number, so a
// word stored at another register shows; three times the board's values
// change and each time every block of the plan must be read again.
struct SlowBoardCase {
    const char* name;
    std::uint16_t plan;
    int latencyMs; // from a request to its whole reply
    int lateEvery; // every n-th request takes latencyMs, the others 20 ms (1: every one)
    bool queues;   // requests that come while the board is busy wait their turn; else they are lost
    int dropEvery; // every n-th request is never answered (0: none)
    bool timesOut; // whether the run has time-outs at all
};

class FastPollSlowBoard : public FastPollTest, public testing::WithParamInterface<SlowBoardCase> {
protected:
    static constexpr int Generations = 3;
    static constexpr std::int64_t RunMs = 60000;

    // The board's value of a register in a generation: the register in the low ten bits.
    static std::uint16_t Value(int generation, int reg) {
        return static_cast<std::uint16_t>(generation << 10 | reg);
    }
    void SetGeneration(int generation) {
        for (int reg = 0; reg < RegisterImage::Size; ++reg)
            board[static_cast<std::size_t>(reg)] = Value(generation, reg);
    }
    // The board takes every request written since it last looked.
    void Serve() {
        const SlowBoardCase& c = GetParam();
        for (; served < port.written.size(); ++served) {
            ++requests;
            if (c.dropEvery != 0 && requests % c.dropEvery == 0)
                continue;
            if (!c.queues && busyUntilMs > clockMs)
                continue;
            const bool late = requests % c.lateEvery == 0;
            busyUntilMs = std::max(clockMs, busyUntilMs) + (late ? c.latencyMs : 20);
            answers.push_back({busyUntilMs, ReplyTo(port.written[served]), late});
        }
    }
    void DeliverDue() {
        while (!answers.empty() && answers.front().atMs <= clockMs) {
            if (answers.front().late)
                lateLengths.insert(answers.front().reply.size() / 2);
            Receive(answers.front().reply);
            answers.pop_front();
        }
    }

    struct Answer {
        std::int64_t atMs;
        std::string reply;
        bool late;
    };
    std::size_t served = 0;
    std::set<std::size_t> lateLengths; // of the replies the board gave late
    int requests = 0;
    std::int64_t busyUntilMs = 0;
    std::deque<Answer> answers;
};

TEST_P(FastPollSlowBoard, NoWordFromAnotherRequestAndEveryBlockReadAgain) {
    const SlowBoardCase& c = GetParam();
    const int first = c.plan == ReadPlan::All ? 0 : 120;
    const int count = c.plan == ReadPlan::All ? 290 : 90;
    engine.SetCharacterTimeUs(1042);
    engine.StartPolling();
    int generation = 1;
    SetGeneration(generation);
    std::vector<std::int64_t> readAfterMs;
    std::int64_t changedAt = clockMs;
    const std::int64_t end = clockMs + RunMs;
    while (clockMs < end && generation <= Generations) {
        ++clockMs;
        if (clockMs % TickIntervalMs == 0) {
            Tick();
            engine.KeepPolling(1, c.plan); // the refresh pass
        }
        if (engine.FastWaitMs() == 0)
            engine.FastStep();
        Serve();
        DeliverDue();
        bool whole = true;
        for (int reg = 0; reg < RegisterImage::Size; ++reg) {
            const std::uint16_t word = image.Word(reg);
            ASSERT_TRUE(word == 0 || (word & 0x3FF) == reg)
                << "register " << reg << " holds the word of register " << (word & 0x3FF) << " at "
                << clockMs;
            if (reg >= first && reg < first + count && word != Value(generation, reg))
                whole = false;
        }
        if (whole) {
            readAfterMs.push_back(clockMs - changedAt);
            changedAt = clockMs;
            SetGeneration(++generation);
        }
    }
    EXPECT_EQ(readAfterMs.size(), static_cast<std::size_t>(Generations)) << "not every block was read again";
    EXPECT_EQ(timeouts > 0, c.timesOut) << timeouts;
    if (c.lateEvery > 1) {
        // Late answers of every length the plan's replies have.
        const std::set<std::size_t> lengths =
            c.plan == ReadPlan::All ? std::set<std::size_t>{165, 105} : std::set<std::size_t>{165, 25};
        EXPECT_EQ(lateLengths, lengths);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FastPollSlowBoard,
    testing::Values(SlowBoardCase{"Prompt", ReadPlan::All, 20, 1, false, 0, false},
                    SlowBoardCase{"LateDroppingMeanwhile", ReadPlan::All, 450, 1, false, 0, true},
                    SlowBoardCase{"LateQueueing", ReadPlan::All, 450, 1, true, 0, true},
                    SlowBoardCase{"LateOnTheLivePlan", ReadPlan::Live, 450, 1, false, 0, true},
                    SlowBoardCase{"JustPastTheLineTime", ReadPlan::All, 300, 1, true, 0, true},
                    SlowBoardCase{"EveryOtherLate", ReadPlan::All, 450, 2, false, 0, true},
                    SlowBoardCase{"EveryOtherLateQueueing", ReadPlan::All, 700, 2, true, 0, true},
                    SlowBoardCase{"EveryOtherLateOnTheLivePlan", ReadPlan::Live, 450, 2, false, 0, true},
                    SlowBoardCase{"EveryOtherRequestDropped", ReadPlan::All, 20, 1, false, 2, true},
                    SlowBoardCase{"EveryOtherOnTheLivePlan", ReadPlan::Live, 20, 1, false, 2, true},
                    SlowBoardCase{"LateAndEveryThirdDropped", ReadPlan::All, 450, 1, true, 3, true}),
    [](const testing::TestParamInfo<SlowBoardCase>& p) { return std::string(p.param.name); });

TEST_F(FastPollTest, WithFastPollOffNothingWaitsOnTheClock) {
    engine.SetFastPoll(false);
    engine.StartBlockRead(1, ReadPlan::All);
    EXPECT_EQ(engine.FastWaitMs(), -1);
    engine.FastStep();
    EXPECT_TRUE(port.written.empty());
    Tick();
    ASSERT_EQ(port.written.size(), 1u);
    Receive(ReplyToLast());
    EXPECT_EQ(link().ReceivedCount, 0u); // examined on the next tick only
}

} // namespace

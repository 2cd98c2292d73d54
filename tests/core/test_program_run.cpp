#include <gtest/gtest.h>

#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

class ProgramRunTest : public testing::Test {
protected:
    Program& P() { return run.rig.P(); }
    MainView& V() { return run.rig.View(); }
    CalibrationWorkflow& W() { return run.rig.Workflow(); }

    void Connect() {
        P().Connection().OpenComClick();
        ASSERT_EQ(run.State(), WS::WaitingDevice);
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::DeviceFound; }));
        // The rest of the first full read.
        ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        run.Tick();
    }

    void ChooseKt50A1With4To20() {
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
    }

    BoardRun run;
};

TEST_F(ProgramRunTest, WholeCalibrationFromConnectToOtpWrite) {
    // Connect: the whole map is read, the identity arrives, the lists open.
    Connect();
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 123456789ABCDEF000010002");
    EXPECT_TRUE(V().cboDeviceType.enabled);
    EXPECT_TRUE(V().cmSearch.enabled);
    EXPECT_FALSE(V().frameDebug.visible);
    EXPECT_EQ(V().caption, "压力变送器调试软件V3.25-KT50专用--Local Version1.2 Build 345");
    EXPECT_EQ(V().txtADCConv.text, "4.000");
    EXPECT_EQ(run.PanelText(PanelKey::NextSerialNo), "SN:100000");

    // Choose KT50, A1(4~20mA), 4-20mA: the board is told the code and the range.
    ChooseKt50A1With4To20();
    EXPECT_EQ(V().cboFunctionSelect.text, "A1(4~20mA)");
    EXPECT_EQ(V().cboDeviceSubType.text, "4-20mA");
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    EXPECT_EQ(run.board.Reg(137), 257);
    EXPECT_EQ(run.board.Reg(138), 4000);
    EXPECT_EQ(run.board.Reg(139), 20000);
    EXPECT_TRUE(V().frameDebug.visible);
    EXPECT_TRUE(V().cmZeroCalcu.enabled);
    EXPECT_FALSE(V().cmGainCalcu.enabled);
    EXPECT_EQ(V().txtCalcuZero.foreColour, Colours::Blue);
    EXPECT_EQ(V().txtZeroValue.text, "4.000");
    EXPECT_EQ(V().txtSpanValue.text, "20.000");
    EXPECT_EQ(run.PanelText(PanelKey::DeviceType), "Type:Unknown");

    // Zero.
    W().ZeroCalcuClick();
    EXPECT_EQ(run.State(), WS::ZeroCalibrating);
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));
    EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), "状态:作业完成");
    EXPECT_TRUE(V().cmGainCalcu.enabled);
    EXPECT_FALSE(V().cmCalcuCorrect.enabled);

    // Span, read with the fast plan while it runs.
    W().GainCalcuClick();
    EXPECT_EQ(run.State(), WS::SpanCalibrating);
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::SpanDone; }));
    run.Tick();
    EXPECT_TRUE(V().txtGT.visible);
    ASSERT_TRUE(run.TickUntil([&] { return V().txtGT.text == "Scale:2.5"; }));

    // Correction.
    W().CalcuCorrectClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
    EXPECT_TRUE(V().cmWriteOTP.enabled);
    EXPECT_EQ(V().txtWriteOTP.foreColour, Colours::Red);

    // The OTP write.
    W().WriteOtpClick();
    EXPECT_EQ(run.State(), WS::OtpWriting);
    ASSERT_TRUE(run.TickUntil([&] { return V().cmWriteOTP.backColour == Colours::Red; }));
    EXPECT_EQ(run.State(), WS::OtpWriting);
    EXPECT_EQ(run.PanelText(PanelKey::Otp), "设置区:0  设置次数:1");
    EXPECT_TRUE(run.rig.messages.empty());

    // The board's command words, in the order the operator gave them.
    std::vector<std::uint16_t> commands;
    for (const auto& [reg, value] : run.board.writes) {
        if (reg == 190)
            commands.push_back(value);
    }
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{0x3101, 0x5000, 0x6000, 0x7000, 0x4003}));

    // A second OTP write is refused by the board: the operator is told, nothing is sent.
    const auto writesBefore = run.board.writes.size();
    W().WriteOtpClick();
    ASSERT_EQ(run.rig.messages.size(), 1u);
    EXPECT_EQ(run.rig.messages[0], (ShownMessage{"无法进行写入操作", "错误"}));
    for (int i = 0; i < 20; ++i)
        run.Tick();
    EXPECT_EQ(run.board.writes.size(), writesBefore);
    EXPECT_EQ(run.State(), WS::OtpWriting);

    // Disconnect.
    P().Connection().OpenComClick();
    EXPECT_EQ(run.State(), WS::PortClosed);
    run.Tick();
    EXPECT_FALSE(V().frameDebug.visible);
    EXPECT_TRUE(V().coCom.enabled);
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 0);
}

TEST_F(ProgramRunTest, FailedStepGoesBackToTheStateItCanBeRepeatedFrom) {
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));

    run.board.failNextStep = 0x00A5;
    W().ZeroCalcuClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() != WS::ZeroCalibrating; }));
    EXPECT_EQ(run.State(), WS::ZeroReady);
    EXPECT_EQ(run.PanelText(PanelKey::DeviceStatus), "状态:作业出错 0x00A5");
    EXPECT_EQ(V().Panel(PanelKey::DeviceStatus)->picture, "Error.ico");
    EXPECT_TRUE(V().cmZeroCalcu.enabled);

    // Repeated, it succeeds.
    W().ZeroCalcuClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));

    // A failing span goes back to 5, from where it runs again.
    run.board.failNextStep = 0x0011;
    W().GainCalcuClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() != WS::SpanCalibrating; }));
    EXPECT_EQ(run.State(), WS::ZeroDone);
    W().GainCalcuClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::SpanDone; }));

    // And a failing correction goes back to 7.
    run.board.failNextStep = 0x0022;
    W().CalcuCorrectClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() != WS::Correcting; }));
    EXPECT_EQ(run.State(), WS::SpanDone);
    W().CalcuCorrectClick();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::CorrectionDone; }));
}

// A step repeated after a failure must not be thrown back by the answer to a
// read that the board sent before it saw the new command, whichever register
// chunk is on the wire at the click.
TEST_F(ProgramRunTest, RepeatedStepIsNotUndoneByAReadInFlight) {
    Connect();
    ChooseKt50A1With4To20();
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    for (int offset = 0; offset < 12; ++offset) {
        run.board.failNextStep = 0x00A5;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
        for (int i = 0; i < offset; ++i)
            run.Tick();
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return !run.board.Busy() && run.board.Reg(144) == 0x2000; }))
            << "offset " << offset;
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }, 40)) << "offset " << offset;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroDone; }));
        // Back to 3 for the next round: a board failure on a fresh zero step.
        run.board.failNextStep = 0x00A5;
        W().ZeroCalcuClick();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    }
}

TEST_F(ProgramRunTest, SelectionsFollowTheBoardRightAfterConnecting) {
    run.board.SetReg(137, 262);
    Connect();
    ASSERT_TRUE(run.TickUntil([&] { return V().cboFunctionSelect.selectedIndex == 6; }));
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 1);
    EXPECT_EQ(V().cboDeviceSubType.items, (std::vector<std::string>{"选择量程", "0-20mA", "输出设定"}));
    EXPECT_EQ(V().cboDeviceSubType.selectedIndex, 0);
    // Following writes nothing to the board.
    for (const auto& write : run.board.writes)
        EXPECT_NE(write.first, 190);
}

TEST_F(ProgramRunTest, ABoardThatStopsAnsweringIsPolledOnAndRecovers) {
    Connect();
    run.board.silent = true;
    const auto sent = P().Engine().Link().SentCount;
    const auto received = P().Engine().Link().ReceivedCount;
    // Each time-out (20 ticks) restarts the block read, which sets the retry count back.
    for (int i = 0; i < 100; ++i)
        run.Tick();
    EXPECT_GE(P().Engine().Link().SentCount, sent + 4);
    EXPECT_EQ(P().Engine().Link().ReceivedCount, received);
    EXPECT_TRUE(P().Engine().Link().Polling);
    EXPECT_EQ(run.State(), WS::DeviceFound);

    run.board.silent = false;
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().ReceivedCount > received; }, 100));
    ASSERT_TRUE(run.TickUntil([&] { return run.PanelText(PanelKey::RetryTimes) == "Retry: 0"; }, 100));
}

// --- The line changes under us ------------------------------------------------

class LineLossTest : public ProgramRunTest {
protected:
    // Connected, identity shown, KT50 / A1 / 4-20mA chosen: zero calibration ready.
    void ReadyForZero() {
        Connect();
        ChooseKt50A1With4To20();
        ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::ZeroReady; }));
    }
    // The adapter is pulled: the port reports itself closed.
    void PullTheAdapter() { run.board.open = false; }
    std::string DeviceStatus() { return run.PanelText(PanelKey::DeviceStatus); }
    const PanelState& StatusPanel() { return *V().Panel(PanelKey::DeviceStatus); }
    bool Disconnected() {
        return run.State() == WS::PortClosed && V().coOpenCom.text == "&O连接调试器" &&
               V().PortLED.backColour == Colours::Black && !P().CommPort().PortOpen &&
               !P().Engine().Link().Polling;
    }
    bool ValuesGrey() {
        return V().txtADCConv.foreColour == Colours::Grey && V().lblValueUnit.foreColour == Colours::Grey &&
               V().txtVinZero.foreColour == Colours::Grey && V().txtVinSpan.foreColour == Colours::Grey &&
               V().txtGT.foreColour == Colours::Grey && V().txtOffset.foreColour == Colours::Grey &&
               V().txtKCoff.foreColour == Colours::Grey;
    }
};

TEST_F(LineLossTest, ALostLineIsShownAndComesBackByItselfToTheBoardNowOnTheLine) {
    ReadyForZero();
    // The zero step clicked while a read is on the wire: its write waits behind it.
    ASSERT_TRUE(run.TickUntil([&] { return P().Engine().Link().Phase == LinkPhase::ReplyAwaited; }));
    P().Workflow().ZeroCalcuClick();
    ASSERT_FALSE(P().Engine().Link().Pending.empty());
    PullTheAdapter();
    run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…");
    EXPECT_EQ(StatusPanel().picture, PanelPicture::Warning);
    EXPECT_NE(P().Engine().CommLogText().find("--- 通讯中断"), std::string::npos);
    EXPECT_TRUE(ValuesGrey());
    EXPECT_FALSE(V().cmZeroCalcu.enabled);
    EXPECT_TRUE(run.rig.messages.empty());

    // Another board is plugged in while we wait.
    run.board.SetReg(56, 0x1111);
    run.board.SetReg(137, 0);
    run.board.writes.clear();
    ASSERT_TRUE(run.TickUntil([&] { return run.board.open; }, ReconnectTicks + 2));
    EXPECT_EQ(run.State(), WS::WaitingDevice);
    EXPECT_EQ(V().coOpenCom.text, "&C关闭串口");
    EXPECT_EQ(V().PortLED.backColour, Colours::Red);
    // Nothing of the old board is believed: the image starts from zeros.
    EXPECT_FALSE(P().Image().DeviceIdKnown());
    ASSERT_TRUE(run.TickUntil([&] { return run.State() == WS::DeviceFound; }));
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 123456789ABCDEF000011111");
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
    EXPECT_EQ(StatusPanel().picture, PanelPicture::None);
    EXPECT_EQ(V().txtADCConv.foreColour, Colours::Blue);
    EXPECT_NE(P().Engine().CommLogText().find("--- 重新连接"), std::string::npos);
    // The zero step meant for the old board never reached the new one.
    for (const auto& write : run.board.writes)
        EXPECT_NE(write.first, 190) << "value " << write.second;
}

TEST_F(LineLossTest, TheConnectButtonWhileWaitingStopsTrying) {
    Connect();
    PullTheAdapter();
    run.Tick();
    ASSERT_TRUE(Disconnected());
    P().Connection().OpenComClick();
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…"); // until the next refresh
    run.Tick();
    EXPECT_EQ(DeviceStatus(), "通讯中断");
    for (int i = 0; i < ReconnectTicks * 3; ++i)
        run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_FALSE(run.board.open);
    // The next press connects as ever.
    P().Connection().OpenComClick();
    EXPECT_TRUE(run.board.open);
    EXPECT_EQ(run.State(), WS::WaitingDevice);
    run.Tick();
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
}

TEST_F(LineLossTest, APortThatNeverComesBackCostsOnlyTheRetries) {
    Connect();
    run.board.failOpen = true;
    PullTheAdapter();
    run.Tick();
    for (int i = 0; i < ReconnectTicks * 3; ++i)
        run.Tick();
    const std::size_t logSize = P().Engine().CommLogText().size();
    const auto sent = P().Engine().Link().SentCount;
    for (int i = 0; i < ReconnectTicks * 100; ++i)
        run.Tick();
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(DeviceStatus(), "通讯中断，正在重连…");
    EXPECT_EQ(P().Engine().CommLogText().size(), logSize);
    EXPECT_EQ(P().Engine().Link().SentCount, sent);
    EXPECT_TRUE(P().Engine().Link().Pending.empty());
    EXPECT_TRUE(run.rig.messages.empty());
}

TEST_F(LineLossTest, ValuesNotAnsweredForThreeSecondsAreGreyUntilTheNextReply) {
    Connect();
    EXPECT_FALSE(ValuesGrey());
    run.board.silent = true;
    // Under three seconds of silence the values still count as live.
    for (int i = 0; i < SilentTicks - 10; ++i)
        run.Tick();
    EXPECT_FALSE(ValuesGrey());
    EXPECT_EQ(DeviceStatus(), "状态: 空闲");
    ASSERT_TRUE(run.TickUntil([&] { return DeviceStatus() == "无响应"; }, 20));
    // Each value greys three seconds after its own block was read last.
    ASSERT_TRUE(run.TickUntil([&] { return ValuesGrey(); }, 20));
    EXPECT_EQ(StatusPanel().picture, PanelPicture::Warning);
    EXPECT_EQ(run.State(), WS::DeviceFound); // the workflow is left as it is
    run.board.silent = false;
    ASSERT_TRUE(run.TickUntil([&] { return DeviceStatus() == "状态: 空闲"; }, 100));
    EXPECT_FALSE(ValuesGrey());
    EXPECT_EQ(V().txtADCConv.foreColour, Colours::Blue);
    EXPECT_EQ(StatusPanel().picture, PanelPicture::None);
}

} // namespace

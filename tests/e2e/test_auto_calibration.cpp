// The automatic calibration over pseudo-terminals: the program's core with the
// Qt serial port to the simulated board, and the Qt controller stream to the
// simulated pressure controller beside it, on a pty of its own or on TCP.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/register_map.h"
#include "runtime/qt_controller_stream.h"
#include "sim/pressure_controller.h"
#include "support/program_on_pty.h"

namespace {

// The sequence's longest way: three stable pressures, three steps and the
// check's five points, with time to spare.
constexpr int SequenceMs = 110000;

SimulatorOptions BoardWithController(ControllerOptions::Line line) {
    SimulatorOptions options = LinkRig::QuietBoard();
    options.controller.line = line;
    // The errors a board with a controller beside it starts with: the steps remove them.
    options.board.offsetErrorPct = DefaultOffsetErrorPct;
    options.board.gainErrorPct = DefaultGainErrorPct;
    return options;
}

class AutoOverLines : public testing::Test {
protected:
    void Start(ControllerOptions::Line line, bool silentController = false) {
        SimulatorOptions options = BoardWithController(line);
        options.controller.model.silent = silentController;
        rig = std::make_unique<ProgramOnPty>(options);
        SimulatorRunner& sim = rig->Sim();
        ASSERT_TRUE(sim.HasController());
        const std::string device = line == ControllerOptions::Line::Tcp
                                       ? "tcp://127.0.0.1:" + std::to_string(sim.ControllerTcpPort())
                                       : sim.ControllerPath();
        double fullScale = 0;
        sim.WithController([&](PressureController& c) { fullScale = c.Config().fullScale; });
        rig->P().SetControllerOverrides(device, fullScale);
        rig->P().SetControllerStream(&stream);
        rig->P().SetAutoOtp(true);
        ASSERT_TRUE(rig->ConnectAndIdentify());
        ASSERT_TRUE(rig->RunUntil([&] { return rig->P().Engine().Link().ReceivedCount >= 4; }));
        Program& p = rig->P();
        p.OperatorDropDown(MainList::cboDeviceType);
        p.OperatorSelect(MainList::cboDeviceType, ItemNamedByText(p.View().cboDeviceType.items, "KT50"));
        p.OperatorSelect(MainList::cboFunctionSelect,
                         ItemNamedByText(p.View().cboFunctionSelect.items, "A1(4~20mA)"));
        p.OperatorSelect(MainList::cboDeviceSubType,
                         ItemNamedByText(p.View().cboDeviceSubType.items, "4-20mA"));
        ASSERT_TRUE(rig->RunUntil([&] { return rig->State() == WorkflowState::ZeroReady; }));
    }

    unsigned OtpWrites() { return rig->Sim().WritesSeen(Reg::CommandRegister, Cmd::WriteOtp); }

    void ExpectVented() {
        bool vented = false;
        rig->Sim().WithController(
            [&](PressureController& c) { vented = c.Venting() || (!c.OutputOn() && c.SetPoint() == 0); });
        EXPECT_TRUE(vented);
    }

    // Declared first: it outlives the program, which vents through it as it goes.
    QtControllerStream stream;
    std::unique_ptr<ProgramOnPty> rig;
};

TEST_F(AutoOverLines, PassesAndWritesOnceWithTheControllerOnAPty) {
    Start(ControllerOptions::Line::Pty);
    AutoCalibration& automatic = rig->P().Auto();
    ASSERT_TRUE(automatic.Start()) << automatic.Reason();
    ASSERT_TRUE(rig->RunUntil([&] { return !automatic.Running(); }, SequenceMs)) << automatic.Reason();
    EXPECT_EQ(automatic.Outcome(), AutoOutcome::Passed) << automatic.Reason();
    EXPECT_EQ(rig->P().Controller().Identity(), std::string(PressureController::Identity));
    EXPECT_EQ(OtpWrites(), 1u);
    EXPECT_EQ(rig->State(), WorkflowState::OtpWriting);
    ExpectVented();
}

TEST_F(AutoOverLines, PassesWithTheControllerOnTcp) {
    Start(ControllerOptions::Line::Tcp);
    AutoCalibration& automatic = rig->P().Auto();
    ASSERT_TRUE(automatic.Start()) << automatic.Reason();
    ASSERT_TRUE(rig->RunUntil([&] { return !automatic.Running(); }, SequenceMs)) << automatic.Reason();
    EXPECT_EQ(automatic.Outcome(), AutoOutcome::Passed) << automatic.Reason();
    EXPECT_EQ(OtpWrites(), 1u);
    ExpectVented();
}

TEST_F(AutoOverLines, ASilentControllerIsAFaultWithNoOtpWrite) {
    Start(ControllerOptions::Line::Pty, true);
    AutoCalibration& automatic = rig->P().Auto();
    ASSERT_TRUE(automatic.Start()) << automatic.Reason();
    ASSERT_TRUE(rig->RunUntil([&] { return !automatic.Running(); }));
    EXPECT_EQ(automatic.Outcome(), AutoOutcome::Fault);
    EXPECT_EQ(automatic.Reason(), "连接压力控制器: 压力控制器无响应: *IDN?");
    EXPECT_EQ(OtpWrites(), 0u);
    EXPECT_EQ(rig->State(), WorkflowState::ZeroReady);
}

TEST_F(AutoOverLines, ARefusedTcpConnectionIsAFault) {
    Start(ControllerOptions::Line::Tcp);
    // Nothing listens on the port the controller had once it is gone.
    rig->P().SetControllerOverrides("tcp://127.0.0.1:1", 1600);
    AutoCalibration& automatic = rig->P().Auto();
    automatic.Start();
    ASSERT_TRUE(rig->RunUntil([&] { return !automatic.Running(); }));
    EXPECT_EQ(automatic.Outcome(), AutoOutcome::Fault);
    EXPECT_EQ(automatic.Reason().rfind("连接压力控制器: 无法连接压力控制器", 0), 0u) << automatic.Reason();
    EXPECT_EQ(OtpWrites(), 0u);
}

} // namespace

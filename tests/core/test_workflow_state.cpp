#include <gtest/gtest.h>

#include <string>

#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

// Inputs of one derivation. Indexes are the selected items of the three lists
// (KT50 = 1; output type 1 is A1, code 257 with KT50).
struct Derivation {
    const char* name;
    int state;
    int deviceType;
    int outputType;
    int range;
    int boardCode;
    bool ready;
    std::uint16_t status;
    bool idKnown;
    std::uint16_t steps;
    int expected;
};

class DerivationTest : public testing::TestWithParam<Derivation> {
protected:
    DerivationTest() {
        rig.Start();
        rig.P().Catalogue().FillOutputCodes();
    }

    FakeSerialPort port;
    ProgramRig rig{port};
};

TEST_P(DerivationTest, UpdateWorkflowState) {
    const Derivation& d = GetParam();
    MainView& v = rig.View();
    v.cboDeviceType.selectedIndex = d.deviceType;
    v.cboFunctionSelect.selectedIndex = d.outputType;
    v.cboDeviceSubType.selectedIndex = d.range;
    RegisterImage& image = rig.Image();
    image.SetWord(137, static_cast<std::uint16_t>(d.boardCode));
    image.SetWord(145, d.ready ? 0x8000 : 0x7FFF);
    image.SetWord(144, d.status);
    image.SetWord(56, d.idKnown ? 1 : 0);
    image.SetWord(143, d.steps);
    rig.Workflow().SetState(StateFromNumber(d.state));
    rig.Workflow().UpdateWorkflowState();
    // The derivation sets the state through the Program's one WorkflowState.
    EXPECT_EQ(StateNumber(rig.P().State()), d.expected);
}

void PrintTo(const Derivation& d, std::ostream* os) {
    *os << d.name;
}

// Selections complete for KT50 / A1 / range 1 and the board on 257 unless a row says otherwise.
const Derivation Derivations[] = {
    // name                              st dt ot rg  code  ready status  id     steps exp
    {"WaitingWithoutIdentity", 1, 0, -1, -1, 0, false, 0, false, 0, 1},
    {"IdentityArrives", 1, 0, -1, -1, 0, false, 0, true, 0, 2},
    {"IdentityArrivesWithFullSelection", 1, 1, 1, 1, 257, true, 0, true, 0, 2},
    {"ClosedPortStaysClosed", 0, 1, 1, 1, 257, true, 0, true, 0x02, 0},
    {"ClosedPortMismatchStaysClosed", 0, 1, 1, 1, 258, true, 0, true, 0, 0},
    {"MismatchWithRangeFrom3ToTwoViaOne", 3, 1, 1, 1, 258, true, 0, true, 0, 2},
    {"MismatchWithRangeFrom9", 9, 1, 1, 1, 258, true, 0, true, 0, 2},
    {"MismatchWithRangeFrom11", 11, 1, 1, 1, 258, true, 0, true, 0, 2},
    {"MismatchWithRangeFrom2", 2, 1, 1, 1, 258, true, 0, true, 0, 2},
    {"MismatchWithRangeNoIdentityStaysOne", 5, 1, 1, 1, 258, true, 0, false, 0, 1},
    {"MismatchWithRangeSkipsFailureStep", 4, 1, 1, 1, 258, true, 0x4000, true, 0x02, 2},
    {"MismatchWithoutRangeChangesNothingIn2", 2, 1, 1, 0, 258, true, 0, true, 0, 2},
    {"MismatchWithoutRangeDropsLaterStateTo2", 5, 1, 1, 0, 258, true, 0, true, 0, 2},
    {"AllChosenAndReadyGives3", 2, 1, 1, 1, 257, true, 0, true, 0, 3},
    {"ReadyClearStays2", 2, 1, 1, 1, 257, false, 0, true, 0, 2},
    {"ThreeStaysWhileComplete", 3, 1, 1, 1, 257, true, 0, true, 0, 3},
    {"ThreeWithReadyClearGives2", 3, 1, 1, 1, 257, false, 0, true, 0, 2},
    {"SevenWithOutputPlaceholderGives2", 7, 1, 0, 0, 256, true, 0, true, 0, 2},
    {"NineWithDevicePlaceholderGives2", 9, 0, -1, -1, 0, true, 0, true, 0, 2},
    {"ElevenWithReadyClearGives2", 11, 1, 1, 1, 257, false, 0, true, 0, 2},
    {"ElevenPersists", 11, 1, 1, 1, 257, true, 0x2000, true, 0xFF, 11},
    {"ZeroDone", 4, 1, 1, 1, 257, true, 0x2000, true, 0x02, 5},
    {"ZeroRunning", 4, 1, 1, 1, 257, true, 0x1000, true, 0x01, 4},
    {"ZeroFailed", 4, 1, 1, 1, 257, true, 0x4000, true, 0, 3},
    {"ZeroFailedWinsOverDoneBit", 4, 1, 1, 1, 257, true, 0x4000, true, 0x02, 3},
    {"SpanBitDoesNotCompleteZero", 4, 1, 1, 1, 257, true, 0x2000, true, 0x08, 4},
    {"SpanDone", 6, 1, 1, 1, 257, true, 0x2000, true, 0x0A, 7},
    {"SpanFailed", 6, 1, 1, 1, 257, true, 0x4000, true, 0, 5},
    {"ZeroBitDoesNotCompleteSpan", 6, 1, 1, 1, 257, true, 0x2000, true, 0x02, 6},
    {"CorrectionDone", 8, 1, 1, 1, 257, true, 0x2000, true, 0x2A, 9},
    {"CorrectionFailed", 8, 1, 1, 1, 257, true, 0x4000, true, 0, 7},
    {"OnlyTheLowByteCounts", 8, 1, 1, 1, 257, true, 0x2000, true, 0x2000, 8},
    {"FailureIn3ChangesNothing", 3, 1, 1, 1, 257, true, 0x4000, true, 0, 3},
    {"FailureIn5ChangesNothing", 5, 1, 1, 1, 257, true, 0x4000, true, 0, 5},
    {"FailureIn7ChangesNothing", 7, 1, 1, 1, 257, true, 0x4000, true, 0, 7},
    {"FailureIn9ChangesNothing", 9, 1, 1, 1, 257, true, 0x4000, true, 0, 9},
    {"FailureIn11ChangesNothing", 11, 1, 1, 1, 257, true, 0x4000, true, 0, 11},
    {"H-A7Ready", 2, 1, 10, 1, 295, true, 0, true, 0, 3},
    // With KT50 chosen but no output type selected (typed text), the selection's code is 0.
    {"NoOutputSelectionCountsAsCodeZero", 2, 1, -1, 1, 0, true, 0, true, 0, 2},
    {"NoOutputSelectionMismatchesBoard", 5, 1, -1, 1, 256, true, 0, true, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Transitions, DerivationTest, testing::ValuesIn(Derivations),
                         [](const testing::TestParamInfo<Derivation>& param) {
                             std::string name = param.param.name;
                             for (auto& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

class WorkflowStateTest : public testing::Test {
protected:
    WorkflowStateTest() { rig.Start(); }

    // KT50 / A1 / 4-20mA chosen, the board on 257, ready, identity known.
    void MakeComplete() {
        CalibrationWorkflow& w = rig.Workflow();
        w.Select(MainList::cboDeviceType, 1);
        w.Select(MainList::cboFunctionSelect, 1);
        w.Select(MainList::cboDeviceSubType, 1);
        BoardReportsReady();
    }

    // What the board's first read brings: its identity, the device code and ready.
    void BoardReportsReady(std::uint16_t code = 257) {
        rig.Image().SetWord(137, code);
        rig.Image().SetWord(145, 0x8000);
        rig.Image().SetWord(56, 1);
    }

    void ForceState(int state);

    FakeSerialPort port;
    ProgramRig rig{port};
};

void WorkflowStateTest::ForceState(int state) {
    // The step buttons set their states directly; the others come from the derivation.
    CalibrationWorkflow& w = rig.Workflow();
    switch (state) {
    case 4:
        w.ZeroCalcuClick();
        break;
    case 6:
        w.GainCalcuClick();
        break;
    case 8:
        w.CalcuCorrectClick();
        break;
    case 11:
        w.WriteOtpClick();
        break;
    default:
        break;
    }
}

TEST_F(WorkflowStateTest, WriteButtonTurnsRedWithRefusalBitInEveryState) {
    MakeComplete();
    for (const int start : {0, 1, 2, 3, 5, 7, 9, 11}) {
        rig.Image().SetWord(143, 0x80);
        rig.Workflow().UpdateWorkflowState();
        EXPECT_EQ(rig.View().cmWriteOTP.backColour, Colours::Red) << start;
        rig.Image().SetWord(143, 0x00);
        rig.Workflow().UpdateWorkflowState();
        EXPECT_EQ(rig.View().cmWriteOTP.backColour, Colours::ButtonFace) << start;
    }
}

TEST_F(WorkflowStateTest, StepButtonSetsItsStateWhateverTheStateWas) {
    MakeComplete();
    rig.Workflow().SetState(WS::SpanDone);
    rig.Workflow().UpdateWorkflowState();
    ASSERT_EQ(rig.P().State(), WS::SpanDone);
    rig.Workflow().CalcuCorrectClick();
    EXPECT_EQ(rig.P().State(), WS::Correcting);
    rig.Workflow().ZeroCalcuClick();
    EXPECT_EQ(rig.P().State(), WS::ZeroCalibrating);
}

// ---- The control table ----

// One character per control: '1' on, '0' off, '-' unchanged.
struct ControlColumnCase {
    int state;
    std::uint16_t steps;
    // coCom cmPortDec cmPortInc cmSearch lblValue lblValueUnit txtADCConv txtRunningTime frameDebug
    // cmZeroCalcu cmGainCalcu cmCalcuCorrect cmWriteOTP cboDeviceType cboFunctionSelect cboDeviceSubType
    const char* column;
    // txtCalcuZero txtCalcuSpan txtCalcuCorrect txtWriteOTP: 'b' blue, 'g' grey, 'r' red, '-' unchanged
    const char* hints;
};

void PrintTo(const ControlColumnCase& c, std::ostream* os) {
    *os << "state " << c.state << " steps " << c.steps;
}

const ControlColumnCase ControlColumns[] = {
    {0, 0, "1110000000000000", "----"},     {1, 0, "0000000000000000", "----"},
    {2, 0, "0001111-000001--", "----"},     {3, 0, "0001111-110001--", "b---"},
    {4, 0x01, "0000111-10000000", "gggg"},  {4, 0x00, "0000111-1----000", "gggg"},
    {5, 0, "0001111-111001--", "-b--"},     {6, 0x04, "0000111-10000000", "gggg"},
    {6, 0x02, "0000111-1----000", "gggg"},  {7, 0x02, "0001111-111101--", "--b-"},
    {8, 0x10, "0000111-10000000", "gggg"},  {9, 0x2A, "0001111-111111--", "---r"},
    {11, 0x2A, "----------------", "----"},
};

class ControlTableTest : public WorkflowStateTest, public testing::WithParamInterface<ControlColumnCase> {
protected:
    std::vector<bool*> Switches() {
        MainView& v = rig.View();
        return {&v.coCom.enabled,           &v.cmPortDec.enabled,      &v.cmPortInc.enabled,
                &v.cmSearch.enabled,        &v.lblValue.visible,       &v.lblValueUnit.visible,
                &v.txtADCConv.visible,      &v.txtRunningTime.visible, &v.frameDebug.visible,
                &v.cmZeroCalcu.enabled,     &v.cmGainCalcu.enabled,    &v.cmCalcuCorrect.enabled,
                &v.cmWriteOTP.enabled,      &v.cboDeviceType.enabled,  &v.cboFunctionSelect.enabled,
                &v.cboDeviceSubType.enabled};
    }
    std::vector<Colour*> Hints() {
        MainView& v = rig.View();
        return {&v.txtCalcuZero.foreColour, &v.txtCalcuSpan.foreColour, &v.txtCalcuCorrect.foreColour,
                &v.txtWriteOTP.foreColour};
    }

    // Brings the derivation to the case's state and keeps it there.
    void Reach(const ControlColumnCase& c) {
        MakeComplete();
        if (c.state == 0) {
            rig.Workflow().UpdateWorkflowState();
            return;
        }
        ASSERT_TRUE(rig.P().Connection().OpenPort()); // state 1, the image cleared
        BoardReportsReady();
        if (c.state == 1) {
            rig.Image().SetWord(56, 0);
            return;
        }
        if (c.state == 2)
            rig.Image().SetWord(145, 0);      // not ready: stays 2
        rig.Workflow().UpdateWorkflowState(); // 1 -> 2
        rig.Workflow().UpdateWorkflowState(); // 2 -> 3 when ready
        static const std::uint16_t doneBits[] = {0, 0, 0, 0, 0, 0x02, 0, 0x0A, 0, 0x2A, 0, 0x2A};
        if (c.state >= 4) {
            ForceState(c.state >= 11 ? 11 : (c.state % 2 == 0 ? c.state : c.state - 1));
            rig.Image().SetWord(143, doneBits[c.state]);
            rig.Workflow().UpdateWorkflowState();
        }
        rig.Image().SetWord(143, c.steps);
    }
};

TEST_P(ControlTableTest, AppliesTheColumnOfTheState) {
    const ControlColumnCase& c = GetParam();
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "controls on before" : "controls off before");
        rig.Rebuild();
        rig.Start();
        port.open = false;
        Reach(c);
        ASSERT_EQ(StateNumber(rig.P().State()), c.state);
        for (bool* flag : Switches())
            *flag = before;
        for (Colour* colour : Hints())
            *colour = Colours::Black;
        rig.View().txtHighSpeedWarnning.visible = before;

        rig.Workflow().UpdateControls();
        ASSERT_EQ(StateNumber(rig.P().State()), c.state);

        const auto switches = Switches();
        for (std::size_t i = 0; i < switches.size(); ++i) {
            const char want = c.column[i];
            const bool expected = want == '-' ? before : want == '1';
            EXPECT_EQ(*switches[i], expected) << "control " << i;
        }
        const auto hints = Hints();
        for (std::size_t i = 0; i < hints.size(); ++i) {
            const char want = c.hints[i];
            const Colour expected = want == 'b'   ? Colours::Blue
                                    : want == 'g' ? Colours::Grey
                                    : want == 'r' ? Colours::Red
                                                  : Colours::Black;
            EXPECT_EQ(*hints[i], expected) << "hint " << i;
        }
        if (c.state != 3) {
            EXPECT_EQ(rig.View().txtHighSpeedWarnning.visible, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, ControlTableTest, testing::ValuesIn(ControlColumns));

TEST_F(WorkflowStateTest, WithoutBoardTheSelectionsGoBackToThePlaceholder) {
    MakeComplete();
    rig.View().txtZeroValue.visible = true;
    rig.View().cmSetRange.visible = true;
    rig.Workflow().UpdateControls(); // state 0
    const MainView& v = rig.View();
    EXPECT_EQ(v.cboDeviceType.selectedIndex, 0);
    EXPECT_FALSE(v.cboDeviceType.enabled);
    EXPECT_TRUE(v.cboFunctionSelect.items.empty());
    EXPECT_FALSE(v.cboFunctionSelect.enabled);
    EXPECT_TRUE(v.cboDeviceSubType.items.empty());
    EXPECT_FALSE(v.cboDeviceSubType.enabled);
    // The range boxes keep whatever visibility they had.
    EXPECT_TRUE(v.txtZeroValue.visible);
    EXPECT_TRUE(v.cmSetRange.visible);
    // Moving off KT50 was a selection change, handled as the operator's.
    EXPECT_TRUE(v.UserEditingSelection);
}

TEST_F(WorkflowStateTest, PlaceholderAlreadySelectedRaisesNoClickOnEveryPass) {
    rig.P().Connection().OpenPort();
    for (int i = 0; i < 3; ++i)
        rig.Workflow().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::WaitingDevice);
    EXPECT_EQ(rig.View().cboDeviceType.selectedIndex, 0);
    EXPECT_FALSE(rig.View().UserEditingSelection);
    EXPECT_FALSE(rig.View().frameDebug.visible);
    EXPECT_FALSE(rig.View().cboDeviceType.enabled);
}

struct WarningCase {
    int outputType;
    int boardCode;
    bool shown;
};

class WarningTest : public WorkflowStateTest, public testing::WithParamInterface<WarningCase> {};

TEST_P(WarningTest, OneWriteWarningInStateThreeFollowsBitFiveOfTheBoardCode) {
    const WarningCase& c = GetParam();
    CalibrationWorkflow& w = rig.Workflow();
    w.Select(MainList::cboDeviceType, 1);
    w.Select(MainList::cboFunctionSelect, c.outputType);
    w.Select(MainList::cboDeviceSubType, 1);
    rig.P().Connection().OpenPort();
    BoardReportsReady(static_cast<std::uint16_t>(c.boardCode));
    w.UpdateControls();
    w.UpdateControls();
    ASSERT_EQ(rig.P().State(), WS::ZeroReady);
    EXPECT_EQ(rig.View().txtHighSpeedWarnning.visible, c.shown);
}

INSTANTIATE_TEST_SUITE_P(Codes, WarningTest,
                         testing::Values(WarningCase{10, 295, true}, WarningCase{1, 257, false},
                                         WarningCase{9, 265, false}));

} // namespace

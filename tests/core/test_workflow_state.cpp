#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    DriveWorkflowTo(rig, port, StateFromNumber(d.state));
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

// ---- The derivation over every state and every input ----

// The inputs of one derivation besides the state: the three selections, the
// board's device code (equal to the selections' or not), its ready flag,
// operation status, identity and step flags.
struct Inputs {
    int deviceType;
    int outputType;
    int range;
    bool codeMatches;
    bool ready;
    std::uint16_t status;
    bool idKnown;
    std::uint16_t steps;
};

// The state one derivation reaches, by the transitions of the workflow: a
// selected code the board does not report (with a range chosen) sends a known
// board back to waiting; complete and ready selections confirm DeviceFound,
// incomplete ones drop a later state to DeviceFound; a failed step returns to
// where it starts; the identity ends the waiting; a running step ends with its
// own done bit, which after the echo counts only once the board has shown it
// (evidence), and the OTP write, once echoed, ends failed on a finished status
// that brought no new OTP bank.
int ExpectedState(int state, bool echoed, const Inputs& in) {
    if (!in.codeMatches && in.range > 0) {
        if (state >= 2)
            state = 1;
    } else {
        const bool complete = in.range > 0 && in.outputType > 0 && in.deviceType > 0 && in.ready;
        if (state == 2 && complete)
            state = 3;
        else if (state >= 3 && !complete)
            state = 2;
    }
    const bool running = state == 4 || state == 6 || state == 8;
    if (running && in.status == 0x4000)
        state -= 1;
    if (state == 1 && in.idKnown)
        state = 2;
    const std::uint16_t doneBit = state == 4 ? 0x02 : state == 6 ? 0x08 : state == 8 ? 0x20 : 0;
    if (doneBit != 0 && (in.steps & doneBit) != 0)
        state += 1;
    if (state == 11 && echoed && (in.status == 0x2000 || in.status == 0x4000))
        state = 9;
    return state;
}

std::string Describe(int state, bool echoed, const Inputs& in) {
    return "state " + std::to_string(state) + (echoed ? " echoed" : "") + ", type " +
           std::to_string(in.deviceType) + ", output " + std::to_string(in.outputType) + ", range " +
           std::to_string(in.range) + (in.codeMatches ? ", code equal" : ", code differs") +
           (in.ready ? ", ready" : "") + ", status " + std::to_string(in.status) +
           (in.idKnown ? ", id" : "") + ", steps " + std::to_string(in.steps);
}

// The workflow brought to a state by the events that bring the program there:
// the port closed or opened, the board's reads derived, a step button pressed
// and, where asked, the board's echo of its command.
class DrivenWorkflowTest : public testing::Test {
protected:
    DrivenWorkflowTest() {
        // Tens of thousands of steps: without records, which would keep each of them.
        rig.folder.Write("DVK3E.INI", "[Records]\r\nEnabled=0\r\n");
        rig.Start();
        rig.P().Catalogue().FillOutputCodes();
    }

    void Drive(int state, bool echoed) {
        CalibrationWorkflow& w = rig.Workflow();
        rig.P().Connection().ClosePort();
        w.UpdateWorkflowState();
        port.written.clear();
        if (state == 0)
            return;
        ASSERT_TRUE(rig.P().Connection().OpenPort());
        if (state == 1)
            return;
        MainView& v = rig.View();
        v.cboDeviceType.selectedIndex = 1;
        v.cboFunctionSelect.selectedIndex = 1;
        v.cboDeviceSubType.selectedIndex = 1;
        RegisterImage& image = rig.Image();
        image.SetWord(137, 257);
        image.SetWord(145, 0x8000);
        image.SetWord(56, 1);
        w.UpdateWorkflowState(); // 1 -> 2
        if (state == 2)
            return;
        w.UpdateWorkflowState(); // 2 -> 3
        if (state == 3)
            return;
        std::uint16_t command = 0;
        if (state == 11) {
            command = 0x4003;
            w.WriteOtpClick();
        } else if (state <= 5) {
            command = 0x5000;
            w.ZeroCalcuClick();
        } else if (state <= 7) {
            command = 0x6000;
            w.GainCalcuClick();
        } else {
            command = 0x7000;
            w.CalcuCorrectClick();
        }
        if (state % 2 == 1 && state != 11) {
            image.SetWord(143, state == 5 ? 0x02 : state == 7 ? 0x08 : 0x20);
            w.UpdateWorkflowState();
        } else if (echoed) {
            w.WriteEnded(190, command, WriteResult::Accepted);
        }
    }

    FakeSerialPort port;
    ProgramRig rig{port};
};

// Every combination of the inputs: placeholders, typed text (-1) and chosen
// items, and every status and step bit the derivation reads.
std::vector<Inputs> EveryInput() {
    std::vector<Inputs> all;
    const std::uint16_t statuses[] = {0x0000, 0x1000, 0x2000, 0x4000};
    const std::uint16_t stepFlags[] = {0x00, 0x15, 0x02, 0x08, 0x20, 0x80, 0xFF};
    for (const int deviceType : {0, 1})
        for (const int outputType : {-1, 0, 1, 10})
            for (const int range : {-1, 0, 1})
                for (const bool codeMatches : {true, false})
                    for (const bool ready : {false, true})
                        for (const std::uint16_t status : statuses)
                            for (const bool idKnown : {false, true})
                                for (const std::uint16_t steps : stepFlags)
                                    all.push_back({deviceType, outputType, range, codeMatches, ready, status,
                                                   idKnown, steps});
    return all;
}

TEST_F(DrivenWorkflowTest, DerivationOverEveryStateAndInput) {
    const std::vector<Inputs> inputs = EveryInput();
    int failures = 0;
    for (const int state : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
        const bool watched = state == 4 || state == 6 || state == 8 || state == 11;
        for (const bool echoed : {false, true}) {
            if (echoed && !watched)
                continue;
            for (const Inputs& in : inputs) {
                Drive(state, echoed);
                ASSERT_EQ(StateNumber(rig.P().State()), state)
                    << "not reached: " << Describe(state, echoed, in);
                MainView& v = rig.View();
                v.cboDeviceType.selectedIndex = in.deviceType;
                v.cboFunctionSelect.selectedIndex = in.outputType;
                v.cboDeviceSubType.selectedIndex = in.range;
                const int selected =
                    in.outputType < 0 ? 0 : rig.P().Catalogue().DeviceCode(in.deviceType, in.outputType);
                RegisterImage& image = rig.Image();
                image.SetWord(137, static_cast<std::uint16_t>(selected + (in.codeMatches ? 0 : 1)));
                image.SetWord(145, in.ready ? 0x8000 : 0x0000);
                image.SetWord(144, in.status);
                image.SetWord(56, in.idKnown ? 1 : 0);
                image.SetWord(143, in.steps);
                // What a stored reply of the status registers tells the workflow.
                if (echoed)
                    rig.Workflow().StatusRead();
                rig.Workflow().UpdateWorkflowState();

                const int expected = ExpectedState(state, echoed, in);
                const Colour colour = (in.steps & 0x80) != 0 ? Colours::Red : Colours::ButtonFace;
                if (StateNumber(rig.P().State()) == expected && rig.View().cmWriteOTP.backColour == colour)
                    continue;
                ADD_FAILURE() << Describe(state, echoed, in) << ": state " << StateNumber(rig.P().State())
                              << ", expected " << expected;
                if (++failures >= 20)
                    return;
            }
        }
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
    DriveWorkflowTo(rig, port, WS::SpanDone);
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
    EXPECT_TRUE(rig.Workflow().Flags().UserEditingSelection);
}

TEST_F(WorkflowStateTest, PlaceholderAlreadySelectedRaisesNoClickOnEveryPass) {
    rig.P().Connection().OpenPort();
    for (int i = 0; i < 3; ++i)
        rig.Workflow().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::WaitingDevice);
    EXPECT_EQ(rig.View().cboDeviceType.selectedIndex, 0);
    EXPECT_FALSE(rig.Workflow().Flags().UserEditingSelection);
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

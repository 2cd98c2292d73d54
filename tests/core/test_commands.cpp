/*
 * Operates the calibration workflow's buttons, lists and text boxes against a fake serial port and
 * compares the exact frame each action writes, along with its effect on the register image, the
 * workflow state and the window. Frames are Modbus messages as hex text with a CRC at the end. The
 * link handles one exchange at a time, so a test that wants a second write to go straight out
 * first answers the one in flight with Acknowledge. Tables of cases cover the buttons, output
 * types, ranges, typed texts and manual values.
 */
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

// The handlers against an open port on an idle link: each write goes straight
// out and is the port's last frame.
class CommandTest : public testing::Test {
protected:
    // The fake port is opened directly instead of through the connect button, so no connecting
    // exchange comes before the first write of a handler.
    CommandTest() {
        rig.Start();
        port.open = true;
    }

    CalibrationWorkflow& W() { return rig.Workflow(); }
    MainView& V() { return rig.View(); }
    RegisterImage& Image() { return rig.Image(); }
    const LinkTransaction& Link() { return rig.P().Engine().Link(); }

    // Ends the write in flight, as the board's echo would.
    void Acknowledge() {
        // A function 06 write is answered with the same frame. A function 10 write is answered
        // with its first six bytes, address, function, start and count, which are 12 hex digits,
        // and a new CRC: 0110008A0002040FA04E20 gets 0110008A0002 plus CRC.
        port.Feed(port.LastWritten().substr(0, 2) == "01" && port.LastWritten().substr(2, 2) == "10"
                      ? AppendCrc(port.LastWritten().substr(0, 12))
                      : port.LastWritten());
        // The bytes are taken in first, and the tick after that lets the link finish the exchange
        // and become free for the next write.
        rig.P().OnReceive(2);
        rig.P().CommTick();
    }

    // Leaves an idle link and an empty list of frames, so tests can count from zero. It needs an
    // output type from 1 to 10: the placeholder 0 writes nothing that could be acknowledged.
    void ChooseKt50Output(int outputType) {
        W().OperatorSelect(MainList::cboDeviceType, 1);
        W().OperatorSelect(MainList::cboFunctionSelect, outputType);
        Acknowledge();
        port.written.clear();
    }

    // Write06(190, 0x5000) gives 010600BE5000 plus CRC. The casts keep the low 16 bits, four hex
    // digits for each number.
    static std::string Write06(int reg, int value) {
        return AppendCrc("0106" + HexPad(static_cast<std::uint16_t>(reg), 4) +
                         HexPad(static_cast<std::uint16_t>(value), 4));
    }
    // Writes two registers from 0x008A, 138, with four data bytes. `data` is the zero value
    // followed by the span value, four hex digits each.
    static std::string RangeWrite(const std::string& data) { return AppendCrc("0110008A000204" + data); }

    // Members are built in the order of declaration, so the port must stand before the rig that
    // receives it.
    FakeSerialPort port;
    ProgramRig rig{port};
};

// ---- Buttons ----

struct ButtonCase {
    const char* name;
    void (CalibrationWorkflow::*click)();
    int reg;
    int value;
    // Whether the click also sets register 143 to 0. Register 144 is cleared by each button in the
    // table.
    bool clearsSteps;
    int stateAfter; // -1: unchanged
};

class ButtonTest : public CommandTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, WritesClearsAndSetsTheState) {
    const ButtonCase& c = GetParam();
    DriveWorkflowTo(rig, port, WS::SpanDone);
    // Nonzero values are placed after the workflow has been driven to its state, so that a word
    // found at 0 later was cleared by the click.
    Image().SetWord(144, 0x4000);
    Image().SetWord(143, 0x2A);
    // 5 is binary 101. The polarity button flips the lowest bit and writes 4; the quick mode
    // button flips the next one and writes 7. Neither touches the other bits.
    Image().SetWord(197, 0x0005);
    (W().*c.click)();
    EXPECT_EQ(port.LastWritten(), Write06(c.reg, c.value));
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_EQ(Image().Word(144), 0);
    EXPECT_EQ(Image().Word(143), c.clearsSteps ? 0 : 0x2A);
    // SpanDone is number 7, the state the test started from, so -1 in the table means that 7 must
    // remain. The new state is there without waiting for the board's answer.
    EXPECT_EQ(StateNumber(rig.P().State()), c.stateAfter < 0 ? 7 : c.stateAfter);
    EXPECT_TRUE(rig.messages.empty());
}

const ButtonCase Buttons[] = {
    {"Search", &CalibrationWorkflow::SearchClick, 190, 0x4001, false, -1},
    {"Zero", &CalibrationWorkflow::ZeroCalcuClick, 190, 0x5000, true, 4},
    {"Span", &CalibrationWorkflow::GainCalcuClick, 190, 0x6000, true, 6},
    {"Correction", &CalibrationWorkflow::CalcuCorrectClick, 190, 0x7000, true, 8},
    {"OtpWrite", &CalibrationWorkflow::WriteOtpClick, 190, 0x4003, true, 11},
    {"InputPolarity", &CalibrationWorkflow::InputClick, 197, 0x0004, false, -1},
    {"QuickMode", &CalibrationWorkflow::QuickCalculateClick, 197, 0x0007, false, -1},
};

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonTest, testing::ValuesIn(Buttons),
                         [](const testing::TestParamInfo<ButtonCase>& param) { return param.param.name; });

TEST_F(CommandTest, ModeToggleTwiceBeforeAReadWritesTheStartingValueTheSecondTime) {
    Image().SetWord(197, 0x0001);
    W().InputClick();
    // The click changes the image as well as writing to the board. The second click therefore
    // works from the new value, even though no read has brought it back: 1 becomes 0, then 1
    // again.
    EXPECT_EQ(Image().Word(197), 0x0000);
    // The first write has to be answered before the second can go straight out.
    Acknowledge();
    W().InputClick();
    EXPECT_EQ(Image().Word(197), 0x0001);
    EXPECT_EQ(port.LastWritten(), Write06(197, 0x0001));
}

TEST_F(CommandTest, RefusedOtpWriteShowsTheMessageAndWritesNothing) {
    // With these two words the update paints the write button red, and a click on the red button
    // is refused with a message.
    Image().SetWord(143, 0x80);
    Image().SetWord(144, 0x2000);
    W().UpdateWorkflowState();
    DriveWorkflowTo(rig, port, WS::CorrectionDone);
    ASSERT_EQ(V().cmWriteOTP.backColour, Colours::Red);
    W().WriteOtpClick();
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0], (ShownMessage{"无法进行写入操作", "错误"}));
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(rig.P().State(), WS::CorrectionDone);
    // A refused click leaves both words alone, while an accepted one sets them to 0.
    EXPECT_EQ(Image().Word(143), 0x80);
    EXPECT_EQ(Image().Word(144), 0x2000);
}

TEST_F(CommandTest, OtpWriteWithFaceColourSetsElevenBeforeAnyReply) {
    W().UpdateWorkflowState();
    DriveWorkflowTo(rig, port, WS::CorrectionDone);
    ASSERT_EQ(V().cmWriteOTP.backColour, Colours::ButtonFace);
    W().WriteOtpClick();
    // The state changes with the click, while the write is still unanswered.
    EXPECT_EQ(rig.P().State(), WS::OtpWriting);
    EXPECT_TRUE(rig.messages.empty());
}

TEST_F(CommandTest, CommandWithThePortClosedWritesNothingButStillChangesImageAndState) {
    port.open = false;
    Image().SetWord(144, 0x4000);
    Image().SetWord(143, 0x02);
    W().ZeroCalcuClick();
    // The frame is dropped, yet the clearing and the change of state go ahead. ZeroCalibrating is
    // thus no proof that the board received the command.
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(Image().Word(144), 0);
    EXPECT_EQ(Image().Word(143), 0);
    EXPECT_EQ(rig.P().State(), WS::ZeroCalibrating);
}

TEST_F(CommandTest, WriteParkedBehindAReadHoldsTheStoreUntilTheNextBlockRead) {
    rig.P().Engine().StartBlockRead(1, ReadPlan::All);
    rig.P().CommTick(); // the first read request is on the wire
    // The order matters: the read must already be waiting for its reply, so that the click has to
    // park its write instead of sending it.
    ASSERT_EQ(Link().Phase, LinkPhase::ReplyAwaited);
    ASSERT_FALSE(Link().HoldStore);
    W().ZeroCalcuClick();
    // The reply on its way was asked for before the click and may carry old values, so storing is
    // held back as soon as the write is parked.
    EXPECT_TRUE(Link().HoldStore);
    // The answer to that read does not bring back the words just cleared.
    std::string reply = "0103A0";
    // The byte count A0 is 160, two bytes for each of 80 registers, so the loop has to add exactly
    // 80 words.
    for (int i = 0; i < 80; ++i)
        reply += "4000";
    port.Feed(AppendCrc(reply));
    rig.P().OnReceive(2);
    rig.P().CommTick();
    // Each word of the reply was 0x4000, so a 0 here shows that the reply was taken in without
    // being stored.
    EXPECT_EQ(Image().Word(0), 0);
    // The parked write goes out next.
    rig.P().CommTick();
    EXPECT_EQ(port.LastWritten(), Write06(190, 0x5000));
}

// ---- Lists ----

struct OutputCase {
    int outputType;
    int command;
};

class OutputTypeTest : public CommandTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTypeTest, ChoosingAnOutputTypeTellsTheBoardItsCode) {
    W().OperatorSelect(MainList::cboDeviceType, 1);
    // Choosing a device type opens a choice that the output type completes. The flag stays up in
    // between and falls once the code has been sent.
    EXPECT_TRUE(W().Flags().UserEditingSelection);
    Image().SetWord(144, 0x4000);
    W().OperatorSelect(MainList::cboFunctionSelect, GetParam().outputType);
    EXPECT_EQ(port.LastWritten(), Write06(190, GetParam().command));
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    // Nothing is cleared in the image for this write.
    EXPECT_EQ(Image().Word(144), 0x4000);
}

// Items 1 to 9 have codes that end in the item's number, but item 10 is 0x3127, so the code cannot
// be computed from the index.
INSTANTIATE_TEST_SUITE_P(OutputTypes, OutputTypeTest,
                         testing::Values(OutputCase{1, 0x3101}, OutputCase{2, 0x3102}, OutputCase{3, 0x3103},
                                         OutputCase{4, 0x3104}, OutputCase{5, 0x3105}, OutputCase{6, 0x3106},
                                         OutputCase{7, 0x3107}, OutputCase{8, 0x3108}, OutputCase{9, 0x3109},
                                         OutputCase{10, 0x3127}));

TEST_F(CommandTest, OutputPlaceholderRefillsRangesWritesNothingAndKeepsEditing) {
    ChooseKt50Output(4);
    W().OperatorSelect(MainList::cboDeviceSubType, 1);
    port.written.clear();
    // Item 0 is the placeholder. It has no code to send, so the choice stays open and the ranges
    // of the former output type disappear.
    W().OperatorSelect(MainList::cboFunctionSelect, 0);
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(W().Flags().UserEditingSelection);
    EXPECT_TRUE(V().cboDeviceSubType.items.empty());
}

TEST_F(CommandTest, GuardSilencesTheUpperListsButNotTheRangeList) {
    W().OperatorSelect(MainList::cboDeviceType, 1);
    // The flags are set by hand: the first is lowered so that a handler raising it would show, the
    // second is the guard under test.
    EditingFlagsForTest::Of(W()).UserEditingSelection = false;
    EditingFlagsForTest::Of(W()).SelectionGuard = true;
    // Without the guard this change of item would send 0x3101, as the output type tests show.
    W().Select(MainList::cboFunctionSelect, 1);
    EXPECT_TRUE(port.written.empty());
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    // The range list still holds the previous (empty) contents: no FillRanges ran.
    EXPECT_TRUE(V().cboDeviceSubType.items.empty());
    EditingFlagsForTest::Of(W()).SelectionGuard = false;
}

TEST_F(CommandTest, ChangeAndDropDownMarkAChoiceInProgress) {
    for (const MainList list : {MainList::cboDeviceType, MainList::cboFunctionSelect}) {
        // Lowered before each of the two events, so that each has to raise the flag by itself.
        EditingFlagsForTest::Of(W()).UserEditingSelection = false;
        W().OperatorDropDown(list);
        EXPECT_TRUE(W().Flags().UserEditingSelection);
        EditingFlagsForTest::Of(W()).UserEditingSelection = false;
        W().OperatorChange(list, "K");
        EXPECT_TRUE(W().Flags().UserEditingSelection);
    }
    EditingFlagsForTest::Of(W()).UserEditingSelection = false;
    // The range list does not take part in the flag: neither opening it nor typing in it counts as
    // a choice in progress.
    W().OperatorDropDown(MainList::cboDeviceSubType);
    W().OperatorChange(MainList::cboDeviceSubType, "x");
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(CommandTest, TypedTextLeavesNoSelectionAndRaisesNothingUntilConfirmed) {
    W().OperatorChange(MainList::cboDeviceType, "KT50");
    EXPECT_EQ(V().cboDeviceType.selectedIndex, -1);
    EXPECT_EQ(V().cboDeviceType.text, "KT50");
    // Typing raises no Click: the output list was not refilled.
    EXPECT_TRUE(V().cboFunctionSelect.items.empty());
    // The port list's typed text moves its selection, and nothing else.
    W().OperatorChange(MainList::coCom, "COM3");
    // Item 2 is COM3. Typing and even confirming it moves the selection only; the port setting
    // stays at 1.
    EXPECT_EQ(V().coCom.selectedIndex, 2);
    W().OperatorConfirmText(MainList::coCom, "COM3");
    EXPECT_EQ(rig.P().CommPort().CommPort, 1);
}

// Text typed into a list and then confirmed (Enter or focus out).
struct TypedCase {
    const char* name;
    MainList list;
    const char* typed;
    // -1 if the text names no item; the list then has no selection and keeps the text as typed.
    int index;         // selected after the confirmation
    const char* frame; // the write it makes, without CRC; "" none
    int itemsBelow;    // items of the list below afterwards; -1 for the range list
};

class TypedChoiceTest : public CommandTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedChoiceTest, ConfirmedTextIsTheChoiceOfTheItemItNamesOrOfNone) {
    const TypedCase& c = GetParam();
    // Each list is filled by the choice above it, so the output list needs a device type first and
    // the range list an output type as well.
    if (c.list == MainList::cboFunctionSelect)
        W().OperatorSelect(MainList::cboDeviceType, 1);
    if (c.list == MainList::cboDeviceSubType)
        ChooseKt50Output(1);
    // A reference to the live list, so the checks below see each change. The items are copied
    // beside it to have the texts as they were before the confirmation.
    const ListState& list = V().List(c.list);
    const std::vector<std::string> items = list.items;
    W().OperatorChange(c.list, c.typed);
    // Typing alone selects nothing, even if the text matches an item exactly.
    EXPECT_EQ(list.selectedIndex, -1);
    W().OperatorConfirmText(c.list, c.typed);
    EXPECT_EQ(list.selectedIndex, c.index);
    // A match replaces the typed text with the item's own, so "  KT50 " becomes "KT50".
    EXPECT_EQ(list.text, c.index >= 0 ? items[static_cast<std::size_t>(c.index)] : std::string(c.typed));
    if (*c.frame != '\0') {
        ASSERT_EQ(port.written.size(), 1u);
        EXPECT_EQ(port.LastWritten(), AppendCrc(c.frame));
    } else {
        EXPECT_TRUE(port.written.empty());
    }
    if (c.list == MainList::cboDeviceType) {
        // For KT50 the list below holds 11 items, the placeholder and ten output types. A text
        // that names no device type leaves it empty.
        EXPECT_EQ(V().cboFunctionSelect.Count(), c.itemsBelow);
    } else if (c.list == MainList::cboFunctionSelect) {
        EXPECT_EQ(V().cboDeviceSubType.Count(), c.itemsBelow);
    } else {
        // Manual entry opens only for "输出设定"; no selection hides the boxes.
        EXPECT_EQ(V().cmSetRange.visible, c.index == 2);
        EXPECT_EQ(V().txtZeroValue.visible, c.index > 0);
    }
}

// Matching: the item's text exactly, blanks at either end dropped.
const TypedCase TypedChoices[] = {
    {"DeviceType", MainList::cboDeviceType, "KT50", 1, "", 11},
    {"DeviceTypeBlanksAround", MainList::cboDeviceType, "  KT50 ", 1, "", 11},
    {"DeviceTypeOtherCase", MainList::cboDeviceType, "kt50", -1, "", 0},
    {"DeviceTypePlaceholder", MainList::cboDeviceType, "选择类型", 0, "", 0},
    {"OutputType", MainList::cboFunctionSelect, "A4(0~5V)", 4, "010600BE3104", 4},
    {"OutputTypeOtherCase", MainList::cboFunctionSelect, "a4(0~5v)", -1, "", 0},
    {"OutputTypeInnerBlank", MainList::cboFunctionSelect, "A4 (0~5V)", -1, "", 0},
    {"Range", MainList::cboDeviceSubType, "4-20mA", 1, "0110008A0002040FA04E20", -1},
    {"RangeTabAfter", MainList::cboDeviceSubType, "4-20mA\t", 1, "0110008A0002040FA04E20", -1},
    {"RangeOtherCase", MainList::cboDeviceSubType, "4-20MA", -1, "", -1},
    {"RangeOfAnotherOutputType", MainList::cboDeviceSubType, "0-10V", -1, "", -1},
    {"RangeEmpty", MainList::cboDeviceSubType, "", -1, "", -1},
    {"RangeManualEntry", MainList::cboDeviceSubType, "输出设定", 2, "", -1},
};

INSTANTIATE_TEST_SUITE_P(Texts, TypedChoiceTest, testing::ValuesIn(TypedChoices),
                         [](const testing::TestParamInfo<TypedCase>& param) { return param.param.name; });

TEST_F(CommandTest, TypedRangeReachesTheZeroStepOnlyOnceConfirmedAndWritten) {
    ChooseKt50Output(1);
    // The board knows itself, reports the selected code and is ready.
    Image().SetWord(56, 1);
    Image().SetWord(137, 257);
    Image().SetWord(145, 0x8000);
    DriveWorkflowTo(rig, port, WS::DeviceFound);

    // The text already matches an item, but nothing is selected or written yet, so the state must
    // not move to ZeroReady.
    W().OperatorChange(MainList::cboDeviceSubType, "4-20mA");
    W().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::DeviceFound);
    EXPECT_FALSE(V().cmZeroCalcu.enabled);
    EXPECT_TRUE(port.written.empty());

    W().OperatorConfirmText(MainList::cboDeviceSubType, "4-20mA");
    EXPECT_EQ(port.LastWritten(), RangeWrite("0FA04E20"));
    // The state moves on once the range has been written; the board's answer comes only
    // afterwards.
    W().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::ZeroReady);
    EXPECT_TRUE(V().cmZeroCalcu.enabled);
    Acknowledge();
    port.written.clear();

    // Typing over a confirmed range takes the zero step away again.
    W().OperatorChange(MainList::cboDeviceSubType, "0-20mA");
    W().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::DeviceFound);
    EXPECT_FALSE(V().cmZeroCalcu.enabled);
    W().OperatorConfirmText(MainList::cboDeviceSubType, "0-20mA");
    W().UpdateControls();
    EXPECT_EQ(rig.P().State(), WS::DeviceFound);
    EXPECT_FALSE(V().cmZeroCalcu.enabled);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(CommandTest, ConfirmingTextNobodyTypedChoosesNothingAgain) {
    ChooseKt50Output(5);
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    // The focus passes through the device-type list: no refill, no new choice.
    W().OperatorConfirmText(MainList::cboDeviceType, "KT50");
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, 5);
    EXPECT_FALSE(W().Flags().UserEditingSelection);
    // And through the range list: written once, not again.
    W().OperatorSelect(MainList::cboDeviceSubType, 1);
    Acknowledge();
    port.written.clear();
    W().OperatorConfirmText(MainList::cboDeviceSubType, "0.5-4.5V");
    EXPECT_TRUE(port.written.empty());
    // A text that names nothing is handled once: Enter and then leaving the list
    // do not run the range handling twice.
    W().OperatorChange(MainList::cboDeviceSubType, "x");
    W().OperatorConfirmText(MainList::cboDeviceSubType, "x");
    W().ZeroValueGotFocus();
    W().OperatorConfirmText(MainList::cboDeviceSubType, "x");
    EXPECT_TRUE(W().Flags().ZeroValueEdited);
    EXPECT_TRUE(port.written.empty());
}

TEST_F(CommandTest, ProgramSelectionOfTheSameItemRaisesNoClickButTheOperatorsDoes) {
    ChooseKt50Output(1);
    W().OperatorSelect(MainList::cboDeviceSubType, 1);
    EXPECT_EQ(port.written.size(), 1u);
    Acknowledge();
    // A selection made by the program acts only if the item changes, whereas the operator choosing
    // the same item again sends the range again. The answer before it frees the link for that
    // second write.
    W().Select(MainList::cboDeviceSubType, 1);
    EXPECT_EQ(port.written.size(), 1u);
    W().OperatorSelect(MainList::cboDeviceSubType, 1);
    EXPECT_EQ(port.written.size(), 2u);
    EXPECT_EQ(port.LastWritten(), RangeWrite("0FA04E20"));
}

TEST_F(CommandTest, OperatorDeviceTypeChoiceWithTheSameItemStillRefills) {
    W().OperatorSelect(MainList::cboDeviceType, 1);
    W().OperatorSelect(MainList::cboFunctionSelect, 5);
    EditingFlagsForTest::Of(W()).UserEditingSelection = false;
    W().OperatorSelect(MainList::cboDeviceType, 1);
    // The refill goes back to the placeholder, so the former output type 5 is lost and has to be
    // chosen again.
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, 0);
    EXPECT_TRUE(W().Flags().UserEditingSelection);
}

struct RangeChoiceCase {
    int outputType;
    int range;
    // Zero and span in thousandths, four hex digits each: 0FA04E20 is 4000 and 20000, so 4 to 20
    // mA.
    const char* data; // "" writes nothing
    bool manual;
};

class RangeChoiceTest : public CommandTest, public testing::WithParamInterface<RangeChoiceCase> {};

TEST_P(RangeChoiceTest, RangeChoiceWritesZeroAndSpanOrOpensManualEntry) {
    const RangeChoiceCase& c = GetParam();
    ChooseKt50Output(c.outputType);
    Image().SetWord(144, 0x4000);
    // Both edited flags are raised before the choice, so that finding them down afterwards is the
    // work of the choice.
    W().ZeroValueGotFocus();
    W().SpanValueGotFocus();
    W().OperatorSelect(MainList::cboDeviceSubType, c.range);
    if (*c.data != '\0') {
        EXPECT_EQ(port.LastWritten(), RangeWrite(c.data));
        EXPECT_EQ(port.written.size(), 1u);
        EXPECT_EQ(Image().Word(144), 0);
    } else {
        EXPECT_TRUE(port.written.empty());
        // Register 144 is cleared together with a range write; opening manual entry or choosing
        // the placeholder leaves it alone.
        EXPECT_EQ(Image().Word(144), 0x4000);
    }
    EXPECT_FALSE(W().Flags().ZeroValueEdited);
    EXPECT_FALSE(W().Flags().SpanValueEdited);
    // The two boxes are shown for every item but the placeholder, and they accept input only with
    // manual entry.
    EXPECT_EQ(V().txtZeroValue.visible, c.range > 0);
    EXPECT_EQ(V().txtSpanValue.visible, c.range > 0);
    EXPECT_EQ(V().txtZeroValue.enabled, c.manual);
    EXPECT_EQ(V().txtSpanValue.enabled, c.manual);
    EXPECT_EQ(V().cmSetRange.visible, c.manual);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeChoiceTest,
    testing::Values(RangeChoiceCase{1, 1, "0FA04E20", false}, RangeChoiceCase{1, 2, "", true},
                    RangeChoiceCase{1, 0, "", false}, RangeChoiceCase{8, 1, "0FA04E20", false},
                    RangeChoiceCase{2, 1, "00002710", false}, RangeChoiceCase{3, 2, "00001388", false},
                    RangeChoiceCase{3, 3, "", true}, RangeChoiceCase{4, 1, "00C81388", false},
                    RangeChoiceCase{4, 2, "01F41194", false}, RangeChoiceCase{5, 1, "01F41194", false},
                    RangeChoiceCase{6, 1, "00004E20", false}, RangeChoiceCase{9, 1, "00004E20", false},
                    RangeChoiceCase{7, 1, "006409C4", false}, RangeChoiceCase{10, 1, "006409C4", false},
                    RangeChoiceCase{10, 2, "", true}));

// ---- Manual range ----

struct ManualCase {
    const char* zero;
    const char* span;
    const char* data; // nullptr: refused
};

class ManualRangeTest : public CommandTest, public testing::WithParamInterface<ManualCase> {
protected:
    // For output type 1 item 2 is manual entry. The focus events come after the choice, because
    // the choice lowers the edited flags.
    void OpenManualEntry() {
        ChooseKt50Output(1);
        W().OperatorSelect(MainList::cboDeviceSubType, 2);
        W().ZeroValueGotFocus();
        W().SpanValueGotFocus();
    }
};

TEST_P(ManualRangeTest, TypedValuesTimesAThousandRoundedToEven) {
    const ManualCase& c = GetParam();
    OpenManualEntry();
    V().txtZeroValue.text = c.zero;
    V().txtSpanValue.text = c.span;
    Image().SetWord(144, 0x4000);
    W().SetRangeClick();
    if (c.data != nullptr) {
        EXPECT_EQ(port.LastWritten(), RangeWrite(c.data));
        EXPECT_EQ(Image().Word(144), 0);
        EXPECT_FALSE(W().Flags().ZeroValueEdited);
        EXPECT_FALSE(W().Flags().SpanValueEdited);
        EXPECT_TRUE(rig.messages.empty());
    } else {
        // Beyond the board's signed 16 bits: nothing is written and the operator is told.
        EXPECT_TRUE(port.written.empty());
        EXPECT_EQ(Image().Word(144), 0x4000);
        EXPECT_TRUE(W().Flags().ZeroValueEdited);
        EXPECT_TRUE(W().Flags().SpanValueEdited);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_EQ(rig.messages[0].title, "输出设定");
        EXPECT_EQ(rig.messages[0].icon, MessageIcon::None);
        EXPECT_NE(rig.messages[0].text.find("-32.768"), std::string::npos);
    }
}

// Halves go to the even neighbour: 0.0005 gives 0.5 and then 0, 0.0015 gives 1.5 and then 2. The
// limit applies after rounding, so 32.7674 still fits as 32767 while 32.7675 becomes 32768 and is
// refused. Negative values are sent in two's complement: -0.5 is -500, or FE0C.
INSTANTIATE_TEST_SUITE_P(
    Values, ManualRangeTest,
    testing::Values(ManualCase{"4", "20", "0FA04E20"}, ManualCase{"12.5mA", "", "30D40000"},
                    ManualCase{"  -0.5 V", "abc", "FE0C0000"}, ManualCase{"+1.5", "2.", "05DC07D0"},
                    ManualCase{"0.0005", "0.0015", "00000002"}, ManualCase{"0.0025", "-0.0025", "0002FFFE"},
                    ManualCase{"-32.768", "32.767", "80007FFF"}, ManualCase{"32.7674", ".5", "7FFF01F4"},
                    ManualCase{"1.2.3", "4-5", "04B00FA0"}, ManualCase{"32.7675", "1", nullptr},
                    ManualCase{"33", "20", nullptr}, ManualCase{"4", "-40", nullptr},
                    ManualCase{"4", "99999999999999999999999999999", nullptr},
                    ManualCase{"1e3", "2,5", "03E807D0"}));

TEST_F(CommandTest, FocusMarksTheBoxesAndTheRangeChoiceClearsThem) {
    W().ZeroValueGotFocus();
    EXPECT_TRUE(W().Flags().ZeroValueEdited);
    // Each box has its own flag, and focus alone raises it, without any typing.
    EXPECT_FALSE(W().Flags().SpanValueEdited);
    W().SpanValueGotFocus();
    EXPECT_TRUE(W().Flags().SpanValueEdited);
    ChooseKt50Output(1);
    // Even the placeholder of the range list lowers both flags.
    W().OperatorSelect(MainList::cboDeviceSubType, 0);
    EXPECT_FALSE(W().Flags().ZeroValueEdited);
    EXPECT_FALSE(W().Flags().SpanValueEdited);
}

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfTheText) {
    EXPECT_DOUBLE_EQ(LeadingNumber("12.5mA"), 12.5);
    EXPECT_DOUBLE_EQ(LeadingNumber(" \t-3"), -3.0);
    // A text without a number at its start counts as 0, so the result does not tell an empty box
    // or "mA 4" from a typed 0.
    EXPECT_DOUBLE_EQ(LeadingNumber(""), 0.0);
    EXPECT_DOUBLE_EQ(LeadingNumber("-"), 0.0);
    EXPECT_DOUBLE_EQ(LeadingNumber("."), 0.0);
    EXPECT_DOUBLE_EQ(LeadingNumber(".25"), 0.25);
    EXPECT_DOUBLE_EQ(LeadingNumber("mA 4"), 0.0);
}

} // namespace

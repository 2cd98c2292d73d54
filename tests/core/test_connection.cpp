/*
 * Drives the program's port connection through a ProgramRig over a FakeSerialPort, so a click or a
 * tick can be followed from the view down to the settings text and frames the port receives. The
 * fixture hands out the connection, the port parameters, the main view and the link transaction of
 * one started program, and these share state: a click changes the parameters, the view and the
 * link together. Opening only prepares polling; bytes go out on a later CommTick. The dialog tests
 * mostly work without the rig: SettingCommLoad turns a clsCommPort into plain values,
 * SettingCommCheck judges them and SettingCommOk writes them back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "link/frame_codec.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

// Shared base of the tests that need a running program. The rig member exists before the
// constructor body runs, so Start() finds it complete, and each test gets a port and a program of
// its own.
class ConnectionTest : public testing::Test {
protected:
    ConnectionTest() { rig.Start(); }

    PortConnection& C() { return rig.P().Connection(); }
    clsCommPort& Comm() { return rig.P().CommPort(); }
    MainView& V() { return rig.View(); }
    // Const, so the tests can watch the link's phase, command and counters but change them only
    // through clicks and ticks.
    const LinkTransaction& Link() { return rig.P().Engine().Link(); }

    // Must stay declared before the rig: members are built in this order and destroyed in reverse,
    // so the port the rig was given outlives it.
    FakeSerialPort port;
    ProgramRig rig{port};
};

TEST_F(ConnectionTest, ConnectWithTheDefaults) {
    EXPECT_EQ(V().coOpenCom.text, "连接调试器(&O)");
    EXPECT_EQ(V().PortLED.backColour, Colours::WindowBackground);
    C().OpenComClick();
    EXPECT_EQ(port.settingsWritten, (std::vector<std::string>{"9600,N,8,1"}));
    EXPECT_EQ(port.portNumber, 1);
    EXPECT_TRUE(port.open);
    EXPECT_TRUE(Comm().PortOpen);
    EXPECT_EQ(V().coOpenCom.text, "&C关闭串口");
    EXPECT_EQ(V().PortLED.backColour, Colours::Red);
    EXPECT_TRUE(Link().Polling);
    EXPECT_EQ(Link().Command, ReadPlan::All);
    EXPECT_EQ(rig.P().State(), WS::WaitingDevice);
    // The click has already chosen the ReadPlan::All command, yet nothing is on the wire. The
    // first CommTick sends the frame, so a caller that never ticks never talks to the device.
    EXPECT_TRUE(port.written.empty());
    rig.P().CommTick();
    EXPECT_EQ(port.LastWritten(), AppendCrc("010300000050"));
}

// The same button opens and closes, so the three clicks mean open, close, open. The tick after the
// first one puts a request in the log; without the ASSERT on a non-empty log the final check could
// pass on a log that never held anything.
TEST_F(ConnectionTest, ConnectClearsTheLog) {
    C().OpenComClick();
    rig.P().CommTick();
    ASSERT_FALSE(rig.P().Engine().CommLogText().empty());
    C().OpenComClick();
    C().OpenComClick();
    EXPECT_TRUE(rig.P().Engine().CommLogText().empty());
}

// One set of line parameters and the settings text the port should get for it. Parity is an index,
// with 0, 1 and 2 giving N, E and O; an index outside these gives no text at all.
struct SettingsTextCase {
    std::int32_t baud;
    std::int16_t parity;
    std::int16_t dataBits;
    std::int16_t stopBits;
    const char* text; // nullptr: none written
};

class SettingsTextTest : public ConnectionTest, public testing::WithParamInterface<SettingsTextCase> {};

TEST_P(SettingsTextTest, LineParametersAsThePortsSettingsText) {
    const SettingsTextCase& c = GetParam();
    Comm().Baudrate = c.baud;
    Comm().Parity = c.parity;
    Comm().DataBits = c.dataBits;
    Comm().StopBits = c.stopBits;
    // The open succeeds in the nullptr cases too: a parity without a letter keeps the settings
    // from being written but does not stop the port from opening.
    EXPECT_TRUE(C().OpenPort());
    if (c.text != nullptr)
        EXPECT_EQ(port.settingsWritten, (std::vector<std::string>{c.text}));
    else
        EXPECT_TRUE(port.settingsWritten.empty());
}

// The text is baud, parity letter, data bits and stop bits joined by commas, so 19200, 1, 7, 2
// becomes "19200,E,7,2". The last two cases sit directly below and above the valid parity indexes.
INSTANTIATE_TEST_SUITE_P(Parameters, SettingsTextTest,
                         testing::Values(SettingsTextCase{9600, 0, 8, 1, "9600,N,8,1"},
                                         SettingsTextCase{19200, 1, 7, 2, "19200,E,7,2"},
                                         SettingsTextCase{115200, 2, 8, 1, "115200,O,8,1"},
                                         SettingsTextCase{9600, -1, 8, 1, nullptr},
                                         SettingsTextCase{9600, 3, 8, 1, nullptr}));

// A failed open must leave the program as it was before the click: button caption, lamp colour,
// polling, command and workflow state are each compared with their closed values, and one message
// is shown.
TEST_F(ConnectionTest, FailedOpenShowsInvalidPortAndChangesNothing) {
    port.failOpen = true;
    Comm().CommPort = 7;
    C().OpenComClick();
    // Stops the test here if no message came, because messages[0] below would then read past the
    // end of the vector.
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0], (ShownMessage{"Invalid Port", "OpenPort"}));
    EXPECT_FALSE(Comm().PortOpen);
    EXPECT_EQ(V().coOpenCom.text, "连接调试器(&O)");
    EXPECT_EQ(V().PortLED.backColour, Colours::WindowBackground);
    EXPECT_FALSE(Link().Polling);
    EXPECT_EQ(Link().Command, 0);
    EXPECT_EQ(rig.P().State(), WS::PortClosed);
    // What was written to the port before the failure stays written.
    EXPECT_EQ(port.portNumber, 7);
    // Settings and port number reach the port before the open is tried, so one settings text is
    // there although the open failed.
    EXPECT_EQ(port.settingsWritten.size(), 1u);
}

// The message grows with what is known. An empty device leaves the first words alone, a device
// with an unknown cause adds only its name on a second line, and a known cause follows after a
// colon. The cause texts do not depend on how the device is named: COM7 and /dev/ttyUSB1 get the
// same words for NotFound.
TEST(InvalidPortText, NamesTheDeviceAndTheCauseAfterTheSpecifiedWords) {
    struct Case {
        PortOpenFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {{"", PortOpenCause::Unknown}, "Invalid Port"},
        {{"/dev/ttyUSB0", PortOpenCause::NoPermission},
         "Invalid Port\n/dev/ttyUSB0: 权限不足：请把用户加入 dialout 组"},
        {{"/dev/ttyUSB1", PortOpenCause::NotFound}, "Invalid Port\n/dev/ttyUSB1: 设备不存在"},
        {{"COM7", PortOpenCause::NotFound}, "Invalid Port\nCOM7: 设备不存在"},
        {{"/dev/ttyS0", PortOpenCause::Busy}, "Invalid Port\n/dev/ttyS0: 设备被占用"},
        {{"/dev/ttyS1", PortOpenCause::Unknown}, "Invalid Port\n/dev/ttyS1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvalidPortText(c.failure), c.text) << c.failure.device;
}

// Covers the whole way from the port's failure record through the click to the message box, where
// the test above checks only the text function.
TEST_F(ConnectionTest, FailedOpenSaysWhichDeviceAndWhy) {
    port.failOpen = true;
    port.openFailure = {"/dev/ttyUSB0", PortOpenCause::Busy};
    C().OpenComClick();
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0], (ShownMessage{"Invalid Port\n/dev/ttyUSB0: 设备被占用", "OpenPort"}));
}

// Closing must work in the middle of an exchange. The ASSERT on ReplyAwaited makes sure a request
// really is open when the second click comes; otherwise this would only repeat an idle close.
TEST_F(ConnectionTest, DisconnectWhileARequestIsOnTheWire) {
    C().OpenComClick();
    rig.P().CommTick();
    ASSERT_EQ(Link().Phase, LinkPhase::ReplyAwaited);
    C().OpenComClick();
    EXPECT_FALSE(port.open);
    EXPECT_FALSE(Comm().PortOpen);
    EXPECT_EQ(V().coOpenCom.text, "&O连接调试器");
    EXPECT_EQ(V().PortLED.backColour, Colours::Black);
    EXPECT_FALSE(Link().Polling);
    EXPECT_EQ(rig.P().State(), WS::PortClosed);
    // The request ends by time-out; no new block read starts.
    const auto sent = Link().SentCount;
    // Tick and Refresh both run each round, since either could start new work. After 40 rounds the
    // command is back to 0 and the count is unchanged, so the abandoned request was neither
    // repeated nor followed by another.
    for (int i = 0; i < 40; ++i) {
        rig.P().CommTick();
        rig.P().Refresh();
    }
    EXPECT_EQ(Link().Command, 0);
    EXPECT_EQ(Link().SentCount, sent);
}

// The port number is the list index plus one: index 4 selects COM5. Index 11 lies past the last
// entry, COM11 at index 10, and leaves the earlier port in place.
TEST_F(ConnectionTest, PortListSetsThePortNumber) {
    rig.P().OperatorSelect(MainList::coCom, 4);
    EXPECT_EQ(Comm().CommPort, 5);
    EXPECT_EQ(V().coCom.text, "COM5");
    rig.P().OperatorSelect(MainList::coCom, 11);
    EXPECT_EQ(Comm().CommPort, 5);
}

// A start index and a direction, then the index, the port number and the focus expected after one
// click on a step button.
struct StepCase {
    int selected;
    bool increase;
    int expected;
    int commPort;
    bool focused;
};

class PortStepTest : public ConnectionTest, public testing::WithParamInterface<StepCase> {};

TEST_P(PortStepTest, StepButtons) {
    const StepCase& c = GetParam();
    V().coCom.selectedIndex = c.selected;
    // No step in the table leads to port 99, so finding it afterwards proves that the click left
    // the port number alone.
    Comm().CommPort = 99;
    // Drops focus requests made earlier, so that a name found below can only come from the click.
    V().requestedFocus.clear();
    if (c.increase)
        C().PortIncClick();
    else
        C().PortDecClick();
    EXPECT_EQ(V().coCom.selectedIndex, c.expected);
    EXPECT_EQ(Comm().CommPort, c.commPort);
    EXPECT_EQ(V().requestedFocus, c.focused ? "coCom" : "");
}

// A step down from index 4 selects index 3, which is port 4, and moves the focus to the list. At
// index 0 going down and at index 10 going up nothing changes, and no focus is asked for. With no
// selection (-1), up lands on the first entry while down does nothing.
INSTANTIATE_TEST_SUITE_P(Steps, PortStepTest,
                         testing::Values(StepCase{0, false, 0, 99, false}, StepCase{10, true, 10, 99, false},
                                         StepCase{4, false, 3, 4, true}, StepCase{4, true, 5, 6, true},
                                         StepCase{-1, true, 0, 1, true}, StepCase{-1, false, -1, 99, false}));

// ---- The port settings dialog ----

TEST(SettingCommDialog, LoadFillsAndPreselects) {
    clsCommPort comm;
    comm.CommPort = 3;
    comm.Baudrate = 250;
    comm.Parity = 1;
    comm.DataBits = 7;
    comm.StopBits = 2;
    const SettingCommValues v = SettingCommLoad(comm);
    EXPECT_EQ(v.coCom.items.size(), 11u);
    EXPECT_EQ(v.coCom.items.front(), "COM1");
    EXPECT_EQ(v.coCom.items.back(), "COM11");
    EXPECT_EQ(v.coCom.selectedIndex, 2);
    EXPECT_EQ(v.coCom.text, "COM3");
    EXPECT_EQ(v.coBaud.items,
              (std::vector<std::string>{"256000", "128000", "115200", "57600", "38400", "28800", "19200",
                                        "14400", "12800", "11520", "9600", "4800", "2400", "1200", "600"}));
    EXPECT_EQ(v.coBaud.text, "250"); // a rate that is not in the list still shows
    EXPECT_EQ(v.coBaud.selectedIndex, -1);
    EXPECT_EQ(v.coParity.items, (std::vector<std::string>{"None", "Even", "Odd"}));
    EXPECT_EQ(v.coParity.selectedIndex, 1);
    EXPECT_EQ(v.coParity.text, "Even");
    EXPECT_EQ(v.coData.items, (std::vector<std::string>{"4", "5", "6", "7", "8"}));
    EXPECT_EQ(v.coData.text, "7");
    EXPECT_EQ(v.coStop.items, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(v.coStop.text, "2");
}

// Port 12 is one beyond the eleven entries and parity 5 is beyond the three, so both lists stay at
// -1 instead of being moved to the nearest entry.
TEST(SettingCommDialog, PortOutsideTheListPreselectsNothing) {
    clsCommPort comm;
    comm.CommPort = 12;
    comm.Parity = 5;
    const SettingCommValues v = SettingCommLoad(comm);
    EXPECT_EQ(v.coCom.selectedIndex, -1);
    EXPECT_EQ(v.coCom.text, "");
    EXPECT_EQ(v.coParity.selectedIndex, -1);
}

// Only the texts are changed here while the selected indexes stay as loaded, so OK must work from
// the text. "COM4" gives 4, "Odd" gives index 2, and the blanks around " 2 " are ignored.
TEST(SettingCommDialog, OkCopiesTheValues) {
    clsCommPort comm;
    SettingCommValues v = SettingCommLoad(comm);
    v.coCom.text = "COM4";
    v.coBaud.text = "19200";
    v.coParity.text = "Odd";
    v.coData.text = "7";
    v.coStop.text = " 2 ";
    SettingCommOk(v, comm);
    EXPECT_EQ(comm.CommPort, 4);
    EXPECT_EQ(comm.Baudrate, 19200);
    EXPECT_EQ(comm.Parity, 2);
    EXPECT_EQ(comm.DataBits, 7);
    EXPECT_EQ(comm.StopBits, 2);
}

TEST(SettingCommDialog, EchoCancelFollowsTheCheckBox) {
    clsCommPort comm;
    EXPECT_FALSE(SettingCommLoad(comm).echoCancel);
    comm.EchoCancel = true;
    SettingCommValues v = SettingCommLoad(comm);
    EXPECT_TRUE(v.echoCancel);
    v.echoCancel = false;
    SettingCommOk(v, comm);
    EXPECT_FALSE(comm.EchoCancel);
    v.echoCancel = true;
    SettingCommOk(v, comm);
    EXPECT_TRUE(comm.EchoCancel);
}

// Two kinds of box behave differently. Port and parity are looked up in their lists, and a miss is
// stored as 0 or -1; the numeric boxes keep the old parameter when their text cannot be used. "-1"
// is a whole number but negative, and it too leaves the stop bits at 1.
TEST(SettingCommDialog, TypedTextThatMatchesNoEntry) {
    clsCommPort comm;
    SettingCommValues v = SettingCommLoad(comm);
    v.coCom.text = "COM99";
    v.coParity.text = "Mark";
    v.coBaud.text = "fast";
    v.coData.text = "8.5";
    v.coStop.text = "-1";
    SettingCommOk(v, comm);
    EXPECT_EQ(comm.CommPort, 0); // the next open fails with "Invalid Port"
    EXPECT_EQ(comm.Parity, -1);  // the next open writes no settings text
    // Texts that are no whole numbers leave their parameters as they were.
    EXPECT_EQ(comm.Baudrate, 9600);
    EXPECT_EQ(comm.DataBits, 8);
    EXPECT_EQ(comm.StopBits, 1);
    // Digits alone are not enough: 99999999999 is beyond a 32-bit integer and 40000 beyond a
    // 16-bit one (at most 32767). Both are left out rather than cut down to a wrong value.
    v.coBaud.text = "99999999999";
    v.coData.text = "40000";
    SettingCommOk(v, comm);
    EXPECT_EQ(comm.Baudrate, 9600);
    EXPECT_EQ(comm.DataBits, 8);
}

struct CheckCase {
    // Becomes part of the test's name through the lambda at the end of the suite, so it must be
    // unique and made of letters and digits.
    const char* name;
    const char* baud;
    const char* data;
    const char* stop;
    std::optional<SettingCommField> refused; // nothing: OK takes the values
};

class SettingCommCheckTest : public testing::TestWithParam<CheckCase> {};

// Each refusal carries the field at fault, a title and a text that states the values allowed for
// that field.
TEST_P(SettingCommCheckTest, UnusableLineParametersAreRefusedWithTheFieldAndItsValues) {
    const CheckCase& c = GetParam();
    clsCommPort comm;
    SettingCommValues v = SettingCommLoad(comm);
    v.coBaud.text = c.baud;
    v.coData.text = c.data;
    v.coStop.text = c.stop;
    const auto refusal = SettingCommCheck(v);
    // Has to be an ASSERT: once both sides agree, the early return below covers the accepted cases
    // and *c.refused is known to hold a field.
    ASSERT_EQ(refusal.has_value(), c.refused.has_value());
    if (!refusal)
        return;
    EXPECT_EQ(refusal->field, *c.refused);
    EXPECT_EQ(refusal->title, "错误");
    switch (refusal->field) {
    case SettingCommField::coBaud:
        EXPECT_EQ(refusal->text, "波特率须为 50 到 4000000 之间的整数。");
        break;
    case SettingCommField::coData:
        EXPECT_EQ(refusal->text, "数据位须为 5、6、7 或 8。");
        break;
    case SettingCommField::coStop:
        EXPECT_EQ(refusal->text, "停止位须为 1 或 2。");
        break;
    }
}

// Both ends of the baud range are taken (50 and 4000000) and their outer neighbours 49 and 4000001
// refused. Blanks and a plus sign are accepted. Four data bits can be picked in the list but are
// still refused. Checking goes baud, data, stop and ends at the first bad box: "0", "4", "3" are
// all wrong, and only coBaud is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingCommCheckTest,
    testing::Values(CheckCase{"Defaults", "9600", "8", "1", std::nullopt},
                    CheckCase{"EdgesOfTheRanges", "50", "5", "2", std::nullopt},
                    CheckCase{"HighestRateBlanksAndPlus", " +4000000 ", " 8 ", "1 ", std::nullopt},
                    CheckCase{"RateNotANumber", "fast", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateEmpty", "", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateZero", "0", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateNegative", "-9600", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateBelowTheRange", "49", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateAboveTheRange", "4000001", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateBeyondAnyInteger", "99999999999", "8", "1", SettingCommField::coBaud},
                    CheckCase{"RateWithAFraction", "9600.5", "8", "1", SettingCommField::coBaud},
                    CheckCase{"FourDataBitsFromTheList", "9600", "4", "1", SettingCommField::coData},
                    CheckCase{"NineDataBits", "9600", "9", "1", SettingCommField::coData},
                    CheckCase{"DataBitsNotANumber", "9600", "8.5", "1", SettingCommField::coData},
                    CheckCase{"StopBitsZero", "9600", "8", "0", SettingCommField::coStop},
                    CheckCase{"StopBitsThree", "9600", "8", "3", SettingCommField::coStop},
                    CheckCase{"OneAndAHalfStopBits", "9600", "8", "1.5", SettingCommField::coStop},
                    CheckCase{"TheFirstWrongBoxIsNamed", "0", "4", "3", SettingCommField::coBaud},
                    CheckCase{"DataBeforeStop", "9600", "0", "0", SettingCommField::coData}),
    [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// The loaded values are a copy, so editing them leaves the port parameters untouched until OK is
// called with them.
TEST_F(ConnectionTest, CancelChangesNothingAndTheMainListKeepsItsEntry) {
    SettingCommValues v = rig.P().SettingCommLoad();
    v.coCom.text = "COM6";
    v.coBaud.text = "4800";
    v.coParity.text = "Even";
    v.coData.text = "5";
    v.coStop.text = "2";
    // Cancel: the value is simply dropped.
    EXPECT_EQ(Comm().CommPort, 1);
    EXPECT_EQ(Comm().Baudrate, 9600);
    rig.P().SettingCommOk(v);
    EXPECT_EQ(Comm().CommPort, 6);
    // OK changes the port number to 6 but does not move the main window's list, which stays on its
    // first entry. The open that follows goes by the port number, not by the list.
    EXPECT_EQ(V().coCom.selectedIndex, 0);
    C().OpenPort();
    EXPECT_EQ(port.portNumber, 6);
    EXPECT_EQ(port.settingsWritten.back(), "4800,E,5,2");
}

} // namespace

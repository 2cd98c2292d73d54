/*
 * Checks what the main window shows for given register contents. The first half pins the number
 * formatters with tables of values and expected texts. The second half runs a whole program on a
 * fake serial port: a test writes words into the register image, moves the workflow to a state
 * where that matters, calls Refresh and reads the view. Registers are set directly, so the display
 * rules are tested apart from the reading of replies. The last tests cover the pass's other
 * duties: starting the next block read on an idle link, following the board's type code in the
 * lists, and putting out the link lamps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "link/frame_codec.h"
#include "support/engine_probe.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"
#include "workflow/number_format.h"

namespace {

using WS = WorkflowState;

// ---- FormatScaled and the numeric pictures ----

struct ScaledCase {
    // Counted in thousandths, so 12345 stands for 12.345 before the divisor is applied.
    std::int32_t value;
    // Sets the number of decimals as well as the quotient; 0 divides by nothing and gives the same
    // text as 1.
    std::int16_t divisor;
    const char* text;
};

class FormatScaledTest : public testing::TestWithParam<ScaledCase> {};

TEST_P(FormatScaledTest, ValueInThousandthsWithTheDecimalDivisor) {
    EXPECT_EQ(FormatScaled(GetParam().value, GetParam().divisor), GetParam().text);
}

// Worked example: 12.345 / 95 = 0.129947..., shown with five decimals as 0.12995, while 12.345 /
// 25 = 0.4938 gets four. Negative divisors stay at three decimals: 100 gives 0.12345 but -100
// gives -0.123. The smallest int32 over -32768 is here because its magnitude does not fit an
// int32, so negating it in 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(
    Divisors, FormatScaledTest,
    testing::Values(ScaledCase{12345, 0, "12.345"}, ScaledCase{12345, 1, "12.345"},
                    ScaledCase{12345, 5, "2.469"}, ScaledCase{12345, 10, "1.2345"},
                    ScaledCase{12345, 15, "0.8230"}, ScaledCase{12345, 95, "0.12995"},
                    ScaledCase{12345, 100, "0.12345"}, ScaledCase{12345, 1000, "0.012345"},
                    ScaledCase{12345, -5, "-2.469"}, ScaledCase{12345, -100, "-0.123"},
                    ScaledCase{-12345, -5, "2.469"}, ScaledCase{0, 0, "0.000"}, ScaledCase{0, -5, "0.000"},
                    ScaledCase{-1, 0, "-0.001"}, ScaledCase{4000, 0, "4.000"}, ScaledCase{65536, 0, "65.536"},
                    ScaledCase{std::numeric_limits<std::int32_t>::min(), 0, "-2147483.648"},
                    ScaledCase{std::numeric_limits<std::int32_t>::max(), 32767, "65.5380000"},
                    ScaledCase{12345, 4, "3.086"}, ScaledCase{12345, 25, "0.4938"},
                    // Halves away from zero, and no sign on a value that rounds to zero.
                    ScaledCase{125, 2, "0.063"}, ScaledCase{-125, 2, "-0.063"}, ScaledCase{12345, 2, "6.173"},
                    ScaledCase{1, 2, "0.001"}, ScaledCase{-1, 2, "-0.001"}, ScaledCase{-1, 5, "0.000"},
                    ScaledCase{-1, 3, "0.000"}, ScaledCase{-4, 10, "-0.0004"},
                    ScaledCase{-5, 100, "-0.00005"},
                    ScaledCase{std::numeric_limits<std::int32_t>::min(), -32768, "65.536"}));

struct PictureCase {
    double value;
    int decimals;
    const char* text;
};

// The value is rounded from the shortest decimal text that reads back as the same double, not from
// its exact binary value.
class FormatFixedTest : public testing::TestWithParam<PictureCase> {};

TEST_P(FormatFixedTest, ShortestDecimalRoundedHalfAwayFromZero) {
    EXPECT_EQ(FormatFixed(GetParam().value, GetParam().decimals), GetParam().text);
}

// 1.005 is stored as 1.00499999..., so rounding the exact binary value would give 1.00; the
// shortest text "1.005" is a true half and gives 1.01. The same rule explains 123456789012345680:
// the shortest form has 17 significant digits and the last place is filled with a zero. A carry
// may lengthen the number, as in 9.995 to 10.00.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixedTest,
    testing::Values(PictureCase{3.25, 2, "3.25"}, PictureCase{0.07, 2, "0.07"}, PictureCase{2.5, 1, "2.5"},
                    PictureCase{-0.0, 3, "0.000"}, PictureCase{1000.0, 3, "1000.000"},
                    PictureCase{2.25, 1, "2.3"}, PictureCase{-2.25, 1, "-2.3"}, PictureCase{0.125, 2, "0.13"},
                    PictureCase{0.5, 0, "1"}, PictureCase{-0.5, 0, "-1"}, PictureCase{0.4999, 0, "0"},
                    // Stored a little below the written half, rounded as written.
                    PictureCase{1.005, 2, "1.01"}, PictureCase{2.675, 2, "2.68"},
                    PictureCase{1.0049, 2, "1.00"}, PictureCase{9.995, 2, "10.00"},
                    PictureCase{999.95, 1, "1000.0"}, PictureCase{-0.0004, 3, "0.000"},
                    PictureCase{-0.0005, 3, "-0.001"}, PictureCase{0.0005, 3, "0.001"},
                    PictureCase{1e-30, 3, "0.000"}, PictureCase{1e21, 1, "1000000000000000000000.0"},
                    PictureCase{123456789012345678.0, 0, "123456789012345680"},
                    PictureCase{std::nan(""), 3, "NaN"}, PictureCase{HUGE_VAL, 3, "Inf"},
                    PictureCase{-HUGE_VAL, 1, "-Inf"}));

TEST(FormatFixed, LargestValuesKeepEveryDigit) {
    // 3.4e41 has 42 digits before the point, then the point and three decimals: 42 + 1 + 3 = 46. A
    // fixed buffer sized for everyday values would cut this short.
    EXPECT_EQ(FormatFixed(3.4e38 * 1000.0, 3).size(), 46u);
    // The sum is the sign, the 309 integer digits of the largest double, the point and the 20
    // decimals.
    EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::max(), 20).size(), 1u + 309u + 1u + 20u);
}

struct SingleCase {
    float value;
    int decimals;
    // Shifts the decimal point before rounding: 0.0125f with a power of 3 reads 12.500, which is
    // how volts are shown as millivolts.
    int powerOfTen;
    const char* text;
};

// Kept apart from the double version because a float widened to double brings extra digits that
// are not in its own shortest text.
class FormatSingleTest : public testing::TestWithParam<SingleCase> {};

TEST_P(FormatSingleTest, ShortestSinglePrecisionDecimal) {
    const SingleCase& c = GetParam();
    EXPECT_EQ(FormatSingle(c.value, c.decimals, c.powerOfTen), c.text);
}

// The halves are judged after the shift: -0.0000005f times 1000 is -0.0005, a half that goes away
// from zero to -0.001, while -0.0000004f rounds to zero and loses its sign. The largest float
// shows its eight shortest digits, 34028235, followed by zeros.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatSingleTest,
    testing::Values(SingleCase{2.25f, 1, 0, "2.3"}, SingleCase{-2.25f, 1, 0, "-2.3"},
                    // Widened to double, 2.35f is 2.3499999...: the float's own text decides.
                    SingleCase{2.35f, 1, 0, "2.4"}, SingleCase{0.0125f, 3, 3, "12.500"},
                    SingleCase{1.0f, 3, 3, "1000.000"}, SingleCase{0.0012345f, 3, 3, "1.235"},
                    SingleCase{-0.0000004f, 3, 3, "0.000"}, SingleCase{-0.0000005f, 3, 3, "-0.001"},
                    SingleCase{0.0f, 1, 0, "0.0"},
                    SingleCase{std::numeric_limits<float>::max(), 1, 0,
                               "340282350000000000000000000000000000000.0"},
                    SingleCase{std::numeric_limits<float>::quiet_NaN(), 3, 3, "NaN"},
                    SingleCase{-std::numeric_limits<float>::infinity(), 3, 3, "-Inf"}));

// Numerator, denominator and number of decimals go in as integers, so halves are exact: 1 / 8 is
// 0.125 and gives 0.13.
TEST(FormatQuotient, ExactQuotientOfWholeNumbers) {
    EXPECT_EQ(FormatQuotient(325, 100, 2), "3.25");
    EXPECT_EQ(FormatQuotient(7, 100, 2), "0.07");
    // -1 / 30 is -0.033..., which is zero at one decimal, so the minus sign must go too.
    EXPECT_EQ(FormatQuotient(-1, 30, 1), "0.0");
    EXPECT_EQ(FormatQuotient(-2, 3, 1), "-0.7");
    EXPECT_EQ(FormatQuotient(1, 8, 2), "0.13");
    EXPECT_EQ(FormatQuotient(1, -8, 0), "0");
    // Twenty correct decimals are more than a double can hold, so the digits cannot come from a
    // floating-point division.
    EXPECT_EQ(FormatQuotient(1, 3, 20), "0.33333333333333333333");
    // This quotient is one more than the largest int32; dividing in 32 bits would overflow.
    EXPECT_EQ(FormatQuotient(std::numeric_limits<std::int32_t>::min(), -1, 0), "2147483648");
    // A zero denominator gives NaN whatever the numerator's sign, unlike FormatScaled, where a
    // zero divisor leaves the value undivided.
    EXPECT_EQ(FormatQuotient(1, 0, 3), "NaN");
}

// Differs on purpose from the formatters above, which send halves away from zero: 2.5 goes to 2
// here, but 0.5 with no decimals is printed as 1 there.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(RoundHalfEven(0.5), 0.0);
    EXPECT_EQ(RoundHalfEven(1.5), 2.0);
    EXPECT_EQ(RoundHalfEven(2.5), 2.0);
    // The comparison holds for negative zero as well, so the sign of the result is not pinned.
    EXPECT_EQ(RoundHalfEven(-0.5), 0.0);
    EXPECT_EQ(RoundHalfEven(-1.5), -2.0);
    EXPECT_EQ(RoundHalfEven(-500.0), -500.0);
    EXPECT_EQ(RoundHalfEven(2.4999), 2.0);
}

// The statistics' day chart counts records: its axis is marked at whole
// numbers, however few or many there are.
TEST(CountAxisTest, MarksWholeNumbersInAtMostFiveSteps) {
    struct Case {
        std::int64_t largest;
        // Top of the axis, step between marks and number of marks, in that order.
        CountAxis axis;
    };
    // The step is the smallest of 1, 2, 5 and their multiples by ten that reaches the largest
    // count in five steps, and the top is the next multiple of it. For 11, steps of 2 would need
    // six, so the step is 5, the top 15 and the marks 0, 5, 10, 15. Counts below 1 are drawn as 1,
    // so the axis never has zero height. At the int64 limit there is no room to round up, hence
    // one step across the whole range.
    const Case cases[] = {
        {-3, {1, 1, 2}},
        {0, {1, 1, 2}},
        {1, {1, 1, 2}},
        {3, {3, 1, 4}},
        {5, {5, 1, 6}},
        {6, {6, 2, 4}},
        {7, {8, 2, 5}},
        {11, {15, 5, 4}},
        {26, {30, 10, 4}},
        {1000, {1000, 200, 6}},
        {1001, {1500, 500, 4}},
        {std::numeric_limits<std::int64_t>::max(),
         {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 2}},
    };
    for (const Case& c : cases) {
        const CountAxis axis = CountAxisFor(c.largest);
        EXPECT_EQ(axis, c.axis) << c.largest << ": " << axis.top << " " << axis.step << " " << axis.marks;
        // Zero carries a mark too, so there is one step fewer than there are marks: for 7, 2 * (5
        // - 1) = 8.
        EXPECT_EQ(axis.top, axis.step * (axis.marks - 1)) << c.largest;
    }
}

// ---- The pass ----

class RefreshTest : public testing::Test {
protected:
    // The program is started before the test body runs, so register words set in a test belong to
    // a running program and are picked up by the Refresh calls that follow.
    RefreshTest() { rig.Start(); }

    void Refresh() { rig.P().Refresh(); }
    MainView& V() { return rig.View(); }
    RegisterImage& Image() { return rig.Image(); }
    // The key must name a panel of the view, since the result is dereferenced without a check.
    const PanelState& Panel(std::string_view key) { return *V().Panel(key); }
    // Stores a float as the board keeps it, low word in the first register and high word in the
    // next. For 1.0f, bits 0x3F800000, lowReg gets 0x0000 and lowReg + 1 gets 0x3F80. The serial
    // number in registers 134 and 135 has the opposite order.
    void SetFloat(int lowReg, float value) {
        std::uint32_t bits = 0;
        // Copying the bytes takes the bit pattern; a cast would convert the number instead.
        std::memcpy(&bits, &value, sizeof bits);
        Image().SetWord(lowReg, static_cast<std::uint16_t>(bits & 0xFFFF));
        Image().SetWord(lowReg + 1, static_cast<std::uint16_t>(bits >> 16));
    }

    // Declared before the rig, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the port outlives the program using it.
    FakeSerialPort port;
    ProgramRig rig{port};
};

// Fixes the texts for a board that has sent nothing yet. Zero is a real reading for some
// registers: mode 0 means an inverted input, shown in red, and edition 0 leaves the version out of
// the caption.
TEST_F(RefreshTest, AllZeroImage) {
    Refresh();
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 000000000000000000000000");
    EXPECT_EQ(V().txtADCConv.text, "0.000");
    EXPECT_EQ(V().lblValueUnit.text, "mA");
    EXPECT_EQ(V().caption, "压力变送器调试软件--Local Version1.2 Build 345");
    EXPECT_FALSE(V().cmQuickCalculate.visible);
    EXPECT_EQ(Panel("DeviceStatus").text, "状态: 空闲");
    EXPECT_EQ(Panel("DeviceStatus").picture, "");
    EXPECT_EQ(Panel("OTP").text, "设置区:0  设置次数:0");
    EXPECT_EQ(Panel("OTP").picture, "");
    EXPECT_EQ(Panel("DeviceType").text, "Type:Unknown");
    EXPECT_EQ(Panel("NextSerialNo").text, "SN:0");
    EXPECT_EQ(Panel("SentMsg").text, "Send:0");
    EXPECT_EQ(Panel("RecvMsg").text, "Recv:0");
    EXPECT_EQ(Panel("RetryTimes").text, "Retry: 0");
    EXPECT_EQ(V().txtZeroValue.text, "0.000");
    EXPECT_EQ(V().txtSpanValue.text, "0.000");
    EXPECT_EQ(V().txtVinZero.text, "Zero:0.000 mV");
    EXPECT_EQ(V().txtVinSpan.text, "Span:0.000 mV");
    EXPECT_EQ(V().cmInput.text, "输入取反");
    EXPECT_EQ(V().cmInput.backColour, Colours::Red);
    EXPECT_EQ(V().cmQuickCalculate.text, "正常标定");
    EXPECT_EQ(V().cmQuickCalculate.backColour, Colours::ButtonFace);
    EXPECT_FALSE(V().ledTXD.visible);
    EXPECT_FALSE(V().ledRXD.visible);
    // State 0: the display of the value is hidden, the port controls on.
    EXPECT_FALSE(V().txtADCConv.visible);
    EXPECT_TRUE(V().coCom.enabled);
}

TEST_F(RefreshTest, IdentityInRegisterOrder) {
    // Register pairs hold the low word first, so the text takes 53, 52, 55, 54, 57, 56: 1234 5678,
    // 9ABC DEF0, 0001 0002.
    const std::uint16_t id[6] = {0x5678, 0x1234, 0xDEF0, 0x9ABC, 0x0002, 0x0001};
    for (int i = 0; i < 6; ++i)
        Image().SetWord(52 + i, id[i]);
    Refresh();
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 123456789ABCDEF000010002");
}

struct CaptionCase {
    std::int16_t edition;
    // In hundredths: 325 reads V3.25 and -5 reads V-0.05. An edition that is not known, such as
    // 5103, gets no version in its caption at all.
    std::int16_t firmware;
    const char* caption;
    // Whether the quick calibration button shows. It depends on edition and firmware together:
    // edition 5101 has it at 325 and 400 but not at 324, and edition 5102 lacks it even at 400.
    bool quick;
};

// Takes the parameter through WithParamInterface because RefreshTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class CaptionTest : public RefreshTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, CaptionAndQuickCalibrationButtonByEdition) {
    Image().SetWord(66, static_cast<std::uint16_t>(GetParam().edition));
    Image().SetWord(46, static_cast<std::uint16_t>(GetParam().firmware));
    Refresh();
    Refresh(); // rebuilt from scratch: nothing accumulates
    EXPECT_EQ(V().caption, std::string(GetParam().caption) + "--Local Version1.2 Build 345");
    EXPECT_EQ(V().cmQuickCalculate.visible, GetParam().quick);
}

INSTANTIATE_TEST_SUITE_P(Editions, CaptionTest,
                         testing::Values(CaptionCase{5100, 325, "压力变送器调试软件V3.25-工厂测试", true},
                                         CaptionCase{5101, 325, "压力变送器调试软件V3.25-KT50专用", true},
                                         CaptionCase{5101, 324, "压力变送器调试软件V3.24-KT50专用", false},
                                         CaptionCase{5101, 400, "压力变送器调试软件V4.00-KT50专用", true},
                                         CaptionCase{5102, 400, "压力变送器调试软件V4.00-RB220专用", false},
                                         CaptionCase{5199, 7, "压力变送器调试软件V0.07-全系列", false},
                                         CaptionCase{31000, 110, "压力变送器调试软件V1.10-VZ650专用", false},
                                         CaptionCase{31000, -5, "压力变送器调试软件V-0.05-VZ650专用", false},
                                         CaptionCase{5103, 325, "压力变送器调试软件", false},
                                         CaptionCase{0, 0, "压力变送器调试软件", false}));

TEST_F(RefreshTest, UnitByCodeAndUnknownCodesKeepTheUnitShown) {
    // The order matters, because an unknown code shows whatever the code before it left: 7 comes
    // after 3 and keeps mV, -1 comes after 1 and keeps V. The second 3 puts mV back so that 5 has
    // to set mA itself.
    const std::pair<int, const char*> cases[] = {{3, "mV"}, {7, "mV"}, {1, "V"},  {-1, "V"}, {2, "V"},
                                                 {4, "mA"}, {3, "mV"}, {5, "mA"}, {6, "mA"}, {0, "mA"}};
    for (const auto& [code, unit] : cases) {
        Image().SetWord(125, static_cast<std::uint16_t>(code));
        Refresh();
        EXPECT_EQ(V().lblValueUnit.text, unit) << code;
    }
}

// The two words form one signed 32-bit count of thousandths, so 0xFFFF in both is -1 and reads
// -0.001.
struct MeasuredCase {
    std::uint16_t low;     // register 132
    std::uint16_t high;    // register 133
    std::uint16_t divisor; // register 149
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MeasuredCase; without it a failing case is printed as raw bytes.
void PrintTo(const MeasuredCase& c, std::ostream* os) {
    *os << c.low << ", " << c.high << " / " << c.divisor << " -> " << c.text;
}

class MeasuredValueTest : public RefreshTest, public testing::WithParamInterface<MeasuredCase> {};

TEST_P(MeasuredValueTest, UsesTheDecimalDivisor) {
    const MeasuredCase& c = GetParam();
    Image().SetWord(132, c.low);
    Image().SetWord(133, c.high);
    Image().SetWord(149, c.divisor);
    Refresh();
    EXPECT_EQ(V().txtADCConv.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, MeasuredValueTest,
                         testing::Values(MeasuredCase{12345, 0, 95, "0.12995"},
                                         MeasuredCase{0xFFFF, 0xFFFF, 0, "-0.001"},
                                         // Halves away from zero, and no sign on a value that rounds to zero.
                                         MeasuredCase{125, 0, 2, "0.063"},
                                         MeasuredCase{0xFFFF, 0xFFFF, 5, "0.000"}));

TEST_F(RefreshTest, ReadoutsRoundTheFloatRegistersAsTheyRead) {
    SetFloat(204, 0.0012345f);
    SetFloat(206, -0.0000004f);
    SetFloat(208, 2.35f);
    // The scale's value is shown from this stage of the workflow on; in earlier states the text
    // would lack the number.
    DriveWorkflowTo(rig, port, WS::SpanDone);
    Refresh();
    EXPECT_EQ(V().txtVinZero.text, "Zero:1.235 mV");
    EXPECT_EQ(V().txtVinSpan.text, "Span:0.000 mV");
    EXPECT_EQ(V().txtGT.text, "Scale:2.4");
}

// The pass makes a text again only when the values behind it change, yet sets
// the view on every pass: whatever wrote over a field meanwhile is undone.
TEST_F(RefreshTest, TextsFollowTheBoardFromPassToPassAndAreSetOnEveryPass) {
    Refresh();
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 000000000000000000000000");
    // Register 57 is the high word of the last pair, so the 1 appears before the four digits of
    // register 56.
    Image().SetWord(57, 0x0001);
    Image().SetWord(Reg::EditionCode, Edition::Kt50);
    Image().SetWord(Reg::FirmwareVersion, 325);
    SetFloat(204, 1.5f);
    // NaN differs from itself, so a check for changed values that compares floats sees a change on
    // every pass; the text must still come out the same.
    SetFloat(206, std::numeric_limits<float>::quiet_NaN());
    SetFloat(208, 2.35f);
    DriveWorkflowTo(rig, port, WS::SpanDone);
    Refresh();
    // A copy, not a reference: the fields of the live view are overwritten below and then compared
    // with this one.
    const MainView shown = V();
    EXPECT_EQ(shown.txtSerialNo.text, "设备ID号: 000000000000000000010000");
    EXPECT_EQ(shown.caption, "压力变送器调试软件V3.25-KT50专用--Local Version1.2 Build 345");
    EXPECT_EQ(shown.txtVinZero.text, "Zero:1500.000 mV");
    EXPECT_EQ(shown.txtGT.text, "Scale:2.4");
    V().txtSerialNo.text = V().caption = V().txtVinZero.text = V().txtVinSpan.text = V().txtGT.text =
        V().txtADCConv.text = "?";
    DriveWorkflowTo(rig, port, WS::SpanDone);
    Refresh();
    EXPECT_EQ(V().txtSerialNo.text, shown.txtSerialNo.text);
    EXPECT_EQ(V().caption, shown.caption);
    EXPECT_EQ(V().txtVinZero.text, shown.txtVinZero.text);
    EXPECT_EQ(V().txtVinSpan.text, shown.txtVinSpan.text);
    EXPECT_EQ(V().txtGT.text, shown.txtGT.text);
    EXPECT_EQ(V().txtADCConv.text, shown.txtADCConv.text);
    // One register behind the caption changes while the edition stays, which is enough to require
    // a new caption.
    Image().SetWord(Reg::FirmwareVersion, 326);
    Refresh();
    EXPECT_EQ(V().caption, "压力变送器调试软件V3.26-KT50专用--Local Version1.2 Build 345");
}

struct StatusCase {
    std::uint16_t status;
    const char* text;
    const char* picture; // nullptr: unchanged from the one before
};

// Register 144 holds the status and 142 the error code shown with it. Busy and done leave the icon
// alone, so Error.ico stays up after an error until an idle status clears it. That is why 0x2000
// appears twice: first with the icon still there, then after idle without it.
TEST_F(RefreshTest, OperationStatusPanelAndItsErrorIcon) {
    Image().SetWord(142, 0x00A5);
    const StatusCase cases[] = {
        {0x4000, "状态:作业出错 0x00A5", "Error.ico"},
        {0x1000, "状态:紧张作业中", nullptr},
        {0x2000, "状态:作业完成", nullptr},
        {0x0000, "状态: 空闲", ""},
        {0x2000, "状态:作业完成", nullptr},
        {0x8000, "状态: 空闲", ""},
    };
    // Carries the expected icon from case to case, since a null picture means the earlier one
    // remains.
    std::string picture;
    for (const auto& c : cases) {
        Refresh();
        Image().SetWord(144, c.status);
        Refresh();
        if (c.picture != nullptr)
            picture = c.picture;
        EXPECT_EQ(Panel("DeviceStatus").text, c.text) << c.status;
        EXPECT_EQ(Panel("DeviceStatus").picture, picture) << c.status;
    }
    // The status was idle just before, so this checks that a later error shows its own code and
    // not the one remembered from the first.
    Image().SetWord(142, 0xBEEF);
    Image().SetWord(144, 0x4000);
    Refresh();
    EXPECT_EQ(Panel("DeviceStatus").text, "状态:作业出错 0xBEEF");
}

struct BankCase {
    std::uint16_t flags;
    const char* text;
    const char* picture;
    // Bits 1 to 6 of the flags, in order.
    std::array<int, 6> users;
    // Bits 8 to 11 of the flags, in order.
    std::array<int, 4> otps;
};

class BankTest : public RefreshTest, public testing::WithParamInterface<BankCase> {};

TEST_P(BankTest, CheckBoxesAndCounts) {
    const BankCase& c = GetParam();
    Image().SetWord(145, c.flags);
    Refresh();
    EXPECT_EQ(Panel("OTP").text, c.text);
    EXPECT_EQ(Panel("OTP").picture, c.picture);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(V().chkUser[i].value, c.users[i]) << "chkUser" << i + 1;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(V().chkOTP[i].value, c.otps[i]) << "chkOTP" << i + 1;
}

// The two counts are made differently. The first is the number of user bits set; the second is the
// position of the highest OTP bit. In 0x8812 bits 1 and 4 give 2, and bit 11 alone gives 4; in
// 0x0500 bits 8 and 10 give 3, not 2. The warning icon appears from 3 on. Bits 0 and 7 count for
// nothing, as 0x0081 shows.
INSTANTIATE_TEST_SUITE_P(
    Flags, BankTest,
    testing::Values(BankCase{0x0500, "设置区:0  设置次数:3", "Warning.ico", {0, 0, 0, 0, 0, 0}, {1, 0, 1, 0}},
                    BankCase{0x007E, "设置区:6  设置次数:0", "", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0}},
                    BankCase{0x0081, "设置区:0  设置次数:0", "", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
                    BankCase{0x0100, "设置区:0  设置次数:1", "", {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0}},
                    BankCase{0x0200, "设置区:0  设置次数:2", "", {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0}},
                    BankCase{0x8812, "设置区:2  设置次数:4", "Warning.ico", {1, 0, 0, 1, 0, 0}, {0, 0, 0, 1}},
                    BankCase{
                        0xFFFF, "设置区:6  设置次数:4", "Warning.ico", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1}}));

TEST_F(RefreshTest, SerialNumberIsUnsignedWithTheHighWordFirst) {
    // 0x0001 and 0x86A0 make 0x000186A0, which is 100000; with the words swapped the number would
    // be far larger.
    Image().SetWord(134, 0x0001);
    Image().SetWord(135, 0x86A0);
    Refresh();
    EXPECT_EQ(Panel("NextSerialNo").text, "SN:100000");
    Image().SetWord(134, 0xFFFF);
    Image().SetWord(135, 0xFFFF);
    Refresh();
    EXPECT_EQ(Panel("NextSerialNo").text, "SN:4294967295");
}

TEST_F(RefreshTest, TypePanelUsesTheFallbackWhileTheTypeCodeIsZero) {
    Image().SetWord(280, 257);
    Refresh();
    EXPECT_EQ(Panel("DeviceType").text, "Type:KT50-A1");
    Image().SetWord(281, 295);
    Refresh();
    EXPECT_EQ(Panel("DeviceType").text, "Type:KT50-H-A7");
    // The fallback in register 280 still holds 257, but a code that is unknown and not zero does
    // not return to it.
    Image().SetWord(281, 999);
    Refresh();
    EXPECT_EQ(Panel("DeviceType").text, "Type:Unknown");
}

// Bit 0 chooses raw input over inverted, and bit 1 chooses quick calibration over normal. 0x0004
// leaves both at their defaults, so that bit has no effect while bit 1 is clear.
TEST_F(RefreshTest, ModeButtons) {
    const struct {
        std::uint16_t mode;
        const char* input;
        Colour inputColour;
        const char* quick;
        Colour quickColour;
    } cases[] = {
        {0x0001, "输入原始", Colours::ButtonFace, "正常标定", Colours::ButtonFace},
        {0x0002, "输入取反", Colours::Red, "快速标定", Colours::Magenta},
        {0x0007, "输入原始", Colours::ButtonFace, "快速标定", Colours::Red},
        {0x0004, "输入取反", Colours::Red, "正常标定", Colours::ButtonFace},
    };
    for (const auto& c : cases) {
        Image().SetWord(197, c.mode);
        Refresh();
        EXPECT_EQ(V().cmInput.text, c.input) << c.mode;
        EXPECT_EQ(V().cmInput.backColour, c.inputColour) << c.mode;
        EXPECT_EQ(V().cmQuickCalculate.text, c.quick) << c.mode;
        EXPECT_EQ(V().cmQuickCalculate.backColour, c.quickColour) << c.mode;
    }
}

TEST_F(RefreshTest, SetRangeBoxesFollowTheBoardUnlessFocused) {
    // Both registers are signed 16-bit thousandths: 4000 reads 4.000 and 0xFFFF reads -0.001.
    Image().SetWord(138, 4000);
    Image().SetWord(139, 0xFFFF);
    Refresh();
    EXPECT_EQ(V().txtZeroValue.text, "4.000");
    EXPECT_EQ(V().txtSpanValue.text, "-0.001");
    // Focus protects one box, not both: the typed 5 survives although the board now holds 500,
    // while the span box beside it moves to 20.000.
    rig.Workflow().ZeroValueGotFocus();
    V().txtZeroValue.text = "5";
    Image().SetWord(138, 500);
    Image().SetWord(139, 20000);
    Refresh();
    EXPECT_EQ(V().txtZeroValue.text, "5");
    EXPECT_EQ(V().txtSpanValue.text, "20.000");
}

struct ReadoutCase {
    int state;
    bool vinShown;
    bool scaleShown;
    // Empty before the readouts appear, the bare label while the zero and span inputs are shown
    // alone, and the number once the scale is visible too.
    const char* scaleText;
};

class ReadoutTest : public RefreshTest, public testing::WithParamInterface<ReadoutCase> {};

TEST_P(ReadoutTest, InputReadoutsByState) {
    SetFloat(204, 1.0f);
    SetFloat(206, 0.0125f);
    SetFloat(208, 2.25f);
    // Filled beforehand so that the empty texts expected below prove the pass clears these boxes,
    // and not merely that they started empty.
    V().txtOffset.text = "x";
    V().txtKCoff.text = "y";
    DriveWorkflowTo(rig, port, StateFromNumber(GetParam().state));
    Refresh();
    // The zero and span texts are made in every state, even where the boxes are hidden; their
    // visibility is tested apart from their text.
    EXPECT_EQ(V().txtVinZero.text, "Zero:1000.000 mV");
    EXPECT_EQ(V().txtVinSpan.text, "Span:12.500 mV");
    EXPECT_EQ(V().txtVinZero.visible, GetParam().vinShown);
    EXPECT_EQ(V().txtVinSpan.visible, GetParam().vinShown);
    EXPECT_EQ(V().txtGT.visible, GetParam().scaleShown);
    EXPECT_EQ(V().txtGT.text, GetParam().scaleText);
    EXPECT_EQ(V().txtOffset.text, "");
    EXPECT_EQ(V().txtKCoff.text, "");
    EXPECT_FALSE(V().txtOffset.visible);
    EXPECT_FALSE(V().txtKCoff.visible);
}

INSTANTIATE_TEST_SUITE_P(States, ReadoutTest,
                         testing::Values(ReadoutCase{0, false, false, ""}, ReadoutCase{3, false, false, ""},
                                         ReadoutCase{4, true, false, "Scale:"},
                                         ReadoutCase{6, true, false, "Scale:"},
                                         ReadoutCase{7, true, true, "Scale:2.3"},
                                         ReadoutCase{9, true, true, "Scale:2.3"},
                                         ReadoutCase{11, true, true, "Scale:2.3"}));

TEST_F(RefreshTest, ReadoutsThatAreNotNumbersStillComplete) {
    SetFloat(204, std::numeric_limits<float>::quiet_NaN());
    SetFloat(206, std::numeric_limits<float>::infinity());
    SetFloat(208, std::numeric_limits<float>::max());
    DriveWorkflowTo(rig, port, WS::SpanDone);
    Refresh();
    EXPECT_EQ(V().txtVinZero.text, "Zero:NaN mV");
    EXPECT_EQ(V().txtVinSpan.text, "Span:Inf mV");
    // The full text has 39 digits before the point, so comparing its beginning is enough to show
    // that the largest float gets through.
    EXPECT_EQ(V().txtGT.text.substr(0, 9), "Scale:340");
}

// ---- Keeping the polling going ----

struct PollCase {
    int state;
    bool liveWanted; // what SetLivePlanWanted says (a check or an automatic calibration running)
    std::uint16_t plan;
    bool statusWanted = false; // what SetStatusPlanWanted says (an automatic run awaiting a step's end)
};

class PollTest : public RefreshTest, public testing::WithParamInterface<PollCase> {};

// With the link polling and no request under way, one pass must put the state's plan into Command
// and clear HoldStore.
TEST_P(PollTest, StartsTheBlockReadOfTheStateAndReleasesTheStore) {
    port.open = true;
    // The probe gives the engine's own link record to write to, so a test can set up a link
    // condition without exchanging frames.
    LinkTransaction& link = TransactionEngineProbe::State(rig.P().Engine());
    link.Polling = true;
    link.HoldStore = true;
    DriveWorkflowTo(rig, port, StateFromNumber(GetParam().state));
    const bool wanted = GetParam().liveWanted;
    // Replaces the program's own wish with the case's; the lambda holds a copy of the value, so it
    // does not depend on the parameter object.
    rig.P().Display().SetLivePlanWanted([wanted] { return wanted; });
    const bool statusWanted = GetParam().statusWanted;
    rig.P().Display().SetStatusPlanWanted([statusWanted] { return statusWanted; });
    EXPECT_EQ(rig.P().Display().PollPlan(), GetParam().plan);
    Refresh();
    EXPECT_EQ(link.Command, GetParam().plan);
    EXPECT_FALSE(link.HoldStore);
}

// The full map but from the span step to the correction, unless the live plan
// is wanted; the status read in place of the live plan where it is wanted.
INSTANTIATE_TEST_SUITE_P(States, PollTest,
                         testing::Values(PollCase{0, false, 0x4001}, PollCase{3, false, 0x4001},
                                         PollCase{5, false, 0x4001}, PollCase{6, false, 0x4004},
                                         PollCase{7, false, 0x4004}, PollCase{8, false, 0x4004},
                                         PollCase{9, false, 0x4001}, PollCase{11, false, 0x4001},
                                         PollCase{3, true, 0x4004}, PollCase{4, true, 0x4004},
                                         PollCase{7, true, 0x4004}, PollCase{9, true, 0x4004},
                                         PollCase{4, true, 0x4008, true}, PollCase{6, false, 0x4008, true},
                                         PollCase{5, false, 0x4001, true}));

TEST_F(RefreshTest, WithoutACheckOrAnAutomaticRunTheProgramWantsNoLivePlan) {
    // The program's own wish: nothing running, the state alone decides.
    port.open = true;
    DriveWorkflowTo(rig, port, WS::CorrectionDone);
    EXPECT_FALSE(rig.P().Check().Running());
    EXPECT_FALSE(rig.P().Auto().Running());
    EXPECT_EQ(rig.P().Display().PollPlan(), ReadPlan::All);
}

// Two separate reasons not to start a read: first Polling is off, then it is on but a command is
// already pending. In both, the pending command and HoldStore must stay as they were, or the pass
// would disturb a transaction in progress.
TEST_F(RefreshTest, NoBlockReadWhileBusyOrNotPolling) {
    LinkTransaction& link = TransactionEngineProbe::State(rig.P().Engine());
    link.HoldStore = true;
    Refresh();
    EXPECT_EQ(link.Command, 0);
    EXPECT_TRUE(link.HoldStore);
    link.Polling = true;
    link.Command = 0x8000;
    Refresh();
    EXPECT_EQ(link.Command, 0x8000);
    EXPECT_TRUE(link.HoldStore);
}

TEST_F(RefreshTest, CountersOfTheLink) {
    LinkTransaction& link = TransactionEngineProbe::State(rig.P().Engine());
    // The largest 32-bit count; a signed conversion would print -1.
    link.SentCount = 4294967295u;
    link.ReceivedCount = 12;
    link.RetryCount = 3;
    Refresh();
    EXPECT_EQ(Panel("SentMsg").text, "Send:4294967295");
    EXPECT_EQ(Panel("RecvMsg").text, "Recv:12");
    EXPECT_EQ(Panel("RetryTimes").text, "Retry: 3");
}

// ---- Selection following the board ----

TEST_F(RefreshTest, SelectionFollowsACatalogueCodeOnly) {
    port.open = true;
    rig.P().Connection().OpenPort();
    Image().SetWord(56, 1);
    Refresh();
    // 266 is not a catalogue code, so the lists stay where they are; 263 below moves all three to
    // its entry at once.
    Image().SetWord(137, 266);
    Refresh();
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 0);
    Image().SetWord(137, 263);
    Refresh();
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 1);
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, 7);
    EXPECT_EQ(V().cboDeviceSubType.selectedIndex, 0);
}

TEST_F(RefreshTest, SelectionDoesNotFollowWhileTheOperatorIsChoosing) {
    port.open = true;
    rig.P().Connection().OpenPort();
    Image().SetWord(56, 1);
    Refresh();
    // Opening the list marks the selection as being edited, which holds off the board's code until
    // the choice is finished.
    rig.Workflow().OperatorDropDown(MainList::cboDeviceType);
    Image().SetWord(137, 263);
    Refresh();
    EXPECT_EQ(V().cboDeviceType.selectedIndex, 0);
    // Choosing an output type ends the choice; the board's code then leads again.
    rig.Workflow().OperatorSelect(MainList::cboDeviceType, 1);
    // Index 2 differs from the 7 that belongs to code 263, so the change after the next pass can
    // only come from the board.
    rig.Workflow().OperatorSelect(MainList::cboFunctionSelect, 2);
    EXPECT_FALSE(rig.Workflow().Flags().UserEditingSelection);
    Refresh();
    EXPECT_EQ(V().cboFunctionSelect.selectedIndex, 7);
}

// Following the board's type code changes the lists just as an operator would, and that must not
// send anything but reads.
TEST_F(RefreshTest, RefreshWritesNoRegister) {
    port.open = true;
    rig.P().Connection().OpenPort();
    Image().SetWord(137, 295);
    Image().SetWord(56, 1);
    for (int i = 0; i < 30; ++i) {
        rig.P().CommTick();
        Refresh();
    }
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(port.written.empty());
    for (const auto& frame : port.written)
        EXPECT_EQ(frame.substr(0, 4), "0103") << frame;
}

TEST_F(RefreshTest, LampsLitByTheLinkGoOutOnTheNextPass) {
    port.open = true;
    rig.P().Connection().OpenPort();
    // No pass runs between the sending and the receiving, so both lamps are still lit when Refresh
    // is called and one pass has to put out both.
    rig.P().CommTick();
    EXPECT_TRUE(V().ledTXD.visible);
    port.Feed("01");
    rig.P().OnReceive(2);
    EXPECT_TRUE(V().ledRXD.visible);
    Refresh();
    EXPECT_FALSE(V().ledTXD.visible);
    EXPECT_FALSE(V().ledRXD.visible);
}

TEST_F(RefreshTest, ReplyTimeOutRunsThePassBeforeTheRequestIsCleared) {
    port.open = true;
    rig.P().Connection().OpenPort();
    rig.P().CommTick(); // first request out
    // Blanked as a marker: the test calls no Refresh itself, so the text can only return if the
    // time-out ran the pass.
    V().txtSerialNo.text = "";
    // Ticks until the first retry is counted, with a limit so that a link that never times out
    // fails at the assertion below instead of looping forever.
    for (int i = 0; i < 20 && rig.P().Engine().Link().RetryCount == 0; ++i)
        rig.P().CommTick();
    ASSERT_EQ(rig.P().Engine().Link().RetryCount, 1u);
    EXPECT_EQ(V().txtSerialNo.text, "设备ID号: 000000000000000000000000");
    // That pass started no block read: the link is idle until the next timer pass.
    EXPECT_EQ(rig.P().Engine().Link().Command, 0);
}

} // namespace

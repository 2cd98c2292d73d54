/*
 * Exercises a simulated transmitter board through its registers: tests write commands and ranges,
 * set a pressure, and read back the result. Time passes for the board through Step, in
 * milliseconds, so a test can stop just short of a step's end and then cross it. A word written to
 * the command register may start a timed step, whose progress shows in the status, step-flag and
 * error registers. Each test builds its own board, starting from QuietBoard and changing the
 * settings it is about.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "board/register_image.h"
#include "sim/board_model.h"

namespace {

// A board without noise whose output settles at once, so values are exact.
BoardConfig QuietBoard() {
    BoardConfig config;
    config.noise = 0;
    config.followMs = 0;
    // The tests below wait for exactly these times: 100 ms for a device code, 200 for the search,
    // 300 each for zero, span and correction, 400 for an OTP write.
    config.stepMs = {100, 200, 300, 300, 300, 400};
    return config;
}

// Joins two registers, low word first, into a signed value. The high word is widened to unsigned
// before the shift so that its top bit can become the sign: 0xFFFF and 0xFE0C give -500.
std::int32_t Measured(const BoardModel& board) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(board.Register(Reg::MeasuredValue + 1))
                                         << 16 |
                                     board.Register(Reg::MeasuredValue));
}

// Reads a float kept in two registers, low word at lowReg. The bits are copied with memcpy, since
// a cast would convert the integer's value instead of reinterpreting its pattern.
float FloatAt(const BoardModel& board, int lowReg) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(board.Register(lowReg + 1)) << 16 | board.Register(lowReg);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(BoardModel, StartsWithAPlausibleIdentity) {
    const BoardModel board(QuietBoard());
    EXPECT_EQ(board.Register(Reg::FirmwareVersion), 325);
    EXPECT_EQ(board.Register(Reg::EditionCode), 5101);
    // The default id isn't pinned to a value; one nonzero word among the six is enough.
    bool anyIdWord = false;
    for (int reg = Reg::DeviceId; reg < Reg::DeviceId + 6; ++reg)
        anyIdWord = anyIdWord || board.Register(reg) != 0;
    EXPECT_TRUE(anyIdWord);
    // Serial number: register 134 holds the high word.
    EXPECT_EQ(static_cast<std::uint32_t>(board.Register(134)) << 16 | board.Register(135), 23050117u);
    EXPECT_EQ(board.Register(Reg::ZeroSetValue), 4000);
    EXPECT_EQ(board.Register(Reg::SpanSetValue), 20000);
    EXPECT_EQ(board.Register(Reg::BoardDeviceCode), 0);
    // With device code 0 the board has nothing to be ready for, so the flag starts clear.
    EXPECT_EQ(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
    EXPECT_EQ(board.Register(Reg::OperationStatus), 0);
}

TEST(BoardModel, IdentityFollowsTheConfiguration) {
    BoardConfig config = QuietBoard();
    // Three 32-bit values fill registers 52 to 57, each with its low word first, so the third one
    // ends up in 56 and 57.
    config.deviceId = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    config.firmwareVersion = 324;
    config.editionCode = 31000;
    config.serialNumber = 100000;
    config.deviceCode = 262;
    const BoardModel board(config);
    // The first value is word 53 x 65536 + word 52.
    EXPECT_EQ(board.Register(52), 0x3344);
    EXPECT_EQ(board.Register(53), 0x1122);
    EXPECT_EQ(board.Register(56), 0xBBCC);
    EXPECT_EQ(board.Register(57), 0x99AA);
    EXPECT_EQ(board.Register(Reg::FirmwareVersion), 324);
    EXPECT_EQ(board.Register(Reg::EditionCode), 31000);
    // 100000 is 0x000186A0. The serial number has its high word first, the reverse of the id
    // values above.
    EXPECT_EQ(board.Register(134), 0x0001);
    EXPECT_EQ(board.Register(135), 0x86A0);
    // A board that remembers its device code is ready at power-up.
    EXPECT_EQ(board.Register(Reg::BoardDeviceCode), 262);
    EXPECT_NE(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
}

// The expected output is zero + x * (span - zero). At half pressure, 4000 + 0.5 * 16000 gives
// 12000.
TEST(BoardModel, MeasuredValueFollowsThePressureInTheSetRange) {
    BoardModel board(QuietBoard());
    EXPECT_EQ(Measured(board), 4000);
    board.SetPressure(1.0);
    board.Step(10);
    EXPECT_EQ(Measured(board), 20000);
    board.SetPressure(0.5);
    board.Step(10);
    EXPECT_EQ(Measured(board), 12000);
    // A range written from the line rescales the output: 0.5-4.5 V.
    board.WriteRegister(Reg::ZeroSetValue, 500);
    board.WriteRegister(Reg::SpanSetValue, 4500);
    // No Step comes after the writes, so the new range has to show at once: 500 + 0.5 * 4000 is
    // 2500.
    EXPECT_EQ(Measured(board), 2500);
}

TEST(BoardModel, NegativeOutputIsASignedLowWordFirstValue) {
    BoardModel board(QuietBoard());
    // The cast wraps -500 to 0xFE0C, which the board has to take as a signed number again.
    board.WriteRegister(Reg::ZeroSetValue, static_cast<std::uint16_t>(-500));
    board.SetPressure(0.0);
    board.Step(10);
    EXPECT_EQ(Measured(board), -500);
    // The sign must fill the high word too, or a master would read 65036.
    EXPECT_EQ(board.Register(Reg::MeasuredValue + 1), 0xFFFF);
}

TEST(BoardModel, OutputSettlesGraduallyAfterAPressureStep) {
    BoardConfig config = QuietBoard();
    config.followMs = 400;
    BoardModel board(config);
    board.SetPressure(1.0);
    // A quarter of the 400 ms follow time: the output must have left 4000 without having reached
    // 20000.
    board.Step(100);
    const std::int32_t early = Measured(board);
    EXPECT_GT(early, 4000);
    EXPECT_LT(early, 20000);
    // Another 5000 ms, over twelve follow times, leaves a remainder too small to matter; the
    // tolerance of 1 covers it.
    for (int i = 0; i < 100; ++i)
        board.Step(50);
    EXPECT_NEAR(Measured(board), 20000, 1);
}

TEST(BoardModel, NoiseStaysWithinItsPeakAndMoves) {
    BoardConfig config = QuietBoard();
    config.noise = 3;
    BoardModel board(config);
    // The extremes start reversed, so the first sample replaces both.
    std::int32_t lowest = INT32_MAX;
    std::int32_t highest = INT32_MIN;
    for (int i = 0; i < 200; ++i) {
        board.Step(50);
        lowest = std::min(lowest, Measured(board));
        highest = std::max(highest, Measured(board));
    }
    // At zero pressure the output is centred on 4000, so a peak of 3 allows 3997 to 4003. The last
    // check fails if the noise never changes.
    EXPECT_GE(lowest, 3997);
    EXPECT_LE(highest, 4003);
    EXPECT_LT(lowest, highest);
}

struct DeviceCodeCase {
    std::uint16_t code;
    std::uint16_t unit; // 0 mA, 1 V
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It makes a failure name the code rather than dump bytes.
void PrintTo(const DeviceCodeCase& c, std::ostream* os) {
    *os << c.code;
}

class DeviceCodeCommand : public testing::TestWithParam<DeviceCodeCase> {};

TEST_P(DeviceCodeCommand, SetsTheCodeAndUnitThenTheReadyFlag) {
    BoardModel board(QuietBoard());
    const DeviceCodeCase c = GetParam();
    // The device code travels inside the command word, added to the command's base value.
    ASSERT_TRUE(
        board.WriteRegister(Reg::CommandRegister, static_cast<std::uint16_t>(Cmd::SetDeviceCode + c.code)));
    // The code, type and unit registers change with the write itself; the ready flag follows 100
    // ms later.
    EXPECT_EQ(board.Register(Reg::BoardDeviceCode), c.code);
    EXPECT_EQ(board.Register(Reg::TypeCode), c.code);
    EXPECT_EQ(board.Register(Reg::UnitCode), c.unit);
    EXPECT_EQ(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
    // Stopping at 99 ms and then adding 1 pins the flag to the exact end of the delay.
    board.Step(99);
    EXPECT_EQ(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
    board.Step(1);
    EXPECT_EQ(board.Register(Reg::BankFlags) & BankBit::Ready, BankBit::Ready);
    // Bank bits other than the ready flag are left alone.
    EXPECT_EQ(board.Register(Reg::BankFlags) & 0x7FFF, 0x0002);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DeviceCodeCommand,
                         testing::Values(DeviceCodeCase{257, 0}, DeviceCodeCase{258, 1},
                                         DeviceCodeCase{259, 1}, DeviceCodeCase{260, 1},
                                         DeviceCodeCase{261, 1}, DeviceCodeCase{262, 0},
                                         DeviceCodeCase{263, 1}, DeviceCodeCase{264, 0},
                                         DeviceCodeCase{265, 0}, DeviceCodeCase{295, 1}));

TEST(BoardModel, ANewDeviceCodeClearsTheReadyFlagUntilItIsTaken) {
    BoardModel board(QuietBoard());
    board.WriteRegister(Reg::CommandRegister, 0x3101);
    board.Step(100);
    // An assertion that stops the test, because the clearing checked below means nothing unless
    // the flag was set first.
    ASSERT_NE(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
    // The low part, 0x127, is 295, the code expected in the next check.
    board.WriteRegister(Reg::CommandRegister, 0x3127);
    EXPECT_EQ(board.Register(Reg::BoardDeviceCode), 295);
    EXPECT_EQ(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
    board.Step(100);
    EXPECT_NE(board.Register(Reg::BankFlags) & BankBit::Ready, 0);
}

// One calibration command with what it should show. The command starts it over the line, while
// step names the same operation for FailStep. The two bit fields are the whole step-flag register
// expected on a fresh board, during and after the run. The search has 0 in both, so its progress
// shows in the operation status alone.
struct StepCase {
    const char* name;
    std::uint16_t command;
    BoardStep step;
    std::uint16_t runningBit;
    std::uint16_t doneBit;
    int ms;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class CalibrationStep : public testing::TestWithParam<StepCase> {};

TEST_P(CalibrationStep, RunsForItsTimeThenReportsDone) {
    BoardModel board(QuietBoard());
    const StepCase c = GetParam();
    board.WriteRegister(Reg::CommandRegister, c.command);
    EXPECT_EQ(board.Register(Reg::CommandRegister), c.command);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Running);
    EXPECT_EQ(board.Register(Reg::StepFlags), c.runningBit);
    // One millisecond short of the end, 299 of 300 for zero, the step must still be running.
    board.Step(c.ms - 1);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Running);
    EXPECT_TRUE(board.Busy());
    board.Step(1);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Done);
    EXPECT_EQ(board.Register(Reg::StepFlags), c.doneBit);
    EXPECT_EQ(board.Register(Reg::ErrorCode), 0);
    EXPECT_FALSE(board.Busy());
}

TEST_P(CalibrationStep, ToldToFailEndsWithTheErrorCode) {
    BoardModel board(QuietBoard());
    const StepCase c = GetParam();
    // The failure is arranged beforehand and takes effect when the step's time is up.
    board.FailStep(c.step, 0x00A5);
    board.WriteRegister(Reg::CommandRegister, c.command);
    board.Step(c.ms);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Failed);
    EXPECT_EQ(board.Register(Reg::ErrorCode), 0x00A5);
    // Neither a running bit nor this step's done bit may remain after a failure.
    EXPECT_EQ(board.Register(Reg::StepFlags) & (StepBit::Running | c.doneBit), 0);
    // Told to succeed again, the next try is done.
    board.FailStep(c.step, 0);
    board.WriteRegister(Reg::CommandRegister, c.command);
    // Starting again clears the old error at once, before any time has passed.
    EXPECT_EQ(board.Register(Reg::ErrorCode), 0);
    board.Step(c.ms);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Done);
}

// The last argument names each case in the test output. GoogleTest needs such names to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, CalibrationStep,
    testing::Values(StepCase{"Search", Cmd::Search, BoardStep::Search, 0, 0, 200},
                    StepCase{"Zero", Cmd::Zero, BoardStep::Zero, 0x01, StepBit::ZeroDone, 300},
                    StepCase{"Span", Cmd::Span, BoardStep::Span, 0x04, StepBit::SpanDone, 300},
                    StepCase{"Correction", Cmd::Correction, BoardStep::Correction, 0x10,
                             StepBit::CorrectionDone, 300}),
    [](const testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

TEST(BoardModel, CalibrationFillsTheInputVoltagesAndScaleFactor) {
    BoardModel board(QuietBoard());
    board.WriteRegister(Reg::CommandRegister, Cmd::Zero);
    board.Step(300);
    const float vinZero = FloatAt(board, Reg::VinZero);
    // The zero input is a small positive voltage below 10 mV, not exactly 0.
    EXPECT_GT(vinZero, 0.0f);
    EXPECT_LT(vinZero, 0.01f);
    board.WriteRegister(Reg::CommandRegister, Cmd::Span);
    board.Step(300);
    const float vinSpan = FloatAt(board, Reg::VinSpan);
    EXPECT_GT(vinSpan, vinZero);
    // Read before the correction runs, so that it can be compared with the corrected factor below.
    const float scale = FloatAt(board, Reg::ScaleFactor);
    // 16000 thousandths of output over the input's millivolts.
    EXPECT_NEAR(static_cast<double>(scale),
                16000.0 / ((static_cast<double>(vinSpan) - static_cast<double>(vinZero)) * 1000.0), 0.01);
    // Done bits add up from step to step, and no running bit is left behind.
    EXPECT_EQ(board.Register(Reg::StepFlags), StepBit::ZeroDone | StepBit::SpanDone);
    board.WriteRegister(Reg::CommandRegister, Cmd::Correction);
    board.Step(300);
    // The correction has to change the factor, yet leave a finite number.
    EXPECT_NE(FloatAt(board, Reg::ScaleFactor), scale);
    EXPECT_TRUE(std::isfinite(FloatAt(board, Reg::ScaleFactor)));
    EXPECT_EQ(board.Register(Reg::StepFlags),
              StepBit::ZeroDone | StepBit::SpanDone | StepBit::CorrectionDone);
}

TEST(BoardModel, RestartingZeroCalibrationDropsTheLaterResults) {
    BoardModel board(QuietBoard());
    for (std::uint16_t command : {Cmd::Zero, Cmd::Span}) {
        board.WriteRegister(Reg::CommandRegister, command);
        board.Step(300);
    }
    board.WriteRegister(Reg::CommandRegister, Cmd::Zero);
    // The comparison covers the whole register: both earlier done bits must go as soon as zero
    // calibration restarts, not when it finishes.
    EXPECT_EQ(board.Register(Reg::StepFlags), 0x01);
}

TEST(BoardModel, ANewCommandReplacesTheRunningOne) {
    BoardModel board(QuietBoard());
    board.WriteRegister(Reg::CommandRegister, Cmd::Zero);
    // Zero calibration gets 100 of its 300 ms and is then displaced.
    board.Step(100);
    board.WriteRegister(Reg::CommandRegister, Cmd::Span);
    EXPECT_EQ(board.Register(Reg::StepFlags), 0x04);
    board.Step(300);
    // The span step needs its own full 300 ms. By now 400 ms have passed since the zero command,
    // yet ZeroDone must not appear.
    EXPECT_EQ(board.Register(Reg::StepFlags), StepBit::SpanDone);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Done);
}

TEST(BoardModel, OtpWritesFillTheBanksInOrderThenRefuse) {
    BoardModel board(QuietBoard());
    // Each write adds the next higher bank bit, so 0x0100 grows to 0x0300, then 0x0700, then
    // 0x0F00.
    const std::uint16_t banks[] = {0x0100, 0x0300, 0x0700, 0x0F00};
    for (int i = 0; i < 4; ++i) {
        board.WriteRegister(Reg::CommandRegister, Cmd::WriteOtp);
        EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Running);
        board.Step(400);
        EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Done) << i;
        EXPECT_EQ(board.Register(Reg::BankFlags) & 0x0F00, banks[i]) << i;
        // The refusal flag comes with the fourth write, which itself succeeds, because it uses the
        // last bank. A master can thus see that no further write will be taken before trying one.
        EXPECT_EQ((board.Register(Reg::StepFlags) & StepBit::OtpRefused) != 0, i == 3) << i;
    }
    // The fifth write still runs for its time, then fails and leaves the bank bits as they were.
    board.WriteRegister(Reg::CommandRegister, Cmd::WriteOtp);
    board.Step(400);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Failed);
    EXPECT_EQ(board.Register(Reg::ErrorCode), BoardModel::OtpBanksExhausted);
    EXPECT_EQ(board.Register(Reg::BankFlags) & 0x0F00, 0x0F00);
    // The refusal outlives later steps.
    board.WriteRegister(Reg::CommandRegister, Cmd::Zero);
    board.Step(300);
    EXPECT_NE(board.Register(Reg::StepFlags) & StepBit::OtpRefused, 0);
}

TEST(BoardModel, ABoardWithAllBanksUsedRefusesFromPowerUp) {
    BoardConfig config = QuietBoard();
    // The four bank bits in 0x0F00 are set from the start, so the refusal must show without a
    // command or a Step.
    config.bankFlags = 0x0F02;
    const BoardModel board(config);
    EXPECT_EQ(board.Register(Reg::StepFlags), StepBit::OtpRefused);
}

TEST(BoardModel, RangesAndModeFlagsAreHeld) {
    BoardModel board(QuietBoard());
    const std::uint16_t range[] = {500, 4500};
    // The block write covers neighbouring registers: 500 goes to the zero value and 4500 to the
    // span value.
    ASSERT_TRUE(board.WriteRegisters(Reg::ZeroSetValue, range));
    ASSERT_TRUE(board.WriteRegister(Reg::ModeFlags, 0x0006));
    // A long wait shows that no timer alters the held values, and the status of 0 that these
    // writes start no step.
    board.Step(1000);
    EXPECT_EQ(board.Register(Reg::ZeroSetValue), 500);
    EXPECT_EQ(board.Register(Reg::SpanSetValue), 4500);
    EXPECT_EQ(board.Register(Reg::ModeFlags), 0x0006);
    EXPECT_EQ(board.Register(Reg::OperationStatus), 0);
}

TEST(BoardModel, UnknownCommandWordsAreHeldAndDoNothing) {
    BoardModel board(QuietBoard());
    board.WriteRegister(Reg::CommandRegister, 0x1234);
    EXPECT_EQ(board.Register(Reg::CommandRegister), 0x1234);
    EXPECT_EQ(board.Register(Reg::OperationStatus), 0);
    EXPECT_FALSE(board.Busy());
    // The word is still recorded and counted, although it starts nothing.
    EXPECT_EQ(board.LastCommand(), 0x1234);
    EXPECT_EQ(board.CommandCount(), 1);
}

TEST(BoardModel, WritesOutsideTheMapChangeNothing) {
    BoardModel board(QuietBoard());
    const auto before = board.Registers();
    EXPECT_FALSE(board.WriteRegister(-1, 1));
    // The last register is 289, so 290 is the first address outside the map.
    EXPECT_FALSE(board.WriteRegister(290, 1));
    const std::uint16_t values[] = {1, 2, 3};
    // Three values from 288 would reach 290. The block is refused as a whole, without writing the
    // two that fit; from 287 it ends exactly at 289.
    EXPECT_FALSE(board.WriteRegisters(288, values));
    EXPECT_EQ(board.Registers(), before);
    // Reading outside the map gives 0.
    EXPECT_EQ(board.Register(290), 0);
    EXPECT_TRUE(board.WriteRegisters(287, values));
    EXPECT_EQ(board.Register(289), 3);
}

// A pressure as a fraction of the range, with the output expected there.
struct RunPoint {
    double x;
    std::int32_t measured;
};

// A transmitter with errors, measured with the pressure at x of the range.
std::int32_t MeasuredAt(BoardModel& board, double x) {
    board.SetPressure(x);
    // With followMs at 0 a short step is enough for the output to settle.
    board.Step(10);
    return Measured(board);
}

// Runs a command to its end. 1000 ms exceeds the longest step time of QuietBoard, 400, so the step
// has finished or failed on return.
void RunStep(BoardModel& board, std::uint16_t command) {
    board.WriteRegister(Reg::CommandRegister, command);
    board.Step(1000);
}

TEST(BoardModel, TheZeroStepRemovesTheOffsetAndTheSpanStepTheGainError) {
    BoardConfig config = QuietBoard();
    config.offsetErrorPct = 0.6; // 96 thousandths of the 16000 span
    config.gainErrorPct = 1.2;   // 192 at the span point
    BoardModel board(config);
    EXPECT_EQ(MeasuredAt(board, 0.0), 4096);
    // The offset is the same at each pressure, while the gain error grows with it: half of 192 at
    // mid-range, hence the second 96.
    EXPECT_EQ(MeasuredAt(board, 0.5), 12000 + 96 + 96);
    EXPECT_EQ(MeasuredAt(board, 1.0), 20000 + 96 + 192);
    RunStep(board, Cmd::Zero);
    EXPECT_EQ(MeasuredAt(board, 0.0), 4000);
    // The zero step takes away the 96 of offset and leaves the 192 of gain error.
    EXPECT_EQ(MeasuredAt(board, 1.0), 20192);
    RunStep(board, Cmd::Span);
    // With both errors gone the output lies on the straight line again, also at a point between
    // the two ends.
    for (const RunPoint& point : {RunPoint{0.0, 4000}, RunPoint{0.25, 8000}, RunPoint{1.0, 20000}})
        EXPECT_EQ(MeasuredAt(board, point.x), point.measured) << point.x;
    // The correction and the OTP write keep it.
    RunStep(board, Cmd::Correction);
    RunStep(board, Cmd::WriteOtp);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Done);
    EXPECT_EQ(MeasuredAt(board, 1.0), 20000);
    EXPECT_EQ(MeasuredAt(board, 0.75), 16000);
}

TEST(BoardModel, AFailedStepLeavesItsErrorInPlace) {
    BoardConfig config = QuietBoard();
    config.offsetErrorPct = 0.6;
    config.gainErrorPct = 1.2;
    // Sets the failure through the configuration, indexed by step, instead of calling FailStep.
    config.failCodes[static_cast<std::size_t>(BoardStep::Span)] = 0x00A5;
    BoardModel board(config);
    RunStep(board, Cmd::Zero);
    RunStep(board, Cmd::Span);
    EXPECT_EQ(board.Register(Reg::OperationStatus), OpStatus::Failed);
    // Zero succeeded and removed its 96, but the failed span step leaves the gain error of 192.
    EXPECT_EQ(MeasuredAt(board, 1.0), 20192);
}

TEST(BoardModel, NonlinearityStaysAfterCalibrationAndPeaksAtMidRange) {
    BoardConfig config = QuietBoard();
    config.nonlinearityPct = 1.0; // 160 thousandths at mid-range
    BoardModel board(config);
    for (std::uint16_t command : {Cmd::Zero, Cmd::Span, Cmd::Correction})
        RunStep(board, command);
    // The error vanishes at both ends, where zero and span are set, so calibration can't remove
    // it. The values follow 160 * 4x(1 - x): at 0.25 that is 160 * 0.75, or 120, and at 0.5 the
    // full 160.
    for (const RunPoint& point : {RunPoint{0.0, 4000}, RunPoint{0.25, 8000 + 120}, RunPoint{0.5, 12000 + 160},
                                  RunPoint{0.75, 16000 + 120}, RunPoint{1.0, 20000}})
        EXPECT_EQ(MeasuredAt(board, point.x), point.measured) << point.x;
}

} // namespace

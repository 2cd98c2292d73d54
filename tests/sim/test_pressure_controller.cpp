/*
 * Drives a simulated pressure controller with text lines and elapsed milliseconds, and checks its
 * answers, its error queue and the resulting pressure. Handle takes a command or a query and
 * returns text or nothing; commands change the settings, and the pressure then moves as Step lets
 * time pass, so a test sends its commands first and steps afterwards. A failing command does not
 * return its error: the error waits in a queue until :SYST:ERR? takes it out. No test sleeps,
 * because time is just the argument of Step.
 */
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sim/pressure_controller.h"

namespace {

// A controller whose readings carry no noise, so that values are exact.
ControllerConfig QuietController() {
    ControllerConfig config;
    config.settleNoise = 0.0;
    return config;
}

// The prefix ":SENS:PRES " is 11 characters long, so the number starts at index 11. An answer of
// another form gives NAN, which fails an EXPECT_NEAR in the caller, since NAN is near nothing.
double ReadingOf(const std::optional<std::string>& answer) {
    EXPECT_TRUE(answer.has_value());
    if (!answer || !answer->starts_with(":SENS:PRES "))
        return NAN;
    return std::stod(answer->substr(11));
}

// Asking removes the oldest error, so two calls in a row show two different entries. The fallback
// text turns a missing answer into an ordinary mismatch instead of an exception.
std::string NextError(PressureController& controller) {
    return controller.Handle(":SYST:ERR?").value_or("(no answer)");
}

struct ProtocolCase {
    const char* name;
    const char* line;
    // The answer, or nullptr for none.
    const char* answer;
    // What :SYST:ERR? says next.
    const char* error;
};

class ControllerProtocol : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ControllerProtocol, AnswersAndQueuesErrors) {
    const ProtocolCase& c = GetParam();
    PressureController controller(QuietController());
    const std::optional<std::string> answer = controller.Handle(c.line);
    // The streamed *answer is evaluated only when the check fails, which means that an answer is
    // there, so an empty optional is not dereferenced.
    if (c.answer == nullptr)
        EXPECT_FALSE(answer.has_value()) << *answer;
    else
        EXPECT_EQ(answer.value_or("(none)"), c.answer);
    EXPECT_EQ(NextError(controller), c.error);
    // The second question proves that the line queued one error at most, and that reading it took
    // it out of the queue.
    EXPECT_EQ(NextError(controller), "0,\"No error\"");
}

// The cases go in near pairs around a rule. Letter case and the leading colon do not matter;
// 1600.0 is still in range and 1600.1 is not; "8OO" is spelled with letters O and is a number
// error, not a range error. A query that fails returns nothing and queues its error like a
// command, while an empty line is no error at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControllerProtocol,
    testing::Values(
        ProtocolCase{"Identity", "*IDN?", "DVK3E-SIM,PC-1,0001,1.0", "0,\"No error\""},
        ProtocolCase{"IdentityInSmallLetters", "*idn?", "DVK3E-SIM,PC-1,0001,1.0", "0,\"No error\""},
        ProtocolCase{"Reading", ":SENS:PRES?", ":SENS:PRES 0.000", "0,\"No error\""},
        ProtocolCase{"ReadingWithoutColon", "sens:pres?", ":SENS:PRES 0.000", "0,\"No error\""},
        ProtocolCase{"SetPoint", ":SOUR:PRES:LEV:IMM:AMPL 800", nullptr, "0,\"No error\""},
        ProtocolCase{"SetPointAtFullScale", ":SOUR:PRES:LEV:IMM:AMPL 1600.0", nullptr, "0,\"No error\""},
        ProtocolCase{"SetPointBelowZero", ":SOUR:PRES:LEV:IMM:AMPL -0.5", nullptr,
                     "-222,\"Data out of range\""},
        ProtocolCase{"SetPointAboveFullScale", ":SOUR:PRES:LEV:IMM:AMPL 1600.1", nullptr,
                     "-222,\"Data out of range\""},
        ProtocolCase{"SetPointNotANumber", ":SOUR:PRES:LEV:IMM:AMPL 8OO", nullptr,
                     "-120,\"Numeric data error\""},
        ProtocolCase{"SetPointMissing", ":SOUR:PRES:LEV:IMM:AMPL", nullptr, "-109,\"Missing parameter\""},
        ProtocolCase{"OutputOn", ":OUTP:STAT ON", nullptr, "0,\"No error\""},
        ProtocolCase{"OutputBadValue", ":OUTP:STAT MAYBE", nullptr, "-224,\"Illegal parameter value\""},
        ProtocolCase{"Vent", ":SOUR:PRES:LEV:IMM:AMPL:VENT 1", nullptr, "0,\"No error\""},
        ProtocolCase{"UnknownCommand", ":SOUR:PRES:LEV:IMM:AMPL:SLEW 10", nullptr,
                     "-113,\"Undefined header\""},
        ProtocolCase{"UnknownQuery", ":SOUR:PRES?", nullptr, "-113,\"Undefined header\""},
        ProtocolCase{"QueryWithParameter", "*IDN? 1", nullptr, "-113,\"Undefined header\""},
        ProtocolCase{"Garbage", "\x01\xff#", nullptr, "-113,\"Undefined header\""},
        ProtocolCase{"EmptyLine", "", nullptr, "0,\"No error\""}),
    [](const testing::TestParamInfo<ProtocolCase>& p) { return std::string(p.param.name); });

// The 5000 lies above full scale and must leave the earlier 400 in force, both as the set point
// and as the goal of the ramp. The error stays queued through the later commands and the step
// until it is read.
TEST(PressureController, ARefusedSetPointChangesNothing) {
    PressureController controller(QuietController());
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 400");
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 5000");
    EXPECT_EQ(controller.SetPoint(), 400.0);
    controller.Handle(":OUTP:STAT ON");
    controller.Step(10000);
    EXPECT_NEAR(controller.Pressure(), 400.0, 1e-6);
    EXPECT_EQ(NextError(controller), "-222,\"Data out of range\"");
}

TEST(PressureController, SlewsToTheSetPointThenSettles) {
    PressureController controller(QuietController()); // 400 kPa/s, last 80 kPa at 200 ms
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 1200");
    controller.Step(1000);
    EXPECT_EQ(controller.Pressure(), 0.0) << "the output is still off";
    controller.Handle(":OUTP:STAT ON");
    controller.Step(1000);
    EXPECT_NEAR(controller.Pressure(), 400.0, 1e-6);
    controller.Step(1000);
    EXPECT_NEAR(controller.Pressure(), 800.0, 1e-6);
    // 1120 kPa after 2.8 s, then it closes in exponentially.
    controller.Step(800);
    EXPECT_NEAR(controller.Pressure(), 1120.0, 1e-6);
    controller.Step(200);
    EXPECT_NEAR(controller.Pressure(), 1200.0 - 80.0 * std::exp(-1.0), 0.01);
    controller.Step(3000);
    EXPECT_NEAR(controller.Pressure(), 1200.0, 0.001);
    EXPECT_NEAR(ReadingOf(controller.Handle(":SENS:PRES?")), 1200.0, 0.001);
}

TEST(PressureController, ReadingsCarryTheSettleNoiseOnly) {
    ControllerConfig config;
    config.settleNoise = 0.05;
    PressureController controller(config);
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 800");
    controller.Handle(":OUTP:STAT ON");
    controller.Step(10000);
    bool varies = false;
    const double first = ReadingOf(controller.Handle(":SENS:PRES?"));
    for (int i = 0; i < 50; ++i) {
        const double reading = ReadingOf(controller.Handle(":SENS:PRES?"));
        // The noise is at most 0.05, and the answer has three decimals, so rounding can add
        // another 0.0005: together 0.0505.
        EXPECT_NEAR(reading, 800.0, 0.0505);
        // One differing reading is enough. Requiring every reading to differ would fail by chance,
        // as two noisy values may round to the same text.
        varies = varies || reading != first;
    }
    EXPECT_TRUE(varies);
}

// With the output off, the new set point of 200 is stored but not followed, so the pressure holds
// at 1000. Venting needs no output: it switches the output off and falls by 400 kPa in a second,
// to 600. Switching the output on ends the vent.
TEST(PressureController, OutputOffHoldsAndVentGoesToZeroAtTheSlewRate) {
    PressureController controller(QuietController());
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 1000");
    controller.Handle(":OUTP:STAT ON");
    controller.Step(10000);
    controller.Handle(":OUTP:STAT OFF");
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 200");
    controller.Step(5000);
    EXPECT_NEAR(controller.Pressure(), 1000.0, 0.001);

    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL:VENT 1");
    EXPECT_TRUE(controller.Venting());
    EXPECT_FALSE(controller.OutputOn());
    controller.Step(1000);
    EXPECT_NEAR(controller.Pressure(), 600.0, 0.001);
    controller.Step(5000);
    EXPECT_NEAR(controller.Pressure(), 0.0, 0.001);
    // Output on again: to the set point, which the vent kept.
    controller.Handle(":OUTP:STAT 1");
    EXPECT_FALSE(controller.Venting());
    controller.Step(5000);
    EXPECT_NEAR(controller.Pressure(), 200.0, 0.001);
}

// SetPressure acts directly and is limited to full scale, so 99999 becomes 1600. With the output
// off nothing pulls the value back; with it on the controller ramps to the set point, which is
// still 0 here.
TEST(PressureController, APressureSetByHandIsBroughtBackWhileTheOutputIsOn) {
    PressureController controller(QuietController());
    controller.SetPressure(800.0);
    controller.Step(5000);
    EXPECT_EQ(controller.Pressure(), 800.0);
    controller.SetPressure(99999.0);
    EXPECT_EQ(controller.Pressure(), 1600.0);
    controller.Handle(":OUTP:STAT ON");
    controller.Step(10000);
    EXPECT_NEAR(controller.Pressure(), 0.0, 0.001);
}

// Silence also means no effect: the set point and the output command are dropped, and neither the
// unknown line nor the overlong one leaves an error behind. The counters are read directly,
// because a silent controller would not answer :SYST:ERR? either.
TEST(PressureController, SilentTakesNothingAndAnswersNothing) {
    ControllerConfig config = QuietController();
    config.silent = true;
    PressureController controller(config);
    for (const char* line :
         {"*IDN?", ":SOUR:PRES:LEV:IMM:AMPL 800", ":OUTP:STAT ON", ":SENS:PRES?", "BOGUS", ":SYST:ERR?"})
        EXPECT_FALSE(controller.Handle(line).has_value()) << line;
    controller.LineTooLong();
    controller.Step(5000);
    EXPECT_EQ(controller.Pressure(), 0.0);
    EXPECT_EQ(controller.SetPoint(), 0.0);
    EXPECT_EQ(controller.QueuedErrors(), 0u);
}

// Here the value is in range and the refusal comes from the configuration, hence -221 and not
// -222. Two refusals give two entries, equal errors not being merged, and queries still work.
TEST(PressureController, RefusingSetPointsQueuesAnErrorForEach) {
    ControllerConfig config = QuietController();
    config.refuseSetPoints = true;
    PressureController controller(config);
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 800");
    controller.Handle(":SOUR:PRES:LEV:IMM:AMPL 400");
    EXPECT_EQ(controller.SetPoint(), 0.0);
    EXPECT_EQ(NextError(controller), "-221,\"Settings conflict\"");
    EXPECT_EQ(NextError(controller), "-221,\"Settings conflict\"");
    EXPECT_EQ(NextError(controller), "0,\"No error\"");
    EXPECT_EQ(controller.Handle("*IDN?").value_or(""), "DVK3E-SIM,PC-1,0001,1.0");
}

// The loop adds 100 errors to the first one, which must exceed MaxQueuedErrors for this test to
// mean anything. When the queue is full the oldest entries stay, and the last place holds the
// overflow notice instead of a further error.
TEST(PressureController, TheErrorQueueIsBoundedAndSaysItOverflowed) {
    PressureController controller(QuietController());
    controller.LineTooLong();
    for (int i = 0; i < 100; ++i)
        controller.Handle("BOGUS");
    EXPECT_EQ(controller.QueuedErrors(), PressureController::MaxQueuedErrors);
    EXPECT_EQ(NextError(controller), "-363,\"Input buffer overrun\"");
    // Counts the entries between the first and the last: MaxQueuedErrors - 2 of them, so that the
    // overrun, these and the overflow notice make up the full queue.
    for (std::size_t i = 1; i + 1 < PressureController::MaxQueuedErrors; ++i)
        EXPECT_EQ(NextError(controller), "-113,\"Undefined header\"");
    EXPECT_EQ(NextError(controller), "-350,\"Queue overflow\"");
    EXPECT_EQ(NextError(controller), "0,\"No error\"");
    controller.Handle("BOGUS");
    controller.Handle("*CLS");
    EXPECT_EQ(NextError(controller), "0,\"No error\"");
}

} // namespace

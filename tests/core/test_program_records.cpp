#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/calibration_records.h"
#include "board/register_map.h"
#include "records/sqlite_record_store.h"
#include "support/fake_controller.h"
#include "support/postgres_server.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

constexpr const char* BoardId = "123456789ABCDEF000010002";
constexpr std::chrono::seconds Bound{20}; // every wait on the records' thread ends by this

// The program against the in-memory board with the settings file it is given,
// started after the file is written.
class ProgramRecordsTest : public testing::Test {
protected:
    void Start(const std::string& settings = {}) {
        if (!settings.empty())
            run.rig.folder.Write("DVK3E.INI", settings);
        run.rig.Start();
    }
    Program& P() { return run.rig.P(); }
    WS State() { return run.State(); }
    void Tick() { run.Tick(); }
    bool TickUntil(const std::function<bool()>& condition) { return run.TickUntil(condition); }

    void ConnectAndChoose() {
        P().Connection().OpenComClick();
        ASSERT_TRUE(TickUntil([&] { return State() == WS::DeviceFound; }));
        ASSERT_TRUE(TickUntil([&] { return P().Engine().Link().ReceivedCount >= 4; }));
        Tick();
        P().OperatorDropDown(MainList::cboDeviceType);
        P().OperatorSelect(MainList::cboDeviceType, 1);
        P().OperatorSelect(MainList::cboFunctionSelect, 1);
        P().OperatorSelect(MainList::cboDeviceSubType, 1);
        ASSERT_TRUE(TickUntil([&] { return State() == WS::ZeroReady; }));
    }
    // The step, until its attempt is kept: the readouts the board set with
    // its done bit come in a read after it.
    void RunStep(void (CalibrationWorkflow::*click)(), WS done) {
        (P().Workflow().*click)();
        ASSERT_TRUE(TickUntil([&] { return State() == done; }));
        ASSERT_TRUE(TickUntil([&] { return !P().Records() || !P().Records()->StepAwaitsReadouts(); }));
    }
    void WriteOtp() {
        P().Workflow().WriteOtpClick();
        ASSERT_TRUE(TickUntil([&] { return P().View().cmWriteOTP.backColour == Colours::Red; }));
        Tick();
    }
    void Calibrate() {
        ConnectAndChoose();
        RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
        RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
        RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
        WriteOtp();
    }
    CalibrationRecords::Panel Panel() { return P().Records()->PanelNow(); }
    // Delivers the records' news, as the refresh pass does, until `condition`
    // holds: the records' thread answers in its own time. Bounded.
    bool DeliverUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + Bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            P().Records()->Deliver();
            std::this_thread::yield();
        }
        return true;
    }
    // Waits until the queue has written everything (the retries of a failed
    // write come every 2 s), then delivers the news of it.
    bool WrittenAndDelivered() {
        if (!P().Records()->Store().WaitWritten(Bound))
            return false;
        return DeliverUntil([&] { return !P().Records()->StoreFailing(); });
    }
    // The messages the records said, as their first lines.
    std::vector<std::string> RecordsMessages() {
        std::vector<std::string> said;
        for (const ShownMessage& m : run.rig.messages) {
            EXPECT_EQ(m.title, "校准记录");
            said.push_back(m.text.substr(0, m.text.find('\n')));
        }
        return said;
    }
    void Disconnect() {
        P().Connection().OpenComClick();
        ASSERT_EQ(State(), WS::PortClosed);
        Tick();
    }

    std::vector<CalibrationRecord> Records() {
        std::vector<CalibrationRecord> records;
        EXPECT_TRUE(P().Records()->Store().Query({}, records)) << P().Records()->Store().LastError();
        return records;
    }
    // Each attempt as "step outcome" ("zero done", "span failed").
    static std::vector<std::string> Attempts(const CalibrationRecord& record) {
        std::vector<std::string> out;
        for (const auto& attempt : record.attempts)
            out.push_back(std::string(StepName(attempt.step)) + " " + OutcomeName(attempt.outcome));
        return out;
    }

    // The automatic calibration, with the controller in memory (AutoOtp as
    // given, the check at 0, 50 and 100 %): the transmitter follows its
    // pressure, 4 mA at 0 and 20 mA at the full scale of 600, with
    // `outputError` thousandths of a mA more between 200 and 400.
    void StartAuto(bool autoOtp) {
        Start(
            std::string("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n") +
            "[Controller]\r\nPort=COM9\r\nFullScale=600\r\nHoldSeconds=1\r\n[Check]\r\nPoints=0,50,100\r\n" +
            "AutoOtp=" + (autoOtp ? "1" : "0") + "\r\n");
        P().SetControllerStream(&controller);
    }
    bool AutoTickUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 6000; ++i) {
            if (condition())
                return true;
            const double p = controller.pressure;
            const auto value = static_cast<std::int32_t>(
                std::lround(4000 + 16000 * p / 600 + (p > 200 && p < 400 ? outputError : 0)));
            board.SetReg(Reg::MeasuredValue, static_cast<std::uint16_t>(value & 0xFFFF));
            board.SetReg(Reg::MeasuredValue + 1, static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
            Tick();
        }
        return condition();
    }

    // The controller outlives the program, which vents it as it ends.
    FakeController controller;
    double outputError = 0;
    BoardRun run{false};
    MemoryBoard& board = run.board;
};

// A record keeps the pressure controller that was connected as it opened (its
// *IDN? answer, for the certificate); one opened without it keeps none.
TEST_F(ProgramRecordsTest, ARecordKeepsThePressureControllerConnectedAsItOpened) {
    Start("[Controller]\r\nPort=COM9\r\nFullScale=600\r\n");
    P().SetControllerStream(&controller);
    ConnectAndChoose();
    ASSERT_TRUE(P().Controller().Connect(P().GetPlatform().MonotonicMs()));
    ASSERT_TRUE(TickUntil([&] { return !P().Controller().Identity().empty(); }));
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    ASSERT_TRUE(WrittenAndDelivered());
    std::vector<CalibrationRecord> records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front().header.referenceIdentity, "FAKE,PC-1,0,1.0");

    // The next transmitter, calibrated with the controller closed.
    P().Controller().Close();
    Disconnect();
    board.SetReg(52, 0x0099);
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    ASSERT_TRUE(WrittenAndDelivered());
    records = Records();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records.front().header.referenceIdentity, "");
}

TEST_F(ProgramRecordsTest, WholeCalibrationIsOnePassedRecordWithTheSerialTakenAtItsStart) {
    Start("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    ASSERT_NE(P().Records(), nullptr);
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    // The serial is the record's from its first step on, and saved: no
    // later outcome, crash or other instance gives it again.
    EXPECT_EQ(P().Settings().File().ReadInt("Setting", "SerialNoIndex", 0), 8);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    ASSERT_TRUE(TickUntil([&] { return P().View().txtGT.text == "Scale:2.5"; }));
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    WriteOtp();

    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    const CalibrationRecord& record = records[0];
    EXPECT_EQ(record.result, RecordResult::Passed);
    EXPECT_EQ(record.header.productionSerial, 432620007);
    EXPECT_EQ(record.header.identity.deviceId, BoardId);
    EXPECT_EQ(record.header.identity.boardSerialNumber, 100000u);
    EXPECT_EQ(record.header.identity.firmwareVersion, 325);
    EXPECT_EQ(record.header.programVersion, "1.2.345");
    EXPECT_EQ(record.header.selection.outputTypeName, "A1(4~20mA)");
    EXPECT_EQ(record.header.selection.rangeName, "4-20mA");
    EXPECT_EQ(record.header.selection.zeroSetValue, 4000);
    EXPECT_EQ(record.header.selection.spanSetValue, 20000);
    EXPECT_EQ(Attempts(record),
              (std::vector<std::string>{"zero done", "span done", "correction done", "otp done"}));
    // The board sets the scale factor as it finishes the span step; the
    // readouts of an attempt are those the board showed with its outcome,
    // read after the done bit, not left from the read before it.
    EXPECT_DOUBLE_EQ(record.attempts[1].readouts.scaleFactor, 2.5);
    EXPECT_DOUBLE_EQ(record.attempts[2].readouts.scaleFactor, 2.5);
    EXPECT_EQ(record.attempts[0].readouts.unit, "mA");
    // The trend's verdict as it stood when the step ended, where it had one.
    ASSERT_TRUE(record.attempts[3].stability.has_value());
    EXPECT_TRUE(record.attempts[3].stability->stable);
    EXPECT_FALSE(record.ended.utc.empty());

    // The counter moved on once, for this record.
    EXPECT_EQ(P().Settings().SerialNoIndex(), 8);
    EXPECT_EQ(P().Settings().File().ReadInt("Setting", "SerialNoIndex", 0), 8);
    EXPECT_TRUE(std::filesystem::exists(run.rig.folder.File("DVK3E.db")));
    EXPECT_TRUE(run.rig.messages.empty());
    EXPECT_FALSE(P().Records()->PanelNow().alarm);
}

// Each check that ends goes with the calibration's record, through the
// records' thread: its points (the operator's reading marked), and the
// record's check result and largest error are the last check's.
TEST_F(ProgramRecordsTest, ChecksAreKeptWithTheRecord) {
    Start("[Trend]\r\nSeconds=1\r\n[Check]\r\nPoints=0,100\r\nSettleSeconds=6\r\n");
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    CheckSession& check = P().Check();
    // The first check stopped at once, the second run on the board's output:
    // 4.000 mA at 0 %, then 20.080 mA (0.5 % of the span high) at 100 %.
    ASSERT_EQ(check.Start(), CheckStart::Started);
    check.Stop();
    ASSERT_EQ(check.Start(), CheckStart::Started);
    ASSERT_TRUE(run.TickUntil(
        [&] {
            if (const auto point = check.Run().CurrentPoint()) {
                board.SetReg(Reg::MeasuredValue, *point == 0 ? 4000 : 20080);
                board.SetReg(Reg::MeasuredValue + 1, 0);
            }
            return !check.Running();
        },
        4000));
    ASSERT_EQ(check.Run().Outcome(), CheckOutcome::Failed);
    P().Workflow().WriteOtpClick(); // asked, answered No: no write, the record stays open
    ASSERT_TRUE(WrittenAndDelivered());

    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    const CalibrationRecord& record = records[0];
    EXPECT_EQ(record.result, RecordResult::Open);
    ASSERT_EQ(record.checks.size(), 2u);
    EXPECT_EQ(record.checks[0].result, CheckResult::Stopped);
    EXPECT_EQ(record.checks[0].points[0].verdict, "pending");
    EXPECT_FALSE(record.checks[0].points[0].reading);
    const CheckRecord& last = record.checks[1];
    EXPECT_EQ(last.seq, 2);
    EXPECT_EQ(last.result, CheckResult::Failed);
    ASSERT_EQ(last.points.size(), 2u);
    EXPECT_EQ(last.points[0].percent, 0);
    EXPECT_EQ(last.points[0].verdict, "passed");
    EXPECT_EQ(last.points[1].ideal, 20.0);
    ASSERT_TRUE(last.points[1].reading);
    EXPECT_NEAR(*last.points[1].reading, 20.08, 1e-9);
    EXPECT_NEAR(last.points[1].errorPercent, 0.5, 1e-9);
    EXPECT_EQ(last.points[1].verdict, "failed");
    EXPECT_EQ(last.points[1].unit, "mA");
    EXPECT_FALSE(last.points[1].takenByOperator);
    EXPECT_EQ(record.checkResult, CheckResult::Failed);
    ASSERT_TRUE(record.checkMaxError);
    EXPECT_NEAR(*record.checkMaxError, 0.5, 1e-9);
}

// The readouts are kept with the digits the board's single-precision values
// have, so that the export shows 0.001232 and not 0.00123199995.
// The operator's name as the settings file and the records keep it.
TEST(RecordOperator, KeepsANameWithoutControlCharactersOrSurroundingBlanks) {
    const std::pair<std::string, std::string> cases[] = {
        {"王工", "王工"},
        {"  Zhang San  ", "Zhang San"},
        {"a\tb\r\nc", "abc"},
        {"\n\t ", ""},
        {std::string(60, 'x'), std::string(MaxOperatorLength, 'x')},
        // Forty characters, not bytes: a Chinese name is kept whole.
        {[] {
             std::string s;
             for (int i = 0; i < 45; ++i)
                 s += "王";
             return s;
         }(),
         [] {
             std::string s;
             for (std::size_t i = 0; i < MaxOperatorLength; ++i)
                 s += "王";
             return s;
         }()},
        {"\xff\xfeok", "ok"},
    };
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(CleanOperatorName(given), kept) << given;
}

TEST(RecordReadouts, KeepTheDecimalOfTheBoardsSinglePrecisionValue) {
    const struct {
        float board;
        double kept;
    } cases[] = {{0.001232f, 0.001232}, {926.2427f, 926.2427}, {2.5f, 2.5}, {0.0f, 0.0}, {-1.0e-7f, -1.0e-7}};
    for (const auto& c : cases)
        EXPECT_EQ(DecimalOfSingle(c.board), c.kept) << c.kept;
    EXPECT_TRUE(std::isnan(DecimalOfSingle(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(DecimalOfSingle(-std::numeric_limits<float>::infinity()),
              -std::numeric_limits<double>::infinity());
}

TEST_F(ProgramRecordsTest, FailedStepsAndTheirRepeatsAreAllKept) {
    Start();
    ConnectAndChoose();
    board.failNextStep = 0x00A5;
    P().Workflow().ZeroCalcuClick();
    ASSERT_TRUE(TickUntil([&] { return State() == WS::ZeroReady; }));
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    board.failNextStep = 0x0011;
    P().Workflow().GainCalcuClick();
    ASSERT_TRUE(TickUntil([&] { return State() == WS::ZeroDone; }));
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);

    const auto& current = P().Records()->Keeper().Current();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->result, RecordResult::Open);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Attempts(records[0]),
              (std::vector<std::string>{"zero failed", "zero done", "span failed", "span done"}));
    EXPECT_EQ(records[0].attempts[0].errorCode, 0x00A5);
    EXPECT_EQ(records[0].attempts[2].errorCode, 0x0011);
    // One record, one serial, however often its steps were repeated.
    EXPECT_EQ(records[0].header.productionSerial, 432620001);
    EXPECT_EQ(P().Settings().SerialNoIndex(), 2);
}

// A step's attempt waits for the readouts the board set with its done bit,
// but not forever: a board that never answers a read of them, or a line closed
// first, leaves the attempt kept with the readouts at hand.
class ReadoutsNeverCome : public ProgramRecordsTest, public testing::WithParamInterface<bool> {};

TEST_P(ReadoutsNeverCome, TheStepIsKeptAllTheSame) {
    const bool closeFirst = GetParam();
    Start();
    ConnectAndChoose();
    board.refusedFirst = 200;
    board.refusedCount = 10;
    P().Workflow().ZeroCalcuClick();
    ASSERT_TRUE(TickUntil([&] { return State() == WS::ZeroDone; }));
    ASSERT_TRUE(P().Records()->StepAwaitsReadouts());
    if (closeFirst)
        Disconnect();
    ASSERT_TRUE(TickUntil([&] { return !P().Records()->StepAwaitsReadouts(); }));
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_FALSE(records[0].attempts.empty());
    EXPECT_EQ(Attempts(records[0]).front(), "zero done");
}

INSTANTIATE_TEST_SUITE_P(RefusedOrPortClosed, ReadoutsNeverCome, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "PortClosedFirst" : "ReadsOfThemRefused";
                         });

// A program that ends with a calibration open (closed by the operator, or
// `--auto` ending before the OTP write) leaves no record "in progress".
TEST_F(ProgramRecordsTest, TheProgramEndingMidCalibrationAbandonsItsRecord) {
    Start();
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    run.rig.Rebuild();
    SqliteRecordStore file(run.rig.folder.File("DVK3E.db"));
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(file.Query({}, records)) << file.LastError();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, RecordResult::Abandoned);
    EXPECT_EQ(Attempts(records[0]), (std::vector<std::string>{"zero done"}));
}

TEST_F(ProgramRecordsTest, DisconnectMidCalibrationAbandonsAndASecondTransmitterGetsItsOwnRecord) {
    Start();
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    P().Workflow().GainCalcuClick();
    Disconnect();
    EXPECT_FALSE(P().Records()->Keeper().Current().has_value());

    // Another transmitter on the board.
    board.SetReg(52, 0x0099);
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);

    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    // Newest first.
    EXPECT_EQ(records[0].result, RecordResult::Open);
    EXPECT_NE(records[0].header.identity.deviceId, BoardId);
    EXPECT_EQ(Attempts(records[0]), (std::vector<std::string>{"zero done"}));
    EXPECT_EQ(records[1].result, RecordResult::Abandoned);
    EXPECT_EQ(records[1].header.identity.deviceId, BoardId);
    EXPECT_EQ(Attempts(records[1]), (std::vector<std::string>{"zero done", "span abandoned"}));
    // Each record keeps the serial it took, whatever its outcome: the next one is the next free one.
    EXPECT_EQ(records[1].header.productionSerial, 432620001);
    EXPECT_EQ(records[0].header.productionSerial, 432620002);
}

// An automatic run that failed, faulted or was stopped after it sent a step
// gives the calibration up: its record ends abandoned, as at a disconnect,
// never left open. One that sent nothing leaves the records as they were; one
// that passed without the OTP write leaves the record open for the write by
// hand.
enum class AutoTrouble : std::uint8_t {
    None,
    BoardFailsStep,
    BoardRefusesSpan,
    ControllerSilent,
    OperatorStop,
    OutputOff,
    ConnectionRefused
};

struct AutoRecordCase {
    const char* name;
    AutoStage at; // the trouble starts as this stage begins
    AutoTrouble trouble;
    bool autoOtp;
    AutoOutcome outcome;
    RecordResult result; // of the one record, when there is one
    std::vector<std::string> attempts;
    CheckResult check = CheckResult::None;
    bool recorded = true;
};

void PrintTo(const AutoRecordCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoRecordTest : public ProgramRecordsTest, public testing::WithParamInterface<AutoRecordCase> {
protected:
    void Strike(AutoTrouble trouble) {
        switch (trouble) {
        case AutoTrouble::None:
            break;
        case AutoTrouble::BoardFailsStep:
            board.failNextStep = 0x00A5;
            break;
        case AutoTrouble::BoardRefusesSpan:
            board.writeFaults.push_back({Reg::CommandRegister, Cmd::Span, MemoryBoard::Fate::Refused, 1});
            break;
        case AutoTrouble::ControllerSilent:
            controller.silent = true;
            break;
        case AutoTrouble::OperatorStop:
            P().Auto().Stop();
            break;
        case AutoTrouble::OutputOff:
            outputError = 80;
            break;
        case AutoTrouble::ConnectionRefused:
            controller.refuseOpen = "connection refused";
            break;
        }
    }
};

TEST_P(AutoRecordTest, EndsItsRecordWithItsOutcome) {
    const AutoRecordCase& c = GetParam();
    StartAuto(c.autoOtp);
    ConnectAndChoose();
    bool struck = false;
    if (c.at == AutoStage::Connect) {
        Strike(c.trouble);
        struck = true;
    }
    P().Auto().SetStageListener([&](AutoStage stage) {
        if (stage == c.at && !struck) {
            struck = true;
            Strike(c.trouble);
        }
    });
    ASSERT_TRUE(P().Auto().Start());
    ASSERT_TRUE(AutoTickUntil([&] { return !P().Auto().Running(); }));
    EXPECT_TRUE(struck);
    EXPECT_EQ(P().Auto().Outcome(), c.outcome) << P().Auto().Reason();
    // A step still running on the board ends there later: the record stays as it closed.
    for (int i = 0; i < 40; ++i)
        Tick();
    const auto records = Records();
    ASSERT_EQ(records.size(), c.recorded ? 1u : 0u);
    if (!c.recorded)
        return;
    EXPECT_EQ(records[0].result, c.result);
    EXPECT_EQ(Attempts(records[0]), c.attempts);
    EXPECT_EQ(records[0].checkResult, c.check);
    EXPECT_EQ(records[0].header.productionSerial, 432620007);
    EXPECT_EQ(records[0].ended.utc.empty(), c.result == RecordResult::Open);
    EXPECT_EQ(P().Records()->Keeper().Current().has_value(), c.result == RecordResult::Open);
}

const std::vector<std::string> StepsDone{"zero done", "span done", "correction done"};

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoRecordTest,
    testing::Values(AutoRecordCase{"BoardFailsTheZeroStep",
                                   AutoStage::ZeroPressure,
                                   AutoTrouble::BoardFailsStep,
                                   true,
                                   AutoOutcome::Failed,
                                   RecordResult::Abandoned,
                                   {"zero failed"}},
                    AutoRecordCase{"BoardDoesNotTakeTheSpanStep",
                                   AutoStage::SpanPressure,
                                   AutoTrouble::BoardRefusesSpan,
                                   true,
                                   AutoOutcome::Failed,
                                   RecordResult::Abandoned,
                                   {"zero done", "span failed"}},
                    AutoRecordCase{"ControllerStopsAnswering",
                                   AutoStage::SpanPressure,
                                   AutoTrouble::ControllerSilent,
                                   true,
                                   AutoOutcome::Fault,
                                   RecordResult::Abandoned,
                                   {"zero done"}},
                    AutoRecordCase{"StopWhileAStepRuns",
                                   AutoStage::SpanStep,
                                   AutoTrouble::OperatorStop,
                                   true,
                                   AutoOutcome::Stopped,
                                   RecordResult::Abandoned,
                                   {"zero done", "span abandoned"}},
                    AutoRecordCase{"StopAsTheCheckBegins", AutoStage::Check, AutoTrouble::OperatorStop, true,
                                   AutoOutcome::Stopped, RecordResult::Abandoned, StepsDone},
                    AutoRecordCase{"CheckFailed", AutoStage::Check, AutoTrouble::OutputOff, true,
                                   AutoOutcome::Failed, RecordResult::Abandoned, StepsDone,
                                   CheckResult::Failed},
                    AutoRecordCase{"ControllerRefusesTheConnection",
                                   AutoStage::Connect,
                                   AutoTrouble::ConnectionRefused,
                                   true,
                                   AutoOutcome::Fault,
                                   RecordResult::Open,
                                   {},
                                   CheckResult::None,
                                   false},
                    AutoRecordCase{"PassedWithoutTheOtpWrite", AutoStage::Vent, AutoTrouble::None, false,
                                   AutoOutcome::Passed, RecordResult::Open, StepsDone, CheckResult::Passed},
                    AutoRecordCase{"PassedWithTheOtpWrite",
                                   AutoStage::Vent,
                                   AutoTrouble::None,
                                   true,
                                   AutoOutcome::Passed,
                                   RecordResult::Passed,
                                   {"zero done", "span done", "correction done", "otp done"},
                                   CheckResult::Passed}),
    [](const testing::TestParamInfo<AutoRecordCase>& p) { return std::string(p.param.name); });

// After an automatic run gave up at a failed check, the operator may still
// write the OTP by hand (answering Yes): that burn is recorded, in a record
// of its own that goes on with the transmitter's serial.
TEST_F(ProgramRecordsTest, TheOtpWrittenByHandAfterAFailedAutomaticRunIsRecorded) {
    StartAuto(true);
    ConnectAndChoose();
    outputError = 80;
    ASSERT_TRUE(P().Auto().Start());
    ASSERT_TRUE(AutoTickUntil([&] { return !P().Auto().Running(); }));
    ASSERT_EQ(P().Auto().Outcome(), AutoOutcome::Failed) << P().Auto().Reason();
    ASSERT_EQ(State(), WS::CorrectionDone);
    run.rig.answerYes = true;
    WriteOtp();
    EXPECT_EQ(run.rig.questions, std::vector<std::string>{CheckFailedOtpQuestion});

    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, RecordResult::Passed);
    EXPECT_EQ(Attempts(records[0]), std::vector<std::string>{"otp done"});
    EXPECT_EQ(records[0].header.productionSerial, 432620007);
    EXPECT_EQ(records[1].result, RecordResult::Abandoned);
    EXPECT_EQ(records[1].checkResult, CheckResult::Failed);
    EXPECT_EQ(records[1].header.productionSerial, 432620007);
    // One serial for the transmitter.
    EXPECT_EQ(P().Settings().SerialNoIndex(), 8);
}

// An OTP write the board did not take, or took without a new bank, is never
// a pass: the record fails with the serial it took, and the write went out once.
struct OtpTroubleCase {
    const char* name;
    MemoryBoard::Fate fate;
    bool newBank; // the board's OTP bank count rises when it carries the write out
};

void PrintTo(const OtpTroubleCase& c, std::ostream* os) {
    *os << c.name;
}

class OtpRecordTest : public ProgramRecordsTest, public testing::WithParamInterface<OtpTroubleCase> {};

TEST_P(OtpRecordTest, IsNeverPassedUnlessTheBankCountRoseByOne) {
    const OtpTroubleCase& c = GetParam();
    Start("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    board.writeFaults.push_back({Reg::CommandRegister, Cmd::WriteOtp, c.fate, 1});
    board.otpTakesBank = c.newBank;
    P().Workflow().WriteOtpClick();
    P().Workflow().WriteOtpClick(); // a double-click
    ASSERT_TRUE(TickUntil([&] { return !P().Workflow().OtpInProgress(); }));
    EXPECT_EQ(State(), WS::CorrectionDone);

    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, RecordResult::Failed);
    EXPECT_EQ(Attempts(records[0]),
              (std::vector<std::string>{"zero done", "span done", "correction done", "otp failed"}));
    // The record keeps the serial it took at its start, and it is not given again.
    EXPECT_EQ(records[0].header.productionSerial, 432620007);
    EXPECT_EQ(P().Settings().SerialNoIndex(), 8);
    const auto otpFrames = std::count_if(board.requests.begin(), board.requests.end(),
                                         [](const std::string& r) { return r.starts_with("010600BE4003"); });
    EXPECT_EQ(otpFrames, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtpRecordTest,
    testing::Values(OtpTroubleCase{"Dropped", MemoryBoard::Fate::Dropped, true},
                    OtpTroubleCase{"Refused", MemoryBoard::Fate::Refused, true},
                    OtpTroubleCase{"EchoLost", MemoryBoard::Fate::Unanswered, true},
                    OtpTroubleCase{"IgnoredAfterTheEcho", MemoryBoard::Fate::Ignored, true},
                    OtpTroubleCase{"DoneWithoutANewBank", MemoryBoard::Fate::Unanswered, false}),
    [](const testing::TestParamInfo<OtpTroubleCase>& p) { return std::string(p.param.name); });

// A transmitter burned again after a Yes gets a record of that burn, with the
// serial it passed with; the counter moves on once.
TEST_F(ProgramRecordsTest, ABurnAgainIsRecordedWithTheTransmittersSerial) {
    Start("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    board.otpOnce = false;
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    P().Workflow().WriteOtpClick();
    ASSERT_TRUE(TickUntil([&] { return !P().Workflow().OtpInProgress(); }));
    ASSERT_EQ(Records().size(), 1u);

    run.rig.answerYes = false;
    P().Workflow().WriteOtpClick();
    EXPECT_EQ(run.rig.questions, std::vector<std::string>{"该变送器已写入 1 次，确定再次写入？"});
    EXPECT_EQ(Records().size(), 1u);
    run.rig.answerYes = true;
    P().Workflow().WriteOtpClick();
    ASSERT_TRUE(TickUntil([&] { return !P().Workflow().OtpInProgress(); }));

    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, RecordResult::Passed);
    EXPECT_EQ(Attempts(records[0]), std::vector<std::string>{"otp done"});
    EXPECT_EQ(records[0].header.productionSerial, 432620007);
    EXPECT_EQ(records[0].header.identity.deviceId, BoardId);
    EXPECT_EQ(records[1].result, RecordResult::Passed);
    EXPECT_EQ(records[1].header.productionSerial, 432620007);
    EXPECT_EQ(P().Settings().SerialNoIndex(), 8);
}

TEST_F(ProgramRecordsTest, RecordsOffLeaveNoFileAndTheRunAsItWas) {
    Start("[Records]\r\nEnabled=0\r\n");
    EXPECT_EQ(P().Records(), nullptr);
    EXPECT_EQ(P().RecordsProblem(), "");
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    WriteOtp();
    EXPECT_FALSE(std::filesystem::exists(run.rig.folder.File("DVK3E.db")));
    EXPECT_EQ(P().Settings().SerialNoIndex(), 1);
    EXPECT_TRUE(run.rig.messages.empty());
}

// A setting the records cannot use never switches them off: they go to the
// local file, and the window says why, once, in its own language.
TEST_F(ProgramRecordsTest, ADatabaseSettingThatCannotBeUsedFallsBackToTheLocalFile) {
    struct Case {
        const char* settings;
        const char* message; // "" for a setting that is used
    };
    const Case cases[] = {
        {"[Records]\r\nEnabled=7\r\n", ""},
        {"[Records]\r\nEnabled=1\r\nDatabase=\r\n", ""},
        {"[Records]\r\nDatabase=\"postgresql://records.line/dvk3e\"\r\n", RecordsText::NotAConnectionString},
        {"[Records]\r\nDatabase=records.line/dvk3e\r\n", RecordsText::NotAConnectionString},
        {"[Records]\r\nDatabase=host='records\r\n", RecordsText::NotAConnectionString},
        {"[Records]\r\nDatabase=postgresql://u:secret@host/db\r\n", RecordsText::CarriesPassword},
    };
    for (const Case& c : cases) {
        run.rig.folder.Write("DVK3E.INI", c.settings);
        std::filesystem::remove(run.rig.folder.File("DVK3E.db"));
        run.rig.messages.clear();
        run.rig.Rebuild();
        run.rig.Start();
        ASSERT_NE(P().Records(), nullptr) << c.settings;
        EXPECT_EQ(P().RecordsProblem(), c.message) << c.settings;
        const bool used = std::string(c.message).empty();
        std::vector<ShownMessage> said;
        if (!used)
            said.push_back({c.message, "校准记录", MessageIcon::Critical});
        EXPECT_EQ(run.rig.messages, said) << c.settings;
        EXPECT_EQ(P().Records()->PanelNow().text, used ? "" : "记录: 数据库设置无效") << c.settings;
        EXPECT_EQ(P().Records()->PanelNow().alarm, !used) << c.settings;
        // Recording goes on, into the local file.
        ConnectAndChoose();
        RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
        EXPECT_EQ(Records().size(), 1u) << c.settings;
        Disconnect();
    }
}

namespace fs = std::filesystem;

// A records file of one record, as an earlier run left it.
void WriteRecordsFile(const std::string& path) {
    SqliteRecordStore store(path);
    RecordHeader header;
    header.uuid = "earlier";
    ASSERT_TRUE(store.OpenRecord(header)) << store.LastError();
}

// The records file as a bench can find it, and what the operator does about it.
struct UnusableFileCase {
    const char* name;
    std::function<void(const TempFolder&)> spoil;
    std::function<void(const TempFolder&)> mend;
};

class UnusableRecordsFile : public ProgramRecordsTest,
                            public testing::WithParamInterface<UnusableFileCase> {};

TEST_P(UnusableRecordsFile, IsSaidOnceShownRedAndItsRecordsWrittenOnceItIsMended) {
    GetParam().spoil(run.rig.folder);
    Start();
    // Said at the start, before any transmitter is calibrated: the file is
    // checked on the records' thread, and the answer comes through Deliver.
    ASSERT_TRUE(DeliverUntil([&] { return P().Records()->StoreFailing(); }));
    EXPECT_EQ(RecordsMessages(), std::vector<std::string>{RecordsText::StoreFailed});
    EXPECT_EQ(Panel().text, "记录: 无法写入");
    EXPECT_TRUE(Panel().alarm);

    Calibrate();
    // The whole calibration waits in the queue's memory; the queue's own
    // news of the failed write is not said again.
    EXPECT_EQ(Panel().text, "记录未写入: 1");
    EXPECT_TRUE(Panel().alarm);
    ASSERT_TRUE(DeliverUntil([&] { return !P().Records()->Store().Problem().empty(); }));
    P().Records()->Deliver();
    EXPECT_EQ(Panel().text, "记录未写入: 1");
    EXPECT_EQ(run.rig.messages.size(), 1u);

    GetParam().mend(run.rig.folder);
    ASSERT_TRUE(WrittenAndDelivered()) << P().Records()->Store().Problem();
    EXPECT_EQ(Panel().text, "");
    EXPECT_FALSE(Panel().alarm);
    auto records = Records();
    // A read-only file still holds the record an earlier run wrote.
    std::erase_if(records, [](const CalibrationRecord& r) { return r.header.uuid == "earlier"; });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, RecordResult::Passed);
    EXPECT_EQ(records[0].header.productionSerial, 432620001);
    EXPECT_EQ(Attempts(records[0]),
              (std::vector<std::string>{"zero done", "span done", "correction done", "otp done"}));
    EXPECT_EQ(run.rig.messages.size(), 1u);
}

// Moved aside, as the operator would, so that a new file can be made.
void MoveAside(const TempFolder& folder) {
    fs::rename(folder.File("DVK3E.db"), folder.File("DVK3E.db.bad"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableRecordsFile,
    testing::Values(UnusableFileCase{"Directory",
                                     [](const TempFolder& f) { fs::create_directory(f.File("DVK3E.db")); },
                                     [](const TempFolder& f) { fs::remove(f.File("DVK3E.db")); }},
                    UnusableFileCase{"ReadOnly",
                                     [](const TempFolder& f) {
                                         WriteRecordsFile(f.File("DVK3E.db"));
                                         fs::permissions(f.File("DVK3E.db"),
                                                         fs::perms::owner_read | fs::perms::group_read);
                                     },
                                     [](const TempFolder& f) {
                                         fs::permissions(f.File("DVK3E.db"), fs::perms::owner_write,
                                                         fs::perm_options::add);
                                     }},
                    UnusableFileCase{"Corrupt",
                                     [](const TempFolder& f) {
                                         std::string noise;
                                         for (int i = 0; i < 8192; ++i)
                                             noise += static_cast<char>((i * 7919) % 251);
                                         f.Write("DVK3E.db", noise);
                                     },
                                     MoveAside},
                    UnusableFileCase{"Truncated",
                                     [](const TempFolder& f) {
                                         WriteRecordsFile(f.File("DVK3E.db"));
                                         fs::resize_file(f.File("DVK3E.db"),
                                                         fs::file_size(f.File("DVK3E.db")) / 2);
                                     },
                                     MoveAside}),
    [](const testing::TestParamInfo<UnusableFileCase>& p) { return std::string(p.param.name); });

#ifndef _WIN32
// The records file on a disk that fills up during a calibration: a small
// tmpfs, where mounting one is permitted (as root on Linux).
TEST_F(ProgramRecordsTest, AFullDiskHoldsTheRecordsUntilThereIsRoomAgain) {
    const std::string disk = run.rig.folder.Path();
    if (mount("dvk3e-test", disk.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    Start();
    ASSERT_TRUE(run.rig.messages.empty());
    ConnectAndChoose();
    // The records file is there, made on the records' thread, before the disk
    // fills: what fills up is a calibration's writes, not the file's making.
    ASSERT_TRUE(Records().empty());
    // Everything the disk has left goes to another file.
    {
        std::ofstream filler(run.rig.folder.File("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
    RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
    RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
    WriteOtp();
    ASSERT_TRUE(DeliverUntil([&] { return P().Records()->StoreFailing(); }));
    const auto said = RecordsMessages();
    EXPECT_EQ(std::count(said.begin(), said.end(), RecordsText::StoreFailed), 1) << said.size();
    EXPECT_TRUE(Panel().alarm);
    EXPECT_EQ(Panel().text, "记录未写入: 1");

    fs::remove(run.rig.folder.File("filler"));
    ASSERT_TRUE(WrittenAndDelivered());
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, RecordResult::Passed);
    EXPECT_EQ(records[0].attempts.size(), 4u);
}

// A program killed at any moment after a record took its serial (here: the
// OTP write sent, no answer yet) leaves the serial taken: the next record,
// in the next run, takes the next one.
TEST_F(ProgramRecordsTest, AKilledProgramsSerialIsNeverGivenAgain) {
    run.rig.folder.Write("DVK3E.INI", "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    int dead[2];
    ASSERT_EQ(pipe(dead), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(dead[0]);
        Start();
        ConnectAndChoose();
        RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
        RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
        RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
        P().Workflow().WriteOtpClick();
        Tick();
        // The record as far as it went is in the file (the queue writes it
        // on its own thread), the OTP write's outcome not yet.
        if (!P().Records()->Store().WaitWritten(Bound))
            _exit(2);
        raise(SIGKILL);
        _exit(1);
    }
    ASSERT_GT(child, 0);
    close(dead[1]);
    // The pipe ends when the child does, however it ends.
    pollfd end{dead[0], POLLIN, 0};
    ASSERT_EQ(poll(&end, 1, 60000), 1);
    close(dead[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    Start();
    const auto before = Records();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].result, RecordResult::Open);
    EXPECT_EQ(before[0].header.productionSerial, 432620007);
    Calibrate();
    const auto after = Records();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].result, RecordResult::Passed);
    EXPECT_EQ(after[0].header.productionSerial, 432620008);
}
#endif

// The one way every trouble of the records reaches the operator, whoever
// finds it (the check of the file, the queue's news of its writes): said once
// when it begins, shown until it is over.
TEST(RecordsAlarm, SaidOnceEachTimeTroubleBeginsAndShownUntilItIsOver) {
    TempFolder folder;
    CalibrationRecords records(std::make_unique<SqliteRecordStore>(folder.File("DVK3E.db")), "bench", "1.2.3",
                               {});
    std::vector<std::string> said;
    records.SetOnAlarm([&](const std::string& text) { said.push_back(text.substr(0, text.find('\n'))); });
    // The check runs on the records' thread.
    std::atomic<bool> usable = false;
    std::atomic<int> checked = 0;
    records.SetStoreCheck([&](std::string& reason) {
        ++checked;
        reason = "disk full";
        return usable.load();
    });
    // Whatever was asked of the records' thread before is answered and
    // delivered: a request behind it is, and requests are answered in order.
    const auto settle = [&] {
        bool answered = false;
        records.Store().Ask<int>([](RecordStore&) { return 0; }, [&](int) { answered = true; });
        const auto end = std::chrono::steady_clock::now() + Bound;
        while (!answered && std::chrono::steady_clock::now() < end) {
            records.Deliver();
            std::this_thread::yield();
        }
        ASSERT_TRUE(answered);
    };
    constexpr std::int64_t Every = CalibrationRecords::RetryIntervalMs;
    struct Step {
        std::function<void()> act;
        int checked;
        std::size_t said;
        const char* panel;
    };
    const Step steps[] = {
        // The check at the start finds the file unusable.
        {[] {}, 1, 1, "记录: 无法写入"},
        {[&] { records.CheckAgain(0); }, 2, 1, "记录: 无法写入"},
        {[&] { usable = true; }, 2, 1, "记录: 无法写入"},
        // Not yet: the file is checked again every RetryIntervalMs.
        {[&] { records.CheckAgain(Every - 1); }, 2, 1, "记录: 无法写入"},
        {[&] { records.CheckAgain(Every); }, 3, 1, ""},
        // Nothing stands: nothing is checked.
        {[&] { records.CheckAgain(2 * Every); }, 3, 1, ""},
        // A write's failure is the queue's to end, not the check's.
        {[&] { records.StoreFailed("a queued write could not be written"); }, 3, 2, "记录: 无法写入"},
        {[&] { records.CheckAgain(3 * Every); }, 3, 2, "记录: 无法写入"},
        {[&] { records.StoreFailed("nor now"); }, 3, 2, "记录: 无法写入"},
        {[&] { records.StoreRecovered(); }, 3, 2, ""},
        {[&] { records.SerialSaved(false); }, 3, 3, "记录: 序号未保存"},
        {[&] { records.SerialSaved(false); }, 3, 3, "记录: 序号未保存"},
        {[&] { records.SerialSaved(true); }, 3, 3, ""},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        settle();
        EXPECT_EQ(checked.load(), steps[i].checked) << "step " << i;
        EXPECT_EQ(said.size(), steps[i].said) << "step " << i;
        EXPECT_EQ(records.PanelNow().text, steps[i].panel) << "step " << i;
        EXPECT_EQ(records.PanelNow().alarm, std::string(steps[i].panel) != "") << "step " << i;
    }
    EXPECT_EQ(said, (std::vector<std::string>{RecordsText::StoreFailed, RecordsText::StoreFailed,
                                              RecordsText::SerialUnsaved}));
}

// The line database stops answering (every process of the server stopped)
// while the bench calibrates a transmitter: the program's thread goes on
// polling and stepping as if nothing were wrong, the record lands in the
// bench's file, and it reaches the server once the server answers again.
TEST_F(ProgramRecordsTest, AServerThatStopsAnsweringNeverHoldsThePollingUp) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    Start("[Records]\r\nDatabase=" + server.ConnectionString() + "\r\n");
    ASSERT_NE(P().Records(), nullptr);
    ConnectAndChoose();
    std::vector<int> stopped = server.Processes();
    for (const int pid : stopped)
        kill(pid, SIGSTOP);
    const auto resume = [&] {
        for (const int pid : stopped)
            kill(pid, SIGCONT);
        stopped.clear();
    };
    // The whole calibration, polled tick by tick, on a thread that would be
    // held for the server's statement limit (5 s and more) at the first
    // database call made on it; it is given less than that.
    const std::uint32_t before = P().Engine().Link().ReceivedCount;
    auto calibration = std::async(std::launch::async, [&] {
        RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
        RunStep(&CalibrationWorkflow::GainCalcuClick, WS::SpanDone);
        RunStep(&CalibrationWorkflow::CalcuCorrectClick, WS::CorrectionDone);
        WriteOtp();
    });
    const bool prompt = calibration.wait_for(std::chrono::seconds(4)) == std::future_status::ready;
    if (!prompt)
        resume();
    calibration.wait();
    ASSERT_TRUE(prompt) << "the polling waited for the database";
    EXPECT_GT(P().Engine().Link().ReceivedCount, before + 10);

    resume();
    P().Records()->Store().ForwardPending();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::vector<std::string>> rows;
    while (std::chrono::steady_clock::now() < end) {
        rows = server.Rows("SELECT result FROM records");
        if (rows == std::vector<std::vector<std::string>>{{"passed"}})
            break;
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"passed"}}));
}

TEST(RecordsPanel, SaysWhatIsWrongFirstAndWhatWaits) {
    struct Case {
        RecordsState state;
        const char* text;
        bool alarm;
    };
    const Case cases[] = {
        {{}, "", false},
        {{.pending = 3}, "记录: 离线 3 条待上传", false},
        {{.storeFailing = true, .held = 2, .pending = 3}, "记录未写入: 2", true},
        {{.storeFailing = true}, "记录: 无法写入", true},
        {{.storeFailing = true, .databaseSettingUnused = true}, "记录: 无法写入", true},
        {{.databaseSettingUnused = true, .serialUnsaved = true}, "记录: 数据库设置无效", true},
        {{.serialUnsaved = true, .pending = 1}, "记录: 序号未保存", true},
    };
    for (const Case& c : cases) {
        const CalibrationRecords::Panel panel = RecordsPanelText(c.state);
        EXPECT_EQ(panel.text, c.text);
        EXPECT_EQ(panel.alarm, c.alarm) << c.text;
    }
}

} // namespace

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "app/calibration_records.h"
#include "support/postgres_server.h"
#include "support/program_rig.h"

namespace {

using WS = WorkflowState;

constexpr const char* BoardId = "123456789ABCDEF000010002";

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
    void RunStep(void (CalibrationWorkflow::*click)(), WS done) {
        (P().Workflow().*click)();
        ASSERT_TRUE(TickUntil([&] { return State() == done; }));
    }
    void WriteOtp() {
        P().Workflow().WriteOtpClick();
        ASSERT_TRUE(TickUntil([&] { return P().View().cmWriteOTP.backColour == Colours::Red; }));
        Tick();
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

    BoardRun run{false};
    MemoryBoard& board = run.board;
};

TEST_F(ProgramRecordsTest, WholeCalibrationIsOnePassedRecordAndTheSerialMovesOn) {
    Start("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    ASSERT_NE(P().Records(), nullptr);
    ConnectAndChoose();
    RunStep(&CalibrationWorkflow::ZeroCalcuClick, WS::ZeroDone);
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
    EXPECT_DOUBLE_EQ(record.attempts[2].readouts.scaleFactor, 2.5);
    EXPECT_EQ(record.attempts[0].readouts.unit, "mA");
    // The trend's verdict as it stood when the step ended, where it had one.
    ASSERT_TRUE(record.attempts[3].stability.has_value());
    EXPECT_TRUE(record.attempts[3].stability->stable);
    EXPECT_FALSE(record.ended.utc.empty());

    // The counter has moved on and is saved.
    EXPECT_EQ(P().Settings().SerialNoIndex(), 8);
    EXPECT_EQ(P().Settings().File().ReadInt("Setting", "SerialNoIndex", 0), 8);
    EXPECT_TRUE(std::filesystem::exists(run.rig.folder.File("DVK3E.db")));
}

// The readouts are kept with the digits the board's single-precision values
// have, so that the export shows 0.001232 and not 0.00123199995.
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
    EXPECT_EQ(P().Settings().SerialNoIndex(), 1);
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
    // Nothing passed: the counter stays.
    EXPECT_EQ(records[0].header.productionSerial, records[1].header.productionSerial);
}

// An OTP write the board did not take, or took without a new bank, is never
// a pass: the record fails, the serial stays, and the write went out once.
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
    EXPECT_EQ(P().Settings().SerialNoIndex(), 7);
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

TEST_F(ProgramRecordsTest, SettingsTheRecordsCannotUse) {
    struct Case {
        const char* settings;
        bool on;
        bool problem;
    };
    const Case cases[] = {
        {"[Records]\r\nEnabled=7\r\n", true, false},
        {"[Records]\r\nEnabled=1\r\nDatabase=\r\n", true, false},
        {"[Records]\r\nDatabase=postgresql://u:secret@host/db\r\n", false, true},
    };
    for (const Case& c : cases) {
        run.rig.folder.Write("DVK3E.INI", c.settings);
        run.rig.Rebuild();
        run.rig.Start();
        EXPECT_EQ(P().Records() != nullptr, c.on) << c.settings;
        EXPECT_EQ(!P().RecordsProblem().empty(), c.problem) << c.settings;
    }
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

TEST(RecordsPanel, SaysWhatWaitsOrWhatIsWrong) {
    EXPECT_EQ(RecordsPanelText(0, ""), "");
    EXPECT_EQ(RecordsPanelText(3, ""), "记录: 离线 3 条待上传");
    EXPECT_EQ(RecordsPanelText(0, "no"), "记录: no");
}

} // namespace

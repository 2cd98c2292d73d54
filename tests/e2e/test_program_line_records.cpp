// The OTP write over a real pseudo-terminal, and the calibration record it
// leaves. Built only with the records.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/calibration_records.h"
#include "app/program.h"
#include "sim/simulator_runner.h"
#include "support/program_on_pty.h"

namespace {

// The OTP write over the line, dropped on its way, refused with an exception,
// or clicked twice: it leaves once, and the record never passes on a write the
// board did not take.
enum class OtpPress { Dropped, Refused, DoubleClick };

struct OtpLineCase {
    const char* name;
    OtpPress press;
};

void PrintTo(const OtpLineCase& c, std::ostream* os) {
    *os << c.name;
}

class OtpOverTheLine : public testing::TestWithParam<OtpLineCase> {};

TEST_P(OtpOverTheLine, LeavesOnceAndPassesOnlyOnANewBank) {
    const OtpLineCase& c = GetParam();
    SimulatorOptions board = LinkRig::QuietBoard();
    board.verbose = true; // the board's log on stderr: every frame that reached it
    for (std::size_t i = 0; i < board.board.stepMs.size(); ++i)
        board.board.stepMs[i] = 300;
    if (c.press != OtpPress::DoubleClick)
        board.faults.writes.push_back({c.press == OtpPress::Dropped ? WriteFate::Dropped : WriteFate::Refused,
                                       Reg::CommandRegister, Cmd::WriteOtp, 1});
    ProgramOnPty rig(board);
    ASSERT_TRUE(rig.ConnectAndIdentify());
    rig.P().OperatorSelect(MainList::cboDeviceType, 1);
    rig.P().OperatorSelect(MainList::cboFunctionSelect, 1);
    rig.P().OperatorSelect(MainList::cboDeviceSubType, 1);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroReady; }));
    CalibrationWorkflow& w = rig.P().Workflow();
    w.ZeroCalcuClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::ZeroDone; }, 15000));
    w.GainCalcuClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::SpanDone; }, 15000));
    w.CalcuCorrectClick();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.State() == WorkflowState::CorrectionDone; }, 15000));

    const int serialBefore = rig.P().Settings().SerialNoIndex();
    w.WriteOtpClick();
    w.WriteOtpClick();
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            if (w.OtpInProgress())
                w.WriteOtpClick(); // pressed on and on while the write is out
            return !w.OtpInProgress();
        },
        15000));
    rig.RunFor(500);
    EXPECT_EQ(rig.Sim().WritesSeen(Reg::CommandRegister, Cmd::WriteOtp), 1u);
    const int banks = rig.Sim().Registers()[Reg::BankFlags] & BankBit::OtpBanks;
    if (c.press == OtpPress::DoubleClick) {
        EXPECT_EQ(rig.State(), WorkflowState::OtpWriting);
        EXPECT_EQ(banks, BankBit::FirstOtpBank);
    } else {
        EXPECT_EQ(rig.State(), WorkflowState::CorrectionDone);
        EXPECT_EQ(rig.Status(), CommandNotAcceptedText);
        EXPECT_EQ(banks, 0);
    }
    ASSERT_NE(rig.P().Records(), nullptr);
    std::vector<CalibrationRecord> records;
    ASSERT_TRUE(rig.P().Records()->Store().Query({}, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result,
              c.press == OtpPress::DoubleClick ? RecordResult::Passed : RecordResult::Failed);
    // The record took its serial when it opened: no outcome of the OTP write moves the counter.
    EXPECT_EQ(records[0].header.productionSerial % 10000, serialBefore - 1);
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), serialBefore);
}

INSTANTIATE_TEST_SUITE_P(Presses, OtpOverTheLine,
                         testing::Values(OtpLineCase{"Dropped", OtpPress::Dropped},
                                         OtpLineCase{"Refused", OtpPress::Refused},
                                         OtpLineCase{"DoubleClick", OtpPress::DoubleClick}),
                         [](const testing::TestParamInfo<OtpLineCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace

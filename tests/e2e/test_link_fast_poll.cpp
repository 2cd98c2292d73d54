// Line-rate polling against a board that answers late or not at all, over a
// pseudo-terminal at the speed of a real 9600 baud line: no word of the image
// is ever one the board does not hold at that register, every block is read,
// and the measured value follows the board.

#include <gtest/gtest.h>

#include <algorithm>

#include "board/register_map.h"
#include "support/link_rig.h"

namespace {

struct SlowLineCase {
    const char* name;
    LineFault fault;
    unsigned everyNth; // 1: every reply
    int lateMs;
};

void PrintTo(const SlowLineCase& c, std::ostream* os) {
    *os << c.name;
}

class FastPollSlowLine : public testing::TestWithParam<SlowLineCase> {};

TEST_P(FastPollSlowLine, NoWordFromAnotherRequestAndTheValueFollowsTheBoard) {
    const SlowLineCase& c = GetParam();
    SimulatorOptions options = LinkRig::QuietBoard();
    options.pace = true;
    options.faults[c.fault].everyNth = c.everyNth;
    options.faults.lateMs = c.lateMs;
    LinkRig rig(options);
    ASSERT_TRUE(rig.Started()) << rig.StartError();
    rig.UseFastPoll();
    ASSERT_TRUE(rig.Connect());

    // Every word in the image is 0 (not read yet) or the board's at that
    // register; looked at after every event of the loop.
    std::vector<int> wrong;
    const auto noWrongWord = [&] {
        const auto board = rig.Sim().Registers();
        const auto image = rig.Image().Words();
        for (int reg = 0; reg < RegisterImage::Size; ++reg) {
            const auto at = static_cast<std::size_t>(reg);
            if (reg != Reg::MeasuredValue && reg != Reg::MeasuredValue + 1 && image[at] != 0 &&
                image[at] != board[at] && std::find(wrong.begin(), wrong.end(), reg) == wrong.end())
                wrong.push_back(reg);
        }
    };
    const auto measured = [&] { return rig.Image().MeasuredValue(); };
    const auto boardMeasured = [&] {
        RegisterImage board;
        const auto words = rig.Sim().Registers();
        for (int reg = 0; reg < RegisterImage::Size; ++reg)
            board.SetWord(reg, words[static_cast<std::size_t>(reg)]);
        return board.MeasuredValue();
    };

    // The whole map is read, word for word as the board has it.
    ASSERT_TRUE(rig.RunUntil(
        [&] {
            noWrongWord();
            return rig.Differences().empty();
        },
        30000))
        << rig.Differences().size() << " registers never read, " << wrong.size()
        << " held a word of another register";
    EXPECT_NE(measured(), 0);
    // The pressure goes to the span point: the value the image holds follows,
    // twice over, so it is read again and again, not once by chance.
    for (const double pressure : {1.0, 0.0}) {
        rig.Sim().WithModel([&](BoardModel& model) { model.SetPressure(pressure); });
        ASSERT_TRUE(rig.RunUntil(
            [&] {
                noWrongWord();
                return measured() == boardMeasured();
            },
            15000))
            << "the value stuck at " << measured() << " while the board has " << boardMeasured();
    }
    EXPECT_EQ(wrong, std::vector<int>{});
    EXPECT_GT(rig.Timeouts(), 0); // the board was slow enough to be given up on
    EXPECT_TRUE(rig.Engine().FastPoll());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FastPollSlowLine,
    testing::Values(SlowLineCase{"EveryReply450MsLate", LineFault::LateReply, 1, 450},
                    SlowLineCase{"EveryThirdReply450MsLate", LineFault::LateReply, 3, 450},
                    SlowLineCase{"EveryOtherReplyLost", LineFault::NoReply, 2, 0}),
    [](const testing::TestParamInfo<SlowLineCase>& p) { return std::string(p.param.name); });

} // namespace

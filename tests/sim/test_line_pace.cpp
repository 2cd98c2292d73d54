/*
 * Checks the timing of a simulated serial line: how many bits a character takes, how long a run of
 * characters lasts in nanoseconds, and when the bytes of a reply are due after the request. The
 * schedule tests measure with LineNs itself, so they rest on the parameterised test that pins
 * LineNs to literal numbers.
 */
#include <gtest/gtest.h>

#include "sim/line_pace.h"

namespace {

struct PaceCase {
    const char* name;
    int baud;
    char parity;
    int dataBits;
    int stopBits;
    // One start bit, the data bits, a parity bit unless parity is 'N', and the stop bits: 7 data
    // bits, odd, 2 stop bits make 1 + 7 + 1 + 2 = 11.
    int bits;
    // Rounded down: 10 bits at 9600 baud last 1041666.67 ns. Three characters give 3125000 ns, not
    // 3 * 1041666 = 3124998.
    long long nsPerCharacter;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterTime : public testing::TestWithParam<PaceCase> {};

TEST_P(CharacterTime, CountsStartDataParityAndStopBits) {
    const PaceCase& c = GetParam();
    const LinePace pace(c.baud, c.parity, c.dataBits, c.stopBits);
    EXPECT_EQ(pace.BitsPerCharacter(), c.bits);
    EXPECT_EQ(pace.LineNs(1), c.nsPerCharacter);
    // A whole frame is counted at once, not character by rounded character.
    EXPECT_EQ(pace.LineNs(3), 3LL * c.bits * 1000000000LL / c.baud);
    EXPECT_EQ(pace.LineNs(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, CharacterTime,
                         testing::Values(PaceCase{"At9600N81", 9600, 'N', 8, 1, 10, 1041666},
                                         PaceCase{"At9600E81", 9600, 'E', 8, 1, 11, 1145833},
                                         PaceCase{"At19200O72", 19200, 'O', 7, 2, 11, 572916},
                                         PaceCase{"At115200N82", 115200, 'N', 8, 2, 11, 95486},
                                         PaceCase{"At300N51", 300, 'N', 5, 1, 7, 23333333}),
                         [](const testing::TestParamInfo<PaceCase>& p) { return std::string(p.param.name); });

TEST(ReplySchedule, FollowsTheRequestCharacterByCharacter) {
    const LinePace pace(9600, 'N', 8, 1);
    const auto schedule = pace.ReplySchedule(8, {LinePiece{0, {1, 2, 3}}});
    ASSERT_EQ(schedule.size(), 1u);
    // A byte is due when its last bit is through. The request fills characters 1 to 8, so the
    // first reply byte ends with character 9.
    EXPECT_EQ(schedule[0], (std::vector<long long>{pace.LineNs(9), pace.LineNs(10), pace.LineNs(11)}));
}

// Delays add up and move the later pieces too: 40 ms, then 40 + 5 = 45 ms. The empty piece keeps
// its slot in the result but uses no character, so byte 4 is character 12.
TEST(ReplySchedule, APiecesDelayHoldsTheLineQuietBeforeItsFirstByte) {
    const LinePace pace(115200, 'N', 8, 1);
    const auto schedule = pace.ReplySchedule(
        8, {LinePiece{0, {1, 2}}, LinePiece{40, {3}}, LinePiece{0, {}}, LinePiece{5, {4, 5}}});
    ASSERT_EQ(schedule.size(), 4u);
    EXPECT_EQ(schedule[0], (std::vector<long long>{pace.LineNs(9), pace.LineNs(10)}));
    EXPECT_EQ(schedule[1], (std::vector<long long>{40000000 + pace.LineNs(11)}));
    EXPECT_TRUE(schedule[2].empty());
    EXPECT_EQ(schedule[3], (std::vector<long long>{45000000 + pace.LineNs(12), 45000000 + pace.LineNs(13)}));
}

TEST(ReplySchedule, ABroadcastOrASwallowedReplyHasNothingToPace) {
    EXPECT_TRUE(LinePace(9600, 'N', 8, 1).ReplySchedule(8, {}).empty());
}

} // namespace

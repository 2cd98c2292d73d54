/*
 * Checks the injection of line faults into Modbus replies on byte vectors alone, with no real line
 * or waiting. NextReply picks a fault for each reply from armed faults, counters, rates and
 * refused registers, and it keeps counts, so the order of calls matters. Shape then turns the
 * chosen fault, the request and the reply into pieces with a pause before each, and works on a
 * const injector. FateOf decides separately whether a write is served, dropped or refused, and
 * uses up limited rules as it goes.
 */
#include <gtest/gtest.h>

#include "sim/fault_injector.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read of 2 registers from register 0 and the board's reply (0x0001, 0x000A).
const Bytes Request{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
const Bytes Reply{0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x0A, 0x2B, 0xF4};

// The CRC covers all but the last two bytes and travels low byte first, so 2B F4 means 0xF42B. The
// length check comes first because size() - 2 would wrap around on an empty or one-byte frame.
bool CrcFits(const Bytes& frame) {
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
}

Bytes Joined(const std::vector<LinePiece>& pieces) {
    Bytes all;
    for (const LinePiece& piece : pieces)
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    return all;
}

TEST(ModbusCrc, MatchesKnownFrames) {
    const Bytes read{0x01, 0x03, 0x00, 0x00, 0x00, 0x50};
    EXPECT_EQ(ModbusCrc(read.data(), read.size()), 0xF645);
    EXPECT_TRUE(CrcFits(Request));
    EXPECT_TRUE(CrcFits(Reply));
    EXPECT_EQ(ModbusCrc(nullptr, 0), 0xFFFF);
}

TEST(LineFaultName, RoundTripsEveryFault) {
    for (int i = 1; i <= LineFaultCount; ++i) {
        const auto fault = static_cast<LineFault>(i);
        EXPECT_EQ(LineFaultFromName(LineFaultName(fault)), fault);
    }
    EXPECT_FALSE(LineFaultFromName("bogus").has_value());
    EXPECT_FALSE(LineFaultFromName("").has_value());
}

TEST(FaultInjector, CleanByDefault) {
    FaultInjector faults;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(faults.NextReply(), LineFault::None);
    EXPECT_EQ(faults.ReplyCount(), 100u);
}

TEST(FaultInjector, EveryNthReplyCountsAllReplies) {
    FaultSettings settings;
    settings[LineFault::BadCrc].everyNth = 3;
    FaultInjector faults(settings);
    // Clean replies advance the count as well, so replies 3, 6 and 9 are hit.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(faults.NextReply(), i % 3 == 0 ? LineFault::BadCrc : LineFault::None) << i;
}

TEST(FaultInjector, ArmedFaultsComeFirstAndRunOut) {
    FaultSettings settings;
    // On its own this would spoil every reply. Getting Echo twice shows that armed faults go
    // first, and NoReply on the third call that both are used up.
    settings[LineFault::NoReply].everyNth = 1;
    FaultInjector faults(settings);
    faults.Arm(LineFault::Echo, 2);
    EXPECT_EQ(faults.NextReply(), LineFault::Echo);
    EXPECT_EQ(faults.NextReply(), LineFault::Echo);
    EXPECT_EQ(faults.NextReply(), LineFault::NoReply);
    // Clear switches off the configured faults as well as armed ones; otherwise everyNth = 1 would
    // still give NoReply. The hit counts survive it.
    faults.Clear();
    EXPECT_EQ(faults.NextReply(), LineFault::None);
    // Each fault given is counted against its own class, clean replies nowhere.
    EXPECT_EQ(faults.Hits(LineFault::Echo), 2u);
    EXPECT_EQ(faults.Hits(LineFault::NoReply), 1u);
    EXPECT_EQ(faults.Hits(LineFault::BadCrc), 0u);
    EXPECT_EQ(faults.Hits(LineFault::None), 0u);
}

TEST(FaultInjector, RatesHitAboutThatShareOfReplies) {
    FaultSettings settings;
    settings[LineFault::TrailingByte].rate = 0.25;
    settings.seed = 7;
    FaultInjector faults(settings);
    int hits = 0;
    for (int i = 0; i < 2000; ++i)
        hits += faults.NextReply() == LineFault::TrailingByte ? 1 : 0;
    // A rate of 0.25 over 2000 replies should give about 500 hits. The limits lie some five
    // standard deviations (about 19 each) away, and the fixed seed makes the run repeatable.
    EXPECT_GT(hits, 400);
    EXPECT_LT(hits, 600);

    FaultSettings always;
    always[LineFault::LateReply].rate = 1.0;
    FaultInjector every(always);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(every.NextReply(), LineFault::LateReply);
}

TEST(FaultInjector, RefusedRegistersSpoilOnlyTheReadsThatTouchThem) {
    struct Case {
        const char* name;
        // Bytes 2 and 3 hold the first register, 4 and 5 the count, high byte first: 0x0078 and
        // 0x000D read 120 to 132, just touching the range. The two zeros at the end fill the place
        // of the CRC.
        Bytes request;
        bool refused;
    };
    // Registers 132..133 refused.
    const Case cases[] = {
        {"read 80+80 holds them", {0x01, 0x03, 0x00, 0x50, 0x00, 0x50, 0, 0}, true},
        {"read ending at 132", {0x01, 0x03, 0x00, 0x78, 0x00, 0x0D, 0, 0}, true},
        {"read starting at 133", {0x01, 0x03, 0x00, 0x85, 0x00, 0x01, 0, 0}, true},
        {"read ending just before", {0x01, 0x03, 0x00, 0x00, 0x00, 0x84, 0, 0}, false},
        {"read starting just after", {0x01, 0x03, 0x00, 0x86, 0x00, 0x50, 0, 0}, false},
        {"a write of 132", {0x01, 0x06, 0x00, 0x84, 0x00, 0x01, 0, 0}, false},
        {"too short to be a read", {0x01, 0x03, 0x00, 0x84}, false},
        {"nothing", {}, false},
    };
    for (const LineFault reply : {LineFault::ExceptionReply, LineFault::NoReply}) {
        FaultSettings settings;
        settings.refusedFirst = 132;
        settings.refusedCount = 2;
        settings.refusedReply = reply;
        FaultInjector faults(settings);
        for (const Case& c : cases) {
            EXPECT_EQ(faults.ReadsRefusedRegisters(c.request), c.refused) << c.name;
            EXPECT_EQ(faults.NextReply(c.request), c.refused ? reply : LineFault::None) << c.name;
        }
        // Three of the cases touch the range. ReadsRefusedRegisters was asked about them too, so a
        // count of 3 shows that only NextReply adds hits.
        EXPECT_EQ(faults.Hits(reply), 3u);
    }
    // Other faults come first; without a range nothing is refused.
    FaultSettings settings;
    settings.refusedFirst = 0;
    // Registers 0 to 289 include both that Request reads. The first reply gets the default
    // refusal, ExceptionReply; the second is also due for BadCrc, which wins.
    settings.refusedCount = 290;
    settings[LineFault::BadCrc].everyNth = 2;
    FaultInjector faults(settings);
    EXPECT_EQ(faults.NextReply(Request), LineFault::ExceptionReply);
    EXPECT_EQ(faults.NextReply(Request), LineFault::BadCrc);
    EXPECT_FALSE(FaultInjector().ReadsRefusedRegisters(Request));
}

TEST(FaultInjector, SplitReplyComesInPiecesWithGaps) {
    FaultSettings settings;
    settings.splitPieces = 3;
    settings.splitGapMs = 40;
    const FaultInjector faults(settings);
    const auto pieces = faults.Shape(LineFault::SplitReply, Request, Reply);
    ASSERT_EQ(pieces.size(), 3u);
    // The delay is the pause before a piece, so three pieces have two gaps and the first leaves at
    // once.
    EXPECT_EQ(pieces[0].delayMs, 0);
    EXPECT_EQ(pieces[1].delayMs, 40);
    EXPECT_EQ(pieces[2].delayMs, 40);
    EXPECT_EQ(Joined(pieces), Reply);

    // More pieces than bytes: one byte each.
    settings.splitPieces = 50;
    const auto fine = FaultInjector(settings).Shape(LineFault::SplitReply, Request, Reply);
    EXPECT_EQ(fine.size(), Reply.size());
    EXPECT_EQ(Joined(fine), Reply);
}

struct ShapeCase {
    const char* name;
    LineFault fault;
    Bytes expected;
    std::vector<int> delaysMs; // the pause before each piece; none when nothing goes out
};

// googletest finds this by argument-dependent lookup, so it must stay in ShapeCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(FaultShape, ChangesTheReplyAsTheLineWould) {
    const FaultInjector faults;
    const auto pieces = faults.Shape(GetParam().fault, Request, Reply);
    EXPECT_EQ(Joined(pieces), GetParam().expected);
    std::vector<int> delays;
    for (const LinePiece& piece : pieces)
        delays.push_back(piece.delayMs);
    // There is one delay per piece, so this also checks the number of pieces, which Joined hides:
    // two for Echo, none for NoReply.
    EXPECT_EQ(delays, GetParam().delaysMs);
}

// The byte follows the CRC, which is not recomputed: the frame is one byte too long, but its first
// nine bytes still fit.
Bytes WithTrailing(std::uint8_t byte) {
    Bytes b = Reply;
    b.push_back(byte);
    return b;
}

// The CRC is worked out anew for the changed address, so the frame cannot be rejected by its
// checksum, only by its address.
Bytes FromSlave2() {
    Bytes b{0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x0A};
    const std::uint16_t crc = ModbusCrc(b.data(), b.size());
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

Bytes EchoThenReply() {
    Bytes b = Request;
    b.insert(b.end(), Reply.begin(), Reply.end());
    return b;
}

// These are the results under default settings. BadCrc changes only the last byte, F4 to AE.
// ExceptionReply passes the reply through unchanged, so Shape does not build the exception frame.
// SplitReply has its own test above.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultShape,
    testing::Values(
        ShapeCase{"Clean", LineFault::None, Reply, {0}}, ShapeCase{"NoReply", LineFault::NoReply, {}, {}},
        ShapeCase{"CloseLine", LineFault::CloseLine, {}, {}},
        // Past the master's second of twenty ticks.
        ShapeCase{"LateReply", LineFault::LateReply, Reply, {1500}},
        ShapeCase{"BadCrc", LineFault::BadCrc, {0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x0A, 0x2B, 0xAE}, {0}},
        ShapeCase{"WrongSlave", LineFault::WrongSlave, FromSlave2(), {0}},
        ShapeCase{"TrailingByte", LineFault::TrailingByte, WithTrailing(0x00), {0}},
        ShapeCase{"LeadingGarbage",
                  LineFault::LeadingGarbage,
                  {0xFF, 0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x0A, 0x2B, 0xF4},
                  {0}},
        ShapeCase{"Echo", LineFault::Echo, EchoThenReply(), {0, 0}},
        ShapeCase{"Exception", LineFault::ExceptionReply, Reply, {0}}),
    [](const testing::TestParamInfo<ShapeCase>& p) { return std::string(p.param.name); });

TEST(FaultInjector, ShapingFollowsTheSettings) {
    FaultSettings settings;
    settings.trailingByte = 0xFF;
    settings.garbage = {0x00, 0x55};
    settings.wrongSlave = 0x11;
    const FaultInjector faults(settings);
    EXPECT_EQ(Joined(faults.Shape(LineFault::TrailingByte, Request, Reply)), WithTrailing(0xFF));
    const Bytes garbage = Joined(faults.Shape(LineFault::LeadingGarbage, Request, Reply));
    ASSERT_EQ(garbage.size(), Reply.size() + 2);
    EXPECT_EQ(garbage[0], 0x00);
    EXPECT_EQ(garbage[1], 0x55);
    const Bytes other = Joined(faults.Shape(LineFault::WrongSlave, Request, Reply));
    EXPECT_EQ(other[0], 0x11);
    EXPECT_TRUE(CrcFits(other));
}

// Faults that alter, cut or extend a reply have no bytes to work on here. The limit of 8 + 1 bytes
// leaves room for an echoed request and would catch a length that wrapped below zero.
TEST(FaultInjector, ShapingAnEmptyReplyIsHarmless) {
    const FaultInjector faults;
    for (int i = 1; i <= LineFaultCount; ++i) {
        const auto pieces = faults.Shape(static_cast<LineFault>(i), Request, Bytes{});
        for (const LinePiece& piece : pieces)
            EXPECT_LE(piece.bytes.size(), Request.size() + 1);
    }
}

} // namespace

// Writes a fault names meet their fate; everything else, reads included, is served.
TEST(FaultInjector, NamedWritesAreDroppedOrRefusedAsOftenAsAsked) {
    FaultSettings settings;
    // Each rule gives a fate, a register, a value and how often it applies. The first is used up
    // after two writes; the 0 in the second sets no such limit, so both matching writes below are
    // refused.
    settings.writes = {{WriteFate::Dropped, 190, 0x4003, 2}, {WriteFate::Refused, 190, 0x5000, 0}};
    FaultInjector faults(settings);
    const std::vector<std::uint8_t> otp{0x01, 0x06, 0x00, 0xBE, 0x40, 0x03, 0x00, 0x00};
    const std::vector<std::uint8_t> zero{0x01, 0x06, 0x00, 0xBE, 0x50, 0x00, 0x00, 0x00};
    // The next three each miss the rules in one way: another value for register 190 (0x00BE), a
    // read with the same bytes after its function code, and a write of registers 138 and 139.
    const std::vector<std::uint8_t> span{0x01, 0x06, 0x00, 0xBE, 0x60, 0x00, 0x00, 0x00};
    const std::vector<std::uint8_t> read{0x01, 0x03, 0x00, 0xBE, 0x40, 0x03, 0x00, 0x00};
    const std::vector<std::uint8_t> range{0x01, 0x10, 0x00, 0x8A, 0x00, 0x02, 0x04, 0x0F, 0xA0, 0x4E, 0x20};
    struct Case {
        const std::vector<std::uint8_t>* request;
        WriteFate fate;
    };
    const Case cases[] = {{&otp, WriteFate::Dropped}, {&zero, WriteFate::Refused}, {&read, WriteFate::Served},
                          {&span, WriteFate::Served}, {&range, WriteFate::Served}, {&otp, WriteFate::Dropped},
                          {&otp, WriteFate::Served},  {&zero, WriteFate::Refused}};
    // The order matters: the same otp write is dropped twice and served the third time, and the
    // requests in between do not use up its rule.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(faults.FateOf(*cases[i].request), cases[i].fate) << "request " << i;
    // Two bytes hold neither register nor value, so no rule can match.
    EXPECT_EQ(faults.FateOf(std::vector<std::uint8_t>{0x01, 0x06}), WriteFate::Served);
    faults.Clear();
    // Clear removes the write rules too, including the one without a limit.
    EXPECT_EQ(faults.FateOf(zero), WriteFate::Served);
}

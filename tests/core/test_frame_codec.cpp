#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "support/fake_serial_port.h"

namespace {

TEST(HexPad, WidthsSignsAndRounding) {
    EXPECT_EQ(HexPad(5, 2), "05");
    EXPECT_EQ(HexPad(std::uint8_t{255}, 2), "FF");
    EXPECT_EQ(HexPad(std::int16_t{-1}, 4), "FFFF");
    EXPECT_EQ(HexPad(std::int16_t{-1}, 8), "0000FFFF"); // a 16-bit value is 4 digits wide
    EXPECT_EQ(HexPad(std::int32_t{-1}, 8), "FFFFFFFF");
    EXPECT_EQ(HexPad(std::int32_t{-1}, 4), "FFFF");
    EXPECT_EQ(HexPad(0x12345, 4), "2345");
    EXPECT_EQ(HexPad(0, 4), "0000");
    EXPECT_EQ(HexPad(1000.5, 4), "03E8"); // halves go to the even neighbour
    EXPECT_EQ(HexPad(1001.5, 4), "03EA");
    EXPECT_EQ(HexPad(-500.0, 4), "FE0C");
    EXPECT_EQ(HexPad(0xABC, 1), "C");
    EXPECT_EQ(HexPad(1, 255).size(), 255u);
}

TEST(HexPad, OutOfRangeDigitCountsAndNonFiniteValuesStayDefined) {
    EXPECT_EQ(HexPad(0x1F, 0), "F");
    EXPECT_EQ(HexPad(0x1F, 1000).size(), 255u);
    EXPECT_EQ(HexPad(std::numeric_limits<double>::quiet_NaN(), 4), "0000");
    EXPECT_EQ(HexPad(std::numeric_limits<double>::infinity(), 4), "0000");
    EXPECT_EQ(HexPad(1e300, 4).size(), 4u);
}

struct CrcCase {
    const char* text;
    const char* expected;
};

class AppendCrcTest : public testing::TestWithParam<CrcCase> {};

TEST_P(AppendCrcTest, ComputesModbusCrcLowByteFirst) {
    EXPECT_EQ(AppendCrc(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, AppendCrcTest,
                         testing::Values(CrcCase{"010300000050", "01030000005045F6"},
                                         CrcCase{"01030000000A", "01030000000AC5CD"},
                                         CrcCase{"010600BE5000", "010600BE5000D5EE"},
                                         CrcCase{"0110008A00020403E80FA0", "0110008A00020403E80FA0FE48"},
                                         CrcCase{"01 03 00 00 00 0a", "01030000000AC5CD"},
                                         CrcCase{"", "FFFF"},
                                         CrcCase{"0103040001000A", "0103040001000A2BF4"}));

TEST(AppendCrc, OddLengthReadsTheLastDigitOnItsOwn) {
    // A lone "5" is the byte 05, so the CRC is that of "0105".
    EXPECT_EQ(AppendCrc("015"), "015" + AppendCrc("0105").substr(4));
}

TEST(Builders, WorkedExamples) {
    EXPECT_EQ(BuildReadRequest(1, 0, 80), "01030000005045F6");
    EXPECT_EQ(BuildReadRequest(1, 0, 10), "01030000000AC5CD");
    EXPECT_EQ(BuildWriteRequest(1, 190, 0x5000), "010600BE5000D5EE");
    EXPECT_EQ(BuildWriteMultipleRequest(1, 138, 2, "03E80FA0"), "0110008A00020403E80FA0FE48");
}

TEST(Builders, WriteKeepsOnlyTheLow16BitsAndDataIsCutOrLeftShort) {
    EXPECT_EQ(BuildWriteRequest(1, 190, 0x15000), BuildWriteRequest(1, 190, 0x5000));
    EXPECT_EQ(BuildWriteRequest(1, 197, -1).substr(0, 12), "010600C5FFFF");
    EXPECT_EQ(BuildWriteMultipleRequest(1, 138, 2, "03E8"), AppendCrc("0110008A00020403E8"));
    EXPECT_EQ(BuildWriteMultipleRequest(1, 138, 2, "03E80FA0FFFF"),
              BuildWriteMultipleRequest(1, 138, 2, "03E80FA0"));
}

struct ReplyCase {
    const char* text;
    bool accepted;
};

class CheckReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(CheckReplyTest, AddressAndCrcDecide) {
    const std::string text = GetParam().text;
    EXPECT_EQ(CheckReply(text, static_cast<int>(text.size() / 2), 1), GetParam().accepted) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CheckReplyTest,
    testing::Values(ReplyCase{"0103040001000A2BF4", true},
                    ReplyCase{"0103040001000A2BF400", true},  // a stray 00 still checks
                    ReplyCase{"0103040001000A2BF4FF", false}, // any other stray byte does not
                    ReplyCase{"0203040001000A2BF4", false},   // another slave
                    ReplyCase{"0103040001000A2BF5", false},   // wrong CRC
                    ReplyCase{"010600BE5000D5EE", true},      // write echo
                    ReplyCase{"", false}, ReplyCase{"01", false}, ReplyCase{"0183", false},
                    ReplyCase{"018302C0F1",
                              true})); // an exception frame checks; its length never completes a request

TEST(HexToBytes, PairsAndLoneDigits) {
    EXPECT_EQ(HexToBytes("01A0ff"), (std::vector<std::uint8_t>{0x01, 0xA0, 0xFF}));
    EXPECT_EQ(HexToBytes("ABC"), (std::vector<std::uint8_t>{0xAB, 0x0C}));
    EXPECT_EQ(HexToBytes("G1 2"), (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(HexToBytes("1G"), (std::vector<std::uint8_t>{0x01}));
    EXPECT_TRUE(HexToBytes("").empty());
}

TEST(Helpers, ShiftSwapAndUnsigned) {
    std::int16_t v16 = static_cast<std::int16_t>(0x8000);
    EXPECT_TRUE(ShiftRight(v16, 1));
    EXPECT_EQ(static_cast<std::uint16_t>(v16), 0x4000);
    v16 = -1;
    ShiftRight(v16, 4);
    EXPECT_EQ(static_cast<std::uint16_t>(v16), 0x0FFF);
    std::uint8_t v8 = 0x80;
    ShiftRight(v8, 7);
    EXPECT_EQ(v8, 1);
    std::int32_t v32 = -1;
    ShiftRight(v32, 1);
    EXPECT_EQ(v32, 0x7FFFFFFF);
    double d = 8.0;
    EXPECT_FALSE(ShiftRight(d, 1));
    EXPECT_EQ(d, 8.0);

    EXPECT_EQ(SwapWordBytes("ABCD"), "CDAB");
    EXPECT_EQ(SwapLongWords("12345678"), "56781234");
    EXPECT_EQ(SwapWordBytes("A"), "A");

    EXPECT_EQ(WordToUnsigned(-1), 65535);
    EXPECT_EQ(WordToUnsigned(7), 7);
    EXPECT_EQ(LongToUnsigned(-1), 4294967295u);
    EXPECT_EQ(LongToUnsigned(7), 7u);
}

TEST(SendHexFrame, WritesBytesOnlyWhenThereAreSomeAndThePortIsOpen) {
    FakeSerialPort port;
    CountingIndicators lamps;
    SendHexFrame("0103", port, &lamps); // closed
    port.open = true;
    SendHexFrame("", port, &lamps); // nothing to write
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(lamps.transmit, 2); // the lamp lights either way
    SendHexFrame("01030000005045F6", port, &lamps);
    ASSERT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.written[0], "01030000005045F6");
    port.failWrite = true;
    EXPECT_FALSE(SendHexFrame("01", port, &lamps));
}

} // namespace

/*
 * Checks the register image on its own: how single words are stored and how pairs of them are
 * joined into longs, floats, the device id and the bank counts. Values go in through SetWord or
 * Store and come out through typed accessors, so each test fixes a word order or range that the
 * display relies on.
 */
#include <gtest/gtest.h>

#include "board/register_image.h"
#include "workflow/display_refresh.h"

namespace {

TEST(RegisterImage, StartsAllZero) {
    RegisterImage image;
    for (auto w : image.Words())
        EXPECT_EQ(w, 0);
    // Valid indexes run from 0 to 289.
    EXPECT_EQ(image.Words().size(), 290u);
    EXPECT_EQ(DeviceIdText(image), std::string(24, '0'));
    EXPECT_FALSE(image.DeviceIdKnown());
    EXPECT_EQ(image.MeasuredValue(), 0);
    EXPECT_EQ(image.OperationStatus(), 0);
}

struct WordsCase {
    int reg;
    std::uint16_t first;
    std::uint16_t second;
};

// The word order differs by value: words 0, 1 make 65536 as a measured value, while the serial
// number needs 1, 0 for the same result. Floats are low word first, so 0x0000, 0x3F80 is 1.0.
TEST(RegisterImage, WordOrdersOfTheMultiRegisterValues) {
    RegisterImage image;
    auto set = [&](int reg, std::uint16_t a, std::uint16_t b) {
        image.SetWord(reg, a);
        image.SetWord(reg + 1, b);
    };
    set(Reg::MeasuredValue, 0xFFFF, 0xFFFF);
    EXPECT_EQ(image.MeasuredValue(), -1);
    set(Reg::MeasuredValue, 0x0000, 0x0001);
    EXPECT_EQ(image.MeasuredValue(), 65536);
    set(Reg::BoardSerialNumber, 0x0001, 0x0000); // 134 is the high word
    EXPECT_EQ(image.BoardSerialNumber(), 65536u);
    set(Reg::BoardSerialNumber, 0xFFFF, 0xFFFF);
    EXPECT_EQ(image.BoardSerialNumber(), 4294967295u);
    set(Reg::VinZero, 0x0000, 0x3F80);
    EXPECT_FLOAT_EQ(image.VinZero(), 1.0f);
    set(Reg::ScaleFactor, 0x0000, 0xC120);
    EXPECT_FLOAT_EQ(image.ScaleFactor(), -10.0f);
    image.SetWord(Reg::ZeroSetValue, 0xFFFF);
    EXPECT_EQ(image.ZeroSetValue(), -1);
    // The accessor reads the word as signed, but the stored bits stay as they were.
    EXPECT_EQ(image.Word(Reg::ZeroSetValue), 0xFFFF);
}

TEST(RegisterImage, DeviceIdTextRunsHighWordFirstPerPart) {
    RegisterImage image;
    const std::uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    image.Store(Reg::DeviceId, words);
    EXPECT_EQ(DeviceIdText(image), "222211114444333366665555");
    EXPECT_TRUE(image.DeviceIdKnown());
    RegisterImage onlyLast;
    // Known means that any word is nonzero, so the last one alone is enough.
    onlyLast.SetWord(57, 1);
    EXPECT_TRUE(onlyLast.DeviceIdKnown());
}

// User banks are counted bit by bit, OTP banks by the highest bit: 0x0500 gives 3, not 2. In
// 0x8F02, bit 15 adds nothing.
TEST(RegisterImage, BankCounts) {
    struct Case {
        std::uint16_t flags;
        int user;
        int otp;
    };
    const Case cases[] = {{0x0000, 0, 0}, {0x007E, 6, 0}, {0x0081, 0, 0}, {0x0500, 0, 3},
                          {0x0100, 0, 1}, {0x0800, 0, 4}, {0x8F02, 1, 4}};
    for (const auto& c : cases) {
        RegisterImage image;
        image.SetWord(Reg::BankFlags, c.flags);
        EXPECT_EQ(image.UserBankCount(), c.user) << std::hex << c.flags;
        EXPECT_EQ(image.OtpBankCount(), c.otp) << std::hex << c.flags;
    }
}

// Bad indexes write nothing and read as 0, so callers need no range check of their own.
TEST(RegisterImage, IndexesOutsideTheImageAreIgnored) {
    RegisterImage image;
    image.SetWord(-1, 5);
    image.SetWord(290, 5);
    EXPECT_EQ(image.Word(-1), 0);
    EXPECT_EQ(image.Word(290), 0);
    const std::uint16_t run[] = {1, 2, 3};
    image.Store(288, run); // the third word falls outside and is dropped
    EXPECT_EQ(image.Word(288), 1);
    EXPECT_EQ(image.Word(289), 2);
    // A float straddling the end reads its missing word as 0.
    EXPECT_EQ(image.LongLowWordFirst(289), 2);
}

} // namespace

#include "base/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tf {
namespace {

TEST(ParseExpiresInteger, Cases) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> want;
    } cases[] = {
        // Accepted forms.
        {"0", 0},
        {"-0", 0},
        {"00", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {"1_700_000_000", 1700000000},
        {"_1_", 1},  // "_" counts nowhere
        {"1__0", 10},
        {"0x1F", 31},
        {"0x1f", 31},
        {"-0x10", -16},
        {"0b101", 5},
        {"0o17", 15},
        {"0d19", 19},
        {"0z10", 12},
        {"0zb", 11},
        {"0x_f_", 15},
        // The limits of a signed 64-bit number and one beyond each.
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fff_ffff_ffff_ffff", INT64_MAX},
        {"-0x8000000000000000", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"+9223372036854775808", std::nullopt},
        {"99999999999999999999999999999999999999999", std::nullopt},
        // Texts without a digit.
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"_", std::nullopt},
        {"-_", std::nullopt},
        {"0x_", std::nullopt},
        {"__", std::nullopt},
        // A prefix needs a third character; what follows must be digits of its base.
        {"0x", std::nullopt},
        {"0b", std::nullopt},
        {"0b1", 1},
        {"0b2", std::nullopt},
        {"0o8", std::nullopt},
        {"0z0c", std::nullopt},
        {"0B1", std::nullopt},  // the prefix letters are lower case only
        {"0X1", std::nullopt},
        // Anything else.
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"0x-1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5\t", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
        {std::string_view("1\0002", 3), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_expires_integer(c.text), c.want) << c.text;
}

TEST(IntegerAccumulator, DigitsOfTheBaseOnly) {
    IntegerAccumulator acc(12);
    EXPECT_FALSE(acc.any_digit());
    EXPECT_EQ(acc.value(false), std::nullopt);
    EXPECT_TRUE(acc.push('b'));
    EXPECT_FALSE(acc.push('c'));
    EXPECT_FALSE(acc.push('_'));
    EXPECT_TRUE(acc.push('1'));
    EXPECT_EQ(acc.value(false), 11 * 12 + 1);
    EXPECT_EQ(acc.value(true), -(11 * 12 + 1));
}

TEST(IntegerAccumulator, MagnitudeOfTwoToTheSixtyThreeIsNegativeOnly) {
    IntegerAccumulator acc(16);
    for (char c : std::string_view("8000000000000000")) ASSERT_TRUE(acc.push(c));
    EXPECT_EQ(acc.value(true), INT64_MIN);
    EXPECT_EQ(acc.value(false), std::nullopt);
    // Further digits keep it out of range, however many follow.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(acc.push('0'));
    EXPECT_EQ(acc.value(true), std::nullopt);
}

}  // namespace
}  // namespace tf

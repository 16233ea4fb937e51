/*
 * Checks the text helpers one by one, mostly through tables of inputs and expected results:
 * trimming, hashing, 128-bit numbers, base64, string building, shortened names and the tab width.
 * The cases share no state and can run in any order. Much of the input is written as raw UTF-8
 * bytes, because the edges lie there: spaces of several bytes, stray bytes, and cuts that must not
 * split a character.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tf {
namespace {

TEST(Text, TrimRemovesEveryUnicodeSpace) {
    // Each entry is one space character in UTF-8. Of the run U+2000 to U+200A only both ends and
    // U+2005 are tried.
    const char* spaces[] = {"\t",           "\n",           "\v",
                            "\f",           "\r",           " ",
                            "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80",
                            "\xe2\x80\x80", "\xe2\x80\x85", "\xe2\x80\x8a",
                            "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                            "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (const char* sp : spaces) {
        // One space in front and two behind: trimming has to repeat, yet leave the blank between
        // the letters. The text made of spaces alone must shrink to nothing.
        std::string s = std::string(sp) + "a b" + sp + sp;
        EXPECT_EQ(trim(s), "a b") << s;
        EXPECT_EQ(trim(std::string(sp) + sp), "") << sp;
    }
}

TEST(Text, TrimKeepsOtherCharacters) {
    // The last row gives its length, since a plain literal would end at the NUL. That NUL is no
    // space, so it also shields the blank after it.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xe2\x80\x8b"
         "x",
         "\xe2\x80\x8b"
         "x"},  // U+200B zero width space is not trimmed
        {"x\xe2\x80\x8b", "x\xe2\x80\x8b"},
        {"\xc3\xa9", "\xc3\xa9"},                    // e acute
        {" \xf0\x9f\x98\x80 ", "\xf0\x9f\x98\x80"},  // emoji
        {"\xc0\xa0"
         "x",
         "\xc0\xa0"
         "x"},                       // overlong space is not a space
        {"\xa0x\xc2", "\xa0x\xc2"},  // stray bytes stay
        {std::string("\0 a", 3), std::string("\0 a", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, TrimIsAView) {
    std::string s = "  name\xc2\xa0";
    std::string_view v = trim(s);
    // The view points into `s` past its two blanks, so it is good only while `s` lives unchanged.
    // The no-break space behind is two bytes, and both are dropped.
    EXPECT_EQ(v.data(), s.data() + 2);
    EXPECT_EQ(v.size(), 4u);
}

TEST(Text, Fnv1a32) {
    // Published test vectors of FNV-1a 32.
    EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
    // Hashing can go on from an earlier result, so pieces fed in order give the hash of the whole.
    EXPECT_EQ(fnv1a32_update(fnv1a32("foo"), "bar"), fnv1a32("foobar"));
}

TEST(Text, U128Printing) {
    using u128 = unsigned __int128;
    u128 max = ~static_cast<u128>(0);
    EXPECT_EQ(u128_to_decimal(0), "0");
    EXPECT_EQ(u128_to_decimal(18446744073709551615ull), "18446744073709551615");
    // One more than the line above, and the first value that needs the upper 64 bits.
    EXPECT_EQ(u128_to_decimal(static_cast<u128>(1) << 64), "18446744073709551616");
    EXPECT_EQ(u128_to_decimal(max), "340282366920938463463374607431768211455");

    u128 v = (static_cast<u128>(0x0123456789abcdefull) << 64) | 0xfedcba9876543210ull;
    EXPECT_EQ(u128_to_hex(v), "0123456789abcdeffedcba9876543210");
    // Hex is padded to 32 digits, and reading it back demands that full width: "123" is refused
    // below.
    EXPECT_EQ(u128_to_hex(1), "00000000000000000000000000000001");
    EXPECT_EQ(u128_from_hex(u128_to_hex(v)), v);
    EXPECT_EQ(u128_from_hex("0123456789ABCDEFFEDCBA9876543210"), v);
    EXPECT_EQ(u128_from_hex(u128_to_hex(max)), max);
    EXPECT_FALSE(u128_from_hex("123"));
    // The right length, but the last character is not a hex digit.
    EXPECT_FALSE(u128_from_hex("0123456789abcdeffedcba987654321g"));
}

TEST(Text, Base64) {
    // The row with bytes 0, 255 and 254 yields both "/" and "+", the two signs in which the
    // standard alphabet differs from the URL one.
    struct Case {
        std::string plain, coded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"user:pa:ss", "dXNlcjpwYTpzcw=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.plain), c.coded);
        EXPECT_EQ(base64_decode(c.coded), c.plain);
    }
    // Decoding refuses incomplete padding, a character outside the alphabet and a trailing blank
    // instead of skipping them.
    EXPECT_FALSE(base64_decode("Zg="));
    EXPECT_FALSE(base64_decode("Z!=="));
    EXPECT_FALSE(base64_decode("Zm9v "));
}

TEST(Text, Builders) {
    std::string b = builder_from_string("abc");
    EXPECT_EQ(b, "abc");
    std::string body = builder_with_capacity("xyz", 1024);
    EXPECT_EQ(body, "xyz");
    EXPECT_GE(body.capacity(), 1024u);
    // The capacity is a lower bound, not a limit: 3000 bytes survive a request for 1024.
    std::string big(3000, 'x');
    EXPECT_EQ(builder_with_capacity(big, 1024), big);
}

TEST(Text, DisplayNameCutsLongNamesAtACodePointWithAnEllipsis) {
    const std::size_t max = DISPLAY_NAME_MAX_CODE_POINTS;
    EXPECT_EQ(display_name(""), "");
    EXPECT_EQ(display_name("Prod##eu"), "Prod##eu");
    const std::string exact(max, 'a');
    EXPECT_EQ(display_name(exact), exact);
    EXPECT_EQ(display_name(exact + "b"), exact + "\u2026");
    // Multi-byte code points are counted as one and never split.
    std::string umlauts;
    // Each of these takes two bytes, so the first `max` of them are the 2 * max bytes expected
    // before the ellipsis.
    for (std::size_t i = 0; i < max + 5; ++i) umlauts += "\u00fc";
    const std::string cut = display_name(umlauts);
    EXPECT_EQ(cut, umlauts.substr(0, 2 * max) + "\u2026");
    // A name of megabytes comes back as a few hundred bytes.
    EXPECT_LT(display_name(std::string(30u << 20, 'x')).size(), 4 * max);
}

TEST(Text, TabWidthIsHeldWithinOneToSixteen) {
    struct Case {
        std::int64_t spaces;
        std::int64_t held;
    };
    const Case cases[] = {{INT64_MIN, 1}, {-7, 1},  {0, 1},   {1, 1},         {4, 4},
                          {16, 16},       {17, 16}, {40, 16}, {INT64_MAX, 16}};
    for (const Case& c : cases) EXPECT_EQ(clamp_tab_width(c.spaces), c.held) << c.spaces;
    // Also proves that the function can be evaluated at compile time.
    static_assert(clamp_tab_width(8) == 8);
}

}  // namespace
}  // namespace tf

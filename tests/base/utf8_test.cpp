/*
 * Runs the strict and the lenient decoder over the same byte sequences, then sends code points
 * through the encoder and back. The strict one refuses overlong forms, surrogates and values above
 * U+10FFFF, which the lenient one still decodes; both report a malformed sequence with length 0.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tf {
namespace {

// One sequence at the start of the input, as each decoder sees it (len 0: not a sequence).
TEST(Utf8, DecodeStrictAndLenient) {
    // The lenient value is plain bit arithmetic: C0 AF gives 0 << 6 | 0x2F, which is "/". Where
    // both lengths are 0, `cp` is a filler that is not compared.
    struct Case {
        const char* name;
        std::string bytes;
        char32_t cp;
        std::size_t strict_len, lenient_len;
    } cases[] = {
        {"ascii", "A", U'A', 1, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, 4},
        {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 4},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0x110000, 0, 4},
        {"overlong slash", "\xC0\xAF", U'/', 0, 2},
        {"overlong three", "\xE0\x80\xAF", U'/', 0, 3},
        {"surrogate", "\xED\xA0\x80", 0xD800, 0, 3},
        {"stray continuation", "\x80", 0, 0, 0},
        {"truncated", "\xE2\x82", 0, 0, 0},
        {"bad continuation", "\xE2\x41\xAC", 0, 0, 0},
        {"no lead", "\xF8\x88\x80\x80\x80", 0, 0, 0},
        {"empty", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Utf8Rune strict = utf8_decode(c.bytes, 0);
        Utf8Rune lenient = utf8_decode_lenient(c.bytes, 0);
        EXPECT_EQ(strict.len, c.strict_len);
        EXPECT_EQ(lenient.len, c.lenient_len);
        if (c.lenient_len != 0) {
            EXPECT_EQ(std::uint32_t(lenient.cp), std::uint32_t(c.cp));
        }
        if (c.strict_len != 0) {
            EXPECT_EQ(std::uint32_t(strict.cp), std::uint32_t(c.cp));
        }
        // No row holds more than one whole sequence, so the text is valid just when the strict
        // decoder consumes all of it; empty input counts as valid, 0 being its size.
        EXPECT_EQ(utf8_valid(c.bytes), c.strict_len == c.bytes.size());
    }
    EXPECT_EQ(std::uint32_t(utf8_decode("ab\xC3\xA9", 2).cp), 0xE9u);  // at an offset
    EXPECT_EQ(utf8_decode("ab", 5).len, 0u);                           // past the end
}

TEST(Utf8, AppendRoundTripsEveryLength) {
    // The smallest and largest code point of each encoded length, from one byte to four.
    for (char32_t cp : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string s;
        utf8_append(s, cp);
        Utf8Rune r = utf8_decode(s, 0);
        EXPECT_EQ(r.len, s.size()) << std::hex << std::uint32_t(cp);
        EXPECT_EQ(std::uint32_t(r.cp), std::uint32_t(cp));
    }
    std::string s;
    // One past the last code point: U+FFFD is appended in its place.
    utf8_append(s, 0x110000);
    EXPECT_EQ(s, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tf

// UTF-8 encoding and decoding, the program's only copy. Decoders report where a sequence
// ends and leave the rule for bad bytes to the caller (replace, reject or skip).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tf {

// One decoded sequence: its code point and its length in bytes; len 0 when the bytes at the
// position do not form a sequence (also at or past the end).
struct Utf8Rune {
    char32_t cp = 0;
    std::size_t len = 0;
};

// A well-formed sequence: shortest form, no surrogate, at most U+10FFFF.
Utf8Rune utf8_decode(std::string_view s, std::size_t i);
// Any lead byte followed by its continuation bytes: overlong forms, surrogates and values up
// to U+1FFFFF pass (text shaping draws what it can of sloppy input).
Utf8Rune utf8_decode_lenient(std::string_view s, std::size_t i);
// Whether every byte belongs to a well-formed sequence.
bool utf8_valid(std::string_view s);
// Whether the text holds a right-to-left letter (Hebrew, Arabic and the other right-to-left
// blocks): such a line needs bidirectional reordering as a whole.
bool utf8_has_rtl_letter(std::string_view s);

// Appends the 1 to 4 bytes of a code point (values above U+10FFFF are written as U+FFFD).
void utf8_append(std::string& out, char32_t cp);

}  // namespace tf

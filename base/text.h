// Small text helpers: Unicode trimming, FNV-1a, 128-bit decimal and hex printing, base64,
// and the text-buffer constructors that records use.
//
// Texts are UTF-8 in std::string; editable text buffers are std::string too (the editing
// widgets change them in place). A "view" result points into the argument.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// True for the white space that trimming removes: U+0009-U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_trim_space(std::uint32_t cp);
// `s` without leading and trailing white space of that set; a view into `s`.
std::string_view trim(std::string_view s);

// FNV-1a, 32-bit; constexpr, so UI ids can be formed from their names at compile time.
constexpr std::uint32_t FNV1A32_OFFSET = 2166136261u;
// Continues a hash over more bytes (start from FNV1A32_OFFSET).
constexpr std::uint32_t fnv1a32_update(std::uint32_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}
constexpr std::uint32_t fnv1a32(std::string_view bytes) {
    return fnv1a32_update(FNV1A32_OFFSET, bytes);
}

// Decimal digits of an unsigned 128-bit number.
std::string u128_to_decimal(unsigned __int128 v);
// 32 lower-case hexadecimal digits, upper 64 bits first ("%016x%016x").
std::string u128_to_hex(unsigned __int128 v);
// Reads the form u128_to_hex writes (upper or lower case); nullopt unless exactly 32 digits.
std::optional<unsigned __int128> u128_from_hex(std::string_view text);

// Standard base64 with padding (RFC 4648 section 4).
std::string base64_encode(std::string_view bytes);
// nullopt when `text` is not valid padded base64.
std::optional<std::string> base64_decode(std::string_view text);

// The longest name, in code points, that screens draw whole: labels, menus, titles and
// toasts shape and measure what they show, so a name of megabytes would stall every frame.
inline constexpr std::size_t DISPLAY_NAME_MAX_CODE_POINTS = 300;
// `name` as screens show it: unchanged up to DISPLAY_NAME_MAX_CODE_POINTS code points, else
// its first that many followed by "…". The record keeps the whole name.
std::string display_name(std::string_view name);

// The width of a tab stop in spaces, as the settings allow it; it sizes indents, so a width
// read from anywhere is held within these bounds before it is used.
inline constexpr std::int64_t TAB_WIDTH_MIN = 1;
inline constexpr std::int64_t TAB_WIDTH_MAX = 16;
constexpr std::int64_t clamp_tab_width(std::int64_t spaces) {
    return std::clamp(spaces, TAB_WIDTH_MIN, TAB_WIDTH_MAX);
}

// A text buffer holding `s` with room for exactly its length.
std::string builder_from_string(std::string_view s);
// A text buffer holding `s` with room for at least `capacity` bytes.
std::string builder_with_capacity(std::string_view s, std::size_t capacity);
// The room a text that a person will edit is given: typing into it then does not move the
// whole text to a larger buffer (a copy on the frame's thread: 50 MB took tens of ms). Room
// never written takes no memory.
std::size_t text_edit_capacity(std::size_t size);
// A text buffer holding `s` with that room.
std::string builder_for_editing(std::string_view s);

}  // namespace tf

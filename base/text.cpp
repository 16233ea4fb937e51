/*
 * Trims, converts and shortens text, with UTF-8 decoding left to base/utf8.h and base64 to
 * libsodium. Trimming uses the strict decoder and returns a view, while shortening for display
 * uses the lenient one and returns a copy. The parsers report bad input as nullopt, and the
 * builder functions differ only in how much room they reserve.
 */
#include "base/text.h"

#include <sodium.h>

#include <algorithm>

#include "base/utf8.h"

namespace tf {

bool is_trim_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

namespace {

// Length of the white-space character that starts `s`, or 0.
std::size_t space_prefix(std::string_view s) {
    // Malformed bytes and an empty text both decode to length 0, which ends the loop in trim.
    Utf8Rune r = utf8_decode(s, 0);
    return r.len != 0 && is_trim_space(r.cp) ? r.len : 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t space_suffix(std::string_view s) {
    // No white-space character needs four bytes.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        // Accepts a tail only if one sequence fills it exactly. For a text ending in E2 80 89
        // (U+2009), lengths 1 and 2 begin on a continuation byte and fail; length 3 matches.
        Utf8Rune r = utf8_decode(s, s.size() - len);
        if (r.len == len) return is_trim_space(r.cp) ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (std::size_t n = space_prefix(s)) s.remove_prefix(n);
    while (std::size_t n = space_suffix(s)) s.remove_suffix(n);
    return s;
}

std::string u128_to_decimal(unsigned __int128 v) {
    // The largest 128-bit value has 39 digits, and no terminator is stored.
    char buf[40];
    char* end = buf + sizeof buf;
    char* p = end;
    // The body runs before the test so that zero yields "0" instead of an empty text.
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, end);
}

std::string u128_to_hex(unsigned __int128 v) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 31; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = HEX[static_cast<unsigned>(v & 15)];
        v >>= 4;
    }
    return out;
}

std::optional<unsigned __int128> u128_from_hex(std::string_view text) {
    // 32 digits of 4 bits fill the 128 bits exactly, so the shift below never pushes a digit out.
    if (text.size() != 32) return std::nullopt;
    unsigned __int128 v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        v = (v << 4) | d;
    }
    return v;
}

std::string base64_encode(std::string_view bytes) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts a terminating NUL: 3 input bytes need 5 here, and the result
    // shrinks to 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the encoder's terminating NUL
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Four characters carry at most three bytes; the extra 3 makes up for the division rounding
    // down.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports where it stopped instead of failing on trailing
    // characters, so the comparison with the text's end is what rejects them.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::string builder_from_string(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    out.assign(s);
    return out;
}

std::string builder_with_capacity(std::string_view s, std::size_t capacity) {
    std::string out;
    out.reserve(capacity > s.size() ? capacity : s.size());
    out.assign(s);
    return out;
}

std::size_t text_edit_capacity(std::size_t size) {
    // The spare room is 1024 bytes up to a size of 16 KiB and a sixteenth beyond: 1,600,000 bytes
    // get 100,000 more.
    return size + std::max<std::size_t>(1024, size / 16);
}

std::string builder_for_editing(std::string_view s) {
    return builder_with_capacity(s, text_edit_capacity(s.size()));
}

std::string display_name(std::string_view name) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < name.size(); ++n) {
        // Reached only while bytes remain, so a name of exactly the limit leaves the loop and is
        // returned whole.
        if (n == DISPLAY_NAME_MAX_CODE_POINTS) return std::string(name.substr(0, i)) + "\u2026";
        const Utf8Rune r = utf8_decode_lenient(name, i);
        // A byte that does not decode counts as one code point, and stepping over it keeps the
        // loop moving.
        i += r.len > 0 ? r.len : 1;
    }
    return std::string(name);
}

}  // namespace tf

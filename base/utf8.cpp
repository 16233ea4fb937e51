/*
 * Decodes, checks and writes UTF-8, with length 0 as the sign of failure. The lenient decoder
 * checks only the lead byte and its continuation bytes; the strict one runs it first and then
 * tests the resulting value. Validation relies on the strict form, the right-to-left search on the
 * lenient one.
 */
#include "base/utf8.h"

#include <algorithm>

namespace tf {

namespace {

// Length and payload bits of a lead byte; len 0 for a byte that cannot start a sequence.
Utf8Rune lead(unsigned char c) {
    if (c < 0x80) return {c, 1};
    if ((c & 0xE0) == 0xC0) return {char32_t(c & 0x1F), 2};
    if ((c & 0xF0) == 0xE0) return {char32_t(c & 0x0F), 3};
    if ((c & 0xF8) == 0xF0) return {char32_t(c & 0x07), 4};
    // Continuation bytes (80 to BF) and F8 to FF end up here.
    return {};
}

}  // namespace

Utf8Rune utf8_decode_lenient(std::string_view s, std::size_t i) {
    if (i >= s.size()) return {};
    Utf8Rune r = lead(static_cast<unsigned char>(s[i]));
    // The index is below the size by now, so the subtraction cannot wrap, and a sequence cut off
    // by the end is refused before its bytes are read.
    if (r.len == 0 || r.len > s.size() - i) return {};
    for (std::size_t k = 1; k < r.len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {};
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        r.cp = (r.cp << 6) | (c & 0x3F);
    }
    return r;
}

Utf8Rune utf8_decode(std::string_view s, std::size_t i) {
    Utf8Rune r = utf8_decode_lenient(s, i);
    // Indexed by length, the smallest code point that needs that many bytes. C0 80 decodes to 0
    // with length 2, which is below 0x80, so it is refused as overlong.
    static constexpr char32_t SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (r.len == 0 || r.cp < SHORTEST[r.len] || r.cp > 0x10FFFF ||
        (r.cp >= 0xD800 && r.cp <= 0xDFFF)) {
        return {};
    }
    return r;
}

bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = utf8_decode(s, i).len;
        if (len == 0) return false;
        i += len;
    }
    return true;
}

bool utf8_has_rtl_letter(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Rune r = utf8_decode_lenient(s, i);
        const char32_t cp = r.cp;
        if (r.len > 0 && ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
                          (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
                          (cp >= 0x1E800 && cp <= 0x1EFFF)))
            return true;
        // A failed decode has length 0; moving at least one byte prevents an endless loop.
        i += std::max<std::size_t>(r.len, 1);
    }
    return false;
}

void utf8_append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+1F600, for example, becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tf

/*
 * Classifies a response body as text or binary, then finds and rewrites backslash-u escapes in it.
 * Both the counting pass and the rewriting pass get their escapes from one reader, so they agree
 * on what counts as valid. Nothing is kept between calls, and the decoder does not consult the
 * counting test itself.
 */
#include "app/http/sniff.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tf {

namespace {

int hex_value(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The size test must come first: with a longer suffix the subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Unless the kind is Valid, length stays 0, so a caller must step one byte itself or it would
// never move on.
struct Escape {
    enum Kind { None, Valid, Invalid } kind = None;
    std::uint32_t value = 0;
    std::size_t length = 0;  // bytes taken, backslash included (valid escapes only)
    bool wide = false;       // written as '\U'
};

// Reads the escape candidate at `i`: None when there is no candidate there (or its backslash
// is itself escaped), else a valid or invalid escape.
Escape read_escape(std::string_view s, std::size_t i) {
    Escape e;
    if (i + 1 >= s.size() || s[i] != '\\' || (s[i + 1] != 'u' && s[i + 1] != 'U')) return e;
    std::size_t run = 0;
    for (std::size_t j = i; j > 0 && s[j - 1] == '\\'; --j) ++run;
    if (run % 2 == 1) return e;

    e.kind = Escape::Invalid;
    const std::size_t digits_at = i + 2;
    if (s[i + 1] == 'U') {
        if (digits_at + 8 > s.size()) return e;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            const int d = hex_value(s[digits_at + k]);
            if (d < 0) return e;
            v = v * 16 + static_cast<unsigned>(d);
        }
        if (v > 0x10FFFF) return e;
        e = {Escape::Valid, static_cast<std::uint32_t>(v), 10, true};
        return e;
    }
    std::size_t run_digits = 0;
    std::uint32_t all = 0;
    while (run_digits < 6 && digits_at + run_digits < s.size()) {
        const int d = hex_value(s[digits_at + run_digits]);
        if (d < 0) break;
        all = all * 16 + static_cast<unsigned>(d);
        ++run_digits;
    }
    if (run_digits < 4) return e;
    if (run_digits >= 5 && all >= 0x10000 && all <= 0x10FFFF) {
        e = {Escape::Valid, all, 2 + run_digits, false};
        return e;
    }
    std::uint32_t four = 0;
    for (std::size_t k = 0; k < 4; ++k)
        four = four * 16 + static_cast<unsigned>(hex_value(s[digits_at + k]));
    e = {Escape::Valid, four, 6, false};
    return e;
}

bool is_surrogate(std::uint32_t v) {
    return v >= 0xD800 && v <= 0xDFFF;
}

}  // namespace

bool response_body_is_text(std::optional<std::string_view> media_type, std::string_view body) {
    if (media_type) {
        const std::string_view t = *media_type;
        // Apart from the text/ prefix and the two suffixes the match is exact and case-sensitive.
        // A type that fails it is not binary yet; the bytes decide.
        if (t.substr(0, 5) == "text/" || t == "application/json" || t == "application/xml" ||
            t == "application/javascript" || t == "application/x-www-form-urlencoded" ||
            ends_with(t, "+json") || ends_with(t, "+xml"))
            return true;
    }
    const std::size_t n = body.size() < 512 ? body.size() : 512;
    if (n == 0) return false;
    std::size_t control = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == 0) return false;
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D) ++control;
    }
    // In a full 512-byte sample 25 control bytes still pass (500 < 512), while 26 do not (520).
    return control * 20 < n;
}

bool should_decode_escaped_unicode(std::string_view body) {
    std::size_t valid = 0, invalid = 0, non_ascii = 0;
    std::size_t i = 0;
    while (i + 1 < body.size()) {
        if (body[i] != '\\') {
            // Straight to the next backslash: most bodies have few or none.
            const void* next = std::memchr(body.data() + i, '\\', body.size() - 1 - i);
            if (!next) break;
            i = static_cast<std::size_t>(static_cast<const char*>(next) - body.data());
            continue;
        }
        const Escape e = read_escape(body, i);
        if (e.kind == Escape::Valid) {
            ++valid;
            if (e.value > 0x7F) ++non_ascii;
            i += e.length;
        } else {
            if (e.kind == Escape::Invalid) ++invalid;
            ++i;
        }
    }
    return valid >= 2 && non_ascii >= 1 && valid > invalid;
}

void decode_escaped_unicode(std::string_view body, std::string& target, bool keep_json_escapes) {
    // The body must not be a view into target, whose contents are discarded here. The reserved
    // size suffices, as an escape of at least six bytes becomes at most four.
    target.clear();
    target.reserve(body.size());
    std::size_t i = 0;
    std::size_t copied = 0;  // start of the bytes not yet copied
    while (i < body.size()) {
        if (body[i] != '\\') {
            ++i;
            continue;
        }
        const Escape e = read_escape(body, i);
        if (e.kind != Escape::Valid) {
            ++i;
            continue;
        }
        // Unchanged bytes are copied in one run when a valid escape ends them; invalid escapes
        // simply stay part of that run.
        target.append(body.substr(copied, i - copied));
        std::size_t next = i + e.length;
        if (keep_json_escapes && (e.value < 0x20 || e.value == '"' || e.value == '\\')) {
            target.append(body.substr(i, e.length));
        } else if (!is_surrogate(e.value)) {
            utf8_append(target, e.value);
        } else {
            bool paired = false;
            if (!e.wide && e.value <= 0xDBFF) {
                const Escape low = read_escape(body, next);
                if (low.kind == Escape::Valid && !low.wide && low.length == 6 &&
                    low.value >= 0xDC00 && low.value <= 0xDFFF) {
                    utf8_append(target,
                                0x10000 + (e.value - 0xD800) * 0x400 + (low.value - 0xDC00));
                    next += low.length;
                    paired = true;
                }
            }
            // Only this half is consumed; whatever follows is read afresh by the loop.
            if (!paired) target.append("\xEF\xBF\xBD");
        }
        i = next;
        copied = next;
    }
    target.append(body.substr(copied));
}

}  // namespace tf

/*
 * Checks a text against JSON's grammar in one forward pass, with `{{name}}` placeholders also
 * accepted where a value may stand, and records role spans for the tokens it accepts. The pass is
 * a state machine: the next byte selects a token, the current expectation decides whether it fits,
 * and a stack of open containers tells what may follow a finished value. There is no recursion, so
 * deep nesting costs heap memory and not call stack. The first error ends the pass and is returned
 * as a kind with a half-open byte range, while the spans found before it stay in the caller's
 * vector.
 */
#include "app/http/json_lex.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace tf {

namespace {

// What may come next.
enum class Expect : std::uint8_t {
    Root_Value,
    Object_Value,
    // Set only after a comma in an array. It is kept apart from Array_Value_Or_Close so that a `]`
    // here is reported as a trailing comma, while `[]` is accepted.
    Array_Value,
    Array_Value_Or_Close,
    Object_Key_Or_Close,
    // Set only after a comma in an object; the counterpart of Array_Value, so `}` is a trailing
    // comma here but fits in Object_Key_Or_Close.
    Object_Key,
    Object_Colon,
    Comma_Or_Close,
    // The top-level value is complete, and only white space may follow.
    End,
};

bool is_value_state(Expect s) {
    return s == Expect::Root_Value || s == Expect::Object_Value || s == Expect::Array_Value ||
           s == Expect::Array_Value_Or_Close;
}

// Where an open container stands: at the top level, as an object value or as an array element.
enum class Parent : std::uint8_t { Top, ObjectValue, ArrayElement };

// One open `{` or `[`. Its parent is noted when it opens, so that closing it can tell what comes
// next without looking further down the stack.
struct Container {
    bool is_array = false;
    Parent parent = Parent::Top;
};

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Serves one run over one text: the state is not reset afterwards. It refers to the text and the
// span vector without owning them, so both must outlive it.
class Lexer {
public:
    Lexer(std::string_view text, std::vector<JsonSpan>& spans) : s_(text), spans_(spans) {}

    JsonErrorRecord run();

private:
    void push_span(std::size_t start, std::size_t end, JsonRole role) {
        // Spans hold 32-bit offsets, so a token that ends beyond that range is left out rather
        // than cut to a wrong position; the grammar check still goes on.
        if (end > UINT32_MAX) return;
        // A token with the same role as the last span extends it, which keeps the list short. The
        // bytes in between are covered too: `[ [` gives one Punctuation span from 0 to 3.
        if (!spans_.empty() && spans_.back().role == role) {
            spans_.back().end = static_cast<std::uint32_t>(end);
        } else {
            spans_.push_back(
                {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), role});
        }
    }
    static JsonErrorRecord error(JsonErrorKind kind, std::size_t start, std::size_t end) {
        return {kind, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
    }
    // Only for values that open no container. With no container open the value was the whole
    // document; otherwise a comma or the closer must follow.
    void after_value() { state_ = stack_.empty() ? Expect::End : Expect::Comma_Or_Close; }
    // The stack must not be empty. The parent is read before the pop, since the reference into the
    // stack ends with it.
    void close_container() {
        const Parent parent = stack_.back().parent;
        stack_.pop_back();
        state_ = parent == Parent::Top ? Expect::End : Expect::Comma_Or_Close;
    }
    bool top_is_object() const { return !stack_.empty() && !stack_.back().is_array; }
    JsonErrorKind unexpected_token_error() const;
    JsonErrorKind closer_error() const;
    JsonErrorKind end_error() const;
    // Each returns true to go on; false with `err_` set ends the lexing.
    bool placeholder(std::size_t& i);
    bool number(std::size_t& i);

    std::string_view s_;
    std::vector<JsonSpan>& spans_;
    std::vector<Container> stack_;
    Expect state_ = Expect::Root_Value;
    // Position of the latest comma, for the trailing comma error. It is read only in the two
    // states that a comma alone can set, so the initial 0 is never reported.
    std::size_t last_comma_ = 0;
    // Filled by placeholder and number just before they return false; run returns it at once.
    JsonErrorRecord err_;
};

// Names what the current state was waiting for when another token came. In `1 2` the state is End
// at the second number, so the error is Trailing_Content from 2 to 3.
JsonErrorKind Lexer::unexpected_token_error() const {
    switch (state_) {
        case Expect::Root_Value:
        case Expect::Object_Value:
        case Expect::Array_Value:
        case Expect::Array_Value_Or_Close:
            return JsonErrorKind::Expected_Value;
        case Expect::Object_Key_Or_Close:
        case Expect::Object_Key:
            return JsonErrorKind::Expected_String_For_Object_Key;
        case Expect::Object_Colon:
            return JsonErrorKind::Expected_Colon_After_Key;
        case Expect::Comma_Or_Close:
            return top_is_object() ? JsonErrorKind::Expected_Comma_Or_Close_Brace
                                   : JsonErrorKind::Expected_Comma_Or_Close_Bracket;
        case Expect::End:
            break;
    }
    return JsonErrorKind::Trailing_Content;
}

JsonErrorKind Lexer::closer_error() const {
    // Comma_Or_Close never gets here: a closer there either fits or has its own error.
    return unexpected_token_error();
}

// The same question when the text ends inside an open container. It differs from
// unexpected_token_error after a fresh `[`, where either a value or `]` would have done. The
// default covers a value missing after a colon or after a comma in an array.
JsonErrorKind Lexer::end_error() const {
    switch (state_) {
        case Expect::Array_Value_Or_Close:
            return JsonErrorKind::Expected_Value_Or_Close;
        case Expect::Object_Key_Or_Close:
        case Expect::Object_Key:
            return JsonErrorKind::Expected_String_For_Object_Key;
        case Expect::Object_Colon:
            return JsonErrorKind::Expected_Colon_After_Key;
        case Expect::Comma_Or_Close:
            return top_is_object() ? JsonErrorKind::Expected_Comma_Or_Close_Brace
                                   : JsonErrorKind::Expected_Comma_Or_Close_Bracket;
        default:
            return JsonErrorKind::Expected_Value;
    }
}

// Takes a placeholder at `i`, where run has already seen `{{`. In `{{ id }}` at 0 the closing
// braces are found at 6, so `i` moves to 8. No span is recorded for it, and a failure marks just
// the two opening braces.
bool Lexer::placeholder(std::size_t& i) {
    const std::size_t n = s_.size();
    if (i + 3 >= n) {
        err_ = error(JsonErrorKind::Expected_Value, i, i + 2);
        return false;
    }
    // The first `}}` ends the placeholder, so placeholders do not nest. A name of nothing but
    // white space is refused like a missing close.
    const std::size_t close = s_.find("}}", i + 2);
    if (close == std::string_view::npos || trim(s_.substr(i + 2, close - i - 2)).empty()) {
        err_ = error(JsonErrorKind::Expected_Value, i, i + 2);
        return false;
    }
    i = close + 2;
    after_value();
    return true;
}

// Follows JSON's number grammar: an optional minus, an integer part without leading zeros, then an
// optional fraction and exponent. `i` moves only on success. The scan stops at the first byte that
// cannot continue the number and leaves judging that byte to the next round of run.
bool Lexer::number(std::size_t& i) {
    const std::size_t n = s_.size();
    const std::size_t start = i;
    // Does no bounds check, so the uses below test k < n first; the first one relies on run having
    // found a byte at `i`.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
    std::size_t k = i;
    if (at(k) == '-') ++k;
    if (k >= n || !is_digit(at(k))) {
        err_ = error(JsonErrorKind::Invalid_Number, start, start + 1);
        return false;
    }
    if (at(k) == '0') {
        ++k;
        // A digit after a leading zero is an error that covers the part read so far: `01` gives 0
        // to 1, and `-01` gives 0 to 2.
        if (k < n && is_digit(at(k))) {
            err_ = error(JsonErrorKind::Invalid_Number, start, std::max(start + 1, k));
            return false;
        }
    } else {
        while (k < n && is_digit(at(k))) ++k;
    }
    if (k < n && at(k) == '.') {
        ++k;
        if (k >= n || !is_digit(at(k))) {
            err_ = error(JsonErrorKind::Invalid_Number, start, k);
            return false;
        }
        while (k < n && is_digit(at(k))) ++k;
    }
    if (k < n && (at(k) == 'e' || at(k) == 'E')) {
        ++k;
        if (k < n && (at(k) == '+' || at(k) == '-')) ++k;
        // At least one digit must follow the exponent sign: `1e+` fails with the range 0 to 3.
        if (k >= n || !is_digit(at(k))) {
            err_ = error(JsonErrorKind::Invalid_Number, start, k);
            return false;
        }
        while (k < n && is_digit(at(k))) ++k;
    }
    push_span(start, k, JsonRole::Number);
    i = k;
    after_value();
    return true;
}

JsonErrorRecord Lexer::run() {
    const std::size_t n = s_.size();
    // There is no byte to mark in an empty text, so the range is one position past the end, as for
    // the errors at the end of the text below.
    if (n == 0) return error(JsonErrorKind::Expected_Value, 0, 1);
    std::size_t i = 0;
    for (;;) {
        while (i < n && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s_[i]);
        const bool value = is_value_state(state_);
        switch (c) {
            case '{':
            case '[':
                // JSON itself has no valid text with `{{`, since an object must begin with a key
                // or `}`, so reading it as a placeholder takes nothing away. Where no value may
                // stand, such as at a key, the brace is reported as unexpected.
                if (c == '{' && value && i + 1 < n && s_[i + 1] == '{') {
                    if (!placeholder(i)) return err_;
                    continue;
                }
                if (!value) return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                // state_ still says where the container stands, so it must be read here, before it
                // is overwritten below.
                stack_.push_back({c == '[', state_ == Expect::Root_Value ? Parent::Top
                                            : state_ == Expect::Object_Value
                                                ? Parent::ObjectValue
                                                : Parent::ArrayElement});
                state_ = c == '{' ? Expect::Object_Key_Or_Close : Expect::Array_Value_Or_Close;
                ++i;
                continue;
            case '"': {
                const bool key =
                    state_ == Expect::Object_Key_Or_Close || state_ == Expect::Object_Key;
                if (!value && !key) return error(unexpected_token_error(), i, i + 1);
                std::size_t end = 0;
                const int rc = lex_json_string(s_, i, end);
                if (rc != JSON_STRING_OK) {
                    // The failure codes of lex_json_string are used directly as JsonErrorKind
                    // values, so the two sets of numbers must stay in step.
                    return error(static_cast<JsonErrorKind>(rc), i, std::max(i + 1, end));
                }
                if (key) {
                    push_span(i, end, JsonRole::Key);
                    state_ = Expect::Object_Colon;
                } else {
                    push_span(i, end, JsonRole::String);
                    after_value();
                }
                i = end;
                continue;
            }
            case ':':
                if (state_ != Expect::Object_Colon)
                    return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                state_ = Expect::Object_Value;
                ++i;
                continue;
            case ',':
                if (state_ != Expect::Comma_Or_Close)
                    return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                last_comma_ = i;
                state_ = top_is_object() ? Expect::Object_Key : Expect::Array_Value;
                ++i;
                continue;
            case '}':
            case ']': {
                const bool brace = c == '}';
                const Expect opened =
                    brace ? Expect::Object_Key_Or_Close : Expect::Array_Value_Or_Close;
                const Expect after_comma = brace ? Expect::Object_Key : Expect::Array_Value;
                // The opened state is set only by the matching opener, so an empty container needs
                // no look at the stack. After a value the closer must also match the kind of the
                // innermost container.
                if (state_ == opened ||
                    (state_ == Expect::Comma_Or_Close && top_is_object() == brace)) {
                    push_span(i, i + 1, JsonRole::Punctuation);
                    close_container();
                    ++i;
                    continue;
                }
                // The closer is of the wrong kind, and the error names the one that the open
                // container needs: the `]` in `{"a":1]` gives Expected_Comma_Or_Close_Brace from 6
                // to 7.
                if (state_ == Expect::Comma_Or_Close) {
                    return error(brace ? JsonErrorKind::Expected_Comma_Or_Close_Bracket
                                       : JsonErrorKind::Expected_Comma_Or_Close_Brace,
                                 i, i + 1);
                }
                // The comma is marked, not the closer: `[1,]` gives 2 to 3. In `[1,}` the closer
                // does not match the state, so the error is Expected_Value at the brace.
                if (state_ == after_comma) {
                    return error(JsonErrorKind::Trailing_Comma, last_comma_, last_comma_ + 1);
                }
                return error(closer_error(), i, i + 1);
            }
            default:
                break;
        }
        if (c == '-' || is_digit(c)) {
            if (!value) return error(unexpected_token_error(), i, i + 1);
            if (!number(i)) return err_;
            continue;
        }
        if (is_letter(c)) {
            if (!value) return error(unexpected_token_error(), i, i + 1);
            // The whole run of letters is taken before comparing, so `nulls` is one invalid
            // literal from 0 to 5 and not `null` with something after it.
            std::size_t k = i + 1;
            while (k < n && is_letter(static_cast<unsigned char>(s_[k]))) ++k;
            const std::string_view word = s_.substr(i, k - i);
            if (word != "true" && word != "false" && word != "null") {
                return error(JsonErrorKind::Invalid_Literal, i, k);
            }
            push_span(i, k, JsonRole::Literal);
            i = k;
            after_value();
            continue;
        }
        // A character beyond ASCII is marked over all its bytes. At least one byte is marked even
        // when the decoder reports length 0 for invalid UTF-8.
        const std::size_t w = c < 0x80 ? 1 : std::max<std::size_t>(1, utf8_decode(s_, i).len);
        return error(value ? JsonErrorKind::Illegal_Character : unexpected_token_error(), i, i + w);
    }
    // With no container open, the state is either End or still Root_Value, the latter for a text
    // of nothing but white space.
    if (stack_.empty()) {
        if (state_ == Expect::End) return {};
        return error(JsonErrorKind::Expected_Value, n, n + 1);
    }
    return error(end_error(), n, n + 1);
}

}  // namespace

// `quote` must be the index of the opening quote. `end` is set on each return: just past the
// closing quote on success, otherwise the end of the range to report. The content is only checked,
// not decoded.
int lex_json_string(std::string_view text, std::size_t quote, std::size_t& end) {
    const std::size_t n = text.size();
    std::size_t k = quote + 1;
    while (k < n) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == '"') {
            end = k + 1;
            return JSON_STRING_OK;
        }
        if (c == '\\') {
            if (k + 1 >= n) {
                end = k + 1;
                return JSON_STRING_NOT_TERMINATED;
            }
            const char e = text[k + 1];
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                e == 't') {
                k += 2;
                continue;
            }
            if (e == 'u' && k + 6 <= n && is_hex(static_cast<unsigned char>(text[k + 2])) &&
                is_hex(static_cast<unsigned char>(text[k + 3])) &&
                is_hex(static_cast<unsigned char>(text[k + 4])) &&
                is_hex(static_cast<unsigned char>(text[k + 5]))) {
                k += 6;
                continue;
            }
            end = k + 2;
            return JSON_STRING_INVALID;
        }
        // A raw line break is taken as a forgotten closing quote, so the error stops at the end of
        // the line; other control characters make the string invalid instead.
        if (c == '\n') {
            end = k;
            return JSON_STRING_NOT_TERMINATED;
        }
        if (c < 0x20) {
            end = k;
            return JSON_STRING_INVALID;
        }
        if (c >= 0x80) {
            const std::size_t len = utf8_decode(text, k).len;
            if (len == 0) {
                end = k + 1;
                return JSON_STRING_INVALID;
            }
            k += len;
            continue;
        }
        ++k;
    }
    end = n;
    return JSON_STRING_NOT_TERMINATED;
}

JsonErrorRecord lex_json(std::string_view text, std::vector<JsonSpan>& spans) {
    // Emptied first, so a caller can reuse one vector from text to text.
    spans.clear();
    return Lexer(text, spans).run();
}

}  // namespace tf

// The JSON lexer of the text views: one pass over the text into coloured spans, in one go or
// in batches. The lexer's states and class are declared in json_lexer.h; the lexer states kept
// along a text are in json_lex_marks.cpp, the cache kept across edits in json_lex_cache.cpp.
//
// Sections: the lexer (character classes, token rules, the token loop); string tokens and
// whole-text lexing; lexing in batches.

#include "app/logic/json_lex.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "app/logic/json_lexer.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tf {

using namespace json_lexer;

namespace {

// ---- The lexer --------------------------------------------------------------------------

bool is_value_state(Expect s) {
    // The states in which a value may begin. Array_Value_Or_Close is one of them because the first
    // element may come right after '['.
    return s == Expect::Root_Value || s == Expect::Object_Value || s == Expect::Array_Value ||
           s == Expect::Array_Value_Or_Close;
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Only the four white space characters of JSON: a form feed or a no-break space reaches run() as a
// token start and is refused there.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returned by scan_string when it reached `stop` at a point where scanning can resume.
constexpr int STRING_PAUSED = 1;

// Scans the body of a string from `k`, the byte after its opening quote or a point where an
// earlier scan paused; returns a result code of lex_json_string (setting `end` as it does),
// or (with `Pausing`) STRING_PAUSED with `end` at the first character start at or after
// `stop`.
template <bool Pausing>
int scan_string(std::string_view text, std::size_t k, std::size_t stop, std::size_t& end);
// Pausing cannot be deduced from the arguments, so a call without a template argument lands here.
// The Lexer methods above the template's body use this one.
int scan_string(std::string_view text, std::size_t k, std::size_t stop, std::size_t& end) {
    return scan_string<true>(text, k, stop, end);
}

}  // namespace

namespace json_lexer {

// How far past its stop point a run looks through white space for the next token.
constexpr std::size_t SPACE_LOOKAHEAD = 64u << 10;

// With marks the string is scanned in pieces: each time the scan reaches marks_->next, in_string
// is told the place and the scan goes on from there. The stop is at least k + 1, so each piece
// moves forward by a character or more even when the next mark is not past k.
int Lexer::string_token(std::size_t quote, bool key, std::size_t& end) {
    if (!marks_) return lex_json_string(s_, quote, end);
    std::size_t k = quote + 1;
    for (;;) {
        const int rc = scan_string(s_, k, std::max(marks_->next, k + 1), end);
        if (rc != STRING_PAUSED) return rc;
        k = end;
        marks_->in_string(*this, k, key);
    }
}

// Lexes a string, or the rest of one, up to stop_. The span begins at `start` while the scan
// begins at `i`, which for a new string is the byte after the quote. Returns 0 when the string is
// complete, 1 when paused and -1 when it is broken; in the last case `i`, the spans and the state
// are left as they were.
int Lexer::finish_string(std::size_t& i, bool key, std::size_t start) {
    std::size_t end = 0;
    const int rc = scan_string(s_, i, stop_, end);
    if (rc != JSON_STRING_OK && rc != STRING_PAUSED) return -1;
    push_span(start, end, key ? JsonRole::Key : JsonRole::String);
    i = end;
    // The part read so far already has its span. st_.state is not moved on, since the string has
    // not ended; stopped_in_string_ keeps whether it was a key (1) or a value (2).
    if (rc == STRING_PAUSED) {
        stopped_in_string_ = key ? 1 : 2;
        resume_at_ = end;
        return 1;
    }
    if (key) {
        st_.state = Expect::Object_Colon;
    } else {
        after_value();
    }
    return 0;
}

// Judges a token by its first byte and the current state alone, without scanning it: a quote is a
// key only where a key is due.
JsonRole Lexer::role_at(std::size_t i) const {
    const auto c = static_cast<unsigned char>(s_[i]);
    if (c == '"') {
        return st_.state == Expect::Object_Key_Or_Close || st_.state == Expect::Object_Key
                   ? JsonRole::Key
                   : JsonRole::String;
    }
    if (c == '-' || is_digit(c)) return JsonRole::Number;
    if (is_letter(c)) return JsonRole::Literal;
    return JsonRole::Punctuation;
}

// Names what the current state was waiting for. For `1 2` the state at the 2 is End, which leaves
// the switch and gives Trailing_Content.
JsonErrorKind Lexer::unexpected_token_error() const {
    switch (st_.state) {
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

// For a closer that neither fits nor follows a comma in a container of its own kind: `{"a"}` gives
// Expected_Colon_After_Key.
JsonErrorKind Lexer::closer_error() const {
    // Comma_Or_Close never gets here: a closer there either fits or has its own error.
    return unexpected_token_error();
}

// The error for a text that ends with a container still open. Unlike a wrong token after '[', an
// end there gives Expected_Value_Or_Close, since a closer would have done as well.
JsonErrorKind Lexer::end_error() const {
    switch (st_.state) {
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

// Takes a `{{name}}` as one whole value, up to the first "}}" after it. In `{{host}}` at 0 the
// close is found at 6 and `i` becomes 8. With no close, or only white space between the braces,
// err_ is set to cover the two opening braces and `i` stays.
bool Lexer::placeholder(std::size_t& i) {
    const std::size_t n = s_.size();
    if (i + 3 >= n) {
        err_ = error(JsonErrorKind::Expected_Value, i, i + 2);
        return false;
    }
    const std::size_t close = s_.find("}}", i + 2);
    if (close == std::string_view::npos || trim(s_.substr(i + 2, close - i - 2)).empty()) {
        err_ = error(JsonErrorKind::Expected_Value, i, i + 2);
        return false;
    }
    i = close + 2;
    after_value();
    return true;
}

// Follows the JSON number grammar: an optional minus, digits without a leading zero, then an
// optional fraction and exponent. `i` moves only on success. What follows the number is not looked
// at: in `12a` the 12 is accepted, and the next turn of run() refuses the letter by its state.
bool Lexer::number(std::size_t& i) {
    const std::size_t n = s_.size();
    const std::size_t start = i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
    std::size_t k = i;
    if (at(k) == '-') ++k;
    if (k >= n || !is_digit(at(k))) {
        err_ = error(JsonErrorKind::Invalid_Number, start, start + 1);
        return false;
    }
    if (at(k) == '0') {
        ++k;
        // A second digit after a leading zero: `-01` is refused with the range 0 to 2, the `-0`.
        if (k < n && is_digit(at(k))) {
            err_ = error(JsonErrorKind::Invalid_Number, start, std::max(start + 1, k));
            return false;
        }
    } else {
        while (k < n && is_digit(at(k))) ++k;
    }
    if (k < n && at(k) == '.') {
        ++k;
        // A point needs a digit after it; for `1.` the range covers both bytes.
        if (k >= n || !is_digit(at(k))) {
            err_ = error(JsonErrorKind::Invalid_Number, start, k);
            return false;
        }
        while (k < n && is_digit(at(k))) ++k;
    }
    if (k < n && (at(k) == 'e' || at(k) == 'E')) {
        ++k;
        if (k < n && (at(k) == '+' || at(k) == '-')) ++k;
        // An exponent needs a digit after its optional sign, so `1e+` is refused with the range 0
        // to 3.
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

// The token loop: each turn skips white space, takes one token if the state allows it and moves
// the state on. An empty record is returned both for a complete text and for a pause, so a caller
// has to look at `paused` first.
JsonErrorRecord Lexer::run(std::size_t& i, LexHook* hook, bool& paused) {
    const std::size_t n = s_.size();
    paused = false;
    for (;;) {
        // The hook is asked between tokens, before the white space is skipped; when it says no,
        // `i` is a point where lexing can go on.
        if (hook && !hook->at_top(*this, i)) {
            paused = true;
            return {};
        }
        const std::size_t space = i;
        if (stop_ == SIZE_MAX) {
            while (i < n && is_space(s_[i])) ++i;
        } else {
            // A run with a stop looks only a limited way through white space, so that a long blank
            // stretch cannot hold it up: with a stop at 1000 it gives up at 66536. resume_at_ is
            // then the start of the white space, not the place reached.
            const std::size_t far = std::min(n, std::max(i, stop_) + SPACE_LOOKAHEAD);
            while (i < far && is_space(s_[i])) ++i;
            if (i == far && i < n) {
                stopped_in_space_ = true;
                resume_at_ = space;
                paused = true;
                return {};
            }
        }
        if (marks_ && i >= marks_->next) marks_->between(*this, space, i);
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s_[i]);
        const bool value = is_value_state(st_.state);
        // The stop is tested at token starts only, so a number or literal begun before it is
        // finished; a string can pause inside, in finish_string. A placeholder that starts at or
        // past the stop is still taken while it lies before colours_end_.
        if (i >= stop_ &&
            (i >= colours_end_ || !(c == '{' && value && i + 1 < n && s_[i + 1] == '{'))) {
            resume_at_ = space;
            paused = true;
            return {};
        }
        switch (c) {
            case '{':
            case '[':
                // Nothing valid is lost by reading `{{` as a placeholder, since an object's first
                // key has to be a string.
                if (c == '{' && value && i + 1 < n && s_[i + 1] == '{') {
                    if (!placeholder(i)) return err_;
                    continue;
                }
                if (!value) return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                // Pushed before st_.state changes below: the parent kind is worked out from the
                // state that the opener was met in.
                st_.stack.push_back({c == '[', st_.state == Expect::Root_Value ? Parent::Top
                                               : st_.state == Expect::Object_Value
                                                   ? Parent::ObjectValue
                                                   : Parent::ArrayElement});
                st_.state = c == '{' ? Expect::Object_Key_Or_Close : Expect::Array_Value_Or_Close;
                ++i;
                continue;
            case '"': {
                const bool key =
                    st_.state == Expect::Object_Key_Or_Close || st_.state == Expect::Object_Key;
                if (!value && !key) return error(unexpected_token_error(), i, i + 1);
                // A run with a stop uses finish_string, which can pause inside the string; one
                // without a stop uses string_token, which reads to the string's end and serves the
                // marks.
                if (stop_ != SIZE_MAX) {
                    const std::size_t quote = i++;
                    const int rc = finish_string(i, key, quote);
                    if (rc < 0) return error(JsonErrorKind::Expected_Value, i, i + 1);
                    if (rc > 0) {
                        paused = true;
                        return {};
                    }
                    continue;
                }
                std::size_t end = 0;
                const int rc = string_token(i, key, end);
                if (rc != JSON_STRING_OK) {
                    // The string result codes are cast straight to JsonErrorKind, so their values
                    // have to match its members.
                    return error(static_cast<JsonErrorKind>(rc), i, std::max(i + 1, end));
                }
                if (key) {
                    push_span(i, end, JsonRole::Key);
                    st_.state = Expect::Object_Colon;
                } else {
                    push_span(i, end, JsonRole::String);
                    after_value();
                }
                i = end;
                continue;
            }
            case ':':
                if (st_.state != Expect::Object_Colon)
                    return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                st_.state = Expect::Object_Value;
                ++i;
                continue;
            case ',':
                if (st_.state != Expect::Comma_Or_Close)
                    return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
                // Kept for the trailing comma error, which points at the comma and not at the
                // closer: `[1,]` gives the range 2 to 3.
                st_.last_comma = i;
                // These two states do not accept a closer, unlike the ones set after an opener;
                // that is how `[]` passes and `[1,]` does not.
                st_.state = top_is_object() ? Expect::Object_Key : Expect::Array_Value;
                ++i;
                continue;
            case '}':
            case ']': {
                const bool brace = c == '}';
                const Expect opened =
                    brace ? Expect::Object_Key_Or_Close : Expect::Array_Value_Or_Close;
                const Expect after_comma = brace ? Expect::Object_Key : Expect::Array_Value;
                // A closer fits right after its own opener, for an empty container, or after a
                // complete member when the innermost container is of its kind.
                if (st_.state == opened ||
                    (st_.state == Expect::Comma_Or_Close && top_is_object() == brace)) {
                    push_span(i, i + 1, JsonRole::Punctuation);
                    close_container();
                    ++i;
                    continue;
                }
                // The wrong closer after a complete member. The error names the closer that the
                // open container needs: `[1}` asks for a comma or a bracket.
                if (st_.state == Expect::Comma_Or_Close) {
                    return error(brace ? JsonErrorKind::Expected_Comma_Or_Close_Bracket
                                       : JsonErrorKind::Expected_Comma_Or_Close_Brace,
                                 i, i + 1);
                }
                if (st_.state == after_comma) {
                    return error(JsonErrorKind::Trailing_Comma, st_.last_comma, st_.last_comma + 1);
                }
                // A closer of the other kind after a comma ends here too: `[1,}` gives
                // Expected_Value.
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
            std::size_t k = i + 1;
            while (k < n && is_letter(static_cast<unsigned char>(s_[k]))) ++k;
            // The whole run of letters is compared, so `nulls` is one error over five bytes and
            // not a literal with a rest.
            const std::string_view word = s_.substr(i, k - i);
            if (word != "true" && word != "false" && word != "null") {
                return error(JsonErrorKind::Invalid_Literal, i, k);
            }
            push_span(i, k, JsonRole::Literal);
            i = k;
            after_value();
            continue;
        }
        // The error covers the whole character, two bytes for an é. Bytes that do not decode have
        // length 0 and count as one.
        const std::size_t w = c < 0x80 ? 1 : std::max<std::size_t>(1, utf8_decode(s_, i).len);
        return error(value ? JsonErrorKind::Illegal_Character : unexpected_token_error(), i, i + w);
    }
    // At the end of the text, outside all containers, only End means a complete value was read. An
    // empty or blank text gets Expected_Value, with a range of one byte past the end.
    if (st_.stack.empty()) {
        if (st_.state == Expect::End) return {};
        return error(JsonErrorKind::Expected_Value, n, n + 1);
    }
    return error(end_error(), n, n + 1);
}

}  // namespace json_lexer

// ---- String tokens and whole-text lexing ------------------------------------------------

namespace {

template <bool Pausing>
int scan_string(std::string_view text, std::size_t k, std::size_t stop, std::size_t& end) {
    const std::size_t n = text.size();
    while (k < n) {
        if (Pausing && k >= stop) {
            end = k;
            return STRING_PAUSED;
        }
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == '"') {
            end = k + 1;
            return JSON_STRING_OK;
        }
        if (c == '\\') {
            // A backslash as the last byte is an unfinished string, not a bad escape.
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
        // Tested before the other control characters, since a line feed is one too: it means a
        // missing closing quote, and `end` leaves it out of the string.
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

}  // namespace

// `quote` has to be the place of the opening quote, which is skipped unread. The stop is not used
// without Pausing.
int lex_json_string(std::string_view text, std::size_t quote, std::size_t& end) {
    return scan_string<false>(text, quote + 1, SIZE_MAX, end);
}

// The spans of an earlier text are dropped first, so one vector can serve many calls.
JsonErrorRecord lex_json(std::string_view text, std::vector<JsonSpan>& spans) {
    spans.clear();
    return Lexer(text, spans).run();
}

namespace {

// ---- Lexing in batches ------------------------------------------------------------------

// Hands all spans but the last (which a next token of its role still extends) to the
// consumer once a batch has gathered.
class BatchHook final : public LexHook {
public:
    // Keeps references only: the vector has to be the one the lexer fills, and both it and the
    // consumer have to outlive the hook.
    BatchHook(std::vector<JsonSpan>& spans,
              const std::function<bool(const JsonSpan*, std::size_t)>& consume)
        : spans_(spans), consume_(consume) {}
    // With 4096 spans gathered, 4095 are handed over and the last moves to the front, where the
    // next token can still extend it. When the consumer returns false nothing is erased and run()
    // pauses.
    bool at_top(const Lexer&, std::size_t) override {
        if (spans_.size() < BATCH) return true;
        if (!consume_(spans_.data(), spans_.size() - 1)) return false;
        spans_.erase(spans_.begin(), spans_.end() - 1);
        return true;
    }
    static constexpr std::size_t BATCH = 4096;

private:
    std::vector<JsonSpan>& spans_;
    const std::function<bool(const JsonSpan*, std::size_t)>& consume_;
};

}  // namespace

// The consumer gets the last spans after the run, also when the text has an error, and possibly
// none at all for an empty text. Once it has returned false it is not called again and the record
// is empty, even if an error had been found, so a caller has to note for itself that it stopped.
JsonErrorRecord lex_json_batches(std::string_view text,
                                 const std::function<bool(const JsonSpan*, std::size_t)>& consume) {
    std::vector<JsonSpan> spans;
    spans.reserve(BatchHook::BATCH + 1);
    BatchHook hook(spans, consume);
    Lexer lexer(text, spans);
    std::size_t i = 0;
    bool paused = false;
    const JsonErrorRecord err = lexer.run(i, &hook, paused);
    if (paused || !consume(spans.data(), spans.size())) return {};
    return err;
}

}  // namespace tf

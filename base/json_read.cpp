// The relaxed JSON reader (json_parse) and its error texts.
//
// Sections: error names and messages; character classes; Parser (one pass over the text,
// values, strings, numbers, comments and the document's end); json_parse.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "base/utf8.h"

namespace tf {

// Turns JSON text into a JsonValue tree by recursive descent and puts read errors into words.
// json_parse clears its outputs and runs a new Parser; parse_value picks a routine from the first
// byte, and arrays and objects call it again for their children. The routines share one reading
// position, which moves forward as bytes are consumed, and one error record. A failing routine
// returns false up through its callers, while kind and offset wait in the record until
// parse_document copies them out. Callers skip white space and comments first, so parse_value
// expects to stand on the value's first byte.
std::string_view json_error_name(JsonReadError kind) {
    switch (kind) {
        case JsonReadError::None:
            return "no error";
        case JsonReadError::UnexpectedEnd:
            return "unexpected end of text";
        case JsonReadError::IllegalCharacter:
            return "illegal character";
        case JsonReadError::InvalidNumber:
            return "invalid number";
        case JsonReadError::NumberOutOfRange:
            return "number out of range";
        case JsonReadError::UnterminatedString:
            return "unterminated string";
        case JsonReadError::InvalidEscape:
            return "invalid escape";
        case JsonReadError::ControlCharacter:
            return "control character in string";
        case JsonReadError::InvalidUtf8:
            return "invalid UTF-8 in string";
        case JsonReadError::InvalidLiteral:
            return "invalid literal";
        case JsonReadError::UnterminatedComment:
            return "unterminated comment";
        case JsonReadError::ExpectedValue:
            return "expected a value";
        case JsonReadError::ExpectedKey:
            return "expected a key";
        case JsonReadError::ExpectedColon:
            return "expected ':' after key";
        case JsonReadError::ExpectedCommaOrClose:
            return "expected ',' or a closing bracket";
        case JsonReadError::DuplicateKey:
            return "duplicate key";
        case JsonReadError::TooDeep:
            return "nesting too deep";
        case JsonReadError::TrailingContent:
            return "content after the value";
    }
    // Reached only when kind holds a number that is no enumerator, as a cast can produce. With no
    // default label above, compilers can warn when a new enumerator gets no text.
    return "unknown error";
}

// A cleared error also gives a text, "no error at byte 0", so test the error before logging it.
std::string JsonError::message() const {
    return fmt::format("{} at byte {}", json_error_name(kind), offset);
}

namespace {

// Compares ASCII ranges directly, so the locale has no say, and bytes from 0x80 up fail whether
// char is signed or not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only valid after is_hex(c) has said yes: any other character falls through to the upper-case
// line and gives a meaningless number.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
// Three places depend on this set: bare words, unquoted keys, and the refusal of letters glued to
// a number. Widening it changes all of them.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_ident_char(char c) {
    return is_ident_start(c) || is_digit(c);
}

// Good for one text only, since the position and the error record are never reset.
class Parser {
public:
    Parser(std::string_view text, const JsonReadOptions& options, JsonReadNotes* notes)
        : s_(text), opt_(options), notes_(notes) {}

    bool parse_document(JsonValue& out, JsonError& err) {
        if (!skip_space()) return fail_out(err);
        // A UTF-8 byte order mark is not part of the text.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") {
            // The mark counts only at byte 0. There the first skip_space stopped at once, so the
            // position is still 0 and jumps over the three bytes. Error offsets still count from
            // the start of the text, mark included.
            pos_ = 3;
            if (!skip_space()) return fail_out(err);
        }
        if (!parse_value(out, 0)) return fail_out(err);
        if (!skip_space()) return fail_out(err);
        // Only white space and comments may follow the value. "{} {}" fails here at byte 3, with
        // the first object already complete in out.
        if (pos_ < s_.size()) {
            fail(JsonReadError::TrailingContent, pos_);
            return fail_out(err);
        }
        err = {};
        return true;
    }

private:
    // Keeps the first error and ignores later ones, so the most precise place survives while the
    // calls unwind. Always returning false lets a caller write "return fail(...)".
    bool fail(JsonReadError kind, std::size_t at) {
        if (error_.kind == JsonReadError::None) error_ = JsonError{kind, at};
        return false;
    }
    bool fail_out(JsonError& err) {
        err = error_;
        return false;
    }
    bool at_end() const { return pos_ >= s_.size(); }
    // No bounds check: callers make sure that at_end() is false first.
    char peek() const { return s_[pos_]; }

    // Skips white space and comments; false on an unterminated block comment.
    bool skip_space() {
        // Loops because spaces and comments may alternate in any number. A '/' that starts no
        // comment ends the loop and is left for the caller to refuse.
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                // A line comment may also be closed by the end of the text; the position then
                // becomes the text's size, which at_end() recognises.
                std::size_t nl = s_.find('\n', pos_ + 2);
                pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                std::size_t close = s_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) {
                    return fail(JsonReadError::UnterminatedComment, pos_);
                }
                pos_ = close + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Decides in after_element whether a missing comma can be forgiven. It covers the first bytes
    // that parse_value accepts, and through quotes and letters those of a key too.
    static bool starts_value(char c) {
        return c == '{' || c == '[' || c == '"' || c == '\'' || c == '+' || c == '-' ||
               is_digit(c) || is_ident_start(c);
    }

    // depth is the number of containers around this value, 0 at the top; only '{' and '[' raise
    // it. out must be a fresh value, because the container routines append to its vectors without
    // clearing them.
    bool parse_value(JsonValue& out, int depth) {
        if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
        char c = peek();
        switch (c) {
            case '{':
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"':
            case '\'':
                out.kind = JsonKind::String;
                return parse_string(out.string);
            default:
                break;
        }
        if (c == '+' || c == '-' || is_digit(c)) return parse_number(out);
        if (is_ident_start(c)) return parse_literal(out);
        // Punctuation in a place where a value belongs, as in "[,1]" at byte 1, is told apart from
        // bytes that can start nothing.
        if (c == '}' || c == ']' || c == ',' || c == ':') {
            return fail(JsonReadError::ExpectedValue, pos_);
        }
        return fail(JsonReadError::IllegalCharacter, pos_);
    }

    // Takes the whole word before comparing, so "nullx" is an invalid literal rather than null
    // followed by x. Case matters: "True" is refused.
    bool parse_literal(JsonValue& out) {
        std::size_t start = pos_;
        while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
        std::string_view word = s_.substr(start, pos_ - start);
        if (word == "true" || word == "false") {
            out.kind = JsonKind::Bool;
            out.boolean = word == "true";
        } else if (word == "null") {
            out.kind = JsonKind::Null;
        } else if (word == "NaN") {
            out.kind = JsonKind::Float;
            out.number = std::nan("");
        } else if (word == "Infinity") {
            out.kind = JsonKind::Float;
            out.number = HUGE_VAL;
        } else {
            return fail(JsonReadError::InvalidLiteral, start);
        }
        return true;
    }

    // Splits off the sign and reads only the magnitude, which each path negates at its end. Most
    // failures point at the first byte of the number, sign included; a text that breaks off early
    // points at its end.
    bool parse_number(JsonValue& out) {
        std::size_t start = pos_;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++pos_;
        }
        if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
        std::size_t digits_start = pos_;
        if (is_ident_start(peek())) {
            // NaN or Infinity with a sign.
            while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
            std::string_view word = s_.substr(digits_start, pos_ - digits_start);
            if (word == "Infinity") {
                out.kind = JsonKind::Float;
                out.number = negative ? -HUGE_VAL : HUGE_VAL;
                return true;
            }
            // A sign before NaN is accepted and dropped.
            if (word == "NaN") {
                out.kind = JsonKind::Float;
                out.number = std::nan("");
                return true;
            }
            return fail(JsonReadError::InvalidNumber, start);
        }
        if (!is_digit(peek())) return fail(JsonReadError::InvalidNumber, start);

        // Has to come before the decimal path, which would take the 0 and then refuse the x.
        if (peek() == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
            pos_ += 2;
            std::size_t hex_start = pos_;
            std::uint64_t value = 0;
            bool overflow = false;
            while (pos_ < s_.size() && is_hex(s_[pos_])) {
                // Tested before the shift, while the top four bits that would fall out are still
                // there. With 17 digits, as in 0x10000000000000000, the value is
                // 0x1000000000000000 before the last one and the flag is set. Reading goes on
                // regardless, so a malformed tail is reported as an invalid number before the
                // range is judged.
                if (value > (UINT64_MAX >> 4)) overflow = true;
                value = (value << 4) | static_cast<std::uint64_t>(hex_value(s_[pos_]));
                ++pos_;
            }
            // Refuses "0x" without digits and anything glued on, such as "0x1G" or "0x1.5".
            if (pos_ == hex_start ||
                (pos_ < s_.size() && (is_ident_char(s_[pos_]) || s_[pos_] == '.'))) {
                return fail(JsonReadError::InvalidNumber, start);
            }
            if (overflow) return fail(JsonReadError::NumberOutOfRange, start);
            return finish_integer(out, value, negative, start);
        }

        // Decimal: int part without leading zeros, optional fraction and exponent.
        bool is_float = false;
        // After a leading 0 only a fraction, an exponent or the end of the number may come: "0.5"
        // passes and "01" does not.
        if (peek() == '0') {
            ++pos_;
            if (pos_ < s_.size() && is_digit(s_[pos_]))
                return fail(JsonReadError::InvalidNumber, start);
        } else {
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        }
        std::size_t int_end = pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            is_float = true;
            ++pos_;
            std::size_t frac = pos_;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
            // At least one digit must follow the point. "1." at the end of the text is an
            // unexpected end at byte 2, while "[1.]" is an invalid number at byte 1. The exponent
            // below follows the same rule.
            if (pos_ == frac) {
                return fail(at_end() ? JsonReadError::UnexpectedEnd : JsonReadError::InvalidNumber,
                            at_end() ? pos_ : start);
            }
        }
        // Must run before the tail check below, which would refuse the 'e' as a glued-on letter.
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            std::size_t exp = pos_;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
            if (pos_ == exp) {
                return fail(at_end() ? JsonReadError::UnexpectedEnd : JsonReadError::InvalidNumber,
                            at_end() ? pos_ : start);
            }
        }
        // Catches tails such as "12abc" or "1.2.3"; without this, the missing-comma rule could
        // read the rest as another element.
        if (pos_ < s_.size() && (is_ident_char(s_[pos_]) || s_[pos_] == '.')) {
            return fail(JsonReadError::InvalidNumber, start);
        }

        if (!is_float && !opt_.numbers_as_floats) {
            std::uint64_t value = 0;
            for (std::size_t i = digits_start; i < int_end; ++i) {
                auto d = static_cast<std::uint64_t>(s_[i] - '0');
                // Checks that value * 10 + d still fits before computing it. With value
                // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; a digit 6
                // lowers the limit to 1844674407370955160 and fails.
                if (value > (UINT64_MAX - d) / 10)
                    return fail(JsonReadError::NumberOutOfRange, start);
                value = value * 10 + d;
            }
            return finish_integer(out, value, negative, start);
        }

        // from_chars takes no leading '+'; the sign is applied afterwards.
        std::string_view digits = s_.substr(digits_start, pos_ - digits_start);
        // Whole decimal numbers come here too when numbers_as_floats is set, so "7" becomes 7.0.
        double value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Underflow reads as (signed) zero; overflow is an error.
            std::string copy(digits);
            double approx = std::strtod(copy.c_str(), nullptr);
            // from_chars gives the same code for too large and too small, so the size of strtod's
            // result tells them apart: 1e400 comes back infinite and is refused, 1e-400 comes back
            // as zero and is kept.
            if (std::fabs(approx) >= 1.0) return fail(JsonReadError::NumberOutOfRange, start);
            value = approx;
        } else if (ec != std::errc() || ptr != digits.data() + digits.size()) {
            return fail(JsonReadError::InvalidNumber, start);
        }
        out.kind = JsonKind::Float;
        // Negating the finished double keeps the sign of zero, so "-0.0" reads as negative zero.
        out.number = negative ? -value : value;
        return true;
    }

    // Gives an unsigned magnitude its sign and checks the signed range. The float branch serves
    // hexadecimal numbers, as decimal ones skip this method when numbers_as_floats is set.
    bool finish_integer(JsonValue& out, std::uint64_t magnitude, bool negative, std::size_t start) {
        if (opt_.numbers_as_floats) {
            out.kind = JsonKind::Float;
            out.number =
                negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
            return true;
        }
        constexpr std::uint64_t max_pos = static_cast<std::uint64_t>(INT64_MAX);
        // The negative side reaches one further: 9223372036854775808 is refused, but with a minus
        // it is INT64_MIN.
        if (negative ? magnitude > max_pos + 1 : magnitude > max_pos) {
            return fail(JsonReadError::NumberOutOfRange, start);
        }
        out.kind = JsonKind::Int;
        // Subtracts while still unsigned, where wrapping is defined. Converting first and negating
        // afterwards would overflow for INT64_MIN.
        out.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                               : static_cast<std::int64_t>(magnitude);
        return true;
    }

    bool read_hex4(std::uint32_t& v) {
        if (pos_ + 4 > s_.size()) return fail(JsonReadError::InvalidEscape, pos_);
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[pos_ + k];
            if (!is_hex(c)) return fail(JsonReadError::InvalidEscape, pos_ + k);
            v = (v << 4) | static_cast<std::uint32_t>(hex_value(c));
        }
        pos_ += 4;
        return true;
    }

    // Whether "\\u" and a low surrogate half start at the reading position (nothing read).
    bool low_surrogate_follows(std::uint32_t& lo) const {
        // Needs six bytes, the backslash, the 'u' and four digits. A malformed escape just gives
        // false here, and the string loop then reports it when it reads that escape itself.
        if (pos_ + 6 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return false;
        lo = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const char c = s_[pos_ + k];
            if (!is_hex(c)) return false;
            lo = (lo << 4) | static_cast<std::uint32_t>(hex_value(c));
        }
        return lo >= 0xDC00 && lo <= 0xDFFF;
    }

    // Half of a surrogate pair standing alone reads as U+FFFD; the first place is noted.
    std::uint32_t lone_surrogate(std::size_t at) {
        // at is the offset of the escape's backslash. Without notes the replacement still happens,
        // only uncounted.
        if (notes_) {
            if (notes_->lone_surrogates == 0) notes_->first_lone_surrogate = at;
            ++notes_->lone_surrogates;
        }
        return 0xFFFD;
    }

    // At the opening quote (double or single).
    bool parse_string(std::string& out) {
        // Kept because an unterminated string is reported at its opening quote, not at the end of
        // the text.
        std::size_t open = pos_;
        char quote = s_[pos_++];
        out.clear();
        while (true) {
            if (pos_ >= s_.size()) return fail(JsonReadError::UnterminatedString, open);
            // Copy the plain run up to the next quote, backslash or special byte at once.
            std::size_t run = pos_;
            while (pos_ < s_.size()) {
                auto c = static_cast<unsigned char>(s_[pos_]);
                // Only the quote that opened the string ends it, so the other kind passes as plain
                // text: 'say "hi"' needs no escapes.
                if (c == static_cast<unsigned char>(quote) || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++pos_;
            }
            out.append(s_.data() + run, pos_ - run);
            if (pos_ >= s_.size()) return fail(JsonReadError::UnterminatedString, open);
            auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == static_cast<unsigned char>(quote)) {
                ++pos_;
                return true;
            }
            // The run stops only at the quote, a control byte, a byte from 0x80 up or a backslash.
            // Ruling out the first three leaves the backslash for the code below.
            if (c < 0x20) return fail(JsonReadError::ControlCharacter, pos_);
            if (c >= 0x80) {
                // A length of 0 is treated as invalid UTF-8. It must be refused, as adding 0 to
                // the position would loop forever.
                std::size_t len = utf8_decode(s_, pos_).len;
                if (len == 0) return fail(JsonReadError::InvalidUtf8, pos_);
                out.append(s_.data() + pos_, len);
                pos_ += len;
                continue;
            }
            // Backslash.
            std::size_t esc = pos_;
            ++pos_;
            if (pos_ >= s_.size()) return fail(JsonReadError::UnterminatedString, open);
            char e = s_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\'':
                    out += '\'';
                    break;
                case '/':
                    out += '/';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t cp;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // Joined with a low half that follows at once; anything else after
                        // it is read on its own.
                        std::uint32_t lo = 0;
                        if (low_surrogate_follows(lo)) {
                            pos_ += 6;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            cp = lone_surrogate(esc);
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = lone_surrogate(esc);
                    }
                    utf8_append(out, cp);
                    break;
                }
                default:
                    return fail(JsonReadError::InvalidEscape, esc);
            }
        }
    }

    bool parse_key(std::string& key) {
        if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
        char c = peek();
        if (c == '"' || c == '\'') return parse_string(key);
        // An unquoted key is taken as spelled, so true or null can serve as a key name.
        if (is_ident_start(c)) {
            std::size_t start = pos_;
            while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
            key.assign(s_.data() + start, pos_ - start);
            return true;
        }
        return fail(JsonReadError::ExpectedKey, pos_);
    }

    // After an element: consumes a comma if there is one. Returns 1 when the container
    // goes on, 0 when `close` follows, -1 on error.
    int after_element(char close) {
        // Shared by arrays and objects. On 0 the position stands on the closing bracket, which the
        // caller must still consume; on 1 it stands where the next entry should begin.
        if (!skip_space()) return -1;
        if (at_end()) {
            fail(JsonReadError::UnexpectedEnd, pos_);
            return -1;
        }
        if (peek() == ',') {
            ++pos_;
            if (!skip_space()) return -1;
            if (at_end()) {
                fail(JsonReadError::UnexpectedEnd, pos_);
                return -1;
            }
            // Closing right after the comma is the permitted trailing comma. In "[1,,2]" the
            // second comma gives 1, and parse_value then refuses it.
            return peek() == close ? 0 : 1;
        }
        if (peek() == close) return 0;
        // A missing comma is accepted when the next element clearly starts here.
        if (starts_value(peek())) return 1;
        fail(JsonReadError::ExpectedCommaOrClose, pos_);
        return -1;
    }

    bool parse_array(JsonValue& out, int depth) {
        // The outermost container has depth 1, so 512 levels pass and the 513th fails at its
        // bracket. This also bounds the recursion.
        if (depth > JSON_MAX_DEPTH) return fail(JsonReadError::TooDeep, pos_);
        out.kind = JsonKind::Array;
        ++pos_;  // '['
        if (!skip_space()) return false;
        if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue element;
            if (!parse_value(element, depth)) return false;  // a broken element is not kept
            out.elements.push_back(std::move(element));
            int next = after_element(']');
            if (next < 0) return false;
            if (next == 0) {
                ++pos_;
                return true;
            }
        }
    }

    bool parse_object(JsonValue& out, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail(JsonReadError::TooDeep, pos_);
        out.kind = JsonKind::Object;
        ++pos_;  // '{'
        if (!skip_space()) return false;
        if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        // Large objects check duplicates through a set; small ones by a scan.
        std::unordered_set<std::string> seen;
        while (true) {
            // parse_key moves the position, so the key's start is saved for the duplicate error.
            std::size_t key_at = pos_;
            std::string key;
            if (!parse_key(key)) return false;
            bool duplicate = false;
            if (out.members.size() < 16) {
                for (const JsonMember& m : out.members) duplicate = duplicate || m.key == key;
            } else {
                // Filled once, when the 17th key arrives and 16 members exist. From then on it is
                // not empty, and each finished member adds its own key below.
                if (seen.empty()) {
                    for (const JsonMember& m : out.members) seen.insert(m.key);
                }
                duplicate = seen.count(key) != 0;
            }
            if (duplicate) return fail(JsonReadError::DuplicateKey, key_at);
            if (!skip_space()) return false;
            if (at_end()) return fail(JsonReadError::UnexpectedEnd, pos_);
            if (peek() != ':') return fail(JsonReadError::ExpectedColon, pos_);
            ++pos_;
            if (!skip_space()) return false;
            JsonValue value;
            if (!parse_value(value, depth)) return false;  // a broken member is not kept
            // Must come before the next line, which moves the key away.
            if (!seen.empty()) seen.insert(key);
            out.members.push_back(JsonMember{std::move(key), std::move(value)});
            int next = after_element('}');
            if (next < 0) return false;
            if (next == 0) {
                ++pos_;
                return true;
            }
        }
    }

    // A view, not a copy: the caller's text has to stay alive and unchanged during the parse.
    std::string_view s_;
    JsonReadOptions opt_;
    // Null when the caller wants no notes.
    JsonReadNotes* notes_ = nullptr;
    std::size_t pos_ = 0;
    JsonError error_;
};

}  // namespace

bool json_parse(std::string_view text, JsonValue& out, JsonError& err,
                const JsonReadOptions& options, JsonReadNotes* notes) {
    // Runs before any reading, so nothing from an earlier parse remains even on failure. text must
    // therefore not point into out's own strings.
    out = JsonValue{};
    if (notes) *notes = {};
    Parser parser(text, options, notes);
    return parser.parse_document(out, err);
}

}  // namespace tf

// The JSON lexer of the text views: one pass over the text into coloured spans, in one go,
// in batches, or kept up to date across edits by a cache that resumes from checkpoints.
//
// Sections: the lexer (its states and token rules); string tokens and whole-text lexing;
// lexing in batches; lexer states kept along a text (JsonLexMarks); JsonLexCache.

#include "app/logic/json_lex.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace tf {

namespace {

// ---- The lexer --------------------------------------------------------------------------

// What may come next.
enum class Expect : std::uint8_t {
    Root_Value,
    Object_Value,
    Array_Value,
    Array_Value_Or_Close,
    Object_Key_Or_Close,
    Object_Key,
    Object_Colon,
    Comma_Or_Close,
    End,
};

bool is_value_state(Expect s) {
    return s == Expect::Root_Value || s == Expect::Object_Value || s == Expect::Array_Value ||
           s == Expect::Array_Value_Or_Close;
}

// Where an open container stands: at the top level, as an object value or as an array element.
enum class Parent : std::uint8_t { Top, ObjectValue, ArrayElement };

struct Container {
    bool is_array = false;
    Parent parent = Parent::Top;
    bool operator==(const Container&) const = default;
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
int scan_string(std::string_view text, std::size_t k, std::size_t stop, std::size_t& end) {
    return scan_string<true>(text, k, stop, end);
}

// Everything the lexer carries from one token to the next, besides the spans.
struct LexState {
    Expect state = Expect::Root_Value;
    std::vector<Container> stack;
    std::size_t last_comma = 0;
};

class Lexer;

// Called at the top of the token loop, before the white space at `i`; false pauses the run.
class LexHook {
public:
    virtual bool at_top(const Lexer& lexer, std::size_t i) = 0;

protected:
    ~LexHook() = default;
};

// Told of the points where lexing can resume once the lexer passes `next`: in or after white
// space between tokens (the state of the loop top), and inside strings.
class MarkSink {
public:
    std::size_t next = 0;
    // The white space [space, token) lies before the next token; `next` is at most `token`.
    virtual void between(Lexer& lexer, std::size_t space, std::size_t token) = 0;
    // `pos` starts a character of the string whose role is a key or a value.
    virtual void in_string(Lexer& lexer, std::size_t pos, bool key) = 0;

protected:
    ~MarkSink() = default;
};

class Lexer {
public:
    Lexer(std::string_view text, std::vector<JsonSpan>& spans) : s_(text), spans_(&spans) {}
    Lexer(std::string_view text, std::vector<JsonSpan>& spans, LexState st)
        : s_(text), spans_(&spans), st_(std::move(st)), min_depth_(st_.stack.size()) {}

    // Lexes from `i` to the end or the first error and returns the error record; when the
    // hook pauses the run, returns with `paused` set and `i` where it stopped.
    JsonErrorRecord run(std::size_t& i, LexHook* hook, bool& paused);
    JsonErrorRecord run() {
        std::size_t i = 0;
        bool paused = false;
        return run(i, nullptr, paused);
    }
    const LexState& state() const { return st_; }
    const std::vector<JsonSpan>& spans() const { return *spans_; }
    // The fewest open containers since the last reset_min_depth.
    std::size_t min_depth() const { return min_depth_; }
    void reset_min_depth() { min_depth_ = st_.stack.size(); }
    void set_marks(MarkSink* marks) { marks_ = marks; }
    // Stops the run at the first token that starts at or after `stop`, before lexing it (a
    // placeholder before `colours_end` is passed over), or inside a string at the first
    // character at or after `stop`, or in white space that runs on far past `stop`: run()
    // then returns with `paused` set and `i` there. A string that reaches `stop` is taken to
    // be whole and gets its span up to there.
    void set_stop(std::size_t stop, std::size_t colours_end) {
        stop_ = stop;
        colours_end_ = colours_end;
    }
    // Where the run stopped: inside a key (1), inside a value string (2), else 0.
    std::uint8_t stopped_in_string() const { return stopped_in_string_; }
    // Whether the run stopped in white space rather than at a token.
    bool stopped_in_space() const { return stopped_in_space_; }
    // Where lexing can go on after the run stopped: the start of the white space before the
    // token it stopped at (the state is the same there), or where it stopped otherwise.
    std::size_t resume_at() const { return resume_at_; }
    // Lexes the rest of the string (a key's or a value's) that `i` lies inside of, at a point
    // where a scan may resume, up to the stop point. Returns 0 when the string ended, 1 when
    // the stop point came first, -1 on a fault in it.
    // The span starts at `start` (the opening quote, or `i` when resuming).
    int finish_string(std::size_t& i, bool key, std::size_t start);
    // The role the token at `i` gets when it is lexed without fault.
    JsonRole role_at(std::size_t i) const;
    // Adds a token's span, or lengthens the last span when it has the same role.
    void push_span(std::size_t start, std::size_t end, JsonRole role) {
        if (end > UINT32_MAX) return;
        std::vector<JsonSpan>& spans = *spans_;
        if (!spans.empty() && spans.back().role == role) {
            spans.back().end = static_cast<std::uint32_t>(end);
        } else {
            spans.push_back(
                {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), role});
        }
    }

private:
    static JsonErrorRecord error(JsonErrorKind kind, std::size_t start, std::size_t end) {
        return {kind, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
    }
    void after_value() { st_.state = st_.stack.empty() ? Expect::End : Expect::Comma_Or_Close; }
    void close_container() {
        const Parent parent = st_.stack.back().parent;
        st_.stack.pop_back();
        min_depth_ = std::min(min_depth_, st_.stack.size());
        st_.state = parent == Parent::Top ? Expect::End : Expect::Comma_Or_Close;
    }
    bool top_is_object() const { return !st_.stack.empty() && !st_.stack.back().is_array; }
    JsonErrorKind unexpected_token_error() const;
    JsonErrorKind closer_error() const;
    JsonErrorKind end_error() const;
    // Each returns true to go on; false with `err_` set ends the lexing.
    bool placeholder(std::size_t& i);
    bool number(std::size_t& i);

    // Scans the string at `quote` as lex_json_string does, telling the marks of its inside.
    int string_token(std::size_t quote, bool key, std::size_t& end);

    std::string_view s_;
    std::vector<JsonSpan>* spans_;
    LexState st_;
    JsonErrorRecord err_;
    std::size_t min_depth_ = 0;
    MarkSink* marks_ = nullptr;
    std::size_t stop_ = SIZE_MAX;
    std::size_t colours_end_ = 0;
    std::uint8_t stopped_in_string_ = 0;
    bool stopped_in_space_ = false;
    std::size_t resume_at_ = 0;
};

// How far past its stop point a run looks through white space for the next token.
constexpr std::size_t SPACE_LOOKAHEAD = 64u << 10;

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

int Lexer::finish_string(std::size_t& i, bool key, std::size_t start) {
    std::size_t end = 0;
    const int rc = scan_string(s_, i, stop_, end);
    if (rc != JSON_STRING_OK && rc != STRING_PAUSED) return -1;
    push_span(start, end, key ? JsonRole::Key : JsonRole::String);
    i = end;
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

JsonErrorKind Lexer::closer_error() const {
    // Comma_Or_Close never gets here: a closer there either fits or has its own error.
    return unexpected_token_error();
}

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

JsonErrorRecord Lexer::run(std::size_t& i, LexHook* hook, bool& paused) {
    const std::size_t n = s_.size();
    paused = false;
    for (;;) {
        if (hook && !hook->at_top(*this, i)) {
            paused = true;
            return {};
        }
        const std::size_t space = i;
        if (stop_ == SIZE_MAX) {
            while (i < n && is_space(s_[i])) ++i;
        } else {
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
        if (i >= stop_ &&
            (i >= colours_end_ || !(c == '{' && value && i + 1 < n && s_[i + 1] == '{'))) {
            resume_at_ = space;
            paused = true;
            return {};
        }
        switch (c) {
            case '{':
            case '[':
                if (c == '{' && value && i + 1 < n && s_[i + 1] == '{') {
                    if (!placeholder(i)) return err_;
                    continue;
                }
                if (!value) return error(unexpected_token_error(), i, i + 1);
                push_span(i, i + 1, JsonRole::Punctuation);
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
                st_.last_comma = i;
                st_.state = top_is_object() ? Expect::Object_Key : Expect::Array_Value;
                ++i;
                continue;
            case '}':
            case ']': {
                const bool brace = c == '}';
                const Expect opened =
                    brace ? Expect::Object_Key_Or_Close : Expect::Array_Value_Or_Close;
                const Expect after_comma = brace ? Expect::Object_Key : Expect::Array_Value;
                if (st_.state == opened ||
                    (st_.state == Expect::Comma_Or_Close && top_is_object() == brace)) {
                    push_span(i, i + 1, JsonRole::Punctuation);
                    close_container();
                    ++i;
                    continue;
                }
                if (st_.state == Expect::Comma_Or_Close) {
                    return error(brace ? JsonErrorKind::Expected_Comma_Or_Close_Bracket
                                       : JsonErrorKind::Expected_Comma_Or_Close_Brace,
                                 i, i + 1);
                }
                if (st_.state == after_comma) {
                    return error(JsonErrorKind::Trailing_Comma, st_.last_comma, st_.last_comma + 1);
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
        const std::size_t w = c < 0x80 ? 1 : std::max<std::size_t>(1, utf8_decode(s_, i).len);
        return error(value ? JsonErrorKind::Illegal_Character : unexpected_token_error(), i, i + w);
    }
    if (st_.stack.empty()) {
        if (st_.state == Expect::End) return {};
        return error(JsonErrorKind::Expected_Value, n, n + 1);
    }
    return error(end_error(), n, n + 1);
}

}  // namespace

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

int lex_json_string(std::string_view text, std::size_t quote, std::size_t& end) {
    return scan_string<false>(text, quote + 1, SIZE_MAX, end);
}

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
    BatchHook(std::vector<JsonSpan>& spans,
              const std::function<bool(const JsonSpan*, std::size_t)>& consume)
        : spans_(spans), consume_(consume) {}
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

// ---- Lexer states kept along a text ------------------------------------------------------

namespace {

std::atomic<std::uint64_t> next_marks_build{1};

constexpr std::uint32_t LOW_LEVELS = 64;

// The lexer state a cursor describes (the position of the last comma only serves error
// messages, which colouring does not give).
LexState state_of(const JsonLexCursor& c) {
    LexState st;
    st.state = static_cast<Expect>(c.expect);
    st.stack.reserve(c.arrays.size());
    for (std::size_t level = 0; level < c.arrays.size(); ++level) {
        // Only the outermost container stands at the top level; any other stands in the
        // container below it.
        const Parent parent = level == 0                 ? Parent::Top
                              : c.arrays[level - 1] != 0 ? Parent::ArrayElement
                                                         : Parent::ObjectValue;
        st.stack.push_back({c.arrays[level] != 0, parent});
    }
    return st;
}

void set_cursor(JsonLexCursor& c, const LexState& st, std::size_t pos, std::uint8_t back,
                std::uint8_t in_string) {
    c.pos = static_cast<std::uint32_t>(pos);
    c.expect = static_cast<std::uint8_t>(st.state);
    c.back = back;
    c.in_string = in_string;
    c.arrays.resize(st.stack.size());
    for (std::size_t level = 0; level < st.stack.size(); ++level)
        c.arrays[level] = st.stack[level].is_array ? 1 : 0;
}

std::uint8_t back_role(const std::vector<JsonSpan>& spans) {
    return spans.empty() ? 0 : static_cast<std::uint8_t>(static_cast<int>(spans.back().role) + 1);
}

}  // namespace

// Keeps a mark at the first resumable point at or after each stride, drops the spans but the
// last as the lexer goes, stops at the limit and asks whether to go on about every 256 KiB.
class JsonMarkBuilder final : public MarkSink, public LexHook {
public:
    JsonMarkBuilder(JsonLexMarks& m, std::vector<JsonSpan>& spans, std::size_t limit,
                    const std::function<bool()>& keep_going)
        : m_(m), spans_(spans), limit_(limit), keep_going_(keep_going) {}

    bool at_top(const Lexer&, std::size_t i) override {
        if (i >= limit_) return false;
        if (spans_.size() > 4096) spans_.erase(spans_.begin(), spans_.end() - 1);
        if (keep_going_ && i >= next_check_) {
            if (!keep_going_()) {
                stopped = true;
                return false;
            }
            next_check_ = i + (256u << 10);
        }
        return true;
    }
    void between(Lexer& lexer, std::size_t space, std::size_t token) override {
        while (next <= token) record(lexer, std::max(next, space), 0);
    }
    void in_string(Lexer& lexer, std::size_t pos, bool key) override {
        record(lexer, pos, key ? 1 : 2);
    }

    bool stopped = false;

private:
    void record(Lexer& lexer, std::size_t pos, std::uint8_t in_string) {
        const std::vector<Container>& stack = lexer.state().stack;
        JsonLexMarks::Mark mark;
        mark.pos = static_cast<std::uint32_t>(pos);
        mark.depth = static_cast<std::uint32_t>(stack.size());
        for (std::size_t level = 0; level < std::min<std::size_t>(stack.size(), LOW_LEVELS);
             ++level) {
            if (stack[level].is_array) mark.low |= std::uint64_t{1} << level;
        }
        mark.keep = m_.marks_.empty() ? 0 : static_cast<std::uint32_t>(lexer.min_depth());
        mark.pool_at = m_.pool_.size();
        for (std::size_t level = std::max<std::size_t>(mark.keep, LOW_LEVELS); level < stack.size();
             ++level)
            m_.pool_.push_back(stack[level].is_array);
        mark.expect = static_cast<std::uint8_t>(lexer.state().state);
        mark.back = back_role(spans_);
        mark.in_string = in_string;
        m_.marks_.push_back(mark);
        lexer.reset_min_depth();
        next = (pos / JsonLexMarks::STRIDE + 1) * JsonLexMarks::STRIDE;
    }

    JsonLexMarks& m_;
    std::vector<JsonSpan>& spans_;
    std::size_t limit_;
    const std::function<bool()>& keep_going_;
    std::size_t next_check_ = 0;
};

void JsonLexMarks::clear() {
    std::vector<Mark>().swap(marks_);
    std::vector<bool>().swap(pool_);
    end_ = lexed_ = 0;
    build_ = 0;
}

std::size_t JsonLexMarks::bytes() const {
    return marks_.capacity() * sizeof(Mark) + pool_.capacity() / 8;
}

JsonErrorRecord JsonLexMarks::build(std::string_view text, std::size_t limit,
                                    const std::function<bool()>& keep_going) {
    clear();
    // Spans end below 4 GiB: nothing past it is coloured.
    if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
    marks_.reserve(text.size() / STRIDE + 2);
    std::vector<JsonSpan> spans;
    spans.reserve(4098);
    JsonMarkBuilder builder(*this, spans, limit, keep_going);
    Lexer lexer(text, spans);
    lexer.set_marks(&builder);
    std::size_t i = 0;
    bool paused = false;
    const JsonErrorRecord error = lexer.run(i, &builder, paused);
    if (builder.stopped) {
        clear();
        return {};
    }
    end_ = spans.empty() ? 0 : spans.back().end;
    lexed_ = static_cast<std::uint32_t>(paused ? i : text.size());
    build_ = next_marks_build.fetch_add(1, std::memory_order_relaxed);
    if (marks_.capacity() - marks_.size() > marks_.size() / 4) marks_.shrink_to_fit();
    pool_.shrink_to_fit();
    return paused ? JsonErrorRecord{} : error;
}

void JsonLexMarks::load(std::size_t k, JsonLexCursor& c) const {
    const Mark& mark = marks_[k];
    c.marks = this;
    c.build = build_;
    c.pos = mark.pos;
    c.expect = mark.expect;
    c.back = mark.back;
    c.in_string = mark.in_string;
    c.arrays.assign(mark.depth, 0);
    for (std::uint32_t level = 0; level < std::min(mark.depth, LOW_LEVELS); ++level)
        c.arrays[level] = static_cast<std::uint8_t>((mark.low >> level) & 1);
    // The deeper containers: each mark holds those opened since the one before it that are
    // still open, so the walk goes back until every level is found.
    std::uint32_t need = mark.depth;
    for (std::size_t j = k + 1; need > LOW_LEVELS && j-- > 0;) {
        const Mark& m = marks_[j];
        const std::uint32_t lo = std::max(m.keep, LOW_LEVELS);
        if (lo >= need) continue;
        for (std::uint32_t level = lo; level < need; ++level)
            c.arrays[level] = pool_[m.pool_at + (level - lo)] ? 1 : 0;
        need = lo;
    }
}

void JsonLexMarks::spans_in(std::string_view text, std::uint32_t from, std::uint32_t to,
                            std::vector<JsonSpan>& out, JsonLexCursor* cursor) const {
    out.clear();
    to = std::min(
        {to, end_, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX))});
    if (from >= to || marks_.empty()) return;
    const auto after = std::partition_point(marks_.begin(), marks_.end(),
                                            [from](const Mark& m) { return m.pos <= from; });
    const auto k = static_cast<std::size_t>(after - marks_.begin()) - 1;
    JsonLexCursor local;
    JsonLexCursor& c = cursor ? *cursor : local;
    if (!(c.marks == this && c.build == build_ && c.pos <= from && c.pos >= marks_[k].pos))
        load(k, c);
    std::vector<JsonSpan> spans;
    if (c.back != 0) spans.push_back({c.pos, c.pos, static_cast<JsonRole>(c.back - 1)});
    Lexer lexer(text, spans, state_of(c));
    lexer.set_stop(to, end_);
    std::size_t i = c.pos;
    bool paused = false;
    int rc = 0;
    if (c.in_string != 0) rc = lexer.finish_string(i, c.in_string == 1, i);
    if (rc == 0) {
        lexer.run(i, nullptr, paused);
    } else {
        paused = rc > 0;
    }
    if (paused) {
        const std::uint8_t inside = lexer.stopped_in_string();
        // The next row usually starts in the white space before the token stopped at.
        set_cursor(c, lexer.state(), lexer.resume_at(), back_role(spans), inside);
        // What lies between the last span and the token at the stop point takes that
        // token's colour when it has the same role: the token is whole when it starts
        // before the end of the colours.
        if (inside == 0 && !lexer.stopped_in_space() && i < end_)
            lexer.push_span(i, i + 1, lexer.role_at(i));
    } else {
        c.marks = nullptr;
    }
    for (const JsonSpan& sp : spans) {
        const std::uint32_t a = std::max(sp.start, from);
        const std::uint32_t b = std::min(sp.end, to);
        if (a < b) out.push_back({a, b, sp.role});
    }
}

// ---- JsonLexCache -------------------------------------------------------------------------

namespace {

// Lexer states are kept about every this many bytes.
constexpr std::size_t CHECKPOINT_STRIDE = 4096;

struct Checkpoint {
    std::size_t pos = 0;         // the loop top, before the white space there
    std::size_t span_count = 0;  // spans of the run at that point, the back one included
    std::uint32_t back_end = 0;  // the back span's end at that point (it may grow later)
    LexState st;
};

// A finished run over a whole text.
struct Run {
    std::vector<JsonSpan> spans;
    std::vector<Checkpoint> cps;
    JsonErrorRecord error;
};

}  // namespace

// The finished run `ref` describes an older text. The text now equals it outside one dirty
// region: [ds, de_cur) now, [ds, de_ref) in the old text. The current run restarted at a
// checkpoint before ds: it keeps ref's first `base` spans and `base_cps` checkpoints and has
// lexed up to `pos` into `spans` and `cps`.
struct JsonLexCache::Impl final : LexHook {
    bool have_ref = false;
    Run ref;

    bool active = true;  // a run is under way; a new cache lexes from the start
    std::size_t base = 0, base_cps = 0;
    std::vector<JsonSpan> spans;
    std::vector<Checkpoint> cps;
    LexState st;
    std::size_t pos = 0;
    std::size_t ds = 0, de_cur = 0, de_ref = 0;
    std::size_t next_ref_cp = 0;

    // Set by at_top for the run in progress.
    std::size_t budget_end = 0;
    bool converged = false;
    std::size_t converged_cp = 0;

    std::size_t map_to_ref(std::size_t p) const { return p - de_cur + de_ref; }
    std::int64_t delta() const {
        return static_cast<std::int64_t>(de_cur) - static_cast<std::int64_t>(de_ref);
    }

    void start_from_ref_checkpoint(std::size_t before) {
        // The state at a checkpoint depends on the bytes up to and including its position.
        std::size_t k = 0;
        if (have_ref) {
            const auto it =
                std::partition_point(ref.cps.begin(), ref.cps.end(),
                                     [before](const Checkpoint& c) { return c.pos < before; });
            k = static_cast<std::size_t>(it - ref.cps.begin());
        }
        spans.clear();
        cps.clear();
        if (k == 0) {
            base = base_cps = 0;
            st = LexState{};
            pos = 0;
            next_ref_cp = 0;
            return;
        }
        const Checkpoint& cp = ref.cps[k - 1];
        base_cps = k - 1;
        cps.push_back(cp);
        st = cp.st;
        pos = cp.pos;
        if (cp.span_count > 0) {
            base = cp.span_count - 1;
            JsonSpan back = ref.spans[base];
            back.end = cp.back_end;
            spans.push_back(back);
        } else {
            base = 0;
        }
        next_ref_cp = k;
    }

    void edited(std::size_t s, std::size_t oe, std::size_t ne) {
        if (!active) {
            active = true;
            ds = s;
            de_ref = oe;
            de_cur = ne;
            start_from_ref_checkpoint(s);
            return;
        }
        // The dirty region grows to take the edit in.
        if (oe >= de_cur) {
            de_ref = map_to_ref(oe);
            de_cur = ne;
        } else {
            de_cur = static_cast<std::size_t>(static_cast<std::int64_t>(de_cur) +
                                              static_cast<std::int64_t>(ne) -
                                              static_cast<std::int64_t>(oe));
        }
        ds = std::min(ds, s);
        de_cur = std::max(de_cur, ds);
        de_ref = std::max(de_ref, ds);
        if (s > pos) return;  // ahead of the run: it gets there
        // The run went past the edit: back to its last checkpoint before it.
        const auto it = std::partition_point(cps.begin(), cps.end(),
                                             [s](const Checkpoint& c) { return c.pos < s; });
        const std::size_t k = static_cast<std::size_t>(it - cps.begin());
        if (k == 0) {
            start_from_ref_checkpoint(std::min(s, ds));
            return;
        }
        cps.resize(k);
        const Checkpoint& cp = cps.back();
        st = cp.st;
        pos = cp.pos;
        spans.resize(cp.span_count - base);
        if (!spans.empty()) spans.back().end = cp.back_end;
    }

    bool state_meets(const LexState& now, const Checkpoint& cp) const {
        if (cp.st.state != now.state || cp.st.stack != now.stack) return false;
        const std::size_t back_count = base + spans.size();
        if ((back_count == 0) != (cp.span_count == 0)) return false;
        if (back_count > 0) {
            const JsonRole back = spans.empty() ? ref.spans[base - 1].role : spans.back().role;
            if (ref.spans[cp.span_count - 1].role != back) return false;
        }
        std::size_t comma = now.last_comma;
        if (comma >= de_cur) {
            comma = map_to_ref(comma);
        } else if (comma >= ds) {
            return false;
        }
        return comma == cp.st.last_comma;
    }

    bool at_top(const Lexer& lexer, std::size_t i) override {
        if (have_ref && i >= de_cur && i > pos) {
            const std::size_t mapped = map_to_ref(i);
            while (next_ref_cp < ref.cps.size() && ref.cps[next_ref_cp].pos < mapped) ++next_ref_cp;
            if (next_ref_cp < ref.cps.size() && ref.cps[next_ref_cp].pos == mapped &&
                state_meets(lexer.state(), ref.cps[next_ref_cp])) {
                converged = true;
                converged_cp = next_ref_cp;
                return false;
            }
        }
        if (i >= budget_end && i > pos) return false;
        if (cps.empty() || i >= cps.back().pos + CHECKPOINT_STRIDE) {
            Checkpoint cp;
            cp.pos = i;
            cp.span_count = base + spans.size();
            cp.back_end =
                spans.empty() ? (base > 0 ? ref.spans[base - 1].end : 0) : spans.back().end;
            cp.st = lexer.state();
            cps.push_back(std::move(cp));
        }
        return true;
    }

    // The run is over: `ref` becomes the run over the whole text.
    void finish(const JsonErrorRecord& error) {
        std::vector<JsonSpan>& v = ref.spans;
        std::vector<Checkpoint>& c = ref.cps;
        if (!converged) {
            v.resize(std::min(base, v.size()));
            v.insert(v.end(), spans.begin(), spans.end());
            c.resize(std::min(base_cps, c.size()));
            for (Checkpoint& cp : cps) c.push_back(std::move(cp));
            ref.error = error;
        } else {
            const Checkpoint& meet = ref.cps[converged_cp];
            const std::int64_t d = delta();
            auto shift = [d](std::size_t p) {
                return static_cast<std::size_t>(static_cast<std::int64_t>(p) + d);
            };
            // The old run's back span at the meeting point may have grown after it: the new
            // back span grows the same way.
            std::size_t tail = meet.span_count;
            if (meet.span_count > 0 && v[meet.span_count - 1].end > meet.back_end &&
                !spans.empty()) {
                spans.back().end = static_cast<std::uint32_t>(shift(v[meet.span_count - 1].end));
            }
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(base),
                    v.begin() + static_cast<std::ptrdiff_t>(tail));
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(base), spans.begin(), spans.end());
            if (d != 0) {
                for (std::size_t k = base + spans.size(); k < v.size(); ++k) {
                    v[k].start = static_cast<std::uint32_t>(shift(v[k].start));
                    v[k].end = static_cast<std::uint32_t>(shift(v[k].end));
                }
            }
            const std::size_t span_shift = base + spans.size() - tail;
            std::vector<Checkpoint> out;
            out.reserve(base_cps + cps.size() + (c.size() - converged_cp));
            for (std::size_t k = 0; k < base_cps; ++k) out.push_back(std::move(c[k]));
            for (Checkpoint& cp : cps) out.push_back(std::move(cp));
            for (std::size_t k = converged_cp; k < c.size(); ++k) {
                Checkpoint& cp = c[k];
                cp.pos = shift(cp.pos);
                cp.span_count = cp.span_count + span_shift;
                cp.back_end = static_cast<std::uint32_t>(shift(cp.back_end));
                if (cp.st.last_comma >= de_ref) cp.st.last_comma = shift(cp.st.last_comma);
                out.push_back(std::move(cp));
            }
            c = std::move(out);
            if (ref.error.kind != JsonErrorKind::None) {
                ref.error.start += d;
                ref.error.end += d;
            }
        }
        spans.clear();
        cps.clear();
        have_ref = true;
        active = false;
        converged = false;
    }

    bool advance(std::string_view text, std::size_t budget) {
        if (!active) return true;
        pos = std::min(pos, text.size());
        budget_end = pos + std::max<std::size_t>(budget, 1);
        Lexer lexer(text, spans, st);
        std::size_t i = pos;
        bool paused = false;
        converged = false;
        const JsonErrorRecord error = lexer.run(i, this, paused);
        if (paused && !converged) {
            pos = i;
            st = lexer.state();
            return false;
        }
        finish(error);
        return true;
    }
};

JsonLexCache::JsonLexCache() : impl_(std::make_unique<Impl>()) {}
JsonLexCache::~JsonLexCache() = default;
JsonLexCache::JsonLexCache(JsonLexCache&&) noexcept = default;
JsonLexCache& JsonLexCache::operator=(JsonLexCache&&) noexcept = default;

void JsonLexCache::reset() {
    impl_ = std::make_unique<Impl>();
}

void JsonLexCache::edited(std::size_t start, std::size_t old_end, std::size_t new_end) {
    if (old_end < start || new_end < start) {
        reset();
        return;
    }
    impl_->edited(start, old_end, new_end);
}

bool JsonLexCache::advance(std::string_view text, std::size_t budget) {
    return impl_->advance(text, budget);
}

bool JsonLexCache::pending() const {
    return impl_->active;
}

JsonErrorRecord JsonLexCache::error() const {
    const Impl& m = *impl_;
    if (!m.have_ref) return {};
    if (!m.active) return m.ref.error;
    // While a run is under way, an old error beyond the edits is shown where it moved.
    JsonErrorRecord e = m.ref.error;
    if (e.kind == JsonErrorKind::None || e.start < static_cast<std::int64_t>(m.de_ref)) return {};
    e.start += m.delta();
    e.end += m.delta();
    return e;
}

void JsonLexCache::spans_in(std::size_t from, std::size_t to, std::vector<JsonSpan>& out) const {
    out.clear();
    const Impl& m = *impl_;
    auto take = [&](const JsonSpan* first, const JsonSpan* last, std::int64_t d, std::size_t lo,
                    std::size_t hi) {
        // Spans are sorted and do not overlap: the first one reaching `lo` by binary search.
        const JsonSpan* it = std::partition_point(first, last, [&](const JsonSpan& sp) {
            return static_cast<std::int64_t>(sp.end) + d <= static_cast<std::int64_t>(lo);
        });
        for (; it != last; ++it) {
            const std::int64_t a = static_cast<std::int64_t>(it->start) + d;
            const std::int64_t b = static_cast<std::int64_t>(it->end) + d;
            if (a >= static_cast<std::int64_t>(hi)) break;
            out.push_back({static_cast<std::uint32_t>(std::max<std::int64_t>(a, 0)),
                           static_cast<std::uint32_t>(b), it->role});
        }
    };
    const JsonSpan* ref0 = m.ref.spans.data();
    if (!m.active) {
        take(ref0, ref0 + m.ref.spans.size(), 0, from, to);
        return;
    }
    const std::size_t kept = m.have_ref ? std::min(m.base, m.ref.spans.size()) : 0;
    const std::size_t run_start = m.spans.empty() ? m.pos : m.spans.front().start;
    take(ref0, ref0 + kept, 0, from, std::min(to, run_start));
    take(m.spans.data(), m.spans.data() + m.spans.size(), 0, from, to);
    if (!m.have_ref) return;
    // Beyond the run and the edits: the old spans, moved by the change of length.
    const std::size_t old_from = m.map_to_ref(std::max({m.pos, m.de_cur, from}));
    const JsonSpan* tail = std::partition_point(
        ref0, ref0 + m.ref.spans.size(), [&](const JsonSpan& sp) { return sp.start < old_from; });
    take(tail, ref0 + m.ref.spans.size(), m.delta(), from, to);
}

const std::vector<JsonSpan>& JsonLexCache::spans() const {
    return impl_->ref.spans;
}

}  // namespace tf

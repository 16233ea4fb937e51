// The lexer shared by the whole-text lexing (json_lex.cpp), the lexer states kept along a
// text (json_lex_marks.cpp) and the cache kept across edits (json_lex_cache.cpp): its states,
// the hooks it calls as it goes, and the token loop's class.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/logic/json_lex.h"

namespace tf::json_lexer {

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

// Where an open container stands: at the top level, as an object value or as an array element.
enum class Parent : std::uint8_t { Top, ObjectValue, ArrayElement };

struct Container {
    bool is_array = false;
    Parent parent = Parent::Top;
    bool operator==(const Container&) const = default;
};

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

}  // namespace tf::json_lexer

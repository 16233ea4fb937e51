// One left-to-right pass over a JSON text: colour spans by role for highlighting and the first
// syntax error with its byte range. No value tree is built and the text is not copied.
// `{{name}}` placeholders are accepted wherever a value may stand, so request bodies that use
// environment variables lex clean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/model/records.h"  // JsonErrorKind, JsonErrorRecord

namespace tf {

// What a span colours; the views map roles to a theme's palette, so a theme switch recolours
// without lexing again.
enum class JsonRole : std::uint8_t {
    Punctuation = 0,  // { } [ ] , :
    Key = 1,          // a string in key position
    String = 2,       // a string in value position
    Number = 3,
    Literal = 4,  // true, false, null
};
inline constexpr int JSON_ROLE_COUNT = 5;

// A coloured byte range [start, end) of the text. Consecutive tokens of one role form one
// span that also covers what lies between them (white space, a placeholder).
struct JsonSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    JsonRole role = JsonRole::Punctuation;
    bool operator==(const JsonSpan&) const = default;
};

// Lexes `text`, replacing `spans` with the spans in text order (on an error, those pushed
// before it). Spans are byte offsets below 4 GiB; tokens past that are lexed but not coloured.
JsonErrorRecord lex_json(std::string_view text, std::vector<JsonSpan>& spans);

// Lexes `text` as lex_json does, but hands the spans to `consume` in text order a batch at a
// time instead of keeping them all, so that a large text's spans can be stored in a smaller
// form as they come. `consume` returning false stops the lexing (the result is then empty).
JsonErrorRecord lex_json_batches(std::string_view text,
                                 const std::function<bool(const JsonSpan*, std::size_t)>& consume);

// Where lexing stood at a point of a text: enough to go on from there and give the spans the
// lexer gives the whole text. Kept by JsonLexMarks::spans_in so that the next call for a part
// a little further on goes on from here.
struct JsonLexCursor {
    const void* marks = nullptr;  // the JsonLexMarks it belongs to (nullptr: none)
    std::uint64_t build = 0;      // and that one's build
    std::uint32_t pos = 0;
    std::uint8_t expect = 0;
    std::uint8_t back = 0;       // the role of the span before `pos` plus 1; 0: none yet
    std::uint8_t in_string = 0;  // 1: inside a key, 2: inside a value string; 0: between tokens
    std::vector<std::uint8_t> arrays;  // per open container, outermost first: 1 for an array
};

// Lexer states kept along a text instead of its spans, so that the colours of any part of it
// are worked out when the part is drawn, by lexing from the nearest state before it. A state
// is kept at the first point at or after every STRIDE bytes where lexing can resume (between
// tokens, in white space, inside a string): a few dozen bytes each, plus one bit for each
// container opened deeper than 64 levels since the state before.
class JsonLexMarks {
public:
    static constexpr std::uint32_t STRIDE = 16u << 10;

    void clear();
    // Lexes `text` from its start, keeping the states, until the first token at or after
    // `limit` (the whole text when that is its size or more). `keep_going` is asked now and
    // then; when it says no, the lexing stops and the marks are cleared.
    JsonErrorRecord build(std::string_view text, std::size_t limit = SIZE_MAX,
                          const std::function<bool()>& keep_going = {});
    // The spans lex_json gives the text the marks were built for, reaching into [from, to),
    // clipped to it, in order; none past end(). The one difference: white space before `to`
    // that runs on for more than 64 KiB past it is left uncoloured (it shows nothing either
    // way). `cursor` (optional) is where the last call stopped, taken when it lies on the way
    // and updated.
    void spans_in(std::string_view text, std::uint32_t from, std::uint32_t to,
                  std::vector<JsonSpan>& out, JsonLexCursor* cursor = nullptr) const;
    // Where the colours end: the end of the last span of the part lexed.
    std::uint32_t end() const { return end_; }
    // The bytes lexed: the whole text, or where a limited build stopped.
    std::uint32_t lexed() const { return lexed_; }
    bool empty() const { return end_ == 0; }
    std::size_t bytes() const;
    std::size_t mark_count() const { return marks_.size(); }
    // Tells this build from every other one (0: none).
    std::uint64_t build_id() const { return build_; }

private:
    friend class JsonMarkBuilder;
    struct Mark {
        std::uint32_t pos = 0;
        std::uint32_t depth = 0;  // open containers
        std::uint64_t low = 0;    // bit L: container L (of the first 64) is an array
        // Containers [64, keep) are those of the mark before; the pool holds the bits of
        // [max(keep, 64), depth) from `pool_at`.
        std::uint32_t keep = 0;
        std::uint64_t pool_at = 0;
        std::uint8_t expect = 0;
        std::uint8_t back = 0;
        std::uint8_t in_string = 0;
    };
    void load(std::size_t mark, JsonLexCursor& cursor) const;

    std::vector<Mark> marks_;
    std::vector<bool> pool_;
    std::uint32_t end_ = 0;
    std::uint32_t lexed_ = 0;
    std::uint64_t build_ = 0;  // tells one build from another
};

// The spans and first error of a text that is edited in place, kept up to date without lexing
// the whole text on every edit: after an edit, lexing restarts at a lexer state kept before
// it and stops where its state meets the previous run again, whose spans then only move by
// the change of length. Each advance lexes at most a budget of bytes, so an edit that changes
// everything after it (or a first lex) is spread over several calls; meanwhile the text
// beyond the lexed part shows the previous run's spans, moved along. The spans are kept in
// chunks (JsonSpanList), so that neither their growth nor an edit copies them all.
class JsonLexCache {
public:
    JsonLexCache();
    ~JsonLexCache();
    JsonLexCache(JsonLexCache&&) noexcept;
    JsonLexCache& operator=(JsonLexCache&&) noexcept;

    // Forgets every run: the next advance lexes the text from its start.
    void reset();
    // The bytes [start, old_end) of the text became [start, new_end).
    void edited(std::size_t start, std::size_t old_end, std::size_t new_end);
    // Goes on lexing `text` (the text after every edit reported) for about `budget` bytes,
    // and, when `time_budget_ns` is above 0, for about that long at most; true when the spans
    // and the error are those of the whole text (lex_json's).
    bool advance(std::string_view text, std::size_t budget, std::int64_t time_budget_ns = 0);
    bool pending() const;

    // The spans that reach into [from, to), in order (while pending, as described above).
    void spans_in(std::size_t from, std::size_t to, std::vector<JsonSpan>& out) const;
    // The first error; while pending, only an old error beyond the edits, moved along.
    JsonErrorRecord error() const;
    // Every span of the last finished run, in order (a copy; tests).
    std::vector<JsonSpan> spans() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Result codes of lex_json_string.
inline constexpr int JSON_STRING_OK = 0;
inline constexpr int JSON_STRING_NOT_TERMINATED = 3;
inline constexpr int JSON_STRING_INVALID = 4;

// Scans the string whose opening quote is at `quote`; returns a result code above and sets
// `end` (past the closing quote on success, else where the error range ends).
int lex_json_string(std::string_view text, std::size_t quote, std::size_t& end);

}  // namespace tf

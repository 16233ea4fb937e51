// Lexer states kept along a text (JsonLexMarks), so that the colours of any part of it are
// worked out when the part is drawn, by lexing from the nearest state before it.

#include "app/logic/json_lex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/logic/json_lexer.h"

namespace tf {

using namespace json_lexer;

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

}  // namespace tf

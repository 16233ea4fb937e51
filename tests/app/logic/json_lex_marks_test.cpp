// The lexer states kept along a text (JsonLexMarks): the colours of any part of a text, worked
// out by lexing from the nearest kept state, are the spans the whole-text lexer gives, byte for
// byte, for texts of every kind and windows anywhere, also where tokens, white space and deep
// nesting run across the points where states are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "app/logic/json_lex.h"

namespace tf {
namespace {

constexpr std::uint32_t STRIDE = JsonLexMarks::STRIDE;

// The whole-text lexer's spans clipped to [from, to), empty pieces left out.
std::vector<JsonSpan> clipped_spans(const std::vector<JsonSpan>& spans, std::uint32_t from,
                                    std::uint32_t to) {
    std::vector<JsonSpan> out;
    for (const JsonSpan& sp : spans) {
        const std::uint32_t a = std::max(sp.start, from);
        const std::uint32_t b = std::min(sp.end, to);
        if (a < b) out.push_back({a, b, sp.role});
    }
    return out;
}

std::string repeat_to(const std::string& piece, std::size_t size) {
    std::string s;
    while (s.size() < size) s += piece;
    return s;
}

// Objects of every kind of token in pretty lines, between a "[" and a "]".
std::string pretty_json(std::size_t size) {
    std::string s = "[\n";
    for (int i = 0; s.size() < size; ++i) {
        s += "  {\"id\": " + std::to_string(i * 7919 % 100003) + ", \"name\": \"n\\\"" +
             std::to_string(i) + "\\\\ \\u00e9 \xc3\xa9\", \"ok\": " +
             (i % 3 == 0   ? "true"
              : i % 3 == 1 ? "false"
                           : "null") +
             ", \"x\": -12.5e-3, \"tags\": [\"a\", \"b\"], \"empty\": {}, \"list\": []},\n";
    }
    return s + "  0\n]";
}

struct MarksCase {
    const char* name;
    std::string text;
    // White space runs on for more than 64 KiB: only the bytes that show are compared there.
    bool far_space = false;
};

std::vector<MarksCase> marks_cases() {
    std::vector<MarksCase> out;
    out.push_back({"pretty lines", pretty_json(300000)});
    {
        // One line, no white space at all.
        std::string s = "[";
        for (int i = 0; s.size() < 300000; ++i)
            s += "{\"k" + std::to_string(i) + "\":[1,2.5,\"v\",true,null,{\"a\":{}}]},";
        out.push_back({"minified one line", s + "0]"});
    }
    {
        // Strings far longer than the stride, escapes and multi-byte characters all along
        // them (one at every byte offset of a boundary), as keys and as values.
        std::string s = "{";
        const std::string body = repeat_to("ab\\\"\\\\\\u00e9\xe2\x82\xac\\n/", 3 * STRIDE + 11);
        for (int i = 0; i < 6; ++i) {
            const std::string shift(static_cast<std::size_t>(i), 'x');
            s += "\"" + shift + body + std::to_string(i) + "\": \"" + body + shift + "\", ";
        }
        out.push_back({"long strings with escapes", s + "\"end\": 1}"});
    }
    {
        // White space runs longer than the stride, also inside containers, and CRLF lines.
        std::string s = "{\r\n";
        for (int i = 0; i < 5; ++i) {
            s += "\"k" + std::to_string(i) + "\"" + std::string(STRIDE + 13 * i, ' ') + ":" +
                 std::string(STRIDE / 2, '\n') + "[" + std::string(STRIDE, '\t') + "1," +
                 std::string(STRIDE + 1, '\r') + "\"s\"]" + ",\r\n";
        }
        out.push_back({"long white space", s + "\"z\": null\r\n}"});
    }
    {
        // Placeholders between tokens of the same role and of different roles: bytes between
        // two tokens of one role take its colour.
        std::string s = "[\n";
        while (s.size() < 200000)
            s +=
                "  {{a}}, 1, {{b}}, 2, \"s\", {{c}}, \"t\", {\"k\": {{v}}, \"j\": {{w}}}, {{x}},\n";
        out.push_back({"placeholders", s + "  {{end}}\n]"});
    }
    {
        // Nesting far deeper than 64 levels that rises and falls across the stride points,
        // objects and arrays mixed, so that the states must keep each level's kind.
        std::string s;
        std::mt19937 rng(11);
        std::vector<char> open;
        while (s.size() < 400000) {
            const bool deeper = open.size() < 40 || (open.size() < 3000 && rng() % 100 < 52);
            if (deeper) {
                if (!open.empty() && open.back() == '{') s += "\"k\":";
                const bool array = rng() % 2 == 0;
                s += array ? '[' : '{';
                open.push_back(array ? '[' : '{');
                if (array) s += "1,";
            } else {
                if (open.back() == '{')
                    s += "\"z\":0";
                else
                    s += "\"e\"";
                s += open.back() == '[' ? ']' : '}';
                open.pop_back();
                s += ',';
            }
        }
        while (!open.empty()) {
            s += open.back() == '{' ? "\"z\":0}" : "0]";
            open.pop_back();
            if (!open.empty()) s += ',';
        }
        out.push_back({"deep nesting", s});
    }
    {
        // A fault in the middle: nothing past it is coloured.
        std::string s = pretty_json(100000);
        s.pop_back();
        s += ", }, " + pretty_json(100000);
        out.push_back({"fault in the middle", s});
    }
    out.push_back({"unterminated string at the end", pretty_json(70000) + ", \"open"});
    out.push_back({"a long number over a stride point", "[" + std::string(STRIDE - 3, ' ') + "-" +
                                                            std::string(2 * STRIDE, '7') +
                                                            ".25e+10, true]"});
    out.push_back({"white space only", std::string(3 * STRIDE, ' ')});
    {
        // Runs of white space far longer than a part's look-ahead, between tokens of one role
        // and of two roles.
        std::string s = "[[1]," + std::string(200000, ' ') + "[2]," + std::string(150000, '\n') +
                        "3," + std::string(70000, '\t') + "true]";
        out.push_back({"white space past the look-ahead", s, true});
    }
    out.push_back({"small", "{\"a\": [1, \"b\"]}"});
    return out;
}

// For each kind of text: windows around every point where a state is kept, random windows,
// the rows of a view walked top to bottom with a cursor (and again in steps that skip ahead),
// and the whole text each give exactly the whole-text lexer's spans there.
TEST(JsonLexMarks, ColoursOfAnyPartAreThoseOfTheWholeText) {
    for (const MarksCase& c : marks_cases()) {
        SCOPED_TRACE(c.name);
        const std::string& s = c.text;
        std::vector<JsonSpan> ref;
        lex_json(s, ref);
        JsonLexMarks marks;
        marks.build(s);
        EXPECT_EQ(marks.end(), ref.empty() ? 0u : ref.back().end);
        EXPECT_EQ(marks.lexed(), s.size());
        EXPECT_GE(marks.mark_count(), s.size() / STRIDE / 2) << "too few kept states";
        EXPECT_LE(marks.bytes(), s.size() / 64 + 4096) << "the states cost too much";
        const auto size = static_cast<std::uint32_t>(s.size());
        std::vector<JsonSpan> got;
        auto check = [&](std::uint32_t from, std::uint32_t to, JsonLexCursor* cursor) {
            to = std::min(to, size);
            marks.spans_in(s, from, to, got, cursor);
            if (!c.far_space) {
                ASSERT_EQ(got, clipped_spans(ref, from, to))
                    << "window [" << from << ", " << to << ")";
                return;
            }
            auto roles = [&](const std::vector<JsonSpan>& spans) {
                std::vector<int> r(to - from, -1);
                for (const JsonSpan& sp : spans)
                    for (std::uint32_t b = sp.start; b < sp.end; ++b)
                        if (!std::isspace(static_cast<unsigned char>(s[b])))
                            r[b - from] = static_cast<int>(sp.role);
                return r;
            };
            ASSERT_EQ(roles(got), roles(clipped_spans(ref, from, to)))
                << "window [" << from << ", " << to << ")";
        };
        for (std::uint32_t p = STRIDE; p < size; p += STRIDE) {
            for (const std::uint32_t d : {0u, 1u, 2u, 7u, 300u})
                for (const std::uint32_t w : {1u, 2u, 5u, 90u, 4000u})
                    if (p >= d) check(p - d, p - d + w, nullptr);
        }
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t from = rng() % size;
            check(from, from + 1 + rng() % 3000, nullptr);
        }
        for (const std::uint32_t step : {80u, 700u, 3 * STRIDE + 5}) {
            JsonLexCursor cursor;
            for (std::uint32_t from = rng() % 50; from < size; from += step)
                check(from, from + 60, &cursor);
        }
        check(0, size, nullptr);
    }
}

// A build that stops at a limit (a large text's first part, shown while the rest is lexed)
// colours what it lexed as the whole text does, and nothing beyond.
TEST(JsonLexMarks, ALimitedBuildColoursItsPartAsTheWholeTextDoes) {
    const std::string s = pretty_json(400000);
    std::vector<JsonSpan> ref;
    lex_json(s, ref);
    JsonLexMarks marks;
    marks.build(s, 100000);
    EXPECT_GE(marks.lexed(), 100000u);
    EXPECT_LT(marks.lexed(), 100100u);
    EXPECT_GT(marks.end(), 99000u);
    EXPECT_LE(marks.end(), marks.lexed());
    std::vector<JsonSpan> got;
    marks.spans_in(s, 0, static_cast<std::uint32_t>(s.size()), got);
    EXPECT_EQ(got, clipped_spans(ref, 0, marks.end()));
    marks.spans_in(s, 150000, 160000, got);
    EXPECT_TRUE(got.empty());
    // Asked to stop, a build keeps nothing.
    int asked = 0;
    marks.build(s, SIZE_MAX, [&] { return ++asked < 2; });
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(marks.mark_count(), 0u);
}

// Inside a string of many MiB, a window's colours are worked out from a state kept near it:
// the cursor stops at the window's end instead of at the string's end, and the whole-text
// lexer's colours come out.
TEST(JsonLexMarks, AWindowInsideAHugeStringStopsWhereTheWindowEnds) {
    const std::string s = "{\"k\": \"" + std::string(8u << 20, 'q') + "\", \"n\": 1}";
    JsonLexMarks marks;
    marks.build(s);
    EXPECT_GE(marks.mark_count(), (8u << 20) / STRIDE);
    JsonLexCursor cursor;
    std::vector<JsonSpan> got;
    const std::uint32_t from = 5u << 20;
    marks.spans_in(s, from, from + 100, got, &cursor);
    EXPECT_EQ(got, (std::vector<JsonSpan>{{from, from + 100, JsonRole::String}}));
    EXPECT_EQ(cursor.pos, from + 100);
    EXPECT_EQ(cursor.in_string, 2);
    // The next row goes on from the cursor.
    marks.spans_in(s, from + 100, from + 200, got, &cursor);
    EXPECT_EQ(got, (std::vector<JsonSpan>{{from + 100, from + 200, JsonRole::String}}));
    EXPECT_EQ(cursor.pos, from + 200);
}

// Rows drawn top to bottom go on from where the row above stopped: the cursor stops before
// the white space that starts the next line, so the next row never lexes again from a kept
// state before it.
TEST(JsonLexMarks, TheCursorStopsWhereTheNextRowGoesOn) {
    const std::string s = pretty_json(200000);
    JsonLexMarks marks;
    marks.build(s);
    JsonLexCursor cursor;
    std::vector<JsonSpan> got;
    std::size_t start = s.find('\n', 100000) + 1;
    for (int row = 0; row < 50; ++row) {
        const std::size_t end = s.find('\n', start);
        marks.spans_in(s, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), got,
                       &cursor);
        ASSERT_FALSE(got.empty());
        EXPECT_GE(cursor.pos, end) << "row " << row;
        EXPECT_LE(cursor.pos, end + 1) << "row " << row << ": the next row starts before it";
        start = end + 1;
    }
}

}  // namespace
}  // namespace tf

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/logic/json_lex.h"

namespace tf {
namespace {

// A pretty-printed document of `items` objects, a few hundred bytes each, so that edits
// cross many lexer checkpoints.
std::string pretty_document(int items) {
    std::string out = "{\n  \"items\": [\n";
    for (int i = 0; i < items; ++i) {
        out += "    {\n      \"id\": " + std::to_string(i) + ",\n      \"name\": \"item number " +
               std::to_string(i) +
               "\",\n      \"tags\": [\"a\", \"b\", null, true],\n      \"price\": -12.5e3,\n"
               "      \"nested\": {\"k\": [1, 2, {\"deep\": false}]}\n    }";
        if (i + 1 < items) out += ',';
        out += '\n';
    }
    out += "  ],\n  \"total\": " + std::to_string(items) + "\n}\n";
    return out;
}

void expect_same_as_full_lex(const JsonLexCache& cache, const std::string& text,
                             const std::string& what) {
    std::vector<JsonSpan> want;
    const JsonErrorRecord want_error = lex_json(text, want);
    ASSERT_FALSE(cache.pending()) << what;
    EXPECT_EQ(cache.spans(), want) << what;
    const JsonErrorRecord got = cache.error();
    EXPECT_EQ(got.kind, want_error.kind) << what;
    EXPECT_EQ(got.start, want_error.start) << what;
    EXPECT_EQ(got.end, want_error.end) << what;
    std::vector<JsonSpan> window;
    cache.spans_in(0, text.size(), window);
    EXPECT_EQ(window, want) << what << " (spans_in)";
}

void finish(JsonLexCache& cache, const std::string& text, std::size_t budget) {
    for (int k = 0; k < 100000 && !cache.advance(text, budget); ++k) {
    }
}

// Replaces [start, end) of `text` and tells the cache.
void edit(std::string& text, JsonLexCache& cache, std::size_t start, std::size_t end,
          std::string_view inserted) {
    text.replace(start, end - start, inserted);
    cache.edited(start, end, start + inserted.size());
}

TEST(JsonLexCache, FirstLexInSlicesEqualsWholeLex) {
    const std::string text = pretty_document(300);
    JsonLexCache cache;
    int calls = 0;
    while (!cache.advance(text, 5000)) ++calls;
    EXPECT_GE(calls, 5);  // really spread over several calls
    expect_same_as_full_lex(cache, text, "first lex");
}

// Colouring spread over many calls gives the spans one pass gives, wherever a call's budget
// ends: inside keys, strings and their escapes, numbers, literals and placeholders, and for
// a document of several hundred thousand spans, whose spans fill many chunks.
TEST(JsonLexCache, SlicesEndingAnywhereEqualOnePass) {
    std::string escapes = "[";
    for (int i = 0; i < 3000; ++i)
        escapes += R"({"k\u00e9\"y": "a\\b\"c\n\u20AC", "n": -1.5e-3, "t": true, "v": {{var}}},)";
    escapes += "null]";
    const struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> budgets;
    } cases[] = {
        {"escapes and placeholders", escapes, {1, 2, 3, 5, 7, 13, 4099}},
        {"an unterminated string", R"({"a": "b\u12)", {1, 2, 3}},
        {"a bad escape late", escapes.substr(0, escapes.size() - 5) + R"("\q"])", {3, 997}},
        {"a large document", pretty_document(4000), {4093, 65537, 1 << 20}},
    };
    for (const Case& c : cases) {
        for (const std::size_t budget : c.budgets) {
            JsonLexCache cache;
            finish(cache, c.text, budget);
            expect_same_as_full_lex(cache, c.text,
                                    std::string(c.name) + ", budget " + std::to_string(budget));
        }
    }
}

// A time budget ends a call early, but every call gets on, and the end is what one pass
// gives.
TEST(JsonLexCache, ATimeBudgetSpreadsTheWork) {
    const std::string text = pretty_document(4000);
    JsonLexCache cache;
    int calls = 0;
    while (!cache.advance(text, 1 << 30, 1)) ++calls;
    EXPECT_GE(calls, 10);
    expect_same_as_full_lex(cache, text, "one nanosecond a call");
}

// Random edits of a document whose spans fill many chunks, also while work is pending.
TEST(JsonLexCache, RandomEditsOfALargeDocument) {
    std::mt19937 rng(99);
    std::string text = pretty_document(2500);
    JsonLexCache cache;
    finish(cache, text, 1 << 30);
    static const char* pieces[] = {"a", "7", "\"", ",",  "{",         "}",
                                   "[", "]", " ",  "\n", "\"k\": [1,"};
    for (int round = 0; round < 60; ++round) {
        const std::size_t at = rng() % (text.size() + 1);
        const std::size_t cut =
            rng() % 3 == 0 ? std::min<std::size_t>(rng() % 40, text.size() - at) : 0;
        edit(text, cache, at, at + cut, pieces[rng() % std::size(pieces)]);
        if (rng() % 3 == 0) {
            cache.advance(text, 1 + rng() % 100000);
            continue;
        }
        finish(cache, text, 1 + rng() % 300000);
        expect_same_as_full_lex(cache, text, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// Every kind of edit a user makes, at places that matter: inside strings, between tokens,
// one that opens a string running to the end, a same-length replacement far from both ends,
// one that breaks the document and one that mends it again.
TEST(JsonLexCache, EditsGiveWhatAWholeLexGives) {
    struct Case {
        const char* name;
        std::size_t at;    // offset into the document, scaled below
        std::size_t cut;   // bytes removed
        const char* text;  // bytes inserted
    };
    const Case cases[] = {
        {"letter in a string", 5000, 0, "x"},
        {"same length far from the ends", 20000, 1, "Q"},
        {"digit in a number", 0, 0, "7"},  // placed at a number below
        {"quote opens a string", 30000, 0, "\""},
        {"stray letter between tokens", 1, 0, "z"},
        {"delete a closing brace", 0, 1, ""},  // placed at a brace below
        {"paste a whole object", 40000, 0, "{\"pasted\": [1, 2, 3]},\n"},
        {"cut a large range", 10000, 20000, ""},
        {"at the very end", SIZE_MAX, 0, " 1"},
        {"at the very start", 0, 0, " "},
    };
    for (const Case& c : cases) {
        std::string text = pretty_document(400);
        JsonLexCache cache;
        finish(cache, text, 1 << 30);
        std::size_t at = c.at == SIZE_MAX ? text.size() : std::min(c.at, text.size() - 1);
        if (std::string_view(c.name) == "digit in a number") at = text.find("\"id\": 17") + 6;
        if (std::string_view(c.name) == "delete a closing brace") at = text.find('}', 15000);
        const std::size_t cut = std::min(c.cut, text.size() - at);
        edit(text, cache, at, at + cut, c.text);
        finish(cache, text, 1 << 30);
        expect_same_as_full_lex(cache, text, c.name);
        // Undo the edit again: the mended document lexes clean.
        const std::string_view inserted = c.text;
        edit(text, cache, at, at + inserted.size(), pretty_document(400).substr(at, cut));
        finish(cache, text, 1 << 30);
        expect_same_as_full_lex(cache, text, std::string(c.name) + ", undone");
        EXPECT_EQ(cache.error().kind, JsonErrorKind::None) << c.name;
    }
}

// Random edits, some arriving while earlier work is still pending (small budgets), checked
// against a whole lex after each settles. Most keep the document valid (text typed into
// strings and numbers), so that the lexer runs far; every 20 rounds the document is
// replaced by a valid one again.
TEST(JsonLexCache, RandomEditsWhilePending) {
    std::mt19937 rng(12345);
    const std::string fresh = pretty_document(200);
    std::string text = fresh;
    JsonLexCache cache;
    finish(cache, text, 1 << 30);
    static const char* pieces[] = {"a", "1",  "\"",   ",",         "{",  "}",     "[", "]", ":",
                                   " ", "\n", "null", "\"k\": 1,", "\\", "{{x}}", "-", "e"};
    for (int round = 0; round < 300; ++round) {
        if (round % 20 == 19) {
            edit(text, cache, 0, text.size(), fresh);
        } else if (rng() % 4 != 0) {
            // Into a string or a number: "item number N" or "id": N.
            const std::size_t from = rng() % text.size();
            std::size_t at = text.find("number ", from);
            if (at == std::string::npos) at = text.find("number ");
            if (at == std::string::npos) continue;
            edit(text, cache, at + 7, at + 7, rng() % 2 ? "7" : "q");
        } else {
            const std::size_t at = rng() % (text.size() + 1);
            const std::size_t cut =
                rng() % 3 == 0 ? std::min<std::size_t>(rng() % 8, text.size() - at) : 0;
            edit(text, cache, at, at + cut, pieces[rng() % std::size(pieces)]);
        }
        // Half the time a little work only, so that the next edit finds the run under way.
        if (rng() % 2 == 0) {
            cache.advance(text, 1 + rng() % 3000);
            continue;
        }
        finish(cache, text, 1 + rng() % 20000);
        expect_same_as_full_lex(cache, text, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// After an edit inside a large document, the work stops soon after the edit: a budget far
// below the document's size finishes in one call.
TEST(JsonLexCache, EditWorkStaysNearTheEdit) {
    std::string text = pretty_document(3000);
    ASSERT_GT(text.size(), 400000u);
    JsonLexCache cache;
    finish(cache, text, 1 << 30);
    edit(text, cache, text.size() / 2, text.size() / 2, "x");  // somewhere inside a token run
    EXPECT_TRUE(cache.advance(text, 64 * 1024));
    expect_same_as_full_lex(cache, text, "one edit");
}

// While work is pending, spans beyond the edit are the old ones, moved by the change of
// length.
TEST(JsonLexCache, PendingShowsOldSpansMoved) {
    std::string text = pretty_document(300);
    JsonLexCache cache;
    finish(cache, text, 1 << 30);
    std::vector<JsonSpan> before;
    cache.spans_in(text.size() - 200, text.size(), before);
    // One more level of nesting: no lexer state after it is the same as before.
    const std::size_t at = text.find('[') + 1;
    edit(text, cache, at, at, "[");
    EXPECT_FALSE(cache.advance(text, 1000));
    std::vector<JsonSpan> now;
    cache.spans_in(text.size() - 199, text.size() + 1, now);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.back().end, before.back().end + 1);
    EXPECT_EQ(now.back().role, before.back().role);
}

}  // namespace
}  // namespace tf

// The text area's line index: the signature, the rebuild, and the splice of a local replace
// checked against a fresh scan after every step of a random edit run.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "tests/engine/widgets/editing_fixture.h"

namespace quarn {
namespace {

TEST(TextAreaIndex, SignatureSamplesFirstMiddleAndLast64Bytes) {
    std::string text(1000, 'a');
    const std::uint64_t base = ui_text_area_signature(text);
    EXPECT_EQ(base >> 32, 1000u);
    EXPECT_EQ(ui_text_area_signature(""), 0x811C9DC5u);
    struct Case {
        std::size_t at;
        bool seen;
    } cases[] = {{0, true},   {63, true},   {64, false},  {467, false}, {468, true},
                 {531, true}, {532, false}, {935, false}, {936, true},  {999, true}};
    for (const Case& c : cases) {
        std::string t = text;
        t[c.at] = 'b';
        EXPECT_EQ(ui_text_area_signature(t) != base, c.seen) << c.at;
    }
}

TEST(TextAreaIndex, SyncBuildsLineStartsAndLineOf) {
    TextInputState s;
    const std::string text = "ab\r\ncd\n\nlast";
    EXPECT_EQ(ui_text_area_sync_index(&s, text), 4);
    EXPECT_EQ(s.line_starts, (std::vector<std::uint32_t>{0, 4, 7, 8}));
    EXPECT_EQ(s.layout_signature, 0u);
    struct Case {
        int p, line;
    } cases[] = {{0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2}, {8, 3}, {12, 3}};
    for (const Case& c : cases) EXPECT_EQ(ui_text_area_line_of(&s, c.p), c.line) << c.p;
    EXPECT_EQ(ta_line_text(&s, text, 0), "ab");                       // "\r" left out
    EXPECT_EQ(ta_line_end(&s, static_cast<int>(text.size()), 0), 3);  // between "\r" and "\n"
    EXPECT_EQ(ta_line_text(&s, text, 2), "");
    EXPECT_EQ(ta_line_text(&s, text, 3), "last");
    // Unchanged text: no rebuild (the cache mark survives).
    s.layout_signature = 5;
    EXPECT_EQ(ui_text_area_sync_index(&s, text), 4);
    EXPECT_EQ(s.layout_signature, 5u);
    // A text ending in "\n" has an empty last line.
    EXPECT_EQ(ui_text_area_sync_index(&s, "x\n"), 2);
    EXPECT_EQ(ui_text_area_sync_index(&s, ""), 1);
}

// An index built on another thread (where a large text is made) is the one the frame's scan
// gives, with the same signature, whatever the line ends and wherever they fall in the
// 16-byte steps of the scan.
TEST(TextAreaIndex, AnIndexBuiltOnAThreadEqualsTheOneBuiltOnTheFrame) {
    std::string boundaries;
    for (int i = 0; i < 70; ++i)
        boundaries += std::string(static_cast<std::size_t>(i % 19), 'x') + "\n";
    std::string mixed;
    for (int i = 0; i < 30000; ++i)
        mixed += (i % 7 == 0   ? "\r\n"
                  : i % 5 == 0 ? "\n\n"
                               : "é€ line\n") +
                 std::string(static_cast<std::size_t>(i % 37), 'a');
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no line break", "just one line without an end"},
        {"a line break only", "\n"},
        {"CRLF", "ab\r\ncd\r\n\r\nef"},
        {"trailing line break", "one\ntwo\n"},
        {"line breaks only", std::string(100, '\n')},
        {"long lines", std::string(10000, 'l') + "\n" + std::string(70000, 'm') + "\nshort"},
        {"breaks at every place of a 16-byte step", boundaries},
        {"mixed, past a megabyte", mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tf::LineIndex built;
        std::thread([&] { built = tf::line_index_build(c.text, 7); }).join();
        TextInputState s;
        const int lines = ui_text_area_sync_index(&s, c.text);
        EXPECT_EQ(built.starts, fresh_scan(c.text));
        EXPECT_EQ(built.starts, s.line_starts);
        EXPECT_EQ(static_cast<int>(built.starts.size()), lines);
        EXPECT_EQ(built.signature, s.index_signature);
        EXPECT_EQ(built.signature, ui_text_area_signature(c.text));
        EXPECT_EQ(built.version, 7u);
        EXPECT_TRUE(tf::line_index_fits(built, c.text));
    }
    // A list kept from a longer text is rebuilt to the shorter one's exactly.
    std::vector<std::uint32_t> reused;
    tf::line_starts_build(mixed, reused);
    tf::line_starts_build("a\nb", reused);
    EXPECT_EQ(reused, (std::vector<std::uint32_t>{0, 2}));
}

TEST(TextAreaIndex, LocalReplaceMatchesAFreshScan) {
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {"a", "\n", "\r\n", "é", "€", "😀", "word ", "\n\n", ""};
    TextInputState s;
    std::string text = "start\r\nline two\nthree";
    ui_text_area_sync_index(&s, text);
    for (int step = 0; step < 3000; ++step) {
        const int len = static_cast<int>(text.size());
        int start = std::uniform_int_distribution<int>(0, len)(rng);
        int end = std::min(len, start + std::uniform_int_distribution<int>(0, 12)(rng));
        std::string inserted;
        int parts = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int i = 0; i < parts; ++i)
            inserted +=
                pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        // The splice works on bytes; splitting a code point does not matter to the index.
        text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                     inserted);
        ui_text_area_apply_local_replace(&s, text, start, end, inserted, 16, 400, -1, false);
        ASSERT_EQ(s.line_starts, fresh_scan(text)) << "step " << step;
        ASSERT_EQ(s.index_signature, ui_text_area_signature(text));
    }
}

TEST(TextAreaIndex, LocalReplaceKeepsCacheProgress) {
    // 10 lines; a cache laid out for the first 4.
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line\n";
    text.pop_back();
    TextInputState s;
    ui_text_area_sync_index(&s, text);
    s.layout_signature = s.index_signature;
    s.layout_wrap_width = -1;
    struct Case {
        int start, end;
        const char* inserted;
        int done;
    } cases[] = {
        {1, 1, "\n\n", 6},    // two lines more inside the done region (lines 0-3)
        {30, 30, "\n", 4},    // after it: nothing changes
        {17, 17, "x\ny", 5},  // in its last line
        {17, 22, "x\ny", 5},  // from its last line into the next: the new lines count as done
        {3, 40, "", 1},       // most lines joined into line 0
    };
    for (const Case& c : cases) {
        s.layout_lines_done = 4;
        std::string t = text;
        t.replace(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.end - c.start),
                  c.inserted);
        TextInputState copy = s;
        ui_text_area_apply_local_replace(&copy, t, c.start, c.end, c.inserted, 16, 400, -1, false);
        EXPECT_EQ(copy.layout_lines_done, c.done) << c.start << ".." << c.end;
        EXPECT_EQ(copy.layout_signature, copy.index_signature);
    }
    // A cache for another text is dropped, as is any cache with wrap.
    TextInputState stale = s;
    stale.layout_signature = 99;
    ui_text_area_apply_local_replace(&stale, text + "x", 49, 49, "x", 16, 400, -1, false);
    EXPECT_EQ(stale.layout_signature, 0u);
}

}  // namespace
}  // namespace quarn

#include <cmath>
#include <string>

#include "text_fixture.h"

namespace quarn::test {
namespace {

float width_of(std::string_view text, std::uint32_t size = 16) {
    return ui_text_shape_line_cached(text, size, 400, -1).width;
}

float line_height(std::uint32_t size = 16) {
    return ui_text_resolve_line_metrics({}, size, 400).line_height;
}

TEST_F(TextTest, MeasureLines) {
    float h = line_height();
    struct Case {
        std::string text;
        float mult;
        float height;
    } cases[] = {
        {"a\nb", 1.0f, 2 * h},   {"a\n", 1.0f, 2 * h},  // the empty second line counts
        {"a\n\nb", 1.0f, 3 * h}, {"a\nb", 1.5f, 3 * h},
        {"a\nb", 0.0f, 2 * h},  // a multiplier of 0 or below counts as 1
        {"a", -2.0f, h},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ui_text_measure_string(c.text, 16, 400, c.mult, -1)[1], c.height, 1e-3)
            << c.text;
    }
    EXPECT_EQ(ui_text_measure_string("", 16, 400, 1, -1), (std::array<float, 2>{0, 0}));
    // Widest line; ceiling for the rounded measure, exact for the other.
    float w = std::max(width_of("short"), width_of("a longer line"));
    auto exact = ui_text_measure_string_exact("short\na longer line", 16, 400, 1, -1);
    auto rounded = ui_text_measure_string("short\na longer line", 16, 400, 1, -1);
    EXPECT_FLOAT_EQ(exact[0], w);
    EXPECT_FLOAT_EQ(rounded[0], std::ceil(w));
    EXPECT_NE(exact[0], rounded[0]);  // the text's width is not whole
}

std::vector<std::string> wrap(std::string_view line, float max_width) {
    std::vector<std::string_view> segs;
    ui_text_append_wrapped_segments(segs, line, max_width, 16, 400, -1);
    return {segs.begin(), segs.end()};
}

TEST_F(TextTest, WrappingTable) {
    float whole = width_of("abc def");
    float abc = width_of("abc");
    float rune = width_of("m");
    using V = std::vector<std::string>;
    struct Case {
        std::string line;
        float max_width;
        V want;
    } cases[] = {
        {"abc def", whole - 0.4f, V{"abc def"}},  // within the 0.5 px tolerance
        {"abc def", whole - 0.6f, V{"abc", "def"}},
        {"abc   def", abc, V{"abc", "def"}},  // trailing spaces trimmed
        {"abc def", 0, V{"abc def"}},         // no width: unchanged
        {"abc def", -5, V{"abc def"}},
        {"   ", 10, V{""}},  // only spaces: one empty segment
        {"", 10, V{""}},
        {"mmmm", rune * 0.5f, V{"m", "m", "m", "m"}},  // narrower than a rune: rune by rune
        {"mmmmmm", rune * 3 + 0.1f, V{"mmm", "mmm"}},  // a word twice the width: whole runes
        {"ab\tcd ef", 1000, V{"ab\tcd ef"}},           // tabs do not break
        {"\u00E4\u00E4\u00E4\u00E4", width_of("\u00E4\u00E4"), V{"\u00E4\u00E4", "\u00E4\u00E4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrap(c.line, c.max_width), c.want) << c.line << " @" << c.max_width;
    // A chunk left over from a broken word takes the next word when it fits.
    EXPECT_EQ(wrap("mmmmm a", rune * 4 + 0.2f), (V{"mmmm", "m a"}));
    // Appending leaves earlier segments alone.
    std::vector<std::string_view> segs{"kept"};
    ui_text_append_wrapped_segments(segs, "abc def", whole - 0.6f, 16, 400, -1);
    EXPECT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0], "kept");
}

TEST_F(TextTest, WrappingALongWordShapesTheLineOnce) {
    // 20,000 runes of no pattern, cut into chunks of about 200: shaping every growing chunk
    // would shape millions of glyphs (and fill the shaped-line cache with prefixes).
    std::string word;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        word.push_back(static_cast<char>('a' + (seed >> 16) % 26));
    }
    const float max_width = width_of("m") * 200;
    const std::size_t cache_before = ui_text_shaped_line_cache_size();
    const std::uint64_t shaped_before = ui_text_glyphs_shaped();
    std::vector<std::string_view> segs;
    ui_text_append_wrapped_segments(segs, word, max_width, 16, 400, -1);
    EXPECT_LE(ui_text_glyphs_shaped() - shaped_before, 2 * word.size());
    EXPECT_LE(ui_text_shaped_line_cache_size(), cache_before + 1);
    ASSERT_GT(segs.size(), 40u);
    std::string joined;
    for (std::string_view seg : segs) {
        EXPECT_LE(width_of(seg), max_width + 1);
        joined += seg;
    }
    EXPECT_EQ(joined, word);
}

TEST_F(TextTest, HitTestsKeepTheVisualGlyphsWithTheCachedLine) {
    const std::string text = "abc \u05D0\u05D1\u05D2 def";
    EXPECT_EQ(ui_text_index_from_x(text, 1e6f, 16, 400, -1, true), static_cast<int>(text.size()));
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ASSERT_NE(line.cache_entry, nullptr);
    std::vector<VisualGlyph> fresh;
    ui_text_build_visual_glyphs(text, line, fresh);
    ASSERT_EQ(line.cache_entry->visual.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(line.cache_entry->visual[i].start, fresh[i].start);
        EXPECT_EQ(line.cache_entry->visual[i].end, fresh[i].end);
    }
    // Further hit tests on the line shape nothing.
    const std::uint64_t shaped = ui_text_glyphs_shaped();
    for (int i = 0; i <= static_cast<int>(text.size()); ++i)
        ui_text_x_from_index(text, i, 16, 400, -1, true);
    EXPECT_EQ(ui_text_glyphs_shaped(), shaped);
}

TEST_F(TextTest, MeasureWrapped) {
    float whole = width_of("abc def");
    float h = line_height();
    auto one = ui_text_measure_string_wrapped("abc def", whole + 1, 16, 400, 1, -1);
    EXPECT_FLOAT_EQ(one[0], std::ceil(whole));
    EXPECT_NEAR(one[1], h, 1e-3);
    auto two = ui_text_measure_string_wrapped("abc def\nx", whole - 1, 16, 400, 2, -1);
    EXPECT_FLOAT_EQ(two[0], std::ceil(std::max(width_of("abc"), width_of("def"))));
    EXPECT_NEAR(two[1], 3 * h * 2, 1e-3);
    EXPECT_EQ(ui_text_measure_string_wrapped("", 100, 16, 400, 1, -1),
              (std::array<float, 2>{0, 0}));
}

std::vector<int> boundaries(const std::string& text) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(text.size());) {
        out.push_back(i);
        i = ui_text_decode_rune_at(text, i).first;
    }
    out.push_back(static_cast<int>(text.size()));
    return out;
}

TEST_F(TextTest, HitTestingRoundTrips) {
    add_font(DEJAVU_SANS);
    const std::string exact_cases[] = {
        "Hello, world",                                       // left to right
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",  // right to left
        "\u05D0\u05D1 abc",                // Latin inside a right-to-left paragraph
        "\u0645\u0631\u062D\u0628\u0627",  // Arabic, joined
        "\u00E4\uE00D x",                  // two-byte and three-byte runes
    };
    for (bool cache : {true, false}) {
        for (const std::string& text : exact_cases) {
            for (int i : boundaries(text)) {
                float x = ui_text_x_from_index(text, i, 16, 400, -1, cache);
                EXPECT_EQ(ui_text_index_from_x(text, x, 16, 400, -1, cache), i)
                    << text << " @" << i;
            }
        }
    }
    // Where a right-to-left run ends inside a left-to-right paragraph, two logical positions
    // share one x; hit-testing then answers the earlier one, which lies at the same x.
    const std::string mixed = "abc \u05D0\u05D1 def";
    for (int i : boundaries(mixed)) {
        float x = ui_text_x_from_index(mixed, i, 16, 400, -1, true);
        int back = ui_text_index_from_x(mixed, x, 16, 400, -1, true);
        EXPECT_FLOAT_EQ(ui_text_x_from_index(mixed, back, 16, 400, -1, true), x) << i;
        if (i != 8) {
            EXPECT_EQ(back, i);
        }
    }
    EXPECT_EQ(ui_text_index_from_x(mixed, ui_text_x_from_index(mixed, 8, 16, 400, -1, true), 16,
                                   400, -1, true),
              4);
}

TEST_F(TextTest, HitTestingEdges) {
    add_font(DEJAVU_SANS);
    const std::string ltr = "abc";
    const std::string rtl = "\u05D0\u05D1\u05D2";
    float ltr_w = width_of(ltr);
    EXPECT_EQ(ui_text_index_from_x(ltr, -10, 16, 400, -1, true), 0);
    EXPECT_EQ(ui_text_index_from_x(ltr, ltr_w + 10, 16, 400, -1, true), 3);
    EXPECT_FLOAT_EQ(ui_text_x_from_index(ltr, 3, 16, 400, -1, true), ltr_w);
    EXPECT_FLOAT_EQ(ui_text_x_from_index(ltr, 99, 16, 400, -1, true), ltr_w);  // clamped
    // Left of a right-to-left line: the end of the logical text; right of it: the start.
    EXPECT_EQ(ui_text_index_from_x(rtl, -10, 16, 400, -1, true), 6);
    EXPECT_EQ(ui_text_index_from_x(rtl, 500, 16, 400, -1, true), 0);
    // The first byte of a right-to-left word sits at the right edge of its rightmost glyph.
    EXPECT_FLOAT_EQ(ui_text_x_from_index(rtl, 0, 16, 400, -1, true), width_of(rtl));
    // Inside a multi-byte cluster the x is interpolated.
    float a_end = ui_text_x_from_index("\u00E4b", 2, 16, 400, -1, true);
    EXPECT_NEAR(ui_text_x_from_index("\u00E4b", 1, 16, 400, -1, true), a_end / 2, 1e-3);
    EXPECT_EQ(ui_text_x_from_index("", 0, 16, 400, -1, true), 0);
}

TEST_F(TextTest, VisualGlyphsCoverClusters) {
    const std::string text = "a\u00E4b";
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    std::vector<VisualGlyph> vg;
    ui_text_build_visual_glyphs(text, line, vg);
    ASSERT_EQ(vg.size(), 3u);
    EXPECT_EQ(vg[1].start, 1);
    EXPECT_EQ(vg[1].end, 3);
    EXPECT_EQ(vg[2].end, 4);
    EXPECT_FLOAT_EQ(vg[2].x1, line.width);
}

TEST_F(TextTest, SelectionRangesAcrossDirections) {
    add_font(DEJAVU_SANS);
    // Latin word, space, Hebrew word (bytes 4..11), space, Latin word.
    const std::string text = "abc \u05D0\u05D1\u05D2\u05D3 def";
    std::vector<std::array<float, 2>> ranges;
    ui_text_selection_ranges_visual(text, 1, 8, ranges, 16, 400, -1, true);
    ASSERT_EQ(ranges.size(), 2u);
    // Visual order: a b c space D G B A space d e f (Hebrew letters right to left).
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 12u);
    EXPECT_FLOAT_EQ(ranges[0][0], line.glyphs[1].x);  // from b through the space
    EXPECT_FLOAT_EQ(ranges[0][1], line.glyphs[4].x);
    // The right-hand half of the Hebrew word: its first two letters in logical order.
    EXPECT_FLOAT_EQ(ranges[1][0], line.glyphs[6].x);
    EXPECT_FLOAT_EQ(ranges[1][1], line.glyphs[8].x);
    ranges.clear();
    ui_text_selection_ranges_visual(text, 12, 4, ranges, 16, 400, -1, true);  // whole Hebrew word
    ASSERT_EQ(ranges.size(), 1u);
    ranges.clear();
    ui_text_selection_ranges_visual(text, 5, 5, ranges, 16, 400, -1, true);
    EXPECT_TRUE(ranges.empty());
    ui_text_selection_ranges_visual("abc", -4, 99, ranges, 16, 400, -1, false);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_FLOAT_EQ(ranges[0][0], 0);
    EXPECT_FLOAT_EQ(ranges[0][1], width_of("abc"));
}

}  // namespace
}  // namespace quarn::test

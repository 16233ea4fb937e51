#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "text_fixture.h"

namespace quarn::test {
namespace {

TEST(TextDecode, RuneTable) {
    struct Case {
        std::string text;
        int index;
        int next;
        char32_t rune;
    } cases[] = {
        {"", 0, 0, 0},
        {"a", 5, 5, 0},  // past the end: no progress
        {"a", 0, 1, U'a'},
        {"\xC3\xA4", 0, 2, 0xE4},
        {"\xE2\x82\xAC", 0, 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
        {"\x80", 0, 1, 0xFFFD},  // stray continuation byte
        {"\xC3", 0, 1, 0xFFFD},  // truncated
        {"\xE2\x82", 0, 1, 0xFFFD},
        {"\xC3"
         "A",
         0, 1, 0xFFFD},
        {"\xF8\x80\x80\x80", 0, 1, 0xFFFD},  // no 5-byte forms
        {"\xC0\x80", 0, 2, 0},               // overlong forms are not rejected
        {"x\xE2\x82\xAC", 1, 4, 0x20AC},
    };
    for (const Case& c : cases) {
        auto [next, rune] = ui_text_decode_rune_at(c.text, c.index);
        EXPECT_EQ(next, c.next) << c.text;
        EXPECT_EQ(rune, c.rune) << c.text;
    }
}

float shaped_width(std::string_view text) {
    return ui_text_shape_line_cached(text, 16, 400, -1).width;
}

std::vector<int> offsets(const ShapedLine& line) {
    std::vector<int> out;
    for (const ShapedGlyph& g : line.glyphs) out.push_back(g.byte_offset);
    return out;
}

void expect_non_decreasing_x(const ShapedLine& line) {
    for (std::size_t i = 1; i < line.glyphs.size(); ++i)
        EXPECT_GE(line.glyphs[i].x, line.glyphs[i - 1].x - 1e-3f) << i;
    if (!line.glyphs.empty()) {
        EXPECT_GE(line.width, line.glyphs.back().x);
    }
}

TEST_F(TextTest, EmptyLine) {
    ShapedLine line = ui_text_shape_line_cached("", 16, 400, -1);
    EXPECT_TRUE(line.glyphs.empty());
    EXPECT_EQ(line.width, 0);
}

TEST_F(TextTest, InvalidBytesBecomeOneReplacementGlyphEach) {
    ShapedLine line = ui_text_shape_line_cached("a\x80\xC3z", 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 4u);
    EXPECT_EQ(offsets(line), (std::vector<int>{0, 1, 2, 3}));
    FT_UInt fffd = FT_Get_Char_Index(text_state().slots[SLOT_DEFAULT].face.get(), 0xFFFD);
    EXPECT_EQ(line.glyphs[1].glyph_id, fffd);
    EXPECT_EQ(line.glyphs[2].glyph_id, fffd);
}

TEST_F(TextTest, CodepointNoFontHasBecomesReplacementAtItsOffset) {
    ShapedLine line = ui_text_shape_line_cached("a\u4E2D\u4E2Db", 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 4u);
    EXPECT_EQ(offsets(line), (std::vector<int>{0, 1, 4, 7}));
    FT_UInt fffd = FT_Get_Char_Index(text_state().slots[SLOT_DEFAULT].face.get(), 0xFFFD);
    EXPECT_EQ(line.glyphs[1].glyph_id, fffd);
    EXPECT_EQ(line.glyphs[1].font, SLOT_DEFAULT);
    expect_non_decreasing_x(line);
}

TEST_F(TextTest, FontSpansFollowFallback) {
    ShapedLine line = ui_text_shape_line_cached("a\uE003b", 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 3u);
    EXPECT_EQ(line.glyphs[0].font, SLOT_DEFAULT);
    EXPECT_EQ(line.glyphs[1].font, SLOT_ICONS);
    EXPECT_EQ(line.glyphs[2].font, SLOT_DEFAULT);
    // An icon is one em wide.
    EXPECT_NEAR(line.glyphs[2].x - line.glyphs[1].x, 16.0f, 0.01f);
}

TEST_F(TextTest, TabStops) {
    ASSERT_EQ(ui_text_tab_width(), 4);
    float space = ui_text_shape_line_cached(" ", 16, 400, -1).width;
    ASSERT_GT(space, 0);
    float stop = 4 * space;
    auto next_stop = [&](float pen) { return (std::floor(pen / stop) + 1) * stop; };
    struct Case {
        std::string text;
        float c_x;  // x of the letter c
    } cases[] = {
        {"ab\tc", next_stop(shaped_width("ab"))},
        {"\tc", stop},  // a pen on a stop moves a whole stop further
        {"\t\tc", 2 * stop},
        {"abcdefghijklmn\tc", next_stop(shaped_width("abcdefghijklmn"))},
        {"ab\t\tc", next_stop(next_stop(shaped_width("ab")))},
    };
    for (const Case& c : cases) {
        ShapedLine line = ui_text_shape_line_cached(c.text, 16, 400, -1);
        ASSERT_FALSE(line.glyphs.empty());
        // Tabs produce no glyph.
        EXPECT_EQ(line.glyphs.size(),
                  std::count_if(c.text.begin(), c.text.end(), [](char ch) { return ch != '\t'; }));
        EXPECT_NEAR(line.glyphs.back().x, c.c_x, 0.01f) << c.text;
    }
    // Tab width 0 behaves as 1.
    ui_text_set_tab_width(0);
    EXPECT_NEAR(ui_text_shape_line_cached("\tc", 16, 400, -1).glyphs.back().x, space, 0.01f);
    ui_text_set_tab_width(2);
    EXPECT_NEAR(ui_text_shape_line_cached("\tc", 16, 400, -1).glyphs.back().x, 2 * space, 0.01f);
}

TEST_F(TextTest, MixedLineRunsAndRightToLeftOffsets) {
    add_font(DEJAVU_SANS);                                        // Hebrew
    const std::string text = "abc \u05E9\u05DC\u05D5\u05DD def";  // Latin, Hebrew word, Latin
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 12u);
    expect_non_decreasing_x(line);
    // Visual order: a b c space, the Hebrew letters right to left, space d e f.
    std::vector<int> want = {0, 1, 2, 3, 10, 8, 6, 4, 12, 13, 14, 15};
    EXPECT_EQ(offsets(line), want);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(line.glyphs[i].rtl, i >= 4 && i < 8) << i;
}

TEST_F(TextTest, RightToLeftParagraphFromItsFirstStrongCharacter) {
    add_font(DEJAVU_SANS);
    // Hebrew first: a right-to-left paragraph; the Latin word is placed at the left.
    const std::string text = "\u05D0\u05D1 abc";
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 6u);
    EXPECT_EQ(offsets(line), (std::vector<int>{5, 6, 7, 4, 2, 0}));
    EXPECT_FALSE(line.glyphs[0].rtl);
    EXPECT_TRUE(line.glyphs[3].rtl);  // the space takes the paragraph's direction
    EXPECT_TRUE(line.glyphs[5].rtl);
    // Digits and neutrals only: left to right.
    ShapedLine digits = ui_text_shape_line_cached("12 - 34", 16, 400, -1);
    for (const ShapedGlyph& g : digits.glyphs) EXPECT_FALSE(g.rtl);
}

TEST_F(TextTest, ArabicShapesJoinedRightToLeft) {
    const std::string word = "\u0633\u0644\u0627\u0645";  // salam
    ShapedLine line = ui_text_shape_line_cached(word, 24, 400, -1);
    ASSERT_FALSE(line.glyphs.empty());
    for (const ShapedGlyph& g : line.glyphs) {
        EXPECT_EQ(g.font, SLOT_ARABIC);
        EXPECT_TRUE(g.rtl);
    }
    // Joined forms differ from the isolated letters' glyphs.
    FT_UInt isolated_seen = FT_Get_Char_Index(text_state().slots[SLOT_ARABIC].face.get(), 0x0633);
    EXPECT_NE(line.glyphs.back().glyph_id, isolated_seen);
    EXPECT_EQ(line.glyphs.back().byte_offset, 0);  // the first letter is drawn rightmost
}

TEST_F(TextTest, EveryParagraphIsShapedOnOnePen) {
    add_font(DEJAVU_SANS);
    float ab = ui_text_shape_line_cached("ab", 16, 400, -1).width;
    float cd = ui_text_shape_line_cached("cd", 16, 400, -1).width;
    for (std::string sep : {"\r", "\u2029", "\x1C"}) {
        std::string text = "ab" + sep + "cd";
        ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
        ASSERT_EQ(line.glyphs.size(), 4u)
            << "separator " << int(static_cast<unsigned char>(sep[0]));
        EXPECT_NEAR(line.width, ab + cd, 0.01f);
        int c_offset = 2 + static_cast<int>(sep.size());
        EXPECT_EQ(offsets(line), (std::vector<int>{0, 1, c_offset, c_offset + 1}));
        EXPECT_NEAR(ui_text_x_from_index(text, c_offset + 1, 16, 400, -1, true), line.glyphs[3].x,
                    0.01f);
        EXPECT_EQ(ui_text_index_from_x(text, line.width + 5, 16, 400, -1, true),
                  static_cast<int>(text.size()));
        EXPECT_NEAR(ui_text_measure_string_exact(text, 16, 400, 1, -1)[0], ab + cd, 0.01f);
    }
    // Each paragraph takes its own direction: the second is right to left.
    std::string text = "ab\u2029\u05D0\u05D1";
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 4u);
    EXPECT_EQ(offsets(line), (std::vector<int>{0, 1, 7, 5}));
    EXPECT_TRUE(line.glyphs[2].rtl);
}

TEST_F(TextTest, UncachedShapingMatchesCached) {
    std::vector<ShapedGlyph> storage;
    const std::string text = "Hällo \u0645\u0631\u062D\u0628\u0627 \uE00D!";
    ShapedLine a = ui_text_shape_line(text, 18, 500, -1, storage);
    ShapedLine b = ui_text_shape_line_cached(text, 18, 500, -1);
    ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
    EXPECT_EQ(a.width, b.width);
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        EXPECT_EQ(a.glyphs[i].glyph_id, b.glyphs[i].glyph_id);
        EXPECT_EQ(a.glyphs[i].x, b.glyphs[i].x);
        EXPECT_EQ(a.glyphs[i].byte_offset, b.glyphs[i].byte_offset);
    }
}

TEST_F(TextTest, CacheKeyRules) {
    ui_text_clear_shaped_line_cache();
    struct Case {
        std::uint32_t size;
        float weight;
        int slot;
        std::size_t entries_after;  // cache size after the lookup
    } cases[] = {
        {16, 400.2f, -1, 1},  {16, 399.8f, -1, 1},   // same nearest integer
        {16, 400.5f, -1, 2},                         // halves away from zero: 401
        {16, 0.0f, -1, 3},                           // keyed as 1
        {16, 1.0f, -1, 3},    {16, 5000.0f, -1, 4},  // keyed as 1000
        {16, 1000.0f, -1, 4}, {0, 400.0f, -1, 5},    // size keyed as 1
        {1, 400.0f, -1, 5},   {16, 400.0f, SLOT_MONO, 6},
        {16, 400.0f, -7, 6},  // every negative slot is "no preferred font"
    };
    for (const Case& c : cases) {
        ui_text_shape_line_cached("key", c.size, c.weight, c.slot);
        EXPECT_EQ(ui_text_shaped_line_cache_size(), c.entries_after)
            << c.size << " " << c.weight << " " << c.slot;
    }
    // Two calls with one key share the first one's storage.
    EXPECT_EQ(ui_text_shape_line_cached("key", 16, 400.2f, -1).glyphs.data(),
              ui_text_shape_line_cached("key", 16, 399.9f, -1).glyphs.data());
}

TEST_F(TextTest, CacheIsClearedAtTheFrameStartNeverDuringAFrame) {
    ui_text_begin_frame();
    ShapedLine held = ui_text_shape_line_cached("held line", 16, 400, -1);
    std::vector<ShapedGlyph> copy(held.glyphs.begin(), held.glyphs.end());
    for (int i = 0; ui_text_shaped_line_cache_size() < SHAPED_LINE_CACHE_LIMIT + 1; ++i) {
        ui_text_shape_line_cached("line " + std::to_string(i), 16, 400, -1);
    }
    // Past the bound within the frame: the held line is untouched.
    ASSERT_EQ(ui_text_shaped_line_cache_size(), SHAPED_LINE_CACHE_LIMIT + 1);
    ASSERT_EQ(held.glyphs.size(), copy.size());
    for (std::size_t i = 0; i < copy.size(); ++i)
        EXPECT_EQ(held.glyphs[i].glyph_id, copy[i].glyph_id);
    EXPECT_EQ(ui_text_shape_line_cached("held line", 16, 400, -1).glyphs.data(),
              held.glyphs.data());
    ui_text_begin_frame();
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 0u);
    // Below the bound a frame start keeps the cache.
    ui_text_shape_line_cached("kept", 16, 400, -1);
    ui_text_begin_frame();
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 1u);
}

TEST_F(TextTest, TabWidthChangeClearsTheCacheOnlyWhenItChanges) {
    ui_text_shape_line_cached("x", 16, 400, -1);
    ui_text_set_tab_width(4);
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 1u);
    ui_text_set_tab_width(8);
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 0u);
    EXPECT_EQ(ui_text_tab_width(), 8);
}

TEST_F(TextTest, RegistrationClearsEverythingThatDependsOnFonts) {
    ui_text_shape_line_cached("x", 16, 400, -1);
    ui_text_pick_font_for_codepoint(U'x', -1);
    add_font(DEJAVU_SANS);
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 0u);
    EXPECT_TRUE(text_state().codepoint_cache.empty());
    EXPECT_TRUE(text_state().outline_cache.empty());
    EXPECT_EQ(text_state().replacement_font, -2);
}

// Bytes the heap has handed out and not had back (large blocks are mapped apart).
std::size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST_F(TextTest, AHugeLineLeavesNoScratchBehind) {
    // Mostly Latin, with one Arabic word so that the bidirectional pass runs too.
    // A megabyte: a 5 MB line behaves alike, five times as slowly.
    std::string line;
    line.reserve(1'000'000);
    line += "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ";
    while (line.size() < 1'000'000) line += "The quick brown fox jumps over the lazy dog. ";
    std::size_t before = heap_in_use();
    auto start = std::chrono::steady_clock::now();
    ShapedLine shaped = ui_text_shape_line_cached(line, 16, 400, -1);
    ASSERT_GT(shaped.glyphs.size(), 900'000u);
    // A hit test shapes it again without the cache.
    EXPECT_GT(ui_text_x_from_index(line, 1000, 16, 400, -1, false), 0);
    ui_text_clear_shaped_line_cache();  // the line itself goes with the cache
    ui_text_begin_frame();
    std::size_t after = heap_in_use();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    // The scratch of shaping and hit-testing is back under its bound, not kept reserved at
    // tens of megabytes of glyphs, HarfBuzz and bidi storage per megabyte of text.
    EXPECT_LT(after, before + 8 * SCRATCH_KEEP_BYTES)
        << (after - before) / 1'000'000 << " MB still held";
}

}  // namespace
}  // namespace quarn::test

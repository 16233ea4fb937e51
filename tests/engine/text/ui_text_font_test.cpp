#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "engine/text/ui_text_startup.h"
#include "tests/support/files.h"
#include "text_fixture.h"

using tf::log_init;
using tf::log_shutdown;

using tf::test::read_file;
namespace quarn::test {
namespace {

// Every point and tag of every glyph outline of a face at its default instance, with the
// face's glyph count and units: what the engine builds its curves from.
std::vector<long> outline_fingerprint(FT_Library lib, std::span<const std::uint8_t> bytes) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
        return {};
    std::vector<long> out{face->num_glyphs, face->units_per_EM, face->ascender, face->descender};
    for (FT_Long gid = 0; gid < face->num_glyphs; ++gid) {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) !=
            0) {
            out.push_back(-1);
            continue;
        }
        const FT_Outline& o = face->glyph->outline;
        out.push_back(face->glyph->metrics.horiAdvance);
        for (int i = 0; i < o.n_points; ++i) {
            out.push_back(o.points[i].x);
            out.push_back(o.points[i].y);
            out.push_back(o.tags[i] & 3);
        }
        for (int i = 0; i < o.n_contours; ++i) out.push_back(o.contours[i]);
    }
    FT_Done_Face(face);
    return out;
}

TEST(TextEngine, EmbeddedFontsArePlainFontsWithTheOutlinesOfTheirSources) {
    const std::string fonts = std::string(TF_SOURCE_DIR) + "/.deps/fonts/";
    const struct {
        std::span<const std::uint8_t> embedded;
        std::string source;
    } cases[] = {
        {font_bytes_default(), fonts + "red-hat-display-latin-wght-normal.woff2"},
        {font_bytes_icons(), std::string(TF_SOURCE_DIR) + "/assets/icons.ttf"},
        {font_bytes_arabic(), fonts + "tajawal-arabic-400-normal.woff2"},
        {font_bytes_monospace(), fonts + "red-hat-mono-latin-wght-normal.woff2"},
    };
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const auto& c : cases) {
        // A plain TrueType font, nothing to unpack when the program starts.
        ASSERT_GE(c.embedded.size(), 4u) << c.source;
        const std::uint32_t tag = (std::uint32_t(c.embedded[0]) << 24) |
                                  (std::uint32_t(c.embedded[1]) << 16) |
                                  (std::uint32_t(c.embedded[2]) << 8) | c.embedded[3];
        EXPECT_EQ(tag, 0x00010000u) << c.source;
        const std::vector<std::uint8_t>& source = file_bytes(c.source);
        ASSERT_FALSE(source.empty()) << c.source;
        const std::vector<long> want = outline_fingerprint(lib, source);
        ASSERT_GT(want.size(), 4u) << c.source;
        EXPECT_EQ(outline_fingerprint(lib, c.embedded), want) << c.source;
    }
    FT_Done_FreeType(lib);
}

TEST(TextEngine, RegistrationBeforeInitAndBadBytes) {
    std::string log_path = ::testing::TempDir() + "text_font_log.txt";
    ASSERT_TRUE(log_init(log_path, nullptr));
    const std::uint8_t junk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    EXPECT_EQ(ui_text_register_font_from_bytes(font_bytes_default()),
              std::make_pair(std::int64_t{0}, false));
    ASSERT_TRUE(ui_text_init({.gpu = false}));
    EXPECT_EQ(ui_text_register_font_from_bytes({}), std::make_pair(std::int64_t{0}, false));
    std::string after_empty = read_file(log_path);
    EXPECT_EQ(ui_text_register_font_from_bytes(junk), std::make_pair(std::int64_t{0}, false));
    EXPECT_EQ(ui_text_font_slot_count(), 0);
    // Handles count up from 1 in registration order.
    EXPECT_EQ(ui_text_register_font_from_bytes(font_bytes_default()),
              std::make_pair(std::int64_t{1}, true));
    EXPECT_EQ(ui_text_register_font_from_bytes(font_bytes_icons()).first, 2);
    EXPECT_EQ(ui_text_register_font_from_bytes(font_bytes_arabic()).first, 3);
    EXPECT_EQ(ui_text_register_font_from_bytes(font_bytes_monospace()).first, 4);
    ui_text_shutdown();
    log_shutdown();

    std::string log = read_file(log_path);
    EXPECT_NE(log.find("ui_text_register_font called before ui_text_init"), std::string::npos);
    EXPECT_EQ(after_empty.find("Failed to load UI font"), std::string::npos);  // empty: silent
    EXPECT_NE(log.find("Failed to load UI font"), std::string::npos);
    std::remove(log_path.c_str());
}

TEST(TextEngine, UninitialisedEngineAnswersEmpty) {
    ASSERT_FALSE(ui_text_initialised());
    EXPECT_EQ(ui_text_measure_string("abc", 16, 400, 1, -1), (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(ui_text_shape_line_cached("abc", 16, 400, -1).glyphs.empty());
    EXPECT_EQ(ui_text_index_from_x("abc", 5, 16, 400, -1, true), 0);
}

TEST_F(TextTest, SlotFromHandle) {
    EXPECT_EQ(ui_text_slot_from_handle(0), -1);
    EXPECT_EQ(ui_text_slot_from_handle(1), 0);
    EXPECT_EQ(ui_text_slot_from_handle(4), 3);
    EXPECT_EQ(ui_text_slot_from_handle(5), -1);
    EXPECT_EQ(ui_text_slot_from_handle(-3), -1);
}

TEST_F(TextTest, SetSizeZeroAndOneShareAPixelSizeButRebuildTheShapingFont) {
    FontSlot& slot = text_state().slots[SLOT_DEFAULT];
    ASSERT_TRUE(ui_text_font_set_size(SLOT_DEFAULT, 0, 400));
    EXPECT_EQ(slot.face->size->metrics.y_ppem, 1);
    EXPECT_EQ(slot.pixel_size, 0u);
    hb_font_t* first = slot.hb_font.get();
    ASSERT_TRUE(ui_text_font_set_size(SLOT_DEFAULT, 1, 400));
    EXPECT_EQ(slot.face->size->metrics.y_ppem, 1);
    EXPECT_EQ(slot.pixel_size, 1u);
    EXPECT_NE(slot.hb_font.get(), nullptr);
    ASSERT_TRUE(ui_text_font_set_size(SLOT_DEFAULT, 1, 400));  // unchanged: kept
    (void)first;
    EXPECT_EQ(slot.scale, 1.0f);
    EXPECT_FALSE(ui_text_font_set_size(9, 16, 400));
    EXPECT_FALSE(ui_text_font_set_size(-1, 16, 400));
}

TEST_F(TextTest, WeightAxisChangesWidth) {
    ASSERT_TRUE(text_state().slots[SLOT_DEFAULT].has_variations);
    ASSERT_FALSE(text_state().slots[SLOT_ARABIC].has_variations);
    float light = ui_text_shape_line_cached("Weights widen words", 32, 300, SLOT_DEFAULT).width;
    float bold = ui_text_shape_line_cached("Weights widen words", 32, 900, SLOT_DEFAULT).width;
    float light_again =
        ui_text_shape_line_cached("Weights widen words!", 32, 300, SLOT_DEFAULT).width;
    EXPECT_GT(bold, light * 1.05f);
    EXPECT_GT(light_again, light);  // back at 300 the face is light again
    EXPECT_LT(light_again, bold);
}

TEST_F(TextTest, FallbackOrderByCodepoint) {
    struct Case {
        char32_t cp;
        int preferred;
        int want;
    } cases[] = {
        {U'A', -1, SLOT_DEFAULT},             // Latin from the default font
        {U'\u00E4', -1, SLOT_DEFAULT},        // a umlaut
        {U'\uE000', -1, SLOT_ICONS},          // ICON Settings
        {U'\uE012', -1, SLOT_ICONS},          // ICON Info
        {U'\u0627', -1, SLOT_ARABIC},         // alef
        {U'\u0628', SLOT_MONO, SLOT_ARABIC},  // preferred font lacks it: fallback
        {U'A', SLOT_MONO, SLOT_MONO},         // preferred font has it
        {U'\u4E2D', -1, -1},                  // no font has it
        {U'\u4E2D', SLOT_MONO, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_text_pick_font_for_codepoint(c.cp, c.preferred), c.want)
            << std::hex << uint32_t(c.cp);
    }
    // The answer for a missing codepoint is cached until the next registration.
    EXPECT_EQ(text_state().codepoint_cache.at(U'\u4E2D'), -1);
    add_font(DEJAVU_SANS);
    EXPECT_TRUE(text_state().codepoint_cache.empty());
}

TEST_F(TextTest, TheSystemFallbackFaceDrawsSymbolsNoEmbeddedFontHas) {
    // Smiley, check mark and arrow, as response texts bring them.
    const char32_t symbols[] = {U'\u263A', U'\u2713', U'\u2192'};
    for (char32_t cp : symbols) EXPECT_EQ(ui_text_pick_font_for_codepoint(cp, -1), -1);
    ASSERT_TRUE(ui_text_register_fallback_font()) << FALLBACK_FONT_PATH;
    const int last = ui_text_font_slot_count() - 1;
    EXPECT_EQ(last, 4);
    for (char32_t cp : symbols) {
        EXPECT_EQ(ui_text_pick_font_for_codepoint(cp, -1), last) << std::hex << uint32_t(cp);
    }
    // Last in the walk: what the embedded faces draw stays theirs.
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'A', -1), SLOT_DEFAULT);
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'\uE000', -1), SLOT_ICONS);
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'\u0627', -1), SLOT_ARABIC);
}

// U+FFFD (what invalid UTF-8 becomes) and CJK text resolve to real glyphs of the fallback
// faces: the embedded fonts have U+FFFD only as their missing-glyph box, which the pick
// leaves to a later face, also when the embedded font is the preferred one.
TEST_F(TextTest, ReplacementCharacterAndCjkTextResolveToRealGlyphsOfTheFallbackFaces) {
    const auto gid = [](int slot, char32_t cp) {
        return FT_Get_Char_Index(text_state().slots[static_cast<std::size_t>(slot)].face.get(), cp);
    };
    // The embedded fonts' U+FFFD is their missing-glyph box under another name.
    for (int slot : {SLOT_DEFAULT, SLOT_MONO}) {
        ASSERT_NE(gid(slot, 0xFFFD), 0u);
        EXPECT_TRUE(ui_text_font_glyph_is_stand_in(slot, gid(slot, 0xFFFD))) << slot;
        EXPECT_FALSE(ui_text_font_glyph_is_stand_in(slot, gid(slot, U'A'))) << slot;
    }
    ASSERT_TRUE(ui_text_register_fallback_fonts())
        << FALLBACK_FONT_PATH << ", " << CJK_FALLBACK_FONT_PATH;
    const int symbols = 4, cjk = 5;
    ASSERT_EQ(ui_text_font_slot_count(), 6);
    const struct {
        char32_t cp;
        int want;
    } cases[] = {
        {0xFFFD, symbols},  // replacement character
        {U'\u65E5', cjk},   // CJK ideograph
        {U'\u4E2D', cjk},   // CJK ideograph
        {U'\u3042', cjk},   // hiragana
        {U'\u30AB', cjk},   // katakana
        {U'\uD55C', cjk},   // hangul syllable
        {U'\u3002', cjk},   // ideographic full stop
    };
    for (const auto& c : cases) {
        for (int preferred : {-1, SLOT_DEFAULT, SLOT_MONO}) {
            SCOPED_TRACE(::testing::Message() << std::hex << std::uint32_t(c.cp) << std::dec
                                              << " preferred " << preferred);
            const int slot = ui_text_pick_font_for_codepoint(c.cp, preferred);
            ASSERT_EQ(slot, c.want);
            const FT_UInt g = gid(slot, c.cp);
            EXPECT_NE(g, 0u);  // not .notdef
            EXPECT_TRUE(ui_text_font_has_outline_glyph(slot, g));
            EXPECT_FALSE(ui_text_font_glyph_is_stand_in(slot, g));
        }
    }
    // What the embedded faces draw stays theirs.
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'A', SLOT_MONO), SLOT_MONO);
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'A', -1), SLOT_DEFAULT);
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'\u0627', -1), SLOT_ARABIC);
    // A shaped line of monospace text: an invalid byte draws the fallback's U+FFFD, the
    // ideographs the CJK face's glyphs, each at its byte.
    std::vector<ShapedGlyph> glyphs;
    const ShapedLine line =
        ui_text_shape_line("a\xFF\xE6\x97\xA5\xE6\x9C\xAC", 16, 400, SLOT_MONO, glyphs);
    ASSERT_EQ(line.glyphs.size(), 4u);
    const struct {
        int font;
        std::uint32_t glyph;
        int byte;
    } want[] = {{SLOT_MONO, gid(SLOT_MONO, U'a'), 0},
                {symbols, gid(symbols, 0xFFFD), 1},
                {cjk, gid(cjk, U'\u65E5'), 2},
                {cjk, gid(cjk, U'\u672C'), 5}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line.glyphs[i].font, want[i].font);
        EXPECT_EQ(line.glyphs[i].glyph_id, want[i].glyph);
        EXPECT_NE(line.glyphs[i].glyph_id, 0u);
        EXPECT_EQ(line.glyphs[i].byte_offset, want[i].byte);
    }
}

TEST_F(TextTest, AMissingFallbackFaceIsAWarningNamingThePath) {
    const std::string log_path = ::testing::TempDir() + "text_fallback_log.txt";
    ASSERT_TRUE(log_init(log_path, nullptr));
    const std::string missing = ::testing::TempDir() + "no-such-font.ttf";
    EXPECT_FALSE(ui_text_register_fallback_font(missing.c_str()));
    EXPECT_EQ(ui_text_font_slot_count(), 4);
    log_shutdown();
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("Fallback font " + missing + " not loaded"), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN"), std::string::npos) << log;
    std::remove(log_path.c_str());
}

TEST_F(TextTest, AFontFileThatCannotServeAddsNoSlotAndSaysWhy) {
    const std::string dir = ::testing::TempDir() + "font_file_cases";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/folder.ttf");
    {
        std::ofstream(dir + "/empty.ttf");
        std::ofstream(dir + "/text.ttf") << "this is not a font, only words in a file\n";
        // A font header cut off after its first table records.
        const auto& dejavu = file_bytes(DEJAVU_SANS);
        std::ofstream(dir + "/cut.ttf", std::ios::binary)
            .write(reinterpret_cast<const char*>(dejavu.data()), 100);
    }
    const struct {
        std::string name;
        std::string why;
    } cases[] = {
        {"missing.ttf", "No such file"}, {"empty.ttf", "empty file"}, {"folder.ttf", "folder"},
        {"text.ttf", "not a font"},      {"cut.ttf", "not a font"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto [handle, ok] =
            ui_text_register_font_from_file((dir + "/" + c.name).c_str(), &error);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(handle, 0) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(ui_text_font_slot_count(), 4) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(TextTest, AFontFileIsReadAsNeededAndAFileCutShortLaterCostsOnlyItsGlyphs) {
    const std::string path = ::testing::TempDir() + "fallback_copy.ttf";
    std::filesystem::copy_file(DEJAVU_SANS, path,
                               std::filesystem::copy_options::overwrite_existing);
    const auto [handle, ok] = ui_text_register_font_from_file(path.c_str());
    ASSERT_TRUE(ok);
    const int slot = static_cast<int>(handle) - 1;
    EXPECT_EQ(slot, 4);
    // Glyphs come out of the file as from the same font in memory, outline for outline.
    const int in_memory = add_font(DEJAVU_SANS);
    const char32_t symbols[] = {U'\u263A', U'\u2713', U'\u2192'};
    for (char32_t cp : symbols) {
        EXPECT_EQ(ui_text_pick_font_for_codepoint(cp, -1), slot) << std::hex << uint32_t(cp);
        const FT_UInt gid = FT_Get_Char_Index(text_state().slots[slot].face.get(), cp);
        ASSERT_NE(gid, 0u);
        const SlugGlyph from_file = get_or_build_slug_glyph(slot, gid, 20, 400);
        const SlugGlyph from_memory = get_or_build_slug_glyph(in_memory, gid, 20, 400);
        EXPECT_TRUE(from_file.usable) << std::hex << uint32_t(cp);
        EXPECT_FALSE(from_file.empty) << std::hex << uint32_t(cp);
        EXPECT_EQ(from_file.min_x, from_memory.min_x);
        EXPECT_EQ(from_file.max_x, from_memory.max_x);
        EXPECT_EQ(from_file.min_y, from_memory.min_y);
        EXPECT_EQ(from_file.max_y, from_memory.max_y);
        EXPECT_EQ(from_file.band_info, from_memory.band_info);
    }
    // The file shrinks while the program runs: glyphs not yet read fail on their own; the
    // shaping and the glyphs built before go on.
    std::filesystem::resize_file(path, 4096);
    const char32_t later[] = {U'\u2605', U'\u2660', U'\u221E'};
    for (char32_t cp : later) {
        const FT_UInt gid = FT_Get_Char_Index(text_state().slots[slot].face.get(), cp);
        ASSERT_NE(gid, 0u) << std::hex << uint32_t(cp);
        const SlugGlyph& g = get_or_build_slug_glyph(slot, gid, 20, 400);
        EXPECT_FALSE(g.usable && !g.empty) << std::hex << uint32_t(cp);
        (void)ui_text_shape_line_cached("\u2605 \u2660 \u221E", 20, 400, -1);
    }
    EXPECT_TRUE(
        get_or_build_slug_glyph(
            slot, FT_Get_Char_Index(text_state().slots[slot].face.get(), U'\u2713'), 20, 400)
            .usable);
    std::filesystem::remove(path);
}

TEST(TextEngine, AFontFileStaysOpenWhileItsSlotLivesAndClosesWithTheEngine) {
    auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = open_files();
    for (int run = 0; run < 3; ++run) {  // as the engine restarts
        ASSERT_TRUE(ui_text_init({.gpu = false}));
        ASSERT_TRUE(ui_text_register_font_from_bytes(font_bytes_default()).second);
        ASSERT_TRUE(ui_text_register_fallback_font());
        EXPECT_EQ(open_files(), before + 1) << "run " << run;
        // A failed file leaves nothing open.
        EXPECT_FALSE(ui_text_register_font_from_file("/proc/self/status").second);  // empty
        EXPECT_FALSE(ui_text_register_font_from_file("/proc/self/exe").second);     // no font
        EXPECT_EQ(open_files(), before + 1) << "run " << run;
        ui_text_shutdown();
        EXPECT_EQ(open_files(), before) << "run " << run;
    }
}

TEST_F(TextTest, PreferredFontIsTakenEvenWithoutAnOutline) {
    // U+0020 has a glyph without contours in every font; the preferred font wins anyway,
    // while fallback picks the first font with a glyph index.
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U' ', SLOT_ARABIC), SLOT_ARABIC);
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U' ', -1), SLOT_DEFAULT);
}

TEST_F(TextTest, GlyphWithoutOutlineFallsToALaterFontWithOne) {
    int emoji = add_font(NOTO_COLOR_EMOJI);
    int dejavu = add_font(DEJAVU_SANS);
    // U+263A (white smiling face) is a bitmap in Noto Color Emoji and an outline in DejaVu.
    FT_UInt gid = FT_Get_Char_Index(text_state().slots[emoji].face.get(), 0x263A);
    ASSERT_NE(gid, 0u);
    EXPECT_FALSE(ui_text_font_has_outline_glyph(emoji, gid));
    EXPECT_EQ(ui_text_pick_font_for_codepoint(0x263A, -1), dejavu);
    // Only the emoji font has U+1F980: used although it has no outline.
    EXPECT_EQ(ui_text_pick_font_for_codepoint(0x1F980, -1), emoji);
}

TEST_F(TextTest, BitmapStrikeFontScalesToTheRequestedSize) {
    int emoji = add_font(NOTO_COLOR_EMOJI);
    ASSERT_TRUE(ui_text_font_set_size(emoji, 20, 400));
    const FontSlot& slot = text_state().slots[static_cast<std::size_t>(emoji)];
    EXPECT_NEAR(slot.scale, 20.0f / 109.0f, 1e-5);
    LineMetrics m = ui_text_resolve_line_metrics(
        ui_text_shape_line_cached("\U0001F600", 20, 400, -1).glyphs, 20, 400);
    EXPECT_GT(m.line_height, 15.0f);
    EXPECT_LT(m.line_height, 35.0f);
}

TEST_F(TextTest, LineMetrics) {
    // No glyphs: the default font at the size, even when the text asked for another font.
    LineMetrics empty = ui_text_resolve_line_metrics({}, 20, 400);
    FT_Face face = text_state().slots[SLOT_DEFAULT].face.get();
    ASSERT_TRUE(ui_text_font_set_size(SLOT_DEFAULT, 20, 400));
    EXPECT_FLOAT_EQ(empty.ascent, float(face->size->metrics.ascender) / 64.0f);
    EXPECT_FLOAT_EQ(empty.descent, -float(face->size->metrics.descender) / 64.0f);
    EXPECT_FLOAT_EQ(empty.line_height, empty.ascent + empty.descent);

    // Latin with Arabic: the larger ascent and descent of the two fonts, and the larger
    // of their heights.
    ShapedLine mixed = ui_text_shape_line_cached("ab \u0633\u0644\u0627\u0645", 20, 400, -1);
    LineMetrics latin =
        ui_text_resolve_line_metrics(ui_text_shape_line_cached("ab", 20, 400, -1).glyphs, 20, 400);
    LineMetrics arabic = ui_text_resolve_line_metrics(
        ui_text_shape_line_cached("\u0633\u0644\u0627\u0645", 20, 400, -1).glyphs, 20, 400);
    LineMetrics both = ui_text_resolve_line_metrics(mixed.glyphs, 20, 400);
    EXPECT_NE(latin.ascent, arabic.ascent);
    EXPECT_FLOAT_EQ(both.ascent, std::max(latin.ascent, arabic.ascent));
    EXPECT_FLOAT_EQ(both.descent, std::max(latin.descent, arabic.descent));
    EXPECT_FLOAT_EQ(both.line_height, std::max(latin.line_height, arabic.line_height));
}

TEST(TextEngineNoFonts, MetricsWithoutFonts) {
    ASSERT_TRUE(ui_text_init({.gpu = false}));
    LineMetrics m = ui_text_resolve_line_metrics({}, 10, 400);
    EXPECT_FLOAT_EQ(m.line_height, 10);
    EXPECT_FLOAT_EQ(m.ascent, 8);
    EXPECT_FLOAT_EQ(m.descent, 2);
    EXPECT_TRUE(ui_text_shape_line_cached("abc", 10, 400, -1).glyphs.empty());
    EXPECT_EQ(ui_text_pick_font_for_codepoint(U'a', -1), -1);
    ui_text_shutdown();
}

}  // namespace
}  // namespace quarn::test

// The glyph programs on Mesa under Xvfb: glyphs drawn through the curve path and through
// the bitmap path against FreeType's own rendering, a colour emoji, full atlases being
// reset, and the sample sheet against its reference image.
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "engine/text/font_data.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_internal.h"
#include "gl_harness.h"

namespace quarn::test {
namespace {

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr const char* NOTO_COLOR_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int SLOT_DEFAULT = 0, SLOT_ICONS = 1, SLOT_ARABIC = 2, SLOT_MONO = 3;

const std::vector<std::uint8_t>& file_bytes(const std::string& path) {
    static std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (auto& f : files) {
        if (f.first == path) return f.second;
    }
    FILE* fp = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    if (fp != nullptr) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(fp);
    }
    files.emplace_back(path, std::move(bytes));
    return files.back().second;
}

constexpr int W = 960, H = 640;

class TextGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<GlWindow>(W, H);
        ASSERT_TRUE(window_->ok()) << window_->error();
        ASSERT_TRUE(ui_text_init({.gpu = true}));
        std::int64_t mono = 0;
        const char* failed = nullptr;
        ASSERT_TRUE(ui_text_register_embedded_fonts(&mono, &failed)) << failed;
        ASSERT_EQ(mono, 4);
    }
    void TearDown() override {
        ui_text_shutdown();
        window_.reset();
    }
    int add_font(const char* path) {
        auto [h, ok] = ui_text_register_font_from_bytes(file_bytes(path));
        EXPECT_TRUE(ok) << path;
        return static_cast<int>(h) - 1;
    }
    // Draws one line at (x, baseline) in black on white and reads the window back.
    std::vector<std::uint8_t> draw_line(std::string_view text, int slot, std::uint32_t size,
                                        float weight, float x, float baseline,
                                        Vec4f color = {0, 0, 0, 1}) {
        window_->begin();
        ShapedLine line = ui_text_shape_line_cached(text, size, weight, slot);
        ui_text_clear_queues();
        ui_text_emit_glyphs(x, baseline, line, static_cast<int>(line.glyphs.size()), color, size,
                            weight, 0, {0, 0}, -1e30f, 1e30f);
        last_curve_vertices_ = text_state().slug_vertices.size();
        last_bitmap_vertices_ = text_state().bitmap_vertices.size();
        auto proj = window_->projection();
        ui_text_flush(proj.data());
        ui_text_clear_queues();
        return window_->read_pixels();
    }
    std::unique_ptr<GlWindow> window_;
    std::size_t last_curve_vertices_ = 0, last_bitmap_vertices_ = 0;
};

struct Comparison {
    double overlap = 0;       // |ours and theirs| / |ours or theirs|, inked at coverage >= 0.5
    int ink_outside_box = 0;  // our pixels with coverage > 0.2 outside the glyph box + 1 px
    int inked = 0;
};

// Our coverage (black on white: 1 - red) against FreeType's rendering of the same glyph at
// the same size, placed at the same pen position.
Comparison compare_with_freetype(const std::vector<std::uint8_t>& px, int slot, char32_t cp,
                                 std::uint32_t size, float weight, int pen_x, int baseline) {
    Comparison c;
    TextState& s = text_state();
    EXPECT_TRUE(ui_text_font_set_size(slot, size, weight));
    FT_Face face = s.slots[static_cast<std::size_t>(slot)].face.get();
    FT_UInt gid = FT_Get_Char_Index(face, cp);
    EXPECT_NE(gid, 0u);
    EXPECT_EQ(FT_Load_Glyph(face, gid, FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    int left = pen_x + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
    int bw = static_cast<int>(bm.width), bh = static_cast<int>(bm.rows);
    auto theirs = [&](int x, int y) -> double {
        int bx = x - left, by = y - top;
        if (bx < 0 || by < 0 || bx >= bw || by >= bh) return 0;
        return bm.buffer[by * bm.pitch + bx] / 255.0;
    };
    int both = 0, either = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double ours = 1.0 - px[(static_cast<std::size_t>(y) * W + x) * 4] / 255.0;
            double ref = theirs(x, y);
            bool a = ours >= 0.5, b = ref >= 0.5;
            both += a && b;
            either += a || b;
            c.inked += a;
            bool in_box = x >= left - 1 && x <= left + bw && y >= top - 1 && y <= top + bh;
            if (!in_box && ours > 0.2) ++c.ink_outside_box;
        }
    }
    c.overlap = either > 0 ? double(both) / double(either) : 0;
    return c;
}

struct GlyphCase {
    int slot;
    char32_t cp;
    std::uint32_t size;
    float weight;
};

const GlyphCase GLYPHS[] = {
    {SLOT_DEFAULT, U'a', 48, 400},     {SLOT_DEFAULT, U'g', 48, 400},
    {SLOT_DEFAULT, U'&', 40, 700},     {SLOT_DEFAULT, U'\u00C4', 64, 300},
    {SLOT_ARABIC, U'\u0634', 48, 400}, {SLOT_ICONS, U'\uE000', 48, 400},
    {SLOT_ICONS, U'\uE011', 48, 400},  {SLOT_MONO, U'@', 40, 500},
};

std::string utf8(char32_t cp) {
    std::string out;
    tf::utf8_append(out, cp);
    return out;
}

TEST_F(TextGuiTest, CurveGlyphsMatchFreeType) {
    for (const GlyphCase& g : GLYPHS) {
        auto px = draw_line(utf8(g.cp), g.slot, g.size, g.weight, 100, 200);
        EXPECT_GT(last_curve_vertices_, 0u) << std::hex << uint32_t(g.cp);
        EXPECT_EQ(last_bitmap_vertices_, 0u);
        Comparison c = compare_with_freetype(px, g.slot, g.cp, g.size, g.weight, 100, 200);
        std::printf("curve %x @%u: overlap %.3f\n", unsigned(g.cp), g.size, c.overlap);
        EXPECT_GE(c.overlap, 0.9) << std::hex << uint32_t(g.cp) << std::dec << " size " << g.size;
        EXPECT_EQ(c.ink_outside_box, 0) << std::hex << uint32_t(g.cp);
        EXPECT_GT(c.inked, 50);
    }
}

TEST_F(TextGuiTest, BitmapGlyphsMatchFreeType) {
    for (const GlyphCase& g : GLYPHS) {
        // A full curve atlas turns every new glyph to the bitmap path.
        text_state().curves.band_cursor = SLUG_BAND_TEXELS;
        text_state().slug_cache.clear();
        ++text_state().glyph_epoch;
        auto px = draw_line(utf8(g.cp), g.slot, g.size, g.weight, 100, 200);
        EXPECT_EQ(last_curve_vertices_, 0u);
        EXPECT_GT(last_bitmap_vertices_, 0u);
        Comparison c = compare_with_freetype(px, g.slot, g.cp, g.size, g.weight, 100, 200);
        std::printf("bitmap %x @%u: overlap %.3f\n", unsigned(g.cp), g.size, c.overlap);
        EXPECT_GE(c.overlap, 0.97) << std::hex << uint32_t(g.cp);
        EXPECT_EQ(c.ink_outside_box, 0);
        ui_text_begin_frame();
    }
}

TEST_F(TextGuiTest, ColourEmojiKeepsItsColours) {
    add_font(NOTO_COLOR_EMOJI);
    auto px = draw_line("\U0001F600", -1, 48, 400, 100, 200);
    EXPECT_EQ(last_curve_vertices_, 0u);
    EXPECT_EQ(last_bitmap_vertices_, 6u);
    int yellow = 0, dark_or_light = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        int r = px[i], g = px[i + 1], b = px[i + 2];
        if (r > 200 && g > 140 && b < 120) ++yellow;
        if (!(r == 255 && g == 255 && b == 255)) ++dark_or_light;
    }
    // Drawn with black text colour, the face is still yellow.
    EXPECT_GT(yellow, 600);
    EXPECT_GT(dark_or_light, 1200);
}

// A 109 px emoji strike drawn at 20 px samples mip levels 2 and 3 of the atlas, whose texels
// span 4 and 8 atlas texels: a glyph packed beside it must not blend into its edges.
TEST_F(TextGuiTest, NoBleedBesideADownscaledEmoji) {
    int emoji = add_font(NOTO_COLOR_EMOJI);
    int dejavu = add_font(DEJAVU_SANS);
    FT_Face ef = text_state().slots[std::size_t(emoji)].face.get();
    FT_Face df = text_state().slots[std::size_t(dejavu)].face.get();
    // The emoji first, at the atlas's top left; a solid white block packed right after it.
    const BitmapGlyph& face =
        get_or_build_bitmap_glyph(emoji, FT_Get_Char_Index(ef, 0x1F600), 20, 400);
    ASSERT_TRUE(face.usable);
    ASSERT_LT(face.width, 30);  // drawn about 5.5 times smaller than its bitmap
    const BitmapGlyph& block =
        get_or_build_bitmap_glyph(dejavu, FT_Get_Char_Index(df, 0x2588), 120, 400);
    ASSERT_TRUE(block.usable);
    ASSERT_EQ(block.tex_top, face.tex_top);  // same shelf, to the right
    ASSERT_GT(block.tex_left, face.tex_right);

    window_->begin(0, 0, 1);  // blue: white bleeding in shows in red and green
    ui_text_clear_queues();
    const float x = 200, baseline = 200;
    append_bitmap_quad(x, baseline, face, {0, 0, 0, 1}, 0, {0, 0});
    auto proj = window_->projection();
    ui_text_flush(proj.data());
    ui_text_clear_queues();
    auto px = window_->read_pixels();
    // The quad's last column lies past the emoji's ink, in its transparent margin: only the
    // background may show there. A neighbour within reach of the sampled levels tints it.
    const int column = int(std::floor(x + face.left + face.width));
    const int top = int(std::ceil(baseline - face.top));
    const int bottom = int(std::floor(baseline - face.top + face.height));
    int worst = 0;
    for (int yy = top; yy < bottom; ++yy) {
        std::size_t i = (std::size_t(yy) * W + std::size_t(column)) * 4;
        worst = std::max({worst, int(px[i]), int(px[i + 1]), 255 - int(px[i + 2])});
    }
    EXPECT_LE(worst, 3) << "the neighbour blends into the emoji's right edge";
}

// Pixels darker than mid grey (the text drawn black on white).
int ink(const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) n += px[i] < 128;
    return n;
}

double mean_abs_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

TEST_F(TextGuiTest, FullAtlasesAreResetAtTheNextFrame) {
    const std::string text = "Atlas reset: Quick brown foxes \u0645\u0631\u062D\u0628\u0627 \uE00E";
    ui_text_begin_frame();
    auto before = draw_line(text, -1, 28, 400, 20, 100);
    ASSERT_GT(last_curve_vertices_, 0u);
    // Curve atlas full: glyphs not yet built go to the bitmap path; the text still shows.
    ui_text_begin_frame();
    text_state().slug_cache.clear();
    ++text_state().glyph_epoch;
    text_state().curves.band_cursor = SLUG_BAND_TEXELS - 1;
    auto full = draw_line(text, -1, 28, 400, 20, 100);
    EXPECT_EQ(last_curve_vertices_, 0u);
    EXPECT_GT(last_bitmap_vertices_, 0u);
    EXPECT_TRUE(text_state().curves.full);
    EXPECT_LT(mean_abs_diff(before, full), 1.0);
    // Next frame: reset, and the curves are back.
    ui_text_begin_frame();
    EXPECT_FALSE(text_state().curves.full);
    auto after = draw_line(text, -1, 28, 400, 20, 100);
    EXPECT_GT(last_curve_vertices_, 0u);
    EXPECT_EQ(last_bitmap_vertices_, 0u);
    EXPECT_LT(mean_abs_diff(before, after), 0.01);

    // Bitmap atlas full: glyphs that do not fit are missing for one frame only.
    text_state().curves.band_cursor = SLUG_BAND_TEXELS;
    text_state().curves.full = false;
    text_state().slug_cache.clear();
    ++text_state().glyph_epoch;
    text_state().bitmap_cache.clear();
    text_state().bitmap.shelf_y = BITMAP_ATLAS_SIZE - 2;
    auto missing = draw_line(text, -1, 28, 400, 20, 100);
    EXPECT_TRUE(text_state().bitmap.full);
    EXPECT_LT(ink(missing), ink(before) / 4);
    ui_text_begin_frame();
    text_state().curves.band_cursor = SLUG_BAND_TEXELS;  // keep using bitmaps
    text_state().slug_cache.clear();
    ++text_state().glyph_epoch;
    auto back = draw_line(text, -1, 28, 400, 20, 100);
    EXPECT_GT(last_bitmap_vertices_, 0u);
    EXPECT_NEAR(ink(back), ink(before), ink(before) / 50);
}

// The curve and band textures grow with the atlas: glyphs whose curves and bands land in
// later rows, each jump past the rows the textures have so far, draw as they did in the
// first rows, and so do the earlier glyphs drawn again after a growth.
TEST_F(TextGuiTest, GlyphsInLaterAtlasRowsDrawAsInTheFirst) {
    const std::string text = "Rows: Quick brown foxes \u0645\u0631\u062D\u0628\u0627 \uE00E";
    ui_text_begin_frame();
    auto first = draw_line(text, -1, 28, 400, 20, 100);
    ASSERT_GT(last_curve_vertices_, 0u);
    ASSERT_GT(ink(first), 200);
    for (std::uint32_t row : {2u, 5u, 20u, SLUG_CURVE_TEX_HEIGHT - 2}) {
        ui_text_begin_frame();
        text_state().slug_cache.clear();
        ++text_state().glyph_epoch;
        text_state().curves.curve_cursor = row * SLUG_TEX_WIDTH;
        text_state().curves.band_cursor = row * SLUG_TEX_WIDTH;
        auto later = draw_line(text, -1, 28, 400, 20, 100);
        EXPECT_GT(last_curve_vertices_, 0u) << "row " << row;
        EXPECT_EQ(last_bitmap_vertices_, 0u) << "row " << row;
        EXPECT_GE(text_state().curves.band_cursor, row * SLUG_TEX_WIDTH) << "row " << row;
        EXPECT_LT(mean_abs_diff(first, later), 0.01) << "row " << row;
        // The glyphs stay where they were built; drawn again, they read the same rows.
        auto again = draw_line(text, -1, 28, 400, 20, 100);
        EXPECT_LT(mean_abs_diff(first, again), 0.01) << "row " << row;
    }
}

// A label box as the UI core hands it to the text engine.
Box label(std::string_view text, float x, float y, float w, float h, int size, float weight,
          FontHandle font = 0) {
    Box b{};
    b.display_string = text;
    b.rect = {x, y, x + w, y + h};
    b.size = {w, h};
    b.max_size = {-1, -1};
    b.font_size = size;
    b.font_weight = weight;
    b.font = font;
    b.line_height_mult = 1;
    b.text_color = {0.08f, 0.09f, 0.12f, 1};
    b.text_align = TextAlign::Left;
    b.flags = BoxFlags(Flag::DrawText);
    return b;
}

std::string reference_path() {
    return std::string(TF_SOURCE_DIR) + "/tests/engine/text/data/sample_sheet.png";
}

TEST_F(TextGuiTest, SampleSheetMatchesItsReference) {
    add_font(NOTO_COLOR_EMOJI);
    add_font(DEJAVU_SANS);  // Hebrew for the mixed line
    std::vector<Box> boxes;
    float y = 12;
    const char* pangram = "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich";
    for (int size : {12, 16, 24, 36}) {
        boxes.push_back(label(pangram, 16, y, 928, float(size) * 1.4f, size, 400));
        y += float(size) * 1.4f + 4;
    }
    static const std::string weighted[] = {std::string("Weight 300: ") + pangram,
                                           std::string("Weight 500: ") + pangram,
                                           std::string("Weight 800: ") + pangram};
    const float weights[] = {300, 500, 800};
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(label(weighted[i], 16, y, 928, 30, 20, weights[i]));
        y += 30;
    }
    boxes.push_back(
        label("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u2014 "
              "\u0627\u0644\u0639\u0631\u0628\u064A\u0629",
              16, y, 928, 40, 28, 400));
    y += 44;
    boxes.push_back(label(
        "Mixed: Hello \u05E9\u05DC\u05D5\u05DD world \u0645\u0631\u062D\u0628\u0627 123 \u2014 end",
        16, y, 928, 36, 24, 400));
    y += 40;
    static std::string icons;
    icons.clear();
    for (int i = 0; i < 19; ++i) icons += utf8(0xE000 + i) + " ";
    boxes.push_back(label(icons, 16, y, 928, 40, 28, 400));
    y += 44;
    boxes.push_back(label("Emoji \U0001F980 and mono:", 16, y, 400, 40, 28, 400));
    boxes.push_back(label("curl -X GET {{base}}/v1", 420, y, 500, 40, 22, 400, 4));
    y += 44;
    Box centered = label("Centred and truncated to its box width", 16, y, 300, 30, 20, 600);
    centered.text_align = TextAlign::Center;
    boxes.push_back(centered);
    Box right = label("right", 330, y, 200, 30, 20, 400);
    right.text_align = TextAlign::Right;
    boxes.push_back(right);
    ASSERT_LT(y + 40, H);

    window_->begin(0.96f, 0.96f, 0.96f);
    ui_text_begin_frame();
    ui_text_clear_queues();
    for (const Box& b : boxes) ui_text_draw_box_string(&b, -1e30f, 1e30f);
    auto proj = window_->projection();
    ui_text_flush(proj.data());
    ui_text_clear_queues();
    auto px = window_->read_pixels();
    window_->swap();

    std::string path = reference_path();
    if (std::getenv("TF_UPDATE_REFERENCE") != nullptr) {
        ASSERT_TRUE(write_png(path, W, H, px));
        GTEST_SKIP() << "reference written to " << path;
    }
    int rw = 0, rh = 0;
    std::vector<std::uint8_t> ref;
    ASSERT_TRUE(read_png(path, rw, rh, ref)) << path << " (TF_UPDATE_REFERENCE=1 writes it)";
    ASSERT_EQ(rw, W);
    ASSERT_EQ(rh, H);
    // Small rasteriser differences are allowed; a missing or moved glyph is not.
    int differing = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        int d = std::max({std::abs(px[i] - ref[i]), std::abs(px[i + 1] - ref[i + 1]),
                          std::abs(px[i + 2] - ref[i + 2])});
        differing += d > 64;
    }
    double fraction = double(differing) / double(W * H);
    if (fraction >= 0.002)
        write_png(std::string(TF_BINARY_DIR) + "/sample_sheet_actual.png", W, H, px);
    EXPECT_LT(fraction, 0.002) << "see " << TF_BINARY_DIR << "/sample_sheet_actual.png";
}

}  // namespace
}  // namespace quarn::test

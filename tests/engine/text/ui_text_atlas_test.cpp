#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/log.h"
#include "base/utf8.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/files.h"
#include "text_fixture.h"

using tf::log_init;
using tf::log_shutdown;

using tf::test::read_file;
namespace quarn::test {
namespace {

// An outline built by hand: points in pixels, tags (1 on-curve, 0 conic control, 2 cubic
// control), contour end indices.
struct OutlineData {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    FT_Outline outline() {
        FT_Outline o{};
        o.n_points = static_cast<short>(points.size());
        o.n_contours = static_cast<short>(contours.size());
        o.points = points.data();
        o.tags = tags.data();
        o.contours = contours.data();
        return o;
    }
    void add(float x, float y, char tag) {
        points.push_back(
            {static_cast<FT_Pos>(std::lround(x * 64)), static_cast<FT_Pos>(std::lround(y * 64))});
        tags.push_back(tag);
    }
    void end_contour() { contours.push_back(static_cast<short>(points.size() - 1)); }
};

using P = std::array<float, 2>;

P quad_at(const SlugCurve& c, float t) {
    float u = 1 - t;
    return {u * u * c.p1[0] + 2 * u * t * c.p2[0] + t * t * c.p3[0],
            u * u * c.p1[1] + 2 * u * t * c.p2[1] + t * t * c.p3[1]};
}

TEST(SlugCurves, SquareIsFourLines) {
    OutlineData d;
    for (P p : {P{0, 0}, P{0, 10}, P{10, 10}, P{10, 0}}) d.add(p[0], p[1], 1);
    d.end_contour();
    std::vector<SlugCurve> curves;
    FT_Outline o = d.outline();
    ASSERT_TRUE(slug_curves_from_outline(o, curves));
    ASSERT_EQ(curves.size(), 4u);  // three edges and the closing one
    for (const SlugCurve& c : curves) {
        // Lines are quadratics with the control point in the middle.
        EXPECT_FLOAT_EQ(c.p2[0], (c.p1[0] + c.p3[0]) / 2);
        EXPECT_FLOAT_EQ(c.p2[1], (c.p1[1] + c.p3[1]) / 2);
    }
    EXPECT_EQ(curves[3].p3, (P{0, 0}));

    SlugBands bands;
    slug_build_bands(curves, 0, 10, 0, 10, bands);
    EXPECT_EQ(bands.h_count, 5);
    EXPECT_EQ(bands.v_count, 5);
    // Horizontal bands hold only the vertical edges, the rightmost first; vertical bands only
    // the horizontal edges, the topmost first.
    for (const auto& band : bands.h_bands) {
        ASSERT_EQ(band.size(), 2u);
        EXPECT_EQ(curves[band[0]].max_x, 10);
        EXPECT_EQ(curves[band[1]].max_x, 0);
        for (int k : band) EXPECT_EQ(curves[k].p1[0], curves[k].p3[0]);
    }
    for (const auto& band : bands.v_bands) {
        ASSERT_EQ(band.size(), 2u);
        EXPECT_EQ(curves[band[0]].max_y, 10);
        for (int k : band) EXPECT_EQ(curves[k].p1[1], curves[k].p3[1]);
    }
    EXPECT_EQ(bands.texels, 5u + 5u + 20u);
}

TEST(SlugCurves, CircleOfControlPointsOnly) {
    // Four conic control points and no on-curve point: the on-curve points are implied
    // halfway between them.
    OutlineData d;
    for (P p : {P{10, 0}, P{0, 10}, P{-10, 0}, P{0, -10}}) d.add(p[0], p[1], 0);
    d.end_contour();
    std::vector<SlugCurve> curves;
    FT_Outline o = d.outline();
    ASSERT_TRUE(slug_curves_from_outline(o, curves));
    ASSERT_EQ(curves.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(std::hypot(curves[i].p2[0], curves[i].p2[1]),
                        10);  // controls are the points
        EXPECT_FLOAT_EQ(std::hypot(curves[i].p1[0], curves[i].p1[1]), std::sqrt(50.0f));
        EXPECT_EQ(curves[i].p3, curves[(i + 1) % 4].p1);  // a closed chain
    }
    // Curve boxes hold their three points.
    for (const SlugCurve& c : curves) {
        EXPECT_LE(c.min_x, std::min({c.p1[0], c.p2[0], c.p3[0]}));
        EXPECT_GE(c.max_y, std::max({c.p1[1], c.p2[1], c.p3[1]}));
    }
}

TEST(SlugCurves, CubicIsSplitIntoCloseQuadratics) {
    OutlineData d;
    d.add(0, 0, 1);
    d.add(0, 40, 2);
    d.add(40, 40, 2);
    d.add(40, 0, 1);
    d.end_contour();
    std::vector<SlugCurve> curves;
    FT_Outline o = d.outline();
    ASSERT_TRUE(slug_curves_from_outline(o, curves));
    ASSERT_GE(curves.size(), 3u);  // at least two pieces for the cubic plus the closing line
    auto cubic = [](float t) {
        float u = 1 - t;
        return P{3 * u * t * t * 40 + t * t * t * 40, 3 * u * u * t * 40 + 3 * u * t * t * 40};
    };
    // Every point of every piece lies within a small fraction of a pixel of the cubic.
    float worst = 0;
    for (std::size_t i = 0; i + 1 < curves.size(); ++i) {
        EXPECT_EQ(curves[i].p3, curves[i + 1].p1);
        for (int k = 0; k <= 16; ++k) {
            P q = quad_at(curves[i], float(k) / 16);
            float best = 1e9f;
            for (int j = 0; j <= 4000; ++j) {
                P c = cubic(float(j) / 4000);
                best = std::min(best, std::hypot(q[0] - c[0], q[1] - c[1]));
            }
            worst = std::max(worst, best);
        }
    }
    EXPECT_LT(worst, 0.06f);
    EXPECT_EQ(curves.back().p3, (P{0, 0}));
    // Treated as one quadratic (the mistake this guards against), the cubic would be far off.
    EXPECT_GT(std::hypot(cubic(0.5f)[0] - 20, cubic(0.5f)[1] - 20), 5);
}

TEST(SlugCurves, BandCounts) {
    struct Case {
        float height;
        int bands;
    } cases[] = {{1.5f, 1}, {2.0f, 1}, {2.5f, 2}, {14, 7}, {63, 32}, {300, 32}, {0.2f, 1}};
    for (const Case& c : cases) {
        SlugBands bands;
        slug_build_bands({}, 0, c.height, 0, c.height, bands);
        EXPECT_EQ(bands.h_count, c.bands) << c.height;
        EXPECT_EQ(bands.v_count, c.bands) << c.height;
    }
    SlugBands nan_bands;
    slug_build_bands({}, 0, NAN, 0, 20, nan_bands);
    EXPECT_EQ(nan_bands.v_count, 1);
}

TEST(BitmapAtlasPacking, Shelves) {
    constexpr int G = BITMAP_GUTTER;
    BitmapAtlas a;
    int x = -1, y = -1;
    ASSERT_TRUE(bitmap_atlas_pack(a, 30, 40, G, x, y));
    EXPECT_EQ(x, 0);  // no margin towards the atlas's edges
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(bitmap_atlas_pack(a, 10, 10, G, x, y));
    EXPECT_EQ(x, 30 + 2 * G);  // each glyph's own margin between the two
    EXPECT_EQ(y, 0);
    // Does not fit the rest of the shelf: a new shelf below the tallest glyph's cell.
    ASSERT_TRUE(bitmap_atlas_pack(a, BITMAP_ATLAS_SIZE - 10, 5, G, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 40 + 2 * G);
    EXPECT_FALSE(bitmap_atlas_pack(a, BITMAP_ATLAS_SIZE + 1, 5, G, x, y));
    EXPECT_FALSE(bitmap_atlas_pack(a, 5, BITMAP_ATLAS_SIZE + 1, G, x, y));
    // Exactly the atlas width fits at the left edge.
    ASSERT_TRUE(bitmap_atlas_pack(a, BITMAP_ATLAS_SIZE, 5, G, x, y));
    EXPECT_EQ(x, 0);
    a.shelf_y = BITMAP_ATLAS_SIZE - 4 - G;  // room for four rows of ink below the margin
    a.shelf_height = 0;
    a.shelf_x = 0;
    EXPECT_FALSE(bitmap_atlas_pack(a, 4, 5, G, x, y));
    EXPECT_TRUE(bitmap_atlas_pack(a, 4, 4, G, x, y));
    EXPECT_EQ(y + 4, BITMAP_ATLAS_SIZE);
}

TEST(BitmapAtlasPacking, GuttersFollowTheSampledMipLevels) {
    // Drawn at its own size a glyph samples levels 0 and 1; a 109 px strike drawn at 20 px
    // samples levels 2 and 3; tiny draws are capped at the texture's last level.
    EXPECT_EQ(bitmap_gutter_for_scale(1), 2);
    EXPECT_EQ(bitmap_gutter_for_scale(2), 2);
    EXPECT_EQ(bitmap_gutter_for_scale(0.75f), 2);
    EXPECT_EQ(bitmap_gutter_for_scale(20.0f / 109.0f), 8);
    EXPECT_EQ(bitmap_gutter_for_scale(0.01f), 1 << BITMAP_MAX_LEVEL);
    // A glyph with a wide gutter starts on its grid, a gutter past its neighbour's cell, and
    // ends its cell a gutter past its ink.
    BitmapAtlas a;
    int x = -1, y = -1;
    ASSERT_TRUE(bitmap_atlas_pack(a, 31, 20, 2, x, y));
    ASSERT_TRUE(bitmap_atlas_pack(a, 136, 128, 8, x, y));
    EXPECT_EQ(x, 40 + 8);  // the first cell ends at 34, on the 8-grid at 40
    EXPECT_EQ(x % 8, 0);
    EXPECT_EQ(a.shelf_x, 48 + 136 + 8);
    ASSERT_TRUE(bitmap_atlas_pack(a, 5, 5, 2, x, y));
    EXPECT_EQ(x, 192 + 2);
}

FT_UInt glyph_of(int slot, char32_t cp) {
    return FT_Get_Char_Index(text_state().slots[slot].face.get(), cp);
}

// What keeps narrow bands from changing a pixel: at every height inside a glyph, the band
// the glyph program picks there (from the record's band scale and offset) lists every curve
// a horizontal ray at that height can cross, and likewise across for the vertical rays.
TEST_F(TextTest, TheBandAPixelPicksListsEveryCurveItsRayCanCross) {
    struct Case {
        int slot;
        char32_t cp;
        std::uint32_t size;
    } cases[] = {{SLOT_DEFAULT, U'g', 14}, {SLOT_MONO, U'8', 14},        {SLOT_MONO, U'@', 13},
                 {SLOT_DEFAULT, U'&', 40}, {SLOT_ARABIC, U'\u0634', 24}, {SLOT_DEFAULT, U'W', 90}};
    for (const Case& c : cases) {
        const FT_UInt gid = glyph_of(c.slot, c.cp);
        const SlugGlyph g = get_or_build_slug_glyph(c.slot, gid, c.size, 400);
        ASSERT_TRUE(g.usable && !g.empty) << std::hex << std::uint32_t(c.cp);
        FT_Face face = text_state().slots[static_cast<std::size_t>(c.slot)].face.get();
        ASSERT_TRUE(ui_text_font_set_size(c.slot, c.size, 400));
        ASSERT_EQ(FT_Load_Glyph(face, gid, FT_LOAD_NO_BITMAP), 0);
        std::vector<SlugCurve> curves;
        ASSERT_TRUE(slug_curves_from_outline(face->glyph->outline, curves));
        SlugBands bands;
        slug_build_bands(curves, g.min_x, g.max_x, g.min_y, g.max_y, bands);
        EXPECT_EQ(static_cast<std::uint32_t>(bands.v_count - 1), g.band_info & 0xFF);
        EXPECT_EQ(static_cast<std::uint32_t>(bands.h_count - 1), (g.band_info >> 8) & 0xFF);
        for (int axis = 0; axis < 2; ++axis) {
            // axis 0: horizontal rays, picked by y; axis 1: vertical rays, picked by x.
            const int along = axis == 0 ? 1 : 0;
            const int count = axis == 0 ? bands.h_count : bands.v_count;
            const auto& lists = axis == 0 ? bands.h_bands : bands.v_bands;
            const float lo = along == 1 ? g.min_y : g.min_x;
            const float hi = along == 1 ? g.max_y : g.max_x;
            for (float v = lo; v <= hi; v += 1.0f / 16) {
                const int band = std::clamp(
                    static_cast<int>(std::floor(v * g.band_scale[along] + g.band_offset[along])), 0,
                    count - 1);
                const auto& list = lists[static_cast<std::size_t>(band)];
                for (std::size_t k = 0; k < curves.size(); ++k) {
                    const SlugCurve& cv = curves[k];
                    const float a = cv.p1[along], b = cv.p2[along], e = cv.p3[along];
                    const bool flat =
                        std::fabs(a - b) < 1.0f / 65536 && std::fabs(b - e) < 1.0f / 65536;
                    const float cmin = along == 1 ? cv.min_y : cv.min_x;
                    const float cmax = along == 1 ? cv.max_y : cv.max_x;
                    if (flat || v < cmin || v > cmax) continue;
                    EXPECT_NE(std::find(list.begin(), list.end(), static_cast<int>(k)), list.end())
                        << std::hex << std::uint32_t(c.cp) << std::dec << " size " << c.size
                        << " axis " << axis << " at " << v << " curve " << k;
                }
            }
        }
    }
}

TEST_F(TextTest, FirstSlugGlyphSitsAtTexelZero) {
    SlugGlyph g = get_or_build_slug_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'O'), 24, 400);
    ASSERT_TRUE(g.usable);
    ASSERT_FALSE(g.empty);
    EXPECT_EQ(g.location, 0u);
    const CurveAtlas& a = text_state().curves;
    EXPECT_GT(a.curve_cursor, 0u);
    EXPECT_EQ(a.curve_cursor % 2, 0u);
    // The first curve reference of the first band points at curve texel 0 or later; the
    // header offsets point past the headers.
    int hb = int((g.band_info >> 8) & 0xFF) + 1, vb = int(g.band_info & 0xFF) + 1;
    EXPECT_EQ(a.band_texels[0][1], std::uint16_t(hb + vb));
    EXPECT_GT(g.max_y, 10.0f);
    EXPECT_LT(g.max_y, 24.0f);
    // A second size is a second glyph, placed after the first.
    SlugGlyph g2 = get_or_build_slug_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'O'), 48, 400);
    EXPECT_GT(g2.location, 0u);
    EXPECT_GT(g2.max_y, g.max_y * 1.8f);
    // The cache answers the same record.
    EXPECT_EQ(
        get_or_build_slug_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'O'), 24, 400.3f).location,
        g.location);
}

TEST_F(TextTest, SpaceIsUsableAndEmptyInBothAtlases) {
    SlugGlyph s = get_or_build_slug_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U' '), 16, 400);
    EXPECT_TRUE(s.usable);
    EXPECT_TRUE(s.empty);
    BitmapGlyph b = get_or_build_bitmap_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U' '), 16, 400);
    EXPECT_TRUE(b.usable);
    EXPECT_TRUE(b.empty);
    text_state().slug_vertices.clear();
    append_slug_quad(0, 0, s, {1, 1, 1, 1}, 0, {0, 0});
    EXPECT_TRUE(text_state().slug_vertices.empty());
    EXPECT_FALSE(get_or_build_slug_glyph(9, 1, 16, 400).usable);  // no such slot
}

TEST_F(TextTest, FullCurveAtlasSendsGlyphsToBitmapsAndResetsAtTheNextFrame) {
    std::string log_path = ::testing::TempDir() + "text_atlas_log.txt";
    ASSERT_TRUE(log_init(log_path, nullptr));
    int redraws = 0;
    static int* counter = nullptr;
    counter = &redraws;
    ui_text_set_redraw_callback([] { ++*counter; });

    FT_UInt w = glyph_of(SLOT_DEFAULT, U'W');
    CurveAtlas& a = text_state().curves;
    // Leave less room in the band texture than a glyph needs: the check must look past the
    // cursor's row, or a glyph running past the end would stop the program.
    a.band_cursor = SLUG_BAND_TEXELS - 4;
    SlugGlyph refused = get_or_build_slug_glyph(SLOT_DEFAULT, w, 32, 400);
    EXPECT_FALSE(refused.usable);
    EXPECT_TRUE(a.full);
    EXPECT_EQ(a.band_cursor, SLUG_BAND_TEXELS - 4);  // nothing was written
    EXPECT_EQ(redraws, 1);
    // Emission draws it from the bitmap atlas meanwhile.
    ShapedLine line = ui_text_shape_line_cached("W", 32, 400, -1);
    ui_text_clear_queues();
    ui_text_emit_glyphs(0, 40, line, 1, {0, 0, 0, 1}, 32, 400, 0, {0, 0}, -1e30f, 1e30f);
    EXPECT_TRUE(text_state().slug_vertices.empty());
    EXPECT_EQ(text_state().bitmap_vertices.size(), 6u);
    // The curve cursor likewise: a glyph is refused before it would run past the end.
    a.band_cursor = 0;
    a.curve_cursor = SLUG_CURVE_TEXELS - 2;
    EXPECT_FALSE(
        get_or_build_slug_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'M'), 32, 400).usable);

    ui_text_begin_frame();
    EXPECT_FALSE(a.full);
    EXPECT_EQ(a.curve_cursor, 0u);
    EXPECT_EQ(a.band_cursor, 0u);
    SlugGlyph again = get_or_build_slug_glyph(SLOT_DEFAULT, w, 32, 400);
    EXPECT_TRUE(again.usable);
    EXPECT_EQ(again.location, 0u);
    ui_text_clear_queues();
    ui_text_emit_glyphs(0, 40, line, 1, {0, 0, 0, 1}, 32, 400, 0, {0, 0}, -1e30f, 1e30f);
    EXPECT_EQ(text_state().slug_vertices.size(), 6u);
    ui_text_set_redraw_callback(nullptr);
    log_shutdown();
    std::string log = read_file(log_path);
    std::remove(log_path.c_str());
    // One warning per fill, not per refused glyph.
    std::size_t first = log.find("Slug glyph atlas full");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Slug glyph atlas full", first + 1), std::string::npos);
}

TEST_F(TextTest, BitmapGlyphsAndAFullBitmapAtlas) {
    FT_UInt w = glyph_of(SLOT_DEFAULT, U'W');
    BitmapGlyph g = get_or_build_bitmap_glyph(SLOT_DEFAULT, w, 30, 400);
    ASSERT_TRUE(g.usable);
    EXPECT_FALSE(g.color);
    EXPECT_EQ(g.tex_left, 0);
    EXPECT_EQ(g.tex_top, 0);
    EXPECT_FLOAT_EQ(g.tex_right, g.width / float(BITMAP_ATLAS_SIZE));
    EXPECT_FLOAT_EQ(g.tex_bottom, g.height / float(BITMAP_ATLAS_SIZE));
    EXPECT_EQ(text_state().bitmap.shelf_x,
              (int(g.width) + 2 * BITMAP_GUTTER - 1) / BITMAP_GUTTER * BITMAP_GUTTER);

    text_state().bitmap.shelf_y = BITMAP_ATLAS_SIZE - 5;  // nearly full
    BitmapGlyph big =
        get_or_build_bitmap_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'M'), 40, 400);
    EXPECT_FALSE(big.usable);
    EXPECT_TRUE(text_state().bitmap.full);
    ui_text_begin_frame();
    EXPECT_FALSE(text_state().bitmap.full);
    EXPECT_TRUE(text_state().bitmap_cache.empty());
    BitmapGlyph after =
        get_or_build_bitmap_glyph(SLOT_DEFAULT, glyph_of(SLOT_DEFAULT, U'M'), 40, 400);
    EXPECT_TRUE(after.usable);
    EXPECT_EQ(after.tex_left, 0);
    EXPECT_EQ(after.tex_top, 0);
}

TEST_F(TextTest, ColourEmojiBitmapIsScaledToTheRequestedSize) {
    int emoji = add_font(NOTO_COLOR_EMOJI);
    FT_UInt gid = glyph_of(emoji, 0x1F600);
    ASSERT_NE(gid, 0u);
    SlugGlyph s = get_or_build_slug_glyph(emoji, gid, 20, 400);
    EXPECT_FALSE(s.usable && !s.empty);  // no outline: the bitmap atlas draws it
    BitmapGlyph g = get_or_build_bitmap_glyph(emoji, gid, 20, 400);
    ASSERT_TRUE(g.usable);
    EXPECT_TRUE(g.color);
    float scale = 20.0f / 109.0f;
    EXPECT_NEAR(g.width, (g.tex_right - g.tex_left) * BITMAP_ATLAS_SIZE * scale, 1e-3);
    EXPECT_NEAR(g.height, (g.tex_bottom - g.tex_top) * BITMAP_ATLAS_SIZE * scale, 1e-3);
    EXPECT_GT(g.width, 15);
    EXPECT_LT(g.width, 30);
    // Drawn in its own colours: the quad's colour is white with the text's opacity.
    text_state().bitmap_vertices.clear();
    append_bitmap_quad(0, 20, g, {0.2f, 0.3f, 0.4f, 0.5f}, 0, {0, 0});
    ASSERT_EQ(text_state().bitmap_vertices.size(), 6u);
    EXPECT_EQ(text_state().bitmap_vertices[0].col, (std::array<float, 4>{1, 1, 1, 0.5f}));
}

TEST_F(TextTest, SlugQuadCornersAndRotation) {
    SlugGlyph g;
    g.usable = true;
    g.min_x = 1;
    g.max_x = 9;
    g.min_y = -2;
    g.max_y = 10;
    g.location = 0x00050007;
    g.band_info = 0x10000101;
    auto& v = text_state().slug_vertices;
    v.clear();
    append_slug_quad(100, 50, g, {1, 0, 0, 1}, 0, {0, 0});
    ASSERT_EQ(v.size(), 6u);
    // top-left, top-right, bottom-left, bottom-left, top-right, bottom-right
    const float want[6][6] = {{101, 40, -1, -1, 1, 10}, {109, 40, 1, -1, 9, 10},
                              {101, 52, -1, 1, 1, -2},  {101, 52, -1, 1, 1, -2},
                              {109, 40, 1, -1, 9, 10},  {109, 52, 1, 1, 9, -2}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].pos, (std::array<float, 4>{want[i][0], want[i][1], want[i][2], want[i][3]}))
            << i;
        EXPECT_EQ(v[i].tex, (std::array<float, 2>{want[i][4], want[i][5]})) << i;
        EXPECT_EQ(v[i].jac, (std::array<float, 4>{1, 0, 0, -1}));
        // Location and band info travel as integers, bit for bit.
        EXPECT_EQ(v[i].glyph, (std::array<std::uint32_t, 2>{0x00050007u, 0x10000101u}));
    }
    // A quarter turn about a pivot left of the glyph moves the glyph below the pivot.
    v.clear();
    append_slug_quad(100, 50, g, {1, 0, 0, 1}, float(M_PI / 2), {80, 46});
    ASSERT_EQ(v.size(), 6u);
    for (const SlugVertex& vx : v) {
        EXPECT_GT(vx.pos[1], 46 + 15);
        EXPECT_NEAR(vx.jac[0], 0, 1e-6);
        EXPECT_NEAR(vx.jac[1], 1, 1e-6);
    }
}

TEST_F(TextTest, EmissionCullsOnlyUnrotatedGlyphsOutsideTheClip) {
    ShapedLine line = ui_text_shape_line_cached("abcdef", 16, 400, -1);
    ASSERT_EQ(line.glyphs.size(), 6u);
    auto count = [&](float x, float clip0, float clip1, float rotation, int n) {
        ui_text_clear_queues();
        ui_text_emit_glyphs(x, 20, line, n, {0, 0, 0, 1}, 16, 400, rotation, {0, 0}, clip0, clip1);
        return text_state().slug_vertices.size() / 6 + text_state().bitmap_vertices.size() / 6;
    };
    EXPECT_EQ(count(0, -1e30f, 1e30f, 0, 99), 6u);  // count clamped to the line
    EXPECT_EQ(count(0, -1e30f, 1e30f, 0, -3), 0u);
    EXPECT_EQ(count(0, -1e30f, 1e30f, 0, 2), 2u);
    EXPECT_EQ(count(0, line.glyphs[2].x + 0.1f, line.glyphs[3].x - 0.1f, 0, 6), 1u);  // only c
    EXPECT_EQ(count(500, 0, 100, 0, 6), 0u);     // wholly outside
    EXPECT_EQ(count(500, 0, 100, 0.5f, 6), 6u);  // rotated: never culled
}

// A screen holding more glyphs than an atlas takes, rebuilt by the program's turn with no
// input: the atlas resets once, refills, and the loop comes to rest, with one warning.
struct OverflowRun {
    int turns_built = 0;
    bool settled = false;
    int curve_warnings = 0, bitmap_warnings = 0;
};

OverflowRun run_until_settled(UiDriver& ui, const std::function<void()>& build) {
    OverflowRun r;
    tf::log_set_observer([&r](tf::LogLevel, std::string_view msg) {
        if (msg.find("Slug glyph atlas full") != std::string_view::npos) ++r.curve_warnings;
        if (msg.find("Bitmap glyph atlas full") != std::string_view::npos) ++r.bitmap_warnings;
    });
    for (int i = 0; i < 12; ++i) {
        if (!ui.turn(build)) {
            r.settled = true;
            break;
        }
        ++r.turns_built;
    }
    tf::log_set_observer({});
    return r;
}

TEST(AtlasOverflow, CurveAtlasOverfilledByOneFrameSettlesWithOneWarning) {
    UiDriver ui({1600, 1000}, DriverText::Real);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 62 glyphs at 57 sizes: more than the curve atlas holds (and few enough for the bitmap
    // atlas to take the rest).
    auto build = [&] {
        for (int size = 8; size <= 64; ++size) {
            ui_set_next_fixed_x(0);
            ui_set_next_fixed_y(float(size - 8) * 8);
            ui_set_next_pref_width(size_text());
            ui_set_next_font_size(size);
            Box* b = ui_create_box_with_id(Flag::DrawText, std::uint32_t(size));
            ui_box_equip_display_string(b, alphabet);
        }
    };
    OverflowRun r = run_until_settled(ui, build);
    EXPECT_TRUE(r.settled) << r.turns_built << " frames built without input";
    EXPECT_EQ(r.curve_warnings, 1);
    EXPECT_EQ(r.bitmap_warnings, 0);
    EXPECT_FALSE(text_state().curves.full);
}

TEST(AtlasOverflow, BitmapAtlasOverfilledByOneFrameSettlesWithOneWarning) {
    UiDriver ui({1600, 1000}, DriverText::Real);
    ASSERT_TRUE(ui_text_register_font_from_bytes(file_bytes(NOTO_COLOR_EMOJI)).second);
    // 300 colour emoji at their strike size, about 136 x 128 each: the 2048 x 2048 atlas
    // holds some 200.
    std::vector<std::string> rows(30);
    for (int i = 0; i < 300; ++i) tf::utf8_append(rows[std::size_t(i / 10)], 0x1F300 + i);
    auto build = [&] {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            ui_set_next_fixed_x(0);
            ui_set_next_fixed_y(float(row) * 30);
            ui_set_next_pref_width(size_text());
            ui_set_next_font_size(109);
            ui_set_next_font(5);
            Box* b = ui_create_box_with_id(Flag::DrawText, std::uint32_t(row));
            ui_box_equip_display_string(b, rows[row]);
        }
    };
    OverflowRun r = run_until_settled(ui, build);
    EXPECT_TRUE(r.settled) << r.turns_built << " frames built without input";
    EXPECT_EQ(r.bitmap_warnings, 1);
    EXPECT_FALSE(text_state().bitmap.full);
}

}  // namespace
}  // namespace quarn::test

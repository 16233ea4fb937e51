/*
 * Checks the glyph quads that drawing a box's text leaves in the vertex queue, with six vertices
 * per glyph. Tests build a box, draw it into a freshly cleared queue and read the vertices back.
 * They then compare these with quads emitted directly from the shaped line, or with glyph counts,
 * positions and colours worked out from shaping and line metrics. Shaping, metrics and the queue
 * live in shared text state, so each capture has to clear the queue before it draws. The cases
 * cover alignment, truncation, wrapping, height limits, colour spans, rotation with clipping, and
 * the shape cache.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "text_fixture.h"

using tf::TextAreaSyntaxSpan;

namespace quarn::test {
namespace {

// The size is taken from the rect, so the two agree at the start. A max_size of -1 means no limit,
// and tests of the height limit overwrite its second component.
Box label(std::string_view text, Rect rect, int size = 16) {
    Box b{};
    b.display_string = text;
    b.rect = rect;
    b.size = {rect.x1 - rect.x0, rect.y1 - rect.y0};
    b.max_size = {-1, -1};
    b.font_size = size;
    b.font_weight = 400;
    b.line_height_mult = 1;
    b.text_color = {0, 0, 0, 1};
    b.flags = BoxFlags(Flag::DrawText);
    return b;
}

// Clearing first means the result holds only what emit queued. The vertices are returned as a
// copy, so a result stays valid when a later call clears the queue again.
std::vector<SlugVertex> queued(const std::function<void()>& emit) {
    ui_text_clear_queues();
    emit();
    return text_state().slug_vertices;
}

std::vector<SlugVertex> box_vertices(const Box& b, float clip0 = -1e30f, float clip1 = 1e30f) {
    return queued([&] { ui_text_draw_box_string(&b, clip0, clip1); });
}

// Left edge of every queued glyph quad.
std::vector<float> lefts(const std::vector<SlugVertex>& v) {
    std::vector<float> out;
    // Position minus glyph-space x at the same corner gives the x of the glyph's origin, which can
    // be compared with the shaped glyph's x plus the line's start. This holds for unrotated text
    // only.
    for (std::size_t i = 0; i < v.size(); i += 6) out.push_back(v[i].pos[0] - v[i].tex[0]);
    return out;
}

// Floats are compared exactly, so the expected side must go through the same emit call and the
// same arithmetic as the drawing code. Glyph-space coordinates (tex) are not compared.
bool same(const std::vector<SlugVertex>& a, const std::vector<SlugVertex>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].pos != b[i].pos || a[i].glyph != b[i].glyph || a[i].col != b[i].col) return false;
    }
    return true;
}

// Spare line height is split evenly above and below the text. With ascent 12, descent 4, line
// height 16 and mult 1.5, h is 24, the spare is 8, and the baseline lies at top + 12 + 4.
float baseline_of(std::string_view text, float top, std::uint32_t size = 16, float mult = 1) {
    ShapedLine line = ui_text_shape_line_cached(text, size, 400, -1);
    LineMetrics m = ui_text_resolve_line_metrics(line.glyphs, size, 400);
    float h = m.line_height * mult;
    return top + m.ascent + (h - (m.ascent + m.descent)) / 2;
}

// Counts the glyphs from the left that fit in the budget and sums their advances. With advances of
// 8, 8 and 8 and a budget of 20 it returns {2, 16}; a sum equal to the budget still fits.
std::pair<int, float> leading_fit(const ShapedLine& line, float budget) {
    float sum = 0;
    int k = 0;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        float next = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].x : line.width;
        // An advance is the distance to the next glyph, or to the line's end for the last one. A
        // negative distance counts as zero, so the sum never shrinks.
        float a = std::max(next - line.glyphs[i].x, 0.0f);
        if (sum + a > budget) break;
        sum += a;
        ++k;
    }
    return {k, sum};
}

TEST_F(TextTest, AlignmentInsideTheAvailableWidth) {
    const std::string text = "Label";
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    float base = baseline_of(text, 10);
    struct Case {
        TextAlign align;
        float offset;
    } cases[] = {
        {TextAlign::Left, 0},
        {TextAlign::Center, (200 - line.width) / 2},
        {TextAlign::Right, 200 - line.width},
    };
    for (const Case& c : cases) {
        Box b = label(text, {50, 10, 250, 40});
        b.text_align = c.align;
        auto want = queued([&] {
            // The limit of 99 exceeds the glyph count, so the whole line is emitted. {150, 25} is
            // the centre of the box.
            ui_text_emit_glyphs(50 + c.offset, base, line, 99, b.text_color, 16, 400, 0, {150, 25},
                                -1e30f, 1e30f);
        });
        EXPECT_TRUE(same(box_vertices(b), want)) << int(c.align);
    }
    // No available width (0.4 px, or DisableTextTrunc): drawn from the left edge, whole.
    for (bool tiny : {true, false}) {
        Box b = label(text, tiny ? Rect{50, 10, 50.4f, 40} : Rect{50, 10, 60, 40});
        // Right alignment would shift the text if a width were in use, so a first glyph at the
        // left edge shows that alignment was skipped.
        b.text_align = TextAlign::Right;
        if (!tiny) b.flags |= Flag::DisableTextTrunc;
        auto got = box_vertices(b);
        ASSERT_EQ(got.size(), line.glyphs.size() * 6);
        EXPECT_NEAR(lefts(got)[0], 50 + line.glyphs[0].x, 1e-3);
    }
}

TEST_F(TextTest, TruncationWithEllipsis) {
    const std::string text = "A label too wide";
    ShapedLine line = ui_text_shape_line_cached(text, 16, 400, -1);
    ShapedLine dots = ui_text_shape_line_cached("...", 16, 400, -1);
    float base = baseline_of(text, 0);
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        Box b = label(text, {10, 0, 70, 30});
        b.text_align = align;
        // The dots take their share of the 60 px first and the text gets the rest. If the dots are
        // 12 wide, the text has 48; if 45 of that is used, 3 px are free, so Center shifts by 1.5
        // and Right by 3.
        auto [e, ew] = leading_fit(dots, 60);
        auto [k, kw] = leading_fit(line, 60 - ew);
        ASSERT_GT(k, 0);
        ASSERT_LT(k, static_cast<int>(line.glyphs.size()));
        float free = 60 - (ew + kw);
        float x = 10 + (align == TextAlign::Left     ? 0
                        : align == TextAlign::Center ? free / 2
                                                     : free);
        // Plain copies: clang 14 cannot capture structured bindings.
        int kc = k, ec = e;
        float kwc = kw;
        // Text comes before dots, because the comparison depends on queue order.
        auto want = queued([&] {
            ui_text_emit_glyphs(x, base, line, kc, b.text_color, 16, 400, 0, {40, 15}, -1e30f,
                                1e30f);
            ui_text_emit_glyphs(x + kwc, base, dots, ec, b.text_color, 16, 400, 0, {40, 15}, -1e30f,
                                1e30f);
        });
        EXPECT_TRUE(same(box_vertices(b), want)) << int(align);
    }
    // Within half a pixel of the width nothing is cut.
    Box fits = label(text, {0, 0, line.width - 0.4f, 30});
    EXPECT_EQ(box_vertices(fits).size(), (line.glyphs.size() - 3) * 6);  // spaces draw nothing
}

TEST_F(TextTest, RightToLeftTruncationKeepsTheVisuallyLeftmostGlyphs) {
    const std::string text =
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    ShapedLine line = ui_text_shape_line_cached(text, 20, 400, -1);
    // Half the line's width forces a cut. In right-to-left text the leftmost glyphs are the end of
    // the string in reading order, so the opening letters are the ones dropped.
    Box b = label(text, {0, 0, line.width / 2, 30}, 20);
    auto got = lefts(box_vertices(b));
    ASSERT_GE(got.size(), 3u);
    // The glyphs drawn start at the line's left end; three dots follow at their right.
    EXPECT_NEAR(got[0], line.glyphs[0].x, 1e-3);
    EXPECT_LT(got.back(), line.width / 2);
    EXPECT_GT(got.back(), got[got.size() - 4]);
}

TEST_F(TextTest, MaxHeightEndsWithAnEllipsisOnTheLastLineThatFits) {
    float h = ui_text_resolve_line_metrics({}, 16, 400).line_height;
    const std::string text = "one\ntwo\nthree";
    Box b = label(text, {0, 0, 300, 100});
    // Room for two lines and one pixel, so the third line cannot fit.
    b.max_size = {-1, 2 * h + 1};
    auto got = box_vertices(b);
    ShapedLine dots = ui_text_shape_line_cached("...", 16, 400, -1);
    // "one", then "two" truncated to its own width (it fits: no letters are cut) and the dots.
    ShapedLine two = ui_text_shape_line_cached("two", 16, 400, -1);
    auto [k, kw] = leading_fit(two, 300 - dots.width);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(got.size(), (3 + 3 + dots.glyphs.size()) * 6);
    // Without an available width the budget is the line's own width.
    Box narrow = label(text, {0, 0, 0.3f, 100});
    narrow.max_size = {-1, 2 * h + 1};
    auto got2 = box_vertices(narrow);
    // The clamp keeps the budget from going negative when the dots are wider than the word. Only
    // the last line that fits gives way to the dots; "one" keeps its three glyphs even in this
    // narrow box.
    auto [k2, kw2] = leading_fit(two, std::max(two.width - dots.width, 0.0f));
    EXPECT_EQ(got2.size(), (3 + static_cast<std::size_t>(k2) + dots.glyphs.size()) * 6);
    (void)kw;
    (void)kw2;
}

TEST_F(TextTest, WrappedTextStopsBeforeALineThatWouldPassTheLimit) {
    float h = ui_text_resolve_line_metrics({}, 16, 400).line_height;
    const std::string text = "alpha beta gamma";
    // One pixel more than "alpha" leaves no room for a second word beside it, so the text breaks
    // at each space.
    float w = ui_text_shape_line_cached("alpha", 16, 400, -1).width + 1;
    Box b = label(text, {0, 0, w, 200});
    b.flags |= Flag::TextWrap;
    EXPECT_EQ(box_vertices(b).size(), (5 + 4 + 5) * 6u);  // three visual lines
    b.max_size = {-1, 2 * h + 0.4f};
    EXPECT_EQ(box_vertices(b).size(), (5 + 4) * 6u);  // third line dropped, no ellipsis
}

TEST_F(TextTest, PaddedWrappedTextDrawsTheLinesLayoutMeasured) {
    // Layout measures a wrapped label at its width minus its left and right padding: 180 px
    // here. The text is the first run of words that wraps into other lines at 200 px.
    const float inner = 200 - 20;
    const float line_h = ui_text_measure_string("Ag", 16, 400, 1, -1)[1];
    // Derives the line count from the measured height; rounding absorbs float error in the
    // division.
    auto lines_at = [&](const std::string& t, float w) {
        return int(std::lround(ui_text_measure_string_wrapped(t, w, 16, 400, 1, -1)[1] / line_h));
    };
    const char* words[] = {"Wrapped", "labels",   "draw", "the",  "very", "lines", "that",
                           "layout",  "measured", "for",  "them", "and",  "not",   "others"};
    std::string text;
    for (const char* w : words) {
        text += text.empty() ? w : std::string(" ") + w;
        if (lines_at(text, inner) != lines_at(text, 200)) break;
    }
    const int measured = lines_at(text, inner);
    // If no run of words wrapped differently at the two widths, the test could not tell which
    // width drawing used, so it fails here instead of passing emptily.
    ASSERT_NE(measured, lines_at(text, 200)) << "the text must wrap differently at the two widths";
    Box b = label(text, {40, 0, 240, 400});
    b.flags |= Flag::TextWrap;
    b.padding = {10, 0, 10, 0};
    std::vector<SlugVertex> v = box_vertices(b);
    std::vector<float> baselines;  // glyph-space y 0 is the baseline
    for (std::size_t i = 0; i < v.size(); i += 6) {
        // Screen y grows downwards and glyph-space y upwards, so their sum is the baseline
        // whichever corner is read. Values within half a pixel count as one line.
        float y = v[i].pos[1] + v[i].tex[1];
        if (std::none_of(baselines.begin(), baselines.end(),
                         [y](float b) { return std::fabs(b - y) < 0.5f; })) {
            baselines.push_back(y);
        }
    }
    EXPECT_EQ(int(baselines.size()), measured);
    // Inside the padding: no glyph starts left of it.
    for (float left : lefts(v)) EXPECT_GE(left, 40 + 10 - 2);
}

TEST_F(TextTest, ColourSpansPerLine) {
    const Vec4f red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const TextAreaSyntaxSpan spans[] = {{0, 3, red}, {3, 10, blue}};
    std::vector<TextAreaSyntaxSpan> out;
    EXPECT_EQ(ui_text_collect_line_color_spans(spans, 4, 8, out), 1);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].end, 4);
    EXPECT_EQ(out[0].fg, blue);
    EXPECT_EQ(ui_text_collect_line_color_spans(spans, 0, 3, out), 1);
    EXPECT_EQ(ui_text_collect_line_color_spans(spans, 2, 5, out), 2);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].end, 1);
    EXPECT_EQ(out[1].start, 1);
    EXPECT_EQ(ui_text_collect_line_color_spans(spans, 12, 20, out), 0);
    EXPECT_EQ(ui_text_collect_line_color_spans(spans, 5, 5, out), 0);

    Box b = label("abc\ndefg", {0, 0, 300, 100});
    b.text_color_spans = spans;
    auto got = box_vertices(b);
    ASSERT_EQ(got.size(), 7u * 6);
    // The first 18 vertices are the three glyphs of "abc". The newline at byte 3 draws nothing,
    // and "defg" starts at byte 4, inside the blue span.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].col, i < 18 ? red : blue) << i;
}

TEST_F(TextTest, RotatedLabelIsNeverCulledAndTurnsAboutTheBoxCentre) {
    Box b = label("Turn", {100, 100, 200, 130});
    b.rotation = float(M_PI / 2);
    auto got = box_vertices(b, 1000, 2000);  // a clip range far away
    ASSERT_EQ(got.size(), 4u * 6);
    // A quarter turn about (150, 115): text that ran left to right now runs top to bottom.
    EXPECT_LT(got[0].pos[1], got[got.size() - 1].pos[1]);
    // After the turn the text's height runs along x, so all vertices stay close to the centre's x.
    for (const SlugVertex& v : got) EXPECT_NEAR(v.pos[0], 150, 20);
    // The same box without rotation is culled by the same range, which shows that the rotation
    // alone kept it.
    b.rotation = 0;
    EXPECT_TRUE(box_vertices(b, 1000, 2000).empty());
}

TEST_F(TextTest, NoShapeCacheBoxesLeaveTheCacheAlone) {
    // Entries left by earlier shaping would spoil the size check at the end.
    ui_text_clear_shaped_line_cache();
    Box b = label("uncached text", {0, 0, 300, 30});
    b.flags |= Flag::NoTextShapeCache;
    auto got = box_vertices(b);
    // Thirteen characters, of which the space queues no quad.
    EXPECT_EQ(got.size(), 12u * 6);
    EXPECT_EQ(ui_text_shaped_line_cache_size(), 1u);  // only the ellipsis
}

}  // namespace
}  // namespace quarn::test

// The curve glyph atlas: outlines become quadratic curves in the curve texture, and per
// glyph a set of horizontal and vertical bands lists, in the band texture, the curves that
// can cross each band. The glyph program evaluates coverage from them per pixel.
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "engine/text/ui_text_internal.h"

using tf::LogLevel;

namespace quarn {

namespace {

// Widens each band, in pixels, so that a curve lying on the border of two bands is listed in both
// despite rounding.
constexpr float BAND_EPSILON = 1.0f / 1024.0f;
// Outline points are multiples of 1/64 pixel, so a smaller difference than this counts as none.
constexpr float FLAT_EPSILON = 1.0f / 65536.0f;
// Largest distance, in pixels, between a cubic and the quadratics that replace it.
constexpr float CUBIC_TOLERANCE = 1.0f / 32.0f;

using P2 = std::array<float, 2>;

P2 mid(P2 a, P2 b) {
    return {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f};
}

// The box spans the control point as well as the ends. A quadratic stays inside the triangle of
// its points, so the box may be too large but never too small: a band may list a curve that misses
// it, but does not lose one that crosses it.
void append_quad_curve(std::vector<SlugCurve>& out, P2 a, P2 c, P2 b) {
    SlugCurve curve;
    curve.p1 = a;
    curve.p2 = c;
    curve.p3 = b;
    // fmin/fmax ignore a NaN coordinate.
    curve.min_x = std::fmin(std::fmin(a[0], c[0]), b[0]);
    curve.max_x = std::fmax(std::fmax(a[0], c[0]), b[0]);
    curve.min_y = std::fmin(std::fmin(a[1], c[1]), b[1]);
    curve.max_y = std::fmax(std::fmax(a[1], c[1]), b[1]);
    out.push_back(curve);
}

// A control point halfway makes the quadratic a straight line, so bands and texture deal with a
// single kind of curve.
void append_line_curve(std::vector<SlugCurve>& out, P2 a, P2 b) {
    append_quad_curve(out, a, mid(a, b), b);
}

// The state FreeType hands back to each callback through `user`. `current` is the pen position,
// which each callback must leave at its end point, since the next segment starts there.
struct Walk {
    std::vector<SlugCurve>* out;
    P2 current{};
};

// FreeType's outline units are 1/64 pixel: 96 becomes 1.5.
P2 to_px(const FT_Vector* v) {
    return {float(v->x) / 64.0f, float(v->y) / 64.0f};
}

// Starts a contour without adding a curve. The previous contour needs no closing here, as FreeType
// sends its closing segment itself.
int on_move(const FT_Vector* to, void* user) {
    static_cast<Walk*>(user)->current = to_px(to);
    return 0;
}

int on_line(const FT_Vector* to, void* user) {
    Walk* w = static_cast<Walk*>(user);
    P2 p = to_px(to);
    // The closing line of a contour can have no length when the pen is already back at the start;
    // it would add a curve without any effect.
    if (p != w->current) append_line_curve(*w->out, w->current, p);
    w->current = p;
    return 0;
}

int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    Walk* w = static_cast<Walk*>(user);
    P2 p = to_px(to);
    append_quad_curve(*w->out, w->current, to_px(control), p);
    w->current = p;
    return 0;
}

// A cubic becomes n quadratics, n chosen from the cubic's third difference so that each
// piece stays within CUBIC_TOLERANCE of it.
int on_cubic(const FT_Vector* c1v, const FT_Vector* c2v, const FT_Vector* to, void* user) {
    Walk* w = static_cast<Walk*>(user);
    P2 p0 = w->current, c1 = to_px(c1v), c2 = to_px(c2v), p3 = to_px(to);
    // The third difference is zero exactly when the cubic is really a quadratic; its length
    // measures how far the two can part.
    float dx = p3[0] - 3 * c2[0] + 3 * c1[0] - p0[0];
    float dy = p3[1] - 3 * c2[1] + 3 * c1[1] - p0[1];
    float err = std::sqrt(3.0f) / 36.0f * std::sqrt(dx * dx + dy * dy);
    int n = 1;
    // Cutting a cubic into n equal parts divides the error by n cubed. An err of 0.5 is 16 times
    // the tolerance, its cube root is about 2.52, and n becomes 3.
    if (err > CUBIC_TOLERANCE) n = static_cast<int>(std::ceil(std::cbrt(err / CUBIC_TOLERANCE)));
    // The cap bounds the curves one segment can add. It takes precedence over the tolerance once
    // err passes 1024 pixels, as 32 cubed times 1/32 is 1024.
    n = std::clamp(n, 1, 32);
    auto point = [&](float t) {
        float u = 1 - t;
        float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        return P2{a * p0[0] + b * c1[0] + c * c2[0] + d * p3[0],
                  a * p0[1] + b * c1[1] + c * c2[1] + d * p3[1]};
    };
    auto deriv = [&](float t) {
        float u = 1 - t;
        return P2{
            3 * (u * u * (c1[0] - p0[0]) + 2 * u * t * (c2[0] - c1[0]) + t * t * (p3[0] - c2[0])),
            3 * (u * u * (c1[1] - p0[1]) + 2 * u * t * (c2[1] - c1[1]) + t * t * (p3[1] - c2[1]))};
    };
    P2 start = p0;
    for (int i = 0; i < n; ++i) {
        float t0 = float(i) / float(n), t1 = float(i + 1) / float(n);
        // The last piece ends on p3 itself and not on a computed point, so rounding leaves no gap
        // before the next segment.
        P2 end = (i + 1 == n) ? p3 : point(t1);
        // The piece's own cubic controls (from the derivatives), then the quadratic control
        // that best matches them: (3 (c1 + c2) - p0 - p3) / 4.
        float h = (t1 - t0) / 3.0f;
        // The inner controls of a cubic piece lie along its end tangents at a third of the piece's
        // parameter length, so h is 1/12 when n is 4.
        P2 d0 = deriv(t0), d1 = deriv(t1);
        P2 q1 = {start[0] + d0[0] * h, start[1] + d0[1] * h};
        P2 q2 = {end[0] - d1[0] * h, end[1] - d1[1] * h};
        P2 ctrl = {(3 * (q1[0] + q2[0]) - start[0] - end[0]) / 4,
                   (3 * (q1[1] + q2[1]) - start[1] - end[1]) / 4};
        append_quad_curve(*w->out, start, ctrl, end);
        start = end;
    }
    w->current = p3;
    return 0;
}

}  // namespace

// Replaces `out` with the outline's curves, in pixels with y upward. No contours is a success with
// an empty list; on false the list may hold part of the outline and must not be used.
bool slug_curves_from_outline(const FT_Outline& outline, std::vector<SlugCurve>& out) {
    out.clear();
    if (outline.n_contours <= 0) return true;
    FT_Outline_Funcs funcs{};
    funcs.move_to = on_move;
    funcs.line_to = on_line;
    funcs.conic_to = on_conic;
    funcs.cubic_to = on_cubic;
    Walk walk{&out, {}};
    FT_Outline copy = outline;  // FT_Outline_Decompose takes a non-const pointer
    return FT_Outline_Decompose(&copy, &funcs, &walk) == 0;
}

// Cuts the glyph's box into equal horizontal and vertical strips and lists for each the curves
// whose boxes touch it. The lists hold indices into `curves`, because the curves have no place in
// the texture yet; build_slug_glyph swaps the indices for texel positions when it writes them.
void slug_build_bands(std::span<const SlugCurve> curves, float min_x, float max_x, float min_y,
                      float max_y, SlugBands& out) {
    float w = max_x - min_x, h = max_y - min_y;
    // A glyph thinner than a pixel gets a box one pixel wide, which keeps the divisions by the
    // size well defined. build_slug_glyph repeats this step and must stay in agreement with it.
    if (!(w >= 1)) w = 1;  // NaN included
    if (!(h >= 1)) h = 1;
    // One band for each started SLUG_BAND_PIXELS: a height of 2.5 times that gives 3, if
    // SLUG_MAX_BANDS allows it.
    out.h_count = std::clamp(static_cast<int>(std::ceil(h / SLUG_BAND_PIXELS)), 1, SLUG_MAX_BANDS);
    out.v_count = std::clamp(static_cast<int>(std::ceil(w / SLUG_BAND_PIXELS)), 1, SLUG_MAX_BANDS);
    out.h_bands.assign(static_cast<std::size_t>(out.h_count), {});
    out.v_bands.assign(static_cast<std::size_t>(out.v_count), {});
    std::uint32_t refs = 0;
    for (int i = 0; i < out.h_count; ++i) {
        // With min_y 0, h 8 and two bands, band 0 reaches to 4 + 1/1024 and band 1 starts at 4 -
        // 1/1024, so a curve touching y = 4 is in both.
        float lo = min_y + float(i) * h / float(out.h_count) - BAND_EPSILON;
        float hi = min_y + float(i + 1) * h / float(out.h_count) + BAND_EPSILON;
        auto& band = out.h_bands[static_cast<std::size_t>(i)];
        for (int k = 0; k < static_cast<int>(curves.size()); ++k) {
            const SlugCurve& c = curves[static_cast<std::size_t>(k)];
            // A level line is parallel to a horizontal ray and has no crossing to count, so it
            // would just lengthen the list.
            bool horizontal = std::fabs(c.p1[1] - c.p2[1]) < FLAT_EPSILON &&
                              std::fabs(c.p2[1] - c.p3[1]) < FLAT_EPSILON;
            if (horizontal || c.max_y < lo || hi < c.min_y) continue;
            band.push_back(k);
        }
        // Farthest right first: whoever walks the list with a ray to the right can stop at the
        // first curve that ends left of the pixel.
        std::sort(band.begin(), band.end(), [&](int a, int b) {
            return curves[static_cast<std::size_t>(a)].max_x >
                   curves[static_cast<std::size_t>(b)].max_x;
        });
        refs += static_cast<std::uint32_t>(band.size());
    }
    for (int j = 0; j < out.v_count; ++j) {
        float lo = min_x + float(j) * w / float(out.v_count) - BAND_EPSILON;
        float hi = min_x + float(j + 1) * w / float(out.v_count) + BAND_EPSILON;
        auto& band = out.v_bands[static_cast<std::size_t>(j)];
        for (int k = 0; k < static_cast<int>(curves.size()); ++k) {
            const SlugCurve& c = curves[static_cast<std::size_t>(k)];
            bool vertical = std::fabs(c.p1[0] - c.p2[0]) < FLAT_EPSILON &&
                            std::fabs(c.p2[0] - c.p3[0]) < FLAT_EPSILON;
            // The same test with the axes swapped: upright lines have no crossing with a vertical
            // ray.
            if (vertical || c.max_x < lo || hi < c.min_x) continue;
            band.push_back(k);
        }
        std::sort(band.begin(), band.end(), [&](int a, int b) {
            return curves[static_cast<std::size_t>(a)].max_y >
                   curves[static_cast<std::size_t>(b)].max_y;
        });
        refs += static_cast<std::uint32_t>(band.size());
    }
    // One header per band plus one texel per listed curve: 3 horizontal and 2 vertical bands with
    // 12 references in all need 17.
    out.texels = static_cast<std::uint32_t>(out.h_count + out.v_count) + refs;
}

// Rewinds both cursors and forgets the glyphs. Old texels stay behind and are overwritten as the
// cursors advance again. `warned` is kept, so the log message appears once and not after each
// fill.
void curve_atlas_reset() {
    CurveAtlas& a = text_state().curves;
    a.curve_cursor = 0;
    a.band_cursor = 0;
    a.full = false;
    text_state().slug_cache.clear();
    // Cached lines still point at the records cleared above; emit_line compares this number before
    // it follows such a pointer.
    ++text_state().glyph_epoch;
}

namespace {

// The dirty range is half open and grows to cover all writes: index 7 alone gives 7 to 8, and
// index 20 after it gives 7 to 21. The index must lie within the texture, which the admission
// check in build_slug_glyph ensures.
void write_curve_texel(CurveAtlas& a, std::uint32_t index, std::array<float, 4> texel) {
    a.curve_texels[index] = texel;
    a.curve_dirty_lo = std::min(a.curve_dirty_lo, index);
    a.curve_dirty_hi = std::max(a.curve_dirty_hi, index + 1);
}

void write_band_texel(CurveAtlas& a, std::uint32_t index, std::uint16_t x, std::uint16_t y) {
    a.band_texels[index] = {x, y};
    a.band_dirty_lo = std::min(a.band_dirty_lo, index);
    a.band_dirty_hi = std::max(a.band_dirty_hi, index + 1);
}

// Records that the atlas has run out. The glyph itself gets an unusable record from the caller,
// which makes resolve_glyph try the bitmap atlas.
void refuse_glyph(CurveAtlas& a, bool would_fit_when_empty) {
    // A glyph that cannot fit even an empty atlas is simply drawn as a bitmap; only a full
    // atlas asks for the reset, and not while it refills after one: a frame holding more
    // glyphs than fit would otherwise reset, refill and redraw forever.
    if (!would_fit_when_empty) return;
    if (!a.warned) {
        a.warned = true;
        logf(LogLevel::Warning,
             "Slug glyph atlas full (curve row %d/%d, band row %d/%d); glyphs are drawn as bitmaps "
             "until it is reset.",
             a.curve_cursor / SLUG_TEX_WIDTH, SLUG_CURVE_TEX_HEIGHT, a.band_cursor / SLUG_TEX_WIDTH,
             SLUG_BAND_TEX_HEIGHT);
    }
    if (a.reset_this_frame || a.full) return;
    // ui_text_begin_frame reads this flag and does the reset then, so quads queued in this frame
    // keep valid positions.
    a.full = true;
    if (text_state().request_redraw) text_state().request_redraw();
}

// Loads the outline, sorts it into bands, then copies curves and bands into the atlas. Every
// failure returns before the first write, so a refused glyph takes no texels.
SlugGlyph build_slug_glyph(int slot_index, std::uint32_t glyph_id, std::uint32_t pixel_size,
                           float weight) {
    TextState& s = text_state();
    SlugGlyph g;
    if (slot_index < 0 || slot_index >= static_cast<int>(s.slots.size())) return g;
    FT_Face face = s.slots[static_cast<std::size_t>(slot_index)].face.get();
    if (face == nullptr || !ui_text_font_set_size(slot_index, pixel_size, weight)) return g;
    // An embedded bitmap would otherwise be loaded in place of the outline where the font has
    // both.
    if (FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_BITMAP) != 0 || face->glyph == nullptr) return g;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return g;
    const FT_Outline& outline = face->glyph->outline;
    // A buffer shared by all builds: its contents hold until the next glyph is built, and the band
    // lists index into it.
    std::vector<SlugCurve>& curves = s.scratch_curves;
    if (!slug_curves_from_outline(outline, curves)) return g;
    g.usable = true;
    // No curves means a blank glyph such as a space: usable, but without a quad.
    if (curves.empty()) {
        g.empty = true;
        return g;
    }
    g.min_x = g.min_y = INFINITY;
    g.max_x = g.max_y = -INFINITY;
    for (const SlugCurve& c : curves) {
        g.min_x = std::fmin(g.min_x, c.min_x);
        g.max_x = std::fmax(g.max_x, c.max_x);
        g.min_y = std::fmin(g.min_y, c.min_y);
        g.max_y = std::fmax(g.max_y, c.max_y);
    }
    // Static to reuse the lists' memory from glyph to glyph, which means two builds must not run
    // at once.
    static SlugBands bands;
    slug_build_bands(curves, g.min_x, g.max_x, g.min_y, g.max_y, bands);

    // Admission: the glyph's whole need, checked before anything is written.
    CurveAtlas& a = s.curves;
    // Each curve takes two texels: its start and control point, then its end point.
    std::uint32_t curve_need = 2u * static_cast<std::uint32_t>(curves.size());
    std::uint32_t band_need = bands.texels;
    bool fits_empty = curve_need <= SLUG_CURVE_TEXELS && band_need <= SLUG_BAND_TEXELS &&
                      band_need <= 65535u;  // header offsets are 16-bit
    // The cursors never pass the texture size, since just admitted glyphs move them; the unsigned
    // subtractions therefore cannot wrap.
    if (!fits_empty || curve_need > SLUG_CURVE_TEXELS - a.curve_cursor ||
        band_need > SLUG_BAND_TEXELS - a.band_cursor) {
        refuse_glyph(a, fits_empty);
        // A fresh record, because g is already marked usable and has its bounds.
        return SlugGlyph{};
    }

    // Curves are written before the bands, because each band entry copies the tex_x and tex_row
    // set here. Texel SLUG_TEX_WIDTH + 6 is column 6 of row 1.
    for (SlugCurve& c : curves) {
        std::uint32_t t = a.curve_cursor;
        a.curve_cursor += 2;
        c.tex_x = static_cast<std::uint16_t>(t % SLUG_TEX_WIDTH);
        c.tex_row = static_cast<std::uint16_t>(t / SLUG_TEX_WIDTH);
        write_curve_texel(a, t, {c.p1[0], c.p1[1], c.p2[0], c.p2[1]});
        write_curve_texel(a, t + 1, {c.p3[0], c.p3[1], 0, 0});
    }

    std::uint32_t first = a.band_cursor;
    // All headers come first and the lists follow. Two horizontal bands and one vertical with 3, 2
    // and 4 curves put headers at 0 to 2 and lists at offsets 3, 6 and 8, and the block ends at
    // 12.
    std::uint32_t cursor = first + static_cast<std::uint32_t>(bands.h_count + bands.v_count);
    std::uint32_t header = first;
    auto write_band = [&](const std::vector<int>& band) {
        // A header holds the list's length and its offset from the glyph's first texel, not from
        // the start of the texture, so that it fits 16 bits.
        write_band_texel(a, header++, static_cast<std::uint16_t>(band.size()),
                         static_cast<std::uint16_t>(cursor - first));
        for (int k : band) {
            const SlugCurve& c = curves[static_cast<std::size_t>(k)];
            write_band_texel(a, cursor++, c.tex_x, c.tex_row);
        }
    };
    // Horizontal bands first: the headers of the vertical ones start h_count texels into the
    // block.
    for (const auto& band : bands.h_bands) write_band(band);
    for (const auto& band : bands.v_bands) write_band(band);
    a.band_cursor = cursor;

    float w = g.max_x - g.min_x, h = g.max_y - g.min_y;
    if (!(w >= 1)) w = 1;
    if (!(h >= 1)) h = 1;
    // The small excess keeps the far edge inside the last band: for a width of 16 and 4 bands, x =
    // 16 maps to just under 4, which is band 3, not a fifth one.
    float pw = std::max(w + BAND_EPSILON, FLAT_EPSILON);
    float ph = std::max(h + BAND_EPSILON, FLAT_EPSILON);
    g.band_scale = {float(bands.v_count) / pw, float(bands.h_count) / ph};
    // Chosen so that the near edge maps to band 0: min times scale plus offset is zero.
    g.band_offset = {-g.min_x * g.band_scale[0], -g.min_y * g.band_scale[1]};
    // Column in the low 16 bits, row in the high 16.
    g.location = (first % SLUG_TEX_WIDTH) | ((first / SLUG_TEX_WIDTH) << 16);
    // Holds the highest band index on each axis, not the count. The vertical one has 8 bits, so
    // SLUG_MAX_BANDS must not exceed 256.
    g.band_info = std::uint32_t(bands.v_count - 1) | (std::uint32_t(bands.h_count - 1) << 8);
    if (outline.flags & FT_OUTLINE_EVEN_ODD_FILL) g.band_info |= SLUG_BAND_INFO_EVEN_ODD;
    return g;
}

}  // namespace

const SlugGlyph& get_or_build_slug_glyph(int slot, std::uint32_t glyph_id, std::uint32_t pixel_size,
                                         float weight) {
    TextState& s = text_state();
    GlyphKey key = make_glyph_key(slot, glyph_id, pixel_size, weight);
    auto it = s.slug_cache.find(key);
    if (it != s.slug_cache.end()) return it->second;
    SlugGlyph g = build_slug_glyph(slot, glyph_id, pixel_size, weight);
    // A glyph refused because the atlas is full is retried after the reset, which clears
    // this cache; every other result stays until then too.
    return s.slug_cache.emplace(key, g).first->second;
}

void append_slug_quad(float x, float y, const SlugGlyph& g, const std::array<float, 4>& color,
                      float rotation, std::array<float, 2> pivot) {
    if (g.empty || !g.usable) return;
    float left = x + g.min_x, right = x + g.max_x;
    // Glyph coordinates grow upward and screen coordinates downward, so the glyph's highest point
    // gives the smaller y.
    float top = y - g.max_y, bottom = y - g.min_y;
    float c = 1, sn = 0;
    if (rotation != 0) {
        c = std::cos(rotation);
        sn = std::sin(rotation);
    }
    struct Corner {
        float x, y, dx, dy, gx, gy;
    };
    // Two triangles. Each corner carries its screen position, its outward direction in the
    // unrotated box, and its place in glyph coordinates.
    const Corner corners[6] = {
        {left, top, -1, -1, g.min_x, g.max_y},   {right, top, 1, -1, g.max_x, g.max_y},
        {left, bottom, -1, 1, g.min_x, g.min_y}, {left, bottom, -1, 1, g.min_x, g.min_y},
        {right, top, 1, -1, g.max_x, g.max_y},   {right, bottom, 1, 1, g.max_x, g.min_y},
    };
    auto& out = text_state().slug_vertices;
    SlugVertex v;
    v.glyph = {g.location, g.band_info};
    // Takes a screen offset back to a glyph offset: undo the rotation, then flip y. Without
    // rotation it is {1, 0, 0, -1}.
    v.jac = {c, sn, sn, -c};
    v.bnd = {g.band_scale[0], g.band_scale[1], g.band_offset[0], g.band_offset[1]};
    v.col = color;
    std::size_t base = out.size();
    // Fills all six vertices with the shared fields, so the loop sets just position and glyph
    // coordinate. The pointer is taken afterwards, as growing may move the buffer.
    out.resize(base + 6, v);
    SlugVertex* dst = out.data() + base;
    for (int i = 0; i < 6; ++i) {
        const Corner& k = corners[i];
        float px = k.x, py = k.y;
        if (rotation != 0) {
            float dx = px - pivot[0], dy = py - pivot[1];
            px = pivot[0] + dx * c - dy * sn;
            py = pivot[1] + dy * c + dx * sn;
        }
        dst[i].pos = {px, py, k.dx, k.dy};
        dst[i].tex = {k.gx, k.gy};
    }
}

}  // namespace quarn

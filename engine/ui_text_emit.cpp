// Glyph emission: shaped lines become quads of the curve or the bitmap atlas; and the
// per-frame upkeep of caches and atlases.
#include <algorithm>
#include <cmath>

#include "engine/ui_text_internal.h"

namespace tf {

void ui_text_begin_frame() {
    TextState& s = text_state();
    if (!s.initialised) return;
    // Cached lines handed out during a frame stay valid through it; the bound is kept here.
    if (s.line_cache.size() >= SHAPED_LINE_CACHE_LIMIT) ui_text_clear_shaped_line_cache();
    // A full atlas is emptied only here, between frames, because quads already queued hold
    // positions inside it and would show other glyphs.
    if (s.curves.full) curve_atlas_reset();
    if (s.bitmap.full) bitmap_atlas_reset();
}

void ui_text_set_redraw_callback(void (*request_redraw)()) {
    text_state().request_redraw = request_redraw;
}

// ui_text_flush draws the queues without emptying them, so glyphs not cleared here are drawn again
// by the next flush.
void ui_text_clear_queues() {
    TextState& s = text_state();
    s.slug_vertices.clear();
    s.bitmap_vertices.clear();
}

namespace {

float glyph_advance(const ShapedLine& line, std::size_t i) {
    float next = (i + 1 < line.glyphs.size()) ? line.glyphs[i + 1].x : line.width;
    return std::max(next - line.glyphs[i].x, 0.0f);
}

}  // namespace

// The curve form is preferred; the bitmap is looked up only when the curve glyph is unusable or
// empty. A glyph empty in both queues nothing.
void emit_one_glyph(float gx, float gy, const ShapedGlyph& g, const TextColor& color,
                    std::uint32_t pixel_size, float weight, float rotation,
                    std::array<float, 2> pivot) {
    SlugGlyph sg = get_or_build_slug_glyph(g.font, g.glyph_id, pixel_size, weight);
    if (sg.usable && !sg.empty) {
        append_slug_quad(gx, gy, sg, color, rotation, pivot);
        return;
    }
    BitmapGlyph bg = get_or_build_bitmap_glyph(g.font, g.glyph_id, pixel_size, weight);
    if (bg.usable && !bg.empty) append_bitmap_quad(gx, gy, bg, color, rotation, pivot);
}

void ui_text_emit_glyphs(float x, float baseline_y, const ShapedLine& line, int count,
                         const TextColor& color, std::uint32_t pixel_size, float weight,
                         float rotation, std::array<float, 2> pivot, float clip_x0, float clip_x1) {
    if (!text_state().initialised) return;
    std::size_t n =
        static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(line.glyphs.size())));
    for (std::size_t i = 0; i < n; ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        float gx = x + g.x, gy = baseline_y + g.y;
        if (rotation == 0) {
            float a = glyph_advance(line, i);
            // Drops whole glyphs and cuts none: with a clip of 100 to 200, one spanning 90 to 98
            // is skipped and one spanning 95 to 103 is drawn. Rotated text skips this test, since
            // its advance no longer runs along x.
            if (clip_x0 > gx + a || clip_x1 < gx) continue;
        }
        emit_one_glyph(gx, gy, g, color, pixel_size, weight, rotation, pivot);
    }
}

}  // namespace tf

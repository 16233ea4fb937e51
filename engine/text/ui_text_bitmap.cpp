// The bitmap glyph atlas: glyphs the curve atlas does not draw (colour emoji, bitmap-only
// fonts, glyphs turned away by a full curve atlas) are rendered by FreeType and packed on
// shelves into one RGBA texture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "engine/text/ui_text_internal.h"

using tf::LogLevel;

namespace quarn {

// Returns the margin, in texels, to keep around a bitmap that is drawn at `scale`. It is a power
// of two, at least 2 and at most 1 << BITMAP_MAX_LEVEL.
int bitmap_gutter_for_scale(float scale) {
    // Written as a negation so that NaN is replaced too, along with zero and negative scales.
    if (!(scale > 0)) scale = 1;
    // Texels per pixel when drawn: the level of detail is its base-2 logarithm.
    float lod = std::log2(1.0f / scale);
    // Goes one level past a whole lod: scale 0.25 is 4 texels per pixel, lod 2, level 3 and a
    // gutter of 8, if BITMAP_MAX_LEVEL allows it. One texel of level 3 averages 8 texels of level
    // 0, so a narrower gutter could mix neighbours.
    int level = lod > 0 ? static_cast<int>(std::floor(lod)) + 1 : 1;
    return 1 << std::clamp(level, 1, BITMAP_MAX_LEVEL);
}

// Places a w by h glyph on the current shelf, or on a new one below when the row is used up.
// `gutter` must be positive, and x and y are meaningful when the result is true. With gutter 2 in
// an empty atlas, a glyph 10 wide gets x = 0 and moves shelf_x to 12; the next, 5 wide, gets x =
// 14 and moves it to 22.
bool bitmap_atlas_pack(BitmapAtlas& a, int w, int h, int gutter, int& x, int& y) {
    if (w <= 0 || h <= 0 || w > BITMAP_ATLAS_SIZE || h > BITMAP_ATLAS_SIZE) return false;
    auto align = [gutter](int v) { return (v + gutter - 1) / gutter * gutter; };
    // A cell at the atlas edge has no neighbour before it and needs no leading margin.
    auto ink_at = [gutter](int cell) { return cell == 0 ? 0 : cell + gutter; };
    int cell_x = align(a.shelf_x);
    if (ink_at(cell_x) + w > BITMAP_ATLAS_SIZE) {
        // The shelf is closed for good: later glyphs go to the new one even if they would fit in
        // the rest of this row.
        a.shelf_x = 0;
        a.shelf_y += a.shelf_height;
        a.shelf_height = 0;
        cell_x = 0;
    }
    // Glyphs of different scales bring different gutters, so the shelf's start may be off this
    // glyph's grid: with shelf_y 6 and gutter 4 the cell starts at 8.
    int cell_y = align(a.shelf_y);
    x = ink_at(cell_x);
    y = ink_at(cell_y);
    if (y + h > BITMAP_ATLAS_SIZE) return false;
    // The cell ends a gutter past the ink, on the grid.
    a.shelf_x = align(x + w + gutter);
    // Measured from shelf_y, not cell_y, so the gap left by aligning counts as part of the shelf.
    a.shelf_height = std::max(a.shelf_height, align(y + h + gutter) - a.shelf_y);
    return true;
}

void bitmap_atlas_reset() {
    TextState& s = text_state();
    s.bitmap.shelf_x = 0;
    s.bitmap.shelf_y = 0;
    s.bitmap.shelf_height = 0;
    s.bitmap.full = false;
    // The records hold texture coordinates of cells that are about to be reused. Quads already
    // queued hold them too, which is why ui_text_begin_frame does the reset and not the glyph that
    // found no room.
    s.bitmap_cache.clear();
    // Cached lines keep pointers to the records just cleared; the new epoch makes emit_line drop
    // them before use.
    ++s.glyph_epoch;
}

namespace {

BitmapGlyph build_bitmap_glyph(int slot_index, std::uint32_t glyph_id, std::uint32_t pixel_size,
                               float weight) {
    TextState& s = text_state();
    BitmapGlyph g;
    if (slot_index < 0 || slot_index >= static_cast<int>(s.slots.size())) return g;
    if (!ui_text_font_set_size(slot_index, pixel_size, weight)) return g;
    const FontSlot& slot = s.slots[static_cast<std::size_t>(slot_index)];
    FT_Face face = slot.face.get();
    if (face == nullptr || FT_Load_Glyph(face, glyph_id, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0 ||
        face->glyph == nullptr) {
        return g;
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    // A glyph without ink, such as a space, is a success with nothing to draw and takes no atlas
    // room.
    if (w == 0 || h == 0 || bm.buffer == nullptr) {
        g.usable = true;
        g.empty = true;
        return g;
    }
    if (w > BITMAP_ATLAS_SIZE || h > BITMAP_ATLAS_SIZE) return g;
    // Turns bitmap texels into layout pixels: 128 texels at scale 0.25 are drawn 32 wide.
    float scale = slot.scale > 0 ? slot.scale : 1.0f;
    const int gutter = bitmap_gutter_for_scale(scale);
    int x = 0, y = 0;
    if (!bitmap_atlas_pack(s.bitmap, w, h, gutter, x, y)) {
        if (!s.bitmap.warned) {
            s.bitmap.warned = true;
            log(LogLevel::Warning,
                "Bitmap glyph atlas full; glyphs that do not fit are not drawn until it is reset.");
        }
        // As for the curve atlas: no second reset while it refills after one.
        if (!s.bitmap.reset_this_frame && !s.bitmap.full) {
            // Acted on at the next ui_text_begin_frame; the redraw request makes sure that frame
            // comes.
            s.bitmap.full = true;
            if (s.request_redraw) s.request_redraw();
        }
        return g;
    }
    bool color = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && !color) return g;  // space stays taken
    // The upload covers the glyph and its margins (cut at the atlas edges), zeroed, so texels
    // left there by glyphs from before a reset never bleed in.
    const int ux = std::max(x - gutter, 0), uy = std::max(y - gutter, 0);
    // For x = 14, w = 5 and gutter 2 the upload starts at 12 and is 9 wide, with the glyph at ox =
    // 2. At x = 0 there is no left margin and ox is 0.
    const int uw = std::min(x + w + gutter, BITMAP_ATLAS_SIZE) - ux;
    const int uh = std::min(y + h + gutter, BITMAP_ATLAS_SIZE) - uy;
    const int ox = x - ux, oy = y - uy;  // the glyph's place in the upload
    std::vector<std::uint8_t>& rgba = s.scratch_rgba;
    rgba.assign(static_cast<std::size_t>(uw) * static_cast<std::size_t>(uh) * 4, 0);
    int pitch = std::abs(bm.pitch);
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * pitch;
        std::uint8_t* dst =
            rgba.data() + ((static_cast<std::size_t>(row + oy) * static_cast<std::size_t>(uw)) +
                           static_cast<std::size_t>(ox)) *
                              4;
        for (int col = 0; col < w; ++col, dst += 4) {
            if (color) {
                // FreeType's BGRA is premultiplied; the glyph program blends straight alpha.
                std::uint8_t b = src[col * 4], gg = src[col * 4 + 1], r = src[col * 4 + 2],
                             al = src[col * 4 + 3];
                // Divides the alpha back out, with al / 2 for rounding: alpha 128 and red 64 give
                // (16320 + 64) / 128 = 128. Alpha 0 would divide by zero, and alpha 255 needs no
                // change.
                if (al > 0 && al < 255) {
                    r = static_cast<std::uint8_t>(std::min(255, (r * 255 + al / 2) / al));
                    gg = static_cast<std::uint8_t>(std::min(255, (gg * 255 + al / 2) / al));
                    b = static_cast<std::uint8_t>(std::min(255, (b * 255 + al / 2) / al));
                }
                dst[0] = r;
                dst[1] = gg;
                dst[2] = b;
                dst[3] = al;
            } else {
                // Coverage goes into alpha over white, so the vertex colour can tint the glyph.
                dst[0] = dst[1] = dst[2] = 255;
                dst[3] = src[col];
            }
        }
    }
    if (s.gpu_enabled) text_gpu_upload_bitmap(ux, uy, uw, uh, rgba.data());
    release_scratch_above_bound(rgba);
    s.bitmap.dirty = true;
    g.usable = true;
    g.color = color;
    g.left = float(face->glyph->bitmap_left) * scale;
    g.top = float(face->glyph->bitmap_top) * scale;
    g.width = float(w) * scale;
    g.height = float(h) * scale;
    constexpr float inv = 1.0f / float(BITMAP_ATLAS_SIZE);
    // The texture rectangle spans the ink without its margins, matching the width and height
    // above.
    g.tex_left = float(x) * inv;
    g.tex_top = float(y) * inv;
    g.tex_right = float(x + w) * inv;
    g.tex_bottom = float(y + h) * inv;
    return g;
}

}  // namespace

// Failed builds are cached as well, so an undrawable glyph is not loaded again at each use;
// bitmap_atlas_reset gives it another chance. GlyphRef records keep the address of the result, so
// entries must stay in place until then.
const BitmapGlyph& get_or_build_bitmap_glyph(int slot, std::uint32_t glyph_id,
                                             std::uint32_t pixel_size, float weight) {
    TextState& s = text_state();
    GlyphKey key = make_glyph_key(slot, glyph_id, pixel_size, weight);
    auto it = s.bitmap_cache.find(key);
    if (it != s.bitmap_cache.end()) return it->second;
    BitmapGlyph g = build_bitmap_glyph(slot, glyph_id, pixel_size, weight);
    return s.bitmap_cache.emplace(key, g).first->second;
}

void append_bitmap_quad(float x, float y, const BitmapGlyph& g, const std::array<float, 4>& color,
                        float rotation, std::array<float, 2> pivot) {
    if (g.empty || !g.usable) return;
    // y is the baseline and grows downward, while g.top counts upward from it: top 10 on baseline
    // 50 starts the quad at 40.
    float left = x + g.left, top = y - g.top;
    float right = left + g.width, bottom = top + g.height;
    // A colour glyph keeps its own colours; the text colour only lends its opacity.
    std::array<float, 4> col = g.color ? std::array<float, 4>{1, 1, 1, color[3]} : color;
    struct Corner {
        float x, y, u, v;
    };
    const Corner corners[6] = {
        {left, top, g.tex_left, g.tex_top},       {right, top, g.tex_right, g.tex_top},
        {left, bottom, g.tex_left, g.tex_bottom}, {left, bottom, g.tex_left, g.tex_bottom},
        {right, top, g.tex_right, g.tex_top},     {right, bottom, g.tex_right, g.tex_bottom},
    };
    float c = 1, sn = 0;
    if (rotation != 0) {
        c = std::cos(rotation);
        sn = std::sin(rotation);
    }
    auto& out = text_state().bitmap_vertices;
    for (const Corner& k : corners) {
        float px = k.x, py = k.y;
        if (rotation != 0) {
            float dx = px - pivot[0], dy = py - pivot[1];
            // Turns the corner about the pivot; as y grows downward, a positive angle turns
            // clockwise on screen.
            px = pivot[0] + dx * c - dy * sn;
            py = pivot[1] + dy * c + dx * sn;
        }
        out.push_back({{px, py}, {k.u, k.v}, col});
    }
}

}  // namespace quarn

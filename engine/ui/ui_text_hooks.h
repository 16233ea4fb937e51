// What the UI core and the widgets need of the text engine: measuring and wrapping for
// layout, hit tests for carets and selections, line metrics, the per-frame upkeep, and the
// queuing and flushing of glyphs while the box tree is drawn. The UI and the widgets reach
// text only through this interface. The text engine installs itself with
// ui_set_text_engine before ui_init; tests may install a fixed-advance engine instead.
//
// Font slots are 0-based; -1 means "no preferred font". Pixel sizes below 1 count as 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/ui/ui_types.h"

namespace quarn {

// A place in the glyph queues: the number of curve and bitmap glyph vertices queued before it.
struct GlyphQueueMark {
    std::size_t curve = 0;
    std::size_t bitmap = 0;
};

// One queued glyph quad as the damage tracking sees it: the window pixels it can touch
// (whole pixels, end exclusive) and a hash of everything its drawing reads from the queue.
struct GlyphQuadInfo {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint64_t hash = 0;
};

// Vertical metrics of a line of text (without the line-height multiplier), in pixels.
struct LineMetrics {
    float line_height = 0;
    float ascent = 0;
    float descent = 0;
};

class UiTextEngine {
public:
    virtual ~UiTextEngine() = default;

    // Starts the engine (fonts library, glyph programs, textures, caches). Runs as the last
    // step of ui_init; false, after the engine has logged why, stops ui_init.
    virtual bool init() = 0;
    virtual void shutdown() = 0;
    virtual bool initialised() const = 0;
    // Number of registered font slots; a box's font handle h names slot h - 1 when
    // 1 <= h <= this count.
    virtual int font_slot_count() const = 0;
    // Spaces per tab stop; widgets that lay out columns themselves expand tabs with it.
    virtual int tab_width() const = 0;
    // Start of every built frame (ui_begin_build), before anything of it is measured: the
    // shaped-line cache is held to its bound and an atlas that filled up is reset.
    virtual void begin_frame() = 0;

    // ---- measuring and wrapping (text may hold "\n": one line per piece)
    // Width rounded up to a whole pixel, and height.
    virtual Vec2f measure(std::string_view text, FontSize size, float weight,
                          float line_height_mult, int slot) = 0;
    // The same with the exact width, for widgets whose widths must match caret positions.
    virtual Vec2f measure_exact(std::string_view text, FontSize size, float weight,
                                float line_height_mult, int slot) = 0;
    // Size of the text word-wrapped to max_width (width rounded up).
    virtual Vec2f measure_wrapped(std::string_view text, float max_width, FontSize size,
                                  float weight, float line_height_mult, int slot) = 0;
    // Appends the visual lines of one logical line (no "\n" inside) as views into `line`;
    // max_width 0 or below gives the whole line.
    virtual void append_wrapped_segments(std::vector<std::string_view>& segments,
                                         std::string_view line, float max_width, FontSize size,
                                         float weight, int slot) = 0;
    // Ascent, descent and line height of the font in `slot` at this size; all 0 when the
    // slot is not a registered font or cannot take the size.
    virtual LineMetrics line_metrics(FontSize size, float weight, int slot) = 0;

    // ---- hit tests on one line of text (no "\n"), x in pixels from the line's left edge
    // The byte index at the glyph edge nearest to x.
    virtual int index_from_x(std::string_view text, float x, FontSize size, float weight, int slot,
                             bool use_cache) = 0;
    // The x of a byte index.
    virtual float x_from_index(std::string_view text, int index, FontSize size, float weight,
                               int slot, bool use_cache) = 0;
    // Appends the x ranges [x0, x1] covered by the bytes between a and b, left to right (one
    // per contiguous visual run).
    virtual void selection_ranges_visual(std::string_view text, int a, int b,
                                         std::vector<Vec2f>& out_ranges, FontSize size,
                                         float weight, int slot, bool use_cache) = 0;

    // ---- drawing
    // Drops every queued glyph vertex (start of the replay).
    virtual void clear_queue() = 0;
    // Queues the glyphs of a box's display string, clipped horizontally to [x0, x1].
    virtual void draw_box_string(const Box* box, float clip_x0, float clip_x1) = 0;
    // Draws the queued glyphs under the current scissor with the projection (column-major
    // 4 x 4), then empties the queues.
    virtual void flush(const float* projection) = 0;

    // ---- drawing parts of the queue again (redrawing only what changed)
    // Whether the engine keeps its queue for the calls below. An engine that cannot is drawn
    // through flush, whole-window every frame.
    virtual bool draws_queue_ranges() const { return false; }
    // The end of what is queued now.
    virtual GlyphQueueMark queue_mark() const { return {}; }
    // Appends the quads queued between two marks, curve glyphs first, in drawing order.
    virtual void describe_queue_range(GlyphQueueMark /*from*/, GlyphQueueMark /*to*/,
                                      std::vector<GlyphQuadInfo>& /*out*/) const {}
    // Draws the glyphs queued between two marks under the current scissor; the queue stays.
    virtual void draw_queue_range(const float* /*projection*/, GlyphQueueMark /*from*/,
                                  GlyphQueueMark /*to*/) {}
    // Changes whenever glyph images already drawn may read different texels (an atlas
    // reset, fonts registered); appending new glyphs leaves it alone.
    virtual std::uint64_t glyph_image_generation() const { return 0; }
};

void ui_set_text_engine(UiTextEngine* engine);
UiTextEngine* ui_text_engine();

// The font slot layout passes for a box's font handle: handle - 1 when registered, else -1.
int ui_font_slot_of(FontHandle font);

}  // namespace quarn

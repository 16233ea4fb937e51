// What the UI core needs of the text engine: measuring for layout, and queuing and flushing
// glyphs while the box tree is drawn. The text engine installs itself with
// ui_set_text_engine before ui_init; tests install a fixed-advance measurer instead.
#pragma once

#include <string_view>

#include "engine/ui/ui_types.h"

namespace quarn {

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

    // Width rounded up to a whole pixel, and height. slot -1: no preferred font.
    virtual Vec2f measure(std::string_view text, int pixel_size, float weight,
                          float line_height_mult, int slot) = 0;
    virtual Vec2f measure_wrapped(std::string_view text, float max_width, int pixel_size,
                                  float weight, float line_height_mult, int slot) = 0;

    // Drops every queued glyph vertex (start of the replay).
    virtual void clear_queue() = 0;
    // Queues the glyphs of a box's display string, clipped horizontally to [x0, x1].
    virtual void draw_box_string(const Box* box, float clip_x0, float clip_x1) = 0;
    // Draws the queued glyphs under the current scissor with the projection (column-major
    // 4 x 4), then empties the queues.
    virtual void flush(const float* projection) = 0;
};

void ui_set_text_engine(UiTextEngine* engine);
UiTextEngine* ui_text_engine();

// The font slot layout passes for a box's font handle: handle - 1 when registered, else -1.
int ui_font_slot_of(FontHandle font);

}  // namespace quarn

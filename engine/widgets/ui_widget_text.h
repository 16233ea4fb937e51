// The text questions the editing widgets ask, answered through the UI's text interface
// (ui_text_engine()), so every widget runs with either text engine; with no engine installed
// the answers are zero. Hit tests use the shaped-line cache. Font slots: -1 for no preferred
// font; x positions in pixels from the start of a one-line text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/ui/ui.h"

namespace quarn {

// The selection and caret colours of the editing widgets, and the left button's bit.
inline constexpr Vec4f SELECTION_COLOR{0.24f, 0.52f, 1.0f, 0.35f};
inline constexpr Vec4f CARET_COLOR{0.82f, 0.84f, 0.9f, 0.95f};
inline constexpr std::uint32_t LEFT_BIT = mouse_button_bit(MouseButton::LEFT);

// Width (exact, not rounded) and height of text split at "\n".
Vec2f wt_measure_exact(std::string_view text, FontSize px, float weight, float line_height,
                       int slot);
// Width rounded up and height.
Vec2f wt_measure(std::string_view text, FontSize px, float weight, float line_height, int slot);
// The byte index at the glyph edge nearest to x.
int wt_index_from_x(std::string_view line, float x, FontSize px, float weight, int slot);
// The x of a byte index.
float wt_x_from_index(std::string_view line, int index, FontSize px, float weight, int slot);
// Appends the x ranges [x0, x1] that the bytes between a and b cover, in visual order.
void wt_selection_ranges(std::string_view line, int a, int b, std::vector<Vec2f>& out, FontSize px,
                         float weight, int slot);
// Appends the visual lines of one logical line wrapped at max_width (views into line).
void wt_wrapped_segments(std::vector<std::string_view>& out, std::string_view line, float max_width,
                         FontSize px, float weight, int slot);
// Ascent, descent and line height of the font in the slot (all 0 for no font).
LineMetrics wt_line_metrics(FontSize px, float weight, int slot);
// Spaces per tab stop of the text engine.
int wt_tab_width();

}  // namespace quarn

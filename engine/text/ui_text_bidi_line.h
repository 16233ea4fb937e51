// Bidi ordering for a line that its caller lays out as several boxes (the inline pieces of a
// markdown paragraph, each with its own font or background): the levels of the whole line
// from one paragraph direction, and the visual order of pieces of equal level. Each piece,
// shaped on its own, then shows in its run's direction, because a piece of one level holds no
// strong character of the other direction.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarn {

// Embedding levels of `text` taken as one paragraph shown on one line: one per byte (the
// bytes of a character share its level), with white space at the line's end put back on the
// paragraph's level. The direction comes from the first strong character, left to right
// without one. Returns the paragraph level: 0 (left to right) or 1. Needs no fonts.
int ui_text_line_levels(std::string_view text, std::vector<std::uint8_t>& levels);

// The visual order, leftmost first, of consecutive pieces of one line with these levels:
// from the highest level down to the lowest odd one, every maximal sequence of pieces at
// that level or above is reversed. `order` receives the pieces' indices.
void ui_text_visual_order(std::span<const std::uint8_t> levels, std::vector<int>& order);

}  // namespace quarn

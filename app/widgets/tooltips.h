// Tooltips in the theme's Panel colour, and the warning icon that explains itself in one.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ui/ui.h"

namespace tf {

// A one-line tooltip for `text` above the anchor (below it near the window's top; at the
// pointer without an anchor), shown after 500 ms of continuous hover and kept 4 px inside
// the window. Call it every frame while its owner is hovered.
void draw_tooltip(std::string_view text, std::uint32_t id, quarn::Box* anchor);

// The orange warning icon, with `message` as its tooltip. Nothing at all, not even space,
// when the message is empty. `id` tells the icons of one frame apart.
void draw_warning_icon(std::string_view id, std::string_view message);

}  // namespace tf

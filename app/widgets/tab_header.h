// The header of one tab in a row of tabs (the request's options, the response's views).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ui/ui_types.h"

namespace tf {

// The label in a box `height` px tall, 12 px padding at each side, in the text colour while
// hovered or selected and the secondary colour otherwise; under the selected one an accent
// line 24 px wider than the label. Clickable by mouse and keyboard, with the hand cursor.
// Keyed by `id` at the caller's location. Returns the header's signal.
quarn::Signal draw_tab_header(std::uint32_t id, std::string_view label, float height, bool selected,
                              quarn::UiSrcLoc loc = {});

}  // namespace tf

// The look of a row of the sidebar's lists (collections, requests, environments).
#pragma once

#include <cstdint>

#include "engine/ui/ui_types.h"

namespace tf {

// The row box: `height` px tall and as wide as the list, laid out across, rounded, with the
// hand cursor; clickable by mouse and keyboard. Keyed by `id` at `loc`, so that a row's key
// follows from its id alone when every row is made at one location.
quarn::Box* sidebar_row_box(std::uint32_t id, float height, const quarn::UiSrcLoc& loc);

// The row's background: the selected-row colour while `lit` (hovered, or the row being
// dragged), transparent otherwise.
void sidebar_row_paint(quarn::Box* row, bool lit);

}  // namespace tf

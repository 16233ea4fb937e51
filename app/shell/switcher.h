// The Ctrl+Tab switcher's list: the open tabs in most-recently-used order over a dimmed
// window. Opening, moving and committing are tab actions (app/actions/tabs); the frame loop
// commits when Ctrl is released.
#pragma once

#include <cstdint>

namespace tf {

// The id of the switcher's row at `position`.
std::uint32_t tab_switcher_row_id(std::int64_t position);

// Built by the screen in every frame in which the switcher is open and has rows. A click on
// a row commits it; a click on the dimmed window outside the panel closes without commit;
// the pointer takes the highlight only when it moved in this frame.
void draw_tab_switcher_overlay();

}  // namespace tf

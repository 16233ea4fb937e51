// The Ctrl+Tab switcher's list: the open tabs in most-recently-used order over a dimmed
// window. The shortcuts open and move it; the frame loop commits when Ctrl is released.
#pragma once

#include <cstdint>

namespace tf {

// Ctrl+Tab (+1) and Ctrl+Shift+Tab (-1): with two tabs swaps them; with more opens the
// switcher on the open tabs, most recent first, highlighting the previous tab (backwards the
// least recent one); when it is open moves the highlight. Fewer than two tabs: nothing.
void tab_switcher_start(std::int64_t direction);
// Moves the open switcher's highlight by `direction` rows, wrapping.
void tab_switcher_move(std::int64_t direction);
// Closes the Ctrl+Tab switcher; with `commit` activates the highlighted tab.
void tab_switcher_end(bool commit);
// Closes the switcher without activating anything.
void tab_switcher_close();

// The id of the switcher's row at `position`.
std::uint32_t tab_switcher_row_id(std::int64_t position);

// Built by the screen in every frame in which the switcher is open and has rows. A click on
// a row commits it; a click on the dimmed window outside the panel closes without commit;
// the pointer takes the highlight only when it moved in this frame.
void draw_tab_switcher_overlay();

}  // namespace tf

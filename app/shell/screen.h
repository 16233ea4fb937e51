// The window's screen, built on every built frame: one full-window column with the top bar,
// the row of sidebar, divider and main area, and the status bar; then the floating layers
// (tab switcher, toasts).
#pragma once

#include <cstdint>

#include "app/model/config.h"
#include "engine/ui/ui.h"

namespace tf {

// Heights of the fixed rows.
inline constexpr float TOP_BAR_HEIGHT = 64;
inline constexpr float TAB_BAR_HEIGHT = 40;
inline constexpr float STATUS_BAR_HEIGHT = 28;

// The whole screen; the frame's text colour is already pushed.
void draw_screen();
// The right-hand side of the main row: tab bar, line, the active tab's view or the empty
// state.
void draw_main_area();
// The id of the status bar's import spinner (its dots take the next eight).
inline constexpr std::uint32_t IMPORT_SPINNER_ID = 0x1A9F0C31;

// The bottom bar: Cookies, the shortcuts hint, while an import runs its busy indicator, the
// version.
void draw_status_bar();

}  // namespace tf

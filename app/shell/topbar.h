// The top bar: logo and product name (opens About), the workspace button with the workspace
// menu and its per-workspace submenu, and the Settings button.
#pragma once

#include <cstdint>

namespace tf {

inline constexpr std::uint32_t LOGO_AND_NAME_ID = 0xBFE003F6;          // "logo_and_name"
inline constexpr std::uint32_t WORKSPACE_SELECTOR_POPUP = 0x486A12BA;  // "workspace_selector"
inline constexpr std::uint32_t CREATE_WORKSPACE_NAME_INPUT = 0x18F28530;
inline constexpr std::uint32_t RENAME_WORKSPACE_NAME_INPUT = 0xC50F643E;

// Builds the bar, the workspace menu when it is open, and the submenu.
void draw_topbar();

}  // namespace tf

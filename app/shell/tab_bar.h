// The tab bar at the top of the main area: one item per open tab (method tag or icon,
// title, close button or unsaved dot), the "+" button, the environment selector, the tab
// context menu, the grow-in of new tabs and the glide that keeps the active tab in view.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/model/records.h"

namespace tf {

inline constexpr std::uint32_t TAB_CONTEXT_MENU_POPUP = 0xEEAD72B2;      // "tab_context_menu"
inline constexpr std::uint32_t ENVIRONMENT_SELECTOR_POPUP = 0xBB0A6796;  // "environment_selector"
inline constexpr std::uint32_t TABBAR_SCROLL_ANIM = 0x43ABEEF1;          // "tabbar_scroll_anim"
inline constexpr std::uint32_t RENAME_TAB_NAME_INPUT = 0xE9EBC404;       // "rename_tab_name_input"
inline constexpr std::int64_t TAB_ENTER_DURATION_NS = 180'000'000;

// Builds the whole bar; once per frame, as the main area's first row.
void draw_tab_bar();

// The width the bar assumes for `tab` (with the close button when hovered).
float measure_tab_item_width(const TabItem& tab, bool hovered);

// The name the tab shows (its record's name).
std::string_view tab_title(const TabItem& tab);

// Opens the rename dialog for the tab at `index` with its name selected; the dialog keeps the
// tab's serial.
void open_tab_rename_dialog(std::int64_t index);

// The key of the grow-in of the tab with `serial`.
std::uint32_t tab_enter_key(std::int64_t serial);

}  // namespace tf

// The sidebar: the Collections tab (header, search, the collection tree with its menus) and
// the Environments tab, the drag and drop between their rows and the overlay that shows it.
//
// The tree is windowed: its rows have fixed heights, so only the rows meeting the scrolled
// view (plus a margin) are built and spacers stand in for the rest; the focused row, the row
// whose menu is open and the row being dragged are built wherever they are. The filter's
// match flags are computed once per frame over the whole tree.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/model/records.h"
#include "app/model/sidebar_drag.h"
#include "app/widgets/theme.h"
#include "engine/ui/ui.h"

namespace tf {

// The whole sidebar for this frame (the first child of the window's main row).
void draw_sidebar();
// The sidebar's width in this frame's window: the chosen width, narrowed in a narrow window
// so that the main area keeps its room (sidebar_width_in_window).
float sidebar_shown_width();
void draw_collections_list();
void draw_environments_list();
// The drop indicator and the label that follows the pointer while a sidebar drag runs;
// called once per frame by the screen, after the tab switcher overlay.
void draw_sidebar_drag_overlay();

// The context menus, each drawn from the row it belongs to.
void draw_collection_context_menu();
void draw_request_context_menu();
void draw_environment_context_menu(std::int64_t index);

// Parts shared by both tabs: the empty state (icon, title, message, a primary button and an
// Import button of the primary label's width) and the header ("New" and "Import").
void draw_sidebar_empty_state(ICON icon, std::string_view title, std::string_view message,
                              std::string_view primary, void (*on_primary)(), void (*on_import)());
void draw_sidebar_header(void (*on_new)(), void (*on_import)());

// Ids of the sidebar's boxes (FNV-1a 32 of their id texts, Ulids in 128-bit decimal).
std::uint32_t sidebar_collection_row_id(const Collection& collection);
std::uint32_t sidebar_request_row_id(Ulid request_id);
std::uint32_t sidebar_environment_row_id(const Environment& environment);
// The keys of the row boxes with those ids (rows are made at one place each).
std::uint32_t sidebar_collection_row_key(const Collection& collection);
std::uint32_t sidebar_request_row_key(Ulid request_id);
std::uint32_t sidebar_environment_row_key(const Environment& environment);
inline constexpr std::string_view SIDEBAR_SEARCH_INPUT = "sidebar_search_input";
inline constexpr std::string_view COLLECTION_MENU = "sidebar_collection_context_menu";
inline constexpr std::string_view REQUEST_MENU = "sidebar_request_context_menu";
inline constexpr std::string_view ENVIRONMENT_MENU = "sidebar_environment_context_menu";

// Height of a collection or request row, pixels.
float sidebar_row_height();
// Rows built beyond each edge of the scrolled view.
inline constexpr int SIDEBAR_ROW_MARGIN = 8;
// Tests and the benchmark build every row when this is false.
void sidebar_set_windowing(bool on);

// Drag and drop between rows (ui_sidebar_drag.cpp).
// Arms a drag of the row `row` on its press (nothing while another drag is pending or runs,
// but the drag record is refilled).
void sidebar_arm_drag(const quarn::Box* row, SidebarDragKind kind, Collection* collection,
                      Ulid request_id, Environment* environment, std::string_view label);
// While a sidebar drag runs: offers the row (last frame's rect of `row`) as the drop target.
void sidebar_offer_drop_target(const quarn::Box* row, const SidebarDropRow& target);
// A sidebar drag is running (past the threshold).
bool sidebar_dragging();
// The drag's source row is `row`.
bool sidebar_drag_source_is(const quarn::Box* row);
// At the end of a list: applies a drop released in this frame, once.
void sidebar_finish_drop();

}  // namespace tf

// The sidebar's Environments tab: the environments of the active workspace in their stored
// order, New and Import, a menu per row, reordering by drag and drop.
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/sidebar_open.h"
#include "app/model/i18n.h"
#include "app/views/import_export.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "app/widgets/sidebar_row.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Lists the environments and turns the pointer's actions on a row into a tab, a menu or a drag.
// Each frame first forgets the drop target, then lets every row offer itself as one, and only then
// finishes the drop; that order must stay. All rows share one popup id, and the index in
// views_state tells which of them draws the menu. The location below is part of each row's box
// key, so drawing and key lookup must use the same one.
const UiSrcLoc ENVIRONMENT_ROW_LOC{};

void open_menu(std::int64_t index) {
    views_state.environment_menu_index = index;
    ui_popup_open(fnv1a32(ENVIRONMENT_MENU));
}

void draw_environment_item(Environment& environment, std::int64_t index, float height) {
    Box* row =
        sidebar_row_box(sidebar_environment_row_id(environment), height, ENVIRONMENT_ROW_LOC);
    const Signal s = ui_signal_from_box(row);
    // A press only arms the drag; whether it becomes a drag or a click is settled later.
    if (s.pressed()) {
        sidebar_arm_drag(row, SidebarDragKind::Environment, nullptr, Ulid{}, &environment,
                         environment.name);
    }
    // The row being dragged keeps its hovered look even when the pointer has left it.
    sidebar_row_paint(row, s.hovering() || sidebar_drag_source_is(row));
    push_parent(row);
    ui_spacer(size_px(4));
    ui_set_next_pref_width(size_pct(1, 0));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(
        theme_color(s.hovering() ? ThemeColor::TextSecondaryHover : ThemeColor::TextSecondary));
    ui_text_shrinkable(display_name(environment.name));
    pop_parent();
    // The three dots exist only while the row is hovered. Their id comes from the environment's
    // id, not its position, so it survives reordering.
    if (s.hovering()) {
        ui_spacer(size_px(8));
        ui_set_next_pref_width(size_children());
        ui_set_next_pref_height(size_children());
        Box* more = ui_create_box_with_id(
            Flag::MouseClickable,
            fnv1a32("environment_" + u128_to_decimal(environment.id.value) + "_more"));
        ui_box_set_hover_cursor(more, CursorKind::HAND);
        const Signal m = ui_signal_from_box(more);
        push_parent(more);
        ui_set_next_font_size(12);
        ui_set_next_text_color(
            theme_color(m.hovering() ? ThemeColor::Text : ThemeColor::TextSecondary));
        ui_text(icon_glyph(ICON::ThreeDots));
        pop_parent();
        if (m.clicked()) open_menu(index);
    }
    // The release that ends a drag must not also open the tab.
    if (s.clicked() && !sidebar_dragging()) open_environment_tab(environment);
    // The right button opens the menu on the press, without waiting for the release.
    if (s.hovering() &&
        (engine.input.mouse_buttons_pressed & mouse_button_bit(MouseButton::RIGHT)) != 0) {
        open_menu(index);
    }
    sidebar_offer_drop_target(row, {SidebarRowTarget::Environment, nullptr, {}, &environment});
    if (ui_state.open_popup_id == fnv1a32(ENVIRONMENT_MENU) &&
        views_state.environment_menu_index == index) {
        draw_environment_context_menu(index);
    }
    pop_parent();
}

}  // namespace

// Gives the key of a row's box without drawing it, from the same id and location that
// draw_environment_item uses.
std::uint32_t sidebar_environment_row_key(const Environment& environment) {
    return ui_box_key(sidebar_environment_row_id(environment), ENVIRONMENT_ROW_LOC.file,
                      ENVIRONMENT_ROW_LOC.line);
}

void draw_environments_list() {
    // Cleared every frame, so a row the pointer has left does not remain the target.
    views_state.sidebar_drag.has_target = false;
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_padding({12, 0, 12, 0});
    ui_column();
    Workspace* ws = active_workspace();
    const auto import = import_environment_from_file;
    // With no active workspace the empty state is shown too.
    if (ws && !ws->environments.empty()) {
        draw_sidebar_header(open_create_environment_dialog, import);
        ui_spacer(size_px(12));
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_column();
        const float height = sidebar_row_height();
        // Rows may open a tab or a dialog but never add or remove an environment here.
        for (std::size_t i = 0; i < ws->environments.size(); ++i) {
            draw_environment_item(*ws->environments[i], static_cast<std::int64_t>(i), height);
        }
        pop_parent();
    } else {
        draw_sidebar_empty_state(ICON::Environment, i18n_get("No environments yet"),
                                 i18n_get("Create a new environment or import one to get started"),
                                 i18n_get("New Environment"), open_create_environment_dialog,
                                 import);
    }
    pop_parent();
    // Runs after the loop, so a drop that reorders the environments cannot shift them while they
    // are walked by index.
    sidebar_finish_drop();
}

}  // namespace tf

#include "app/shell/screen.h"

#include <algorithm>

#include "app/actions/app_state.h"
#include "app/actions/imports.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/startup.h"
#include "app/shell/switcher.h"
#include "app/shell/tab_bar.h"
#include "app/shell/topbar.h"
#include "app/views/request_tab.h"
#include "app/views/ui_collection_tab.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/ui_environment_editor.h"
#include "app/views/ui_sidebar.h"
#include "app/widgets/buttons.h"
#include "app/widgets/spinner.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "base/text.h"
#include "base/version.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Axis;
using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::size_pct;
using quarn::size_px;

namespace tf {

namespace {

// The view of the active tab in a full column.
void draw_tab_view() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_column();
    TabItem& tab = state.tabs[static_cast<std::size_t>(state.active_tab_index)];
    if (tab.kind == TabKind::Request && tab.request)
        draw_request_main_area(*tab.request, tab.serial);
    if (tab.kind == TabKind::Collection && tab.collection)
        draw_collection_main_area(*tab.collection);
    if (tab.kind == TabKind::Environment && tab.environment)
        draw_environment_main_area(*tab.environment);
    pop_parent();
}

// The hint keeps this distance from the sidebar and the window's edge.
constexpr float EMPTY_STATE_SIDE_PADDING = 24;

void draw_empty_state() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_padding({EMPTY_STATE_SIDE_PADDING, 0, EMPTY_STATE_SIDE_PADDING, 0});
    quarn::ui_column();
    // The large icon stands above the hint and a space as tall as the icon below it, so the
    // hint itself is centred in the main area.
    quarn::ui_set_next_font_size(200);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::AccentSubtle));
    quarn::Box* icon = quarn::ui_text_with_id(icon_glyph(ICON::EmptyState), 0);
    // Wrapped, centred lines: the German hint is wider than a narrow main area.
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::Text));
    quarn::ui_set_next_text_align(quarn::TextAlign::Center);
    quarn::ui_text_wrapped(
        i18n_get("Open a new request tab using Ctrl+T or by pressing the + button"));
    const float icon_height =
        icon ? quarn::wt_measure(icon_glyph(ICON::EmptyState), 200, icon->font_weight,
                                 icon->line_height_mult, quarn::ui_font_slot_of(icon->font))[1]
             : 0;
    quarn::ui_spacer(size_px(icon_height));
    pop_parent();
}

// The room between the buttons and the version, which pushes the version to the right edge;
// while an import runs it holds a small spinner and the file being imported. Frames keep
// coming so that the spinner turns.
void draw_import_indicator() {
    // The row takes all the room the bar has left (it alone gives way), so the file's name
    // inside it is shortened only when that room runs out.
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    if (import_running()) {
        quarn::request_redraw();
        quarn::ui_spacer(size_px(16));
        draw_spinner(IMPORT_SPINNER_ID, 14);
        quarn::ui_spacer(size_px(6));
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        quarn::ui_text_shrinkable(
            log_sprintf(i18n_get("Importing %s…"), display_name(import_current_file())));
    }
    pop_parent();
}

}  // namespace

void draw_main_area() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_column();
    draw_tab_bar();
    BORDER_H();
    const bool has_active = state.active_tab_index >= 0 &&
                            state.active_tab_index < static_cast<std::int64_t>(state.tabs.size());
    if (has_active) {
        draw_tab_view();
    } else {
        draw_empty_state();
    }
    pop_parent();
}

void draw_status_bar() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_px(STATUS_BAR_HEIGHT));
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Panel));
    quarn::ui_set_next_flags(Flag::DrawBackground);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_padding({4, 0, 4, 0});
    quarn::ui_row();
    if (draw_button_with_box(i18n_get("Cookies"), ButtonVariant::LinkGrey, ButtonSize::Small, true,
                             ICON::Cookie)
            .clicked) {
        open_cookie_manager(state.records.active_workspace_index);
    }
    quarn::ui_spacer(size_px(8));
    if (draw_button_with_box(i18n_get("Ctrl+/ for shortcuts"), ButtonVariant::LinkGrey,
                             ButtonSize::Small)
            .clicked &&
        ui_active_dialog() != SHORTCUTS_DIALOG) {
        ui_dialog_open(SHORTCUTS_DIALOG);
    }
    draw_import_indicator();
    // A shortened file name still keeps its distance from the version.
    quarn::ui_spacer(size_px(12));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    quarn::ui_text_with_id(VERSION_TEXT, 0);
    pop_parent();
}

namespace {

// While a document of an older build is read whole, its tabs are yet to arrive and would move
// the tab strip and the screen under the pointer: a layer over the window takes every click,
// and says why.
void draw_saved_tabs_arriving() {
    if (!startup_session_takes_no_clicks()) return;
    quarn::ui_set_next_fixed_x(0);
    quarn::ui_set_next_fixed_y(0);
    quarn::ui_set_next_fixed_width(quarn::ui_state.window_size[0]);
    quarn::ui_set_next_fixed_height(quarn::ui_state.window_size[1]);
    quarn::ui_set_next_flags(Flag::FloatingX | Flag::FloatingY | Flag::MouseClickable |
                             Flag::DrawBackground);
    quarn::ui_set_next_background_color({0, 0, 0, 0.12f});
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    Box* layer = quarn::ui_column(fnv1a32("saved_tabs_arriving"));
    quarn::ui_signal_from_box(layer);
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Surface));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(12);
    quarn::ui_set_next_pref_width(quarn::size_children());
    quarn::ui_set_next_pref_height(quarn::size_children());
    quarn::ui_set_next_padding({20, 20, 16, 16});
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_column();
    draw_loading_spinner();
    quarn::ui_spacer(quarn::size_px(12));
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    quarn::ui_text_sized(i18n_get("Opening your saved tabs…"), 14);
    pop_parent();
    pop_parent();
    // The spinner turns until the tabs are in.
    quarn::request_redraw();
}

}  // namespace

void draw_screen() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Background));
    quarn::ui_set_next_flags(Flag::DrawBackground);
    quarn::ui_column();
    draw_topbar();
    BORDER_H();

    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_row();
    draw_sidebar();
    // The divider moves the width shown, up to what the window leaves; a drag makes that the
    // chosen width. A narrow window alone changes nothing chosen.
    float shown = sidebar_shown_width();
    const float shown_before = shown;
    const float most = sidebar_width_in_window(SIDEBAR_MAX_WIDTH, quarn::ui_state.window_size[0]);
    quarn::SplitDivider divider =
        quarn::ui_split_divider(Axis::X, &shown, SIDEBAR_MIN_WIDTH, most, 7);
    if (shown != shown_before) state.config.sidebar_width = shown;
    if (divider.line) {
        quarn::Signal grab = quarn::ui_signal_from_box(divider.grab);
        divider.line->background_color =
            theme_color(grab.hovering() || grab.active() ? ThemeColor::Accent : ThemeColor::Border);
    }
    draw_main_area();
    pop_parent();

    BORDER_H();
    draw_status_bar();
    pop_parent();

    // The floating layers above the screen, in this order.
    draw_dialogs();
    draw_tab_switcher_overlay();
    draw_sidebar_drag_overlay();
    draw_saved_tabs_arriving();
    draw_toasts();
}

}  // namespace tf

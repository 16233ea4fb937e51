#include "app/shell/topbar.h"

#include <string>
#include <string_view>

#include "app/actions/app_state.h"
#include "app/actions/record_edits.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/shell_state.h"
#include "app/views/ui_cookie_manager.h"
#include "app/widgets/buttons.h"
#include "app/widgets/menus.h"
#include "app/widgets/theme.h"
#include "app/widgets/tooltips.h"
#include "base/text.h"
#include "engine/ui/ui_draw.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::push_parent;
using quarn::Signal;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

namespace {

std::uint32_t workspace_id(std::string_view prefix, const Workspace& w) {
    return quarn::ui_id(std::string(prefix) + u128_to_decimal(w.id.value));
}

enum class SubmenuChoice { None, Rename, Cookies, Delete };

SubmenuChoice draw_workspace_submenu(Box* anchor, std::int64_t j) {
    const Workspace& w = state.records.workspaces[static_cast<std::size_t>(j)];
    context_menu_style();
    // 100 px, or wider where a label needs it ("Umbenennen" in German).
    const float width =
        context_menu_width({i18n_get("Rename"), i18n_get("Cookies"), i18n_get("Delete")}, 100);
    Box* menu = quarn::ui_floating_menu_begin(anchor, workspace_id("workspace_menu_", w), width);
    if (!menu) return SubmenuChoice::None;
    // Down, Up and Tab stay in the submenu while its item has the focus; Left gives the focus
    // back to its row. One just opened by its "..." takes the focus.
    quarn::ui_nav_confine(menu, anchor);
    if (shell_state.workspace_submenu_takes_focus) quarn::ui_nav_enter(menu);
    shell_state.workspace_submenu_takes_focus = false;
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    SubmenuChoice choice = SubmenuChoice::None;
    auto item = [&](std::string_view prefix, std::string_view label, ThemeColor color,
                    SubmenuChoice c, bool first) {
        if (!first) quarn::ui_spacer(size_px(4));
        // Enter and Space press the item whose focus is drawn (the submenu takes the keys).
        const Signal s = draw_menu_row(workspace_id(prefix, w), 8, 4, true, false);
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_text_color(theme_color(color));
        quarn::ui_text_with_id(i18n_get(label), 0);
        pop_parent();
        if (s.clicked()) choice = c;
    };
    item("workspace_rename_", i18n_noop("Rename"), ThemeColor::TextSecondary, SubmenuChoice::Rename,
         true);
    item("workspace_cookies_", i18n_noop("Cookies"), ThemeColor::TextSecondary,
         SubmenuChoice::Cookies, false);
    if (j > 0)
        item("workspace_delete_", i18n_noop("Delete"), ThemeColor::Error, SubmenuChoice::Delete,
             false);
    pop_parent();
    pop_parent();
    return choice;
}

void draw_workspace_menu(Box* anchor) {
    ShellState& sh = shell_state;
    context_menu_style();
    if (!quarn::ui_popup_begin(WORKSPACE_SELECTOR_POPUP, anchor)) return;
    quarn::ui_set_next_pref_width(size_px(225));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();

    const std::int64_t a = state.records.active_workspace_index;
    std::int64_t switch_to = -1;
    std::int64_t submenu_of = -1;
    SubmenuChoice submenu_choice = SubmenuChoice::None;
    for (std::size_t i = 0; i < state.records.workspaces.size(); ++i) {
        const auto j = static_cast<std::int64_t>(i);
        const Workspace& w = state.records.workspaces[i];
        bool expanded =
            !sh.workspace_menu_expanded_id.is_zero() && sh.workspace_menu_expanded_id == w.id;
        if (i > 0) quarn::ui_spacer(size_px(6));
        const Signal row = draw_menu_row(workspace_id("workspace_", w), 8, 4, true, false);
        if (j == a) quarn::ui_nav_prefer(row.box);  // the menu opens at the active workspace
        const ThemeColor text = j == a ? ThemeColor::Text : ThemeColor::TextSecondary;
        if (j == 0) {
            draw_glyph(ICON::Lock, 16, text);
        } else {
            quarn::ui_spacer(size_px(16));
        }
        quarn::ui_spacer(size_px(12));
        draw_shrinkable_name(w.name, text);
        if (j == a && !expanded && !row.hovering()) {
            quarn::ui_spacer(size_px(8));
            draw_glyph(ICON::Check, 16, ThemeColor::AccentText);
        }
        if (row.hovering() || expanded) {
            quarn::ui_spacer(size_px(8));
            quarn::ui_set_next_font_size(12);
            quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
            quarn::ui_set_next_pref_width({quarn::SizeKind::TextContent, 0, 1});
            quarn::ui_set_next_pref_height({quarn::SizeKind::TextContent, 0, 1});
            Box* icon = quarn::ui_create_box_with_id(Flag::MouseClickable | Flag::DrawText,
                                                     workspace_id("actions_workspace_icon_", w));
            quarn::ui_box_equip_display_string(icon, icon_glyph(ICON::ThreeDots));
            quarn::ui_box_set_hover_cursor(icon, quarn::CursorKind::HAND);
            const Signal s = quarn::ui_signal_from_box(icon);
            if (s.hovering()) {
                icon->text_color = theme_color(ThemeColor::TextSecondaryHover);
                draw_tooltip(i18n_get("Workspace Actions"), 0, icon);
            }
            // The submenu opens in this very frame, so that it has the keys from the next.
            if (s.clicked()) {
                sh.workspace_menu_expanded_id = expanded ? Ulid{} : w.id;
                expanded = !expanded;
                sh.workspace_submenu_takes_focus = expanded;
            }
        }
        pop_parent();
        if (row.clicked() && j != a) switch_to = j;
        if (expanded) {
            const SubmenuChoice c = draw_workspace_submenu(row.box, j);
            if (c != SubmenuChoice::None) {
                submenu_choice = c;
                submenu_of = j;
            }
        }
    }
    quarn::ui_spacer(size_px(6));
    const bool create =
        draw_button_with_box(i18n_get("Create Workspace"), ButtonVariant::LinkColored,
                             ButtonSize::Small, true, ICON::Plus)
            .clicked;
    pop_parent();
    pop_parent();

    if (switch_to >= 0) {
        sh.workspace_menu_expanded_id = Ulid{};
        quarn::ui_popup_close();
        switch_workspace(switch_to);
    }
    if (submenu_choice != SubmenuChoice::None) {
        const Workspace& w = state.records.workspaces[static_cast<std::size_t>(submenu_of)];
        sh.workspace_menu_expanded_id = Ulid{};
        quarn::ui_popup_close();
        switch (submenu_choice) {
            case SubmenuChoice::Rename:
                sh.workspace_name_text = w.name;
                ui_dialog_open(RENAME_WORKSPACE_DIALOG);
                quarn::ui_focus_text_input(RENAME_WORKSPACE_NAME_INPUT, true);
                sh.workspace_dialog_index = submenu_of;
                break;
            case SubmenuChoice::Cookies:
                open_cookie_manager(submenu_of);
                break;
            case SubmenuChoice::Delete:
                ui_dialog_open(DELETE_WORKSPACE_DIALOG);
                sh.workspace_dialog_index = submenu_of;
                break;
            case SubmenuChoice::None:
                break;
        }
    }
    if (create) {
        sh.workspace_name_text.clear();
        quarn::ui_popup_close();
        ui_dialog_open(CREATE_WORKSPACE_DIALOG);
        quarn::ui_focus_text_input(CREATE_WORKSPACE_NAME_INPUT, false);
    }
}

}  // namespace

void draw_topbar() {
    // The bar.
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_px(64));
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Panel));
    quarn::ui_set_next_flags(Flag::DrawBackground);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_padding(18, 0, 18, 0);

    // The inner row, which yields to the bar's width.
    quarn::ui_set_next_pref_width({quarn::SizeKind::ChildrenSum, 0, 0});
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();

    // The logo and name, which open the About dialog.
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    Box* logo_row = quarn::ui_create_box_with_id(Flag::MouseClickable, LOGO_AND_NAME_ID);
    quarn::ui_box_set_hover_cursor(logo_row, quarn::CursorKind::HAND);
    const Signal logo_signal = quarn::ui_signal_from_box(logo_row);
    push_parent(logo_row);
    quarn::ui_set_next_pref_width(size_px(30));
    quarn::ui_set_next_pref_height(size_px(30));
    if (shell_state.logo_texture != 0) {
        quarn::ui_image(shell_state.logo_texture);
    } else {
        quarn::ui_create_box_with_id({}, 0);  // the logo did not load: its place stays empty
    }
    quarn::ui_spacer(size_px(10));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_font_weight(500);
    quarn::ui_text_with_id("Tallowfern", 0);
    pop_parent();
    if (logo_signal.clicked()) ui_dialog_open(ABOUT_DIALOG);

    quarn::ui_spacer(size_px(24));

    // The workspace button, in a row that takes the width the logo and the settings button
    // leave: the button fits its name there, and shrinks (the name cut with an ellipsis) when
    // the name is wider than that room, so that the settings button stays in the window.
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0});
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const Workspace* active = active_workspace();
    Box* workspace_button =
        draw_dropdown_button(0, active ? std::string_view(active->name) : "", false);
    if (quarn::ui_signal_from_box(workspace_button).clicked()) {
        quarn::ui_popup_open(WORKSPACE_SELECTOR_POPUP);
        // A submenu kept from the last opening is shown, but the menu's rows have the keys.
        shell_state.workspace_submenu_takes_focus = false;
    }
    pop_parent();

    // Its menu, while open.
    if (ui_state.open_popup_id == WORKSPACE_SELECTOR_POPUP) draw_workspace_menu(workspace_button);

    // The settings button at the right end.
    if (draw_icon_button(ICON::Settings, 20, ButtonVariant::SecondaryGrey,
                         IconButtonSize::ExtraSmall, i18n_get("Settings"))) {
        // A number typed last time but never committed (the dialog was dismissed while its
        // field had the focus) shows the setting in force again, not the dropped text.
        settings_texts_fill(state.config);
        ui_dialog_open(SETTINGS_DIALOG);
    }

    pop_parent();
    pop_parent();
}

}  // namespace tf

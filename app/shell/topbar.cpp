#include "app/shell/topbar.h"

#include <string>
#include <string_view>

#include "app/actions/app_state.h"
#include "app/actions/record_edits.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/shell_state.h"
#include "app/views/ui_cookie_manager.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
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

// A row that fills its parent's width and fits its height, pushed as parent.
void full_width_row() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
}

void glyph(ICON icon, std::int32_t size, ThemeColor color) {
    quarn::ui_set_next_font_size(size);
    quarn::ui_set_next_text_color(theme_color(color));
    quarn::ui_text_with_id(icon_glyph(icon), 0);
}

void shrinkable_name(std::string_view name, ThemeColor color) {
    full_width_row();
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(color));
    quarn::ui_text_shrinkable(display_name(name));
    pop_parent();
}

// A dropdown button: the name, a gap and the chevron. The picker's fills its parent; the top
// bar's fits its name but gives up width when the bar is too narrow. Either way the name is
// cut with an ellipsis rather than widen the button past its room.
Box* dropdown_button(std::uint32_t id, std::string_view name, bool full_width) {
    quarn::ui_set_next_pref_width(full_width ? size_pct(1.0f)
                                             : quarn::BoxSize{quarn::SizeKind::ChildrenSum, 0, 0});
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Background));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    quarn::BoxFlags flags = Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable;
    if (!full_width) flags = flags | Flag::KeyboardClickable;
    Box* button = quarn::ui_create_box_with_id(flags, id);
    quarn::ui_box_set_hover_cursor(button, quarn::CursorKind::HAND);
    const Signal s = quarn::ui_signal_from_box(button);
    push_parent(button);
    quarn::ui_padding(12, 6, 12, 6);
    if (full_width) {
        shrinkable_name(name, ThemeColor::TextSecondary);
    } else {
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        quarn::ui_text_shrinkable(display_name(name));
    }
    quarn::ui_spacer(size_px(12));
    glyph(ICON::Chevron, 16, ThemeColor::TextSecondary);
    pop_parent();
    if (s.hovering()) button->background_color = theme_color(ThemeColor::SurfaceHover);
    return button;
}

void popup_frame_style() {
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Surface));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(8);
}

// A hoverable, clickable row of width 100%; returns its signal, the row pushed.
Signal menu_row(std::uint32_t id, float pad_x, float pad_y, bool keyboard, bool highlighted) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    // Hoverable as well, so that it stays hovered while the pointer is on its actions icon.
    quarn::BoxFlags flags = Flag::DrawBackground | Flag::MouseClickable | Flag::MouseHoverable;
    if (keyboard) flags = flags | Flag::KeyboardClickable;
    Box* row = quarn::ui_create_box_with_id(flags, id);
    quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
    const Signal s = quarn::ui_signal_from_box(row);
    row->background_color =
        s.hovering() || highlighted ? theme_color(ThemeColor::SurfaceHover) : TRANSPARENT_COLOR;
    push_parent(row);
    quarn::ui_padding(pad_x, pad_y, pad_x, pad_y);
    return s;
}

enum class SubmenuChoice { None, Rename, Cookies, Delete };

SubmenuChoice draw_workspace_submenu(Box* anchor, std::int64_t j) {
    const Workspace& w = state.records.workspaces[static_cast<std::size_t>(j)];
    popup_frame_style();
    Box* menu = quarn::ui_floating_menu_begin(anchor, workspace_id("workspace_menu_", w), 100);
    if (!menu) return SubmenuChoice::None;
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    SubmenuChoice choice = SubmenuChoice::None;
    auto item = [&](std::string_view prefix, std::string_view label, ThemeColor color,
                    SubmenuChoice c, bool first) {
        if (!first) quarn::ui_spacer(size_px(4));
        const Signal s = menu_row(workspace_id(prefix, w), 8, 4, false, false);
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
    popup_frame_style();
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
        const bool expanded =
            !sh.workspace_menu_expanded_id.is_zero() && sh.workspace_menu_expanded_id == w.id;
        if (i > 0) quarn::ui_spacer(size_px(6));
        const Signal row = menu_row(workspace_id("workspace_", w), 8, 4, true, false);
        const ThemeColor text = j == a ? ThemeColor::Text : ThemeColor::TextSecondary;
        if (j == 0) {
            glyph(ICON::Lock, 16, text);
        } else {
            quarn::ui_spacer(size_px(16));
        }
        quarn::ui_spacer(size_px(12));
        shrinkable_name(w.name, text);
        if (j == a && !expanded && !row.hovering()) {
            quarn::ui_spacer(size_px(8));
            glyph(ICON::Check, 16, ThemeColor::AccentText);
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
            if (s.clicked()) sh.workspace_menu_expanded_id = expanded ? Ulid{} : w.id;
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
    Box* workspace_button = dropdown_button(0, active ? std::string_view(active->name) : "", false);
    if (quarn::ui_signal_from_box(workspace_button).clicked()) {
        quarn::ui_popup_open(WORKSPACE_SELECTOR_POPUP);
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

void draw_workspace_picker() {
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    const std::int64_t target = views_state.move_target_workspace_index;
    const std::string_view shown =
        target >= 0 && target < count
            ? std::string_view(state.records.workspaces[static_cast<std::size_t>(target)].name)
            : std::string_view();
    Box* button = dropdown_button(WORKSPACE_MOVE_PICKER, shown, true);
    if (quarn::ui_signal_from_box(button).clicked()) quarn::ui_popup_open(WORKSPACE_MOVE_PICKER);

    popup_frame_style();
    if (!quarn::ui_popup_begin(WORKSPACE_MOVE_PICKER, button)) return;
    quarn::ui_set_next_pref_width(size_px(432));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    std::int64_t picked = -1;
    bool first = true;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i == state.records.active_workspace_index) continue;
        const Workspace& w = state.records.workspaces[static_cast<std::size_t>(i)];
        if (!first) quarn::ui_spacer(size_px(6));
        first = false;
        const bool s = i == target;
        const Signal row = menu_row(workspace_id("ws_pick_", w), 8, 4, false, s);
        full_width_row();
        shrinkable_name(w.name, s ? ThemeColor::Text : ThemeColor::TextSecondary);
        if (s) {
            quarn::ui_spacer(size_px(8));
            glyph(ICON::Check, 16, ThemeColor::AccentText);
        }
        pop_parent();
        pop_parent();
        if (row.clicked()) picked = i;
    }
    pop_parent();
    pop_parent();
    if (picked >= 0) {
        views_state.move_target_workspace_index = picked;
        quarn::ui_popup_close();
    }
}

}  // namespace tf

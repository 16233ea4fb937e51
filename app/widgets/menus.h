// Context menus, choice popups and dropdown buttons: the look of their popup and their rows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "app/widgets/theme.h"
#include "engine/ui/ui_types.h"

namespace tf {

// Sets the popup's look for the next box: call it right before ui_popup_begin.
void context_menu_style();

// The width of a menu column of rows with these labels (padding included): at least `least`,
// wider when a label needs it, so no label is cut in any language.
float context_menu_width(std::initializer_list<std::string_view> labels, float least);

// One row of a context menu, keyed by the whole `id` (no label convention); a danger row's
// label is in the Error colour. Returns clicked.
bool draw_context_menu_item(std::string_view id, std::string_view label, bool danger);

// What a choice row shows: its label in `color` (at `font_weight`; 0 keeps the current
// weight); the current choice is followed at the right edge by a check mark when `check_mark`
// (a list whose button shows the value may tell it by the colour alone).
struct PopupChoice {
    std::string_view label;
    ThemeRgba color{};
    float font_weight = 0;
    bool check_mark = false;
};

// One row of a popup that picks one of a few values (a method, an authorization type, a
// field's type): as wide as its column, highlighted and with the hand cursor under the pointer,
// clickable by keyboard. `current` marks the value the list's owner holds: the list opens with
// the keyboard focus on it. Keyed by `id` at the caller's location. Returns clicked.
bool draw_popup_choice_row(std::uint32_t id, const PopupChoice& choice, bool current,
                           quarn::UiSrcLoc loc = {});

// A dropdown button: the name, a gap and the chevron. A full-width one fills its parent;
// the other fits its name but gives up width when its room is too narrow, and takes the
// keyboard too. Either way the name is cut with an ellipsis rather than widen the button
// past its room. Returns the button; the caller reads its signal.
quarn::Box* draw_dropdown_button(std::uint32_t id, std::string_view name, bool full_width);

// A hoverable, clickable row of a popup, of width 100% and with this padding, highlighted
// under the pointer or when `highlighted`; `keyboard` makes it keyboard clickable too.
// Returns its signal with the row pushed as parent (the caller pops it).
quarn::Signal draw_menu_row(std::uint32_t id, float pad_x, float pad_y, bool keyboard,
                            bool highlighted);

// A row that fills its parent's width and fits its height, pushed as parent.
void full_width_row();
// A name on one line in `color` at 14 px, cut with an ellipsis where its row ends.
void draw_shrinkable_name(std::string_view name, ThemeColor color);
// One icon of the icon font at `size` px in `color`.
void draw_glyph(ICON icon, std::int32_t size, ThemeColor color);

}  // namespace tf

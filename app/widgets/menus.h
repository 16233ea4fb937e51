// Context menus and choice popups: the look of their popup and their rows.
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
// weight), followed at the right edge by a check mark when `checked`.
struct PopupChoice {
    std::string_view label;
    ThemeRgba color{};
    float font_weight = 0;
    bool checked = false;
};

// One row of a popup that picks one of a few values (a method, an authorization type, a
// field's type): as wide as its column, highlighted and with the hand cursor under the pointer,
// clickable by keyboard. Keyed by `id` at the caller's location. Returns clicked.
bool draw_popup_choice_row(std::uint32_t id, const PopupChoice& choice, quarn::UiSrcLoc loc = {});

}  // namespace tf

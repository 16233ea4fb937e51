// Context menus: the look of their popup and their rows.
#pragma once

#include <initializer_list>
#include <string_view>

namespace tf {

// Sets the popup's look for the next box: call it right before ui_popup_begin.
void context_menu_style();

// The width of a menu column of rows with these labels (padding included): at least `least`,
// wider when a label needs it, so no label is cut in any language.
float context_menu_width(std::initializer_list<std::string_view> labels, float least);

// One row of a context menu, keyed by the whole `id` (no label convention); a danger row's
// label is in the Error colour. Returns clicked.
bool draw_context_menu_item(std::string_view id, std::string_view label, bool danger);

}  // namespace tf

// Context menus: the look of their popup and their rows.
#pragma once

#include <string_view>

namespace tf {

// Sets the popup's look for the next box: call it right before ui_popup_begin.
void context_menu_style();

// One row of a context menu, keyed by the whole `id` (no label convention); a danger row's
// label is in the Error colour. Returns clicked.
bool draw_context_menu_item(std::string_view id, std::string_view label, bool danger);

}  // namespace tf

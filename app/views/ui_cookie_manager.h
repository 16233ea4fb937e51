// The Cookies dialog (a workspace's cookie jar: list, Edit, Delete, Add Cookie, Clear All)
// and the Add Cookie / Edit Cookie dialog, both drawn in the dialog frame from the shell's
// registry, and their ids.
#pragma once

#include <cstdint>
#include <string>

#include "app/logic/cookie_editor_state.h"
#include "app/widgets/dialog_frame.h"

namespace tf {

inline constexpr DialogId COOKIE_MANAGER_DIALOG = ui_dialog_id("cookie_manager_dialog");
inline constexpr DialogId COOKIE_EDIT_DIALOG = ui_dialog_id("cookie_edit_dialog");

void draw_cookie_manager_dialog();
void draw_cookie_editor_dialog();

// Shows the Cookies dialog of workspace `workspace_index`.
void open_cookie_manager(std::int64_t workspace_index);

// Fills the editor from `cookie` (copied), or for a new cookie when null, and opens it with
// the Domain input focused.
void open_cookie_editor(const Cookie* cookie);

// The height of one cookie row as drawn: its padding, a line at 14 px and one at 12 px.
float cookie_row_height();
// The list's height for n cookies: the rows and the 4 px gaps between them, at most 320.
float cookie_list_height(std::size_t n);

// Input ids of the editor's five fields.
std::uint32_t cookie_edit_input_id(int field);

}  // namespace tf

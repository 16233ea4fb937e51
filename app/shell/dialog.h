// The modal dialog frame and the registry of every dialog of the program.
//
// At most one dialog is open: its id is ui_state.active_dialog_id (0: none). Each frame the
// screen calls draw_dialogs once, after the status bar and before the overlays; it calls
// draw_dialog for every registry entry in order, and only the open one draws: a backdrop over
// the whole window (a click on it, or Escape, closes the dialog at the next frame start) and
// a panel centred horizontally `top` pixels below the window's top edge, holding the body.
//
// Opening: fill the dialog's state fields, ui_dialog_open(id), then focus its name field
// (ui_focus_text_input) when it has one. Bodies end their dialog with ui_dialog_close.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tf {

// A dialog's id: FNV-1a 32 of its id name.
constexpr std::uint32_t ui_dialog_id(std::string_view name) {
    return fnv1a32(name);
}

inline constexpr std::uint32_t SETTINGS_DIALOG = ui_dialog_id("settings_dialog");
inline constexpr std::uint32_t COOKIE_MANAGER_DIALOG = ui_dialog_id("cookie_manager_dialog");
inline constexpr std::uint32_t COOKIE_EDIT_DIALOG = ui_dialog_id("cookie_edit_dialog");
inline constexpr std::uint32_t CREATE_WORKSPACE_DIALOG = ui_dialog_id("create_workspace_dialog");
inline constexpr std::uint32_t RENAME_WORKSPACE_DIALOG = ui_dialog_id("rename_workspace_dialog");
inline constexpr std::uint32_t DELETE_WORKSPACE_DIALOG = ui_dialog_id("delete_workspace_dialog");
inline constexpr std::uint32_t CREATE_COLLECTION_DIALOG = ui_dialog_id("create_collection_dialog");
inline constexpr std::uint32_t RENAME_COLLECTION_DIALOG = ui_dialog_id("rename_collection_dialog");
inline constexpr std::uint32_t DELETE_COLLECTION_DIALOG = ui_dialog_id("delete_collection_dialog");
inline constexpr std::uint32_t MOVE_COLLECTION_DIALOG = ui_dialog_id("move_collection_dialog");
inline constexpr std::uint32_t RENAME_REQUEST_DIALOG = ui_dialog_id("rename_request_dialog");
inline constexpr std::uint32_t DELETE_REQUEST_DIALOG = ui_dialog_id("delete_request_dialog");
inline constexpr std::uint32_t SAVE_REQUEST_DIALOG = ui_dialog_id("save_request_dialog");
inline constexpr std::uint32_t CLOSE_TAB_CONFIRM_DIALOG = ui_dialog_id("close_tab_confirm_dialog");
inline constexpr std::uint32_t RENAME_TAB_DIALOG = ui_dialog_id("rename_tab_dialog");
inline constexpr std::uint32_t CREATE_ENVIRONMENT_DIALOG =
    ui_dialog_id("create_environment_dialog");
inline constexpr std::uint32_t RENAME_ENVIRONMENT_DIALOG =
    ui_dialog_id("rename_environment_dialog");
inline constexpr std::uint32_t DELETE_ENVIRONMENT_DIALOG =
    ui_dialog_id("delete_environment_dialog");
inline constexpr std::uint32_t MOVE_ENVIRONMENT_DIALOG = ui_dialog_id("move_environment_dialog");
inline constexpr std::uint32_t CURL_COMMAND_DIALOG = ui_dialog_id("curl_command_dialog");
inline constexpr std::uint32_t ABOUT_DIALOG = ui_dialog_id("about_dialog");
inline constexpr std::uint32_t SHORTCUTS_DIALOG = ui_dialog_id("shortcuts_dialog");

// What a dialog draws inside its panel (title, fields, buttons).
using DialogBody = void (*)();

// One row of the registry. A dialog whose body is not part of the program yet has none: its
// panel is drawn empty.
struct DialogEntry {
    std::string_view name;  // id name
    std::uint32_t id;       // ui_dialog_id(name)
    float width;            // of the content column, pixels
    float top;              // distance of the panel from the window's top edge, pixels
    DialogBody body;
};

// The 22 dialogs in drawing order.
std::span<const DialogEntry> dialog_registry();
// The registry row of `id`; nullptr for an id that names no dialog.
const DialogEntry* dialog_entry(std::uint32_t id);

// Draws the dialog when `id` is the open one, else nothing: the backdrop (black at half
// opacity over the whole window, on the dialog layer), the panel at x = max(0, (W - width) / 2)
// and y = top, so a window narrower than the dialog shows its left edge, and in it a `width`
// wide column with the Surface background and 24 px padding around the body. Only between
// ui_begin_build and ui_end_build.
void draw_dialog(std::uint32_t id, float width, float top, DialogBody body);
// draw_dialog for every registry entry, in order.
void draw_dialogs();

// Pieces the dialog bodies share: the title line, a muted wrapped note, and a text with its
// first "%s" replaced by a name.
void dialog_title(std::string_view text);
void dialog_muted_wrapped(std::string_view text);
std::string dialog_format_name(std::string_view format, std::string_view name);

// Opens dialog `id` (nothing when it is already open). Over the plain screen (no dialog, no
// popup open) the keyboard focus is saved and cleared and the text focus dropped; opening
// over another dialog replaces it and keeps the focus saved by the first.
void ui_dialog_open(std::uint32_t id);
// Closes the open dialog; with no popup open the saved keyboard focus comes back.
void ui_dialog_close();
// The open dialog's id, 0 when none.
std::uint32_t ui_active_dialog();

}  // namespace tf

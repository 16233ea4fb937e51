// The registry of every dialog of the program: drawing order, sizes and bodies, drawn in the
// frame of app/widgets/dialog_frame.h; and the ids of the shell's own dialogs. The views'
// dialogs have their ids beside their bodies (app/views/record_dialogs.h, ui_cookie_manager.h,
// curl_dialog.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/views/curl_dialog.h"
#include "app/widgets/dialog_frame.h"

namespace tf {

inline constexpr DialogId SETTINGS_DIALOG = ui_dialog_id("settings_dialog");
inline constexpr DialogId CREATE_WORKSPACE_DIALOG = ui_dialog_id("create_workspace_dialog");
inline constexpr DialogId RENAME_WORKSPACE_DIALOG = ui_dialog_id("rename_workspace_dialog");
inline constexpr DialogId DELETE_WORKSPACE_DIALOG = ui_dialog_id("delete_workspace_dialog");
inline constexpr DialogId SAVE_REQUEST_DIALOG = ui_dialog_id("save_request_dialog");
inline constexpr DialogId CLOSE_TAB_CONFIRM_DIALOG = ui_dialog_id("close_tab_confirm_dialog");
inline constexpr DialogId RENAME_TAB_DIALOG = ui_dialog_id("rename_tab_dialog");
// CURL_COMMAND_DIALOG is the views' own, in app/views/curl_dialog.h.
inline constexpr DialogId ABOUT_DIALOG = ui_dialog_id("about_dialog");
inline constexpr DialogId SHORTCUTS_DIALOG = ui_dialog_id("shortcuts_dialog");

// One row of the registry. A dialog whose body is not part of the program yet has none: its
// panel is drawn empty.
struct DialogEntry {
    constexpr DialogEntry(DialogId dialog, float width, float top, DialogBody body)
        : name(dialog.name), id(dialog.id), width(width), top(top), body(body) {}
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

// draw_dialog for every registry entry, in order.
void draw_dialogs();

}  // namespace tf

// The bodies of the shell's own dialogs (drawn from the registry of app/shell/dialog.h) and the
// ids of their inputs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/actions/tabs.h"
#include "app/model/records.h"

namespace tf {

inline constexpr std::uint32_t SAVE_REQUEST_NAME_INPUT = 0x7AF83197;  // "save_request_name_input"
inline constexpr std::uint32_t SAVE_PICKER_SCROLLBAR = 0xE7C3615E;    // "save_picker_scrollbar"

// Unsaved changes and renaming a tab.
void draw_rename_dialog();
void draw_unsaved_changes_dialog();
// Opens or closes the unsaved-changes and Save to Collection dialogs as a step of the close
// flow asks (what the tab action returned).
void show_close_flow_dialog(CloseFlowDialog next);
// Closing tabs from the tab bar and the keyboard: begin_close_tabs, then the dialog it asks for.
void close_tabs(std::span<const std::int64_t> indices, std::int64_t activate_after);
// Ctrl+T and the tab bar's "+": a new request tab, made active, whose URL input has the
// keyboard focus; the session is saved at once.
void new_focused_request_tab();

// Workspaces.
void draw_create_workspace_dialog();
void draw_rename_workspace_dialog();
void draw_delete_workspace_dialog();

// Save to Collection and its collection tree.
void draw_save_to_collection_dialog();
void draw_save_picker_item(Collection* collection, std::int64_t depth);

// Settings, About and Keyboard Shortcuts.
// A committed number field: the text parsed (the current value when empty or unparsable),
// clamped to [lo, hi], written back into `text` in decimal; returns the value.
std::int64_t settings_commit_number(std::string& text, std::int64_t current, std::int64_t lo,
                                    std::int64_t hi);
void draw_settings_dialog();
// Every frame before the dialogs are drawn: when Settings closed since the last frame (any
// way), its number fields apply what was typed.
void settings_dialog_follow_close();
void draw_about_dialog();
void draw_shortcuts_dialog();

}  // namespace tf

// The shell's own UI state across frames: its dialogs' buffers and targets, the tab bar, the
// top bar and the Save to Collection picker, the Ctrl+Tab switcher, the tabs growing in. The
// main thread owns it; nothing below the shell reads it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/model/records.h"

namespace tf {

struct Config;

struct ShellState {
    std::string settings_timeout_text;
    std::string settings_tab_width_text;
    bool settings_shown = false;  // Settings was drawn last frame (its fields apply on close)
    std::string workspace_name_text;
    std::int64_t workspace_dialog_index = 0;       // Rename / Delete Workspace
    Collection* save_dialog_collection = nullptr;  // picked in Save to Collection
    std::string save_request_name_text;
    std::int64_t rename_tab_serial = 0;  // the tab Rename names; 0: none
    std::string rename_tab_text;

    // Tab bar: the active index it last scrolled for, the offset its strip glides to and
    // whether the glide runs; the tab whose context menu is open.
    std::int64_t tab_bar_last_active_tab = 0;
    // What the glide's target was last set from (the width left for the tabs and the room
    // the strip had, the active tab by serial, where it stood from the widths the bar assumes,
    // the width of all the tabs): a change of any of them sets it again.
    float tab_bar_last_width = -1;
    float tab_bar_last_room = -1;
    std::int64_t tab_bar_last_active_serial = 0;
    float tab_bar_last_active_start = -1;
    float tab_bar_last_active_end = -1;
    float tab_bar_last_total = -1;
    float tab_bar_scroll_target = 0;
    bool tab_bar_scrolling = false;
    std::int64_t tab_context_menu_tab = 0;

    // Top bar: the workspace whose submenu is open in the workspace menu; zero for none.
    // Kept when the menu closes, so the next opening shows the same submenu.
    Ulid workspace_menu_expanded_id;
    // The submenu was opened by its "..." in this opening of the menu and takes the focus
    // once it is drawn; a submenu shown again when the menu reopens leaves it to the menu.
    bool workspace_submenu_takes_focus = false;
    // About dialog: the attribution page shown (0 or 1); kept after the dialog closes.
    std::int64_t about_dialog_tab = 0;
    // Save to Collection: the collections expanded in its tree, by id (a missing id is
    // collapsed); emptied by every opening.
    std::unordered_map<Ulid, bool> save_picker_expanded;

    // Ctrl+Tab switcher: its rows are tab indices, most recent first.
    bool switcher_open = false;
    std::vector<std::int64_t> switcher_items;
    std::int64_t switcher_highlight = -1;
    bool switcher_mouse_moved = false;
    // The highlight the list was last scrolled to show (-1: none since it opened); a wheel
    // turn may scroll it away until the highlight moves again.
    std::int64_t switcher_shown_highlight = -1;

    // Serials of the tabs whose grow-in runs, taken from the tabs' own list of new tabs.
    std::unordered_set<std::int64_t> entering_tabs;
    // The top bar's logo (a GL texture name; 0 when it did not load).
    std::uint32_t logo_texture = 0;
};

extern ShellState shell_state;

// Fills the Settings dialog's two number fields from the settings.
void settings_texts_fill(const Config& config);

// What the shell keeps for a tab that goes: its grow-in mark, and the switcher, whose rows
// are tab indices, is closed.
void shell_forget_tab(std::int64_t serial);
// A collection about to be freed: no dialog target names it any more.
void shell_forget_collection(const Collection* collection);

}  // namespace tf

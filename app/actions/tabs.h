// Open tabs: new request tabs, the close flow (asking first about unsaved changes), the
// most-recently-used order and the switcher's commit, renaming what a tab shows, and saving a tab's
// request into a collection.
//
// Tabs are identified by their serial (TabItem::serial), which no later tab reuses; a record's
// address only finds the tab that shows it (find_tab_by_payload). All of it runs on the main thread
// and keeps the records, the store (save_workspaces) and the saved session (save_session_now) in
// step.
//
// Close flow states: idle (both lists empty) -> waiting for the unsaved-changes dialog ->
// (Save) saving each unsaved request in turn, waiting for the Save to Collection dialog
// whenever one has no collection (`state.close_flow.save_dialog_from_close` set) -> tabs closed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/i18n.h"
#include "app/model/records.h"

namespace tf {

// What a tab still being opened (its request read from the store, or a large duplicate's body
// made) answers an action that needs its request: it is neither sent, saved nor copied.
inline constexpr std::string_view TAB_STILL_OPENING =
    i18n_noop("This request is still opening. Try again once it is open.");

// What the close flow asks of the screen once one of its steps returns; the shell opens or
// closes its two dialogs accordingly (actions draw nothing).
enum class CloseFlowDialog : std::int64_t {
    Unchanged = 0,         // the dialogs stay as they are
    UnsavedChanges = 1,    // ask about unsaved changes (nothing when that dialog is open)
    SaveToCollection = 2,  // ask afresh where the request of state.close_flow.save_dialog_tab goes
    Closed = 3,            // no dialog: close the unsaved-changes or Save to Collection dialog
};

// Appends a request tab with the default request (make_default_request) and returns that
// request (the shell focuses its URL input where the user opened the tab). Does not change
// the active tab or the most-recently-used order.
Request& new_request_tab();

// After a tab was opened and made active: saves the session at once (while saving is armed)
// and takes the active tab as the session's last active one.
void save_session_for_new_tab();

// Appends a modified copy of the request tab at `index` named "<name> (Copy)", makes it
// active and saves the session (nothing for an index that is no request tab).
void duplicate_request_tab(std::int64_t index);

// Every tab gone (their requests freed), no active tab, the close flow idle (shutdown,
// tests). The switcher and the entering marks are the shell's.
void tabs_reset();

// Index in state.tabs of the first tab showing `payload`, or -1.
std::int64_t find_tab_by_payload(const void* payload);
// Index in state.tabs of the tab with `serial`, or -1 (a closed tab's serial finds nothing,
// even when a new tab shows the same record).
std::int64_t find_tab_by_serial(std::int64_t serial);
// The request of the request tab with `serial`; nullptr when no open tab has that serial or
// it shows no request.
Request* request_of_tab(std::int64_t serial);

// Closes the tabs at `indices` (in that order; indices outside the list are skipped) and
// then activates the tab with serial `activate_after` when it is still open (0: none); asks
// first when any of them is a request tab with unsaved changes.
CloseFlowDialog begin_close_tabs(std::span<const std::int64_t> indices,
                                 std::int64_t activate_after);
// Closes every tab queued in state.close_flow.tabs_to_close.
void close_pending_tabs();
// The unsaved-changes dialog's Save: saves every queued unsaved request (asking for a
// collection where one has none), then closes the queued tabs. A tab still opening stops it
// there (Unchanged, the question stays): close_flow_resume_save goes on once it is open.
CloseFlowDialog save_and_close_pending_tabs();
// Goes on with a Save that waits for a tab still opening, once it is open (or closed); the
// unsaved-changes dialog calls it while it is shown. Unchanged while it still waits.
CloseFlowDialog close_flow_resume_save();
// The serial of the tab a Save of the close flow waits for; 0 when none waits.
std::int64_t close_flow_waits_for();
// The unsaved-changes dialog's Discard Changes and Cancel.
CloseFlowDialog unsaved_changes_discard();
CloseFlowDialog unsaved_changes_cancel();

// Lists a newly opened tab in state.tabs_opened, where the tab bar takes it to grow it in.
void tab_mark_entering(const TabItem& tab);
// The serials of the tabs opened since the last call, oldest first; the list is emptied.
std::vector<std::int64_t> take_opened_tabs();

// Takes the tab at `index` out of every list that names it: state.tabs (a request tab's
// request goes with it), state.mru and state.tabs_opened; the screens hear of it through
// the tab-freed hook. Leaves the active index to the caller, whose rule differs: closing
// keeps a tab active, the deletes move it left. Nothing for an index outside the tabs.
void remove_tab(std::int64_t index);

// Closes one tab: remove_tab, then the active index stays on the same tab, or on the new
// last tab when the last one was active and closed; saves the session.
void free_tab(std::int64_t index);

// Moves the tab `serial` to the most-recent end of state.mru.
void touch_tab_mru(std::int64_t serial);
// Makes the tab `serial` the active one and the most recent; false when no tab has it.
bool activate_tab_by_serial(std::int64_t serial);

// Renames what the tab shows. A request tab's own request gets the name (the stored request
// keeps its old name until the tab is saved); a collection or environment is renamed in the
// workspace, which is saved. The session is saved in every case.
void rename_tab(TabItem& tab, std::string_view typed_name);

// Writes a tab's request back into its collection. Returns false, writing nothing, when the
// request has no collection or its collection no longer holds it (deleted or moved away
// meanwhile): such a request counts as never saved, and the caller asks for a collection
// with open_save_request_dialog, as the close flow does. A tab still opening
// (`content_loading`) is not saved either (false): callers wait for it or say so first.
bool save_request_tab(Request& request);
// Ctrl+S on the modified request tab `tab_serial`: save_request_tab, or Save to Collection
// when that writes nothing (nothing for a serial that names no open request tab). A tab
// still opening is refused with a word to the user.
CloseFlowDialog save_request_tab_or_ask(std::int64_t tab_serial);

// Opens Save to Collection for the request tab `tab_serial` (the shell fills its fields from
// the request of state.close_flow.save_dialog_tab); `from_close` makes closing go on after
// the save.
CloseFlowDialog open_save_request_dialog(std::int64_t tab_serial, bool from_close);
// Save to Collection's Save: stores a copy of the dialog's request in `collection` under the
// trimmed `typed_name` (nothing for a blank name, or when no open tab's request waits for a
// collection).
CloseFlowDialog add_request_to_collection(Collection& collection, std::string_view typed_name);
// Save to Collection's Cancel.
CloseFlowDialog save_to_collection_cancel();

// A new request tab, active, whose request is also stored in `collection`.
void create_collection_request(Collection& collection);

}  // namespace tf

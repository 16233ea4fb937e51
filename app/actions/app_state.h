// The one global application record, grouped by the module that owns and resets each part:
// the records and their store (state.records, app/store), the open tabs and the close flow
// (app/actions/tabs), the session-save schedule (state.session, app/actions), the cookie
// jars (app/actions/cookie_jars) and the shell's own UI state (state.shell, app/shell).
// The main thread owns it; the poll thread touches only what app/http documents (status and
// response of running requests, jar dirty flags). Nothing below the actions reads it: the
// store and the model take the part they work on, and the procedures at the end of this
// file hand them the record's parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/model/config.h"
#include "app/model/records.h"
#include "app/model/session_tab.h"
#include "app/model/sidebar_drag.h"
#include "app/store/records_group.h"

namespace tf {

struct CookieJar;  // app/http

// A request tab's content for the session: a copy of the request made on the main thread
// when it changed, written out as a JSON string once by the thread that writes the first
// save holding it (the saving thread, or the main thread while that one is idle). After
// making it the main thread reads only its body text, which no thread changes; saves share it.
struct SessionContent {
    std::unique_ptr<Request> request;        // the copy but its body text, until written out
    std::unique_ptr<Collection> collection;  // stands for the request's collection (its id)
    // The body text of the copy, read-only: a later copy whose body did not change shares it,
    // so an edit elsewhere in a request of a large body does not copy the body again.
    std::shared_ptr<const std::string> body_text;
    std::string json;  // the request document as a JSON string
    bool written = false;
};
// A request tab's content as the session last wrote it, valid while the request's hash and
// `extras` (its ids, which the hash leaves out) are unchanged.
struct SessionContentCache {
    u128 hash = 0;
    std::string extras;
    std::shared_ptr<SessionContent> content;
};
struct SessionWriteMemo {
    std::uint64_t store_serial = 0;               // the connection written to; 0: nothing written
    std::string generation;                       // of the "session" document written
    std::string tabs_signature;                   // everything of the tabs that document holds
    std::int64_t document_active_tab_index = -1;  // the order that document holds
    std::vector<std::int64_t> document_mru;
    std::unordered_map<std::int64_t, SessionContentCache> contents;  // by tab serial
};

// The session-save schedule (engine-clock nanoseconds) and what the last restore could not
// read (app/actions/session_schedule and session).
struct SessionState {
    bool save_enabled = false;  // armed at start-up, after the restore
    std::int64_t last_active_tab = -1;
    bool save_pending = false;
    std::int64_t soft_deadline = 0;
    std::int64_t hard_deadline = 0;
    bool save_now = false;
    // Request tabs that could not be reopened, written back with every save so that their
    // unsaved edits survive until a later build can read them.
    std::vector<SessionTab> kept_tabs;
    // A stored document that could not be read, while it is not yet kept aside under its
    // own meta key (`unreadable_key`, chosen once, so that no later save writes another copy).
    std::shared_ptr<const std::string> unreadable_document;
    std::string unreadable_key;
    // The key the last start-up's unreadable document is kept under, until the user is told.
    std::optional<std::string> unreadable_notice;
    // What persist_session last wrote, so that a save that changes only the active tab or
    // the most-recent order rewrites the small "session.order" row and not every body.
    SessionWriteMemo written;
};

// The tab close flow (app/actions/tabs).
struct CloseFlowState {
    std::vector<std::int64_t> tabs_to_close;  // tab serials
    std::vector<std::int64_t> tabs_to_save;   // serials of the queued request tabs to save
    // Save to Collection was opened by the close flow: closing goes on after the save.
    bool save_dialog_from_close = false;
    std::int64_t save_dialog_tab =
        0;  // serial of the request tab Save to Collection saves; 0: none
    std::int64_t tab_to_select_after_close = 0;  // a tab serial; 0 for none
};

// A short message at the bottom of the window (app/shell/toast).
enum class ToastKind : std::int64_t { Success = 0, Error = 1 };
enum class ToastPhase : std::int64_t { Entering = 0, Shown = 1, Leaving = 2 };
struct Toast {
    std::int64_t id = 0;
    std::string message;
    ToastKind kind = ToastKind::Success;
    ToastPhase phase = ToastPhase::Entering;
    std::int64_t expiry = 0;     // engine clock ns at which a shown toast starts leaving
    std::int64_t remaining = 0;  // ns of life left when the pointer began to rest on it
    bool hovered = false;        // life paused
};

// The shell's UI state across frames: dialog buffers and targets, the tab bar, top bar and
// Save to Collection picker, the Ctrl+Tab switcher, entering tabs, the cURL text, the
// response view's expanded events.
struct ShellState {
    std::string settings_timeout_text;
    std::string settings_tab_width_text;
    bool settings_shown = false;  // Settings was drawn last frame (its fields apply on close)
    std::string workspace_name_text;
    std::string collection_name_text;
    Collection* new_collection_parent = nullptr;
    std::int64_t workspace_dialog_index = 0;    // Rename / Delete Workspace
    Collection* dialog_collection = nullptr;    // Rename / Delete / Move Collection
    std::int64_t environment_dialog_index = 0;  // Rename / Delete / Move Environment
    Collection* dialog_request_collection = nullptr;
    Ulid dialog_request_id;
    std::string request_name_text;
    Collection* save_dialog_collection = nullptr;  // picked in Save to Collection
    std::string save_request_name_text;
    std::string environment_name_text;
    std::int64_t rename_tab_index = -1;
    std::string rename_tab_text;
    // The Move Collection / Move Environment target; -1 when there is no other workspace.
    std::int64_t move_target_workspace_index = 0;
    // Workspace whose cookies the Cookies dialog shows (set by whoever opens it).
    std::int64_t cookie_manager_workspace_index = 0;

    // Tab bar: the active index it last scrolled for, the offset its strip glides to and
    // whether the glide runs; the tab whose context menu is open.
    std::int64_t tab_bar_last_active_tab = 0;
    // The width left for the tabs in the last frame: when it changes, the active tab is
    // scrolled into view again.
    float tab_bar_last_width = -1;
    float tab_bar_scroll_target = 0;
    bool tab_bar_scrolling = false;
    std::int64_t tab_context_menu_tab = 0;

    // Top bar: the workspace whose submenu is open in the workspace menu; zero for none.
    // Kept when the menu closes, so the next opening shows the same submenu.
    Ulid workspace_menu_expanded_id;
    // About dialog: the attribution page shown (0 or 1); kept after the dialog closes.
    std::int64_t about_dialog_tab = 0;
    // Save to Collection: the collections expanded in its tree, by id (a missing id is
    // collapsed); emptied by every opening.
    std::unordered_map<Ulid, bool> save_picker_expanded;

    // Ctrl+Tab switcher.
    bool switcher_open = false;
    std::vector<std::int64_t> switcher_items;
    std::int64_t switcher_highlight = -1;
    bool switcher_mouse_moved = false;

    // Toasts, oldest first.
    std::vector<Toast> toasts;
    std::int64_t next_toast_id = 0;

    std::unordered_set<std::int64_t> entering_tabs;  // TabItem serials whose grow-in runs
    std::string curl_command_text;
    // Expanded server-sent-event rows per request id (response view).
    std::unordered_map<Ulid, std::unordered_set<std::int64_t>> sse_expanded_events;
    // The top bar's logo (a GL texture name; 0 when it did not load).
    std::uint32_t logo_texture = 0;
    // Handle of the fourth registered font (monospace: bodies, code, the cURL text).
    std::int64_t monospace_font = 0;
};

// The views' state across frames (app/views): the sidebar's search text, the row whose context menu
// is open, the drag record, and the row that last held the keyboard focus (kept built
// while the tree is windowed).
struct ViewsState {
    std::string sidebar_search;
    Collection* context_menu_collection = nullptr;
    Ulid context_menu_request_id;
    std::int64_t environment_menu_index = -1;
    SidebarDragState sidebar_drag;
    const void* focused_row_record = nullptr;  // a Collection, or the holder of the request
    Ulid focused_row_request_id;               // zero for a collection row
    // The collection tab: the description buffer every collection tab edits, the collection
    // it was last filled from, and edit (true) or preview mode, one mode for all of them.
    std::string collection_description_buffer;
    Ulid collection_description_synced_id;
    bool collection_description_editing = false;
};

struct AppState {
    Config config;
    RecordsState records;

    std::vector<TabItem> tabs;  // tab-bar order
    std::int64_t active_tab_index = -1;
    std::vector<std::int64_t> mru;  // serials of open tabs, most recently used last
    CloseFlowState close_flow;

    SessionState session;

    // One jar per workspace id, made on first use (app/actions/cookie_jars).
    std::unordered_map<Ulid, std::shared_ptr<CookieJar>> cookie_jars;
    // Jars of deleted workspaces, kept until shutdown for transfers that may still use them.
    std::vector<std::shared_ptr<CookieJar>> retired_cookie_jars;

    ShellState shell;
    ViewsState views;
};

extern AppState state;

// The workspace at state.records.active_workspace_index, or nullptr when the index is out
// of range.
Workspace* active_workspace();

// The record's store, through the store's procedures on state.records.
// Saves the workspace tree; does nothing while a server instance is configured.
void save_workspaces();
bool ensure_store_open_in(const std::filesystem::path& folder);
bool ensure_store_open();
void store_close();
void records_reset();

// The settings: state.config from config.json (config_load), after the active tab index is
// reset, then the two Settings text buffers filled from it; true when the workspaces are to
// be loaded next.
bool load_config_and_initialize_state();
// Writes state.config to config.json (config_save).
bool save_config();

}  // namespace tf

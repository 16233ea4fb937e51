// The one global application record. The main thread owns it; the poll thread touches
// only what app/http documents (status and response of running requests, jar dirty flags).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/model/config.h"
#include "app/model/records.h"

struct sqlite3;

namespace tf {

struct CookieJar;  // app/http

struct AppState {
    Config config;
    sqlite3* store = nullptr;  // open store; nullptr until the store opens
    // Set only by a successful load of the workspaces from state.store: a run that did not
    // load the store never writes its tree over the user's data.
    bool store_loaded = false;
    // Requests that got a fresh id at load because theirs was unusable: their content rows
    // are still filed under the old id text, and the next save copies them over.
    std::unordered_map<Ulid, std::string> store_content_aliases;

    std::vector<TabItem> tabs;          // tab-bar order
    std::vector<Workspace> workspaces;  // store order
    std::int64_t active_workspace_index = 0;
    // One jar per workspace id, made on first use (app/http/cookies).
    std::unordered_map<Ulid, std::shared_ptr<CookieJar>> cookie_jars;
    // Jars of deleted workspaces, kept until shutdown for transfers that may still use them.
    std::vector<std::shared_ptr<CookieJar>> retired_cookie_jars;

    std::int64_t active_tab_index = -1;
    // Handle of the fourth registered font (monospace: bodies, code, the cURL text).
    std::int64_t monospace_font = 0;
    std::unordered_set<const void*> entering_tabs;  // payloads whose entering animation runs

    // Dialog inputs read by the model procedures.
    std::string settings_timeout_text;
    std::string settings_tab_width_text;
    std::string workspace_name_text;
    std::string collection_name_text;
    Collection* new_collection_parent = nullptr;
    std::int64_t workspace_dialog_index = 0;    // Rename / Delete Workspace
    Collection* dialog_collection = nullptr;    // Rename / Delete / Move Collection
    std::int64_t environment_dialog_index = 0;  // Rename / Delete / Move Environment
    Collection* dialog_request_collection = nullptr;
    Ulid dialog_request_id;
    std::string request_name_text;
    Request* save_dialog_request = nullptr;
    Collection* save_dialog_collection = nullptr;
    std::string save_request_name_text;
    std::string environment_name_text;
    std::int64_t rename_tab_index = -1;
    std::string rename_tab_text;

    // Expanded server-sent-event rows per request id (response view).
    std::unordered_map<Ulid, std::unordered_set<std::int64_t>> sse_expanded_events;

    // Tab close flow.
    std::vector<const void*> tabs_to_close;
    std::vector<Request*> tabs_to_save;
    bool save_dialog_from_close = false;
    const void* tab_to_select_after_close = nullptr;

    std::vector<const void*> mru;  // payloads of open tabs, most recently used last

    // Session-save schedule (engine-clock nanoseconds).
    bool session_save_enabled = false;
    std::int64_t session_save_last_active_tab = -1;
    bool session_save_pending = false;
    std::int64_t session_save_soft_deadline = 0;
    std::int64_t session_save_hard_deadline = 0;
    bool session_save_now = false;

    // Ctrl+Tab switcher.
    bool switcher_open = false;
    std::vector<std::int64_t> switcher_items;
    std::int64_t switcher_highlight = -1;
    bool switcher_mouse_moved = false;

    std::string curl_command_text;
};

extern AppState state;

// The workspace at state.active_workspace_index, or nullptr when the index is out of range.
Workspace* active_workspace();

}  // namespace tf

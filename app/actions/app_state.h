// The one global application record, grouped by the module that owns and resets each part:
// the records and their store (state.records, app/store), the open tabs and the close flow
// (app/actions/tabs), the session-save schedule (state.session, app/actions) and the cookie
// jars (app/actions/cookie_jars). The screens keep their own state (app/views/views_state,
// app/shell/shell_state).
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
#include <utility>
#include <vector>

#include "app/model/config.h"
#include "app/model/hash.h"
#include "app/model/records.h"
#include "app/model/request_copy.h"
#include "app/model/session_tab.h"
#include "app/store/records_group.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/tree_write.h"

namespace tf {

struct CookieJar;  // app/http

// A request tab's content for the session: a copy of the request made on the main thread
// when it changed (its body text shared with the tab's other saves, app/actions/
// tab_body_texts), written out as a JSON string once by the thread that writes the first save
// holding it (the saving thread, or the main thread while that one is idle). The main thread
// does not touch it after making it.
struct SessionContent {
    std::shared_ptr<const RequestCopy> copy;  // until written out
    std::string json;                         // the request document (JSON text)
    bool written = false;
    // The meta key of the row that holds `json` (a committed save wrote it, or the restore
    // read it from there); set only by the thread that writes the saves. A save asks the
    // store whether it still holds the row.
    std::string key;
};
// A request tab's content as the session last wrote it, valid while the request's hash and
// `extras` (its ids, which the hash leaves out) are unchanged.
struct SessionContentCache {
    u128 hash = 0;
    std::string extras;
    std::shared_ptr<SessionContent> content;
};
// The body text of an open request tab as the threads that write its saves share it
// (app/actions/tab_body_texts), and what is known of it.
struct TabBodyText {
    std::shared_ptr<const std::string> text;
    // `text` is the body as it is while the tab's request was not edited since
    // (request_mark_edited) and the body's version, count of editor edits and length are still
    // these.
    bool edited = false;
    std::uint64_t version = 0;
    std::uint64_t editor_edits = 0;
    std::size_t size = 0;
    // The request's hash, while also everything of it but the body's bytes still hashes to
    // `frame` (hash_request_without_body_bytes).
    std::optional<u128> hash;
    u128 frame = 0;
    // Shared copies of the request's large form values, which saves and sends share: the
    // values as they are while `form_values_known` holds (every edit of the request clears it).
    SharedFormValues form_values;
    bool form_values_known = false;
};

// Room for a copy of a body, made ready by a thread of its own (app/actions/tab_body_texts).
struct BodyRoom;

struct SessionWriteMemo {
    std::uint64_t store_serial = 0;               // the connection written to; 0: nothing written
    std::string generation;                       // of the "session" document written
    std::string tabs_signature;                   // everything of the tabs that document holds
    std::int64_t document_active_tab_index = -1;  // the order that document holds
    std::vector<std::int64_t> document_mru;
    std::unordered_map<std::int64_t, SessionContentCache> contents;  // by tab serial
};

// Request tabs a start could not reopen because their content could not be read (the
// document could), until the user is told.
struct UnreadTabsNotice {
    std::vector<std::string> names;      // the tabs' names ("" when not known)
    std::vector<std::string> kept_keys;  // where what could be read of them is kept
    bool rows_stay = false;              // their rows are still in the store, as they were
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
    // Since when a save that is due waits for the steps of a large body (0: none waits).
    std::int64_t steps_wait_since = 0;
    // Request tabs that could not be reopened, written back with every save so that their
    // unsaved edits survive until a later build can read them.
    std::vector<SessionTab> kept_tabs;
    // Saved request tabs still opening (their content is read off the frame), by tab serial:
    // their stored entries, which the saves write as they were read until the tab is filled.
    std::vector<std::pair<std::int64_t, SessionTab>> opening;
    // The order of the document those tabs were made from.
    struct DocumentOrder {
        std::string generation;
        std::int64_t active = -1;
        std::vector<std::int64_t> mru;
    };
    DocumentOrder document_of_opening;
    // A stored document that could not be read, while it is not yet kept aside under its
    // own meta key (`unreadable_key`, chosen once, so that no later save writes another copy).
    std::shared_ptr<const std::string> unreadable_document;
    std::string unreadable_key;
    // The key the last start-up's unreadable document is kept under, until the user is told;
    // empty when the stored row itself could not be read and nothing of it could be kept.
    std::optional<std::string> unreadable_notice;
    std::optional<UnreadTabsNotice> unread_tabs_notice;
    // The tabs' content rows that a rebuild at the start-up load could not read, for the
    // reopening of the saved tabs to tell which tabs they were.
    std::vector<SessionContentLoss> contents_lost_in_rebuild;
    // What persist_session last wrote, so that a save that changes only the active tab or
    // the most-recent order rewrites the small "session.order" row and not every body.
    SessionWriteMemo written;
    // Everything of the tabs the session holds, as they were when saving was armed: in a run
    // that saves nothing, what the tabs are compared with to tell whether changes are lost.
    std::string armed_signature;
    // Hashes of tabs' requests (by tab serial) that were just computed elsewhere (a save of
    // the tab, a thread that read or copied its body), for the session's save or signature
    // made at once, so that a large body is not hashed again on the frame's thread. Held only
    // for that save (save_session_now_knowing) or that restore.
    std::vector<std::pair<std::int64_t, u128>> known_hashes;
    // Whether a large body's request still differs from its baseline after an edit, worked
    // out over frames (by tab serial; request_mark_edited), and in the same steps the copy of
    // the body that the tab's saves share (app/actions/tab_body_texts): the one they share
    // now (`base`) while the body is found equal to it, else a new one made in `copy`, in
    // room a thread made ready (`room`).
    struct ModifiedCheck {
        std::int64_t serial = 0;
        RequestHashSteps hash;
        u128 frame = 0;        // everything of the request but its body's bytes, at the start
        std::size_t size = 0;  // the body's length at the start
        bool begun = false;    // `base` was taken
        std::shared_ptr<const std::string> base;
        std::size_t compared = 0;  // bytes of the body found equal to `base`
        bool differs = false;
        std::string copy;  // the body's bytes copied so far, once it differs
        std::shared_ptr<BodyRoom> room;
        bool edit = true;  // the steps follow an edit: their end sets the tab's modified mark
    };
    std::vector<ModifiedCheck> modified_checks;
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
    // Save was answered while the first tab to save was still opening: the saves go on once
    // it is open (close_flow_resume_save).
    bool save_waits = false;
};

// A request's content document noted for the store and not committed yet.
struct WaitingContent {
    ContentWrite write;
    std::uint64_t serial = 0;  // the store write that carries it; 0 until it is handed over
    bool failed = false;       // a write of it failed: the store lacks it until one works
};

// Request contents that wait, in order, with where each request's stands among them.
struct WaitingContents {
    std::vector<WaitingContent> list;
    std::unordered_map<Ulid, std::size_t> at;
    // Set while every document of the block is a copy of a stored row that `copies` lists (a
    // large duplicate's 200,000): handed over as that list, not one by one. Cleared once one
    // of them changes on its own.
    std::shared_ptr<const LaterContentCopies> copies;
};

// Saves that failed and are tried again (app/actions/save_retry), by SaveTarget.
struct SaveRetryState {
    struct Target {
        bool failed = false;        // the last save failed: the store or file lacks changes
        std::int64_t delay = 0;     // to the next try, doubled after each failed timed try
        std::int64_t next_try = 0;  // on the session schedule's clock
        bool timed_try = false;     // the timer tried again and its outcome has not come yet
    };
    Target targets[SAVE_TARGET_COUNT];
    // Request contents that have not committed yet, oldest first, one per request
    // (app/actions/content_saves), in blocks: the copies of a large duplicate's contents come
    // as a block made off the frame.
    std::vector<WaitingContents> contents_waiting;
};

// What became of the last time the store was found damaged (app/actions/store_repair), until
// the user has been told.
struct StoreRepairState {
    bool notice_pending = false;
    bool rebuilt = false;  // a new store took the damaged one's place; saving works
    std::string file;      // the store file
    std::string copy;      // where the damaged file is kept; empty when no copy could be made
    std::string error;     // why the new store could not be written (not rebuilt)
    // What the new store lacks: the collections that lost requests or their content, the
    // open tabs, cookies, and other stored values.
    std::vector<std::string> collections_missing_requests;
    std::vector<std::string> collections_missing_contents;
    bool tabs_left_out = false;
    std::int64_t tab_contents_left_out = 0;  // the contents of some of the open tabs
    bool cookies_left_out = false;
    std::int64_t values_left_out = 0;
};

struct AppState {
    Config config;
    RecordsState records;

    std::vector<TabItem> tabs;  // tab-bar order
    std::int64_t active_tab_index = -1;
    std::vector<std::int64_t> mru;  // serials of open tabs, most recently used last
    // Serials of the tabs opened since the screen last took them (it lets them grow in);
    // emptied by a session restore, whose tabs appear at once.
    std::vector<std::int64_t> tabs_opened;
    CloseFlowState close_flow;

    // The open request tabs' body texts as the threads that write saves share them, by tab
    // serial (app/actions/tab_body_texts).
    std::unordered_map<std::int64_t, TabBodyText> tab_body_texts;

    SessionState session;
    SaveRetryState save_retry;
    StoreRepairState store_repair;
    // The requests whose stored content the last rebuild of a damaged store left out (no open
    // tab held it as stored): a tab of one, open or reopened from the saved session, is marked
    // unsaved, since the store no longer holds what its baseline says.
    std::vector<Ulid> contents_left_out;

    // One jar per workspace id, made on first use (app/actions/cookie_jars).
    std::unordered_map<Ulid, std::shared_ptr<CookieJar>> cookie_jars;
    // Jars of deleted workspaces, kept until shutdown for transfers that may still use them.
    std::vector<std::shared_ptr<CookieJar>> retired_cookie_jars;
};

extern AppState state;

// The workspace at state.records.active_workspace_index, or nullptr when the index is out
// of range.
Workspace* active_workspace();

// The record's store, through the store's procedures on state.records.
bool ensure_store_open_in(const std::filesystem::path& folder);
bool ensure_store_open();
void store_close();
void records_reset();

// The settings: state.config from config.json (config_load), after the active tab index is
// reset; true when the workspaces are to be loaded next.
bool load_config_and_initialize_state();
}  // namespace tf

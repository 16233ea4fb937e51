// The session of open tabs: written whenever the tabs change shape, shortly after edits and
// at shutdown, and read once at start-up to reopen the tabs (request tabs with their unsaved
// edits and baseline, collection and environment tabs, the active tab and the
// most-recently-used order). Its stored form is app/store/session.
//
// Nothing stored is lost to a bad read: a document that cannot be read is kept under
// "session.unreadable.<ULID>" at start-up (or, when the store cannot take it then, before the
// first new document replaces it), and a request tab that cannot be reopened keeps its
// entry, written back with every later save.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/records.h"
#include "app/store/session.h"

namespace tf {

enum class SessionWrite {
    Changes,   // a save while running: when only the active tab or the order moved since
               // the last save, only the small order row is written
    Complete,  // the shutdown save: the document itself holds the order too afterwards
};
// Writes the open tabs to the store on this thread, after whatever the saving thread still
// holds (app/actions/session_saver). Contents unchanged since the last save are reused, not
// written out again. Failures are logged; every outcome is reported (save_outcome).
void persist_session(SessionWrite how = SessionWrite::Changes);
// The same save built now and handed to the saving thread when it runs (else written here):
// the frame never waits for the store.
void persist_session_in_background();
// Takes what became of the saves the saving thread finished and reports it (main thread;
// each frame, through save_retry_run_due).
void session_take_save_outcomes();
// The meta key under which the unreadable document of this start was kept, once: the user
// is told about it. Empty when the stored row could not be read and nothing of it could be
// kept; nothing when the stored session was readable.
std::optional<std::string> session_take_unreadable_notice();

// A request tab's stored content read into the request its tab shows (any thread: it
// touches nothing but its argument and the log), so that reopening the tab copies and hashes
// no body on the frame's thread. `keep`: the content could not be read, and the entry is kept.
struct SessionRequestRead {
    bool read = false;
    bool keep = false;
    // The tab's request, its body with room to type into; without its collection, which the
    // tab gives.
    Request request;
    // The copy of its body text that the tab's saves share (app/actions/tab_body_texts).
    std::shared_ptr<const std::string> shared_body;
    u128 hash = 0;  // of `request` as it is
    // The stored content as the next save writes it back while the request is unchanged.
    std::shared_ptr<SessionContent> stored;
};
SessionRequestRead session_read_request_tab(const SessionTab& tab);

// Reopens the tabs of `session`, the active tab and the MRU order; `reads[i]`, when given,
// is the request of tabs[i] read beforehand.
void restore_session(const Session& session);
void restore_session(const Session& session, std::vector<SessionRequestRead> reads);
// Each appends one tab to state.tabs and returns true, or appends nothing.
bool restore_request_tab(const SessionTab& tab);
bool restore_request_tab(const SessionTab& tab, SessionRequestRead read);
bool restore_collection_tab(const SessionTab& tab);
bool restore_environment_tab(const SessionTab& tab);

// The start-up step: load and restore the stored session (unless a server instance is
// active or the store is not open), then arm the session-save schedule. In three parts, so
// that the reading of the tabs' bodies need not hold the first frame:
//   session_load_stored   the stored rows (the thread that owns the store connection);
//   session_prepare       the document and every request tab's content read (any thread:
//                         touches nothing but its argument and the log);
//   session_apply         the tabs opened, the unreadable document kept, saving armed
//                         (main thread).
// Both return true when the stored tabs were opened (a document that could be read).
bool session_restore_at_startup();
struct StoredSession {
    std::optional<std::string> document;
    std::optional<std::string> order;
    // The row was there but could not be read: why, and the bytes of it that still could be.
    std::optional<Result_Code> row_failure;
    std::string salvaged;
    // The rows of the request tabs' contents the document names by key.
    std::vector<SessionContentRow> contents;
};
StoredSession session_load_stored();
// The same rows through another connection to the store file (a thread of its own).
StoredSession session_load_stored(sqlite3* db);
// The file of the open store, for session_load_stored_from_file: empty when saving is off for
// this instance, when no store is open, when it was opened read-only or when it has no file
// (taken by the thread that owns the records).
std::string session_store_file();
// The stored rows through a connection of its own to `store_file` (any thread); nothing when
// there is no file or it cannot be opened, and the owner of the store reads them instead.
std::optional<StoredSession> session_load_stored_from_file(const std::string& store_file);
struct PreparedSession {
    bool readable = false;
    Session session;
    std::vector<SessionRequestRead> reads;  // per tab of session.tabs
    std::int64_t document_active = -1;      // the order the document itself holds
    std::vector<std::int64_t> document_mru;
    std::optional<std::string> unreadable;  // the stored document, when it could not be read
    bool row_unreadable = false;            // the stored row itself could not be read
    bool row_damaged = false;               // ... because SQLite found its pages damaged
};
PreparedSession session_prepare(StoredSession stored);
bool session_apply(PreparedSession prepared);

// A store that opened only after start-up (app/actions/workspaces_load): the tabs its stored
// session holds are reopened after the open ones, which keep their order and the active tab;
// an unreadable document is kept aside before the next save replaces it.
void session_merge_stored();

// Forgets the entries and the unreadable document kept from the last restore (tests).
void session_reset_kept();

}  // namespace tf

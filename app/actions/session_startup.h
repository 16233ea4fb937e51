// The session at start-up: the stored rows read (through the store's connection or one of
// their own), the document and the request tabs' contents read on any thread, and the tabs
// opened on the main thread (app/actions/session_reopen); and a store that opened only later,
// whose tabs follow the open ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_reopen.h"
#include "app/store/result_codes.h"
#include "app/store/session.h"

struct sqlite3;

namespace tf {

// The start-up step as one call (tools, tests, a program without threads): load and restore
// the stored session (unless a server instance is active or the store is not open), then arm
// the session-save schedule. In three parts, so that the reading of a document of an older
// build, which holds every tab's body, need not hold the first frame:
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
    // Why the content rows could not be listed (a failed read, not their absence).
    std::optional<Result_Code> contents_failure;
};
StoredSession session_load_stored();
// The same rows through another connection to the store file (a thread of its own); the
// contents are given up once `*stop` is set.
StoredSession session_load_stored(sqlite3* db, const std::atomic<bool>* stop = nullptr);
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
    bool row_damaged = false;  // ... because SQLite found its pages damaged (or a tab's row)
    // The request tabs whose content row could not be read, or not be found because the rows
    // could not be listed: not reopened, their entries kept.
    struct UnreadTab {
        std::size_t tab = 0;   // position in session.tabs
        std::string name;      // as far as what could be read of the row holds it
        std::string salvaged;  // what could be read of the row
    };
    std::vector<UnreadTab> unread_tabs;
};
// Once `*stop` is set the tabs' contents are given up (the result is then to be dropped).
PreparedSession session_prepare(StoredSession stored, const std::atomic<bool>* stop = nullptr);
bool session_apply(PreparedSession prepared);

// The start-up step as main runs it, before the first frame. A document of this build is
// small (each request tab's content is a row of its own): it is read now, every saved tab is
// made at once and saving is armed; a request tab whose content is a row shows that it is
// opening (restore_opening_request_tab) until its content, read off the frame
// (session_prepare_contents), fills it (session_fill_opening). A document above this size,
// or whose size cannot be told, is read whole off the frame (session_load_stored,
// session_prepare, session_apply).
inline constexpr std::int64_t SESSION_DOCUMENT_READ_AT_ONCE = 1 << 20;
enum class SessionOpen : std::uint8_t {
    Opened,          // every saved tab is whole (or there was none); saving is armed
    ContentsToRead,  // tabs are opening (session_opening_tabs); saving is armed
    DocumentToRead,  // nothing done yet: the document is to be read off the frame
};
SessionOpen session_open_stored();
// The tabs still opening: their serials and stored entries.
std::vector<std::pair<std::int64_t, SessionTab>> session_opening_tabs();
// The contents of the request tabs `tabs` (entries of this store's session) read through
// `db` (any thread); given up once `*stop` is set. reads[i] is tabs[i]'s.
PreparedSession session_prepare_contents(sqlite3* db, std::vector<SessionTab> tabs,
                                         const std::atomic<bool>* stop = nullptr);
// Fills the tabs `serials` that still open with the contents read for them (reads[i] for
// serials[i]), as a tab opened from the sidebar is filled; one whose content could not be
// read goes. False when none was filled.
bool session_fill_opening(const std::vector<std::int64_t>& serials, PreparedSession prepared);

// A store that opened only after start-up (app/actions/workspaces_load): the tabs its stored
// session holds are reopened after the open ones, which keep their order and the active tab;
// an unreadable document is kept aside before the next save replaces it.
void session_merge_stored();

// The meta key under which the unreadable document of this start was kept, once: the user
// is told about it. Empty when the stored row could not be read and nothing of it could be
// kept; nothing when the stored session was readable.
std::optional<std::string> session_take_unreadable_notice();
// The request tabs of this start whose content could not be read although the document
// could, once: the user is told which ones. Nothing when every tab read.
std::optional<UnreadTabsNotice> session_take_unread_tabs_notice();

// Forgets the entries and the unreadable document kept from the last restore (tests).
void session_reset_kept();

}  // namespace tf

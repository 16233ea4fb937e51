// The session of open tabs as stored: one JSON document in the store's meta table under
// "session" (app/actions/session writes and restores it), and beside it under
// "session.order" the active tab and most-recent order of that document when only they
// changed since it was written. The order row names the document's "generation"; it applies
// only to the document of that generation, so a crash between two writes leaves either row
// as it was and the session still loads (a reader that knows no order row reads the
// document alone, with the order it was written with).
//
// Each request tab's content (its request document, which may hold a body of hundreds of
// megabytes) is a row of its own under "session.content.<ULID>", named by the tab's
// "content_key": a save writes the contents that changed under new keys and names the others
// again, and the rows no document names go in the same transaction. A document of an older
// build holds each content in the tab's "content" member instead, and still reads.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/session_tab.h"
#include "app/store/sqlite_addons.h"

namespace tf {

inline constexpr std::string_view SESSION_META_KEY = "session";
// Prefix of the meta keys that keep unreadable session documents.
inline constexpr std::string_view SESSION_UNREADABLE_KEY_PREFIX = "session.unreadable.";
inline constexpr std::string_view SESSION_ORDER_META_KEY = "session.order";
// Prefix of the meta keys of the request tabs' contents.
inline constexpr std::string_view SESSION_CONTENT_KEY_PREFIX = "session.content.";

struct Session {
    std::int64_t active_tab_index = -1;  // position in tabs, -1 for none
    std::vector<SessionTab> tabs;        // tab-bar order
    std::vector<std::int64_t> mru;       // positions in tabs, least recent first
    std::string generation;              // names this document for its order row; may be ""
};

// The active tab and most-recent order of the document named by `generation`.
struct SessionOrder {
    std::string generation;
    std::int64_t active_tab_index = -1;
    std::vector<std::int64_t> mru;
};

// A document in pieces: a tab's content may be named by the key of its row
// (`content_keys[i]`); an empty one writes tabs[i]->content_key when set, else
// tabs[i]->content.
struct SessionParts {
    std::int64_t active_tab_index = -1;
    std::vector<const SessionTab*> tabs;
    std::vector<std::string_view> content_keys;
    std::vector<std::int64_t> mru;
    std::string_view generation;
    // Once set, the document is given up within a few megabytes (the text is cut short and
    // its writer drops it).
    const std::atomic<bool>* stop = nullptr;
};

// The document text of `session` (compact JSON, every member present; "generation" last,
// and only when set).
std::string session_to_json(const Session& session);
// The same text from pieces.
std::string session_document(const SessionParts& parts);
// Reads a document; false with `error` set when it is not a readable Session.
bool session_from_json(std::string_view text, Session& out, std::string& error);

std::string session_order_to_json(const SessionOrder& order);
// False with `error` set when the text is not a readable order.
bool session_order_from_json(std::string_view text, SessionOrder& out, std::string& error);
// Takes the order into `session` when it names the session's generation; false otherwise.
bool session_apply_order(Session& session, const SessionOrder& order);

Result_Code store_save_session(sqlite3* db, std::string_view document);
Result_Code store_save_session_order(sqlite3* db, std::string_view document);
// Writes a request tab's content under `key` (read in place, not copied).
Result_Code store_save_session_content(sqlite3* db, std::string_view key, std::string_view content);
// Removes the content rows whose keys `keep` does not hold, but for those a kept unreadable
// document may name.
Result_Code store_drop_session_contents_except(sqlite3* db,
                                               const std::vector<std::string_view>& keep);
// Whether the store holds a meta row under `key` (its value is not read).
Result_Code store_has_meta(sqlite3* db, std::string_view key, bool& present);
// The "name" member at the start of a request document, as far as `bytes` hold it (what
// could be read of a damaged row); empty when they do not hold it whole.
std::string session_content_name(std::string_view bytes);
// A content row as read: nothing for an empty value, `failure` for a row that could not be.
struct SessionContentRow {
    std::string key;
    std::optional<std::string> content;
    std::optional<Result_Code> failure;
    std::string salvaged;  // of a row that failed: the bytes of it that could still be read
};
// A request tab's content row that could not be read, as the user is told of it.
struct SessionContentLoss {
    std::string key;       // the row's key
    std::string kept_key;  // where what could be read of it is kept; empty when nothing
    std::string name;      // the request's name, when what could be read of it holds it
};
// Every content row, in key order; a failure only when the keys could not be listed, or
// Interrupt once `*stop` is set (the rows read so far are in `out`).
Result_Code store_read_session_contents(sqlite3* db, std::vector<SessionContentRow>& out,
                                        const std::atomic<bool>* stop = nullptr);

// The stored document as read. A row that cannot be read (SQLite fails on it, as on damaged
// pages of the file) is told apart from no row: `failure` says why, and `salvaged` holds the
// bytes of it that could still be read (from its start up to the damage; empty when none).
struct SessionRowRead {
    std::optional<std::string> document;  // nothing for no row or an empty value
    std::optional<Result_Code> failure;   // set when the row could not be read
    std::string salvaged;
};
SessionRowRead store_read_session(sqlite3* db);
// The stored document; nothing when the read fails, there is no row or the value is empty.
std::optional<std::string> store_load_session(sqlite3* db);
// The stored document's length in bytes, read without reading the document: 0 for no row;
// nothing when it cannot be told (the row's first page cannot be read).
std::optional<std::int64_t> store_session_document_size(sqlite3* db);
// The key of an unreadable session kept earlier (SESSION_UNREADABLE_KEY_PREFIX) that holds
// exactly `bytes`; nothing when none does or the lookup fails.
std::optional<std::string> store_find_kept_session(sqlite3* db, std::string_view bytes);
// The bytes of meta `key`'s value that can be read, read piece by piece from the start of
// the value until a piece fails: what is left of a row whose later pages are damaged. Empty
// when there is no such row or nothing of it can be read.
std::string store_salvage_meta_value(sqlite3* db, std::string_view key);
// The stored order row, likewise.
std::optional<std::string> store_load_session_order(sqlite3* db);

// Reads a baseline text: 32 characters, each half of 16 hexadecimal digits; a bad digit
// zeroes its half; any other length gives 0.
unsigned __int128 session_parse_baseline(std::string_view text);

}  // namespace tf

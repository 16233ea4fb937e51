// A new store in place of a damaged one, written from everything that can still be read.
//
// The damaged file is first kept aside (store_keep_damaged_copy). The new store is then
// written beside it under a name of its own, in one transaction: the tree as the records
// hold it, each request's content row, the cookie rows and the meta rows, each read from the
// damaged file by itself, so that a row SQLite cannot read costs that row alone. Only a
// complete new file takes the store's name, by a rename; the damaged file's write-ahead log
// and shared-memory file go before it, so that SQLite never applies the old log to the new
// file. Main thread (or the thread that owns the records while they load).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/store/records_group.h"
#include "app/store/session.h"

namespace tf {

// What a rebuild could not read from the damaged file.
struct StoreRebuildReport {
    // Names of the collections whose requests' stored content could not be read (once each,
    // in tree order).
    std::vector<std::string> collections_missing_contents;
    // The requests whose stored content could not be read and that no open tab held.
    std::vector<Ulid> requests_missing_contents;
    std::int64_t contents_kept = 0;
    std::int64_t contents_left_out = 0;
    // Of those kept: the contents that could not be read but were written from an open tab.
    std::int64_t contents_from_tabs = 0;
    std::int64_t cookies_kept = 0;
    std::int64_t cookies_left_out = 0;  // rows of the cookies table
    std::int64_t meta_kept = 0;
    std::int64_t meta_left_out = 0;  // meta rows other than the session's
    // The session's document row could not be read (only looked at when the session is
    // copied).
    bool session_left_out = false;
    // Where the part of the session row that could be read was kept; empty when none.
    std::string session_kept_key;
    // The rows of the session's tab contents that could not be read (when it is copied).
    std::vector<SessionContentLoss> session_contents_unread;
    // Why the new store could not be written (a failed rebuild).
    std::string error;
};

// The content document the program holds of stored request `id` besides the store: that of
// an open tab showing the request as it was stored (unchanged since its last save). Nothing
// when no tab holds it so.
using HeldContents = std::function<std::optional<std::string>(Ulid id)>;

// Suffix of the new store's name while it is written, beside the store file.
inline constexpr std::string_view STORE_REBUILD_SUFFIX = ".rebuilding";

// Writes the new store at `target` (any file there of an earlier attempt is removed first)
// from `workspaces` (saved as store_save saves them, with `active_id`), and from `damaged`:
// the content row of every request of the tree (or of its old id in `aliases`), every cookie
// row, every meta row but those the tree save and the schema write (and, when
// `copy_session` is false, the session's two rows, which the caller writes anew). A session
// row that cannot be read is kept, as far as it can be read, under a key of
// SESSION_UNREADABLE_KEY_PREFIX, and so is each row of a tab's content that cannot be read.
// A request whose content row cannot be read gets the content
// an open tab holds of it as stored: from `held`, else (when the session is copied) from an
// unmodified tab of the session's document, which reopens showing it. False when the new
// store could not be written (why in `report.error`, logged); nothing is left at `target`
// then.
bool store_write_rebuilt(sqlite3* damaged, const std::filesystem::path& target,
                         const std::vector<Workspace>& workspaces, Ulid active_id,
                         const ContentAliases* aliases, bool copy_session,
                         StoreRebuildReport& report, const HeldContents& held = {});

// Rebuilds the damaged store of `records` (open, at `folder`/STORE_FILE_NAME) whose copy is
// kept at `records.store_damaged_copy`: writes the new store, closes the damaged one without
// touching its file, removes its write-ahead log and shared-memory file (the copy holds
// them), renames the new store into its place and opens it, loaded: saving works again.
// False (logged, `report.error`) when the new store could not be written or put in place;
// the damaged store is then still the open one, as it was. Every other connection to the
// file must be closed before. `held` as for store_write_rebuilt.
bool store_rebuild(RecordsState& records, const std::filesystem::path& folder, bool copy_session,
                   StoreRebuildReport& report, const HeldContents& held = {});

}  // namespace tf

// The workspaces and the store they live in: the records group of the application record.
// The store opens, closes and resets it; its procedures take the group they work on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/model/records.h"

struct sqlite3;

namespace tf {

// Closes a store connection. The store module, which opens every connection, supplies the
// procedure.
struct StoreCloser {
    void (*close)(sqlite3*) = nullptr;
    void operator()(sqlite3* db) const {
        if (close) close(db);
    }
};
using StoreConnection = std::unique_ptr<sqlite3, StoreCloser>;

// Requests that got a fresh id at load because theirs was unusable, with the old id text
// their content rows are still filed under; the next save copies them over.
using ContentAliases = std::unordered_map<Ulid, std::string>;

struct RecordsState {
    std::vector<Workspace> workspaces;  // store order
    std::int64_t active_workspace_index = 0;
    StoreConnection store;  // the open store; null until it opens
    // Tells connections apart (unique in the process; 0 before the first opens): what was
    // written to one store says nothing about the next.
    std::uint64_t store_serial = 0;
    // Set only by a successful load of the workspaces from `store`: a run that did not load
    // the store never writes its tree, session or cookies over the user's data.
    bool store_loaded = false;
    // SQLite found the store file damaged (malformed pages, or no database at all) while it
    // was opened or loaded in this run: nothing is written over it, not even at its close.
    bool store_damaged = false;
    // The last open read past damaged pages (of the index of the stored values) and went on:
    // the load takes the file as damaged, so that it is rebuilt.
    bool store_open_met_damage = false;
    // Where the damaged file was copied aside; empty when no copy could be made.
    std::string store_damaged_copy;
    // The store was opened read-only (its folder or its file cannot be written): nothing is
    // saved.
    bool store_read_only = false;
    // Of those, the store file itself cannot be written (its folder can).
    bool store_file_read_only = false;
    // The store's write-ahead log could not be read (no shared-memory file beside it, and
    // none can be made): its latest changes are not shown.
    bool store_log_unread = false;
    // Why the last open of the store failed, as the user is told it ("No space left on
    // device"), and whether that may pass, so that the open is worth trying again (a full
    // disk). Empty and false after a success.
    std::string store_open_failure;
    bool store_open_may_pass = false;
    // The store file held something when the last open began (not a new, empty file).
    bool store_had_data = false;
    // The store could not be opened at start-up for a reason that may pass: the run works on
    // a stand-in (`standin_workspace_id`) and saves nothing until a later try opens it; then
    // its tree is loaded and this run's work merged into it (app/actions/workspaces_load).
    bool store_open_pending = false;
    Ulid standin_workspace_id;
    // The store opened late and this run's work was saved into it: the user is told once.
    bool store_opened_late_notice = false;
    // The store writer's write that saves the run's work into the store opened late: the
    // notice is given once it has committed (0: none).
    std::uint64_t store_opened_late_write = 0;
    ContentAliases content_aliases;
};

// The workspace at `records.active_workspace_index`, or nullptr when the index is out of
// range.
Workspace* records_active_workspace(RecordsState& records);

}  // namespace tf

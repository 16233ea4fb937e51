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
    // Where the damaged file was copied aside; empty when no copy could be made.
    std::string store_damaged_copy;
    // The store was opened read-only (its folder cannot be written): nothing is saved.
    bool store_read_only = false;
    ContentAliases content_aliases;
};

// The workspace at `records.active_workspace_index`, or nullptr when the index is out of
// range.
Workspace* records_active_workspace(RecordsState& records);

}  // namespace tf

// Deleting a collection or a workspace that holds many requests, in steps that no edit waits
// behind. The delete itself, in the edit's own transaction, removes the collection rows (and a
// workspace's own rows) and files the collections whose request rows remain in the table
// `pending_purge`. Those rows are out of sight from then on: a request is only ever read
// through its collection, which is gone, so after a crash at any moment the delete is whole
// as far as anyone can see. The store's writer then removes them with their content rows, one
// batch per transaction, between the other writes (store_purge_step), and finishes a purge
// that a crash or a quit left after the next load. A delete of at most one batch of requests
// removes them at once, in its own transaction.
//
// The table is made by the first delete that needs it, so that an older store gains it only
// when it is written to, and a store opened read-only is never asked for it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "app/store/result_codes.h"

namespace tf {

// Requests (each with its content row) removed per transaction: a few tens of milliseconds
// of writing on this machine, so that a write that waits behind one is not held long.
inline constexpr std::int64_t PURGE_BATCH_REQUESTS = 4000;

// The batch in force (PURGE_BATCH_REQUESTS unless a test set another); any thread.
std::int64_t store_purge_batch();
// Tests: a smaller batch, so that a small tree is deleted in many steps. Gives the old one.
std::int64_t store_set_purge_batch(std::int64_t requests);

// Inside the caller's transaction: the collection `id` (26-character text) and every
// collection under it go, and so do their requests with their content rows, at once when they
// are at most a batch, else through the purge.
Result_Code store_delete_collection_rows(sqlite3* db, std::string_view id);
// The same for the workspace `id`: its collections, their requests and contents, its
// environments and its own row.
Result_Code store_delete_workspace_rows(sqlite3* db, std::string_view id);

// Whether requests of deleted collections wait to be removed. False when that cannot be read
// (logged).
bool store_purge_pending(sqlite3* db);
// Removes one batch of the requests that wait, with their content rows, in a transaction of
// its own; when the last of them went, the purge is finished and `pending_purge` emptied.
// `more` tells whether some still wait. A failure (logged; a busy store at Info level) leaves
// the store as it was.
Result_Code store_purge_step(sqlite3* db, bool* more);
// Steps until nothing waits or a step fails (a run without the writer's thread, and tests).
Result_Code store_purge_all(sqlite3* db);

}  // namespace tf

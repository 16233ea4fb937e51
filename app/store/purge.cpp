/*
 * Deletes collections and workspaces with their requests, choosing between two paths by size. Up
 * to one batch of requests goes at once in the caller's transaction; above that, only the
 * collection rows go, and their ids are filed in a table. Later steps join that table with the
 * requests, remove a batch per transaction, and empty the table when a batch comes up short. The
 * one state shared in memory is the batch size; all other progress lives in the database, so a
 * purge can resume from the rows alone.
 */
#include "app/store/purge.h"

#include <atomic>
#include <string>
#include <vector>

#include "app/store/sqlite_addons.h"
#include "app/store/transaction.h"
#include "base/log.h"

namespace tf {

namespace {

// Atomic because any thread may read or set it; relaxed order is enough, as no other data is
// published through it.
std::atomic<std::int64_t> g_batch{PURGE_BATCH_REQUESTS};

// The primary key lets the filing statements use INSERT OR IGNORE: a collection already filed is
// skipped, and the join in SELECT_PURGE_BATCH gives each request once.
constexpr std::string_view CREATE_PENDING_PURGE =
    "CREATE TABLE IF NOT EXISTS pending_purge (\n"
    "        collection_id TEXT PRIMARY KEY\n"
    "    ) STRICT;";

// The collection ?1 and every collection under it.
#define TF_SUBTREE_                                                                          \
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT c.id FROM collections c JOIN sub ON " \
    "c.parent_id=sub.id) "
// Up to ?2 of the subtree's requests, counted: enough to tell whether they fit one batch.
constexpr std::string_view COUNT_SUBTREE_REQUESTS =
    TF_SUBTREE_ "SELECT count(*) FROM (SELECT 1 FROM requests WHERE collection_id IN sub LIMIT ?2)";
// Collections without requests are not filed, since nothing of theirs would be left to purge. The
// UNION in the shared prefix drops ids already found, so the walk ends even if parent links form a
// loop.
constexpr std::string_view FILE_SUBTREE = TF_SUBTREE_
    "INSERT OR IGNORE INTO pending_purge(collection_id) SELECT id FROM sub WHERE EXISTS "
    "(SELECT 1 FROM requests r WHERE r.collection_id=sub.id)";
// Content rows are found through their request rows, so this has to run before
// DELETE_SUBTREE_REQUESTS.
constexpr std::string_view DELETE_SUBTREE_CONTENTS = TF_SUBTREE_
    "DELETE FROM request_contents WHERE request_id IN (SELECT r.id FROM requests r WHERE "
    "r.collection_id IN sub)";
constexpr std::string_view DELETE_SUBTREE_REQUESTS =
    TF_SUBTREE_ "DELETE FROM requests WHERE collection_id IN sub";
constexpr std::string_view DELETE_SUBTREE_COLLECTIONS =
    TF_SUBTREE_ "DELETE FROM collections WHERE id IN sub";
#undef TF_SUBTREE_

// A workspace's rows: every collection that names it, whatever its depth.
constexpr std::string_view COUNT_WORKSPACE_REQUESTS =
    "SELECT count(*) FROM (SELECT 1 FROM requests WHERE collection_id IN (SELECT id FROM "
    "collections WHERE workspace_id=?1) LIMIT ?2)";
// Needs no recursion, because each collection row carries its workspace_id directly.
constexpr std::string_view FILE_WORKSPACE =
    "INSERT OR IGNORE INTO pending_purge(collection_id) SELECT c.id FROM collections c WHERE "
    "c.workspace_id=?1 AND EXISTS (SELECT 1 FROM requests r WHERE r.collection_id=c.id)";
constexpr std::string_view DELETE_WORKSPACE_CONTENTS =
    "DELETE FROM request_contents WHERE request_id IN (SELECT r.id FROM requests r JOIN "
    "collections c ON c.id=r.collection_id WHERE c.workspace_id=?1)";
constexpr std::string_view DELETE_WORKSPACE_REQUESTS =
    "DELETE FROM requests WHERE collection_id IN (SELECT id FROM collections WHERE "
    "workspace_id=?1)";
constexpr std::string_view DELETE_WORKSPACE_COLLECTIONS =
    "DELETE FROM collections WHERE workspace_id=?1";
constexpr std::string_view DELETE_WORKSPACE_ENVIRONMENTS =
    "DELETE FROM environments WHERE workspace_id=?1";
constexpr std::string_view DELETE_WORKSPACE = "DELETE FROM workspaces WHERE id=?1";

// Asked before COUNT_PENDING, which could not even be prepared in a store that has no such table.
constexpr std::string_view PENDING_TABLE_EXISTS =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='pending_purge'";
constexpr std::string_view COUNT_PENDING = "SELECT count(*) FROM pending_purge";
// A collection filed for purge that exists again is left alone with its requests.
constexpr std::string_view SELECT_PURGE_BATCH =
    "SELECT r.id FROM pending_purge p JOIN requests r ON r.collection_id=p.collection_id "
    "WHERE NOT EXISTS (SELECT 1 FROM collections c WHERE c.id=p.collection_id) LIMIT ?1";
constexpr std::string_view DELETE_PURGED_CONTENT =
    "DELETE FROM request_contents WHERE request_id=?1";
constexpr std::string_view DELETE_PURGED_REQUEST = "DELETE FROM requests WHERE id=?1";
constexpr std::string_view END_PURGE = "DELETE FROM pending_purge";

// The one value of a one-row query; nothing when it fails.
Result_Code query_count(sqlite3* db, std::string_view sql, Params params, std::int64_t* out) {
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, sql, params); rc != Result_Code::Ok) return rc;
    const int rc = sqlite3_step(stmt.get());
    // A query that ends without a row is turned into an error, so that a missing value is not
    // taken for success; `out` is then left as it was.
    if (rc != SQLITE_ROW) return to_result_code(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    *out = sqlite3_column_int64(stmt.get(), 0);
    return Result_Code::Ok;
}

// Whether the requests under `owner` are more than a batch: they then go through the purge.
Result_Code more_than_a_batch(sqlite3* db, std::string_view count_sql, std::string_view owner,
                              bool* more) {
    // The count stops at one past the batch. With a batch of 4000 the limit is 4001: a result of
    // 4000 fits, 4001 means more, and a far larger tree costs no further counting.
    const std::int64_t batch = store_purge_batch();
    const Statement_Param p[] = {param_text(1, owner), param_i64(2, batch + 1)};
    std::int64_t n = 0;
    if (Result_Code rc = query_count(db, count_sql, p, &n); rc != Result_Code::Ok) return rc;
    *more = n > batch;
    return Result_Code::Ok;
}

// Runs the statements in the order given and stops at the first failure. Each may use only the
// parameter ?1, and undoing the earlier ones is up to the caller's transaction.
Result_Code run_all(sqlite3* db, std::initializer_list<std::string_view> statements,
                    std::string_view id) {
    const Statement_Param p[] = {param_text(1, id)};
    for (std::string_view sql : statements) {
        if (Result_Code rc = execute(db, sql, p); rc != Result_Code::Ok) return rc;
    }
    return Result_Code::Ok;
}

// The collections under `owner` that hold requests are filed for the purge (the table made
// when this store has none yet).
Result_Code file_for_purge(sqlite3* db, std::string_view file_sql, std::string_view owner) {
    // Made inside the caller's transaction, so a rollback takes the new table away along with the
    // filed ids.
    if (Result_Code rc = execute(db, CREATE_PENDING_PURGE); rc != Result_Code::Ok) return rc;
    const Statement_Param p[] = {param_text(1, owner)};
    return execute(db, file_sql, p);
}

void log_purge_failure(Result_Code rc) {
    logf(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
         "Failed to remove the requests of deleted collections: %v", rc);
}

}  // namespace

std::int64_t store_purge_batch() {
    return g_batch.load(std::memory_order_relaxed);
}

std::int64_t store_set_purge_batch(std::int64_t requests) {
    // At least 1: with a batch of 0 a step would select no ids, never count as finished, and
    // store_purge_all would loop forever.
    return g_batch.exchange(requests < 1 ? 1 : requests, std::memory_order_relaxed);
}

Result_Code store_delete_collection_rows(sqlite3* db, std::string_view id) {
    bool purge = false;
    if (Result_Code rc = more_than_a_batch(db, COUNT_SUBTREE_REQUESTS, id, &purge);
        rc != Result_Code::Ok)
        return rc;
    if (purge) {
        // Filing comes before the collections are deleted, because the walk down the subtree reads
        // their parent links.
        if (Result_Code rc = file_for_purge(db, FILE_SUBTREE, id); rc != Result_Code::Ok) return rc;
        return run_all(db, {DELETE_SUBTREE_COLLECTIONS}, id);
    }
    // Order matters: contents are found through requests, and the requests of nested collections
    // through the collection rows, which therefore go last.
    return run_all(
        db, {DELETE_SUBTREE_CONTENTS, DELETE_SUBTREE_REQUESTS, DELETE_SUBTREE_COLLECTIONS}, id);
}

Result_Code store_delete_workspace_rows(sqlite3* db, std::string_view id) {
    bool purge = false;
    if (Result_Code rc = more_than_a_batch(db, COUNT_WORKSPACE_REQUESTS, id, &purge);
        rc != Result_Code::Ok)
        return rc;
    // Both branches look the collections up by workspace_id, so they must be done before the
    // shared deletes below remove those rows.
    if (purge) {
        if (Result_Code rc = file_for_purge(db, FILE_WORKSPACE, id); rc != Result_Code::Ok)
            return rc;
    } else if (Result_Code rc =
                   run_all(db, {DELETE_WORKSPACE_CONTENTS, DELETE_WORKSPACE_REQUESTS}, id);
               rc != Result_Code::Ok) {
        return rc;
    }
    return run_all(
        db, {DELETE_WORKSPACE_COLLECTIONS, DELETE_WORKSPACE_ENVIRONMENTS, DELETE_WORKSPACE}, id);
}

bool store_purge_pending(sqlite3* db) {
    // Read without a transaction of its own: nothing is locked, a store held by another
    // connection is read as it was last committed.
    std::int64_t tables = 0;
    std::int64_t pending = 0;
    Result_Code rc = query_count(db, PENDING_TABLE_EXISTS, {}, &tables);
    // Without the table, `pending` stays 0 and the answer is that nothing waits.
    if (rc == Result_Code::Ok && tables > 0) rc = query_count(db, COUNT_PENDING, {}, &pending);
    if (rc != Result_Code::Ok) {
        log_purge_failure(rc);
        return false;
    }
    return pending > 0;
}

Result_Code store_purge_step(sqlite3* db, bool* more) {
    *more = false;
    // Checked before the transaction opens, so a call with nothing to do does not ask for the
    // write lock.
    if (!store_purge_pending(db)) return Result_Code::Ok;
    StoreTransaction tx(db, TransactionMode::Immediate);
    auto fail = [](Result_Code rc) {
        log_purge_failure(rc);
        return rc;
    };
    // From here a failure returns without a commit, so the whole batch is undone and its ids are
    // still filed for another try.
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) return fail(rc);
    // The ids first: the content row and the request row of each go together.
    const std::int64_t batch = store_purge_batch();
    std::vector<std::string> ids;
    {
        // The inner scope finalizes the SELECT before the deletes change the tables it reads.
        StmtPtr stmt;
        const Statement_Param p[] = {param_i64(1, batch)};
        if (Result_Code rc = prepare(db, stmt, SELECT_PURGE_BATCH, p); rc != Result_Code::Ok)
            return fail(rc);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            // The text is fetched first, since sqlite3_column_bytes then gives the length of that
            // UTF-8 form. A NULL id becomes an empty string of length 0.
            ids.emplace_back(text ? text : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
        }
        if (rc != SQLITE_DONE) return fail(to_result_code(rc));
    }
    // Prepared once and rerun for each id, which saves parsing the same two statements thousands
    // of times.
    StmtPtr content, request;
    if (Result_Code rc = prepare(db, content, DELETE_PURGED_CONTENT); rc != Result_Code::Ok)
        return fail(rc);
    if (Result_Code rc = prepare(db, request, DELETE_PURGED_REQUEST); rc != Result_Code::Ok)
        return fail(rc);
    for (const std::string& id : ids) {
        const Statement_Param p[] = {param_text(1, id)};
        if (Result_Code rc = rerun(content.get(), p); rc != Result_Code::Ok) return fail(rc);
        if (Result_Code rc = rerun(request.get(), p); rc != Result_Code::Ok) return fail(rc);
    }
    // A short batch proves that nothing is left. With a batch of 4000, 9000 requests go as 4000,
    // 4000 and 1000; exactly 8000 need a third step that finds no ids and only finishes.
    const bool finished = static_cast<std::int64_t>(ids.size()) < batch;
    if (finished) {
        // Emptied in the same transaction as the last deletes, so the ids cannot vanish while
        // their requests remain. This also drops the ids of collections that exist again, whose
        // requests the SELECT passed over.
        if (Result_Code rc = execute(db, END_PURGE); rc != Result_Code::Ok) return fail(rc);
    }
    // `more` is set only after the commit, so it stays false on every failure and the result code
    // alone tells what happened.
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) return fail(rc);
    *more = !finished;
    return Result_Code::Ok;
}

Result_Code store_purge_all(sqlite3* db) {
    // Starts as true so that the first step runs. Each step commits on its own, so a later failure
    // keeps the batches already removed.
    for (bool more = true; more;) {
        if (Result_Code rc = store_purge_step(db, &more); rc != Result_Code::Ok) return rc;
    }
    return Result_Code::Ok;
}

}  // namespace tf

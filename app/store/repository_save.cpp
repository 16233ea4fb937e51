// Saving the workspace tree (full rewrite or only the changed rows) and writing the content
// rows of requests. Loading is in repository_load.cpp.
//
// Sections: the statements; the snapshot of the last save (SaveSnapshot, row hashes); the
// row writer and the tree walk; the transaction; store_save and save_workspaces; the content
// writes.
#include "app/store/repository.h"

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/model/config.h"
#include "app/model/record_json.h"
#include "app/store/request_contents.h"
#include "app/store/row_hash.h"
#include "app/store/rows.h"
#include "app/store/save_health.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
#include "base/log.h"
#include "base/random.h"

namespace tf {

namespace {

constexpr std::string_view INSERT_WORKSPACE =
    "INSERT INTO workspaces(id,name,selected_environment_id,position) VALUES(?,?,?,?)";
constexpr std::string_view INSERT_COLLECTION =
    "INSERT INTO collections(id,workspace_id,parent_id,name,position,auth_json,description) "
    "VALUES(?,?,?,?,?,?,?)";
constexpr std::string_view INSERT_REQUEST =
    "INSERT INTO requests(id,collection_id,name,method,url,position,description) "
    "VALUES(?,?,?,?,?,?,?)";
constexpr std::string_view INSERT_ENVIRONMENT =
    "INSERT INTO environments(id,workspace_id,name,position,content_json) VALUES(?,?,?,?,?)";
constexpr std::string_view UPSERT_CONTENT =
    "INSERT INTO request_contents(request_id, content_json) VALUES(?,?) ON CONFLICT(request_id) "
    "DO UPDATE SET content_json=excluded.content_json";
constexpr std::string_view COPY_CONTENT =
    "INSERT OR REPLACE INTO request_contents(request_id, content_json) SELECT ?, content_json "
    "FROM request_contents WHERE request_id=?";
// A content row still filed under a request's old id: copied, never over newer content.
constexpr std::string_view ADOPT_CONTENT =
    "INSERT OR IGNORE INTO request_contents(request_id, content_json) SELECT ?, content_json "
    "FROM request_contents WHERE request_id=?";
constexpr std::string_view PRUNE_CONTENTS =
    "DELETE FROM request_contents WHERE request_id NOT IN (SELECT id FROM requests)";

std::int32_t pos32(std::size_t i) {
    return static_cast<std::int32_t>(i);
}

enum SaveTable { Workspaces, Collections, Requests, Environments, SAVE_TABLES };

constexpr std::string_view INSERTS[SAVE_TABLES] = {INSERT_WORKSPACE, INSERT_COLLECTION,
                                                   INSERT_REQUEST, INSERT_ENVIRONMENT};
// The same rows as upserts, for a save that writes only what changed.
constexpr std::string_view UPSERTS[SAVE_TABLES] = {
    "INSERT INTO workspaces(id,name,selected_environment_id,position) VALUES(?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
    "selected_environment_id=excluded.selected_environment_id,position=excluded.position",
    "INSERT INTO collections(id,workspace_id,parent_id,name,position,auth_json,description) "
    "VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET workspace_id=excluded.workspace_id,"
    "parent_id=excluded.parent_id,name=excluded.name,position=excluded.position,"
    "auth_json=excluded.auth_json,description=excluded.description",
    "INSERT INTO requests(id,collection_id,name,method,url,position,description) "
    "VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET collection_id=excluded.collection_id,"
    "name=excluded.name,method=excluded.method,url=excluded.url,position=excluded.position,"
    "description=excluded.description",
    "INSERT INTO environments(id,workspace_id,name,position,content_json) VALUES(?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET workspace_id=excluded.workspace_id,name=excluded.name,"
    "position=excluded.position,content_json=excluded.content_json",
};
constexpr std::string_view DELETES[SAVE_TABLES] = {
    "DELETE FROM workspaces WHERE id=?", "DELETE FROM collections WHERE id=?",
    "DELETE FROM requests WHERE id=?", "DELETE FROM environments WHERE id=?"};

// What the last committed save through a connection left in the four tree tables: per table,
// row id -> hash of the row's values. With it the next save writes only the rows that
// changed and deletes the ones that went, and the tables end exactly as a full rewrite
// leaves them. It is trusted only on the same connection (a token in a TEMP table, which
// dies with the connection) while no other connection has committed (data_version).
struct SaveSnapshot {
    struct Entry {
        std::uint64_t hash;
        std::uint32_t generation;
    };
    // The rows of one table by id. Ids this program writes are ULID texts: those are kept as
    // their 16 bytes (no allocation, one lookup less per row); any other id text (a row
    // kept as it was read) as the text.
    struct Rows {
        std::unordered_map<Ulid, Entry> ulids;
        std::unordered_map<std::string, Entry> texts;

        // The entry of `id`, made with `fresh` when there was none; true when it was made.
        std::pair<Entry*, bool> find_or_add(std::string_view id, Entry fresh) {
            // ulid_decode accepts exactly one spelling per id: the text round-trips.
            if (const Ulid u = ulid_decode(id); !u.is_zero()) {
                auto [it, added] = ulids.try_emplace(u, fresh);
                return {&it->second, added};
            }
            auto [it, added] = texts.try_emplace(std::string(id), fresh);
            return {&it->second, added};
        }
        void clear() {
            ulids.clear();
            texts.clear();
        }
    };
    sqlite3* db = nullptr;
    std::int64_t token = 0;
    std::int64_t data_version = 0;
    std::uint32_t generation = 0;
    Rows rows[SAVE_TABLES];
};
// Main thread only, like every store call. Never destroyed: a connection still open when the
// process ends (the record's, closed by its destructor at exit) forgets its saves here, after
// this file's other statics may be gone.
SaveSnapshot& g_snapshot = *new SaveSnapshot;

bool query_int(sqlite3* db, std::string_view sql, std::int64_t* out) {
    StmtPtr stmt;
    if (prepare(db, stmt, sql) != Result_Code::Ok || !stmt) return false;
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
    *out = sqlite3_column_int64(stmt.get(), 0);
    return true;
}

// Fills `snap` with what the tables hold now.
Result_Code read_snapshot(sqlite3* db, SaveSnapshot& snap) {
    for (int t = 0; t < SAVE_TABLES; ++t) {
        snap.rows[t].clear();
        StmtPtr stmt;
        if (Result_Code rc = prepare(db, stmt, SELECT_TREE_ROWS[t]); rc != Result_Code::Ok)
            return rc;
        int rc;
        RowHash h;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const std::uint64_t hash = h.row_of(stmt.get());
            const auto* id = sqlite3_column_text(stmt.get(), 0);
            const SaveSnapshot::Entry entry{hash, snap.generation};
            *snap.rows[t]
                 .find_or_add(std::string_view(
                                  reinterpret_cast<const char*>(id),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))),
                              entry)
                 .first = entry;
        }
        if (rc != SQLITE_DONE) return to_result_code(rc);
    }
    return Result_Code::Ok;
}

// Writes the rows of one save: every row (full rewrite after the tables were emptied) or
// only the rows that differ from the snapshot.
class RowWriter {
public:
    RowWriter(bool incremental, SaveSnapshot& target) : incremental_(incremental), snap_(target) {}

    Result_Code prepare_all(sqlite3* db) {
        for (int t = 0; t < SAVE_TABLES; ++t) {
            Result_Code rc = prepare(db, write_[t], incremental_ ? UPSERTS[t] : INSERTS[t]);
            if (rc == Result_Code::Ok && incremental_) rc = prepare(db, delete_[t], DELETES[t]);
            if (rc != Result_Code::Ok) return rc;
        }
        return Result_Code::Ok;
    }

    Result_Code row(SaveTable t, std::string_view key, Params params) {
        const std::uint64_t h = hasher_.row_of(params);
        auto [entry, inserted] = snap_.rows[t].find_or_add(key, {h, snap_.generation});
        if (!inserted) {
            if (entry->generation == snap_.generation) {
                duplicate_ = true;  // the same id twice in this save
                if (incremental_) return Result_Code::Constraint;
            } else if (incremental_ && entry->hash == h) {
                entry->generation = snap_.generation;
                return Result_Code::Ok;  // unchanged
            }
            *entry = {h, snap_.generation};
        }
        const Result_Code rc = rerun(write_[t].get(), params);
        if (rc != Result_Code::Ok) failure_ = rc;
        return rc;
    }

    // The code of the last row that failed (Ok when none did).
    Result_Code failure() const { return failure_; }

    // Incremental saves: deletes the rows that this save did not write or keep.
    Result_Code delete_stale() {
        for (int t = 0; t < SAVE_TABLES; ++t) {
            Result_Code rc = delete_stale_of(snap_.rows[t].ulids, delete_[t].get(),
                                             [](Ulid id) { return ulid_encode(id); });
            if (rc == Result_Code::Ok)
                rc =
                    delete_stale_of(snap_.rows[t].texts, delete_[t].get(),
                                    [](const std::string& id) -> const std::string& { return id; });
            if (rc != Result_Code::Ok) return rc;
        }
        return Result_Code::Ok;
    }

    template <typename Map, typename IdText>
    Result_Code delete_stale_of(Map& rows, sqlite3_stmt* del, IdText id_text) {
        for (auto it = rows.begin(); it != rows.end();) {
            if (it->second.generation == snap_.generation) {
                ++it;
                continue;
            }
            const std::string& id = id_text(it->first);
            const Statement_Param p[] = {param_text(1, id)};
            if (Result_Code rc = rerun(del, p); rc != Result_Code::Ok) return rc;
            it = rows.erase(it);
        }
        return Result_Code::Ok;
    }

    // The same id twice in this save while writing only changes: the caller redoes the save
    // as a full rewrite, which reports it.
    bool must_rewrite() const { return incremental_ && duplicate_; }

private:
    bool incremental_;
    bool duplicate_ = false;
    Result_Code failure_ = Result_Code::Ok;
    SaveSnapshot& snap_;
    RowHash hasher_;
    StmtPtr write_[SAVE_TABLES];
    StmtPtr delete_[SAVE_TABLES];
};

// Writes one collection, its requests and its whole subtree (parents before children).
bool store_save_collection_tree(RowWriter& w, const std::string& workspace_id, Ulid parent_id,
                                const Collection& top, std::int64_t position) {
    struct Item {
        const Collection* c;
        Ulid parent;
        std::int64_t position;
    };
    std::vector<Item> stack{{&top, parent_id, position}};
    std::vector<Item> children;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const Collection& c = *it.c;
        c.row_position = static_cast<std::int32_t>(it.position);
        const std::string id = ulid_encode(c.id);
        const std::string parent = ulid_encode(it.parent);
        // An authorization that could not be read is written back as it was stored.
        const std::string auth = c.unread_auth && c.unread_auth->as_read == c.auth
                                     ? c.unread_auth->json
                                     : marshal_authorization(c.auth);
        const Statement_Param cp[] = {param_text(1, id),
                                      param_text(2, workspace_id),
                                      param_text(3, parent),
                                      param_text(4, c.name),
                                      param_i32(5, static_cast<std::int32_t>(it.position)),
                                      param_text(6, auth),
                                      param_text(7, c.description)};
        if (Result_Code rc = w.row(Collections, id, cp); rc != Result_Code::Ok) {
            if (!w.must_rewrite()) log(LogLevel::Error, "Failed to save to local store:", rc);
            return false;
        }
        for (std::size_t k = 0; k < c.requests.size(); ++k) {
            const Request& r = c.requests[k];
            r.row_position = pos32(k);
            const std::string rid = ulid_encode(r.id);
            const Statement_Param rp[] = {
                param_text(1, rid),          param_text(2, id),
                param_text(3, r.name),       param_i32(4, static_cast<std::int32_t>(r.method)),
                param_text(5, r.url),        param_i32(6, pos32(k)),
                param_text(7, r.description)};
            if (Result_Code rc = w.row(Requests, rid, rp); rc != Result_Code::Ok) {
                if (!w.must_rewrite()) log(LogLevel::Error, "Failed to save to local store:", rc);
                return false;
            }
        }
        children.clear();
        std::int64_t n = 0;
        for (const Collection* k = c.first.get(); k; k = k->next.get())
            children.push_back({k, c.id, n++});
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return true;
}

}  // namespace

namespace {

// Room in the snapshot for every row of the tree, so that it is not rehashed while it grows.
void reserve_rows(SaveSnapshot& snap, const std::vector<Workspace>& workspaces) {
    std::size_t counts[SAVE_TABLES] = {workspaces.size(), 0, 0, 0};
    std::vector<const Collection*> stack;
    for (const Workspace& ws : workspaces) {
        counts[Environments] += ws.environments.size() + ws.unread_environments.size();
        for (const auto& c : ws.collections) stack.push_back(c.get());
        while (!stack.empty()) {
            const Collection* c = stack.back();
            stack.pop_back();
            ++counts[Collections];
            counts[Requests] += c->requests.size();
            for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
        }
    }
    for (int t = 0; t < SAVE_TABLES; ++t) snap.rows[t].ulids.reserve(counts[t]);
}

enum class SaveOutcome { Saved, Failed, Rewrite };  // Rewrite: redo as a full rewrite

// The code of the last failed save, for the user's notice (Error when none was given).
Result_Code g_last_failure = Result_Code::Error;

// One save in one transaction. `incremental` writes only what differs from g_snapshot (which
// it updates); otherwise the four tables are emptied and rewritten into `fresh`.
SaveOutcome store_save_once(sqlite3* db, const std::vector<Workspace>& workspaces, Ulid active_id,
                            const ContentAliases* aliases, bool incremental, SaveSnapshot& fresh) {
    // A transaction of its own, or, inside a caller's transaction (an import that stores its
    // tree and request contents as one), a savepoint of it.
    StoreTransaction tx(db, TransactionMode::ImmediateOrSavepoint);
    g_last_failure = Result_Code::Error;
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to save to local store: Failed to begin transaction:", rc);
        g_last_failure = rc;
        return SaveOutcome::Failed;
    }
    auto fail = [&tx](std::string_view message) {
        log(LogLevel::Error, message);
        tx.rollback();
        return SaveOutcome::Failed;
    };
    auto fail_code = [&fail](Result_Code rc) {
        g_last_failure = rc;
        return fail(log_sprintf("Failed to save to local store: %v. Rolling back", rc));
    };
    if (incremental) {
        // Checked under the write lock: nobody else can commit between this and our COMMIT.
        // Rows changed elsewhere, or a snapshot of another connection, are never trusted:
        // the snapshot is then read from the tables themselves.
        std::int64_t token = 0, version = 0;
        if (g_snapshot.db != db || !query_int(db, "SELECT v FROM temp.tf_save_token", &token) ||
            token != g_snapshot.token || !query_int(db, "PRAGMA data_version", &version) ||
            version != g_snapshot.data_version) {
            g_snapshot = SaveSnapshot{};
            if (Result_Code rc = read_snapshot(db, g_snapshot); rc != Result_Code::Ok) {
                g_snapshot = SaveSnapshot{};
                return fail_code(rc);
            }
        }
    } else {
        for (std::string_view sql : {"DELETE FROM requests;", "DELETE FROM collections;",
                                     "DELETE FROM environments;", "DELETE FROM workspaces;"}) {
            if (Result_Code rc = execute(db, sql); rc != Result_Code::Ok) return fail_code(rc);
        }
    }
    SaveSnapshot& snap = incremental ? g_snapshot : fresh;
    ++snap.generation;
    reserve_rows(snap, workspaces);
    {
        RowWriter w(incremental, snap);
        if (Result_Code rc = w.prepare_all(db); rc != Result_Code::Ok) return fail_code(rc);
        auto abandon = [&](std::string_view message) {
            if (w.must_rewrite()) {
                tx.rollback();  // the full rewrite reports the duplicate id
                return SaveOutcome::Rewrite;
            }
            if (w.failure() != Result_Code::Ok) g_last_failure = w.failure();
            return fail(message);
        };
        for (std::size_t i = 0; i < workspaces.size(); ++i) {
            const Workspace& ws = workspaces[i];
            const std::string ws_id = ulid_encode(ws.id);
            const std::string selected = ulid_encode(ws.selected_environment_id);
            const Statement_Param wp[] = {param_text(1, ws_id), param_text(2, ws.name),
                                          param_text(3, selected), param_i32(4, pos32(i))};
            if (Result_Code rc = w.row(Workspaces, ws_id, wp); rc != Result_Code::Ok)
                return abandon(log_join("Failed to save to local store:", rc));
            for (std::size_t k = 0; k < ws.collections.size(); ++k) {
                if (!store_save_collection_tree(w, ws_id, Ulid(), *ws.collections[k],
                                                static_cast<std::int64_t>(k))) {
                    return abandon("Failed to save to local store: rolling back");
                }
            }
            std::size_t position = 0;
            auto write_environment = [&](std::string_view id, std::string_view name,
                                         std::string_view json) {
                const Statement_Param ep[] = {param_text(1, id), param_text(2, ws_id),
                                              param_text(3, name), param_i32(4, pos32(position++)),
                                              param_text(5, json)};
                Result_Code rc = w.row(Environments, id, ep);
                if (rc != Result_Code::Ok && !w.must_rewrite())
                    logf(LogLevel::Error, "Failed to save environment to local store: %v", rc);
                return rc == Result_Code::Ok;
            };
            for (const auto& env : ws.environments) {
                env->row_position = pos32(position);
                if (!write_environment(ulid_encode(env->id), env->name, marshal_environment(*env)))
                    return abandon("Failed to save to local store: rolling back");
            }
            for (const UnreadEnvironmentRow& row : ws.unread_environments) {
                if (!write_environment(row.id, row.name, row.content_json))
                    return abandon("Failed to save to local store: rolling back");
            }
        }
        if (incremental) {
            if (Result_Code rc = w.delete_stale(); rc != Result_Code::Ok) return fail_code(rc);
        }
    }
    const std::string active = ulid_encode(active_id);
    if (Result_Code rc = store_set_meta(db, "active_workspace_id", active); rc != Result_Code::Ok)
        return fail_code(rc);
    if (aliases && !aliases->empty()) {
        StmtPtr adopt;
        if (Result_Code rc = prepare(db, adopt, ADOPT_CONTENT); rc != Result_Code::Ok)
            return fail_code(rc);
        for (const auto& [id, old_text] : *aliases) {
            const std::string new_text = ulid_encode(id);
            const Statement_Param p[] = {param_text(1, new_text), param_text(2, old_text)};
            if (Result_Code rc = rerun(adopt.get(), p); rc != Result_Code::Ok) return fail_code(rc);
        }
    }
    if (Result_Code rc = execute(db, PRUNE_CONTENTS); rc != Result_Code::Ok) return fail_code(rc);
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        g_last_failure = rc;
        return fail("store_save: COMMIT failed! Attempting rollback...");
    }
    return SaveOutcome::Saved;
}

// Marks the connection so that a snapshot is never applied to another one that happens to
// get the same address.
bool mark_connection(sqlite3* db, std::int64_t token) {
    const Statement_Param p[] = {param_i64(1, token)};
    return execute(db, "CREATE TEMP TABLE IF NOT EXISTS tf_save_token(v INTEGER NOT NULL)") ==
               Result_Code::Ok &&
           execute(db, "DELETE FROM temp.tf_save_token") == Result_Code::Ok &&
           execute(db, "INSERT INTO temp.tf_save_token(v) VALUES(?)", p) == Result_Code::Ok;
}

}  // namespace

bool store_save(sqlite3* db, const std::vector<Workspace>& workspaces, Ulid active_id,
                ContentAliases* aliases) {
    if (!db) {
        log(LogLevel::Error, "Failed to save to local store: db is nil");
        return false;
    }
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        return false;
    }
    // Only the rows that differ from the tables are written; the tables end exactly as a
    // full rewrite would leave them.
    SaveSnapshot unused;
    const bool nested = sqlite3_get_autocommit(db) == 0;
    const SaveOutcome out = store_save_once(db, workspaces, active_id, aliases, true, unused);
    if (out == SaveOutcome::Saved && nested) {
        // The caller may still undo its transaction: what was written is not known to last.
        g_snapshot = SaveSnapshot{};
        return true;
    }
    if (out == SaveOutcome::Saved) {
        if (aliases) aliases->clear();
        if (g_snapshot.db != db) {
            // Later saves through this connection trust the snapshot instead of reading it.
            g_snapshot.db = db;
            g_snapshot.token = static_cast<std::int64_t>(random_u64() >> 1);
            if (!mark_connection(db, g_snapshot.token)) g_snapshot = SaveSnapshot{};
        }
        if (g_snapshot.db == db && !query_int(db, "PRAGMA data_version", &g_snapshot.data_version))
            g_snapshot = SaveSnapshot{};
        return true;
    }
    g_snapshot = SaveSnapshot{};  // whatever it held is no longer known to be true
    if (out == SaveOutcome::Failed) return false;
    // The same id twice in the tree: the full rewrite fails on it, as it must, and reports it.
    SaveSnapshot fresh;
    if (store_save_once(db, workspaces, active_id, aliases, false, fresh) != SaveOutcome::Saved)
        return false;
    if (!nested && aliases) aliases->clear();
    return true;
}

void store_forget_saves(sqlite3* db) {
    if (g_snapshot.db == db) g_snapshot = SaveSnapshot{};
}

SaveAttempt save_workspaces(RecordsState& records, std::string* reason) {
    if (!ensure_store_open(records)) {
        log(LogLevel::Warning, "Attempt to save workspaces with no store open");
        return SaveAttempt::NotMade;
    }
    const Workspace* ws = records_active_workspace(records);
    sqlite3* db = records.store.get();
    // A store that was not loaded in this run is left alone on purpose: no failure to tell,
    // but what the save held is lost at exit (the run saves nothing).
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        return SaveAttempt::NotMade;
    }
    if (!store_save(db, records.workspaces, ws ? ws->id : Ulid(), &records.content_aliases)) {
        log(LogLevel::Error, "Failed to save workspaces to the local store");
        if (reason) *reason = sqlite3_errstr(static_cast<int>(g_last_failure));
        // Damage: the caller rebuilds the store (which saves the tree) before it tells anything.
        if (result_is_damage(g_last_failure)) store_mark_damaged(records);
        return SaveAttempt::Failed;
    }
    return SaveAttempt::Written;
}

namespace {

// The statements of content writes, prepared once per call.
struct ContentWriter {
    sqlite3* db = nullptr;
    StmtPtr select, upsert;

    Result_Code prepare_all(sqlite3* connection) {
        db = connection;
        Result_Code rc = prepare(db, select, SELECT_CONTENT);
        if (rc == Result_Code::Ok) rc = prepare(db, upsert, UPSERT_CONTENT);
        return rc;
    }

    // Upserts a request's content document. A row there that cannot be read (it was opened
    // from its index row) is first kept under its own meta key: its body, headers,
    // authorization and description must not be lost to the save. Logs a failure; nothing is
    // written when the row there cannot be checked.
    Result_Code write(const std::string& id, std::string_view json) {
        const Statement_Param idp[] = {param_text(1, id)};
        std::vector<ContentRow> rows;
        if (Result_Code rc = read_all_rows_again(select.get(), rows, idp); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to write request content: %v", rc);
            return rc;
        }
        if (!rows.empty() && !content_readable(rows.front().content_json, nullptr, nullptr)) {
            const std::string key = std::string(UNREADABLE_CONTENT_KEY_PREFIX) + id + "." +
                                    ulid_encode(ulid_generate());
            if (Result_Code rc = store_set_meta(db, key, rows.front().content_json);
                rc != Result_Code::Ok) {
                logf(LogLevel::Error, "Failed to keep unreadable request content: %v", rc);
                return rc;
            }
            logf(LogLevel::Warning, "Kept the unreadable content of a request under meta key %q",
                 key);
        }
        const Statement_Param p[] = {param_text(1, id), param_text(2, json)};
        if (Result_Code rc = rerun(upsert.get(), p); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to write request content: %v", rc);
            return rc;
        }
        return Result_Code::Ok;
    }
    bool write(const Request& r) {
        return write(ulid_encode(r.id), marshal_request(r)) == Result_Code::Ok;
    }
};

}  // namespace

Result_Code store_write_request_content(sqlite3* db, const Request& request) {
    const ContentDocument doc{request.id, marshal_request(request), Ulid()};
    return store_write_request_contents(db, std::span(&doc, 1));
}

Result_Code store_write_request_contents(sqlite3* db, std::span<const ContentDocument> documents) {
    if (!db) return Result_Code::Misuse;
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to write request content: the local store was not loaded in this run");
        return Result_Code::Misuse;
    }
    StoreTransaction tx(db, TransactionMode::ImmediateOrJoin);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to write request content: Failed to begin transaction:", rc);
        return rc;
    }
    {
        ContentWriter writer;
        if (Result_Code rc = writer.prepare_all(db); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to write request content: %v", rc);
            return rc;
        }
        for (const ContentDocument& d : documents) {
            const Result_Code rc = d.copy_from.is_zero()
                                       ? writer.write(ulid_encode(d.id), d.json)
                                       : store_copy_request_content(db, d.copy_from, d.id);
            if (rc != Result_Code::Ok) return rc;
        }
    }
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to write request content: %v", rc);
        return rc;
    }
    return Result_Code::Ok;
}

Result_Code store_read_request_document(sqlite3* db, Ulid id, std::optional<std::string>& out) {
    out.reset();
    if (!db) return Result_Code::Misuse;
    const std::string id_text = ulid_encode(id);
    const Statement_Param p[] = {param_text(1, id_text)};
    std::vector<ContentRow> rows;
    if (Result_Code rc = read_all_rows(db, rows, SELECT_CONTENT, p); rc != Result_Code::Ok)
        return rc;
    if (!rows.empty()) out = std::move(rows.front().content_json);
    return Result_Code::Ok;
}

bool store_write_collection_contents(sqlite3* db, const Collection& collection) {
    if (!db) return false;
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to write request contents: the local store was not loaded in this run");
        save_health_note_refused(SaveTarget::Tree);
        return false;
    }
    // One transaction for the whole subtree (unless the caller already holds one): an
    // import of thousands of requests must not pay one commit per row.
    StoreTransaction tx(db, TransactionMode::ImmediateOrJoin);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to write request contents: Failed to begin transaction:", rc);
        return false;
    }
    bool all = true;
    {
        ContentWriter writer;
        if (Result_Code rc = writer.prepare_all(db); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to write request content: %v", rc);
            return false;
        }
        std::vector<const Collection*> stack{&collection};
        std::vector<const Collection*> children;
        while (!stack.empty()) {
            const Collection* c = stack.back();
            stack.pop_back();
            for (const Request& r : c->requests) all = writer.write(r) && all;
            children.clear();
            for (const Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    if (tx.commit() != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to write request contents: COMMIT failed; rolling back");
        return false;
    }
    return all;
}

Result_Code store_copy_request_content(sqlite3* db, Ulid source, Ulid target) {
    if (!db) return Result_Code::Misuse;
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to copy request content: the local store was not loaded in this run");
        return Result_Code::Misuse;
    }
    const std::string target_text = ulid_encode(target);
    const std::string source_text = ulid_encode(source);
    const Statement_Param p[] = {param_text(1, target_text), param_text(2, source_text)};
    const Result_Code rc = execute(db, COPY_CONTENT, p);
    if (rc != Result_Code::Ok) log(LogLevel::Error, "Failed to copy request content:", rc);
    return rc;
}

}  // namespace tf

// ---------------------------------------------------------------------------------------
// Appending what an import adds

namespace tf {

namespace {

constexpr std::string_view INSERT_WORKSPACE_IF_MISSING =
    "INSERT OR IGNORE INTO workspaces(id,name,selected_environment_id,position) "
    "VALUES(?,?,?,?)";

// The checks and the transaction every append begins with; logs a failure.
bool begin_append(StoreTransaction& tx) {
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to save to local store: Failed to begin transaction:", rc);
        return false;
    }
    return true;
}

bool append_refused(sqlite3* db) {
    if (!db) {
        log(LogLevel::Error, "Failed to save to local store: db is nil");
        return true;
    }
    if (!store_writable(db)) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        return true;
    }
    return false;
}

// The workspace's row, when the store does not hold it yet (its own save failed earlier):
// the added rows must not hang under a workspace the next start cannot find.
bool append_workspace_row(sqlite3* db, const AppendTarget& t) {
    const std::string id = ulid_encode(t.workspace_id);
    const std::string selected = ulid_encode(t.selected_environment_id);
    const Statement_Param p[] = {param_text(1, id), param_text(2, t.workspace_name),
                                 param_text(3, selected), param_i32(4, t.workspace_position)};
    if (Result_Code rc = execute(db, INSERT_WORKSPACE_IF_MISSING, p); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to save to local store:", rc);
        return false;
    }
    return true;
}

bool commit_append(StoreTransaction& tx) {
    if (tx.commit() != Result_Code::Ok) {
        log(LogLevel::Error, "store_save: COMMIT failed! Attempting rollback...");
        return false;
    }
    return true;
}

}  // namespace

bool store_append_collection(sqlite3* db, const AppendTarget& target,
                             const Collection& collection) {
    if (append_refused(db)) return false;
    StoreTransaction tx(db, TransactionMode::ImmediateOrSavepoint);
    if (!begin_append(tx) || !append_workspace_row(db, target)) return false;
    {
        // A snapshot of this append's rows alone: it only catches an id met twice.
        SaveSnapshot rows;
        RowWriter w(false, rows);
        if (Result_Code rc = w.prepare_all(db); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to save to local store: %v. Rolling back", rc);
            return false;
        }
        if (!store_save_collection_tree(w, ulid_encode(target.workspace_id), Ulid(), collection,
                                        target.position)) {
            log(LogLevel::Error, "Failed to save to local store: rolling back");
            return false;
        }
    }
    if (!store_write_collection_contents(db, collection)) {
        log(LogLevel::Error, "Failed to save to local store: rolling back");
        return false;
    }
    return commit_append(tx);
}

bool store_append_environment(sqlite3* db, const AppendTarget& target,
                              const Environment& environment) {
    if (append_refused(db)) return false;
    // Made before the write lock is taken: a large environment takes a while.
    const std::string json = marshal_environment(environment);
    const std::string id = ulid_encode(environment.id);
    const std::string workspace_id = ulid_encode(target.workspace_id);
    StoreTransaction tx(db, TransactionMode::ImmediateOrSavepoint);
    if (!begin_append(tx) || !append_workspace_row(db, target)) return false;
    {
        SaveSnapshot rows;
        RowWriter w(false, rows);
        Result_Code rc = w.prepare_all(db);
        if (rc == Result_Code::Ok) {
            const Statement_Param ep[] = {param_text(1, id), param_text(2, workspace_id),
                                          param_text(3, environment.name),
                                          param_i32(4, target.position), param_text(5, json)};
            rc = w.row(Environments, id, ep);
        }
        if (rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to save environment to local store: %v", rc);
            log(LogLevel::Error, "Failed to save to local store: rolling back");
            return false;
        }
    }
    return commit_append(tx);
}

}  // namespace tf

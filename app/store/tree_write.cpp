#include "app/store/tree_write.h"

#include <atomic>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/record_json.h"
#include "app/store/purge.h"
#include "app/store/repository.h"
#include "app/store/row_hash.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
#include "app/store/variable_edits.h"
#include "base/json.h"
#include "base/log.h"

namespace tf {

namespace {

using Kind = TreeRow::Kind;

constexpr std::string_view UPSERT_WORKSPACE =
    "INSERT INTO workspaces(id,name,selected_environment_id,position) VALUES(?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
    "selected_environment_id=excluded.selected_environment_id,position=excluded.position";
constexpr std::string_view UPSERT_COLLECTION =
    "INSERT INTO collections(id,workspace_id,parent_id,name,position,auth_json,description) "
    "VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET workspace_id=excluded.workspace_id,"
    "parent_id=excluded.parent_id,name=excluded.name,position=excluded.position,"
    "auth_json=excluded.auth_json,description=excluded.description";
constexpr std::string_view UPSERT_REQUEST =
    "INSERT INTO requests(id,collection_id,name,method,url,position,description) "
    "VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET collection_id=excluded.collection_id,"
    "name=excluded.name,method=excluded.method,url=excluded.url,position=excluded.position,"
    "description=excluded.description";
constexpr std::string_view UPSERT_ENVIRONMENT =
    "INSERT INTO environments(id,workspace_id,name,position,content_json) VALUES(?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET workspace_id=excluded.workspace_id,name=excluded.name,"
    "position=excluded.position,content_json=excluded.content_json";
constexpr std::string_view PLACE_WORKSPACE = "UPDATE workspaces SET position=? WHERE id=?";
constexpr std::string_view PLACE_COLLECTION =
    "UPDATE collections SET workspace_id=?,parent_id=?,position=? WHERE id=?";
constexpr std::string_view PLACE_REQUEST =
    "UPDATE requests SET collection_id=?,position=? WHERE id=?";
constexpr std::string_view PLACE_ENVIRONMENT =
    "UPDATE environments SET workspace_id=?,position=? WHERE id=?";

// One part of an environment's document, the rest left as it is. Each value comes as the JSON
// the program writes (json(?)), so the document reads as a full save would write it; a
// variable is found by its place and changed only when the id there is its own.
constexpr std::string_view RENAME_ENVIRONMENT =
    "UPDATE environments SET name=?1,content_json=json_set(content_json,'$.name',json(?2)) "
    "WHERE id=?3";
constexpr std::string_view SET_VARIABLE =
    "UPDATE environments SET content_json=json_set(content_json,?1,json(?2)) "
    "WHERE id=?3 AND json_extract(content_json,?4)=?5";
// An appended variable is made once: a document that holds a variable of its id already (the
// append was made before) is left as it is.
constexpr std::string_view APPEND_VARIABLE =
    "UPDATE environments SET content_json=json_insert(content_json,'$.variables[#]',json(?1)) "
    "WHERE id=?2 AND NOT EXISTS (SELECT 1 FROM json_tree(content_json,'$.variables') "
    "WHERE key='id' AND atom=?3)";
constexpr std::string_view REMOVE_VARIABLE =
    "UPDATE environments SET content_json=json_remove(content_json,?1) "
    "WHERE id=?2 AND json_extract(content_json,?3)=?4";

// The collection ?1 and every collection under it.
constexpr std::string_view SUBTREE_WORKSPACE =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT c.id FROM collections c JOIN sub ON "
    "c.parent_id=sub.id) UPDATE collections SET workspace_id=?2 WHERE id IN sub";
constexpr std::string_view DELETE_REQUEST_CONTENT =
    "DELETE FROM request_contents WHERE request_id=?";
constexpr std::string_view DELETE_REQUEST = "DELETE FROM requests WHERE id=?";
constexpr std::string_view DELETE_ENVIRONMENT = "DELETE FROM environments WHERE id=?";
constexpr std::string_view ADOPT_CONTENT =
    "INSERT OR IGNORE INTO request_contents(request_id, content_json) SELECT ?, content_json "
    "FROM request_contents WHERE request_id=?";
constexpr std::string_view PRUNE_CONTENTS =
    "DELETE FROM request_contents WHERE request_id NOT IN (SELECT id FROM requests)";

// The statements of one write, each prepared on first use and reused for every row.
class Statements {
public:
    explicit Statements(sqlite3* db) : db_(db) {}

    sqlite3* db() const { return db_; }
    // The rows the last statement run changed.
    int changes() const { return sqlite3_changes(db_); }

    Result_Code run(std::string_view sql, Params params) {
        auto [it, added] = cache_.try_emplace(sql.data());
        if (added) {
            if (Result_Code rc = prepare(db_, it->second, sql); rc != Result_Code::Ok) {
                cache_.erase(it);
                return rc;
            }
        }
        return rerun(it->second.get(), params);
    }

private:
    sqlite3* db_;
    std::unordered_map<const char*, StmtPtr> cache_;
};

enum Table { Workspaces, Collections, Requests, Environments, TABLES };

// A record's full row as it is bound: its statement, its table and its values, in the order
// of the table's columns (app/store/row_hash: hashed the same as the row the store holds).
struct BoundRow {
    std::string_view sql;
    Table table = Workspaces;
    Statement_Param values[7];
    std::size_t count = 0;
    Params params() const { return Params(values, count); }
};

BoundRow bound_row(const TreeRow& r, std::string_view environment_json) {
    switch (r.kind) {
        case Kind::Workspace:
            return {UPSERT_WORKSPACE,
                    Workspaces,
                    {param_text(1, r.id), param_text(2, r.name), param_text(3, r.selected),
                     param_i32(4, r.position)},
                    4};
        case Kind::Collection:
            return {UPSERT_COLLECTION,
                    Collections,
                    {param_text(1, r.id), param_text(2, r.workspace), param_text(3, r.parent),
                     param_text(4, r.name), param_i32(5, r.position), param_text(6, r.auth_json),
                     param_text(7, r.description)},
                    7};
        case Kind::Request:
            return {UPSERT_REQUEST,
                    Requests,
                    {param_text(1, r.id), param_text(2, r.parent), param_text(3, r.name),
                     param_i32(4, r.method), param_text(5, r.url), param_i32(6, r.position),
                     param_text(7, r.description)},
                    7};
        default:
            return {UPSERT_ENVIRONMENT,
                    Environments,
                    {param_text(1, r.id), param_text(2, r.workspace), param_text(3, r.name),
                     param_i32(4, r.position), param_text(5, environment_json)},
                    5};
    }
}

// The document of an environment row: made here, on the writing thread, from the copy the
// note took; a row kept as it was read carries its text.
std::string environment_json_of(const TreeRow& r) {
    return r.environment ? marshal_environment(*r.environment) : r.content_json;
}

Result_Code write_record_row(Statements& s, const BoundRow& row) {
    const Result_Code rc = s.run(row.sql, row.params());
    if (rc != Result_Code::Ok && row.table == Environments)
        logf(LogLevel::Error, "Failed to save environment to local store: %v", rc);
    return rc;
}

// A variable set or removed at its place in the stored document. A document whose variable
// there is another one (it cannot be, while every change of the list is noted in order) is
// left as it is, with a line in the log.
Result_Code apply_variable_at(Statements& s, const TreeRow& r) {
    const std::string at = "$.variables[" + std::to_string(r.position) + "]";
    const std::string id_at = at + ".id";
    Result_Code rc;
    if (r.kind == Kind::VariableSet) {
        const Statement_Param p[] = {param_text(1, at), param_text(2, r.content_json),
                                     param_text(3, r.id), param_text(4, id_at),
                                     param_i64(5, r.variable.id)};
        rc = s.run(SET_VARIABLE, p);
    } else {
        const Statement_Param p[] = {param_text(1, at), param_text(2, r.id), param_text(3, id_at),
                                     param_i64(4, r.variable.id)};
        rc = s.run(REMOVE_VARIABLE, p);
    }
    if (rc == Result_Code::Ok && s.changes() == 0)
        logf(LogLevel::Error, "Environment %v holds no variable %v at %v; not changed", r.id,
             r.variable.id, r.position);
    return rc;
}

Result_Code apply_row(Statements& s, const TreeRow& r) {
    switch (r.kind) {
        case Kind::Workspace:
        case Kind::Collection:
        case Kind::Request:
            return write_record_row(s, bound_row(r, {}));
        case Kind::Environment:
            return write_record_row(s, bound_row(r, environment_json_of(r)));
        case Kind::WorkspacePlace: {
            const Statement_Param p[] = {param_i32(1, r.position), param_text(2, r.id)};
            return s.run(PLACE_WORKSPACE, p);
        }
        case Kind::CollectionPlace: {
            const Statement_Param p[] = {param_text(1, r.workspace), param_text(2, r.parent),
                                         param_i32(3, r.position), param_text(4, r.id)};
            return s.run(PLACE_COLLECTION, p);
        }
        case Kind::RequestPlace: {
            const Statement_Param p[] = {param_text(1, r.parent), param_i32(2, r.position),
                                         param_text(3, r.id)};
            return s.run(PLACE_REQUEST, p);
        }
        case Kind::EnvironmentPlace: {
            const Statement_Param p[] = {param_text(1, r.workspace), param_i32(2, r.position),
                                         param_text(3, r.id)};
            return s.run(PLACE_ENVIRONMENT, p);
        }
        case Kind::SubtreeWorkspace: {
            const Statement_Param p[] = {param_text(1, r.id), param_text(2, r.workspace)};
            return s.run(SUBTREE_WORKSPACE, p);
        }
        // A large subtree's requests are removed later, in steps (app/store/purge).
        case Kind::DeleteCollection:
            return store_delete_collection_rows(s.db(), r.id);
        case Kind::DeleteWorkspace:
            return store_delete_workspace_rows(s.db(), r.id);
        case Kind::DeleteRequest: {
            const Statement_Param p[] = {param_text(1, r.id)};
            if (Result_Code rc = s.run(DELETE_REQUEST_CONTENT, p); rc != Result_Code::Ok) return rc;
            return s.run(DELETE_REQUEST, p);
        }
        case Kind::DeleteEnvironment: {
            const Statement_Param p[] = {param_text(1, r.id)};
            return s.run(DELETE_ENVIRONMENT, p);
        }
        case Kind::EnvironmentName: {
            const Statement_Param p[] = {param_text(1, r.name), param_text(2, r.content_json),
                                         param_text(3, r.id)};
            return s.run(RENAME_ENVIRONMENT, p);
        }
        case Kind::VariableSet:
        case Kind::VariableRemove:
            return apply_variable_at(s, r);
        case Kind::VariableAppend: {
            const Statement_Param p[] = {param_text(1, r.content_json), param_text(2, r.id),
                                         param_i64(3, r.variable.id)};
            const Result_Code rc = s.run(APPEND_VARIABLE, p);
            if (rc == Result_Code::Ok && s.changes() == 0)
                logf(LogLevel::Warning,
                     "Environment %v is gone or holds variable %v already; not appended", r.id,
                     r.variable.id);
            return rc;
        }
    }
    return Result_Code::Misuse;
}

constexpr std::string_view DELETE_ROW[TABLES] = {
    "DELETE FROM workspaces WHERE id=?", "DELETE FROM collections WHERE id=?",
    "DELETE FROM requests WHERE id=?", "DELETE FROM environments WHERE id=?"};

using StoredRows = std::unordered_map<std::string, std::uint64_t>;  // id -> hash of the row

Result_Code read_stored_rows(sqlite3* db, StoredRows (&out)[TABLES]) {
    RowHash h;
    for (int t = 0; t < TABLES; ++t) {
        StmtPtr stmt;
        if (Result_Code rc = prepare(db, stmt, SELECT_TREE_ROWS[t]); rc != Result_Code::Ok)
            return rc;
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const std::uint64_t hash = h.row_of(stmt.get());
            const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            out[t][std::string(id ? id : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)))] =
                hash;
        }
        if (rc != SQLITE_DONE) return to_result_code(rc);
    }
    return Result_Code::Ok;
}

// A full save: the tables are made to hold exactly `rows` (rows of records only), writing
// only the rows that differ from what they hold and deleting the rest.
Result_Code replace_all_rows(sqlite3* db, Statements& s, const std::vector<TreeRow>& rows) {
    StoredRows stored[TABLES];
    if (Result_Code rc = read_stored_rows(db, stored); rc != Result_Code::Ok) return rc;
    RowHash h;
    for (const TreeRow& r : rows) {
        const std::string json = r.kind == Kind::Environment ? environment_json_of(r) : "";
        const BoundRow row = bound_row(r, json);
        StoredRows& held = stored[row.table];
        const auto it = held.find(r.id);
        const bool same = it != held.end() && it->second == h.row_of(row.params());
        if (it != held.end()) held.erase(it);
        if (same) continue;
        if (Result_Code rc = write_record_row(s, row); rc != Result_Code::Ok) return rc;
    }
    for (int t = 0; t < TABLES; ++t) {
        for (const auto& [id, hash] : stored[t]) {
            const Statement_Param p[] = {param_text(1, id)};
            if (Result_Code rc = s.run(DELETE_ROW[t], p); rc != Result_Code::Ok) return rc;
        }
    }
    return Result_Code::Ok;
}

}  // namespace

namespace {

// One step of the writes applied together, in the order they were noted: a part's request
// documents, one of its rows, its whole rows (a full save), its content aliases, or the
// prune of content rows after a full save.
struct Step {
    enum Kind : std::uint8_t { Contents, Row, ReplaceAll, Aliases, Prune } kind = Row;
    std::size_t part = 0;
    const TreeRow* row = nullptr;
};

std::vector<Step> steps_of(std::span<const std::shared_ptr<const TreeWrite>> parts) {
    std::vector<Step> out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const TreeWrite& w = *parts[k];
        if (!w.contents.empty() || !w.later_copies.empty())
            out.push_back({Step::Contents, k, nullptr});
        if (w.replace_all) {
            out.push_back({Step::ReplaceAll, k, nullptr});
        } else {
            for (const TreeRow& r : w.rows) out.push_back({Step::Row, k, &r});
        }
        if (!w.content_aliases.empty()) out.push_back({Step::Aliases, k, nullptr});
        if (w.replace_all) out.push_back({Step::Prune, k, nullptr});
    }
    return out;
}

// A stop asked for by the caller ends the statement that runs (SQLite's progress callback).
int stop_asked(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

class StopWatch {
public:
    StopWatch(sqlite3* db, const std::atomic<bool>* stop) : db_(stop ? db : nullptr) {
        if (db_) sqlite3_progress_handler(db_, 1, stop_asked, const_cast<std::atomic<bool>*>(stop));
    }
    ~StopWatch() { off(); }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    // Before the rollback or the commit, which must not be stopped.
    void off() {
        if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        db_ = nullptr;
    }

private:
    sqlite3* db_;
};

// Edits of one environment's variables noted one after another (other parts' request
// documents and aliases between them touch other tables) are made in one statement: the
// document of a large environment is read and written once for the run. Returns the code;
// `done` marks the steps it made.
Result_Code apply_variable_run(Statements& s, StmtPtr& edits_statement,
                               const std::vector<Step>& steps, std::size_t first,
                               std::vector<bool>& done) {
    std::vector<const TreeRow*> run;
    std::vector<std::size_t> at;
    for (std::size_t j = first; j < steps.size(); ++j) {
        const Step& st = steps[j];
        if (st.kind == Step::Contents || st.kind == Step::Aliases) continue;
        if (st.kind != Step::Row || !variable_edit_joins(*st.row) ||
            st.row->id != steps[first].row->id)
            break;
        run.push_back(st.row);
        at.push_back(j);
    }
    VariableEdits edits;
    const std::size_t taken = fold_variable_edits(run, edits);
    if (taken < 2) {
        done[first] = true;
        return apply_row(s, *steps[first].row);
    }
    bool changed = false;
    Result_Code rc = store_apply_variable_edits(s.db(), edits_statement, edits, &changed);
    if (rc != Result_Code::Ok) return rc;
    for (std::size_t k = 0; k < taken; ++k) {
        done[at[k]] = true;
        // Left as it was: made one at a time, each telling what it did not find.
        if (!changed) {
            if (Result_Code one = apply_row(s, *run[k]); one != Result_Code::Ok) return one;
        }
    }
    return Result_Code::Ok;
}

}  // namespace

Result_Code store_apply_tree_write(sqlite3* db, const TreeWrite& write) {
    const std::shared_ptr<const TreeWrite> one(&write, [](const TreeWrite*) {});
    return store_apply_tree_writes(db, std::span(&one, 1), nullptr);
}

Result_Code store_apply_tree_writes(sqlite3* db,
                                    std::span<const std::shared_ptr<const TreeWrite>> parts,
                                    const std::atomic<bool>* stop) {
    if (!db) return Result_Code::Misuse;
    if (parts.empty()) return Result_Code::Ok;
    // The documents are made before the store is locked: a large one takes a while.
    // A stop is seen between them and within a large one (which is then cut short).
    std::vector<std::vector<ContentDocument>> documents(parts.size());
    {
        const JsonWriteStop cut(stop);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            for (const auto& later : parts[k]->later_copies) {
                for (const auto& [from, to] : later->wait())
                    documents[k].push_back({to, {}, from});
            }
            documents[k].reserve(documents[k].size() + parts[k]->contents.size());
            for (const ContentWrite& c : parts[k]->contents) {
                if (stop && stop->load(std::memory_order_relaxed)) return Result_Code::Interrupt;
                documents[k].push_back(
                    {c.id, c.request ? marshal_request_copy(*c.request) : std::string(),
                     c.request ? Ulid() : c.copy_from});
            }
        }
    }
    if (stop && stop->load(std::memory_order_relaxed)) return Result_Code::Interrupt;
    StoreTransaction tx(db, TransactionMode::Immediate);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        // A store another connection holds is waited for (app/actions/store_writer).
        log(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
            "Failed to save to local store: Failed to begin transaction:", rc);
        return rc;
    }
    StopWatch watch(db, stop);
    auto fail = [&tx, &watch](Result_Code rc) {
        watch.off();
        // A stop asked for is no failure: the writes are made again with those that follow.
        if (rc != Result_Code::Interrupt)
            logf(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
                 "Failed to save to local store: %v. Rolling back", rc);
        tx.rollback();
        return rc;
    };
    {
        Statements s(db);
        StmtPtr edits_statement;
        const std::vector<Step> steps = steps_of(parts);
        std::vector<bool> done(steps.size(), false);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (done[i]) continue;
            if (stop && stop->load(std::memory_order_relaxed)) return fail(Result_Code::Interrupt);
            const Step& st = steps[i];
            const TreeWrite& part = *parts[st.part];
            Result_Code rc = Result_Code::Ok;
            switch (st.kind) {
                case Step::Contents:
                    rc = store_write_request_contents(db, documents[st.part]);
                    break;
                case Step::ReplaceAll:
                    rc = replace_all_rows(db, s, part.rows);
                    break;
                case Step::Prune:
                    rc = execute(db, PRUNE_CONTENTS);
                    break;
                case Step::Aliases:
                    for (const auto& [id, old_text] : part.content_aliases) {
                        const Statement_Param p[] = {param_text(1, id), param_text(2, old_text)};
                        if (rc = s.run(ADOPT_CONTENT, p); rc != Result_Code::Ok) break;
                    }
                    break;
                case Step::Row:
                    if (variable_edit_joins(*st.row)) {
                        rc = apply_variable_run(s, edits_statement, steps, i, done);
                    } else {
                        rc = apply_row(s, *st.row);
                    }
                    break;
            }
            done[i] = true;
            if (rc != Result_Code::Ok) return fail(rc);
        }
        // The last part's active workspace is the one that stands.
        if (Result_Code rc =
                store_set_meta(db, "active_workspace_id", parts.back()->active_workspace_id);
            rc != Result_Code::Ok) {
            return fail(rc);
        }
    }
    if (stop && stop->load(std::memory_order_relaxed)) return fail(Result_Code::Interrupt);
    watch.off();
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "store_save: COMMIT failed! Attempting rollback...");
        tx.rollback();
        return rc;
    }
    return Result_Code::Ok;
}

}  // namespace tf

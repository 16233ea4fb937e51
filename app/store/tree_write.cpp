#include "app/store/tree_write.h"

#include <string_view>
#include <unordered_map>

#include "app/model/record_json.h"
#include "app/store/purge.h"
#include "app/store/repository.h"
#include "app/store/row_hash.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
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
constexpr std::string_view APPEND_VARIABLE =
    "UPDATE environments SET content_json=json_insert(content_json,'$.variables[#]',json(?1)) "
    "WHERE id=?2";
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
            const Statement_Param p[] = {param_text(1, r.content_json), param_text(2, r.id)};
            return s.run(APPEND_VARIABLE, p);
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

std::string parent_text(const Collection& c) {
    return ulid_encode(c.parent ? c.parent->id : Ulid());
}

}  // namespace

TreeRow tree_row_of(const Workspace& ws, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Workspace;
    r.id = ulid_encode(ws.id);
    r.name = ws.name;
    r.selected = ulid_encode(ws.selected_environment_id);
    r.position = position;
    return r;
}

TreeRow tree_row_of(const Collection& c, Ulid workspace_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Collection;
    r.id = ulid_encode(c.id);
    r.workspace = ulid_encode(workspace_id);
    r.parent = parent_text(c);
    r.name = c.name;
    r.position = position;
    c.row_position = position;
    // An authorization that could not be read is written back as it was stored.
    r.auth_json = c.unread_auth && c.unread_auth->as_read == c.auth ? c.unread_auth->json
                                                                    : marshal_authorization(c.auth);
    r.description = c.description;
    return r;
}

TreeRow tree_row_of(const Request& q, Ulid collection_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Request;
    r.id = ulid_encode(q.id);
    r.parent = ulid_encode(collection_id);
    r.name = q.name;
    r.method = static_cast<std::int32_t>(q.method);
    r.url = q.url;
    r.position = position;
    q.row_position = position;
    r.description = q.description;
    return r;
}

TreeRow tree_row_of(const Environment& e, Ulid workspace_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Environment;
    r.id = ulid_encode(e.id);
    r.workspace = ulid_encode(workspace_id);
    r.name = e.name;
    r.position = position;
    e.row_position = position;
    auto copy = std::make_shared<Environment>();
    copy->id = e.id;
    copy->name = e.name;
    copy->variables = e.variables;
    r.environment = std::move(copy);
    return r;
}

TreeRow environment_name_row(const Environment& e) {
    TreeRow r;
    r.kind = Kind::EnvironmentName;
    r.id = ulid_encode(e.id);
    r.name = e.name;
    JsonWriter(r.content_json).string(e.name);
    return r;
}

TreeRow variable_set_row(const Environment& e, std::size_t index) {
    TreeRow r;
    r.kind = Kind::VariableSet;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(index);
    r.variable = e.variables[index];
    r.content_json = marshal_environment_variable(r.variable);
    return r;
}

TreeRow variable_append_row(const Environment& e) {
    TreeRow r;
    r.kind = Kind::VariableAppend;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(e.variables.size() - 1);
    r.variable = e.variables.back();
    r.content_json = marshal_environment_variable(r.variable);
    return r;
}

TreeRow variable_remove_row(const Environment& e, std::size_t index,
                            const EnvironmentVariableField& removed) {
    TreeRow r;
    r.kind = Kind::VariableRemove;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(index);
    r.variable.id = removed.id;
    return r;
}

TreeWrite tree_write_of_everything(const std::vector<Workspace>& workspaces, Ulid active_id,
                                   const ContentAliases* aliases) {
    TreeWrite w;
    w.replace_all = true;
    w.active_workspace_id = ulid_encode(active_id);
    std::vector<std::pair<const Collection*, std::int32_t>> stack;
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
        const Workspace& ws = workspaces[i];
        w.rows.push_back(tree_row_of(ws, static_cast<std::int32_t>(i)));
        for (std::size_t k = ws.collections.size(); k-- > 0;)
            stack.push_back({ws.collections[k].get(), static_cast<std::int32_t>(k)});
        while (!stack.empty()) {
            const auto [c, position] = stack.back();
            stack.pop_back();
            w.rows.push_back(tree_row_of(*c, ws.id, position));
            for (std::size_t k = 0; k < c->requests.size(); ++k)
                w.rows.push_back(tree_row_of(c->requests[k], c->id, static_cast<std::int32_t>(k)));
            std::vector<const Collection*> children;
            for (const Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
            for (std::size_t k = children.size(); k-- > 0;)
                stack.push_back({children[k], static_cast<std::int32_t>(k)});
        }
        std::int32_t position = 0;
        for (const auto& env : ws.environments)
            w.rows.push_back(tree_row_of(*env, ws.id, position++));
        for (const UnreadEnvironmentRow& row : ws.unread_environments) {
            TreeRow r;
            r.kind = Kind::Environment;
            r.id = row.id;
            r.workspace = ulid_encode(ws.id);
            r.name = row.name;
            r.position = position++;
            r.content_json = row.content_json;
            w.rows.push_back(std::move(r));
        }
    }
    if (aliases) {
        for (const auto& [id, old_text] : *aliases)
            w.content_aliases.push_back({ulid_encode(id), old_text});
    }
    return w;
}

Result_Code store_apply_tree_write(sqlite3* db, const TreeWrite& write) {
    if (!db) return Result_Code::Misuse;
    // The documents are made before the store is locked: a large one takes a while.
    std::vector<ContentDocument> documents;
    documents.reserve(write.contents.size());
    for (const ContentWrite& c : write.contents)
        documents.push_back({c.id, c.request ? marshal_request_copy(*c.request) : std::string(),
                             c.request ? Ulid() : c.copy_from});
    StoreTransaction tx(db, TransactionMode::Immediate);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        // A store another connection holds is waited for (app/actions/store_writer).
        log(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
            "Failed to save to local store: Failed to begin transaction:", rc);
        return rc;
    }
    auto fail = [&tx](Result_Code rc) {
        logf(result_is_busy(rc) ? LogLevel::Info : LogLevel::Error,
             "Failed to save to local store: %v. Rolling back", rc);
        tx.rollback();
        return rc;
    };
    if (!documents.empty()) {
        if (Result_Code rc = store_write_request_contents(db, documents); rc != Result_Code::Ok)
            return fail(rc);
    }
    {
        Statements s(db);
        if (write.replace_all) {
            if (Result_Code rc = replace_all_rows(db, s, write.rows); rc != Result_Code::Ok)
                return fail(rc);
        } else {
            for (const TreeRow& r : write.rows) {
                if (Result_Code rc = apply_row(s, r); rc != Result_Code::Ok) return fail(rc);
            }
        }
        for (const auto& [id, old_text] : write.content_aliases) {
            const Statement_Param p[] = {param_text(1, id), param_text(2, old_text)};
            if (Result_Code rc = s.run(ADOPT_CONTENT, p); rc != Result_Code::Ok) return fail(rc);
        }
    }
    if (Result_Code rc = store_set_meta(db, "active_workspace_id", write.active_workspace_id);
        rc != Result_Code::Ok) {
        return fail(rc);
    }
    if (write.replace_all) {
        if (Result_Code rc = execute(db, PRUNE_CONTENTS); rc != Result_Code::Ok) return fail(rc);
    }
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "store_save: COMMIT failed! Attempting rollback...");
        tx.rollback();
        return rc;
    }
    return Result_Code::Ok;
}

}  // namespace tf

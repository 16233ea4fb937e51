/*
 * Writes the workspace tree to SQLite and reads it back. A save replaces the rows of the tree in
 * one transaction, while request contents sit in a table of their own that is written separately
 * and, during a save, only adopted and pruned. A load repairs unusable or repeated ids and notes
 * in the application state which old id text a renumbered request had; content reads and the next
 * save look rows up through that map. A save into the application's own store is refused until the
 * state says it was loaded.
 */
#include "app/store/repository.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/model/app_state.h"
#include "app/model/config.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

constexpr std::string_view ZERO_ID = "00000000000000000000000000";

// Parameters are bound by number: the indexes given to param_text and param_i32 in the save must
// follow the column order of these statements.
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
// Relies on request_id being unique in the table: a second write for the same request replaces its
// content in place.
constexpr std::string_view UPSERT_CONTENT =
    "INSERT INTO request_contents(request_id, content_json) VALUES(?,?) ON CONFLICT(request_id) "
    "DO UPDATE SET content_json=excluded.content_json";
// When the source has no content row the SELECT yields nothing, so the target keeps whatever it
// had.
constexpr std::string_view COPY_CONTENT =
    "INSERT OR REPLACE INTO request_contents(request_id, content_json) SELECT ?, content_json "
    "FROM request_contents WHERE request_id=?";
// A content row still filed under a request's old id: copied, never over newer content.
constexpr std::string_view ADOPT_CONTENT =
    "INSERT OR IGNORE INTO request_contents(request_id, content_json) SELECT ?, content_json "
    "FROM request_contents WHERE request_id=?";
// Must run after the requests have been inserted again: run while that table is empty, it would
// delete the content of every request.
constexpr std::string_view PRUNE_CONTENTS =
    "DELETE FROM request_contents WHERE request_id NOT IN (SELECT id FROM requests)";

constexpr std::string_view SELECT_META = "SELECT value FROM meta WHERE key=?";
constexpr std::string_view SELECT_WORKSPACES =
    "SELECT id,name,selected_environment_id,position FROM workspaces ORDER BY position";
// Position counts among siblings, so rows of different parents interleave: with A (0), B (1) and a
// child of A (0), the child can come before A. Siblings still arrive in their own order, which is
// what the linking needs.
constexpr std::string_view SELECT_COLLECTIONS =
    "SELECT id,parent_id,name,description,position,auth_json FROM collections WHERE "
    "workspace_id=? ORDER BY position";
constexpr std::string_view SELECT_REQUESTS =
    "SELECT id,name,description,method,url FROM requests WHERE collection_id=? ORDER BY position";
// The id and name come along so that a row whose content cannot be read is kept as it is.
constexpr std::string_view SELECT_ENVIRONMENTS =
    "SELECT id,name,content_json FROM environments WHERE workspace_id=? ORDER BY position";
constexpr std::string_view SELECT_CONTENT =
    "SELECT content_json FROM request_contents WHERE request_id=?";

// One row of SELECT_ENVIRONMENTS. The id and name columns serve the rows whose content cannot be
// read, and the log; a readable environment takes its id and name from content_json.
struct EnvironmentRow {
    std::string id;
    std::string name;
    std::string content_json;
    static constexpr std::string_view TYPE_NAME = "EnvironmentRow";
    static constexpr std::array<RowField<EnvironmentRow>, 3> FIELDS{{
        {"id", "string", R"(sqlite:"id")", &EnvironmentRow::id},
        {"name", "string", R"(sqlite:"name")", &EnvironmentRow::name},
        {"content_json", "string", R"(sqlite:"content_json")", &EnvironmentRow::content_json},
    }};
};

// Positions are bound as 32-bit integers; an index up to 2147483647 keeps its value.
std::int32_t pos32(std::size_t i) {
    return static_cast<std::int32_t>(i);
}

// The statements of one save, prepared once and re-run for every row.
struct SaveStatements {
    StmtPtr workspace, collection, request, environment;

    // Stops at the first statement that fails to prepare; those already prepared stay owned by
    // their members and go with the struct.
    Result_Code prepare_all(sqlite3* db) {
        for (auto [stmt, sql] :
             {std::pair{&workspace, INSERT_WORKSPACE}, std::pair{&collection, INSERT_COLLECTION},
              std::pair{&request, INSERT_REQUEST}, std::pair{&environment, INSERT_ENVIRONMENT}}) {
            if (Result_Code rc = prepare(db, *stmt, sql); rc != Result_Code::Ok) return rc;
        }
        return Result_Code::Ok;
    }
};

// Writes one collection, its requests and its whole subtree (parents before children).
bool store_save_collection_tree(SaveStatements& s, const std::string& workspace_id, Ulid parent_id,
                                const Collection& top, std::int64_t position) {
    struct Item {
        const Collection* c;
        Ulid parent;
        std::int64_t position;
    };
    // An explicit stack instead of recursion, so deep nesting costs heap memory and not call
    // stack.
    std::vector<Item> stack{{&top, parent_id, position}};
    std::vector<Item> children;
    while (!stack.empty()) {
        // Copied, not referenced: pop_back destroys the element, and the insert further down may
        // move the whole stack.
        const Item it = stack.back();
        stack.pop_back();
        const Collection& c = *it.c;
        const std::string id = ulid_encode(c.id);
        // A top-level collection has the zero id as its parent, and the load takes a parent id
        // that decodes to zero as no parent.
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
        // Rows inserted before a failure stay in the open transaction; undoing them is left to
        // store_save, which rolls back on false.
        if (Result_Code rc = rerun(s.collection.get(), cp); rc != Result_Code::Ok) {
            log(LogLevel::Error, "Failed to save to local store:", rc);
            return false;
        }
        for (std::size_t k = 0; k < c.requests.size(); ++k) {
            const Request& r = c.requests[k];
            const std::string rid = ulid_encode(r.id);
            const Statement_Param rp[] = {
                param_text(1, rid),          param_text(2, id),
                param_text(3, r.name),       param_i32(4, static_cast<std::int32_t>(r.method)),
                param_text(5, r.url),        param_i32(6, pos32(k)),
                param_text(7, r.description)};
            if (Result_Code rc = rerun(s.request.get(), rp); rc != Result_Code::Ok) {
                log(LogLevel::Error, "Failed to save to local store:", rc);
                return false;
            }
        }
        children.clear();
        std::int64_t n = 0;
        for (const Collection* k = c.first.get(); k; k = k->next.get())
            children.push_back({k, c.id, n++});
        // Pushed in reverse so the first child is popped first. For children A, B, C the stack
        // ends C, B, A: A is written, then A's own subtree, then B. The positions were numbered
        // before the reversal, so they still read 0, 1, 2.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return true;
}

// Returns false so that a failing save can log, roll back and return in one statement.
bool rollback_with(sqlite3* db, std::string_view message) {
    log(LogLevel::Error, message);
    execute(db, "ROLLBACK;");
    return false;
}

}  // namespace

bool ensure_store_open() {
    if (state.store) return true;
    auto dir = get_config_dir();
    if (!dir) {
        log(LogLevel::Error, "Failed to retrieve local tallowfern.db path");
        return false;
    }
    return ensure_store_open_in(*dir);
}

// Replaces the four tree tables with what is in memory; the order of each list becomes the
// position column. On false after the transaction has begun, a rollback has been issued and the
// content aliases are kept, so a later save can try again.
bool store_save(sqlite3* db, const std::vector<Workspace>& workspaces, Ulid active_id) {
    if (!db) {
        log(LogLevel::Error, "Failed to save to local store: db is nil");
        return false;
    }
    // The deletes below would wipe rows that this run has not read into memory. The check concerns
    // the application's own connection; a save through another connection passes it.
    if (db == state.store && !state.store_loaded) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        return false;
    }
    // IMMEDIATE takes the write lock at once, so a competing writer is met here, before anything
    // is deleted. SQLite has no nested BEGIN: the caller must not hold a transaction on this
    // connection.
    if (Result_Code rc = execute(db, "BEGIN IMMEDIATE;"); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to save to local store: Failed to begin transaction:", rc);
        return false;
    }
    auto fail_code = [db](Result_Code rc) {
        return rollback_with(db,
                             log_sprintf("Failed to save to local store: %v. Rolling back", rc));
    };
    // Rows that refer go before the rows they refer to: requests before collections, and both
    // before workspaces. The table request_contents is left out on purpose of the deletes, since
    // the tree in memory does not carry those contents in this save.
    for (std::string_view sql : {"DELETE FROM requests;", "DELETE FROM collections;",
                                 "DELETE FROM environments;", "DELETE FROM workspaces;"}) {
        if (Result_Code rc = execute(db, sql); rc != Result_Code::Ok) return fail_code(rc);
    }
    {
        // The block ends the life of the prepared statements before the prune and the commit run.
        SaveStatements s;
        if (Result_Code rc = s.prepare_all(db); rc != Result_Code::Ok) return fail_code(rc);
        for (std::size_t i = 0; i < workspaces.size(); ++i) {
            const Workspace& ws = workspaces[i];
            const std::string ws_id = ulid_encode(ws.id);
            const std::string selected = ulid_encode(ws.selected_environment_id);
            const Statement_Param wp[] = {param_text(1, ws_id), param_text(2, ws.name),
                                          param_text(3, selected), param_i32(4, pos32(i))};
            if (Result_Code rc = rerun(s.workspace.get(), wp); rc != Result_Code::Ok) {
                return rollback_with(db, log_join("Failed to save to local store:", rc));
            }
            for (std::size_t k = 0; k < ws.collections.size(); ++k) {
                if (!store_save_collection_tree(s, ws_id, Ulid(), *ws.collections[k],
                                                static_cast<std::int64_t>(k))) {
                    return rollback_with(db, "Failed to save to local store: rolling back");
                }
            }
            // One counter serves both loops, so unread rows end up behind the readable
            // environments. Stored as unread U, then A, then B, they are written back as A 0, B 1,
            // U 2, and the next load returns them in that order.
            std::size_t position = 0;
            auto write_environment = [&](std::string_view id, std::string_view name,
                                         std::string_view json) {
                const Statement_Param ep[] = {param_text(1, id), param_text(2, ws_id),
                                              param_text(3, name), param_i32(4, pos32(position++)),
                                              param_text(5, json)};
                Result_Code rc = rerun(s.environment.get(), ep);
                if (rc != Result_Code::Ok)
                    logf(LogLevel::Error, "Failed to save environment to local store: %v", rc);
                return rc == Result_Code::Ok;
            };
            for (const auto& env : ws.environments) {
                if (!write_environment(ulid_encode(env->id), env->name, marshal_environment(*env)))
                    return rollback_with(db, "Failed to save to local store: rolling back");
            }
            // These go back with the id, name and content text they were read with; encoding them
            // again is not possible, as no environment could be built from them.
            for (const UnreadEnvironmentRow& row : ws.unread_environments) {
                if (!write_environment(row.id, row.name, row.content_json))
                    return rollback_with(db, "Failed to save to local store: rolling back");
            }
        }
    }
    // Written in the same transaction as the tree, so the active id and the workspaces it points
    // into change together or not at all.
    const std::string active = ulid_encode(active_id);
    if (Result_Code rc = store_set_meta(db, "active_workspace_id", active); rc != Result_Code::Ok)
        return fail_code(rc);
    // Must come before the prune. A request renumbered from X to Y now stands in the tree as Y, so
    // the prune would delete the row filed under X while it is still the only copy. If X is also
    // the id of another request, its row stays and both have content.
    if (!state.store_content_aliases.empty()) {
        StmtPtr adopt;
        if (Result_Code rc = prepare(db, adopt, ADOPT_CONTENT); rc != Result_Code::Ok)
            return fail_code(rc);
        for (const auto& [id, old_text] : state.store_content_aliases) {
            const std::string new_text = ulid_encode(id);
            const Statement_Param p[] = {param_text(1, new_text), param_text(2, old_text)};
            if (Result_Code rc = rerun(adopt.get(), p); rc != Result_Code::Ok) return fail_code(rc);
        }
    }
    if (Result_Code rc = execute(db, PRUNE_CONTENTS); rc != Result_Code::Ok) return fail_code(rc);
    // A COMMIT can fail and leave the transaction open, for instance when the database is busy;
    // without the rollback the next BEGIN on this connection would fail too.
    if (execute(db, "COMMIT") != Result_Code::Ok) {
        return rollback_with(db, "store_save: COMMIT failed! Attempting rollback...");
    }
    // Cleared only once the copies are committed: after a rollback the contents are again found
    // under the old ids alone.
    state.store_content_aliases.clear();
    return true;
}

// Saves the application's own tree, opening the store first if needed. Nothing is written while
// config.active_instance is set. Failures are logged and not returned.
void save_workspaces() {
    if (state.config.active_instance) return;
    if (!ensure_store_open()) {
        log(LogLevel::Warning, "Attempt to save workspaces with no store open");
        return;
    }
    // The index is signed and may be out of range: with two workspaces, -1 or 2 gives the zero id,
    // which is then stored as the active one.
    const std::int64_t i = state.active_workspace_index;
    const Ulid active = i >= 0 && i < static_cast<std::int64_t>(state.workspaces.size())
                            ? state.workspaces[static_cast<std::size_t>(i)].id
                            : Ulid();
    if (!store_save(state.store, state.workspaces, active))
        log(LogLevel::Error, "Failed to save workspaces to the local store");
}

namespace {

// Upserts through an already prepared statement; logs a failure.
void write_content(sqlite3_stmt* upsert, const Request& r) {
    const std::string id = ulid_encode(r.id);
    const std::string json = marshal_request(r);
    const Statement_Param p[] = {param_text(1, id), param_text(2, json)};
    // A failure is not passed on, so in a bulk write one bad row does not stop the loop from going
    // on to the remaining requests.
    if (Result_Code rc = rerun(upsert, p); rc != Result_Code::Ok)
        logf(LogLevel::Error, "Failed to write request content: %v", rc);
}

}  // namespace

// Opens no transaction: inside a caller's transaction the write belongs to it, otherwise SQLite
// commits it by itself.
void store_write_request_content(sqlite3* db, const Request& request) {
    if (!db) return;
    StmtPtr upsert;
    if (Result_Code rc = prepare(db, upsert, UPSERT_CONTENT); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to write request content: %v", rc);
        return;
    }
    write_content(upsert.get(), request);
}

void store_write_collection_contents(sqlite3* db, const Collection& collection) {
    if (!db) return;
    // One transaction for the whole subtree (unless the caller already holds one): an
    // import of thousands of requests must not pay one commit per row.
    const bool own_transaction = sqlite3_get_autocommit(db) != 0;
    // Autocommit is off while a transaction is open. In that case beginning, committing and
    // rolling back stay with the caller, and an error here only ends this call.
    if (own_transaction) {
        if (Result_Code rc = execute(db, "BEGIN IMMEDIATE;"); rc != Result_Code::Ok) {
            log(LogLevel::Error,
                "Failed to write request contents: Failed to begin transaction:", rc);
            return;
        }
    }
    {
        // Scoped so that the statement is gone before the COMMIT below.
        StmtPtr upsert;
        if (Result_Code rc = prepare(db, upsert, UPSERT_CONTENT); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to write request content: %v", rc);
            if (own_transaction) execute(db, "ROLLBACK;");
            return;
        }
        std::vector<const Collection*> stack{&collection};
        std::vector<const Collection*> children;
        // Visits the collection itself and then its descendants, reading requests from memory
        // only; nothing in the tree is changed.
        while (!stack.empty()) {
            const Collection* c = stack.back();
            stack.pop_back();
            for (const Request& r : c->requests) write_content(upsert.get(), r);
            children.clear();
            for (const Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    if (own_transaction && execute(db, "COMMIT") != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to write request contents: COMMIT failed; rolling back");
        execute(db, "ROLLBACK");
    }
}

// Copies the stored text as it is, so any id inside the JSON is still the source's;
// store_load_request_content sets the right id on reading.
void store_copy_request_content(sqlite3* db, Ulid source, Ulid target) {
    if (!db) return;
    const std::string target_text = ulid_encode(target);
    const std::string source_text = ulid_encode(source);
    const Statement_Param p[] = {param_text(1, target_text), param_text(2, source_text)};
    if (Result_Code rc = execute(db, COPY_CONTENT, p); rc != Result_Code::Ok)
        log(LogLevel::Error, "Failed to copy request content:", rc);
}

// ---- Loading ---------------------------------------------------------------------------

namespace {

// Ids handed out during one load, per table. A zero id (missing or unusable text) or one
// already given gets a fresh ULID, so the next save cannot fail on a primary key.
struct LoadIds {
    // One set per table because ids need to be unique within a table only. The sets are shared by
    // all workspaces of a load, since a collection in one workspace must not repeat the id of a
    // collection in another.
    std::unordered_set<Ulid> workspaces, collections, requests, environments;
};

Ulid claim(std::unordered_set<Ulid>& seen, Ulid id) {
    return claim_unique_id(seen, id);
}

// Ownership runs forward: the parent owns its first child and each child owns the next. The links
// parent, prev and last are plain pointers. Appending B after A makes A.next own B, B.prev point
// to A and parent.last point to B. The raw pointer is taken first because the move empties child.
void link_last_child(Collection& parent, std::unique_ptr<Collection> child) {
    Collection* raw = child.get();
    raw->parent = &parent;
    if (parent.last) {
        raw->prev = parent.last;
        parent.last->next = std::move(child);
    } else {
        parent.first = std::move(child);
    }
    parent.last = raw;
}

// Queries by the id text as stored, not by c.id: when the collection was given a fresh id, its
// request rows still name the old text.
bool store_load_requests(sqlite3* db, Collection& c, const std::string& id_text, LoadIds& ids) {
    std::vector<RequestIndexRow> rows;
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_REQUESTS, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query requests: %v", rc);
        return false;
    }
    c.requests.reserve(rows.size());
    for (RequestIndexRow& row : rows) {
        Request r;
        const Ulid stored = ulid_decode(row.id);
        r.id = claim(ids.requests, stored);
        // Noted when the id changed, through unusable text or a repeat. With two rows stored as X,
        // the first keeps X and the second gets a fresh Y with the entry Y to X, by which its
        // content is still found.
        if (r.id != stored && !row.id.empty()) state.store_content_aliases[r.id] = row.id;
        r.name = std::move(row.name);
        r.description = std::move(row.description);
        // A number outside the enum would otherwise become a method with no name. The request
        // keeps its default method, and the next save writes that one in place of the stored
        // number.
        if (enum_in_range(row.method, HttpMethod::Trace)) {
            r.method = static_cast<HttpMethod>(row.method);
        } else {
            logf(LogLevel::Warning, "Unknown request method %d; defaulting to GET", row.method);
        }
        r.url = std::move(row.url);
        // The pointer stays valid after loading: collections are held through unique_ptr, so
        // handing them to the workspace or a parent moves the pointer and not the object.
        r.collection = &c;
        c.requests.push_back(std::move(r));
    }
    return true;
}

// Works in passes, because a child's row may come before its parent's: build all nodes, resolve
// parents to row indexes, break cycles, link, then read the requests. Returns false only when a
// query fails; bad parents and authorizations are repaired or kept with a warning.
bool store_load_collections(sqlite3* db, Workspace& ws, const std::string& ws_text, LoadIds& ids) {
    std::vector<CollectionRow> rows;
    const Statement_Param p[] = {param_text(1, ws_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_COLLECTIONS, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query collections: %v", rc);
        return false;
    }
    const std::size_t n = rows.size();
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::unique_ptr<Collection>> nodes(n);
    std::unordered_map<Ulid, std::size_t> by_id;
    for (std::size_t i = 0; i < n; ++i) {
        CollectionRow& row = rows[i];
        auto c = std::make_unique<Collection>();
        const Ulid stored = ulid_decode(row.id);
        c->id = claim(ids.collections, stored);
        c->name = std::move(row.name);
        c->description = std::move(row.description);
        std::string error;
        if (!read_collection_auth(row.auth_json, c->auth, error)) {
            log(LogLevel::Warning, "Failed to parse collection auth:", error);
            // Keeps the stored text beside the value the failed read left in auth. While auth
            // still equals that value the save writes the text back; once it is edited, the new
            // authorization is written instead.
            c->unread_auth = std::make_unique<UnreadAuth>(UnreadAuth{row.auth_json, c->auth});
        }
        // Keyed by the stored id, not the claimed one, because parent_id columns hold stored ids.
        // Children of a repeated id therefore go to its first row. Zero is left out since as a
        // parent it means top level.
        if (!stored.is_zero()) by_id.try_emplace(stored, i);  // the first row keeps an id
        nodes[i] = std::move(c);
    }
    std::vector<std::size_t> parent(n, NONE);
    for (std::size_t i = 0; i < n; ++i) {
        const Ulid pid = ulid_decode(rows[i].parent_id);
        if (pid.is_zero()) continue;
        auto it = by_id.find(pid);
        if (it == by_id.end()) {
            log(LogLevel::Warning, "Collection references missing parent; treating as top-level");
            continue;
        }
        parent[i] = it->second;
    }
    // A parent chain that comes back on itself would link collections that no workspace
    // reaches, and the next save would drop them: each cycle is broken at the collection
    // where the walk meets it, which becomes top-level.
    enum : std::uint8_t { Unvisited, InWalk, Done };
    std::vector<std::uint8_t> mark(n, Unvisited);
    std::vector<std::size_t> walk;
    // Example with parent = {1, 2, 0}: the walk from 0 marks 0, 1 and 2 and meets 0 again, so
    // parent[0] becomes NONE. Row 0 is then top-level, 2 sits under it and 1 under 2, with none
    // lost. A row that is its own parent is cut the same way.
    for (std::size_t i = 0; i < n; ++i) {
        walk.clear();
        std::size_t cur = i;
        while (cur != NONE && mark[cur] == Unvisited) {
            mark[cur] = InWalk;
            walk.push_back(cur);
            cur = parent[cur];
        }
        if (cur != NONE && mark[cur] == InWalk) {
            logf(LogLevel::Warning,
                 "Collection %q is part of a parent cycle; treating as top-level",
                 nodes[cur]->name);
            parent[cur] = NONE;
        }
        // Rows left as InWalk would make a later walk that reaches them look like a cycle. Done
        // also stops that walk early, so each row is walked once.
        for (std::size_t w : walk) mark[w] = Done;
    }
    // Taken before linking starts: a parent's entry in nodes may already be moved out, and so
    // null, when its child's turn comes.
    std::vector<Collection*> raw(n);
    for (std::size_t i = 0; i < n; ++i) raw[i] = nodes[i].get();
    // Going through the rows in query order and appending at the end keeps siblings sorted by
    // position.
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] == NONE) {
            ws.collections.push_back(std::move(nodes[i]));
        } else {
            link_last_child(*raw[parent[i]], std::move(nodes[i]));
        }
    }
    // A row id text shared by several rows (only possible for empty ones) lends its requests
    // to the first of them only.
    std::unordered_set<std::string> queried;
    for (std::size_t i = 0; i < n; ++i) {
        if (!queried.insert(rows[i].id).second) continue;
        // A failed query gives up the whole load; the half-filled workspace is discarded by
        // store_load.
        if (!store_load_requests(db, *raw[i], rows[i].id, ids)) return false;
    }
    return true;
}

// An environment that cannot be read does not fail the load; its row is kept as text in
// ws.unread_environments so that the next save does not lose it.
bool store_load_environments(sqlite3* db, Workspace& ws, const std::string& ws_text, LoadIds& ids) {
    std::vector<EnvironmentRow> rows;
    const Statement_Param p[] = {param_text(1, ws_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_ENVIRONMENTS, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query environments: %v", rc);
        return false;
    }
    for (EnvironmentRow& row : rows) {
        JsonValue doc;
        std::string error;
        std::optional<Environment> env;
        if (!parse_record_json(row.content_json, doc, error)) {
            log(LogLevel::Error, "Failed to parse environment content:", error);
        } else {
            env = get_environment(doc);
            if (!env && doc.is_object())
                logf(LogLevel::Warning,
                     "Environment %q has content of another shape; kept as stored", row.name);
        }
        if (!env) {
            ws.unread_environments.push_back({row.id, row.name, row.content_json});
            continue;
        }
        // The id comes from the content, not from the row's id column, and may therefore repeat
        // one already given even where the column is unique.
        env->id = claim(ids.environments, env->id);
        ws.environments.push_back(std::make_unique<Environment>(std::move(*env)));
    }
    return true;
}

}  // namespace

// Builds the tree aside and hands it over at the end, so workspaces is untouched on failure.
// active_id is set as soon as the meta row has been read, even if a later query then fails.
bool store_load(sqlite3* db, std::vector<Workspace>& workspaces, Ulid& active_id) {
    if (!db) return false;
    std::vector<MetaRow> meta;
    const Statement_Param mp[] = {param_text(1, "active_workspace_id")};
    if (read_all_rows(db, meta, SELECT_META, mp) != Result_Code::Ok) return false;
    // A store with no such meta row is not an error; the active id is then zero.
    active_id = meta.empty() ? Ulid() : ulid_decode(meta.front().value);

    std::vector<WorkspaceRow> rows;
    if (Result_Code rc = read_all_rows(db, rows, SELECT_WORKSPACES); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to load store: %v", rc);
        return false;
    }
    std::vector<Workspace> result;
    LoadIds ids;
    std::unordered_set<std::string> queried;
    for (WorkspaceRow& row : rows) {
        Workspace ws;
        ws.id = claim(ids.workspaces, ulid_decode(row.id));
        ws.name = std::move(row.name);
        ws.selected_environment_id = ulid_decode(row.selected_environment_id);
        // Children are found by the workspace's id text, so a second row with the same text would
        // load the same collections again; it stays an empty workspace. The text is passed as
        // stored because a freshly claimed id matches no child rows.
        if (queried.insert(row.id).second) {
            if (!store_load_collections(db, ws, row.id, ids)) return false;
            if (!store_load_environments(db, ws, row.id, ids)) return false;
        }
        result.push_back(std::move(ws));
    }
    // Rows kept unread are written back under their own id: no readable environment may
    // take that id.
    std::unordered_set<Ulid> unread_ids;
    for (const Workspace& ws : result)
        for (const UnreadEnvironmentRow& row : ws.unread_environments)
            if (Ulid id = ulid_decode(row.id); !id.is_zero()) unread_ids.insert(id);
    // Waits until all workspaces are loaded, since the clash can cross them: X readable in the
    // first and unread in the second. Both would be inserted as X by the next save. Claiming with
    // a zero id asks for a fresh one.
    if (!unread_ids.empty()) {
        for (Workspace& ws : result)
            for (auto& env : ws.environments)
                if (unread_ids.count(env->id)) env->id = claim(ids.environments, Ulid());
    }
    workspaces = std::move(result);
    // From here on store_save accepts this connection. Loading through another connection leaves
    // the flag alone.
    if (db == state.store) state.store_loaded = true;
    return true;
}

// Fills out only on success, so a caller can fall back on false. False covers a missing row as
// well as a failed query or unreadable content.
bool store_load_request_content(sqlite3* db, Ulid id, Collection* collection, Request& out) {
    std::vector<ContentRow> rows;
    const std::string id_text = ulid_encode(id);
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_CONTENT, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query request content: %s", rc);
        return false;
    }
    if (rows.empty()) {
        // Content still filed under the id the request had before this run gave it a new one.
        auto alias = state.store_content_aliases.find(id);
        if (alias == state.store_content_aliases.end()) return false;
        const Statement_Param ap[] = {param_text(1, alias->second)};
        if (Result_Code rc = read_all_rows(db, rows, SELECT_CONTENT, ap); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to query request content: %s", rc);
            return false;
        }
        if (rows.empty()) return false;
    }
    JsonValue doc;
    std::string error;
    if (!parse_record_json(rows.front().content_json, doc, error)) {
        log(LogLevel::Error, "Failed to parse request content:", error);
        return false;
    }
    if (!doc.is_object()) return false;
    // Read into a local first: a failure part of the way through must not leave out half filled.
    Request r;
    if (!get_request(doc, collection, r, error)) {
        log(LogLevel::Error, "Failed to read request:", error);
        return false;
    }
    // The JSON may carry another id, either the one from before renumbering or that of the request
    // it was copied from.
    r.id = id;
    out = std::move(r);
    return true;
}

// Builds the editable copy of a request for a tab. The stored content supplies the details, but
// name, method and URL are taken from the tree's record; with no usable content the record itself
// is copied.
std::unique_ptr<Request> load_stored_request_for_tab(sqlite3* db, const Request& stored) {
    auto tab = std::make_unique<Request>();
    if (db && store_load_request_content(db, stored.id, stored.collection, *tab)) {
        tab->name = stored.name;
        tab->method = stored.method;
    } else {
        copy_request_data(*tab, stored);
    }
    tab->id = stored.id;
    tab->collection = stored.collection;
    // Done after the content is in place, which would otherwise overwrite the URL.
    request_set_url_and_path_params(*tab, stored.url);
    // Hashed last, so that the hash covers the tab as it is handed out, with the values taken from
    // the tree.
    tab->modification_hash = hash_request(*tab);
    tab->is_modified = false;
    return tab;
}

}  // namespace tf

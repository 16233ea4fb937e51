// Loading the workspace tree and reading the content rows of requests. Saving is in
// repository_save.cpp.
//
// Sections: the queries; reading tables past damaged pages; the load of workspaces,
// collections, requests and environments; content rows of requests.
#include "app/store/repository.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/model/url.h"
#include "app/store/damaged_reads.h"
#include "app/store/request_contents.h"
#include "app/store/rows.h"
#include "app/store/store.h"
#include "base/log.h"

namespace tf {

namespace {

constexpr std::string_view SELECT_META_VALUE = "SELECT value FROM meta WHERE key=?";
// Rows come in the order they are stored and are put in position order by by_position: an
// ORDER BY here would run every row, its long texts and all, through SQLite's sorter, which
// copies each row several times (a collection name of 30 MiB cost a second of start-up).
constexpr std::string_view SELECT_WORKSPACES =
    "SELECT id,name,selected_environment_id,position FROM workspaces";
constexpr std::string_view SELECT_COLLECTIONS =
    "SELECT id,parent_id,name,description,position,auth_json FROM collections WHERE "
    "workspace_id=?";
constexpr std::string_view SELECT_REQUESTS =
    "SELECT id,name,description,method,url,position FROM requests WHERE collection_id=?";
constexpr std::string_view SELECT_ENVIRONMENTS =
    "SELECT id,name,content_json,position FROM environments WHERE workspace_id=?";

// Where a query met damaged pages the damage may lie in the index it went through: each
// table is then read from its own tree, with no index, the rows grouped by their owner.
constexpr std::string_view WORKSPACES_PAST_DAMAGE =
    "SELECT rowid,id,name,selected_environment_id,position FROM workspaces NOT INDEXED WHERE "
    "rowid>=? ORDER BY rowid";
constexpr std::string_view COLLECTIONS_PAST_DAMAGE =
    "SELECT rowid,workspace_id AS owner,id,parent_id,name,description,position,auth_json FROM "
    "collections NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view REQUESTS_PAST_DAMAGE =
    "SELECT rowid,collection_id AS owner,id,name,description,method,url,position FROM requests "
    "NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view ENVIRONMENTS_PAST_DAMAGE =
    "SELECT rowid,workspace_id AS owner,id,name,content_json,position FROM environments NOT "
    "INDEXED WHERE rowid>=? ORDER BY rowid";
// When the requests table itself lost pages, its index may still name rows of a collection
// that the table's tree did not reach: each is read by itself.
constexpr std::string_view SELECT_REQUEST_ROWIDS =
    "SELECT rowid FROM requests WHERE collection_id=?";
constexpr std::string_view SELECT_REQUEST_AT =
    "SELECT id,name,description,method,url,position FROM requests WHERE rowid=?";

// Rows of equal position keep the order they were read in.
template <typename Row>
void by_position(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.position < b.position; });
}

}  // namespace

// Whether a stored content document reads back into a request; the reason is logged.
bool content_readable(std::string_view text, Collection* collection, Request* out) {
    JsonValue doc;
    std::string error;
    if (!parse_record_json(text, doc, error)) {
        log(LogLevel::Error, "Failed to parse request content:", error);
        return false;
    }
    if (!doc.is_object()) return false;
    Request r;
    if (!get_request(doc, collection, r, error)) {
        log(LogLevel::Error, "Failed to read request:", error);
        return false;
    }
    if (out) *out = std::move(r);
    return true;
}

namespace {

// Ids of one load. The id columns are primary keys and ulid_decode accepts one spelling per
// id, so rows of a table can only share the zero id (a missing or unusable text): those get
// fresh ULIDs, so that the next save cannot fail on a primary key. Environment ids come from
// their JSON and can repeat across rows: a repeated one gets a fresh ULID too.
struct LoadIds {
    std::unordered_set<Ulid> environments;
};

Ulid fresh_if_zero(Ulid id) {
    return id.is_zero() ? ulid_generate() : id;
}

// ---- Reading tables past damaged pages --------------------------------------------------

// The rows of one table that read, from its own tree, grouped by the id of their owner; read
// once per load, when a query of the table first met damage.
template <typename RowAt>
struct RowsPastDamage {
    bool read = false;
    bool complete = false;  // every part of the table's tree read
    std::unordered_map<std::string, std::vector<RowAt>> by_owner;
    std::unordered_set<std::int64_t> rowids;  // of every row read, kept when not complete
};

// The per-workspace and per-collection queries of one load, each prepared once.
struct LoadStatements {
    StmtPtr collections, requests, environments;
    StmtPtr request_rowids, request_at;  // prepared when the requests table lost pages
    RowsPastDamage<CollectionRowAt> collections_past;
    RowsPastDamage<RequestRowAt> requests_past;
    RowsPastDamage<EnvironmentRowAt> environments_past;
    sqlite3* db = nullptr;
    ContentAliases* aliases = nullptr;  // where requests given a fresh id are noted
    bool damaged = false;               // a query met pages SQLite finds malformed
    // Names of the collections that lost requests to damaged pages (when asked for).
    std::vector<std::string>* left_out = nullptr;
};

// Notes a failure that SQLite put down to a damaged file.
Result_Code note_damage(LoadStatements& st, Result_Code rc) {
    if (result_is_damage(rc)) st.damaged = true;
    return rc;
}

// Reads the table of `sql` (one of the *_PAST_DAMAGE queries) into `rows`, once per load.
template <typename RowAt>
void read_past_damage(LoadStatements& st, std::string_view sql, std::string_view table,
                      RowsPastDamage<RowAt>& rows) {
    if (rows.read) return;
    rows.read = true;
    std::vector<RowAt> all;
    bool complete = false;
    const Result_Code rc = note_damage(st, read_rows_past_damage(st.db, sql, all, &complete));
    rows.complete = rc == Result_Code::Ok && complete;
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to read the table %s past its damaged pages: %v", table, rc);
    } else if (!complete) {
        logf(LogLevel::Warning, "Rows of the table %s on damaged pages are left out", table);
    }
    for (RowAt& row : all) {
        if (!rows.complete) rows.rowids.insert(row.rowid);
        std::string owner = std::move(row.owner);
        rows.by_owner[std::move(owner)].push_back(std::move(row));
    }
}

// The rows of `owner` that `rows` holds, taken out of it.
template <typename RowAt>
std::vector<RowAt> take_owned(RowsPastDamage<RowAt>& rows, const std::string& owner) {
    auto it = rows.by_owner.find(owner);
    if (it == rows.by_owner.end()) return {};
    std::vector<RowAt> out = std::move(it->second);
    rows.by_owner.erase(it);
    return out;
}

// A collection's request rows when its query met damage: those the table's own tree gives,
// and, when part of that tree could not be read, those the index still names and that read
// by themselves. The rows that cannot be read are left out, with a warning naming the
// collection.
void read_requests_around_damage(LoadStatements& st, const Collection& c,
                                 const std::string& id_text, Params p,
                                 std::vector<RequestIndexRow>& out) {
    read_past_damage(st, REQUESTS_PAST_DAMAGE, "requests", st.requests_past);
    out.clear();
    for (RequestRowAt& row : take_owned(st.requests_past, id_text))
        out.push_back(TF_ROW_FROM(RequestIndexRow, TF_REQUEST_INDEX_ROW, row));
    if (st.requests_past.complete) return;
    std::int64_t left_out = 0;
    Result_Code listed = Result_Code::Ok;
    if (!st.request_rowids) {
        listed = prepare(st.db, st.request_rowids, SELECT_REQUEST_ROWIDS);
        if (listed == Result_Code::Ok) listed = prepare(st.db, st.request_at, SELECT_REQUEST_AT);
        if (listed != Result_Code::Ok) st.request_rowids.reset();
    }
    std::vector<RowidRow> ids;
    if (listed == Result_Code::Ok)
        listed = note_damage(st, read_all_rows_again(st.request_rowids.get(), ids, p));
    for (const RowidRow& id : ids) {
        if (st.requests_past.rowids.count(id.rowid)) continue;
        const Statement_Param at[] = {param_i64(1, id.rowid)};
        const std::size_t before = out.size();
        if (note_damage(st, read_all_rows_again(st.request_at.get(), out, at)) != Result_Code::Ok ||
            out.size() != before + 1) {
            out.resize(before);
            ++left_out;
        }
    }
    if (listed != Result_Code::Ok) {
        // Neither the table nor its index tells all of this collection's rows.
        logf(LogLevel::Warning,
             "Requests of collection %q may be on damaged pages of the store (%v); those are "
             "left out",
             c.name, listed);
        if (st.left_out) st.left_out->push_back(c.name);
    } else if (left_out > 0) {
        logf(LogLevel::Warning,
             "%d requests of collection %q could not be read from the store; they are left out",
             left_out, c.name);
        if (st.left_out) st.left_out->push_back(c.name);
    }
}

// ---- The load --------------------------------------------------------------------------

bool store_load_requests(LoadStatements& st, Collection& c, const std::string& id_text) {
    std::vector<RequestIndexRow> rows;
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = note_damage(st, read_all_rows_again(st.requests.get(), rows, p));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query requests: %v", rc);
        if (!result_is_damage(rc)) return false;
        // Damaged pages hide some rows: the others still load.
        read_requests_around_damage(st, c, id_text, p, rows);
    }
    by_position(rows);
    c.requests.reserve(rows.size());
    for (RequestIndexRow& row : rows) {
        Request& r = c.requests.emplace_back();
        const Ulid stored = ulid_decode(row.id);
        r.id = fresh_if_zero(stored);
        if (r.id != stored && !row.id.empty() && st.aliases) (*st.aliases)[r.id] = row.id;
        r.name = std::move(row.name);
        r.description = std::move(row.description);
        if (enum_in_range(row.method, HttpMethod::Trace)) {
            r.method = static_cast<HttpMethod>(row.method);
        } else {
            logf(LogLevel::Warning, "Unknown request method %d; defaulting to GET", row.method);
        }
        r.url = std::move(row.url);
        r.collection = &c;
        // One the notes of later edits can write again (app/actions/tree_notes).
        if (row.position > NO_ROW_POSITION && row.position <= INT32_MAX)
            r.row_position = static_cast<std::int32_t>(row.position);
    }
    return true;
}

bool store_load_collections(LoadStatements& st, Workspace& ws, const std::string& ws_text) {
    std::vector<CollectionRow> rows;
    const Statement_Param p[] = {param_text(1, ws_text)};
    if (Result_Code rc = note_damage(st, read_all_rows_again(st.collections.get(), rows, p));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query collections: %v", rc);
        // The damage may be in the index alone; collection rows that cannot be read would
        // cost whole subtrees, and fail the load.
        if (!result_is_damage(rc)) return false;
        read_past_damage(st, COLLECTIONS_PAST_DAMAGE, "collections", st.collections_past);
        if (!st.collections_past.complete) return false;
        rows.clear();
        for (CollectionRowAt& row : take_owned(st.collections_past, ws_text))
            rows.push_back(TF_ROW_FROM(CollectionRow, TF_COLLECTION_ROW, row));
    }
    by_position(rows);
    const std::size_t n = rows.size();
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::unique_ptr<Collection>> nodes(n);
    std::unordered_map<Ulid, std::size_t> by_id;
    for (std::size_t i = 0; i < n; ++i) {
        CollectionRow& row = rows[i];
        auto c = std::make_unique<Collection>();
        const Ulid stored = ulid_decode(row.id);
        c->id = fresh_if_zero(stored);
        c->name = std::move(row.name);
        c->description = std::move(row.description);
        // One the notes of later edits can write again (app/actions/tree_notes).
        if (row.position > NO_ROW_POSITION && row.position <= INT32_MAX)
            c->row_position = static_cast<std::int32_t>(row.position);
        std::string error;
        if (!read_collection_auth(row.auth_json, c->auth, error)) {
            log(LogLevel::Warning, "Failed to parse collection auth:", error);
            c->unread_auth = std::make_unique<UnreadAuth>(UnreadAuth{row.auth_json, c->auth});
        }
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
        for (std::size_t w : walk) mark[w] = Done;
    }
    std::vector<Collection*> raw(n);
    for (std::size_t i = 0; i < n; ++i) raw[i] = nodes[i].get();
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
        if (!store_load_requests(st, *raw[i], rows[i].id)) return false;
    }
    return true;
}

bool store_load_environments(LoadStatements& st, Workspace& ws, const std::string& ws_text,
                             LoadIds& ids) {
    std::vector<EnvironmentRow> rows;
    const Statement_Param p[] = {param_text(1, ws_text)};
    if (Result_Code rc = note_damage(st, read_all_rows_again(st.environments.get(), rows, p));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query environments: %v", rc);
        if (!result_is_damage(rc)) return false;
        read_past_damage(st, ENVIRONMENTS_PAST_DAMAGE, "environments", st.environments_past);
        if (!st.environments_past.complete) return false;
        rows.clear();
        for (EnvironmentRowAt& row : take_owned(st.environments_past, ws_text))
            rows.push_back(TF_ROW_FROM(EnvironmentRow, TF_ENVIRONMENT_ROW, row));
    }
    by_position(rows);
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
        env->id = claim_unique_id(ids.environments, env->id);
        // One the notes of later edits can write again (app/actions/tree_notes).
        if (row.position > NO_ROW_POSITION && row.position <= INT32_MAX)
            env->row_position = static_cast<std::int32_t>(row.position);
        ws.environments.push_back(std::make_unique<Environment>(std::move(*env)));
    }
    return true;
}

}  // namespace

bool store_load(sqlite3* db, std::vector<Workspace>& workspaces, Ulid& active_id,
                ContentAliases* aliases, bool* damaged, std::vector<std::string>* left_out) {
    if (damaged) *damaged = false;
    if (!db) return false;
    LoadStatements st;
    st.db = db;
    st.aliases = aliases;
    st.left_out = left_out;
    // On every way out, also a failed load's: whether the file was found damaged.
    struct DamageOut {
        LoadStatements& st;
        bool* out;
        ~DamageOut() {
            if (out) *out = st.damaged;
        }
    } damage_out{st, damaged};
    std::vector<MetaRow> meta;
    const Statement_Param mp[] = {param_text(1, "active_workspace_id")};
    if (Result_Code rc = note_damage(st, read_all_rows(db, meta, SELECT_META_VALUE, mp));
        rc != Result_Code::Ok) {
        if (!result_is_damage(rc)) return false;
        meta.clear();
        std::string value;
        const MetaPastDamage found = read_meta_past_damage(db, "active_workspace_id", value);
        if (found == MetaPastDamage::Unreadable) return false;
        if (found == MetaPastDamage::Found) meta.push_back({"active_workspace_id", value});
    }
    active_id = meta.empty() ? Ulid() : ulid_decode(meta.front().value);

    std::vector<WorkspaceRow> rows;
    if (Result_Code rc = note_damage(st, read_all_rows(db, rows, SELECT_WORKSPACES));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to load store: %v", rc);
        if (!result_is_damage(rc)) return false;
        // Read from the table's own tree; workspace rows that cannot be read fail the load.
        std::vector<WorkspaceRowAt> read;
        bool complete = false;
        if (read_rows_past_damage(db, WORKSPACES_PAST_DAMAGE, read, &complete) != Result_Code::Ok ||
            !complete)
            return false;
        rows.clear();
        for (WorkspaceRowAt& row : read)
            rows.push_back(TF_ROW_FROM(WorkspaceRow, TF_WORKSPACE_ROW, row));
    }
    by_position(rows);
    if (Result_Code rc = note_damage(st, prepare(db, st.collections, SELECT_COLLECTIONS));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query collections: %v", rc);
        return false;
    }
    if (Result_Code rc = note_damage(st, prepare(db, st.requests, SELECT_REQUESTS));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query requests: %v", rc);
        return false;
    }
    if (Result_Code rc = note_damage(st, prepare(db, st.environments, SELECT_ENVIRONMENTS));
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query environments: %v", rc);
        return false;
    }
    std::vector<Workspace> result;
    result.reserve(rows.size());
    LoadIds ids;
    std::unordered_set<std::string> queried;
    for (WorkspaceRow& row : rows) {
        Workspace ws;
        ws.id = fresh_if_zero(ulid_decode(row.id));
        ws.name = std::move(row.name);
        ws.selected_environment_id = ulid_decode(row.selected_environment_id);
        if (queried.insert(row.id).second) {
            if (!store_load_collections(st, ws, row.id)) return false;
            if (!store_load_environments(st, ws, row.id, ids)) return false;
        }
        result.push_back(std::move(ws));
    }
    // Rows kept unread are written back under their own id: no readable environment may
    // take that id.
    std::unordered_set<Ulid> unread_ids;
    for (const Workspace& ws : result)
        for (const UnreadEnvironmentRow& row : ws.unread_environments)
            if (Ulid id = ulid_decode(row.id); !id.is_zero()) unread_ids.insert(id);
    if (!unread_ids.empty()) {
        for (Workspace& ws : result)
            for (auto& env : ws.environments)
                if (unread_ids.count(env->id)) env->id = claim_unique_id(ids.environments, Ulid());
    }
    workspaces = std::move(result);
    // Rows were left out: a save would write the tree without them over the file.
    if (!st.damaged) store_mark_loaded(db);
    return true;
}

ContentRead store_read_request_content(sqlite3* db, Ulid id, Collection* collection, Request& out,
                                       const ContentAliases* aliases, Result_Code* failure) {
    std::vector<ContentRow> rows;
    const std::string id_text = ulid_encode(id);
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_CONTENT, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query request content: %s", rc);
        if (failure) *failure = rc;
        return ContentRead::Unreadable;
    }
    if (rows.empty()) {
        // Content still filed under the id the request had before this run gave it a new one.
        if (!aliases) return ContentRead::Missing;
        auto alias = aliases->find(id);
        if (alias == aliases->end()) return ContentRead::Missing;
        const Statement_Param ap[] = {param_text(1, alias->second)};
        if (Result_Code rc = read_all_rows(db, rows, SELECT_CONTENT, ap); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to query request content: %s", rc);
            if (failure) *failure = rc;
            return ContentRead::Unreadable;
        }
        if (rows.empty()) return ContentRead::Missing;
    }
    Request r;
    if (!content_readable(rows.front().content_json, collection, &r))
        return ContentRead::Unreadable;
    r.id = id;
    out = std::move(r);
    return ContentRead::Loaded;
}

bool store_load_request_content(sqlite3* db, Ulid id, Collection* collection, Request& out) {
    return store_read_request_content(db, id, collection, out) == ContentRead::Loaded;
}

std::unique_ptr<Request> load_stored_request_for_tab(sqlite3* db, const Request& stored,
                                                     const ContentAliases* aliases,
                                                     std::string_view unstored,
                                                     Result_Code* failure, ContentRead* read_out) {
    auto tab = std::make_unique<Request>();
    ContentRead read = ContentRead::Missing;
    if (!unstored.empty()) {
        read = content_readable(unstored, stored.collection, tab.get()) ? ContentRead::Loaded
                                                                        : ContentRead::Unreadable;
    } else if (db) {
        read = store_read_request_content(db, stored.id, stored.collection, *tab, aliases, failure);
    }
    if (read == ContentRead::Loaded) {
        tab->name = stored.name;
        tab->method = stored.method;
    } else {
        copy_request_data(*tab, stored);
    }
    tab->id = stored.id;
    tab->collection = stored.collection;
    request_set_url_and_path_params(*tab, stored.url);
    // The URL comes from the index row, the query rows from the content: the tab must show
    // the URL it sends.
    align_url_and_query_rows(*tab);
    if (read == ContentRead::Unreadable) {
        // Only the index row could be read: the tab is not what the store holds, and says so.
        tab->content_unreadable = true;
        tab->modification_hash = 0;
        tab->is_modified = true;
    } else {
        tab->modification_hash = hash_request(*tab);
        tab->is_modified = false;
    }
    if (read_out) *read_out = read;
    return tab;
}

}  // namespace tf

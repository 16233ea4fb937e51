// Reading one stored collection with everything under it, or one stored environment, as the
// load builds them (app/store/repository_load.cpp): for a thread that writes a file of what
// the store holds (an export), through a connection of its own.
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/rows.h"
#include "app/store/sqlite_addons.h"
#include "base/log.h"

namespace tf {

namespace {

// The same columns in the same order as SELECT_CHILD_COLLECTIONS, since both fill a CollectionRow.
constexpr std::string_view SELECT_ONE_COLLECTION =
    "SELECT id,parent_id,name,description,position,auth_json FROM collections WHERE id=?";
// The children of a collection in its workspace (the load links no child across workspaces).
constexpr std::string_view SELECT_CHILD_COLLECTIONS =
    "SELECT id,parent_id,name,description,position,auth_json FROM collections WHERE "
    "parent_id=? AND workspace_id=(SELECT workspace_id FROM collections WHERE id=?)";
constexpr std::string_view SELECT_COLLECTION_REQUESTS =
    "SELECT id,name,description,method,url,position FROM requests WHERE collection_id=?";
constexpr std::string_view SELECT_ONE_ENVIRONMENT =
    "SELECT content_json FROM environments WHERE id=?";

// As the load orders a list: by position, rows of equal position in the order read.
template <typename Row>
void in_stored_order(std::vector<Row>& rows) {
    // The queries above have no ORDER BY, so the order of a list is made here alone. The sort must
    // be stable for rows that share a position to keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.position < b.position; });
}

// A collection of a row, as the load makes it (without its requests and children).
std::unique_ptr<Collection> collection_of_row(CollectionRow& row) {
    // Moves the name and the description out of `row`; the id is only read.
    auto c = std::make_unique<Collection>();
    c->id = ulid_decode(row.id);
    c->name = std::move(row.name);
    c->description = std::move(row.description);
    std::string error;
    if (!read_collection_auth(row.auth_json, c->auth, error))
        log(LogLevel::Warning, "Failed to parse collection auth:", error);
    return c;
}

// Runs the caller's prepared statement again for each collection. `c` must already be at its final
// address, because each request keeps a pointer to it.
Result_Code read_subtree_requests(StmtPtr& stmt, const std::string& id_text, Collection& c) {
    std::vector<RequestIndexRow> rows;
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = read_all_rows_again(stmt.get(), rows, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query requests: %v", rc);
        return rc;
    }
    in_stored_order(rows);
    c.requests.reserve(rows.size());
    for (RequestIndexRow& row : rows) {
        Request& r = c.requests.emplace_back();
        r.id = ulid_decode(row.id);
        r.name = std::move(row.name);
        r.description = std::move(row.description);
        // A number outside the enum leaves the request its default method instead of casting to a
        // value no switch knows.
        if (enum_in_range(row.method, HttpMethod::Trace))
            r.method = static_cast<HttpMethod>(row.method);
        r.url = std::move(row.url);
        r.collection = &c;
    }
    return Result_Code::Ok;
}

}  // namespace

// Walks the tree with a stack of its own instead of recursion, so deep nesting costs no call
// stack. `out` is filled only when everything was read: on an error it stays null, and Ok with
// null means that no such collection is stored. No transaction is begun here, so a caller that
// needs all the reads to show one state of the store must hold one.
Result_Code store_read_collection_subtree(sqlite3* db, Ulid id, std::unique_ptr<Collection>& out) {
    out.reset();
    StmtPtr children, requests;
    Result_Code rc = prepare(db, children, SELECT_CHILD_COLLECTIONS);
    if (rc == Result_Code::Ok) rc = prepare(db, requests, SELECT_COLLECTION_REQUESTS);
    std::vector<CollectionRow> rows;
    const std::string root_text = ulid_encode(id);
    if (rc == Result_Code::Ok) {
        const Statement_Param p[] = {param_text(1, root_text)};
        rc = read_all_rows(db, rows, SELECT_ONE_COLLECTION, p);
    }
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query collections: %v", rc);
        return rc;
    }
    if (rows.empty()) return Result_Code::Ok;
    std::unique_ptr<Collection> root = collection_of_row(rows.front());
    // Each collection once, however its rows link (the load breaks parent cycles likewise).
    std::unordered_set<std::string> seen{root_text};
    // Plain pointers are enough: `root` owns the whole tree, and link_last_child hands each child
    // to its parent before the child is pushed.
    std::vector<std::pair<Collection*, std::string>> pending{{root.get(), root_text}};
    while (!pending.empty()) {
        // Moved out before the pop destroys the entry; the bound parameters below need `id_text`
        // for the whole round.
        auto [c, id_text] = std::move(pending.back());
        pending.pop_back();
        if (rc = read_subtree_requests(requests, id_text, *c); rc != Result_Code::Ok) return rc;
        std::vector<CollectionRow> kids;
        const Statement_Param p[] = {param_text(1, id_text), param_text(2, id_text)};
        if (rc = read_all_rows_again(children.get(), kids, p); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to query collections: %v", rc);
            return rc;
        }
        // Sorted before linking, since each child is appended as the last. The stack then visits
        // the last child first, which changes the order of reading but not that of the lists.
        in_stored_order(kids);
        for (CollectionRow& row : kids) {
            // If A has B as parent and B has A, reading A links B, and reading B finds A already
            // seen. Without this the walk would never end.
            if (!seen.insert(row.id).second) continue;
            std::string kid_text = row.id;
            Collection* kid = link_last_child(*c, collection_of_row(row));
            pending.emplace_back(kid, std::move(kid_text));
        }
    }
    out = std::move(root);
    return Result_Code::Ok;
}

// Ok with `out` empty means either that no row has this id or that its document could not be
// parsed; only the log tells them apart.
Result_Code store_read_environment(sqlite3* db, Ulid id, std::optional<Environment>& out) {
    out.reset();
    std::vector<ContentRow> rows;
    const std::string id_text = ulid_encode(id);
    const Statement_Param p[] = {param_text(1, id_text)};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_ONE_ENVIRONMENT, p);
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query environments: %v", rc);
        return rc;
    }
    if (rows.empty()) return Result_Code::Ok;
    JsonValue doc;
    std::string error;
    if (!parse_record_json(rows.front().content_json, doc, error)) {
        log(LogLevel::Error, "Failed to parse environment content:", error);
        return Result_Code::Ok;
    }
    // Frees the row's text before the environment is built, so a large document is not held in
    // both forms.
    rows.clear();
    out = get_environment(doc);
    return Result_Code::Ok;
}

}  // namespace tf

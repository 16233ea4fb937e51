// Saving and loading the workspace tree.
//
// The tree (workspaces, collections at any depth, the index of every request, environments)
// is saved by full rewrite in one transaction, with each statement prepared once per save.
// The full content of a request lives apart in `request_contents`: written one request at
// a time, read only when the request is opened, pruned by the full save once the request
// is gone.
//
// Nothing is ever lost to a bad row or a failed start: rows that cannot be read are kept and
// written back unchanged, a failed query fails the whole load, and a run that did not load
// the store never writes its tree or contents over it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"
#include "app/store/result_codes.h"
#include "app/store/store.h"  // ensure_store_open

namespace tf {

// What became of a save: written and committed, failed (the store lacks what memory holds),
// or not made at all (no store could be opened, or it was not loaded in this run).
enum class SaveAttempt { Written, Failed, NotMade };

// Saves `records.workspaces` with the active workspace's id into `records.store` (opened in
// the data folder when it is not open yet); logs and writes nothing when the store cannot be
// opened or was not loaded in this run. On failure `reason` (when given) says why, for the
// user.
SaveAttempt save_workspaces(RecordsState& records, std::string* reason = nullptr);

// The whole tree in one transaction: true when everything was written and committed, else
// the store is left as it was. Refuses a connection whose tree was not loaded yet
// (store_writable). The content rows of `aliases` (when given) are filed under their new
// ids, and the aliases cleared once that is known to last.
bool store_save(sqlite3* db, const std::vector<Workspace>& workspaces, Ulid active_id,
                ContentAliases* aliases = nullptr);

// Where an imported collection or environment goes: its workspace (whose row is added when
// the store lacks it, and left as it is otherwise) and its place in the workspace's list.
struct AppendTarget {
    Ulid workspace_id;
    std::string workspace_name;
    Ulid selected_environment_id;
    std::int32_t workspace_position = 0;
    std::int32_t position = 0;  // in the workspace's collections or environments
};

// Writes only what an import adds, in one transaction of its own (or in the caller's): a new
// top-level collection with its whole subtree and the content row of every request in it,
// or one new environment; the rows are those a full save writes for it at that place. No
// other row of the tree is read or written, so the cost follows the added records alone.
// False (logged, nothing written) when anything fails, the connection is nil, or it is
// refused (store_writable). Any thread, through a connection that no other thread uses
// meanwhile (a second connection: store_open_second).
bool store_append_collection(sqlite3* db, const AppendTarget& target, const Collection& collection);
bool store_append_environment(sqlite3* db, const AppendTarget& target,
                              const Environment& environment);

// Drops what the saves through `db` remember of its rows (to write only what changed next
// time). The store calls it when it closes the connection.
void store_forget_saves(sqlite3* db);

// The content writers refuse, like store_save, a connection whose tree was not loaded
// (Misuse, logged). The ones that write a request's document first keep a row there that
// cannot be read under a meta key of its own (UNREADABLE_CONTENT_KEY_PREFIX): a save never
// loses stored text. Each returns what became of the write, so that its caller can tell the
// user and try again; a failure is logged.
// Upserts one request's content row.
Result_Code store_write_request_content(sqlite3* db, const Request& request);
// A request's content document to write: its JSON text, or, when `copy_from` is set, the row
// stored for that request.
struct ContentDocument {
    Ulid id;
    std::string json;
    Ulid copy_from;
};
// Writes the documents in one transaction (or in the caller's): all of them or none.
Result_Code store_write_request_contents(sqlite3* db, std::span<const ContentDocument> documents);
// The content rows of every request in the collection's subtree, in one transaction (or in
// the caller's). False when any row was not written or the connection is nil or refused.
bool store_write_collection_contents(sqlite3* db, const Collection& collection);
// Copies a content row to a new request id; a source without one copies nothing (Ok).
Result_Code store_copy_request_content(sqlite3* db, Ulid source, Ulid target);
// The stored content document of a request as it is, unparsed; none without a row.
Result_Code store_read_request_document(sqlite3* db, Ulid id, std::optional<std::string>& out);

// Rebuilds the tree: workspaces in position order, their collection trees with the index of
// every request, and their environments. False when the connection is nil or any query
// fails. Records with a missing, unusable or repeated id get fresh ULIDs; collections
// caught in a parent cycle become top-level. A successful load lifts the connection's guard
// (store_mark_loaded): its tree may be written from now on.
// Requests whose stored id was unusable are noted in `aliases` (when given) with that id.
// `damaged` (when given) tells whether SQLite found pages of the file malformed, whether or
// not the load succeeded: a query that met damage is then answered from its table's own
// tree, with no index (the damage may be in the index), so that only rows on damaged pages
// of the table are left out (requests with a warning naming their collection) and the rest
// of the tree loads; the guard is then not lifted, since a save would write the tree
// without them over the file. `left_out` (when given) gets the name of each collection that
// lost requests so.
bool store_load(sqlite3* db, std::vector<Workspace>& workspaces, Ulid& active_id,
                ContentAliases* aliases = nullptr, bool* damaged = nullptr,
                std::vector<std::string>* left_out = nullptr);

// The collection stored under `id` with everything under it, as the load builds it: its
// row, the index rows of its requests and the collections below, each list in its stored
// order. `out` stays empty when no row has that id. Not Ok when a query failed (logged).
// Any thread, through a connection no other thread uses meanwhile.
Result_Code store_read_collection_subtree(sqlite3* db, Ulid id, std::unique_ptr<Collection>& out);
// The environment stored under `id`, read from its document as the load reads it; `out`
// stays empty when there is no such row or its document cannot be read (logged).
Result_Code store_read_environment(sqlite3* db, Ulid id, std::optional<Environment>& out);

// Prefix of the meta keys that keep a content row no longer readable when a save replaced
// it: "request_content.unreadable.<request id>.<ULID>".
inline constexpr std::string_view UNREADABLE_CONTENT_KEY_PREFIX = "request_content.unreadable.";

enum class ContentRead { Loaded, Missing, Unreadable };
// The stored content of a request, read from its document. Unreadable (logged) when the row
// or its query fails. The result has the id, the collection and the content members; its
// path parameters carry values only until the caller sets the URL
// (request_set_url_and_path_params). A request without a row of its own is looked up under
// its old id in `aliases` (when given). `failure` (when given) gets the code of a query that
// failed (damage, say).
ContentRead store_read_request_content(sqlite3* db, Ulid id, Collection* collection, Request& out,
                                       const ContentAliases* aliases = nullptr,
                                       Result_Code* failure = nullptr);
// The same, true only when the content was loaded.
bool store_load_request_content(sqlite3* db, Ulid id, Collection* collection, Request& out);

// What a new tab gets when a stored request is opened from the sidebar: the stored content
// (or, without one, a copy of the sidebar's record) with the name, method and URL of the
// sidebar's record, the stored id, that URL and the query rows made to agree
// (align_url_and_query_rows) with path parameters placed on it, and not modified.
// When the stored content cannot be read, the tab is made from the sidebar's record and
// marked: content_unreadable and modified (its baseline zero). Saving it keeps the
// unreadable row's text (store_write_request_content).
// `unstored` (when not empty) is a newer document of the request that has not reached the
// store yet: it is read instead of the stored row. `failure` (when given) gets the code of a
// query that failed, `read` (when given) what became of the content's read.
std::unique_ptr<Request> load_stored_request_for_tab(sqlite3* db, const Request& stored,
                                                     const ContentAliases* aliases = nullptr,
                                                     std::string_view unstored = {},
                                                     Result_Code* failure = nullptr,
                                                     ContentRead* read = nullptr);

}  // namespace tf

// A save of the workspace tree that writes only what changed: the rows an edit touched, the
// places (owner and position) of the siblings it moved, and the records it deleted with
// everything under them. The values are copied out of the records when the change is noted,
// so the write may run on any thread, through any connection to the store, while the records
// change on; applied in the order they were noted, writes leave the four tree tables as a
// full save of the records would. (A delete of many requests leaves their rows, out of
// sight, for the store's writer to remove in steps: app/store/purge.)
//
// A write may carry request contents too: written in the same transaction as its rows, so
// that a request's row and its content document are both old or both new after a crash.
//
// A write made with `replace_all` is such a full save: the tables are made to hold exactly its
// rows, writing those that differ from what they hold and deleting the rest (the first save of
// a store, and whatever no finer note describes).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/model/records.h"
#include "app/model/request_copy.h"
#include "app/store/records_group.h"
#include "app/store/result_codes.h"
#include "base/large_pages.h"

namespace tf {

struct TreeRow {
    enum class Kind : std::uint8_t {
        Workspace,          // id, name, selected (environment id), position
        Collection,         // id, workspace, parent, name, position, auth_json, description
        Request,            // id, parent (collection), name, method, url, position, description
        Environment,        // id, workspace, name, position, and the environment or content_json
        WorkspacePlace,     // id, position
        CollectionPlace,    // id, workspace, parent, position
        RequestPlace,       // id, parent (collection), position
        EnvironmentPlace,   // id, workspace, position
        SubtreeWorkspace,   // id (a collection): it and every collection under it to `workspace`
        DeleteWorkspace,    // id: with its collections, requests, their contents, environments
        DeleteCollection,   // id: with its subtree, their requests and contents
        DeleteRequest,      // id: with its content row
        DeleteEnvironment,  // id
        // Changes of one environment that leave the rest of its stored document as it is, so
        // that renaming or editing an environment of a million variables copies nothing else.
        EnvironmentName,  // id, name; `content_json` holds the name as a JSON string
        VariableSet,      // id (the environment), position, variable: the variable there
        VariableAppend,   // id, variable: a variable after the last one
        VariableRemove,   // id, position, variable (its id): the variable there goes
    };
    Kind kind = Kind::Workspace;
    std::string id;
    std::string workspace;
    std::string parent;
    std::string name;
    std::string selected;
    std::string url;
    std::string description;
    std::string auth_json;
    std::int32_t position = 0;
    std::int32_t method = 0;
    // An environment's document is made by the thread that writes it (a large one takes a
    // while); a row kept as it was read carries its text in content_json instead.
    std::shared_ptr<const Environment> environment;
    std::string content_json;
    // The variable of a Variable* row, and as its JSON object (in content_json).
    EnvironmentVariableField variable;
};

// A request's content document: made by the thread that writes it from a copy of the request
// (a large body takes a while), or, with `copy_from` set, copied from the row stored for
// that request.
struct ContentWrite {
    Ulid id;
    std::shared_ptr<const RequestCopy> request;
    Ulid copy_from;
};

// Copies of stored contents handed over as the list of their (source, copy) pairs (a large
// duplicate's, which its thread works out): a write that carries them waits until they are
// known before it begins, and makes them first.
class LaterContentCopies {
public:
    virtual ~LaterContentCopies() = default;
    // The pairs once known; none when they never will be (the copy was given up).
    virtual std::span<const std::pair<Ulid, Ulid>> wait() const = 0;
};

struct TreeWrite {
    bool replace_all = false;
    std::vector<TreeRow> rows;
    // Written before the rows: a content row of a request the rows delete goes with it. (The
    // copies of a large duplicate's 200,000 contents: made on the frame's thread, in large
    // pages, which cost a few faults rather than thousands.)
    std::vector<ContentWrite, LargePageAllocator<ContentWrite>> contents;
    // Written before `contents`, made from the sources' rows as they are before this write.
    std::vector<std::shared_ptr<const LaterContentCopies>> later_copies;
    std::string active_workspace_id;  // 26 zeros when none
    // Content rows still filed under a request's old id: copied over to the new one.
    std::vector<std::pair<std::string, std::string>> content_aliases;  // new id, old id
    bool empty() const {
        return !replace_all && rows.empty() && contents.empty() && later_copies.empty();
    }
};

// Applies `write` through `db` in one transaction: Ok when it was committed, else the code of
// the failure (logged) and nothing of it is in the store.
Result_Code store_apply_tree_write(sqlite3* db, const TreeWrite& write);
// Applies `parts`, writes noted one after another, in that order in one transaction, as the
// writes one by one would leave the store; edits of one environment's variables noted one
// after another are made in one statement (app/store/variable_edits). While `stop` (may be
// null) is set the write ends as soon as it can, with Interrupt and nothing of it in the store
// (no failure: its owner makes it again, with later writes).
Result_Code store_apply_tree_writes(sqlite3* db,
                                    std::span<const std::shared_ptr<const TreeWrite>> parts,
                                    const std::atomic<bool>* stop);

// The rows of a full save of `workspaces` (replace_all), for a write off the frame's thread.
TreeWrite tree_write_of_everything(const std::vector<Workspace>& workspaces, Ulid active_id,
                                   const ContentAliases* aliases);

// The rows of one record, as a full save writes them.
TreeRow tree_row_of(const Workspace& ws, std::int32_t position);
TreeRow tree_row_of(const Collection& c, Ulid workspace_id, std::int32_t position);
TreeRow tree_row_of(const Request& r, Ulid collection_id, std::int32_t position);
// A collection's row made earlier (off the frame), placed now: its workspace, parent and
// position as the collection has them, the rest (a long name) as it was made.
void place_collection_row(TreeRow& row, const Collection& c, Ulid workspace_id,
                          std::int32_t position);
// The environment is copied: the write marshals the copy.
TreeRow tree_row_of(const Environment& e, Ulid workspace_id, std::int32_t position);
// The rows that change one part of a stored environment, copying only that part.
TreeRow environment_name_row(const Environment& e);
TreeRow variable_set_row(const Environment& e, std::size_t index);
TreeRow variable_append_row(const Environment& e);
// `removed`: the variable that was at `index`.
TreeRow variable_remove_row(const Environment& e, std::size_t index,
                            const EnvironmentVariableField& removed);

}  // namespace tf

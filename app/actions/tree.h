// Collection-tree operations: renaming records, moving stored requests, re-linking a
// collection after a drag in the sidebar, and the deletions of workspaces, collections,
// requests and environments with the tabs that show them.
//
// Every operation runs on the main thread, saves the workspaces (save_workspaces) when it
// changed the tree, and saves the session (save_session_now) when it changed tabs or names
// that tabs show.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// The stored request with `id` in `collection`'s own list, or nullptr.
Request* find_request_in(Collection& collection, Ulid id);
// The stored request with `id` anywhere in any workspace, or nullptr.
Request* find_request_anywhere(Ulid id);

// Renames workspace `index` to the trimmed `typed_name` (nothing for a blank name or an index
// outside the workspaces).
void rename_workspace(std::int64_t index, std::string_view typed_name);
void rename_collection(Collection& collection, std::string_view typed_name);
// `index` into the active workspace's environments.
void rename_environment(std::int64_t index, std::string_view typed_name);
// Renames the stored request `id` of `collection` and its open tabs.
void rename_collection_request(Collection& collection, Ulid id, std::string_view typed_name);

// Prepares the deletion of `collection`'s subtree: every open request tab of one of its
// requests (or still naming one of its collections) becomes an unsaved request without a
// collection, and every collection tab of the subtree is removed.
void detach_collection_tabs(Collection& collection);

// Removes `collection` from its parent's child chain, or from the top-level list of the
// workspace that holds it, and hands it over; nullptr when it is linked nowhere.
std::unique_ptr<Collection> collection_unlink(Collection& collection);
// Links an unlinked collection directly before or after `sibling`: into the sibling's
// parent, or into the active workspace's top-level list (front or end when the sibling is
// not in that list).
void collection_insert_before(std::unique_ptr<Collection> collection, Collection& sibling);
void collection_insert_after(std::unique_ptr<Collection> collection, Collection& sibling);

// Moves the stored request `id` from `source` to position `index` of `target` (a negative
// index or one past the end: the end).
void move_request(Collection& source, Ulid id, Collection& target, std::int64_t index);

// The delete dialogs' actions: workspace `index` (never the first), `collection` with its
// subtree, the stored request `id` of `collection`, and environment `index` of the active
// workspace. Each frees its record: a caller's pointer to it is stale afterwards.
void delete_workspace(std::int64_t index);
void delete_collection(Collection& collection);
void delete_request(Collection& collection, Ulid id);
void delete_environment(std::int64_t index);

// The Move dialogs' actions, to workspace `target` (nothing for an index outside the
// workspaces). A collection arrives as the last top-level collection with its subtree; an
// environment (`index` of the active workspace) that was selected there becomes the target's
// selected one. Open tabs stay as they are.
void move_collection_to_workspace(Collection& collection, std::int64_t target);
void move_environment_to_workspace(std::int64_t index, std::int64_t target);

}  // namespace tf

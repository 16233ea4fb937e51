// The start-up load of the workspaces, and the one-time import of a legacy
// collections.json.
//
// The store is the only home of the workspaces. While the store holds no workspace at all,
// the legacy file is read once (app/model/legacy_workspaces), written into the store and
// renamed to "collections.json.imported". When there is nothing to import a default
// workspace named "Personal Workspace" (translated) is created and saved.
#pragma once

#include <string>

#include "app/model/records.h"

namespace tf {

// Fills state.records.workspaces and state.records.active_workspace_index from the store, importing
// the legacy file or creating the default workspace while the store is empty.
void load_workspaces();

// Reads, migrates, imports and renames collections.json (the store holds no workspace).
void migrate_legacy_collections_json();

// Start-up guard: the shell needs at least one workspace. When none could be loaded (store
// unopenable or unreadable, or a server instance active) the run goes on with an in-memory
// default workspace; the store layer then refuses to write over the store for this run.
// Returns true when such a stand-in was made.
bool ensure_workspace_for_run();

// The store could not be opened at start-up for a reason that may pass (a full disk): tries
// the open again. Once it opens, its tree is loaded first and this run's work merged into it
// (never the stand-in written over the user's data): what was made in the stand-in joins the
// loaded active workspace, workspaces made in the run follow the loaded ones, the tabs the
// store kept join the open ones; then the whole tree and the contents made in the run are
// noted for the caller's save of the tree (app/actions/app_state save_tree_changes, through
// the store's writer) and the run saves as any other. True once the store is open and
// loaded; false while it still cannot be opened (tried again on the save timer), or when it
// was found damaged and not rebuilt (the run saves nothing).
bool open_store_late();

}  // namespace tf

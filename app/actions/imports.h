// Adding imported records to the active workspace and the store.
#pragma once

#include <memory>

#include "app/model/records.h"

namespace tf {

// Appends `collection` (a new top-level tree) at the end of the active workspace's
// collections and saves the tree together with the stored contents of every new request,
// in one transaction: either all of the file is in the store or none of it. When nothing
// was saved (no workspace, no store, or the save failed; logged) the collection is not left
// in the workspace and the result is false; true also while a server instance is
// configured, when nothing is saved by design.
bool append_imported_collection(std::unique_ptr<Collection> collection);

// Appends the environment to the active workspace and saves the workspaces. False when it
// was not saved (no workspace, no store, or the save failed; logged); true also while a
// server instance is configured.
bool append_imported_environment(Environment&& environment);

}  // namespace tf

// The creators behind the New Workspace, New Collection and New Environment dialogs: each
// adds a record to the workspaces and saves them. Names are trimmed; a name that trims to
// nothing does nothing.
#pragma once

#include <string_view>

#include "app/model/records.h"

namespace tf {

// Appends a workspace and saves.
void create_workspace(std::string_view name);
// A folder inside `parent` (which is then expanded), or, without one, a top-level collection
// of the active workspace; saves.
void create_collection(std::string_view name, Collection* parent);
// Appends an environment to the active workspace and saves.
void create_environment(std::string_view name);
// Takes the record over and appends it to the active workspace; does not save.
void append_environment(Environment&& environment);

}  // namespace tf

/*
 * Small edits to workspaces and collections held in memory. Each one changes the record first,
 * then notes the change, then calls save_workspaces, so both later calls find the new value in
 * place.
 */
#include "app/actions/record_edits.h"

#include <string>

#include "app/actions/app_state.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/store/repository.h"

namespace tf {

void switch_workspace(std::int64_t index) {
    const auto count = static_cast<std::int64_t>(state.records.workspaces.size());
    // With 3 workspaces only 0 to 2 pass, less the active one; with none, count is 0 and every
    // index is refused.
    if (index < 0 || index >= count || index == state.records.active_workspace_index) return;
    state.records.active_workspace_index = index;
    note_active_workspace();
    save_workspaces();
}

void select_environment(Workspace& workspace, Ulid id) {
    if (workspace.selected_environment_id == id) return;
    workspace.selected_environment_id = id;
    note_workspace_row(workspace);
    save_workspaces();
}

void set_collection_description(Collection& collection, std::string_view text) {
    collection.description = std::string(text);
    note_collection_row(collection);
    save_workspaces();
}

void collection_auth_edited(Collection& collection) {
    note_collection_row(collection);
    save_workspaces();
}

}  // namespace tf

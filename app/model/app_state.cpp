/*
 * Defines the global record and reaches its active workspace through a bounds-checked index;
 * without workspaces that gives null.
 */
#include "app/model/app_state.h"

namespace tf {
AppState state;

Workspace* active_workspace() {
    const std::int64_t i = state.records.active_workspace_index;
    if (i < 0 || i >= static_cast<std::int64_t>(state.records.workspaces.size())) return nullptr;
    return &state.records.workspaces[static_cast<std::size_t>(i)];
}
}  // namespace tf

#include "app/model/app_state.h"

namespace tf {
AppState state;

Workspace* active_workspace() {
    const std::int64_t i = state.active_workspace_index;
    if (i < 0 || i >= static_cast<std::int64_t>(state.workspaces.size())) return nullptr;
    return &state.workspaces[static_cast<std::size_t>(i)];
}
}  // namespace tf

#include "app/actions/app_state.h"

#include <string>

#include "app/actions/tree_notes.h"
#include "app/store/store.h"

namespace tf {
AppState state;

Workspace* active_workspace() {
    return records_active_workspace(state.records);
}

bool ensure_store_open_in(const std::filesystem::path& folder) {
    return ensure_store_open_in(state.records, folder);
}

bool ensure_store_open() {
    // Only the tree's save opens a store that is tried again (open_store_late): nothing else
    // may find it open before its tree is loaded and this run's work merged into it.
    if (state.records.store_open_pending) return false;
    return ensure_store_open(state.records);
}

void store_close() {
    store_close(state.records);
}

void records_reset() {
    tree_changed();
    records_reset(state.records);
}

bool load_config_and_initialize_state() {
    state.active_tab_index = -1;
    const bool load_workspaces = config_load(state.config);
    return load_workspaces;
}

}  // namespace tf

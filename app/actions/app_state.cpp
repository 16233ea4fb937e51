#include "app/actions/app_state.h"

#include <string>

#include "app/actions/imports.h"
#include "app/actions/save_retry.h"
#include "app/store/repository.h"
#include "app/store/store.h"

namespace tf {
AppState state;

Workspace* active_workspace() {
    return records_active_workspace(state.records);
}

void save_workspaces() {
    if (state.config.active_instance) return;
    // An import writes its rows through a connection of its own: the tree is saved once they
    // are in and its records are in the tree.
    if (import_holds_tree_saves()) return import_note_tree_save();
    std::string reason;
    switch (save_workspaces(state.records, &reason)) {
        case SaveAttempt::Written:
            save_outcome(SaveTarget::Tree, true);
            break;
        case SaveAttempt::Failed:
            save_outcome(SaveTarget::Tree, false, reason);
            break;
        case SaveAttempt::NotMade:
            // Nothing was written and nothing failed: a failure before stands, and is tried
            // again on its timer.
            break;
    }
}

bool ensure_store_open_in(const std::filesystem::path& folder) {
    return ensure_store_open_in(state.records, folder);
}

bool ensure_store_open() {
    return ensure_store_open(state.records);
}

void store_close() {
    store_close(state.records);
}

void records_reset() {
    records_reset(state.records);
}

bool load_config_and_initialize_state() {
    state.active_tab_index = -1;
    const bool load_workspaces = config_load(state.config);
    return load_workspaces;
}

bool save_config() {
    std::string error;
    const bool ok = config_save(state.config, &error);
    save_outcome(SaveTarget::Settings, ok, error);
    return ok;
}
}  // namespace tf

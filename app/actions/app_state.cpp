#include "app/actions/app_state.h"

#include <string>

#include "app/actions/imports.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_repair.h"
#include "app/actions/workspaces_load.h"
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
    if (store_saves_nothing()) {
        // Found damaged and not rebuilt: the edit stays unsaved, and the quit box says so.
        store_tell_not_saved(SaveTarget::Tree);
        return;
    }
    // A store that could not be opened at start-up is tried again with every save of the tree
    // and on the save timer; the late open saves the tree itself. Its failures were told at
    // start-up: they only ask for the next try.
    if (state.records.store_open_pending) {
        std::string reason;
        const bool saved = open_store_late(&reason);
        if (state.records.store_open_pending) {
            save_health_note_refused(SaveTarget::Tree);
            save_retry_later(SaveTarget::Tree);
        } else {
            save_outcome(SaveTarget::Tree, saved, reason);
        }
        return;
    }
    std::string reason;
    const SaveAttempt attempt =
        state.records.store_damaged ? SaveAttempt::Failed : save_workspaces(state.records, &reason);
    // Damage met (by this save, or by one whose rebuild had to wait): the new store is
    // written from the tree, so it holds this save.
    if (attempt == SaveAttempt::Failed && state.records.store_damaged) {
        if (store_damage_found(DamageFoundBy::LaterUse)) {
            save_outcome(SaveTarget::Tree, true);
        } else {
            store_tell_not_saved(SaveTarget::Tree);
        }
        return;
    }
    switch (attempt) {
        case SaveAttempt::Written:
            save_outcome(SaveTarget::Tree, true);
            break;
        case SaveAttempt::Failed:
            save_outcome(SaveTarget::Tree, false, reason);
            break;
        case SaveAttempt::NotMade:
            // Nothing was written and nothing failed: a failure before stands, and is tried
            // again on its timer. In a run that saves nothing the change is lost at exit.
            save_health_note_refused(SaveTarget::Tree);
            break;
    }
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
    records_reset(state.records);
}

bool load_config_and_initialize_state() {
    state.active_tab_index = -1;
    const bool load_workspaces = config_load(state.config);
    return load_workspaces;
}

bool save_config() {
    // In a data folder that cannot be written only changed settings are lost (told at exit).
    if (state.save_retry.known_off && !config_changed_since_load(state.config)) return true;
    std::string error;
    const bool ok = config_save(state.config, &error);
    save_outcome(SaveTarget::Settings, ok, error);
    return ok;
}
}  // namespace tf

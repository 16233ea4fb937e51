#include "app/actions/imports.h"

#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/save_retry.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/transaction.h"
#include "base/log.h"

namespace tf {

bool append_imported_collection(std::unique_ptr<Collection> collection) {
    Workspace* ws = active_workspace();
    if (!ws || !collection) {
        log(LogLevel::Error, "Failed to add the imported collection: no active workspace");
        return false;
    }
    collection->parent = nullptr;
    ws->collections.push_back(std::move(collection));
    const Collection& added = *ws->collections.back();

    if (state.config.active_instance) return true;
    // A later save of the tree would store the requests without their contents (only this
    // save writes them), so an import that is not saved does not stay in the workspace.
    auto take_back = [ws] {
        ws->collections.pop_back();
        return false;
    };
    if (!ensure_store_open()) {
        log(LogLevel::Warning, "Attempt to save workspaces with no store open");
        return take_back();
    }
    sqlite3* db = state.records.store.get();
    StoreTransaction tx(db, TransactionMode::Immediate);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        log(LogLevel::Error, "Failed to save to local store: Failed to begin transaction:", rc);
        log(LogLevel::Error, "Failed to save workspaces to the local store");
        return take_back();
    }
    const bool saved =
        store_save(db, state.records.workspaces, ws->id, &state.records.content_aliases) &&
        store_write_collection_contents(db, added) && tx.commit() == Result_Code::Ok;
    if (!saved) {
        tx.rollback();
        log(LogLevel::Error, "Failed to save workspaces to the local store");
        return take_back();
    }
    return true;
}

bool append_imported_environment(Environment&& environment) {
    if (!active_workspace()) {
        log(LogLevel::Error, "Failed to add the imported environment: no active workspace");
        return false;
    }
    append_environment(std::move(environment));
    // As save_workspaces, but the caller learns whether the environment reached the store.
    if (state.config.active_instance) return true;
    if (!ensure_store_open()) {
        log(LogLevel::Warning, "Attempt to save workspaces with no store open");
        return false;
    }
    const Workspace* ws = active_workspace();
    if (!store_save(state.records.store.get(), state.records.workspaces, ws->id,
                    &state.records.content_aliases)) {
        log(LogLevel::Error, "Failed to save workspaces to the local store");
        // The environment stays in the workspace (the caller tells the failure): the tree
        // is saved again until it is stored.
        save_retry_note(SaveTarget::Tree, false);
        return false;
    }
    return true;
}

}  // namespace tf

#include "app/actions/workspaces_load.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_startup.h"
#include "app/actions/store_repair.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/model/legacy_workspaces.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
#include "base/log.h"

namespace tf {

namespace {

constexpr std::string_view LEGACY_FILE_NAME = "collections.json";

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome read_whole_file(const std::string& path, std::string& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        error = std::strerror(errno);
        return ReadOutcome::Failed;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    out.clear();
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (std::ferror(f)) {
        error = std::strerror(errno);
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Ok;
}

// The store file was found damaged where whole tables cannot be read: it is marked so, and
// copied aside once per damage; nothing is written over it in this run.
void keep_damaged_store() {
    store_keep_damaged();
    save_health_set_saves_nothing(std::string(i18n_get("the data file is damaged")));
    if (const std::optional<std::string> dir = get_config_dir()) {
        logf(LogLevel::Error, "The store %q is damaged; nothing is written to it in this run",
             (std::filesystem::path(*dir) / STORE_FILE_NAME).string());
    }
}

std::int64_t index_of_workspace(Ulid id) {
    for (std::size_t i = 0; i < state.records.workspaces.size(); ++i) {
        if (state.records.workspaces[i].id == id) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// A store that cannot be opened or loaded now for a reason that may pass (a full disk): the
// open is tried again later (open_store_late), the connection closed meanwhile.
void open_later(std::string reason) {
    logf(LogLevel::Error, "The local store cannot be opened now (%s); it is tried again later",
         reason);
    state.records.store_open_failure = std::move(reason);
    state.records.store_open_pending = true;
    store_close(state.records);
}

}  // namespace

void load_workspaces() {
    tree_changed();  // another tree, whatever comes of the load
    for (Workspace& w : state.records.workspaces) destroy_workspace(w);
    state.records.workspaces.clear();
    if (!ensure_store_open(state.records)) {
        if (state.records.store_damaged) {
            keep_damaged_store();
        } else if (state.records.store_open_may_pass) {
            open_later(state.records.store_open_failure);
        }
        return;
    }

    std::vector<Workspace> loaded;
    Ulid active_id;
    bool damaged = false;
    std::vector<std::string> lost_requests;
    const bool read = state.records.store.get() &&
                      store_load(state.records.store.get(), loaded, active_id,
                                 &state.records.content_aliases, &damaged, &lost_requests);
    // The pages the load read are let go here, by the thread that read them (at start-up, the
    // records' loader): kept, they were freed by the frame's first read of the store after
    // another connection wrote to it (SQLite drops a cache whose file changed), which on the
    // store of 200,000 requests held that frame over 100 ms while the memory around them went
    // back to the system (the first cURL command or send of a run, which read the cookies).
    if (read) sqlite3_db_release_memory(state.records.store.get());
    // The open may have read past damage the load did not meet again.
    damaged = damaged || state.records.store_open_met_damage;
    if (!read) {
        log(LogLevel::Error, "Failed to load workspaces from the local store");
        if (damaged) {
            keep_damaged_store();
        } else if (sqlite3* db = state.records.store.get();
                   db && !state.records.store_read_only &&
                   (sqlite3_system_errno(db) == ENOSPC ||
                    (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL)) {
            open_later(sqlite3_system_errno(db) != 0
                           ? std::string(std::strerror(sqlite3_system_errno(db)))
                           : std::string(sqlite3_errstr(sqlite3_extended_errcode(db))));
        }
        return;
    }
    if (damaged) {
        // What could be read is shown, and a new store is written from it and from every
        // other row that reads; when that fails nothing is written over the file in this run.
        state.records.workspaces = std::move(loaded);
        if (std::int64_t i = index_of_workspace(active_id); i >= 0)
            state.records.active_workspace_index = i;
        if (!store_damage_found(DamageFoundBy::Load, std::move(lost_requests))) return;
        if (!state.records.workspaces.empty()) return;
        loaded = std::move(state.records.workspaces);
    } else {
        // A store that cannot be written shows what it holds, and nothing is saved.
        state.records.store_loaded = !state.records.store_read_only;
    }
    if (!loaded.empty()) {
        state.records.workspaces = std::move(loaded);
        if (std::int64_t i = index_of_workspace(active_id); i >= 0)
            state.records.active_workspace_index = i;
        return;
    }
    migrate_legacy_collections_json();
    if (state.records.workspaces.empty()) {
        state.records.workspaces.push_back(create_default_workspace());
        state.records.active_workspace_index = 0;
        note_everything();  // the first save of the store
        save_workspaces();
    }
}

void migrate_legacy_collections_json() {
    const std::optional<std::string> path = get_config_path(LEGACY_FILE_NAME);
    if (!path) return;
    std::string text;
    std::string error;
    switch (read_whole_file(*path, text, error)) {
        case ReadOutcome::Missing:
            return;
        case ReadOutcome::Failed:
            log(LogLevel::Error, "Failed to read legacy collections.json:", error);
            return;
        case ReadOutcome::Ok:
            break;
    }
    std::int64_t version = 0;
    if (!detect_workspaces_schema_version(text, version)) {
        log(LogLevel::Error, "Failed to detect legacy workspaces schema version");
        return;
    }
    std::string v3;
    if (!run_workspaces_schema_migrations(text, version, v3)) return;

    std::vector<Workspace> workspaces;
    Ulid active_id;
    if (!read_workspaces_file(v3, workspaces, active_id, error)) {
        log(LogLevel::Error, "Failed to parse legacy workspaces:", error);
        return;
    }
    state.records.workspaces = std::move(workspaces);
    if (std::int64_t i = index_of_workspace(active_id); i >= 0)
        state.records.active_workspace_index = i;

    const Workspace* active = active_workspace();
    sqlite3* db = state.records.store.get();
    // The tree and every request's content in one transaction: a store that held the tree
    // without the contents would never read the file again, and its bodies would be lost.
    bool stored = false;
    {
        StoreTransaction tx(db, TransactionMode::Immediate);
        stored = tx.begun() == Result_Code::Ok &&
                 store_save(db, state.records.workspaces, active ? active->id : Ulid{},
                            &state.records.content_aliases);
        for (Workspace& w : state.records.workspaces) {
            for (auto& c : w.collections)
                stored = stored && store_write_collection_contents(db, *c);
        }
        stored = stored && tx.commit() == Result_Code::Ok;
    }
    if (!stored) {
        // The imported workspaces stay for this run; the file keeps its name and is read
        // again next time. Should the tree be saved meanwhile, the contents go with it: they
        // wait for the save timer.
        log(LogLevel::Error, "Failed to migrate legacy collections.json into the local store");
        for (Workspace& w : state.records.workspaces) {
            for (auto& c : w.collections) keep_request_contents(*c);
        }
        save_retry_later(SaveTarget::Contents);
        return;
    }

    const std::string imported = *path + ".imported";
    if (std::rename(path->c_str(), imported.c_str()) == 0) {
        logf(LogLevel::Info,
             "Migrated legacy collections.json into the local store (renamed to %s)", imported);
    } else {
        log(LogLevel::Warning,
            "Migrated collections.json into the store but failed to rename it; it may re-import "
            "next launch:",
            std::strerror(errno));
    }
}

bool ensure_workspace_for_run() {
    if (!state.records.workspaces.empty()) return false;
    log(LogLevel::Error,
        "No workspace could be loaded from the local store; working on an unsaved default "
        "workspace for this run");
    state.records.workspaces.push_back(create_default_workspace());
    state.records.active_workspace_index = 0;
    state.records.standin_workspace_id = state.records.workspaces.back().id;
    return true;
}

namespace {

// Puts this run's workspaces after those loaded from the store: what was made in the
// stand-in joins the loaded active workspace (the one the user would have seen), every
// workspace made in the run follows the loaded ones, and the user stays in the workspace
// they were in (the loaded active one, when that was the stand-in). An empty store takes the
// run's workspaces as they are.
void merge_run_into(std::vector<Workspace> loaded, Ulid active_id) {
    if (loaded.empty()) return;
    tree_changed();
    const Workspace* was_active = records_active_workspace(state.records);
    const Ulid run_active = was_active ? was_active->id : Ulid();
    std::vector<Workspace> run = std::move(state.records.workspaces);
    state.records.workspaces = std::move(loaded);
    std::int64_t target = index_of_workspace(active_id);
    if (target < 0) target = 0;
    std::int64_t active = target;
    for (Workspace& w : run) {
        if (w.id == state.records.standin_workspace_id) {
            Workspace& into = state.records.workspaces[static_cast<std::size_t>(target)];
            for (auto& c : w.collections) into.collections.push_back(std::move(c));
            for (auto& e : w.environments) into.environments.push_back(std::move(e));
            if (into.selected_environment_id.is_zero())
                into.selected_environment_id = w.selected_environment_id;
            w.collections.clear();
            w.environments.clear();
            destroy_workspace(w);
            continue;
        }
        if (w.id == run_active) active = static_cast<std::int64_t>(state.records.workspaces.size());
        state.records.workspaces.push_back(std::move(w));
    }
    state.records.active_workspace_index = active;
}

}  // namespace

bool open_store_late() {
    if (!state.records.store_open_pending) return true;
    if (!ensure_store_open(state.records)) {
        if (state.records.store_damaged) {
            // Not a passing failure after all: the run goes on saving nothing.
            state.records.store_open_pending = false;
            keep_damaged_store();
            return false;
        }
        logf(LogLevel::Warning, "The local store still cannot be opened (%s)",
             state.records.store_open_failure);
        return false;
    }
    sqlite3* db = state.records.store.get();
    std::vector<Workspace> loaded;
    Ulid active_id;
    bool damaged = false;
    std::vector<std::string> lost_requests;
    if (!store_load(db, loaded, active_id, &state.records.content_aliases, &damaged,
                    &lost_requests)) {
        log(LogLevel::Error, "Failed to load workspaces from the local store");
        if (damaged) {
            state.records.store_open_pending = false;
            keep_damaged_store();
        } else {
            store_close(state.records);
        }
        return false;
    }
    // The collections made in this run are whole in memory: their requests' contents are
    // written with them.
    std::vector<const Collection*> made;
    for (const Workspace& w : state.records.workspaces)
        for (const auto& c : w.collections) made.push_back(c.get());
    merge_run_into(std::move(loaded), active_id);
    state.records.store_open_pending = false;
    if (damaged) {
        // Rows on damaged pages were left out of the load: a new store is written from what
        // was read and what this run made before anything is told as saved; where it cannot
        // be, nothing is saved in the run.
        if (!store_damage_found(DamageFoundBy::Load, std::move(lost_requests))) return false;
    } else {
        store_mark_loaded(db);
    }
    state.records.store_loaded = true;
    logf(LogLevel::Info, "The local store opened; the changes of this run are saved into it");
    // The whole tree and the contents of what was made go first, in the caller's save of the
    // tree (one write of the store's writer), with the contents saved meanwhile.
    note_everything();
    for (const Collection* c : made) keep_request_contents(*c);
    save_health_clear_saves_nothing();
    // The tabs the store kept from the last run join those of this one, which the next save
    // of the session writes.
    session_merge_stored();
    return true;
}

}  // namespace tf

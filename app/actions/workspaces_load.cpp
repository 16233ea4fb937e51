#include "app/actions/workspaces_load.h"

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
#include "app/actions/store_repair.h"
#include "app/model/config.h"
#include "app/model/legacy_workspaces.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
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

}  // namespace

void load_workspaces() {
    for (Workspace& w : state.records.workspaces) destroy_workspace(w);
    state.records.workspaces.clear();
    if (!ensure_store_open()) {
        if (state.records.store_damaged) keep_damaged_store();
        return;
    }

    std::vector<Workspace> loaded;
    Ulid active_id;
    bool damaged = false;
    std::vector<std::string> lost_requests;
    if (!state.records.store.get() ||
        !store_load(state.records.store.get(), loaded, active_id, &state.records.content_aliases,
                    &damaged, &lost_requests)) {
        log(LogLevel::Error, "Failed to load workspaces from the local store");
        if (damaged) keep_damaged_store();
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
    return true;
}

}  // namespace tf

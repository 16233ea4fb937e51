// Sections: adding records to a workspace; the import thread; the main thread's side.
#include "app/actions/imports.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/log.h"

namespace tf {

namespace {

// ---------------------------------------------------------------------------------------
// Adding records to a workspace

Workspace* workspace_by_id(Ulid id) {
    for (Workspace& ws : state.records.workspaces) {
        if (ws.id == id) return &ws;
    }
    return nullptr;
}

// The main connection when the store takes an import's rows; logs why not.
sqlite3* store_for_append() {
    if (store_save_gate() != StoreGate::Open) {
        log(LogLevel::Warning,
            "Refusing to save workspaces: the local store was not loaded in this run");
        return nullptr;
    }
    return state.records.store.get();
}

// The place a row appended to a list takes: one past the place the last row holds (rows keep
// their places, gaps allowed), or the count when that is not known.
template <class List>
std::int32_t append_place(const List& list) {
    if (list.empty()) return 0;
    const std::int32_t last = list.back()->row_position;
    const std::optional<std::int32_t> after =
        last == NO_ROW_POSITION ? std::nullopt : row_place_after(last);
    return after ? *after : static_cast<std::int32_t>(list.size());
}

// The rows' place: at the end of the workspace's collections or environments.
AppendTarget append_target(const Workspace& ws, ImportKind kind) {
    AppendTarget t;
    t.workspace_id = ws.id;
    t.workspace_name = ws.name;
    t.selected_environment_id = ws.selected_environment_id;
    t.workspace_position = static_cast<std::int32_t>(&ws - state.records.workspaces.data());
    t.position = kind == ImportKind::Collection ? append_place(ws.collections)
                                                : append_place(ws.environments);
    return t;
}

// Whether the last of `list`, just added with its rows written at their place, stands after
// the one before it in the store too (a record made meanwhile may hold that place).
template <class List>
bool appended_in_order(const List& list) {
    const std::int32_t own = list.back()->row_position;
    if (own == NO_ROW_POSITION) return false;
    if (list.size() < 2) return true;
    const std::int32_t before = list[list.size() - 2]->row_position;
    return before != NO_ROW_POSITION && before < own;
}

std::size_t add_collection(Workspace& ws, std::unique_ptr<Collection> collection) {
    collection->parent = nullptr;
    ws.collections.push_back(std::move(collection));
    return ws.collections.size() - 1;
}

std::size_t add_environment(Workspace& ws, Environment&& environment) {
    ws.environments.push_back(std::make_unique<Environment>(std::move(environment)));
    return ws.environments.size() - 1;
}

// An environment the store did not take stays in the workspace (the caller tells the
// failure): the tree is saved again until it is stored.
void keep_unsaved_environment(Workspace& ws, Environment&& environment) {
    add_environment(ws, std::move(environment));
    note_environment_row(ws, *ws.environments.back());
    save_retry_later(SaveTarget::Tree);
}

// In a run that saves nothing an import is kept in memory, as every change of the run is;
// the tree holding it is lost at exit, and told then.
bool kept_in_run_that_saves_nothing(Workspace& ws, std::unique_ptr<Collection>& collection,
                                    std::optional<Environment>& environment) {
    const StoreGate gate = store_save_gate();
    if (gate != StoreGate::OpenPending && gate != StoreGate::Damaged &&
        gate != StoreGate::SavesNothing)
        return false;
    if (collection) add_collection(ws, std::move(collection));
    if (environment) add_environment(ws, std::move(*environment));
    // The import's own report tells the user the file is kept in memory only.
    save_refused(SaveTarget::Tree, gate, true);
    return true;
}

// ---------------------------------------------------------------------------------------
// The import thread

// Where the main thread put the records: the store file and their place.
struct WriteOrder {
    std::string db_path;
    AppendTarget target;
};

// The hand-over of one file. Whoever the stage names owns `file`.
enum class Stage : std::uint8_t {
    Idle,       // nothing handed over; the thread converts
    Converted,  // the main thread decides about `file`
    Writing,    // the thread writes `file` as `order` says
    Written,    // the main thread adds `file` (`written_ok`) and reports
};

struct ImportRun {
    std::mutex mutex;
    std::condition_variable changed;
    // Under `mutex`.
    Stage stage = Stage::Idle;
    ImportedFile file;
    WriteOrder order;
    bool written_ok = false;
    bool thread_done = false;  // every file handed over
    bool cancelled = false;
    std::string current;  // the name of the file being imported

    // Main thread only. The thread is a job's (app/actions/jobs): the main thread waits for
    // `thread_done`, never for the end of a thread that gives way to every other.
    bool thread_started = false;
    bool running = false;
    ImportKind kind = ImportKind::Collection;
    Ulid workspace_id;
    bool holds_saves = false;   // a write runs: tree saves wait
    bool save_waiting = false;  // a tree save was asked for meanwhile
};

// Never destroyed: a thread still running when the process ends (exit() from a library)
// must not meet a destroyed job.
ImportRun& job() {
    static ImportRun* j = new ImportRun;
    return *j;
}

std::function<void(ImportStep)> g_step_hook;

// Hands `file` over and waits for the main thread's decision: true with `order` set when the
// thread is to write it (it keeps `file` then), false when it was taken or the import ended.
bool hand_over(ImportRun& j, ImportedFile file, WriteOrder& order) {
    {
        std::unique_lock lock(j.mutex);
        // The file before it must have been taken first.
        j.changed.wait(lock, [&] { return j.cancelled || j.stage == Stage::Idle; });
        if (j.cancelled) return false;
        j.file = std::move(file);
        j.stage = Stage::Converted;
    }
    j.changed.notify_all();
    job_wake();
    std::unique_lock lock(j.mutex);
    j.changed.wait(lock, [&] { return j.cancelled || j.stage != Stage::Converted; });
    if (j.cancelled || j.stage != Stage::Writing) return false;
    order = j.order;
    return true;
}

void import_thread(ImportKind kind, const std::vector<std::string>& paths,
                   const ImportConverter& convert, const std::function<void(ImportStep)>& hook) {
    ImportRun& j = job();
    DbPtr connection;
    std::string connection_path;
    for (const std::string& path : paths) {
        {
            std::lock_guard lock(j.mutex);
            if (j.cancelled) break;
            j.current = std::filesystem::path(path).filename().string();
        }
        if (hook) hook(ImportStep::Convert);
        WriteOrder order;
        if (!hand_over(j, convert(path), order)) continue;
        if (hook) hook(ImportStep::Write);
        // A connection of this thread's own: the main thread's is never used off it.
        if (!connection || connection_path != order.db_path) {
            connection.reset();
            connection_path.clear();
            if (store_open_second(order.db_path, connection)) connection_path = order.db_path;
        }
        // `file` is this thread's while the stage is Writing: the main thread waits for it.
        bool ok = false;
        if (connection) {
            ok =
                kind == ImportKind::Collection
                    ? j.file.collection && store_append_collection(connection.get(), order.target,
                                                                   *j.file.collection)
                    : j.file.environment && store_append_environment(connection.get(), order.target,
                                                                     *j.file.environment);
        }
        {
            std::lock_guard lock(j.mutex);
            j.written_ok = ok;
            j.stage = Stage::Written;
        }
        j.changed.notify_all();
        job_wake();
    }
    // Closed before the main thread is told: it does not wait for this thread any more.
    connection.reset();
    {
        std::lock_guard lock(j.mutex);
        j.thread_done = true;
        j.current.clear();
    }
    j.changed.notify_all();
}

// ---------------------------------------------------------------------------------------
// The main thread's side

// Takes the handed-over file: the thread goes on with the next.
ImportedFile take_file(ImportRun& j, std::unique_lock<std::mutex>& lock) {
    ImportedFile file = std::move(j.file);
    j.file = ImportedFile{};
    j.stage = Stage::Idle;
    lock.unlock();
    j.changed.notify_all();
    return file;
}

void report(ImportedFile& file, ImportOutcome outcome) {
    if (file.report) file.report(outcome);
}

// A file that is converted, or failed: adds it at once when nothing is to be stored, or
// orders its write.
void decide(ImportRun& j, std::unique_lock<std::mutex>& lock) {
    Workspace* ws = workspace_by_id(j.workspace_id);
    const bool has_records = j.file.collection || j.file.environment;
    sqlite3* db = nullptr;
    std::string db_path;
    if (has_records && ws && !state.config.active_instance) {
        db = store_for_append();
        if (db) {
            db_path = store_file_of(db);
            if (db_path.empty())
                log(LogLevel::Error, "Failed to save to local store: no store file");
        }
    }
    if (!db_path.empty()) {
        j.order = WriteOrder{std::move(db_path), append_target(*ws, j.kind)};
        j.stage = Stage::Writing;
        j.holds_saves = true;
        lock.unlock();
        j.changed.notify_all();
        return;
    }
    ImportedFile file = take_file(j, lock);
    if (!has_records) return report(file, ImportOutcome::Failed);
    if (!ws) return report(file, ImportOutcome::WorkspaceGone);
    if (state.config.active_instance) {
        if (file.collection) add_collection(*ws, std::move(file.collection));
        if (file.environment) add_environment(*ws, std::move(*file.environment));
        return report(file, ImportOutcome::Saved);
    }
    if (kept_in_run_that_saves_nothing(*ws, file.collection, file.environment))
        return report(file, ImportOutcome::Kept);
    // The store takes nothing: as after a failed save of the whole tree.
    if (file.environment) keep_unsaved_environment(*ws, std::move(*file.environment));
    report(file, ImportOutcome::NotSaved);
}

// A file whose write ended: adds it to its workspace when it was stored.
void take_written(ImportRun& j, std::unique_lock<std::mutex>& lock) {
    const bool ok = j.written_ok;
    const std::int32_t position = j.order.target.position;
    ImportedFile file = take_file(j, lock);
    j.holds_saves = false;
    bool save = std::exchange(j.save_waiting, false);
    Workspace* ws = workspace_by_id(j.workspace_id);
    ImportOutcome outcome = ImportOutcome::Saved;
    if (!ws) {
        // Deleted while the rows were written: the save of the tree drops them again.
        outcome = ImportOutcome::WorkspaceGone;
        if (ok) note_deleted_workspace(j.workspace_id);
        save = save || ok;
    } else if (!ok) {
        log(LogLevel::Error, "Failed to save workspaces to the local store");
        if (file.environment) keep_unsaved_environment(*ws, std::move(*file.environment));
        outcome = ImportOutcome::NotSaved;
    } else if (file.collection) {
        add_collection(*ws, std::move(file.collection));
        // A collection made meanwhile took its place: it goes after that one.
        if (!appended_in_order(ws->collections)) {
            note_collection_moved(*ws->collections.back());
            save = true;
        }
    } else if (file.environment) {
        add_environment(*ws, std::move(*file.environment));
        ws->environments.back()->row_position = position;
        if (!ws->unread_environments.empty()) {
            // Rows kept as they were read come after the environments: they move one down.
            note_environment_places(*ws);
            save = true;
        } else if (!appended_in_order(ws->environments)) {
            note_environment_moved(*ws, *ws->environments.back());
            save = true;
        }
    }
    if (save) save_tree_changes();
    report(file, outcome);
}

// Waits until the job's thread is done with the job and makes the job idle again.
void clear_job(ImportRun& j) {
    {
        std::unique_lock lock(j.mutex);
        if (j.thread_started) j.changed.wait(lock, [&] { return j.thread_done; });
        j.thread_started = false;
        j.stage = Stage::Idle;
        j.file = ImportedFile{};
        j.thread_done = false;
        j.cancelled = false;
        j.current.clear();
    }
    j.running = false;
    j.holds_saves = false;
}

void end_job(ImportRun& j) {
    clear_job(j);
    // A store found damaged while the import held it is rebuilt now: the saves refused
    // meanwhile wait for that, whether or not a save of the tree waited.
    const bool rebuild = store_save_gate() == StoreGate::RebuildWaits;
    if (std::exchange(j.save_waiting, false) || rebuild) save_tree_changes();
}

// Takes what the import thread handed over (adds, reports, tells it where to write); true when
// the thread has handed over every file and the import can end.
bool take_handed_over(ImportRun& j) {
    while (j.running) {
        std::unique_lock lock(j.mutex);
        if (j.stage == Stage::Converted) {
            decide(j, lock);
        } else if (j.stage == Stage::Written) {
            take_written(j, lock);
        } else {
            return j.stage == Stage::Idle && j.thread_done;
        }
    }
    return false;
}

// The import's thread converts and writes; each poll takes what it handed over, and the
// import ends once its thread has handed over every file. A rebuild of the store waits for
// the import (store_damage_found), so its connection never outlives a replaced file.
class ImportJob final : public Job {
public:
    ImportKind kind = ImportKind::Collection;
    std::vector<std::string> paths;
    ImportConverter convert;
    std::function<void(ImportStep)> hook;

    // Stopped or dropped by the registry without being taken (the quit, a reset, a cancel):
    // the import has ended all the same, adding and reporting nothing more.
    ~ImportJob() override {
        if (job().running) clear_job(job());
    }
    void run() override { import_thread(kind, paths, convert, hook); }
    void step() override { take_handed_over(job()); }
    void take() override {
        ImportRun& j = job();
        if (take_handed_over(j)) end_job(j);
    }
    // A thread waiting in its hand-over for the main thread goes on at once, and ends.
    void cancelled_now() override {
        ImportRun& j = job();
        {
            std::lock_guard lock(j.mutex);
            j.cancelled = true;
        }
        j.changed.notify_all();
    }
};

}  // namespace

bool append_imported_collection(std::unique_ptr<Collection> collection) {
    Workspace* ws = active_workspace();
    if (!ws || !collection) {
        log(LogLevel::Error, "Failed to add the imported collection: no active workspace");
        return false;
    }
    if (!state.config.active_instance) {
        sqlite3* db = store_for_append();
        if (!db) {
            std::optional<Environment> none;
            kept_in_run_that_saves_nothing(*ws, collection, none);
            return false;
        }
        if (!store_append_collection(db, append_target(*ws, ImportKind::Collection), *collection)) {
            log(LogLevel::Error, "Failed to save workspaces to the local store");
            return false;
        }
    }
    add_collection(*ws, std::move(collection));
    return true;
}

bool append_imported_environment(Environment&& environment) {
    Workspace* ws = active_workspace();
    if (!ws) {
        log(LogLevel::Error, "Failed to add the imported environment: no active workspace");
        return false;
    }
    bool saved = true;
    std::optional<AppendTarget> target;
    if (!state.config.active_instance) {
        sqlite3* db = store_for_append();
        target = append_target(*ws, ImportKind::Environment);
        saved = db && store_append_environment(db, *target, environment);
        if (db && !saved) log(LogLevel::Error, "Failed to save workspaces to the local store");
    }
    if (!saved) {
        std::unique_ptr<Collection> none;
        std::optional<Environment> kept(std::move(environment));
        if (!kept_in_run_that_saves_nothing(*ws, none, kept))
            keep_unsaved_environment(*ws, std::move(*kept));
        return false;
    }
    const bool moves_kept_rows = !ws->unread_environments.empty();
    add_environment(*ws, std::move(environment));
    if (!target) return true;  // nothing stored (a server instance)
    ws->environments.back()->row_position = target->position;
    if (moves_kept_rows) {
        note_environment_places(*ws);
        save_workspaces();
    }
    return true;
}

bool import_start(ImportKind kind, std::vector<std::string> paths, ImportConverter convert) {
    ImportRun& j = job();
    const Workspace* ws = active_workspace();
    if (j.running || !ws) return false;
    j.running = true;
    j.kind = kind;
    j.workspace_id = ws->id;
    j.holds_saves = false;
    j.save_waiting = false;
    {
        std::lock_guard lock(j.mutex);
        j.current =
            paths.empty() ? std::string() : std::filesystem::path(paths[0]).filename().string();
    }
    j.thread_started = true;
    auto run = std::make_unique<ImportJob>();
    run->kind = kind;
    run->paths = std::move(paths);
    run->convert = std::move(convert);
    run->hook = g_step_hook;
    job_start(JobKind::Import, std::move(run));
    return true;
}

bool import_running() {
    return job().running;
}

std::string import_current_file() {
    ImportRun& j = job();
    std::lock_guard lock(j.mutex);
    return j.current;
}

void import_finish() {
    // The job steps (takes each file handed over) whenever its thread wakes the frame loop.
    jobs_finish(JobKind::Import);
}

void import_reset() {
    ImportRun& j = job();
    {
        std::lock_guard lock(j.mutex);
        j.cancelled = true;
    }
    j.changed.notify_all();
    jobs_stop_kind(JobKind::Import);
    clear_job(j);
    j.save_waiting = false;
    g_step_hook = nullptr;
}

bool import_holds_tree_saves() {
    return job().holds_saves;
}

void import_note_tree_save() {
    job().save_waiting = true;
}

void import_set_step_hook(std::function<void(ImportStep)> hook) {
    g_step_hook = std::move(hook);
}

}  // namespace tf

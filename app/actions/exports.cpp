// Sections: what an export takes at the choice; the export thread; the main thread's side.
#include "app/actions/exports.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/store_repair.h"
#include "app/interop/exporter.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/result_codes.h"
#include "app/store/store.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

constexpr const char* EXPORT_THREAD_NAME = "export";
// As the import thread: the frame loop goes first.
constexpr int EXPORT_NICENESS_STEP = 10;

// ---------------------------------------------------------------------------------------
// What an export takes at the choice

// The subtree's shape: the records as the tree holds them (each request its stored index),
// with the ids they are stored under.
std::unique_ptr<Collection> copy_export_shape(const Collection& src,
                                              std::unordered_map<Ulid, std::string>& unstored) {
    auto out = std::make_unique<Collection>();
    out->id = src.id;
    out->name = src.name;
    out->description = src.description;
    out->auth = clone_authorization(src.auth);
    out->requests.reserve(src.requests.size());
    for (const Request& r : src.requests) {
        Request& copy = out->requests.emplace_back();
        copy_request_data(copy, r);
        copy.id = r.id;
        copy.collection = out.get();
        std::string waiting = request_content_waiting_document(r.id);
        if (!waiting.empty()) unstored.emplace(r.id, std::move(waiting));
    }
    for (const Collection* c = src.first.get(); c; c = c->next.get()) {
        std::unique_ptr<Collection> child = copy_export_shape(*c, unstored);
        child->parent = out.get();
        Collection* raw = child.get();
        if (out->last) {
            raw->prev = out->last;
            out->last->next = std::move(child);
        } else {
            out->first = std::move(child);
        }
        out->last = raw;
    }
    return out;
}

// A connection of the export's own to the main connection's file (the main thread's is never
// used off it), its read begun. Null when it cannot open (logged).
DbPtr export_reading_now(sqlite3* main_db) {
    DbPtr connection;
    const std::string path = store_file_of(main_db);
    if (path.empty() || !store_open_reading_now(path, connection)) return nullptr;
    return connection;
}

struct ExportJob {
    // Set at the start, then the thread's alone until it is done.
    std::string path;
    std::unique_ptr<Collection> shape;
    std::unordered_map<Ulid, std::string> unstored;
    ContentAliases aliases;
    // The thread's own connection, its read begun at the choice: the thread reads the store
    // as it was then, whatever saves of the tree commit meanwhile. Used and closed under
    // `connection_mutex`, which the main thread holds while a rebuild replaces the store file
    // (export_release_store): a connection left on the replaced file would, once closed,
    // remove the new file's write-ahead log by its name.
    DbPtr connection;
    std::string store_path;  // the file it reads
    std::mutex connection_mutex;
    bool connection_released = false;  // closed by a rebuild: the next read opens the new file
    bool store_unreachable = false;    // a store is open but this connection is not
    // The store the connection reads (state.records.store_serial), and the one it met damage
    // in: damage met in a file a rebuild has replaced since is not the new store's.
    std::uint64_t store_serial = 0;
    std::uint64_t damage_serial = 0;
    std::optional<Environment> environment;
    ExportReporter report;
    void (*wake)() = nullptr;
    std::function<void()> hook;

    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    bool done = false;                     // under `mutex`
    FileExport result;                     // the thread's until `done`
    Result_Code damage = Result_Code::Ok;  // a read that met a damaged store
    std::thread thread;
};

std::list<std::unique_ptr<ExportJob>>& export_jobs() {
    static std::list<std::unique_ptr<ExportJob>> j;
    return j;
}

std::function<void()> g_export_start_hook;
std::atomic<bool> g_export_stopping{false};
// The connections of the running exports, held from export_release_store to
// export_resume_store.
std::vector<std::unique_lock<std::mutex>> g_exports_released;

// ---------------------------------------------------------------------------------------
// The export thread

// The job's connection for the next read, under `connection_mutex`: after a rebuild a new
// one to the new file, its read begun now. Null when there is none.
sqlite3* export_job_connection(ExportJob& j) {
    if (std::exchange(j.connection_released, false) &&
        !store_open_reading_now(j.store_path, j.connection)) {
        j.connection.reset();
        j.store_unreachable = true;
    }
    return j.store_unreachable ? nullptr : j.connection.get();
}

FileExport export_collection_job(ExportJob& j) {
    const ExportRequestReader read = [&](const Request& in_tree) -> std::unique_ptr<Request> {
        if (j.cancelled.load()) return nullptr;
        const std::lock_guard hold(j.connection_mutex);
        sqlite3* connection = export_job_connection(j);
        if (j.store_unreachable) return nullptr;
        const auto waiting = j.unstored.find(in_tree.id);
        const std::string_view unstored =
            waiting == j.unstored.end() ? std::string_view() : std::string_view(waiting->second);
        Result_Code failure = Result_Code::Ok;
        std::unique_ptr<Request> r =
            load_stored_request_for_tab(connection, in_tree, &j.aliases, unstored, &failure);
        if (failure != Result_Code::Ok && result_is_damage(failure)) {
            if (j.damage == Result_Code::Ok) {
                j.damage = failure;
                j.damage_serial = j.store_serial;
            }
            r = load_stored_request_for_tab(connection, in_tree, &j.aliases, unstored);
        }
        if (!r || r->content_unreadable) return nullptr;
        return r;
    };
    return export_collection_file(*j.shape, j.path, read);
}

void export_thread(ExportJob* j) {
    thread_give_way(EXPORT_THREAD_NAME, EXPORT_NICENESS_STEP);
    if (j->hook) j->hook();
    FileExport result =
        j->shape ? export_collection_job(*j) : export_environment_file(*j->environment, j->path);
    // What the thread read goes with it, not with the frame that reports.
    j->shape.reset();
    j->environment.reset();
    j->unstored.clear();
    j->aliases.clear();
    {
        const std::lock_guard hold(j->connection_mutex);
        j->connection.reset();
    }
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(j->mutex);
        j->result = std::move(result);
        j->done = true;
        wake = j->wake;
    }
    if (wake) wake();
}

// ---------------------------------------------------------------------------------------
// The main thread's side

void start_export(std::unique_ptr<ExportJob> j) {
    j->hook = g_export_start_hook;
    ExportJob* raw = j.get();
    export_jobs().push_back(std::move(j));
    raw->thread = std::thread(export_thread, raw);
}

void report_export(ExportJob& j) {
    if (j.thread.joinable()) j.thread.join();
    if (j.damage != Result_Code::Ok && j.damage_serial == state.records.store_serial)
        store_failure_was_damage(j.damage);
    if (j.report) j.report(j.result.report);
}

bool export_done(ExportJob& j) {
    std::lock_guard lock(j.mutex);
    return j.done;
}

}  // namespace

void export_collection_start(const Collection& collection, std::string path, ExportReporter report,
                             void (*wake)()) {
    auto j = std::make_unique<ExportJob>();
    j->path = std::move(path);
    // The contents not yet committed are taken before the store's read begins: one that
    // commits in between is in what the read sees.
    j->shape = copy_export_shape(collection, j->unstored);
    j->aliases = state.records.content_aliases;
    if (sqlite3* db = state.records.store.get()) {
        j->store_path = store_file_of(db);
        j->store_serial = state.records.store_serial;
        j->connection = export_reading_now(db);
        j->store_unreachable = !j->connection;
    }
    j->report = std::move(report);
    j->wake = wake;
    start_export(std::move(j));
}

void export_environment_start(const Environment& environment, std::string path,
                              ExportReporter report, void (*wake)()) {
    auto j = std::make_unique<ExportJob>();
    j->path = std::move(path);
    j->environment = environment;
    j->report = std::move(report);
    j->wake = wake;
    start_export(std::move(j));
}

bool export_running() {
    return !export_jobs().empty();
}

void export_poll() {
    auto& list = export_jobs();
    while (!list.empty() && export_done(*list.front())) {
        std::unique_ptr<ExportJob> j = std::move(list.front());
        list.pop_front();
        report_export(*j);
    }
}

void export_finish() {
    auto& list = export_jobs();
    while (!list.empty()) {
        std::unique_ptr<ExportJob> j = std::move(list.front());
        list.pop_front();
        report_export(*j);
    }
}

void export_stop() {
    auto& list = export_jobs();
    for (auto& j : list) j->cancelled.store(true);
    g_export_stopping.store(true);
    for (auto& j : list) {
        if (j->thread.joinable()) j->thread.join();
    }
    g_export_stopping.store(false);
    list.clear();
}

void export_release_store() {
    for (const auto& j : export_jobs()) {
        std::unique_lock hold(j->connection_mutex);  // after the read the thread is making
        if (j->connection) {
            j->connection.reset();
            j->connection_released = true;
        }
        g_exports_released.push_back(std::move(hold));
    }
}

void export_resume_store() {
    // The connections closed are opened anew on the store in place now.
    for (const auto& j : export_jobs()) {
        if (j->connection_released) j->store_serial = state.records.store_serial;
    }
    g_exports_released.clear();
}

bool export_stopping() {
    return g_export_stopping.load();
}

void export_set_start_hook(std::function<void()> hook) {
    g_export_start_hook = std::move(hook);
}

}  // namespace tf

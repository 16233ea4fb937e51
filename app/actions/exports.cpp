// Sections: what an export takes at the choice; the export thread; the main thread's side.
#include "app/actions/exports.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/jobs.h"
#include "app/actions/store_read_point.h"
#include "app/actions/store_repair.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/result_codes.h"
#include "app/store/store.h"

namespace tf {

namespace {

// ---------------------------------------------------------------------------------------
// What an export takes at the choice when the store is not in step

// The subtree's shape: the records as the tree holds them (each request its stored index),
// with the ids they are stored under, and the contents not yet committed.
std::unique_ptr<Collection> copy_export_shape(
    const Collection& src, std::unordered_map<Ulid, std::shared_ptr<const RequestCopy>>& unstored) {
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
        if (auto waiting = request_content_waiting_copy(r.id))
            unstored.emplace(r.id, std::move(waiting));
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

// Set at the start, then the thread's alone until its work has ended.
class ExportJob final : public Job {
public:
    bool is_collection = false;
    // Read from the store where its read begins (the store in step): the record's id.
    std::shared_ptr<StoreReadPoint> read_point;
    Ulid stored_id;
    // Otherwise taken from the records at the choice: the collection's shape, or a copy of
    // the environment.
    std::unique_ptr<Collection> shape;
    std::optional<Environment> environment;
    std::unordered_map<Ulid, std::shared_ptr<const RequestCopy>> unstored;
    ContentAliases aliases;
    // The thread's own connection, its read begun at the choice (or where the read point is):
    // the thread reads the store as it was then, whatever saves of the tree commit meanwhile.
    // The export goes on through a rebuild, reading the new store from there on.
    JobStoreConnection connection{JobStoreConnection::AfterRebuild::Reopens};
    bool store_unreachable = false;  // a store is open but this connection is not
    // The store a read met damage in: damage met in a file a rebuild has replaced since is
    // not the new store's.
    std::uint64_t damage_serial = 0;
    CollectionExportWriter write_collection;
    EnvironmentExportWriter write_environment;
    ExportUnreadable unreadable;

    // What the thread made.
    ExportTell tell;
    Result_Code damage = Result_Code::Ok;  // a read that met a damaged store

    void run() override;
    // The export has ended: its report, and a rebuild when its read met damage in the store
    // in place.
    void take() override {
        if (damage != Result_Code::Ok) store_failure_was_damage(damage, damage_serial);
        if (tell) tell();
    }
    JobStoreConnection* store_connection() override { return &connection; }
};

// ---------------------------------------------------------------------------------------
// The export thread

// Under the connection's hold.
void note_export_damage(ExportJob& j, Result_Code rc) {
    if (!result_is_damage(rc) || j.damage != Result_Code::Ok) return;
    j.damage = rc;
    j.damage_serial = j.connection.store_serial();
}

ExportTell export_collection_job(ExportJob& j) {
    const ExportRequestRead read = [&](const Request& in_tree) -> std::unique_ptr<Request> {
        if (j.cancelled()) return nullptr;
        std::unique_lock<std::mutex> hold;
        sqlite3* connection = j.connection.get(hold);
        if (j.store_unreachable || j.connection.unreachable()) return nullptr;
        std::string unstored;
        if (const auto waiting = j.unstored.find(in_tree.id); waiting != j.unstored.end())
            unstored = marshal_request_copy(*waiting->second);
        Result_Code failure = Result_Code::Ok;
        std::unique_ptr<Request> r =
            load_stored_request_for_tab(connection, in_tree, &j.aliases, unstored, &failure);
        if (failure != Result_Code::Ok && result_is_damage(failure)) {
            note_export_damage(j, failure);
            r = load_stored_request_for_tab(connection, in_tree, &j.aliases, unstored);
        }
        if (!r || r->content_unreadable) return nullptr;
        return r;
    };
    return j.write_collection(*j.shape, read);
}

// The record as the store holds it where the read point is; false when it cannot be read.
bool read_at_point(ExportJob& j) {
    // After a rebuild that released it meanwhile, the new store's.
    std::unique_lock<std::mutex> hold;
    sqlite3* connection = j.connection.get(hold);
    if (!connection) return false;
    Result_Code rc = Result_Code::Ok;
    if (j.is_collection) {
        rc = store_read_collection_subtree(connection, j.stored_id, j.shape);
    } else {
        rc = store_read_environment(connection, j.stored_id, j.environment);
    }
    note_export_damage(j, rc);
    return rc == Result_Code::Ok &&
           (j.is_collection ? j.shape != nullptr : j.environment.has_value());
}

ExportTell export_job(ExportJob& j) {
    if (j.read_point && !read_at_point(j)) {
        if (j.cancelled()) return {};
        return j.unreadable();
    }
    if (j.is_collection) return export_collection_job(j);
    return j.write_environment(*j.environment);
}

void ExportJob::run() {
    tell = export_job(*this);
    // What the thread read goes with it, not with the frame that reports.
    shape.reset();
    environment.reset();
    unstored.clear();
    aliases.clear();
    connection.close();
}

// ---------------------------------------------------------------------------------------
// The main thread's side

void start_export(std::unique_ptr<ExportJob> j) {
    job_start(JobKind::Export, std::move(j));
}

// The file of the store in place; empty without one.
std::string store_path() {
    sqlite3* db = state.records.store.get();
    return db ? store_file_of(db) : std::string();
}

// The thread reads the record where the writes handed over so far end.
void start_reading_at_point(ExportJob& j, Ulid id) {
    j.stored_id = id;
    j.read_point = store_read_point();
    j.connection.open_at(j.read_point, store_path());
}

}  // namespace

void export_collection_start(const Collection& collection, CollectionExportWriter write,
                             ExportUnreadable unreadable) {
    auto j = std::make_unique<ExportJob>();
    j->write_collection = std::move(write);
    j->unreadable = std::move(unreadable);
    j->is_collection = true;
    j->aliases = state.records.content_aliases;
    if (store_in_step(collection.row_position)) {
        start_reading_at_point(*j, collection.id);
    } else {
        // The contents not yet committed are taken before the store's read begins: one that
        // commits in between is in what the read sees.
        j->shape = copy_export_shape(collection, j->unstored);
        if (state.records.store) {
            const std::string path = store_path();
            j->connection.open_reading_now(path);
            j->store_unreachable = path.empty() || j->connection.unreachable();
        }
    }
    start_export(std::move(j));
}

void export_environment_start(const Environment& environment, EnvironmentExportWriter write,
                              ExportUnreadable unreadable) {
    auto j = std::make_unique<ExportJob>();
    j->write_environment = std::move(write);
    j->unreadable = std::move(unreadable);
    if (store_in_step(environment.row_position)) {
        start_reading_at_point(*j, environment.id);
    } else {
        j->environment = environment;
    }
    start_export(std::move(j));
}

bool export_running() {
    return jobs_live(JobKind::Export);
}

void export_finish() {
    jobs_finish(JobKind::Export);
}

void export_stop() {
    jobs_stop_kind(JobKind::Export);
}

}  // namespace tf

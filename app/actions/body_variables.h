// The variables a large body's placeholders may take, gathered for the thread that resolves the
// body off the frame (the cURL command's build, a send): the selected environment's variables
// as they were when the user asked.
//
// When the store will hold that environment as the records do once the writes handed over so
// far have committed (the usual case), the thread reads the variables there, where those writes
// end (app/actions/store_read_point), and scans the body for their names itself: the frame
// neither scans the body nor passes over the environment (a million variables). Otherwise the
// frame looks up each name the body's placeholders use and copies the value it resolves to, so
// that resolving gives what it gives with the whole environment.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/actions/jobs.h"
#include "app/actions/store_read_point.h"
#include "app/model/records.h"

namespace tf {

// Set on the main thread at the start, then the job thread's (read) until its work ended.
class BodyVariables {
public:
    // Main thread, when the user asks: from the store where the read point is, when it holds
    // `env` as the records do; otherwise copied from `env` now, for `body` (the body of the
    // records, as it is now).
    void gather(const Environment* env, std::string_view body);
    // The same for a body made of several texts (a form's keys and values).
    void gather(const Environment* env, std::span<const std::string_view> texts);
    // Main thread: copied from `env` now, for `body` (the store's copy could not be read).
    void copy_from_records(const Environment* env, std::string_view body);
    void copy_from_records(const Environment* env, std::span<const std::string_view> texts);
    // Whether the thread reads the store.
    bool reads_store() const { return read_point_ != nullptr; }

    // The job's thread: makes the variables ready for `body` (the text the frame had when it
    // gathered). False when the store's copy could not be read.
    bool read(std::string_view body);
    bool read(std::span<const std::string_view> texts);
    // The job's thread, after `read`: the environment to resolve with (null: none).
    const Environment* environment() const { return environment_ ? &*environment_ : nullptr; }

    // The connection the thread reads the store through, for the job's `store_connection`:
    // a cancel of the job lets its wait for the read point go, a rebuild closes it (the read
    // then fails).
    JobStoreConnection* connection() { return &connection_; }

private:
    Ulid stored_environment_;
    std::shared_ptr<StoreReadPoint> read_point_;
    JobStoreConnection connection_;
    std::optional<Environment> environment_;
};

}  // namespace tf

#include "app/actions/session_read.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/session_startup.h"
#include "base/background_release.h"

namespace tf {

namespace {

// The stored session rows and the tabs' bodies, read through a read-write connection of the
// job's own to the store file (opened at the start; closed by a rebuild after the read under
// way), or nothing when there is none (a store without a file): main then reads them.
class SessionReadJob final : public Job {
public:
    bool read = false;  // a store is there to read
    JobStoreConnection connection;
    void (*read_hook)(std::optional<PreparedSession>) = nullptr;
    // What the thread made.
    std::optional<PreparedSession> prepared;

    void run() override {
        StoredSession stored;
        bool on_main = false;
        if (read) {
            std::unique_lock<std::mutex> hold;
            if (sqlite3* db = connection.get(hold)) {
                stored = session_load_stored(db);
            } else {
                on_main = true;
            }
        }
        connection.close();
        if (!on_main) prepared = session_prepare(std::move(stored));
    }
    void take() override { read_hook(std::move(prepared)); }
    // The store was rebuilt meanwhile: the session is read again from the new one. What was
    // read (the tabs' bodies) is let go off the frame.
    void drop() override {
        release_in_background_value(std::move(prepared));
        if (!cancelled()) session_read_start(read_hook);
    }
    JobStoreConnection* store_connection() override { return &connection; }
};

}  // namespace

void session_read_start(void (*read)(std::optional<PreparedSession> prepared)) {
    // One read at a time (a read dropped over a rebuilt store is not live).
    if (jobs_live(JobKind::SessionRead)) return;
    auto j = std::make_unique<SessionReadJob>();
    j->read = !state.config.active_instance && state.records.store.get();
    if (j->read) j->connection.open_second(session_store_file());
    j->read_hook = read;
    job_start(JobKind::SessionRead, std::move(j), 0, JobStore::Reads);
}

}  // namespace tf

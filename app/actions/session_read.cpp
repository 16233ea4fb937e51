#include "app/actions/session_read.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/session_startup.h"
#include "base/background_release.h"
#include "base/log.h"

namespace tf {

namespace {

// What a read of the saved tabs reads: the whole stored session (a document read off the
// frame), or the contents of the tabs still opening (`serials`, `tabs`).
struct ReadWhat {
    bool contents = false;
    std::vector<std::int64_t> serials;
    std::vector<SessionTab> tabs;
    void (*document_read)(std::optional<PreparedSession>) = nullptr;
    void (*contents_read)(const std::vector<std::int64_t>&, PreparedSession) = nullptr;
};

void start(ReadWhat what);

// The stored rows read through a read-write connection of the job's own to the store file
// (opened at the start; closed by a rebuild after the read under way), or nothing when there
// is none (a store without a file): main then reads them. A cancel (a quit, a reset) gives up
// the rows and bodies still to read.
class SessionReadJob final : public Job {
public:
    bool read = false;  // a store is there to read
    JobStoreConnection connection;
    ReadWhat what;
    std::atomic<bool> stop{false};
    // What the thread made; nothing when main is to read.
    std::optional<PreparedSession> prepared;

    void run() override {
        StoredSession stored;
        bool on_main = false;
        {
            std::unique_lock<std::mutex> hold;
            sqlite3* db = read ? connection.get(hold) : nullptr;
            if (read && !db) {
                on_main = true;
            } else if (what.contents) {
                if (db) prepared = session_prepare_contents(db, what.tabs, &stop);
            } else if (db) {
                stored = session_load_stored(db, &stop);
            }
        }
        connection.close();
        // A document's tabs are made from its text without holding the connection.
        if (!on_main && !what.contents) prepared = session_prepare(std::move(stored), &stop);
        if (stop.load(std::memory_order_relaxed)) {
            const std::size_t read_tabs = prepared ? prepared->reads.size() : 0;
            const std::size_t tabs = what.contents ? what.tabs.size()
                                     : prepared    ? prepared->session.tabs.size()
                                                   : 0;
            logf(LogLevel::Info, "The read of the saved tabs was given up after %d of %d tabs",
                 static_cast<std::int64_t>(read_tabs), static_cast<std::int64_t>(tabs));
        }
    }
    void take() override {
        if (!what.contents) {
            what.document_read(std::move(prepared));
            return;
        }
        if (!prepared) {
            sqlite3* db = state.records.store.get();
            prepared = db ? session_prepare_contents(db, what.tabs) : PreparedSession{};
        }
        what.contents_read(what.serials, std::move(*prepared));
    }
    // The store was rebuilt meanwhile: the session is read again from the new one. What was
    // read (the tabs' bodies) is let go off the frame.
    void drop() override {
        release_in_background_value(std::move(prepared));
        if (cancelled()) return;
        if (what.contents) {
            // The tabs that still open, as they are now.
            what.serials.clear();
            what.tabs.clear();
            for (auto& [serial, tab] : session_opening_tabs()) {
                what.serials.push_back(serial);
                what.tabs.push_back(std::move(tab));
            }
            if (what.serials.empty()) return;
        }
        start(std::move(what));
    }
    void cancelled_now() override { stop.store(true, std::memory_order_relaxed); }
    JobStoreConnection* store_connection() override { return &connection; }
};

void start(ReadWhat what) {
    auto j = std::make_unique<SessionReadJob>();
    j->read = !state.config.active_instance && state.records.store.get();
    if (j->read) j->connection.open_second(session_store_file());
    j->what = std::move(what);
    job_start(JobKind::SessionRead, std::move(j), 0, JobStore::Reads);
}

}  // namespace

void session_read_start(void (*read)(std::optional<PreparedSession> prepared)) {
    // One read at a time (a read dropped over a rebuilt store is not live).
    if (jobs_live(JobKind::SessionRead)) return;
    ReadWhat what;
    what.document_read = read;
    start(std::move(what));
}

void session_contents_read_start(void (*read)(const std::vector<std::int64_t>& serials,
                                              PreparedSession prepared)) {
    if (jobs_live(JobKind::SessionRead)) return;
    ReadWhat what;
    what.contents = true;
    what.contents_read = read;
    for (auto& [serial, tab] : session_opening_tabs()) {
        what.serials.push_back(serial);
        what.tabs.push_back(std::move(tab));
    }
    if (what.serials.empty()) return;
    start(std::move(what));
}

}  // namespace tf

// Sections: a job's store connection; the registry of live jobs; the reaper; the main thread's
// side.
#include "app/actions/jobs.h"

#include <condition_variable>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/store/read_point.h"
#include "app/store/store.h"
#include "base/worker_thread.h"

namespace tf {

// ---------------------------------------------------------------------------------------
// A job's store connection

namespace {

// `path` opened as `reading_now` says into `db`; false when it could not be.
bool open_store_file(const std::string& path, bool reading_now, DbPtr& db) {
    return reading_now ? store_open_reading_now(path, db) : store_open_second(path, db);
}

}  // namespace

void JobStoreConnection::open_reading_now(const std::string& path) {
    DbPtr db;
    const bool ok = !path.empty() && open_store_file(path, true, db);
    std::lock_guard lock(mutex_);
    path_ = path;
    serial_ = state.records.store_serial;
    db_ = std::move(db);
    unreachable_ = !path.empty() && !ok;
}

void JobStoreConnection::open_second(const std::string& path) {
    DbPtr db;
    const bool ok = !path.empty() && open_store_file(path, false, db);
    std::lock_guard lock(mutex_);
    path_ = path;
    serial_ = state.records.store_serial;
    db_ = std::move(db);
    unreachable_ = !path.empty() && !ok;
}

void JobStoreConnection::open_at(std::shared_ptr<StoreReadPoint> point, const std::string& path) {
    std::lock_guard lock(mutex_);
    point_ = std::move(point);
    path_ = path;
    serial_ = state.records.store_serial;
}

sqlite3* JobStoreConnection::get(std::unique_lock<std::mutex>& hold) {
    // The read point is waited for outside the lock: a rebuild meanwhile abandons it or
    // releases the connection it began.
    if (point_ && !point_waited_) {
        point_waited_ = true;
        point_began_ = point_->wait() == StoreReadPoint::Stage::Begun;
        hold = std::unique_lock(mutex_);
        if (point_began_) {
            DbPtr begun = point_->take_connection();
            if (!released_) db_ = std::move(begun);
        }
    } else {
        hold = std::unique_lock(mutex_);
    }
    if (point_ && !point_began_) return nullptr;
    if (closed_) return nullptr;
    if (released_ && after_ == AfterRebuild::Reopens) {
        // The rebuilt store, as it is now: the rebuild ended before this lock was had.
        released_ = false;
        if (path_.empty() || !store_open_reading_now(path_, db_)) {
            db_.reset();
            unreachable_ = true;
        }
    }
    return unreachable_ ? nullptr : db_.get();
}

void JobStoreConnection::close() {
    std::lock_guard lock(mutex_);
    db_.reset();
    closed_ = true;
}

void JobStoreConnection::rebuild_begins() {
    std::unique_lock lock(mutex_);  // after the read the thread is making
    // A read begun where the point was, not taken by the thread yet, goes too.
    if (point_) point_->release();
    if (!closed_ && (db_ || point_ || !path_.empty())) {
        db_.reset();
        released_ = true;
    }
    rebuild_ = std::move(lock);
}

bool JobStoreConnection::rebuild_ended(std::uint64_t store_serial) {
    const bool goes_on = after_ == AfterRebuild::Reopens;
    if (rebuild_.owns_lock()) {
        if (released_ && goes_on) serial_ = store_serial;
        rebuild_.unlock();
    }
    return goes_on;
}

void JobStoreConnection::cancel() {
    if (point_) point_->cancel();
}

// ---------------------------------------------------------------------------------------
// The registry of live jobs

struct JobRegistryAccess {
    static void cancel(Job& j) { j.cancelled_.store(true, std::memory_order_release); }
    static void set_start_hook(Job& j, JobStartHook hook) { j.start_hook_ = std::move(hook); }
    static void work_begins(const Job& j) { j.work_here(); }
};

namespace {

const JobKindRow& row_of(JobKind kind) {
    return JOB_KINDS[static_cast<std::size_t>(kind)];
}

struct LiveJob {
    JobId id = 0;
    JobKind kind = JobKind::RequestOpen;
    std::int64_t tab_serial = 0;
    JobStore store = JobStore::None;
    std::uint64_t store_serial = 0;  // the store in place at the start (or after a rebuild)
    std::unique_ptr<Job> job;
    std::thread thread;
    bool ended = false;  // under the registry's mutex: the work is over
};

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    void (*wake)() = nullptr;  // under `mutex`
    std::uint64_t wakes = 0;   // under `mutex`: job_wake calls, for jobs_finish
    // Main thread only, in the order the jobs were started.
    std::list<std::unique_ptr<LiveJob>> live;
    JobId next_id = 1;
    std::uint64_t joined_on_main = 0;
    JobStartHook start_hooks[std::size(JOB_KINDS)];  // main thread only
};

// Never destroyed: a thread still running when the process ends (exit() from a library) finds
// it in place.
Registry& registry = *new Registry;

void job_thread(LiveJob* j) {
    const JobKindRow& row = row_of(j->kind);
    thread_give_way(row.thread_name, row.niceness_step);
    JobRegistryAccess::work_begins(*j->job);
    j->job->run();
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        j->ended = true;  // from here on `j` is the main thread's
        wake = registry.wake;
    }
    registry.ended.notify_all();
    if (wake) wake();
}

bool ended(const LiveJob& j) {
    std::lock_guard lock(registry.mutex);
    return j.ended;
}

void wait_ended(const LiveJob& j) {
    std::unique_lock lock(registry.mutex);
    registry.ended.wait(lock, [&j] { return j.ended; });
}

// ---------------------------------------------------------------------------------------
// The reaper: joins the threads of jobs that have ended, off the frame.

struct Reaper {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> waiting;  // under `mutex`
    std::uint64_t handed = 0;          // under `mutex`
    std::uint64_t joined = 0;          // under `mutex`
    bool stopping = false;             // under `mutex`
    std::thread thread;                // main thread only
};
Reaper& reaper = *new Reaper;

void reaper_thread() {
    thread_give_way("job-reaper", 10);
    std::unique_lock lock(reaper.mutex);
    for (;;) {
        reaper.changed.wait(lock, [] { return reaper.stopping || !reaper.waiting.empty(); });
        std::vector<std::thread> batch = std::move(reaper.waiting);
        reaper.waiting.clear();
        lock.unlock();
        for (std::thread& t : batch) t.join();
        lock.lock();
        reaper.joined += batch.size();
        reaper.changed.notify_all();
        if (reaper.stopping && reaper.waiting.empty()) return;
    }
}

void reap(std::thread thread) {
    if (!thread.joinable()) return;
    {
        std::lock_guard lock(reaper.mutex);
        reaper.waiting.push_back(std::move(thread));
        ++reaper.handed;
    }
    if (!reaper.thread.joinable()) reaper.thread = std::thread(reaper_thread);
    reaper.changed.notify_all();
}

void stop_reaper() {
    if (!reaper.thread.joinable()) return;
    {
        std::lock_guard lock(reaper.mutex);
        reaper.stopping = true;
    }
    reaper.changed.notify_all();
    reaper.thread.join();
    std::lock_guard lock(reaper.mutex);
    reaper.stopping = false;
}

// ---------------------------------------------------------------------------------------
// The main thread's side

bool tab_open(std::int64_t serial) {
    for (const TabItem& t : state.tabs) {
        if (t.serial == serial) return true;
    }
    return false;
}

// Whether the result of the ended job `j` still counts: its tab open, its store in place.
bool result_holds(const LiveJob& j) {
    if (j.job->cancelled()) return false;
    if (j.tab_serial != 0 && !tab_open(j.tab_serial)) return false;
    if (j.store == JobStore::Reads && j.store_serial != state.records.store_serial) return false;
    return true;
}

// Takes `j` off the live list (its work ended), hands its thread to the reaper, and takes or
// drops its result. Whatever the job does there (start another, have the store rebuilt) finds
// the list without it.
void settle(std::list<std::unique_ptr<LiveJob>>::iterator it) {
    std::unique_ptr<LiveJob> j = std::move(*it);
    registry.live.erase(it);
    reap(std::move(j->thread));
    if (result_holds(*j)) {
        j->job->take();
    } else {
        j->job->drop();
    }
}

// The first live job whose work has ended and whose turn it is; end() when none.
std::list<std::unique_ptr<LiveJob>>::iterator next_ended() {
    auto& live = registry.live;
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (!ended(**it)) continue;
        if (row_of((*it)->kind).in_order) {
            bool earlier = false;
            for (auto e = live.begin(); e != it; ++e)
                earlier = earlier || (*e)->kind == (*it)->kind;
            if (earlier) continue;
        }
        return it;
    }
    return live.end();
}

void cancel(LiveJob& j) {
    if (j.job->cancelled()) return;
    JobRegistryAccess::cancel(*j.job);
    if (JobStoreConnection* c = j.job->store_connection()) c->cancel();
    j.job->cancelled_now();
}

// Cancels the jobs `pick` chooses, waits for their work and forgets them, the threads joined
// here (a reset or the quit, never a frame).
template <class Pick>
void stop_where(Pick pick) {
    auto& live = registry.live;
    for (auto& j : live) {
        if (pick(*j)) cancel(*j);
    }
    for (auto it = live.begin(); it != live.end();) {
        if (!pick(**it)) {
            ++it;
            continue;
        }
        std::unique_ptr<LiveJob> j = std::move(*it);
        it = live.erase(it);
        wait_ended(*j);
        if (j->thread.joinable()) {
            j->thread.join();
            ++registry.joined_on_main;
        }
    }
}

}  // namespace

JobId job_start(JobKind kind, std::unique_ptr<Job> job, std::int64_t tab_serial, JobStore store) {
    auto j = std::make_unique<LiveJob>();
    j->id = registry.next_id++;
    j->kind = kind;
    j->tab_serial = tab_serial;
    j->store = store;
    j->store_serial = state.records.store_serial;
    j->job = std::move(job);
    JobRegistryAccess::set_start_hook(*j->job,
                                      registry.start_hooks[static_cast<std::size_t>(kind)]);
    LiveJob* raw = j.get();
    registry.live.push_back(std::move(j));
    raw->thread = std::thread(job_thread, raw);
    return raw->id;
}

void jobs_set_wake(void (*wake)()) {
    std::lock_guard lock(registry.mutex);
    registry.wake = wake;
}

void jobs_set_start_hook(JobKind kind, JobStartHook hook) {
    registry.start_hooks[static_cast<std::size_t>(kind)] = std::move(hook);
}

void job_wake() {
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        wake = registry.wake;
        ++registry.wakes;
    }
    registry.ended.notify_all();
    if (wake) wake();
}

void jobs_poll() {
    // One at a time: a job taken may start, end or cancel others.
    for (;;) {
        auto it = next_ended();
        if (it == registry.live.end()) break;
        settle(it);
    }
    // Running jobs step after the ended ones were taken; one started meanwhile steps too.
    std::vector<Job*> running;
    for (const auto& j : registry.live) {
        if (!j->job->cancelled() && !ended(*j)) running.push_back(j->job.get());
    }
    for (Job* job : running) {
        const bool still = [job] {
            for (const auto& j : registry.live) {
                if (j->job.get() == job) return true;
            }
            return false;
        }();
        if (still) job->step();
    }
}

bool job_live(JobId id) {
    for (const auto& j : registry.live) {
        if (j->id == id) return true;
    }
    return false;
}

bool jobs_live(JobKind kind, std::int64_t tab_serial) {
    for (const auto& j : registry.live) {
        if (j->kind == kind && (tab_serial == 0 || j->tab_serial == tab_serial)) return true;
    }
    return false;
}

bool jobs_any_live() {
    return !registry.live.empty();
}

std::vector<Job*> jobs_of(JobKind kind) {
    std::vector<Job*> out;
    for (const auto& j : registry.live) {
        if (j->kind == kind && !j->job->cancelled()) out.push_back(j->job.get());
    }
    return out;
}

void job_cancel(JobId id) {
    for (auto& j : registry.live) {
        if (j->id == id) cancel(*j);
    }
}

void jobs_cancel_tab(std::int64_t tab_serial) {
    if (tab_serial == 0) return;
    for (auto& j : registry.live) {
        if (j->tab_serial == tab_serial) cancel(*j);
    }
}

void jobs_cancel(JobKind kind) {
    for (auto& j : registry.live) {
        if (j->kind == kind) cancel(*j);
    }
}

void jobs_finish(JobKind kind) {
    auto& live = registry.live;
    auto first = [&] {
        auto it = live.begin();
        while (it != live.end() && (*it)->kind != kind) ++it;
        return it;
    };
    for (auto it = first(); it != live.end(); it = first()) {
        // A thread that hands the main thread something (an import's file) waits for it to be
        // taken: the job steps at each wake until its work has ended.
        LiveJob& j = **it;
        if (!ended(j)) j.job->before_finish();
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(registry.mutex);
                if (j.ended) break;
                seen = registry.wakes;
            }
            j.job->step();
            std::unique_lock lock(registry.mutex);
            registry.ended.wait(lock, [&] { return j.ended || registry.wakes != seen; });
        }
        // A step may have started other jobs: the list is walked again for this one.
        it = live.begin();
        while (it->get() != &j) ++it;
        settle(it);
    }
}

void jobs_take_over(JobKind kind) {
    for (auto& j : registry.live) {
        if (j->kind == kind && !ended(*j)) j->job->take_over();
    }
}

void jobs_stop_kind(JobKind kind) {
    stop_where([kind](const LiveJob& j) { return j.kind == kind; });
}

bool jobs_wait_ended(JobKind kind, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(registry.mutex);
    return registry.ended.wait_until(lock, deadline, [kind] {
        for (const auto& j : registry.live) {
            if (j->kind == kind && !j->ended) return false;
        }
        return true;
    });
}

void jobs_release_store() {
    for (auto& j : registry.live) {
        if (JobStoreConnection* c = j->job->store_connection()) c->rebuild_begins();
    }
}

void jobs_resume_store() {
    for (auto& j : registry.live) {
        JobStoreConnection* c = j->job->store_connection();
        if (c && c->rebuild_ended(state.records.store_serial))
            j->store_serial = state.records.store_serial;
    }
}

void jobs_reset() {
    stop_where([](const LiveJob&) { return true; });
}

void jobs_stop() {
    jobs_reset();
    stop_reaper();
}

void jobs_quit() {
    // Asked of every job at once, so that their work ends side by side.
    for (const JobKindRow& row : JOB_KINDS) {
        if (row.quit == JobQuit::TakeOver) jobs_take_over(row.kind);
        if (row.quit == JobQuit::Stop) jobs_cancel(row.kind);
    }
    // A take may start a job of a row already ended (a read started again over a rebuilt
    // store): the rows are gone through again until none is live.
    while (jobs_any_live()) {
        for (const JobKindRow& row : JOB_KINDS) {
            if (row.quit == JobQuit::Stop) {
                jobs_stop_kind(row.kind);
            } else {
                jobs_finish(row.kind);
            }
        }
    }
    jobs_stop();
}

std::uint64_t jobs_joined_on_main() {
    return registry.joined_on_main;
}

bool jobs_reaped() {
    std::unique_lock lock(reaper.mutex);
    reaper.changed.wait_for(lock, std::chrono::seconds(10),
                            [] { return reaper.joined == reaper.handed; });
    return reaper.joined == reaper.handed;
}

}  // namespace tf

// Work that leaves the frame for a while, in one shape. The kinds are the members of JobKind,
// each with its row in the table JOB_KINDS below.
//
// A job is started on the main thread (job_start) with copies of what it needs, the serial
// of the tab it works for and, when its result holds only for the store it reads, that
// store's serial. `run` works on a thread of its own, reaching nothing of the main thread's;
// the registry wakes the frame loop when it ends. The frame turn polls every job in one place
// (jobs_poll): a job whose work has ended is taken (`take`) when its tab is still open and
// the store it read is still the one in place, and dropped (`drop`) otherwise. Closing its tab
// cancels it (its result is dropped); a rebuild of the store closes every live job's store
// connection after the read under way (jobs_release_store); a reset cancels every job and
// forgets it, neither taken nor dropped; the quit ends each as its kind's row says (jobs_quit).
//
// No thread is joined on the frame: the thread of a job that has ended goes to a reaper
// thread, which joins it; the quit (jobs_stop) joins every thread still there.
//
// The quit's place in the program's fixed order of shutdown: the poll thread is joined first
// (no transfer runs any more, so a send's body is no longer waited for, and no other thread
// reads the requests a job's take changes); then jobs_quit ends every job; then the session
// saver's last save (which holds the tabs the jobs opened and filled) and its stop, the tree's
// last try, the store writer's stop (after the writes the jobs' results handed it: an import's,
// a collection copy's) and the settings writer's. What a job lets go meanwhile goes to the
// releasing thread, which is never stopped.
//
// Adding a job:
//   - The kind: a member of JobKind and, in the same place, its row of JOB_KINDS below: its
//     thread's name, how much it gives way to the frame loop, whether its results are taken
//     in the order the jobs were started, and what the quit does with it (JobQuit). The place
//     of the row is the place of the kind in the quit. Nothing else lists the kinds.
//   - The job: a class derived from Job, with `run` and `take`; `drop` when what it made is
//     large (let go off the frame) or when it must be started again; `cancelled_now` when its
//     thread waits for something (a read point, the main thread); `step` when it hands things
//     over while it runs; `take_over` when its work can be made on the quitting thread;
//     `before_finish` when its thread may wait for what only a later step of the quit brings
//     about. A job that reads the store holds a JobStoreConnection, opened at its start, read
//     through on its thread and returned by `store_connection`; it is started with
//     JobStore::Reads when its result holds only for that store.
//   - The start: the action that starts it calls job_start; the module reaches its live jobs
//     through the registry (jobs_of, jobs_live, jobs_cancel), keeping no list of its own, and
//     leaves their end at the quit to the registry.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/store/sqlite_addons.h"

namespace tf {

struct StoreReadPoint;

// Each kind has its row in JOB_KINDS, in this order.
enum class JobKind : std::uint8_t {
    SessionRead,     // the saved tabs read at start-up
    RequestOpen,     // a stored request's content read for its tab
    Duplicate,       // a large duplicate's body made for its tab
    Format,          // a large body re-indented for its tab
    Import,          // chosen files converted and stored
    CollectionCopy,  // a large collection's copy made for the tree
    Export,          // a collection or an environment written to a file (reported in order)
    CurlCommand,     // a large body's cURL command built for its tab's dialog
    SendBody,        // a large body resolved for its tab's send
};

// What the quit does with a live job of a kind, before its last session save.
enum class JobQuit : std::uint8_t {
    Finish,    // waits for its work and takes (or drops) its result, as a poll would
    TakeOver,  // asks it to make its work on the quitting thread (Job::take_over), then Finish
    Stop,      // cancels it and forgets it: nothing of it reaches the records
};

// A kind of job: the one row a new kind adds.
struct JobKindRow {
    JobKind kind;
    const char* thread_name;
    // How much nicer than the frame loop its thread is: the user waits for an open, a Format
    // or a cURL command; an import, a collection's copy or an export gives way more.
    int niceness_step;
    // Taken only after every earlier job of its kind (exports are reported in that order).
    bool in_order;
    JobQuit quit;
};

// The table of kinds, one row per JobKind in its order. The order of the rows is the order of
// the quit: it asks every job of a TakeOver row to take its work over and cancels every job of
// a Stop row (both return at once), then ends the rows one after the other, each as it says.
// The saved tabs come first: they were there before anything the other jobs open or fill. The
// jobs whose results reach the records come before those stopped unseen.
inline constexpr JobKindRow JOB_KINDS[] = {
    // A quit during the reopen gives the contents' reads up (between two pieces of 4 MB)
    // instead of waiting for bodies of hundreds of megabytes: the tabs still opening are saved
    // as the stored document holds them, their content rows kept.
    {JobKind::SessionRead, "session-read", 0, false, JobQuit::Stop},
    {JobKind::RequestOpen, "request-open", 5, false, JobQuit::Finish},
    {JobKind::Duplicate, "duplicate", 5, false, JobQuit::Finish},
    {JobKind::Format, "body-format", 5, false, JobQuit::TakeOver},
    // The files chosen are imported whole: the quit waits for them.
    {JobKind::Import, "import", 10, false, JobQuit::Finish},
    {JobKind::CollectionCopy, "collection-copy", 10, false, JobQuit::Finish},
    // A file the quit would cut short is not left under its name.
    {JobKind::Export, "export", 10, true, JobQuit::Stop},
    {JobKind::CurlCommand, "curl-command", 5, false, JobQuit::Stop},
    // The transfer it waits for would not run after the quit.
    {JobKind::SendBody, "send-body", 5, false, JobQuit::Stop},
};

constexpr bool job_kinds_in_order() {
    for (std::size_t i = 0; i < std::size(JOB_KINDS); ++i) {
        if (static_cast<std::size_t>(JOB_KINDS[i].kind) != i) return false;
    }
    return true;
}
static_assert(job_kinds_in_order(), "JOB_KINDS holds one row per JobKind, in its order");

// Whether a job's result depends on the store it reads: such a result is taken only while
// that store (state.records.store_serial) is the one in place.
enum class JobStore : std::uint8_t { None, Reads };

// A job's own connection to the store file, which its thread reads through (`get`). A rebuild
// that replaces the file closes it after the read under way and keeps it closed until the new
// file is in place (a connection left on a replaced file would, once closed, remove the new
// file's write-ahead log by its name). Then a job that goes on (AfterRebuild::Reopens, an
// export) reads the new store through a connection opened anew, as the store is then; any
// other reads nothing more (what it read belongs to the replaced store).
class JobStoreConnection {
public:
    enum class AfterRebuild : std::uint8_t { Ends, Reopens };
    explicit JobStoreConnection(AfterRebuild after = AfterRebuild::Ends) : after_(after) {}

    // Main thread, at the job's start, one of these. `path` is the store file (empty: none).
    // Its read begun now: what it reads is the store as it is at this call.
    void open_reading_now(const std::string& path);
    // Without a read begun: its reads see what is committed when they are made.
    void open_second(const std::string& path);
    // Its read begun where `point` is in the store writer's line (app/actions/store_read_point):
    // the first `get` waits for it. A cancel of the job lets that wait go at once.
    void open_at(std::shared_ptr<StoreReadPoint> point, const std::string& path);

    // The job's thread: the connection for the next read while the lock `hold` holds, or null
    // (none; a read point that did not begin; closed by a rebuild and not to be opened anew;
    // a store file that could not be opened).
    sqlite3* get(std::unique_lock<std::mutex>& hold);
    // The job's thread, when it has read all it reads: no rebuild opens it again.
    void close();
    // The job's thread, under `hold`: the store its reads are made in (the serial of the store
    // in place at the start, or of the rebuilt one once opened anew).
    std::uint64_t store_serial() const { return serial_; }
    // Whether a store is there but this connection could not be opened: the job's thread
    // under `hold`, or the main thread before the job starts.
    bool unreachable() const { return unreachable_; }

    // The registry, for a rebuild (main thread): waits for the read under way and closes the
    // connection until rebuild_ended, which says whether the job goes on in the new store.
    void rebuild_begins();
    bool rebuild_ended(std::uint64_t store_serial);
    // The registry, when the job is cancelled: a thread waiting for its read point goes on.
    void cancel();

private:
    const AfterRebuild after_;
    std::mutex mutex_;
    std::unique_lock<std::mutex> rebuild_;   // main thread: held while the file is replaced
    std::shared_ptr<StoreReadPoint> point_;  // set at the start only
    bool point_waited_ = false;              // the job's thread only
    bool point_began_ = false;               // the job's thread only
    // Under `mutex_`.
    DbPtr db_;
    std::string path_;
    std::uint64_t serial_ = 0;
    bool released_ = false;  // closed by a rebuild (opened anew at the next `get` when Reopens)
    bool closed_ = false;
    bool unreachable_ = false;
};

class Job;
// Tests: runs on the thread that begins a job's work, before the work (jobs_set_start_hook).
using JobStartHook = std::function<void(const Job& job)>;

// One piece of work off the frame. The registry calls `run` on the job's thread and every
// other member on the main thread.
class Job {
public:
    virtual ~Job() = default;
    // The work, on the job's thread, with what the job was given at its start; it reaches
    // nothing of the main thread's.
    virtual void run() = 0;
    // The work has ended, the tab is still open and the store still the one the job read:
    // the result goes where it belongs.
    virtual void take() = 0;
    // The work has ended, but the tab was closed, the store replaced or the job cancelled: what
    // it made is let go (off the frame when large), or the job is started again.
    virtual void drop() {}
    // Each poll while the work runs, and whenever its thread wakes the frame loop while the
    // main thread waits for the job (an import's files handed over one by one).
    virtual void step() {}
    // A job that reads the store: its connection, which the registry closes for a rebuild
    // (and reopens for a job that goes on) and whose read point it lets go at a cancel.
    virtual JobStoreConnection* store_connection() { return nullptr; }
    // The job was cancelled: a thread waiting for something else goes on at once.
    virtual void cancelled_now() {}
    // The quit will wait for the work, and the job's thread may run nicer than the quitting
    // one for good: a job that can stops its work early and makes it again in `take`, on the
    // quitting thread. Its thread may be reading what it was given meanwhile.
    virtual void take_over() {}
    // jobs_finish is about to wait for the work (the quit, tools, tests; never a frame): a job
    // whose thread may wait for what only a later step of the quit brings about (a read behind
    // a write that failed, tried again after the jobs) lets that wait go; it may block until it
    // knows.
    virtual void before_finish() {}

    // Whether the job was cancelled (its thread ends early where it can). Any thread.
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

protected:
    // A `take` that makes the work again on its own thread (after a take-over): the start hook
    // the job was started with runs here too, so that a test sees which thread works.
    void work_here() const {
        if (start_hook_) start_hook_(*this);
    }

private:
    friend struct JobRegistryAccess;
    std::atomic<bool> cancelled_{false};
    JobStartHook start_hook_;  // set at the start, then read where the work is made
};

using JobId = std::uint64_t;

// Starts `job` on a thread of its own (named and given way for its kind), for the tab
// `tab_serial` (0: none), reading the store in place now when `store` says so.
JobId job_start(JobKind kind, std::unique_ptr<Job> job, std::int64_t tab_serial = 0,
                JobStore store = JobStore::None);

// The wake the shell hands in: called on a job's thread when its work has ended.
void jobs_set_wake(void (*wake)());

// Tests: `hook` runs on the thread of every job of `kind` started from now on, after it gave
// way and before its work (a test holds the thread there, until the job is cancelled if it
// likes), and again on the thread of a take that makes the work over (Job::work_here); nullptr
// for none. Main thread.
void jobs_set_start_hook(JobKind kind, JobStartHook hook);

// A job's thread: wakes the frame loop before its work has ended, when it has handed the main
// thread something to take (an import's file).
void job_wake();

// Main thread, once per frame turn: takes or drops every job whose work has ended (in the
// order they were started; an export waits for the exports started before it), and lets
// running jobs step.
void jobs_poll();

// Whether the job is live: started and not yet taken or dropped.
bool job_live(JobId id);
// Whether a job of `kind` is live (for the tab `tab_serial` when not 0).
bool jobs_live(JobKind kind, std::int64_t tab_serial = 0);
// Whether any job is live.
bool jobs_any_live();
// The live jobs of `kind` that were not cancelled, in the order they were started: how a
// module reaches its own jobs (their main thread's members only), keeping no list of its own.
std::vector<Job*> jobs_of(JobKind kind);

// Cancels the job (its result is dropped when its work ends).
void job_cancel(JobId id);
// Cancels every job of the tab (the tab is being closed).
void jobs_cancel_tab(std::int64_t tab_serial);
// Cancels every live job of `kind`.
void jobs_cancel(JobKind kind);

// Waits for the work of every live job of `kind` to end (Job::before_finish first), letting it
// step whenever its thread wakes the frame loop meanwhile, and takes or drops each (the quit,
// tools and tests). Never on the frame.
void jobs_finish(JobKind kind);
// Before jobs_finish: every live job of `kind` whose work has not ended is asked to make it on
// the thread that takes it (Job::take_over). Returns at once.
void jobs_take_over(JobKind kind);
// Cancels every live job of `kind`, waits for the work to end and forgets each, neither taken
// nor dropped (a reset of the tabs, tests). Never on the frame.
void jobs_stop_kind(JobKind kind);
// Tests: waits at most `limit` for the work of every live job of `kind` to end (not taken:
// the next jobs_poll takes it); false when some still runs.
bool jobs_wait_ended(JobKind kind, std::chrono::milliseconds limit);

// A rebuild replaces the store file: every live job's store connection is closed, after the
// read under way; then (jobs_resume_store) the rebuilt store is in place, and a job whose
// connection is opened anew on it counts for it.
void jobs_release_store();
void jobs_resume_store();

// Cancels every job, waits for the work to end and forgets the jobs, neither taken nor
// dropped (a reset of the state, tests).
void jobs_reset();
// Cancels every job, waits for its work, forgets it, and joins every thread the jobs had, the
// reaper's too (the end of the quit; a start-up given up).
void jobs_stop();
// The quit, after the poll thread and before the last session save: every live job ends as
// the row of its kind says, the rows in the order of JOB_KINDS; a job a take starts meanwhile
// (a read started again over a rebuilt store) ends as its row says too. Then jobs_stop.
void jobs_quit();

// Tests: how many job threads were joined on the main thread (only jobs_stop does).
std::uint64_t jobs_joined_on_main();
// Tests: whether every thread handed to the reaper so far was joined.
bool jobs_reaped();

}  // namespace tf

// The one shape of work off the frame: a job's result is taken only for the tab and the store
// it was made for, a cancelled job's is dropped, a rebuild has every live job release its store
// connection whatever the job is, nothing joins a thread on the frame, the quit ends every job
// as its kind's row says in the order of the rows and joins every thread, a test holds a job's
// thread through the one start hook, and the registry depends on nothing above it.
#include "app/actions/jobs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/store/read_point.h"
#include "app/store/store.h"
#include "tests/support/data_folder.h"
#include "tests/support/gate.h"
#include "tests/support/store_folder.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::atomic<int> g_job_wakes{0};

// What became of a test job, seen from the test.
struct JobOutcome {
    std::atomic<bool> ran{false};
    int taken = 0;
    int dropped = 0;
    // Whether the job's thread had a store connection to read after the gate opened.
    std::atomic<bool> read_after_gate{false};
    int steps = 0;
    bool told_cancelled = false;
    std::atomic<bool> taken_over{false};
    std::vector<int>* order = nullptr;  // where take() writes `tag`
    int tag = 0;
};

class ProbeJob : public Job {
public:
    explicit ProbeJob(JobOutcome& out, testing::Gate* gate = nullptr, bool until_cancelled = false)
        : out_(out), gate_(gate), until_cancelled_(until_cancelled) {}
    void run() override {
        if (gate_) gate_->hold();
        {
            std::unique_lock<std::mutex> hold;
            out_.read_after_gate = connection.get(hold) != nullptr;
        }
        while (until_cancelled_ && !cancelled()) std::this_thread::yield();
        out_.ran = true;
    }
    void take() override {
        ++out_.taken;
        if (out_.order) out_.order->push_back(out_.tag);
    }
    void drop() override { ++out_.dropped; }
    void step() override { ++out_.steps; }
    void cancelled_now() override { out_.told_cancelled = true; }
    void take_over() override { out_.taken_over = true; }
    JobStoreConnection* store_connection() override { return &connection; }

    JobStoreConnection connection;  // none unless the test opens it

private:
    JobOutcome& out_;
    testing::Gate* gate_;
    bool until_cancelled_;
};

// A job whose thread hands the main thread something and waits until a step has taken it,
// as an import's does with each file.
class HandingJob : public Job {
public:
    explicit HandingJob(JobOutcome& out) : out_(out) {}
    void run() override {
        handed_ = true;
        job_wake();
        while (!stepped_ && !cancelled()) std::this_thread::yield();
        out_.ran = true;
    }
    void step() override {
        ++out_.steps;
        if (handed_) stepped_ = true;
    }
    void take() override { ++out_.taken; }
    void drop() override { ++out_.dropped; }

private:
    JobOutcome& out_;
    std::atomic<bool> handed_{false};
    std::atomic<bool> stepped_{false};
};

// A job that works until the quit asks it to take its work over.
class TakenOverJob : public Job {
public:
    explicit TakenOverJob(JobOutcome& out) : out_(out) {}
    void run() override {
        while (!out_.taken_over && !cancelled()) std::this_thread::yield();
        out_.ran = true;
    }
    void take() override { ++out_.taken; }
    void drop() override { ++out_.dropped; }
    void take_over() override { out_.taken_over = true; }

private:
    JobOutcome& out_;
};

// A job that notes its name when the registry lets it go.
template <class Base>
class Noted final : public Base {
public:
    template <class... Args>
    Noted(std::vector<std::string>& ended, const char* name, Args&&... args)
        : Base(std::forward<Args>(args)...), ended_(ended), name_(name) {}
    ~Noted() override { ended_.push_back(name_); }

private:
    std::vector<std::string>& ended_;
    const char* name_;
};

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_app_state();
        g_job_wakes = 0;
        jobs_set_wake([] { ++g_job_wakes; });
    }
    void TearDown() override {
        jobs_reset();
        jobs_set_wake(nullptr);
        testing::reset_app_state();
    }
    static std::int64_t add_tab() {
        TabItem& tab = state.tabs.emplace_back();
        tab.kind = TabKind::Collection;
        return tab.serial;
    }
    static void remove_tab(std::int64_t serial) {
        std::erase_if(state.tabs, [serial](const TabItem& t) { return t.serial == serial; });
    }
    // Polls as the frame turn does until the job is taken or dropped; bounded by time.
    static bool poll_until_settled(JobId id) {
        const auto deadline = std::chrono::steady_clock::now() + seconds(30);
        while (job_live(id) && std::chrono::steady_clock::now() < deadline) {
            jobs_poll();
            std::this_thread::yield();
        }
        return !job_live(id);
    }
};

// A result counts only while the tab it was made for is open and the store it read is the
// one in place; a cancelled job's never does.
TEST_F(JobsTest, AResultIsTakenOnlyForItsTabAndItsStore) {
    struct Case {
        const char* name;
        JobStore store;
        // Done while the job is held, with its tab's serial and its id.
        void (*meanwhile)(std::int64_t tab, JobId id);
        bool taken;
    };
    const Case cases[] = {
        {"nothing happens", JobStore::Reads, [](std::int64_t, JobId) {}, true},
        {"its tab is closed", JobStore::None, [](std::int64_t tab, JobId) { remove_tab(tab); },
         false},
        {"its tab is cancelled", JobStore::None,
         [](std::int64_t tab, JobId) { jobs_cancel_tab(tab); }, false},
        {"another tab is cancelled", JobStore::None,
         [](std::int64_t, JobId) { jobs_cancel_tab(add_tab()); }, true},
        {"the store is replaced", JobStore::Reads,
         [](std::int64_t, JobId) { ++state.records.store_serial; }, false},
        {"the store is replaced under a job that reads none", JobStore::None,
         [](std::int64_t, JobId) { ++state.records.store_serial; }, true},
        {"it is cancelled", JobStore::None, [](std::int64_t, JobId id) { job_cancel(id); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t tab = add_tab();
        JobOutcome out;
        testing::Gate gate;
        const JobId id =
            job_start(JobKind::Format, std::make_unique<ProbeJob>(out, &gate), tab, c.store);
        gate.wait_until_held();
        EXPECT_TRUE(jobs_live(JobKind::Format, tab));
        c.meanwhile(tab, id);
        jobs_poll();  // still held: nothing is taken
        EXPECT_EQ(out.taken + out.dropped, 0);
        gate.open();
        ASSERT_TRUE(poll_until_settled(id));
        EXPECT_TRUE(out.ran);
        EXPECT_EQ(out.taken, c.taken ? 1 : 0);
        EXPECT_EQ(out.dropped, c.taken ? 0 : 1);
        EXPECT_FALSE(jobs_live(JobKind::Format));
    }
    EXPECT_TRUE(jobs_reaped());
}

// A cancelled job is told at once, so that a thread waiting for something goes on; a job that
// runs steps on every poll until its work ends.
TEST_F(JobsTest, ACancelIsToldAndARunningJobSteps) {
    JobOutcome out;
    const JobId id = job_start(JobKind::Import, std::make_unique<ProbeJob>(out, nullptr, true));
    jobs_poll();
    jobs_poll();
    EXPECT_GE(out.steps, 2);
    job_cancel(id);
    EXPECT_TRUE(out.told_cancelled);
    ASSERT_TRUE(poll_until_settled(id));
    EXPECT_EQ(out.dropped, 1);
    EXPECT_EQ(out.taken, 0);
}

// Jobs of a kind reported in order (exports) are taken in the order they were started, however
// their work ends; the others as soon as theirs has ended.
TEST_F(JobsTest, ExportsAreTakenInTheOrderTheyWereStarted) {
    std::vector<int> order;
    JobOutcome first, second, other;
    first.order = second.order = other.order = &order;
    first.tag = 1;
    second.tag = 2;
    other.tag = 3;
    testing::Gate held;
    const JobId a = job_start(JobKind::Export, std::make_unique<ProbeJob>(first, &held));
    const JobId b = job_start(JobKind::Export, std::make_unique<ProbeJob>(second));
    const JobId c = job_start(JobKind::Format, std::make_unique<ProbeJob>(other));
    held.wait_until_held();
    ASSERT_TRUE(jobs_wait_ended(JobKind::Format, std::chrono::milliseconds(30'000)));
    while (!second.ran) std::this_thread::yield();
    jobs_poll();
    EXPECT_EQ(order, std::vector<int>{3});
    EXPECT_TRUE(job_live(b));
    held.open();
    ASSERT_TRUE(poll_until_settled(a));
    ASSERT_TRUE(poll_until_settled(b));
    EXPECT_FALSE(job_live(c));
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

// The frame's poll joins no thread: a thread whose work has ended is joined by the reaper,
// and every job that ended woke the frame loop once.
TEST_F(JobsTest, NothingIsJoinedOnTheFrame) {
    const std::uint64_t joined = jobs_joined_on_main();
    std::vector<std::unique_ptr<JobOutcome>> outs;
    std::vector<JobId> ids;
    for (int i = 0; i < 16; ++i) {
        outs.push_back(std::make_unique<JobOutcome>());
        ids.push_back(job_start(i % 2 ? JobKind::RequestOpen : JobKind::CurlCommand,
                                std::make_unique<ProbeJob>(*outs.back())));
    }
    for (const JobId id : ids) ASSERT_TRUE(poll_until_settled(id));
    for (const auto& out : outs) EXPECT_EQ(out->taken, 1);
    EXPECT_EQ(jobs_joined_on_main(), joined);
    EXPECT_TRUE(jobs_reaped());
    EXPECT_EQ(g_job_wakes.load(), 16);
}

// The quit cancels and joins every job's thread, one still running too, and the reaper's; a
// job started after it runs as any other.
TEST_F(JobsTest, TheQuitJoinsEveryThreadAJobStillRunningToo) {
    JobOutcome running, ended;
    job_start(JobKind::Export, std::make_unique<ProbeJob>(running, nullptr, true));
    const JobId done = job_start(JobKind::Format, std::make_unique<ProbeJob>(ended));
    ASSERT_TRUE(poll_until_settled(done));
    const std::uint64_t joined = jobs_joined_on_main();
    jobs_stop();
    EXPECT_TRUE(running.told_cancelled);
    EXPECT_TRUE(running.ran);
    EXPECT_EQ(jobs_joined_on_main(), joined + 1);
    EXPECT_FALSE(jobs_any_live());
    EXPECT_TRUE(jobs_reaped());
    // Neither taken nor dropped: nothing of it reaches the records at the quit.
    EXPECT_EQ(running.taken + running.dropped, 0);

    JobOutcome after;
    const JobId id = job_start(JobKind::Format, std::make_unique<ProbeJob>(after));
    ASSERT_TRUE(poll_until_settled(id));
    EXPECT_EQ(after.taken, 1);
}

// The quit does with each live job what its kind's row says, and ends the rows in their
// order: a Finish row's job is taken (an import's thread, waiting for the main thread to take
// what it handed over, gets its step), a TakeOver row's is asked to take its work over and
// taken, a Stop row's is cancelled and forgotten unseen; each is ended (its record let go)
// only once every job of the rows before it is.
TEST_F(JobsTest, TheQuitEndsEveryJobAsItsRowSaysInTheOrderOfTheRows) {
    // The thread names of the jobs' kinds, in the order the registry let the jobs go.
    std::vector<std::string> ended;
    // Every thread waits at its start until the gate opens: each job is under way at the quit.
    testing::Gate gate;
    for (const JobKindRow& row : JOB_KINDS)
        jobs_set_start_hook(row.kind, [&gate](const Job&) { gate.hold(); });
    std::vector<std::unique_ptr<JobOutcome>> outs;
    // Started in the reverse order of the rows: the quit's order is not the start's.
    for (auto row = std::rbegin(JOB_KINDS); row != std::rend(JOB_KINDS); ++row) {
        JobOutcome& out = *outs.emplace_back(std::make_unique<JobOutcome>());
        std::unique_ptr<Job> job;
        if (row->quit == JobQuit::TakeOver) {
            job = std::make_unique<Noted<TakenOverJob>>(ended, row->thread_name, out);
        } else if (row->kind == JobKind::Import) {
            job = std::make_unique<Noted<HandingJob>>(ended, row->thread_name, out);
        } else {
            job = std::make_unique<Noted<ProbeJob>>(ended, row->thread_name, out, nullptr,
                                                    row->quit == JobQuit::Stop);
        }
        job_start(row->kind, std::move(job));
    }
    for (const JobKindRow& row : JOB_KINDS) jobs_set_start_hook(row.kind, nullptr);
    gate.wait_until_held(static_cast<int>(std::size(JOB_KINDS)));
    gate.open();
    jobs_quit();

    EXPECT_FALSE(jobs_any_live());
    std::vector<std::string> rows;
    for (const JobKindRow& row : JOB_KINDS) rows.emplace_back(row.thread_name);
    EXPECT_EQ(ended, rows);
    for (std::size_t i = 0; i < outs.size(); ++i) {
        const JobKindRow& row = *(std::rbegin(JOB_KINDS) + static_cast<std::ptrdiff_t>(i));
        const JobOutcome& out = *outs[i];
        SCOPED_TRACE(row.thread_name);
        EXPECT_TRUE(out.ran);
        EXPECT_EQ(out.taken_over.load(), row.quit == JobQuit::TakeOver);
        EXPECT_EQ(out.taken, row.quit == JobQuit::Stop ? 0 : 1);
        EXPECT_EQ(out.dropped, 0);
        EXPECT_EQ(out.told_cancelled, row.quit == JobQuit::Stop);
        if (row.kind == JobKind::Import) {
            EXPECT_GE(out.steps, 1);
        }
    }
    EXPECT_TRUE(jobs_reaped());
}

// The row of the `nth` kind whose jobs the quit finishes (0: the first), in the table's order.
constexpr std::size_t finished_row(int nth) {
    for (std::size_t i = 0; i < std::size(JOB_KINDS); ++i) {
        if (JOB_KINDS[i].quit == JobQuit::Finish && nth-- == 0) return i;
    }
    return std::size(JOB_KINDS);
}

// A job whose take starts a job of a row the quit has ended already (a read started again over
// a rebuilt store) is ended as its row says too, before the quit returns.
TEST_F(JobsTest, AJobATakeStartsDuringTheQuitEndsAsItsRowSays) {
    constexpr std::size_t earlier = finished_row(0);
    constexpr std::size_t later = finished_row(1);
    static_assert(later < std::size(JOB_KINDS), "two rows are finished");
    JobOutcome later_row, earlier_row;
    // Taken at the later row's turn, it starts a job of the earlier row's kind.
    class Starter final : public Job {
    public:
        Starter(JobOutcome& out, JobOutcome& started) : out_(out), started_(started) {}
        void run() override {}
        void take() override {
            ++out_.taken;
            job_start(JOB_KINDS[earlier].kind, std::make_unique<ProbeJob>(started_));
        }

    private:
        JobOutcome& out_;
        JobOutcome& started_;
    };
    job_start(JOB_KINDS[later].kind, std::make_unique<Starter>(later_row, earlier_row));
    jobs_quit();
    EXPECT_FALSE(jobs_any_live());
    EXPECT_EQ(later_row.taken, 1);
    EXPECT_TRUE(earlier_row.ran);
    EXPECT_EQ(earlier_row.taken, 1);
    EXPECT_TRUE(jobs_reaped());
}

// The start hook holds the thread of every job of its kind started while it is set, on that
// thread, before the work; other kinds, and jobs started once it is cleared, are not held.
TEST_F(JobsTest, TheStartHookHoldsTheJobsOfItsKindBeforeTheirWork) {
    testing::Gate gate;
    std::atomic<std::thread::id> held_on{};
    jobs_set_start_hook(JobKind::Format, [&](const Job&) {
        held_on = std::this_thread::get_id();
        gate.hold();
    });
    JobOutcome held, other, after;
    const JobId a = job_start(JobKind::Format, std::make_unique<ProbeJob>(held));
    const JobId b = job_start(JobKind::RequestOpen, std::make_unique<ProbeJob>(other));
    jobs_set_start_hook(JobKind::Format, nullptr);
    const JobId c = job_start(JobKind::Format, std::make_unique<ProbeJob>(after));
    gate.wait_until_held();
    ASSERT_TRUE(poll_until_settled(b));
    ASSERT_TRUE(poll_until_settled(c));
    EXPECT_EQ(other.taken, 1);
    EXPECT_EQ(after.taken, 1);
    EXPECT_FALSE(held.ran);
    EXPECT_TRUE(job_live(a));
    EXPECT_NE(held_on.load(), std::this_thread::get_id());
    gate.open();
    ASSERT_TRUE(poll_until_settled(a));
    EXPECT_EQ(held.taken, 1);
}

// The registry reads the application record and the store, and nothing else of the program:
// every job depends on it, not it on them.
TEST(JobsRegistryTest, DependsOnNothingAboveIt) {
    const std::string allowed[] = {"app/actions/jobs.h", "app/actions/app_state.h", "app/store/",
                                   "app/model/", "base/"};
    for (const char* file : {"app/actions/jobs.h", "app/actions/jobs.cpp"}) {
        SCOPED_TRACE(file);
        std::ifstream in(fs::path(TF_SOURCE_DIR) / file);
        ASSERT_TRUE(in);
        int included = 0;
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("#include \"")) continue;
            ++included;
            const std::string name = line.substr(10, line.find('"', 10) - 10);
            bool found = false;
            for (const std::string& a : allowed) found = found || name.starts_with(a);
            EXPECT_TRUE(found) << name;
        }
        EXPECT_GT(included, 0);
    }
}

class JobStoreConnectionTest : public testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        testing::reset_app_state();
    }
    void TearDown() override {
        jobs_reset();
        testing::reset_app_state();
        ScratchFolderTest::TearDown();
    }
    // A store file holding one table of one row: `value`.
    std::string store_file_at(const fs::path& file, int value) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        const DbPtr db(raw);
        const std::string sql =
            "CREATE TABLE t(x); INSERT INTO t VALUES(" + std::to_string(value) + ");";
        EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        return file.string();
    }
    std::string store_file() {
        const fs::path file = root_ / "store.db";
        return fs::exists(file) ? file.string() : store_file_at(file, 1);
    }
    std::string new_store_file(int value) {
        const fs::path file = root_ / ("store" + std::to_string(++files_) + ".db");
        return store_file_at(file, value);
    }
    // A rebuild's replacement: another file of `value` put in place of `file`.
    void replace_store_file(const std::string& file, int value) {
        const std::string next = store_file_at(root_ / "next.db", value);
        fs::remove(file + "-wal");
        fs::remove(file + "-shm");
        fs::rename(next, file);
    }
    static int value_in(sqlite3* db) {
        int value = 0;
        sqlite3_exec(
            db, "SELECT x FROM t",
            [](void* out, int, char** cells, char**) {
                *static_cast<int*>(out) = std::atoi(cells[0]);
                return 0;
            },
            &value, nullptr);
        return value;
    }

private:
    int files_ = 0;
};

// A rebuild walks the live jobs, whatever they are (the start-up session reader and a
// collection's copy among them): each one's store connection is closed, and a job that does
// not go on reads nothing more and counts for the replaced store.
TEST_F(JobStoreConnectionTest, ARebuildClosesTheConnectionOfEveryLiveJob) {
    const JobKind kinds[] = {JobKind::RequestOpen, JobKind::Duplicate,     JobKind::Format,
                             JobKind::CurlCommand, JobKind::Export,        JobKind::Import,
                             JobKind::SessionRead, JobKind::CollectionCopy};
    testing::Gate gate;
    std::vector<std::unique_ptr<JobOutcome>> outs;
    for (const JobKind kind : kinds) {
        outs.push_back(std::make_unique<JobOutcome>());
        auto job = std::make_unique<ProbeJob>(*outs.back(), &gate);
        job->connection.open_reading_now(store_file());
        job_start(kind, std::move(job), 0, JobStore::Reads);
    }
    JobOutcome gone;
    auto taken_job = std::make_unique<ProbeJob>(gone);
    taken_job->connection.open_reading_now(store_file());
    const JobId taken = job_start(JobKind::RequestOpen, std::move(taken_job));
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (job_live(taken) && std::chrono::steady_clock::now() < deadline) jobs_poll();
    ASSERT_FALSE(job_live(taken));
    EXPECT_TRUE(gone.read_after_gate);
    jobs_release_store();
    ++state.records.store_serial;
    jobs_resume_store();
    gate.open();
    for (JobKind kind : kinds) jobs_finish(kind);
    for (const auto& out : outs) {
        EXPECT_FALSE(out->read_after_gate);
        // Their results were read from the replaced store.
        EXPECT_EQ(out->dropped, 1);
    }
}

// A rebuild waits for the read under way before it closes the connection, and keeps it closed
// while the file is replaced: a read asked for meanwhile waits, then reads the new file (a
// job that goes on) or nothing (any other).
TEST_F(JobStoreConnectionTest, ARebuildWaitsForTheReadUnderWayAndKeepsTheReplacedFileClosed) {
    for (const auto after :
         {JobStoreConnection::AfterRebuild::Ends, JobStoreConnection::AfterRebuild::Reopens}) {
        const bool reopens = after == JobStoreConnection::AfterRebuild::Reopens;
        SCOPED_TRACE(reopens ? "reopens" : "ends");
        const std::string file = new_store_file(1);
        JobStoreConnection c(after);
        c.open_reading_now(file);
        EXPECT_FALSE(c.unreachable());
        std::atomic<bool> rebuilding{false};
        testing::Gate reading, replaced;
        std::thread reader([&] {
            std::unique_lock<std::mutex> hold;
            sqlite3* db = c.get(hold);
            ASSERT_NE(db, nullptr);
            reading.hold();
            // The rebuild has not closed the connection under the read.
            EXPECT_EQ(value_in(db), 1);
        });
        reading.wait_until_held();
        // The rebuild's side, on one thread from its beginning to its end.
        std::thread rebuild([&] {
            c.rebuild_begins();
            rebuilding = true;
            replaced.hold();
            EXPECT_EQ(c.rebuild_ended(7), reopens);
        });
        reading.open();
        reader.join();
        while (!rebuilding) std::this_thread::yield();
        // A read asked for while the file is replaced.
        std::atomic<int> read_then{-1};
        std::atomic<bool> asking{false};
        std::thread late([&] {
            asking = true;
            std::unique_lock<std::mutex> hold;
            sqlite3* db = c.get(hold);
            read_then = db ? value_in(db) : 0;
            if (db) {
                EXPECT_EQ(c.store_serial(), 7u);
            }
        });
        while (!asking) std::this_thread::yield();
        replace_store_file(file, 2);
        replaced.open();
        rebuild.join();
        late.join();
        EXPECT_EQ(read_then.load(), reopens ? 2 : 0);
        c.close();
        std::unique_lock<std::mutex> hold;
        EXPECT_EQ(c.get(hold), nullptr);
    }
}

// A connection that cannot be opened says so; none at all (a store in memory) is no failure.
TEST_F(JobStoreConnectionTest, AStoreThatCannotBeOpenedIsUnreachable) {
    JobStoreConnection missing;
    missing.open_reading_now((root_ / "no" / "such" / "store.db").string());
    EXPECT_TRUE(missing.unreachable());
    std::unique_lock<std::mutex> hold;
    EXPECT_EQ(missing.get(hold), nullptr);
    hold.unlock();
    JobStoreConnection none;
    none.open_reading_now("");
    EXPECT_FALSE(none.unreachable());
}

// A connection whose read begins where a read point is: the thread waits for the point and
// reads through the connection begun there; a cancel lets the wait go, reading nothing.
TEST_F(JobStoreConnectionTest, AReadPointsConnectionIsReadOnceBegunAndACancelLetsTheWaitGo) {
    auto point = std::make_shared<StoreReadPoint>();
    JobStoreConnection begun;
    begun.open_at(point, store_file());
    std::thread reader([&] {
        std::unique_lock<std::mutex> hold;
        sqlite3* db = begun.get(hold);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(value_in(db), 1);
    });
    point->begin(store_file());
    reader.join();
    begun.close();

    JobStoreConnection never;
    never.open_at(std::make_shared<StoreReadPoint>(), store_file());
    std::thread waiting([&] {
        std::unique_lock<std::mutex> hold;
        EXPECT_EQ(never.get(hold), nullptr);
    });
    never.cancel();
    waiting.join();
}

}  // namespace
}  // namespace tf

// The one shape of work off the frame: a job's result is taken only for the tab and the store
// it was made for, a cancelled job's is dropped, a rebuild has every live job release its store
// connection whatever the job is, nothing joins a thread on the frame, and the quit joins every
// thread, a job still running too.
#include "app/actions/jobs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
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
    int released = 0;
    int steps = 0;
    bool told_cancelled = false;
    std::atomic<bool> taken_over{false};
    std::vector<int>* order = nullptr;  // where take() writes `tag`
    int tag = 0;
};

class ProbeJob final : public Job {
public:
    explicit ProbeJob(JobOutcome& out, testing::Gate* gate = nullptr, bool until_cancelled = false)
        : out_(out), gate_(gate), until_cancelled_(until_cancelled) {}
    void run() override {
        if (gate_) gate_->hold();
        while (until_cancelled_ && !cancelled()) std::this_thread::yield();
        out_.ran = true;
    }
    void take() override {
        ++out_.taken;
        if (out_.order) out_.order->push_back(out_.tag);
    }
    void drop() override { ++out_.dropped; }
    void step() override { ++out_.steps; }
    void release_store() override { ++out_.released; }
    void cancelled_now() override { out_.told_cancelled = true; }
    void take_over() override { out_.taken_over = true; }

private:
    JobOutcome& out_;
    testing::Gate* gate_;
    bool until_cancelled_;
};

// A job whose thread hands the main thread something and waits until a step has taken it,
// as an import's does with each file.
class HandingJob final : public Job {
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
class TakenOverJob final : public Job {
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

// The quit does with each live job what its kind's row says: a Format is taken over and
// taken, an open and an import are finished (the import's thread, waiting for the main thread
// to take what it handed over, gets its step), a cURL build and an export are stopped unseen.
TEST_F(JobsTest, TheQuitDoesWhatEachKindsRowSays) {
    JobOutcome format, open, import, curl, exported;
    testing::Gate gate;
    job_start(JobKind::Format, std::make_unique<TakenOverJob>(format));
    job_start(JobKind::RequestOpen, std::make_unique<ProbeJob>(open, &gate));
    job_start(JobKind::Import, std::make_unique<HandingJob>(import));
    job_start(JobKind::CurlCommand, std::make_unique<ProbeJob>(curl, nullptr, true));
    job_start(JobKind::Export, std::make_unique<ProbeJob>(exported, nullptr, true));
    gate.wait_until_held();
    gate.open();
    jobs_quit();
    EXPECT_FALSE(jobs_any_live());
    EXPECT_TRUE(format.taken_over);
    EXPECT_EQ(format.taken, 1);
    EXPECT_EQ(open.taken, 1);
    EXPECT_EQ(import.taken, 1);
    EXPECT_GE(import.steps, 1);
    for (const JobOutcome* stopped : {&curl, &exported}) {
        EXPECT_TRUE(stopped->told_cancelled);
        EXPECT_TRUE(stopped->ran);
        EXPECT_EQ(stopped->taken + stopped->dropped, 0);
    }
    EXPECT_TRUE(jobs_reaped());
}

// A rebuild walks the live jobs, whatever they are (the start-up session reader among them);
// jobs taken already are not asked.
TEST_F(JobsTest, ARebuildAsksEveryLiveJobToReleaseTheStore) {
    const JobKind kinds[] = {JobKind::RequestOpen, JobKind::Duplicate,     JobKind::Format,
                             JobKind::CurlCommand, JobKind::Export,        JobKind::Import,
                             JobKind::SessionRead, JobKind::CollectionCopy};
    testing::Gate gate;
    std::vector<std::unique_ptr<JobOutcome>> outs;
    for (const JobKind kind : kinds) {
        outs.push_back(std::make_unique<JobOutcome>());
        job_start(kind, std::make_unique<ProbeJob>(*outs.back(), &gate), 0, JobStore::Reads);
    }
    JobOutcome gone;
    const JobId taken = job_start(JobKind::RequestOpen, std::make_unique<ProbeJob>(gone));
    ASSERT_TRUE(poll_until_settled(taken));
    jobs_release_store();
    ++state.records.store_serial;
    jobs_resume_store();
    for (const auto& out : outs) EXPECT_EQ(out->released, 1);
    EXPECT_EQ(gone.released, 0);
    gate.open();
    for (JobKind kind : kinds) jobs_finish(kind);
    // Their results were read from the replaced store.
    for (const auto& out : outs) EXPECT_EQ(out->dropped, 1);
}

class JobStoreConnectionTest : public testing::ScratchFolderTest {
protected:
    std::string store_file() {
        const fs::path file = root_ / "store.db";
        if (!fs::exists(file)) {
            sqlite3* raw = nullptr;
            EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
            const DbPtr db(raw);
            EXPECT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
        }
        return file.string();
    }
};

// A rebuild's release waits for the read under way, then closes the connection; a job that
// goes on opens the new file at its next read, another reads nothing more.
TEST_F(JobStoreConnectionTest, AReleaseWaitsForTheReadUnderWayAndClosesTheConnection) {
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "left closed");
        JobStoreConnection c;
        c.open_reading_now(store_file());
        EXPECT_FALSE(c.unreachable());
        std::atomic<bool> reading{false};
        std::atomic<bool> release_done{false};
        testing::Gate gate;
        std::thread reader([&] {
            std::unique_lock<std::mutex> hold;
            sqlite3* db = c.get(hold);
            EXPECT_NE(db, nullptr);
            reading = true;
            gate.hold();
            // The release has not closed the connection under the read.
            EXPECT_FALSE(release_done.load());
            EXPECT_EQ(sqlite3_exec(db, "SELECT x FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        });
        gate.wait_until_held();
        std::thread releaser([&] {
            c.release(reopen);
            release_done = true;
        });
        gate.open();
        reader.join();
        releaser.join();
        EXPECT_TRUE(c.released());
        std::unique_lock<std::mutex> hold;
        sqlite3* next = c.get(hold);
        EXPECT_EQ(next != nullptr, reopen);
        hold.unlock();
        EXPECT_EQ(c.released(), !reopen);
        c.close();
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

}  // namespace
}  // namespace tf

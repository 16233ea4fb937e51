// An import is a job like the others: the registry's stop, reset and cancel end it also while
// its thread waits in the hand-over of a converted file for the main thread, which then takes
// nothing more of it; a later import runs as before.
#include "app/actions/imports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

using std::chrono::seconds;

// Far longer than any stop takes on a loaded machine: only a stop that never ends reaches it.
constexpr auto NEVER = seconds(120);

std::atomic<bool> g_woken{false};

ImportedFile converted(const std::string&) {
    ImportedFile file;
    file.collection = std::make_unique<Collection>();
    file.collection->id = ulid_generate();
    file.collection->name = "Imported";
    file.report = [](ImportOutcome) {};
    return file;
}

// Waits for `done` at most NEVER; a stop that does not end fails the test without hanging it.
void expect_ends(const std::atomic<bool>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + NEVER;
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done.load()) return;
    std::fprintf(stderr, "%s never ended while the import waited in its hand-over\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

class ImportHandOverTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        testing::open_store_with_one_workspace("Work");
        g_woken = false;
        // The import's thread wakes the frame loop first when it has handed a file over.
        jobs_set_wake([] { g_woken = true; });
    }
    void TearDown() override {
        jobs_set_wake(nullptr);
        DataFolderTest::TearDown();
    }
    static const Workspace& ws() { return state.records.workspaces.back(); }
};

TEST_F(ImportHandOverTest, StoppingTheJobsEndsAnImportWaitingInItsHandOver) {
    struct Case {
        const char* name;
        void (*stop)();
    };
    const Case cases[] = {
        {"the quit's stop", [] { jobs_stop(); }},
        {"a reset", [] { jobs_reset(); }},
        {"a cancel of the import",
         [] {
             jobs_cancel(JobKind::Import);
             ASSERT_TRUE(jobs_wait_ended(JobKind::Import, NEVER));
             jobs_poll();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_woken = false;
        ASSERT_TRUE(import_start(ImportKind::Collection, {"a.json"}, converted));
        const auto deadline = std::chrono::steady_clock::now() + NEVER;
        while (!g_woken.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(g_woken.load()) << "the file was never handed over";

        // No frame takes the file: the thread waits in the hand-over while the jobs stop.
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            c.stop();
            done = true;
        });
        expect_ends(done, c.name);
        stopper.join();
        EXPECT_FALSE(import_running());
        EXPECT_FALSE(jobs_live(JobKind::Import));
        EXPECT_TRUE(ws().collections.empty());
    }
    // The import state is clean again: the next import adds its file.
    ASSERT_TRUE(import_start(ImportKind::Collection, {"b.json"}, converted));
    import_finish();
    ASSERT_EQ(ws().collections.size(), 1u);
    EXPECT_EQ(ws().collections[0]->name, "Imported");
}

}  // namespace
}  // namespace tf

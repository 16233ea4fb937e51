// Start-up as main runs it, with the records loaded on a worker: the first frame waits
// neither for the stored session rows nor for the saved tabs' bodies, which open on a later
// frame, and a program that ends before they opened still keeps every saved tab.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/shell/startup.h"
#include "tests/support/data_folder.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

// Holds the worker just before it reads the stored session, until the test lets it go.
struct ReadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool timed_out = false;  // the worker gave up waiting (start-up waited for the read)
};
ReadGate g_gate;

void wait_at_gate() {
    std::unique_lock lock(g_gate.mutex);
    g_gate.entered = true;
    g_gate.changed.notify_all();
    g_gate.timed_out =
        !g_gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_gate.released; });
}

void open_gate() {
    {
        std::lock_guard lock(g_gate.mutex);
        g_gate.released = true;
    }
    g_gate.changed.notify_all();
}

constexpr std::size_t TABS = 4;
constexpr std::size_t BODY = 1'000'000;

std::string body_of(std::size_t i) {
    return std::string(BODY, static_cast<char>('a' + i));
}

class StartupRecordsTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        // A run that leaves tabs of 1 MB bodies in the saved session.
        restart_state();
        ASSERT_TRUE(app_startup());
        for (std::size_t i = 0; i < TABS; ++i) {
            new_request_tab();
            Request& r = *state.tabs.back().request;
            r.url = "http://tab" + std::to_string(i);
            r.body.type = BodyType::Text;
            r.body.text = body_of(i);
        }
        state.active_tab_index = 2;
        app_shutdown();
    }

    void TearDown() override {
        open_gate();
        jobs_set_start_hook(JobKind::SessionRead, nullptr);
        DataFolderTest::TearDown();
    }

    // main's order of the steps before the first frame.
    void start_as_main() {
        restart_state();
        ASSERT_TRUE(app_startup_begin());
        startup_records_begin();
        app_startup_finish();
    }

    // Polls as the frames do until the saved tabs opened (for at most 30 s).
    static bool poll_until_opened() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool opened = false;
        while (!(opened = startup_session_poll()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return opened;
    }
    // Waits until the reader is held at the gate (for at most 30 s).
    static bool wait_until_entered() {
        std::unique_lock lock(g_gate.mutex);
        return g_gate.changed.wait_for(lock, std::chrono::seconds(30),
                                       [] { return g_gate.entered; });
    }

    static void expect_saved_tabs() {
        ASSERT_EQ(state.tabs.size(), TABS);
        for (std::size_t i = 0; i < TABS; ++i) {
            const Request& r = *state.tabs[i].request;
            EXPECT_EQ(r.url, "http://tab" + std::to_string(i));
            EXPECT_TRUE(r.body.text == body_of(i)) << "tab " << i;
        }
        EXPECT_EQ(state.active_tab_index, 2);
    }
    // Every saved tab, each still opening.
    static void expect_opening_tabs() {
        ASSERT_EQ(state.tabs.size(), TABS);
        for (const TabItem& t : state.tabs) EXPECT_TRUE(t.request->content_loading);
        EXPECT_EQ(state.active_tab_index, 2);
    }
};

TEST_F(StartupRecordsTest, TheSavedTabsAreMadeBeforeTheFirstFrameAndFilledOnALaterOne) {
    start_as_main();
    // What the first frame is built from: the records and every saved tab, still opening.
    EXPECT_FALSE(state.records.workspaces.empty());
    expect_opening_tabs();
    EXPECT_TRUE(state.session.save_enabled);  // a save names their stored contents
    EXPECT_FALSE(startup_session_poll());     // not read before the first frame is shown

    // The first frame is on the screen; later frames poll until the tabs have been read.
    startup_session_read();
    ASSERT_TRUE(poll_until_opened());
    EXPECT_FALSE(startup_session_poll());  // once
    expect_saved_tabs();
    EXPECT_TRUE(state.session.save_enabled);
    app_shutdown();

    restart_state();
    ASSERT_TRUE(app_startup());
    expect_saved_tabs();
    app_shutdown();
}

TEST_F(StartupRecordsTest, TheSavedTabsContentsAreReadOnlyAfterTheFirstFrame) {
    {
        std::lock_guard lock(g_gate.mutex);
        g_gate.entered = g_gate.released = g_gate.timed_out = false;
    }
    jobs_set_start_hook(JobKind::SessionRead, [](const Job&) { wait_at_gate(); });
    start_as_main();
    EXPECT_FALSE(state.records.workspaces.empty());
    expect_opening_tabs();
    EXPECT_FALSE(startup_session_poll());
    {
        std::lock_guard lock(g_gate.mutex);
        // The records were handed over before the session rows were read, and these wait
        // for the first frame.
        EXPECT_FALSE(g_gate.entered);
        EXPECT_FALSE(g_gate.timed_out);
    }

    startup_session_read();  // the first frame is on the screen
    ASSERT_TRUE(wait_until_entered());
    EXPECT_FALSE(startup_session_poll());  // frames go on while the rows are read
    expect_opening_tabs();

    open_gate();
    ASSERT_TRUE(poll_until_opened());
    {
        std::lock_guard lock(g_gate.mutex);
        EXPECT_FALSE(g_gate.timed_out);
    }
    expect_saved_tabs();
    app_shutdown();
}

// A rebuild of the store while the saved session is being read closes the reading job's
// connection (a connection left on the replaced file would, once closed, remove the new
// file's write-ahead log by its name), and the session is read again from the new store.
TEST_F(StartupRecordsTest, ARebuildWhileTheSessionIsReadReleasesItsConnectionAndReadsAgain) {
    {
        std::lock_guard lock(g_gate.mutex);
        g_gate.entered = g_gate.released = g_gate.timed_out = false;
    }
    jobs_set_start_hook(JobKind::SessionRead, [](const Job&) { wait_at_gate(); });
    start_as_main();
    startup_session_read();
    ASSERT_TRUE(wait_until_entered());
    jobs_set_start_hook(JobKind::SessionRead, nullptr);
    const std::uint64_t store_before = state.records.store_serial;
    ASSERT_TRUE(store_damage_found(DamageFoundBy::LaterUse));
    ASSERT_NE(state.records.store_serial, store_before);
    EXPECT_EQ(testing::descriptors_of_replaced_stores(), std::vector<std::string>{});

    open_gate();
    ASSERT_TRUE(poll_until_opened());
    expect_saved_tabs();
    EXPECT_EQ(testing::descriptors_of_replaced_stores(), std::vector<std::string>{});
    app_shutdown();
}

TEST_F(StartupRecordsTest, AnEndBeforeTheTabsOpenedKeepsThemAll) {
    start_as_main();
    app_shutdown();  // no frame polled

    restart_state();
    ASSERT_TRUE(app_startup());
    expect_saved_tabs();
    app_shutdown();
}

}  // namespace
}  // namespace tf

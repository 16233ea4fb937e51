// The program's start-up and shutdown steps with real transfers: a send made after the
// start-up keeps the cookie it received across a restart, the frame loop writes a jar that a
// finished transfer marked dirty, a shutdown with a transfer running ends at once and keeps
// the tab, a run on a stand-in workspace writes no cookies over the store, a cookie received on
// a full disk is stored once there is room, and a poll thread that cannot start ends the
// start-up.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/http/cookies.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/model/lifecycle.h"
#include "app/shell/frame_loop.h"
#include "app/shell/startup.h"
#include "app/shell/transfers.h"
#include "app/store/save_health.h"
#include "app/views/request_tab.h"
#include "engine/platform/os.h"
#include "engine/platform/os_headless.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

using quarn::engine;
using quarn::EngineState;
using quarn::HeadlessBackend;
using quarn::init_with_backend;
using quarn::os_event_queue_window_close_requested;
using quarn::os_set_ui_hooks;
using quarn::request_redraw;
using quarn::UiPlatformHooks;

namespace tf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::read_file;

std::string query(const fs::path& db, const std::string& sql) {
    return test::sqlite_column(db, sql);
}

class StartupHttpTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        db_ = data_ / "tallowfern.db";

        // Sets the session cookie; every route records the Cookie header it received.
        server_.Get("/login", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_header("Set-Cookie", "sid=s3cret; Path=/");
            res.set_content("{\"ok\":true}", "application/json");
        });
        server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("echo", "text/plain");
        });
        // A body that keeps coming until the test ends.
        server_.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                if (stopping_) return false;
                sink.write("x", 1);
                std::this_thread::sleep_for(20ms);
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(server_.is_running());
    }
    void TearDown() override {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
        DataFolderTest::TearDown();
    }
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        cookies_seen_.push_back(req.path + " " + req.get_header_value("Cookie"));
    }
    std::vector<std::string> cookies_seen() {
        std::lock_guard lock(mutex_);
        return cookies_seen_;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The program's start-up as main runs it, without the window: the steps before the
    // engine, then libcurl and the poll thread.
    void start() {
        restart_state();
        ASSERT_TRUE(app_startup());
        ASSERT_TRUE(startup_http());
    }
    Request& open_tab(const std::string& path) {
        new_request_tab();
        Request& r = *state.tabs.back().request;
        r.url = url(path);
        request_mark_edited(r);
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        touch_tab_mru(state.tabs.back().serial);
        return r;
    }
    static void send_and_wait(Request& r) {
        request_tab_send(r);
        ASSERT_TRUE(http_wait_for_request(r, 10s));
        HttpLock lock = http_lock();
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    }
    std::string stored_cookies() { return query(db_, "SELECT line FROM cookies ORDER BY line"); }

    fs::path db_;
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> cookies_seen_;
};

TEST_F(StartupHttpTest, ACookieReceivedInOneRunIsStoredAtExitAndSentInTheNext) {
    start();
    send_and_wait(open_tab("/login"));
    app_shutdown();
    // Shutdown persisted the jar the transfer marked dirty.
    const std::string stored = stored_cookies();
    EXPECT_NE(stored.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ts3cret\n"), std::string::npos)
        << stored;

    start();
    ASSERT_EQ(state.tabs.size(), 1u);  // the tab came back with the session
    Request& again = *state.tabs[0].request;
    EXPECT_EQ(again.url, url("/login"));
    again.url = url("/echo");
    send_and_wait(again);
    app_shutdown();

    EXPECT_EQ(cookies_seen(), (std::vector<std::string>{"/login ", "/echo sid=s3cret"}));
    EXPECT_EQ(stored_cookies(), stored);
}

TEST_F(StartupHttpTest, AFrameWritesTheJarThatAFinishedTransferMarkedDirty) {
    start();
    send_and_wait(open_tab("/login"));
    ASSERT_EQ(state.cookie_jars.size(), 1u);
    CookieJar* jar = state.cookie_jars.begin()->second.get();
    EXPECT_TRUE(jar->dirty.load());
    EXPECT_EQ(stored_cookies(), "");

    // One turn of the real frame loop on a window-less engine: a frame is due, and the
    // window asks to close during it.
    os_set_ui_hooks(UiPlatformHooks{});
    engine = EngineState{};
    auto owned = std::make_unique<HeadlessBackend>();
    HeadlessBackend* os = owned.get();
    init_with_backend("test", std::move(owned));
    request_redraw();
    os->script([] { os_event_queue_window_close_requested(); });
    frame_loop_run();
    EXPECT_EQ(engine.frames_built, 1);

    EXPECT_FALSE(jar->dirty.load());
    EXPECT_NE(stored_cookies().find("\tsid\ts3cret\n"), std::string::npos) << stored_cookies();
    app_shutdown();
}

// A cookie received while the disk is full is kept in its dirty jar, not lost: once there
// is room, the exit stores it and the next run sends it. An exit while the disk is still full
// says in the log that the cookies could not be saved.
TEST_F(StartupHttpTest, ACookieReceivedOnAFullDiskIsStoredOnceThereIsRoom) {
    fs::create_directories(xdg_);
    test::SmallFilesystem disk(xdg_, 4 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();

    start();
    ASSERT_TRUE(test::empty_store_log(db_));
    ASSERT_TRUE(disk.fill());
    send_and_wait(open_tab("/login"));
    shell_build_frame();  // a window-less frame writes the jars the transfer marked
    ASSERT_EQ(state.cookie_jars.size(), 1u);
    EXPECT_TRUE(state.cookie_jars.begin()->second->dirty.load()) << "kept for a later try";
    EXPECT_EQ(save_health_failure(SaveTarget::Cookies), "database or disk is full");
    EXPECT_EQ(stored_cookies(), "");
    disk.make_room();
    app_shutdown();
    EXPECT_NE(stored_cookies().find("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ts3cret\n"),
              std::string::npos)
        << stored_cookies();
    EXPECT_EQ(read_file(root_ / "tallowfern.log").find("Closing with changes"), std::string::npos);

    // The next run sends it; a new cookie then cannot be stored before the exit.
    start();
    Request& again = *state.tabs[0].request;
    again.url = url("/echo");
    send_and_wait(again);
    ASSERT_TRUE(test::empty_store_log(db_));
    ASSERT_TRUE(disk.fill());
    again.url = url("/login");
    send_and_wait(again);
    app_shutdown();
    EXPECT_EQ(cookies_seen(),
              (std::vector<std::string>{"/login ", "/echo sid=s3cret", "/login sid=s3cret"}));
    const std::string log = read_file(root_ / "tallowfern.log");
    EXPECT_NE(log.find("Closing with changes that could not be saved:"), std::string::npos) << log;
    EXPECT_NE(log.find("Your cookies could not be saved: database or disk is full"),
              std::string::npos)
        << log;
}

TEST_F(StartupHttpTest, ShutdownWithATransferRunningEndsAtOnceAndKeepsTheTab) {
    start();
    Request& r = open_tab("/slow");
    r.name = "Still running";
    request_tab_send(r);
    // Wait until the body is flowing.
    const auto until = std::chrono::steady_clock::now() + 10s;
    bool flowing = false;
    while (!flowing && std::chrono::steady_clock::now() < until) {
        {
            HttpLock lock = http_lock();
            flowing = request_bytes_received(lock, r) > 0;
        }
        if (!flowing) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(flowing);

    const auto t0 = std::chrono::steady_clock::now();
    app_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_TRUE(state.tabs.empty());
    const std::string session = query(db_, test::SESSION_WITH_CONTENTS);
    EXPECT_NE(session.find(url("/slow")), std::string::npos) << session;
    EXPECT_NE(session.find("Still running"), std::string::npos) << session;

    // The next run starts cleanly on the same data folder.
    start();
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.tabs[0].request->name, "Still running");
    EXPECT_EQ(state.tabs[0].request->status, RequestStatus::Initial);
    app_shutdown();
}

TEST_F(StartupHttpTest, ARunOnAStandInWorkspaceSendsButWritesNoCookiesOverTheStore) {
    fs::create_directories(db_.parent_path());
    const std::string garbage = "not a database, but somebody's file\n";
    std::ofstream(db_, std::ios::binary) << garbage;

    start();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    EXPECT_FALSE(state.records.store_loaded);
    send_and_wait(open_tab("/login"));
    Request& second = open_tab("/echo");
    send_and_wait(second);
    app_shutdown();

    // The stand-in workspace's jar still worked for the run itself.
    EXPECT_EQ(cookies_seen(), (std::vector<std::string>{"/login ", "/echo sid=s3cret"}));
    EXPECT_EQ(read_file(db_), garbage);
    EXPECT_NE(read_file(root_ / "tallowfern.log").find("[ERROR]"), std::string::npos);
}

TEST_F(StartupHttpTest, APollThreadThatCannotStartEndsTheStartupWithAReason) {
    restart_state();
    ASSERT_TRUE(app_startup());
    // Somebody holds the HTTP layer already, so the program's own start fails.
    std::string error;
    ASSERT_TRUE(http_start(nullptr, &error)) << error;
    EXPECT_FALSE(startup_http());
    open_tab("/echo");  // an edit that this run must not write
    app_abandon();
    EXPECT_TRUE(state.tabs.empty());

    const std::string log = read_file(root_ / "tallowfern.log");
    EXPECT_NE(log.find("Cannot run without the HTTP poll thread: HTTP is already started"),
              std::string::npos)
        << log;
    EXPECT_EQ(query(db_, test::SESSION_WITH_CONTENTS).find(url("/echo")), std::string::npos);
    EXPECT_FALSE(fs::exists(data_ / "config.json"));

    // Released completely: the next run starts HTTP again.
    start();
    send_and_wait(open_tab("/echo"));
    app_shutdown();
}

}  // namespace
}  // namespace tf

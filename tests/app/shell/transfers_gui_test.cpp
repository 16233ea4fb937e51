// The HTTP mediator's wake on the real window (SDL under Xvfb): the pump waits without limit
// and only the finished transfer can end that wait.
#include "app/shell/transfers.h"
#include "app/views/request_tab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/http/poll.h"
#include "engine/platform/os.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/support/data_folder.h"
#include "tests/support/loopback.h"

namespace tf {
namespace {

using namespace std::chrono_literals;
using quarn::engine;
using quarn::frame_turn;

// The X server comes from program_test.cpp's environment, one per test program.
class HttpWakeOnWindow : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        server_.server().Get("/late", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(300ms);
            res.set_content("done", "text/plain");
            answered_ = std::chrono::steady_clock::now();
        });
        ASSERT_TRUE(server_.start());
        quarn::init("wake test");
        std::string error;
        ASSERT_TRUE(http_start(&shell_http_mediator(), &error)) << error;
    }
    void TearDown() override {
        http_cleanup();
        quarn::deinit();
        server_.stop();
        DataFolderTest::TearDown();
    }

    test::LoopbackServer server_;
    std::chrono::steady_clock::time_point answered_;
};

TEST_F(HttpWakeOnWindow, FinishedTransferEndsTheUnlimitedWait) {
    // The window's own events first, while nothing sleeps.
    engine.waiting_allowed = false;
    const auto settle = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < settle) frame_turn({});
    engine.waiting_allowed = true;
    engine.frame_due = engine.next_frame_requested = false;
    engine.wake_deadline = 0;

    Request r;
    r.url = server_.base_url() + "/late";
    request_tab_send(r);

    // Should the wake be lost, another one ends the wait, so that the test fails, not hangs.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> timed_out{false};
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, 10s, [&] { return done; })) {
            timed_out = true;
            quarn::request_wake();
        }
    });
    bool finished = false;
    int turns = 0;
    std::chrono::steady_clock::time_point drawn_at;
    while (!finished && !timed_out.load() && turns < 1000) {
        ++turns;
        if (!frame_turn({}).drawn) continue;
        HttpLock lock = http_lock();
        finished = r.status != RequestStatus::Running;
        drawn_at = std::chrono::steady_clock::now();
    }
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(timed_out.load());
    EXPECT_EQ(r.status, RequestStatus::Success);
    // How long the outcome took to show is a figure, not a pass mark.
    const double ms = std::chrono::duration<double, std::milli>(drawn_at - answered_).count();
    RecordProperty("answer_to_frame_ms", std::to_string(ms));
}

}  // namespace
}  // namespace tf

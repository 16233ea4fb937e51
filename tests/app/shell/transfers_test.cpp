// The shell's HTTP mediator wakes the program's frame turn: with no input, no deadline and
// nothing else due, a frame is drawn when a transfer ends and while a stream grows, on the
// fake clock of the window-less engine.
#include "app/shell/transfers.h"
#include "app/views/request_tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/actions/app_state.h"
#include "app/http/poll.h"
#include "app/widgets/toast.h"
#include "engine/platform/os.h"
#include "engine/platform/os_headless.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/support/data_folder.h"
#include "tests/support/loopback.h"

namespace tf {
namespace {

using namespace std::chrono_literals;
using quarn::engine;
using quarn::frame_turn;
using quarn::HeadlessBackend;

constexpr std::int64_t MS = 1'000'000;

class HttpWake : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        // A finished answer a while after the request, and a stream of four events.
        server_.server().Get("/late", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(150ms);
            res.set_content("done", "text/plain");
        });
        server_.server().Get("/hang", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        server_.server().Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            auto sent = std::make_shared<int>(0);
            res.set_chunked_content_provider(
                "text/event-stream", [sent](std::size_t, httplib::DataSink& sink) {
                    if (*sent == 4) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(120ms);
                    const std::string event = "data: " + std::to_string((*sent)++) + "\n\n";
                    return sink.write(event.data(), event.size());
                });
        });
        ASSERT_TRUE(server_.start());

        quarn::os_set_ui_hooks(quarn::UiPlatformHooks{});
        engine = quarn::EngineState{};
        auto owned = std::make_unique<HeadlessBackend>();
        os_ = owned.get();
        quarn::init_with_backend("wake", std::move(owned));
        engine.waiting_allowed = true;
        std::string error;
        ASSERT_TRUE(http_start(&shell_http_mediator(), &error)) << error;
        // Whatever the start asked for is drawn first: from here on nothing is due.
        for (int i = 0; i < 10 && frame_turn({}).built; ++i) {
        }
    }
    void TearDown() override {
        http_cleanup();
        quarn::deinit();
        quarn::os_set_ui_hooks(quarn::UiPlatformHooks{});
        server_.stop();
        DataFolderTest::TearDown();
    }

    // Frame turns until a drawn frame sees `done`, for at most 10 s of real time. Counts the
    // drawn frames and calls `seen` in each.
    template <typename Done, typename Seen>
    bool turn_until(Done done, Seen seen) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const quarn::FrameTurnResult r = frame_turn({});
            if (!r.drawn) {
                // The window-less pump does not sleep; the real one would, until the wake.
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ++drawn_;
            HttpLock lock = http_lock();
            seen();
            if (done()) return true;
        }
        return false;
    }

    test::LoopbackServer server_;
    HeadlessBackend* os_ = nullptr;
    int drawn_ = 0;
};

TEST_F(HttpWake, FinishedTransferDrawsAFrameWithoutInput) {
    Request r;
    r.url = server_.base_url() + "/late";
    const std::int64_t sent_at = os_->now;
    request_tab_send(r);
    ASSERT_TRUE(turn_until([&] { return r.status != RequestStatus::Running; }, [] {}));
    EXPECT_EQ(r.status, RequestStatus::Success);
    EXPECT_EQ(r.response.data, "done");
    EXPECT_LT(os_->now - sent_at, 50 * MS);  // no deadline brought that frame
    // At most one wake waits at a time. The outcome's wake can land after the frame that
    // already showed it took the previous wake (a slow machine), which costs one more frame;
    // after that nothing is due.
    EXPECT_LE(os_->wake_posts.load(), static_cast<int>(engine.frames_built) + 1);
    int extra = 0;
    while (extra < 3 && frame_turn({}).built) ++extra;
    EXPECT_LE(extra, 1) << "nothing is due once the outcome was drawn";
}

TEST_F(HttpWake, GrowingStreamDrawsFramesWhileItRuns) {
    Request r;
    r.url = server_.base_url() + "/stream";
    const std::int64_t sent_at = os_->now;
    request_tab_send(r);
    std::size_t events = 0;
    int growing_frames = 0;  // drawn while running, with more events than the last one
    ASSERT_TRUE(turn_until([&] { return r.status != RequestStatus::Running; },
                           [&] {
                               if (r.status == RequestStatus::Running &&
                                   r.response.sse_events.size() > events)
                                   ++growing_frames;
                               events = r.response.sse_events.size();
                           }));
    EXPECT_EQ(r.status, RequestStatus::Success);
    EXPECT_EQ(r.response.sse_events.size(), 4u);
    EXPECT_GE(growing_frames, 2) << "the events came 120 ms apart, each with a wake";
    EXPECT_LT(os_->now - sent_at, 50 * MS);
}

// A transfer that fails says so where the status is (the response's failure) and in an error
// toast that names its request; a cancelled one does neither.
TEST_F(HttpWake, FailedTransferIsToldInAToast) {
    state.config.timeout_ms = 200;
    TabItem failing;
    failing.kind = TabKind::Request;
    failing.request = std::make_unique<Request>();
    failing.request->id.value = 1;
    failing.request->name = "Slow orders";
    failing.request->url = server_.base_url() + "/hang";
    Request& r = *failing.request;
    TabItem cancelled;
    cancelled.kind = TabKind::Request;
    cancelled.request = std::make_unique<Request>();
    cancelled.request->id.value = 2;
    cancelled.request->name = "Cancelled one";
    cancelled.request->url = server_.base_url() + "/hang";
    Request& c = *cancelled.request;
    state.tabs.push_back(std::move(failing));
    state.tabs.push_back(std::move(cancelled));
    request_tab_send(c);
    request_cancel(c);
    request_tab_send(r);
    ASSERT_TRUE(turn_until(
        [&] { return r.status != RequestStatus::Running && c.status != RequestStatus::Running; },
        [] {}));
    show_transfer_failures();  // the shell's step of every built frame
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.failure, "Timeout was reached");
    EXPECT_EQ(c.status, RequestStatus::Error);
    EXPECT_EQ(c.response.failure, "");
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(toast_state.toasts[0].message.rfind(
                  "\"Slow orders\" failed: Timeout was reached: Operation timed out after", 0),
              0u)
        << toast_state.toasts[0].message;
    // Told once.
    show_transfer_failures();
    EXPECT_EQ(toast_state.toasts.size(), 1u);
}

}  // namespace
}  // namespace tf

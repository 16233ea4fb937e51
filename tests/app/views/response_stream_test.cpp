// The response area drawing a live event stream while the poll thread appends to it: a
// loopback server sends 10,000 events in small pieces (cut inside lines) while the driver
// draws frame after frame. Run in the thread-sanitizer build too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/http/poll.h"
#include "app/views/ui_response_area.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/ui_sse_events.h"
#include "app/views/views_state.h"
#include "engine/widgets/ui_floating.h"
#include "tests/app/views/editor_fixture.h"
#include "tests/support/loopback.h"

namespace tf {
namespace {

using namespace std::chrono_literals;

constexpr int EVENTS = 10'000;
constexpr int EVENTS_PER_CALL = 25;

class ResponseStreamTest : public EditorTest {
protected:
    test::LoopbackServer server_;
    void SetUp() override {
        EditorTest::SetUp();
        server_.server().Get("/events", [](const httplib::Request&, httplib::Response& res) {
            auto next = std::make_shared<int>(0);
            res.set_chunked_content_provider(
                "text/event-stream", [next](std::size_t, httplib::DataSink& sink) {
                    if (*next >= EVENTS) {
                        sink.done();
                        return true;
                    }
                    std::string batch;
                    for (int k = 0; k < EVENTS_PER_CALL && *next < EVENTS; ++k, ++*next) {
                        batch += "event: tick\ndata: n=" + std::to_string(*next) + "\n\n";
                    }
                    // Pieces of 7 bytes: events and lines arrive cut anywhere.
                    for (std::size_t at = 0; at < batch.size(); at += 7) {
                        const std::string piece = batch.substr(at, 7);
                        if (!sink.write(piece.data(), piece.size())) return false;
                    }
                    std::this_thread::sleep_for(1ms);
                    return true;
                });
        });
        ASSERT_TRUE(server_.start());
        std::string error;
        ASSERT_TRUE(http_start(nullptr, &error)) << error;
    }
    void TearDown() override {
        http_stop_poll_thread();
        http_detach_all_transfers();
        http_cleanup();
        server_.stop();
        response_views_free_all();
        EditorTest::TearDown();
    }
    RequestStatus status() {
        const HttpLock lock = http_lock();
        return request->status;
    }
    // The event numbers of the previews built this frame, top to bottom.
    std::vector<int> previews() const {
        std::vector<const quarn::Box*> boxes;
        ui->find_if([&](const quarn::Box* b) {
            // (Rows of an expanded event's viewer are left out.)
            if (b->display_string.rfind("n=", 0) == 0 && b->rect.y1 > b->rect.y0 &&
                !b->flags.has(quarn::Flag::NoTextShapeCache))
                boxes.push_back(b);
            return false;
        });
        std::sort(boxes.begin(), boxes.end(),
                  [](const quarn::Box* a, const quarn::Box* b) { return a->rect.y0 < b->rect.y0; });
        std::vector<int> out;
        // -1 for the newest event while only "n=" of it has arrived.
        for (const quarn::Box* b : boxes) {
            const std::string digits(b->display_string.substr(2));
            out.push_back(digits.empty() ? -1 : std::stoi(digits));
        }
        return out;
    }
};

TEST_F(ResponseStreamTest, TenThousandEventsKeepOrderAndTheExpandedEventWhileTheyArrive) {
    request->url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/events";
    frame();
    click_text("Send");
    ASSERT_EQ(status(), RequestStatus::Running);

    int expanded = -1;
    int frames_while_running = 0;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (status() == RequestStatus::Running && std::chrono::steady_clock::now() < until) {
        frame();
        ++frames_while_running;
        const std::vector<int> shown = previews();
        // Newest first, one after the other; the newest may still be arriving ("n=98" of
        // "n=987").
        for (std::size_t k = 1; k < shown.size(); ++k) {
            if (k == 1 && shown[0] != shown[1] + 1) {
                if (shown[0] == -1) continue;
                ASSERT_EQ(std::to_string(shown[1] + 1).rfind(std::to_string(shown[0]), 0), 0u)
                    << shown[0] << " above " << shown[1];
                continue;
            }
            ASSERT_EQ(shown[k], shown[k - 1] - 1) << "frame " << frames_while_running;
        }
        if (expanded < 0 && shown.size() >= 3) {
            // Events arriving meanwhile move the list under the pointer: the click expands
            // whichever event it lands on. On a loaded machine enough of them may arrive
            // between two frames to push that event out of view, and the click then lands on
            // none: it is tried again on a later frame.
            click_text("n=" + std::to_string(shown[1]));
            const auto& set = views_state.sse_expanded_events[request->id];
            ASSERT_LE(set.size(), 1u);
            if (set.size() == 1) expanded = static_cast<int>(*set.begin());
        }
        if (expanded >= 0) {
            ASSERT_TRUE(sse_event_is_expanded(request->id, expanded));
        }
        // Still running after the frame: it was running while the frame was built, and the
        // stream's end may not be shown yet (it may have ended during the frame).
        if (status() == RequestStatus::Running) {
            EXPECT_EQ(ui->find_by_text("Connection closed."), nullptr);
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(status(), RequestStatus::Success);
    ASSERT_GE(expanded, 0);
    EXPECT_GT(frames_while_running, 3);
    {
        const HttpLock lock = http_lock();
        ASSERT_EQ(request->response.sse_events.size(), static_cast<std::size_t>(EVENTS));
        for (int i = 0; i < EVENTS; ++i) {
            ASSERT_EQ(request->response.sse_events[i].data, "n=" + std::to_string(i));
        }
    }
    frames(2);
    // The click left the list where it was: the expanded event is still in view, with its
    // data in its viewer, and the order is kept.
    const std::uint32_t text_key = sse_event_text_id(request->id, expanded);
    const ResponseViewerState* viewer = rv_state_find(text_key);
    ASSERT_NE(viewer, nullptr);
    {
        // The viewer reads the event's own data.
        const HttpLock lock = http_lock();
        EXPECT_EQ(viewer->index.key.source, &request->response.sse_events[expanded].data);
        EXPECT_EQ(viewer->index.length, request->response.sse_events[expanded].data.size());
    }
    std::vector<int> shown = previews();
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), expanded) != shown.end());
    for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k], shown[k - 1] - 1);

    // Back at the top: "Connection closed." above the newest event. (The pointer rests in
    // the list's left padding near the bottom, off any event's own viewer.)
    const quarn::Vec2f point{6, area.y1 - 40};
    for (int step = 0; step < 200 && previews().front() != EVENTS - 1; ++step) {
        ui->move_mouse(point);
        ui->wheel({0, 500});
        frame();
    }
    frame();
    const quarn::Box* closed = ui->find_by_text("Connection closed.");
    ASSERT_NE(closed, nullptr);
    shown = previews();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), EVENTS - 1);
    for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k], shown[k - 1] - 1);
    const quarn::Box* newest = ui->find_by_text("n=" + std::to_string(EVENTS - 1));
    ASSERT_NE(newest, nullptr);
    EXPECT_LT(closed->rect.y0, newest->rect.y0);
    EXPECT_TRUE(sse_event_is_expanded(request->id, expanded));
}

}  // namespace
}  // namespace tf

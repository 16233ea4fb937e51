// Opening a large event copies nothing of it on the frame's thread: its viewer reads the
// event's own bytes where they lie, indexing them a slice a frame, while the stream has ended
// or while it still runs and the event grows and completes. The response area is drawn as
// the program draws it, with the real view code and text engine.
//
// Every allocation this thread makes of at least half an event's size is counted while the
// frames are drawn: a copy of the event needs one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "app/views/readonly_texts.h"
#include "app/views/ui_response_area.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/ui_sse_events.h"
#include "tests/app/views/editor_fixture.h"
#include "tests/support/large_allocations.h"

constexpr std::size_t EVENT_BYTES = std::size_t(100) << 20;
constexpr std::size_t COUNTED_BYTES = EVENT_BYTES / 2;

namespace tf {
namespace {

class EventCopiesTest : public EditorTest {
protected:
    void TearDown() override {
        response_views_free_all();
        EditorTest::TearDown();
    }
    Response& resp() { return request->response; }
    // Frames drawn, with the large allocations they made on this thread.
    int counted_frames(int n) {
        return testing::large_allocations_during(COUNTED_BYTES, [&] { frames(n); });
    }
    // Frames until the viewer of `key` has indexed all of its text (for at most a minute).
    int frames_until_ready(std::uint32_t key, int* large) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int n = 0;
        while (std::chrono::steady_clock::now() < deadline && !response_viewer_ready(key)) {
            *large += counted_frames(1);
            ++n;
        }
        return n;
    }
};

// The data of an event of EVENT_BYTES: on one line, or in lines of 100 bytes.
std::string big_data(bool lines) {
    std::string data(EVENT_BYTES, 'o');
    if (lines) {
        for (std::size_t at = 99; at + 1 < data.size(); at += 100) data[at] = '\n';
    }
    return data;
}

TEST_F(EventCopiesTest, ALargeEventOpensWithoutACopyOfItOnTheFramesThread) {
    struct Case {
        const char* name;
        bool lines;
    };
    for (const Case c : {Case{"one line", false}, Case{"lines of 100 bytes", true}}) {
        SCOPED_TRACE(c.name);
        response_views_free_all();
        request->status = RequestStatus::Success;
        resp().status_code = 200;
        resp().headers = {{"content-type", "text/event-stream"}};
        resp().sse_events.clear();
        resp().sse_events.push_back({"message", "small"});
        resp().sse_events.push_back({"message", big_data(c.lines)});
        ++resp().events_generation;
        ++resp().generation;
        const SseEvent& event = resp().sse_events.back();
        const std::uint32_t key = sse_event_text_id(request->id, 1);
        EXPECT_EQ(counted_frames(2), 0);

        // The preview: the first line, cut at 200 code points.
        ui->click(ui->find_by_text(std::string(c.lines ? 99 : 200, 'o') + "…"));
        int large = counted_frames(2);
        ASSERT_TRUE(sse_event_is_expanded(request->id, 1));
        const int taken = frames_until_ready(key, &large);
        EXPECT_TRUE(response_viewer_ready(key)) << "after " << taken << " frames";
        EXPECT_GT(taken, 1) << "indexed a slice a frame, not at once";
        EXPECT_EQ(large, 0) << "the frame's thread copied the event";
        const ResponseViewerState* viewer = rv_state_find(key);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->index.key.source, &event.data);
        EXPECT_EQ(viewer->index.length, event.data.size());
        EXPECT_EQ(readonly_text_find(key), nullptr);
        EXPECT_LT(readonly_texts_bytes(), COUNTED_BYTES);
        EXPECT_EQ(rv_line_count(viewer->index), c.lines ? EVENT_BYTES / 100 : 1u);
        // Its rows show its bytes.
        const quarn::Box* row = ui->find_if([](const quarn::Box* b) {
            return b->flags.has(quarn::Flag::NoTextShapeCache) && b->display_string.size() > 10 &&
                   b->display_string.find_first_not_of('o') == std::string::npos;
        });
        EXPECT_NE(row, nullptr);
        sse_event_toggle_expanded(request->id, 1);
    }
}

// The open event of a running stream, expanded while it grows by pieces and then completes
// (the poll thread's list puts its final form in its place): read where it lies throughout,
// indexed further as it grows, and kept (not indexed anew) when it completes.
TEST_F(EventCopiesTest, TheOpenEventOfARunningStreamIsReadWhereItLiesAsItGrowsAndCompletes) {
    request->status = RequestStatus::Running;
    resp().status_code = 200;
    resp().headers = {{"content-type", "text/event-stream"}};
    resp().sse_events.push_back({"message", "small"});
    std::string start(EVENT_BYTES - (8u << 20), 'o');
    resp().sse_events.push_back({"message", std::move(start)});
    const std::uint32_t key = sse_event_text_id(request->id, 1);
    EXPECT_EQ(counted_frames(2), 0);
    ui->click(ui->find_by_text(std::string(200, 'o') + "…"));
    int large = counted_frames(2);
    ASSERT_TRUE(sse_event_is_expanded(request->id, 1));
    for (int piece = 0; piece < 8; ++piece) {
        resp().sse_events.back().data.append(std::size_t(1) << 20, 'p');
        large += counted_frames(1);
    }
    frames_until_ready(key, &large);
    const ResponseViewerState* viewer = rv_state_find(key);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->index.length, EVENT_BYTES);
    const std::uint64_t generation = viewer->generation;

    // Completed: its final form, another text object with the same bytes, takes its place.
    SseEvent done = resp().sse_events.back();
    resp().sse_events.pop_back();
    resp().sse_events.push_back(std::move(done));
    resp().sse_events.push_back({"message", "newer"});
    large += counted_frames(3);
    EXPECT_EQ(viewer->generation, generation) << "the completed event was indexed anew";
    EXPECT_EQ(viewer->index.length, EVENT_BYTES);
    EXPECT_EQ(viewer->index.key.source, &resp().sse_events[1].data);

    // The stream ends with the list as it is.
    request->status = RequestStatus::Success;
    ++resp().generation;
    large += counted_frames(3);
    EXPECT_EQ(viewer->generation, generation);
    EXPECT_EQ(large, 0) << "the frame's thread copied the event";
    EXPECT_EQ(readonly_text_find(key), nullptr);
}

}  // namespace
}  // namespace tf

// The event list of a stream's response through the UI test driver with the real text engine:
// newest first between its two notes, capped previews, expanding an event into a viewer of its
// own data (read where it lies), only the events in view built, the same list kept when the
// stream ends, and the raw text's events parsed a few slices a frame.
#include "app/views/ui_sse_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/http/sse.h"
#include "app/views/readonly_texts.h"
#include "app/views/ui_response_viewer.h"
#include "tests/app/views/response_area_fixture.h"

namespace tf {
namespace {

using namespace quarn;

using SseEventsTest = ResponseAreaTest;

TEST_F(SseEventsTest, EscapedUnicodeSwitchAlsoSwapsTheEventSource) {
    respond(RequestStatus::Success, "text/event-stream", "");
    add_events({{"message", "caf\xC3\xA9"}});
    resp().has_escaped_unicode = true;
    resp().raw_data = "data: caf\\u00e9\n\ndata: second\n\n";
    frames(2);
    EXPECT_TRUE(shown("caf\xC3\xA9"));
    EXPECT_FALSE(shown("second"));
    resp().show_escaped_unicode = true;
    frames(2);
    EXPECT_TRUE(shown("caf\\u00e9"));
    EXPECT_TRUE(shown("second")) << "the events of the raw text";
    resp().show_escaped_unicode = false;
    frames(2);
    EXPECT_TRUE(shown("caf\xC3\xA9"));
    EXPECT_FALSE(shown("second"));
}

TEST_F(SseEventsTest, EventsNewestFirstBetweenBothNotes) {
    respond(RequestStatus::Running, "text/event-stream", "");
    add_events({{"message", "first"}, {"ping", ""}, {"update", "third"}});
    frames(2);
    EXPECT_TRUE(shown("SSE"));
    EXPECT_FALSE(shown("Connection closed.")) << "the stream still runs";
    EXPECT_LT(top_of("third"), top_of("first"));
    EXPECT_LT(top_of("ping"), top_of("first"));
    EXPECT_LT(top_of("update"), top_of("ping"));
    EXPECT_LT(top_of("first"), top_of("Connection established."));

    request->status = RequestStatus::Success;
    frames(2);
    const float closed = top_of("Connection closed.");
    EXPECT_LT(closed, top_of("update"));
    EXPECT_LT(top_of("third"), top_of("first"));
    EXPECT_LT(top_of("first"), top_of("Connection established."));
}

TEST_F(SseEventsTest, PreviewsShowTheFirstLineUpTo200CodePoints) {
    const std::string long_line(300, 'x');
    respond(RequestStatus::Success, "text/event-stream", "");
    add_events({{"message", "line one\nline two"}, {"message", long_line}});
    frames(2);
    EXPECT_TRUE(shown("line one…"));
    EXPECT_TRUE(shown(std::string(200, 'x') + "…"));
}

TEST_F(SseEventsTest, ClickingAnEventExpandsItIntoAViewerOfItsWholeData) {
    respond(RequestStatus::Success, "text/event-stream", "");
    add_events({{"message", "alpha\nbeta"}, {"ping", ""}});
    frames(2);
    const std::uint32_t text_key = sse_event_text_id(request->id, 0);
    click_text("alpha…");
    EXPECT_TRUE(sse_event_is_expanded(request->id, 0));
    frames(2);
    // The viewer reads the event's own data: no copy is kept.
    EXPECT_TRUE(readonly_text_kept(text_key));
    EXPECT_EQ(readonly_text_find(text_key), nullptr);
    const ResponseViewerState* viewer = rv_state_find(text_key);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->index.key.source, &resp().sse_events[0].data);
    EXPECT_EQ(viewer->index.length, resp().sse_events[0].data.size());
    EXPECT_NE(ui->find_by_text("beta"), nullptr) << "the viewer shows the second line";
    // An event without data records the click but has nothing to show.
    click_text("ping");
    EXPECT_TRUE(sse_event_is_expanded(request->id, 1));
    EXPECT_FALSE(readonly_text_kept(sse_event_text_id(request->id, 1)));
    click_text("alpha…");
    EXPECT_FALSE(sse_event_is_expanded(request->id, 0));
    // Freed with the tab: entries, viewer states and the expanded event's viewer.
    response_views_free_owner(tab_serial);
    EXPECT_FALSE(readonly_text_kept(text_key));
    EXPECT_EQ(rv_state_find(text_key), nullptr);
}

TEST_F(SseEventsTest, ManyEventsBuildOnlyThoseInView) {
    respond(RequestStatus::Success, "text/event-stream", "");
    for (int i = 0; i < 5000; ++i)
        resp().sse_events.push_back({"message", "e" + std::to_string(i)});
    frames(3);
    EXPECT_TRUE(shown("e4999"));
    EXPECT_FALSE(shown("e0"));
    const auto built = ui->find_all_by_text("message").size();
    EXPECT_GT(built, 2u);
    EXPECT_LT(built, 40u);
}

// The previews of the events built this frame (not the notes), top to bottom, with their
// boxes' tops.
std::vector<std::pair<std::string, float>> event_previews(const quarn::test::UiDriver& ui) {
    std::vector<std::pair<std::string, float>> out;
    ui.find_if([&](const Box* b) {
        if (b->display_string.rfind("e", 0) == 0 && b->display_string.size() > 1 &&
            b->display_string[1] >= '0' && b->display_string[1] <= '9' &&
            !b->flags.has(Flag::NoTextShapeCache))
            out.emplace_back(std::string(b->display_string), b->rect.y0);
        return false;
    });
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

// When a stream ends its list is the same one (the poll thread keeps its events and bumps only
// the response's generation): the same events show in the same order with the same ones
// expanded, the expanded event's viewer keeps its index, and the events are not walked again
// from the first to find those without data (only the one that was still open is looked at).
TEST_F(SseEventsTest, AnEndedStreamShowsTheSameEventsAndExpansionWithoutWalkingThemAgain) {
    respond(RequestStatus::Running, "text/event-stream", "");
    constexpr int COUNT = 3000;
    for (int i = 0; i < COUNT; ++i) {
        // Every fifth without data, and the last one too (still open, it may change).
        const bool empty = i % 5 == 0 || i == COUNT - 1;
        resp().sse_events.push_back({"message", empty ? "" : "e" + std::to_string(i)});
    }
    const std::int64_t expanded[] = {COUNT - 2, COUNT - 3};
    for (const std::int64_t i : expanded) sse_event_toggle_expanded(request->id, i);
    frames(3);
    const SseListProbe running = sse_events_probe(tab_serial);
    ASSERT_TRUE(running.known);
    EXPECT_EQ(running.walked, static_cast<std::size_t>(COUNT - 1)) << "all but the open event";
    const auto before = event_previews(*ui);
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(before.front().first, "e" + std::to_string(COUNT - 2));
    const std::uint32_t viewer_key = sse_event_text_id(request->id, COUNT - 2);
    const ResponseViewerState* viewer = rv_state_find(viewer_key);
    ASSERT_NE(viewer, nullptr);
    const RvTextKey viewer_text = viewer->index.key;
    EXPECT_EQ(viewer_text.source, &resp().sse_events[COUNT - 2].data);

    // The end, as the poll thread publishes it.
    request->status = RequestStatus::Success;
    ++resp().generation;
    resp().pretty_data = std::string("[event:message]\n\n");
    frames(3);
    EXPECT_TRUE(shown("Connection closed."));
    const SseListProbe ended = sse_events_probe(tab_serial);
    EXPECT_EQ(ended.walked, static_cast<std::size_t>(COUNT));
    EXPECT_EQ(ended.starts, running.starts) << "the events were walked again from the first";
    const auto after = event_previews(*ui);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].first, before[k].first);
        // All moved down alike, by the note that now shows above them.
        EXPECT_FLOAT_EQ(after[k].second - before[k].second, after[0].second - before[0].second);
    }
    for (const std::int64_t i : expanded) EXPECT_TRUE(sse_event_is_expanded(request->id, i));
    ASSERT_EQ(rv_state_find(viewer_key), viewer);
    EXPECT_EQ(viewer->index.key, viewer_text) << "the expanded event is not indexed anew";

    // Another list under the same request (escaped Unicode decoded at the end: the poll thread
    // replaces the list): walked from its first event again, and the expanded event's viewer
    // reads the new list's event.
    SseEventList replaced = resp().sse_events;
    replaced[COUNT - 2].data = "x" + std::to_string(COUNT - 2);
    resp().sse_events.swap(replaced);
    ++resp().events_generation;
    ++resp().generation;
    frames(3);
    const SseListProbe anew = sse_events_probe(tab_serial);
    EXPECT_EQ(anew.starts, ended.starts + 1);
    EXPECT_EQ(anew.walked, static_cast<std::size_t>(COUNT));
    EXPECT_TRUE(shown("x" + std::to_string(COUNT - 2)));
    EXPECT_EQ(rv_state_find(viewer_key)->index.key.source, &resp().sse_events[COUNT - 2].data);
}

// With escaped Unicode shown, the events come from the raw text, parsed a few slices a frame:
// the list grows frame by frame like an arriving stream and ends equal to a full parse.
TEST_F(SseEventsTest, TheRawTextsEventsComeInSlicesAndEndEqualToAFullParse) {
    respond(RequestStatus::Success, "text/event-stream", "");
    add_events({{"message", "caf\xC3\xA9"}});
    resp().has_escaped_unicode = true;
    std::string raw;
    constexpr int COUNT = 400'000;  // about 12 MB: several slices of the parse
    for (int i = 0; i < COUNT; ++i) {
        raw += i % 7 == 0 ? "event: ping\n\n" : "data: caf\\u00e9 e" + std::to_string(i) + "\n\n";
    }
    resp().raw_data = raw;
    const SseEventList want = sse_parse_events(raw);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(COUNT));
    frames(2);
    EXPECT_TRUE(shown("caf\xC3\xA9"));
    resp().show_escaped_unicode = true;
    std::size_t last = 0;
    int frames_taken = 0;
    for (; frames_taken < 2000; ++frames_taken) {
        frame();
        const SseListProbe p = sse_events_probe(tab_serial);
        ASSERT_GE(p.events, last) << "the list only grows";
        last = p.events;
        if (p.events == want.size() && p.walked == want.size()) break;
    }
    ASSERT_EQ(last, want.size());
    frames(2);
    EXPECT_TRUE(shown("caf\\u00e9 e" + std::to_string(COUNT - 1)));
    EXPECT_FALSE(shown("caf\xC3\xA9"));
    EXPECT_EQ(sse_events_probe(tab_serial).starts, 2u)
        << "walked once for the response's list and once for the raw text's, as it grew";
}

}  // namespace
}  // namespace tf

// Which events of a stream have no data, found as the list grows and kept when it ends: after
// every step the result equals a full walk of the events it has looked at, the event still
// open is never taken, and a stream that ends (the same list) is not walked again.
#include "app/logic/sse_empties.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/http/sse.h"

namespace tf {
namespace {

using Clock = std::chrono::steady_clock;

// Enough time for any list of these tests, and none at all (one slice per call).
Clock::time_point ample() {
    return Clock::now() + std::chrono::hours(1);
}
Clock::time_point spent() {
    return Clock::now() - std::chrono::seconds(1);
}

// The events without data among the first `n`, by a plain walk.
std::vector<std::uint32_t> full_walk(const SseEventList& events, std::size_t n) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (events[i].data.empty()) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

struct StreamCase {
    const char* name;
    std::string stream;
};

std::string repeat(const std::string& block, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += block;
    return out;
}

// Streams fed in pieces of every size from 1 byte on, each piece followed by a walk of the
// list as it stands (running: its last event may change), then the end (the same list,
// complete).
TEST(SseEmpties, IncrementalResultEqualsAFullWalkOnEveryStreamAndPiece) {
    const std::vector<StreamCase> cases = {
        {"no events", ""},
        {"all with data", repeat("data: x\n\n", 40)},
        {"all without data", repeat("event: ping\n\n", 40)},
        {"alternating", repeat("event: a\ndata: 1\n\nevent: ping\n\n", 20)},
        {"empty ones at the ends",
         "event: first\n\n" + repeat("data: y\n\n", 10) + "event: last\n\n"},
        {"last one open, data comes late", repeat("data: z\n\n", 5) + "event: t\n\ndata: late\n"},
        {"last one open, no data yet", repeat("data: z\n\n", 5) + "event: open\n"},
        {"a data line turns into another field", "data: a\n\ndatx: b\n\nevent: e\ndata\n\n"},
        {"CR LF and comments", ": hi\r\nevent: a\r\n\r\ndata: 1\r\n\r\n: bye\r\n"},
        {"multi-line data", "data: 1\ndata: 2\n\nevent: e\n\ndata:\ndata:\n\n"},
    };
    for (const StreamCase& c : cases) {
        for (std::size_t piece :
             {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(64)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            SseStreamParser parser;
            SseEventList events;
            SseEmpties found;
            for (std::size_t at = 0; at < c.stream.size(); at += piece) {
                parser.feed(std::string_view(c.stream).substr(0, at + piece), events);
                sse_settle_empties(found, events, 7, false, ample());
                const std::size_t open = events.empty() ? 0 : events.size() - 1;
                ASSERT_EQ(found.walked, open) << "all but the open event, at " << at;
                ASSERT_EQ(found.indices, full_walk(events, found.walked)) << "at " << at;
            }
            ASSERT_EQ(events, sse_parse_events(c.stream));
            sse_settle_empties(found, events, 7, true, ample());
            EXPECT_EQ(found.walked, events.size());
            EXPECT_EQ(found.indices, full_walk(events, events.size()));
            EXPECT_EQ(found.starts, 1u) << "the list was walked once, from its start";
        }
    }
}

// A large list is walked a slice at a time when the deadline has passed; each step equals a
// full walk of what it looked at, and the end needs no walk of the events before.
TEST(SseEmpties, SlicesWhenTheDeadlineIsSpentAndNothingAgainAtTheEnd) {
    SseEventList events;
    const std::size_t count = 3 * SSE_EMPTIES_SLICE + 123;
    for (std::size_t i = 0; i < count; ++i)
        events.push_back({"message", i % 3 == 0 ? std::string() : std::string("d")});
    SseEmpties found;
    std::size_t calls = 0;
    while (found.walked < count - 1) {
        sse_settle_empties(found, events, 1, false, spent());
        ++calls;
        ASSERT_EQ(found.walked, std::min(count - 1, calls * SSE_EMPTIES_SLICE));
        ASSERT_EQ(found.indices, full_walk(events, found.walked));
    }
    EXPECT_EQ(calls, 4u);
    // The stream ends: the same list, under the same identity, now complete.
    sse_settle_empties(found, events, 1, true, spent());
    EXPECT_EQ(found.walked, count);
    EXPECT_EQ(found.indices, full_walk(events, count));
    EXPECT_EQ(found.starts, 1u);
}

// Another list, another identity for the same list (it was replaced), or a list now shorter
// than what was walked: the walk starts over and finds the new list's events.
TEST(SseEmpties, AnotherListOrIdentityStartsOver) {
    SseEventList first = {{"a", ""}, {"b", "1"}, {"c", ""}};
    SseEventList second = {{"a", "1"}, {"b", ""}};
    struct Step {
        const char* what;
        SseEventList* list;
        std::uint64_t identity;
        bool complete;
        std::vector<std::uint32_t> want;
        std::uint64_t starts;
    };
    SseEmpties found;
    std::vector<Step> steps = {
        {"first list", &first, 1, true, {0, 2}, 1},
        {"the same again", &first, 1, true, {0, 2}, 1},
        {"another list", &second, 1, true, {1}, 2},
        {"the first, under a new identity", &first, 2, true, {0, 2}, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        sse_settle_empties(found, *s.list, s.identity, s.complete, ample());
        EXPECT_EQ(found.indices, s.want);
        EXPECT_EQ(found.walked, s.list->size());
        EXPECT_EQ(found.starts, s.starts);
    }
    // The list lost events under the same identity (it cannot only have grown): over again.
    first.pop_back();
    first.pop_back();
    sse_settle_empties(found, first, 2, true, ample());
    EXPECT_EQ(found.indices, std::vector<std::uint32_t>{0});
    EXPECT_EQ(found.starts, 4u);
}

}  // namespace
}  // namespace tf

#include "app/views/ui_response_viewer.h"

#include <gtest/gtest.h>

#include "app/model/app_state.h"

namespace tf {
namespace {

TEST(SseResetExpanded, RemovesOnlyThatRequest) {
    Ulid a, b;
    a.value = 1;
    b.value = 2;
    state.sse_expanded_events[a] = {0, 3};
    state.sse_expanded_events[b] = {1};
    sse_event_reset_expanded(a);
    sse_event_reset_expanded(a);
    EXPECT_EQ(state.sse_expanded_events.count(a), 0u);
    EXPECT_EQ(state.sse_expanded_events.at(b).size(), 1u);
    state.sse_expanded_events.clear();
}

}  // namespace
}  // namespace tf

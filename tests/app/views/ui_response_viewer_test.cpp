#include "app/views/ui_response_viewer.h"

#include <gtest/gtest.h>

#include "app/model/app_state.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

class SseResetExpanded : public testing::DataFolderTest {};

TEST_F(SseResetExpanded, RemovesOnlyThatRequest) {
    Ulid a, b;
    a.value = 1;
    b.value = 2;
    state.shell.sse_expanded_events[a] = {0, 3};
    state.shell.sse_expanded_events[b] = {1};
    sse_event_reset_expanded(a);
    sse_event_reset_expanded(a);
    EXPECT_EQ(state.shell.sse_expanded_events.count(a), 0u);
    EXPECT_EQ(state.shell.sse_expanded_events.at(b).size(), 1u);
}

}  // namespace
}  // namespace tf

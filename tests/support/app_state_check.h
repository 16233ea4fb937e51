// The invariants every test may ask of the application state after an operation: the
// active indices are in range, state.mru names open tabs only, and every collection or
// environment tab points at a record that is still in a workspace.
#pragma once

#include <gtest/gtest.h>

namespace tf::testing {

struct AppStateCheck {
    // The frame loop ran since the last change: the active tab is the most recent in mru
    // (while the switcher is closed).
    bool active_tab_most_recent = false;
};

// Use as EXPECT_TRUE(app_state_invariants_hold()); the failure names every broken rule.
::testing::AssertionResult app_state_invariants_hold(const AppStateCheck& check = {});

}  // namespace tf::testing

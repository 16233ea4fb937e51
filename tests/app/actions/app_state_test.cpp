// The application state's invariants as the shared check sees them, and the reset that
// gives every group fresh values.
#include "app/actions/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/shell_state.h"
#include "app/views/record_dialogs.h"
#include "app/views/views_state.h"
#include "tests/support/app_state_check.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

using testing::app_state_invariants_hold;

// Each test works on the global application state, so the fixture resets it before and after, and
// nothing carries over between tests. The invariant tests build a small consistent state with
// open_three_tabs, change one thing in it and ask app_state_invariants_hold for its verdict. The
// last test instead dirties fields of several state groups and checks that one reset restores them
// all.
class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override { testing::reset_app_state(); }
    void TearDown() override { testing::reset_app_state(); }

    // One workspace with a collection and an environment, a tab on each and a request tab;
    // the request tab active and most recent.
    void open_three_tabs() {
        Workspace ws;
        ws.collections.push_back(std::make_unique<Collection>());
        ws.environments.push_back(std::make_unique<Environment>());
        state.records.workspaces.push_back(std::move(ws));
        // The workspace is reached again through the state because `ws` has been moved from. The
        // tabs below borrow raw pointers to records this element owns, so removing a record leaves
        // its tab pointing at nothing.
        Workspace& w = state.records.workspaces[0];
        TabItem c, e, r;
        c.kind = TabKind::Collection;
        c.collection = w.collections[0].get();
        e.kind = TabKind::Environment;
        e.environment = w.environments[0].get();
        r.kind = TabKind::Request;
        r.request = std::make_unique<Request>();
        state.tabs.push_back(std::move(c));
        state.tabs.push_back(std::move(e));
        state.tabs.push_back(std::move(r));
        // The most recent tab stands at the back: the serials go in as tabs 0, 1, 2, so the last
        // entry matches active index 2.
        for (const TabItem& t : state.tabs) state.mru.push_back(t.serial);
        state.active_tab_index = 2;
    }
};

TEST_F(AppStateTest, FreshAndConsistentStatesHold) {
    EXPECT_TRUE(app_state_invariants_hold({.active_tab_most_recent = true}));
    open_three_tabs();
    EXPECT_TRUE(app_state_invariants_hold({.active_tab_most_recent = true}));
    // The most-recent option is left out here, since no active tab exists to compare with the end
    // of `mru`.
    state.active_tab_index = -1;  // tabs open, none active
    EXPECT_TRUE(app_state_invariants_hold());
}

TEST_F(AppStateTest, EachBrokenRuleIsNamed) {
    // Owned by no workspace, and declared outside the loop so that it outlives the case that
    // points a tab at it.
    Collection stray;
    struct Case {
        // Part of the expected message, matched as a substring.
        const char* want;
        std::function<void()> breaks;
        bool most_recent = false;
    } cases[] = {
        {"no tab open but active_tab_index is 0",
         [] {
             // Both lists are emptied together; serials left in `mru` would break a second rule
             // and blur which one is reported.
             state.tabs.clear();
             state.mru.clear();
             state.active_tab_index = 0;
         }},
        {"active_tab_index 3 outside -1..2", [] { state.active_tab_index = 3; }},
        {"active_tab_index -2 outside", [] { state.active_tab_index = -2; }},
        {"mru entry 0 is no open tab",
         [] { state.mru.insert(state.mru.begin(), next_tab_serial()); }},
        {"mru entry 3 is repeated", [] { state.mru.push_back(state.mru[0]); }},
        {"tab 0 points at a record in no workspace",
         [&stray] { state.tabs[0].collection = &stray; }},
        {"tab 1 points at a record in no workspace",
         [] { state.records.workspaces[0].environments.clear(); }},
        {"tab 2 shows no record", [] { state.tabs[2].request.reset(); }},
        {"the active tab is not the most recent", [] { state.active_tab_index = 0; }, true},
        {"active_workspace_index 1 outside 0..0", [] { state.records.active_workspace_index = 1; }},
    };
    for (const Case& c : cases) {
        // Every case starts from the same three tabs, so breaks don't add up; this is also why the
        // expected range reads -1..2.
        testing::reset_app_state();
        open_three_tabs();
        c.breaks();
        ::testing::AssertionResult r =
            app_state_invariants_hold({.active_tab_most_recent = c.most_recent});
        EXPECT_FALSE(r) << c.want;
        EXPECT_NE(std::string(r.message()).find(c.want), std::string::npos)
            << c.want << " in:" << r.message();
    }
    // The switcher reorders nothing while it is open: the rule waits until it closes.
    testing::reset_app_state();
    open_three_tabs();
    // The same mismatch as the "not the most recent" case above: tab 0 is active while `mru` ends
    // with tab 2. Only the open switcher differs, so it alone makes the check pass.
    state.active_tab_index = 0;
    shell_state.switcher_open = true;
    EXPECT_TRUE(app_state_invariants_hold({.active_tab_most_recent = true}));
}

TEST_F(AppStateTest, ResetGivesTheScreensFieldsTheirStartingValues) {
    ShellState& s = shell_state;
    ViewsState& v = views_state;
    record_dialogs_state.move_target_workspace_index = 3;
    v.cookie_manager_workspace_index = 2;
    s.tab_bar_last_active_tab = 5;
    s.tab_bar_scroll_target = 120;
    s.tab_bar_scrolling = true;
    s.tab_context_menu_tab = 4;
    s.workspace_menu_expanded_id = Ulid{7};
    s.about_dialog_tab = 1;
    // Indexing inserts an entry, so the later empty() check needs the whole map cleared, not just
    // its values set to false.
    s.save_picker_expanded[Ulid{9}] = true;
    testing::reset_app_state();
    EXPECT_EQ(record_dialogs_state.move_target_workspace_index, 0);
    EXPECT_EQ(v.cookie_manager_workspace_index, 0);
    EXPECT_EQ(s.tab_bar_last_active_tab, 0);
    EXPECT_EQ(s.tab_bar_scroll_target, 0);
    EXPECT_FALSE(s.tab_bar_scrolling);
    EXPECT_EQ(s.tab_context_menu_tab, 0);
    EXPECT_EQ(s.workspace_menu_expanded_id, Ulid{});
    EXPECT_EQ(s.about_dialog_tab, 0);
    EXPECT_TRUE(s.save_picker_expanded.empty());
    EXPECT_EQ(s.rename_tab_serial, 0);
    // Not changed in this test; -1 is the starting value, meaning no tab is active.
    EXPECT_EQ(state.active_tab_index, -1);
}

}  // namespace
}  // namespace tf

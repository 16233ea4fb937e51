/*
 * Cross-checks the open tabs, the recency list and the workspaces of the global state, and gathers
 * the broken rules into one text, so a single failure shows them together. The addresses of the
 * records the workspaces own are collected first; the tab pass looks up payload pointers among
 * them and gathers the serials that the mru pass needs. Nothing in the state is changed.
 */
#include "tests/support/app_state_check.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/actions/app_state.h"
#include "app/shell/shell_state.h"

namespace tf::testing {

namespace {

// Adds the address of `c` and of everything below it. Children form a linked list from `first`
// through `next`; the `next` of `c` itself is not followed, as the caller visits the top-level
// collections one by one.
void collect(const Collection& c, std::unordered_set<const void*>& out) {
    // Iterative: deep trees must not exhaust the stack here either.
    std::vector<const Collection*> stack{&c};
    while (!stack.empty()) {
        const Collection* at = stack.back();
        stack.pop_back();
        out.insert(at);
        for (const Collection* child = at->first.get(); child; child = child->next.get())
            stack.push_back(child);
    }
}

std::unordered_set<const void*> records_in_workspaces() {
    std::unordered_set<const void*> out;
    for (const Workspace& ws : state.records.workspaces) {
        for (const auto& c : ws.collections) collect(*c, out);
        for (const auto& e : ws.environments) out.insert(e.get());
    }
    return out;
}

}  // namespace

::testing::AssertionResult app_state_invariants_hold(const AppStateCheck& check) {
    std::string broken;
    auto fail = [&broken](const std::string& why) { broken += "\n  " + why; };
    const auto tab_count = static_cast<std::int64_t>(state.tabs.size());
    const std::int64_t active = state.active_tab_index;

    // With no tab only -1 passes; with three tabs -1 to 2 pass and 3 fails.
    if (tab_count == 0 && active != -1) {
        fail("no tab open but active_tab_index is " + std::to_string(active));
    } else if (active < -1 || active >= tab_count) {
        fail("active_tab_index " + std::to_string(active) + " outside -1.." +
             std::to_string(tab_count - 1));
    }

    std::unordered_set<const void*> open;
    std::unordered_set<std::int64_t> open_serials;
    const std::unordered_set<const void*> records = records_in_workspaces();
    for (std::int64_t i = 0; i < tab_count; ++i) {
        const TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
        open_serials.insert(tab.serial);
        const void* payload = tab.payload();
        // Skipping here keeps null out of `open`, so two tabs without a record are not also
        // reported as open twice. The serial is already noted, so their mru entries still count.
        if (!payload) {
            fail("tab " + std::to_string(i) + " shows no record");
            continue;
        }
        if (!open.insert(payload).second) fail("tab " + std::to_string(i) + " is open twice");
        if ((tab.kind == TabKind::Collection || tab.kind == TabKind::Environment) &&
            !records.count(payload)) {
            fail("tab " + std::to_string(i) + " points at a record in no workspace");
        }
    }

    std::unordered_set<std::int64_t> seen;
    for (std::size_t i = 0; i < state.mru.size(); ++i) {
        const std::int64_t p = state.mru[i];
        // mru holds tab serials, not indices. An open tab that is absent from mru breaks no rule
        // here.
        if (!open_serials.count(p)) fail("mru entry " + std::to_string(i) + " is no open tab");
        if (!seen.insert(p).second) fail("mru entry " + std::to_string(i) + " is repeated");
    }
    // The range test is repeated because a bad index was only noted above, and it would be used on
    // state.tabs here.
    if (check.active_tab_most_recent && !shell_state.switcher_open && active >= 0 &&
        active < tab_count &&
        (state.mru.empty() ||
         state.mru.back() != state.tabs[static_cast<std::size_t>(active)].serial)) {
        fail("the active tab is not the most recent entry of mru");
    }

    const auto ws_count = static_cast<std::int64_t>(state.records.workspaces.size());
    const std::int64_t ws = state.records.active_workspace_index;
    if (ws_count > 0 && (ws < 0 || ws >= ws_count)) {
        fail("active_workspace_index " + std::to_string(ws) + " outside 0.." +
             std::to_string(ws_count - 1));
    }

    if (broken.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "application state invariants broken:" << broken;
}

}  // namespace tf::testing

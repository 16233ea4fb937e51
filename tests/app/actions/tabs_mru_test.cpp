// The most-recently-used order, the switcher's commit, and renaming what tabs show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

using testing::TabsTest;

class MruTest : public TabsTest {};

TEST_F(MruTest, TouchMovesToTheMostRecentEnd) {
    struct Case {
        std::vector<int> touches;  // tab positions among a b c d, touched in order
        const char* mru;
    } cases[] = {
        {{}, "a b c d"},        {{0}, "b c d a"},
        {{3}, "a b c d"},  // the most recent one: nothing changes
        {{1, 0, 1}, "c d a b"}, {{2, 2, 2}, "a b d c"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const char* n : {"a", "b", "c", "d"}) open_request(n);
        for (int t : c.touches) touch_tab_mru(state.tabs[static_cast<std::size_t>(t)].serial);
        EXPECT_EQ(mru_text(), c.mru);
    }
}

TEST_F(MruTest, TouchOfATabNotListedAppendsIt) {
    open_request("a");
    open_request("b");
    state.mru.clear();
    touch_tab_mru(state.tabs[1].serial);
    EXPECT_EQ(mru_text(), "b");
    touch_tab_mru(state.tabs[0].serial);
    EXPECT_EQ(mru_text(), "b a");
}

// A restored order may list one tab twice; closing that tab must leave no entry behind that
// names it.
TEST_F(MruTest, RemovingATabListedTwiceDropsEveryEntry) {
    open_request("a");
    open_request("b");
    state.mru = {state.tabs[0].serial, state.tabs[1].serial, state.tabs[1].serial};
    remove_tab(1);
    EXPECT_EQ(mru_text(), "a");
}

TEST_F(MruTest, SwitcherEnd) {
    struct Case {
        bool open;
        std::vector<std::int64_t> items;
        std::int64_t highlight;
        bool commit;
        const char* tabs;
        const char* mru;
    } cases[] = {
        {true, {2, 1, 0}, 1, true, "a [b] c", "a c b"},
        {true, {2, 1, 0}, 2, true, "[a] b c", "b c a"},
        {true, {2, 1, 0}, 1, false, "a b [c]", "a b c"},  // no commit: active stays
        {true, {2, 1, 0}, 7, true, "a b [c]", "a b c"},   // highlight outside the rows
        {true, {2, 9, 0}, 1, true, "a b [c]", "a b c"},   // row names a tab that is gone
        {false, {2, 1, 0}, 1, true, "a b [c]", "a b c"},  // closed: nothing at all
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const char* n : {"a", "b", "c"}) open_request(n);
        state.active_tab_index = 2;
        state.shell.switcher_open = c.open;
        state.shell.switcher_items = c.items;
        state.shell.switcher_highlight = c.highlight;
        tab_switcher_end(c.commit);
        EXPECT_EQ(tabs_text(), c.tabs);
        EXPECT_EQ(mru_text(), c.mru);
        EXPECT_FALSE(state.shell.switcher_open);
        if (c.open) {
            EXPECT_EQ(state.shell.switcher_highlight, -1);
            EXPECT_TRUE(state.shell.switcher_items.empty());
        }
    }
}

TEST_F(MruTest, SwitcherStart) {
    // Tabs a b c ... opened in order, then used in the given order (the last one active).
    struct Case {
        int tabs;
        std::vector<int> used;
        std::int64_t active;  // -1: none
        std::int64_t direction;
        bool open;
        std::vector<std::int64_t> rows;
        std::int64_t highlight;
        const char* shown;  // tabs_text() afterwards
    } cases[] = {
        {1, {0}, 0, 1, false, {}, -1, "[a]"},        // one tab: nothing
        {2, {0, 1}, 1, 1, false, {}, -1, "[a] b"},   // two: swapped at once, no list
        {2, {0, 1}, -1, 1, false, {}, -1, "[a] b"},  // two, none active: the first
        {2, {1, 0}, 0, -1, false, {}, -1, "a [b]"},
        {3, {0, 1, 2}, 2, 1, true, {2, 1, 0}, 1, "a b [c]"},   // A B C used: B highlighted
        {3, {0, 1, 2}, 2, -1, true, {2, 1, 0}, 2, "a b [c]"},  // backwards: A
        {4, {3, 1, 0, 2}, 2, 1, true, {2, 0, 1, 3}, 1, "a b [c] d"},
        {3, {0, 1, 2}, 0, 1, true, {0, 2, 1}, 1, "[a] b c"},  // the active tab counts first
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < c.tabs; ++i) open_request(names[i]);
        for (int u : c.used) touch_tab_mru(state.tabs[static_cast<std::size_t>(u)].serial);
        state.active_tab_index = c.active;
        tab_switcher_start(c.direction);
        const std::string trace =
            std::to_string(c.tabs) + " tabs, direction " + std::to_string(c.direction);
        EXPECT_EQ(state.shell.switcher_open, c.open) << trace;
        EXPECT_EQ(state.shell.switcher_items, c.rows) << trace;
        EXPECT_EQ(state.shell.switcher_highlight, c.highlight) << trace;
        EXPECT_EQ(tabs_text(), c.shown) << trace;
    }
}

TEST_F(MruTest, SwitcherUsedTwiceAndWrappingMoves) {
    for (const char* n : {"a", "b", "c"}) open_request(n);
    state.active_tab_index = 2;  // used in the order a b c
    tab_switcher_start(1);
    tab_switcher_end(true);
    EXPECT_EQ(tabs_text(), "a [b] c");
    tab_switcher_start(1);
    EXPECT_EQ(state.shell.switcher_items, (std::vector<std::int64_t>{1, 2, 0}));
    // Further presses move the highlight and wrap both ways.
    const std::int64_t moves[] = {1, 1, 1, -1, -1};
    const std::int64_t expected[] = {2, 0, 1, 0, 2};
    for (int i = 0; i < 5; ++i) {
        tab_switcher_start(moves[i]);
        EXPECT_EQ(state.shell.switcher_highlight, expected[i]) << i;
    }
    tab_switcher_end(true);
    EXPECT_EQ(tabs_text(), "[a] b c");
}

TEST_F(MruTest, ClosingATabClosesTheSwitcherAndLeavesTheMru) {
    for (const char* n : {"a", "b", "c"}) open_request(n);
    state.active_tab_index = 0;
    state.shell.switcher_open = true;
    state.shell.switcher_items = {0, 1, 2};
    state.shell.switcher_highlight = 1;
    state.shell.entering_tabs.insert(state.tabs[1].serial);
    begin_close_tabs(std::vector<std::int64_t>{1}, 0);
    EXPECT_FALSE(state.shell.switcher_open);
    EXPECT_EQ(state.shell.switcher_highlight, -1);
    EXPECT_EQ(mru_text(), "a c");
    EXPECT_TRUE(state.shell.entering_tabs.empty());
}

class RenameTest : public TabsTest {};

TEST_F(RenameTest, RenameTabByKind) {
    Collection* c = add_collection("C");
    Request& stored = add_stored(*c, "req");
    Environment* e = add_environment("Env");
    open_request("req", &stored);
    open_collection(c);
    open_environment(e);

    struct Case {
        std::size_t tab;
        const char* typed;
        const char* shown;
        bool modified;  // of the request tab
    } cases[] = {
        {0, "  \t\u00a0 ", "req", false},  // blank after trimming: nothing
        {0, " renamed ", "renamed", true},
        {0, "req", "req", false},  // back to the saved name clears the mark
        {1, "  Folder  ", "Folder", false},
        {2, "Production", "Production", false},
    };
    for (const Case& k : cases) {
        rename_tab(state.tabs[k.tab], k.typed);
        EXPECT_EQ(tab_name(state.tabs[k.tab]), k.shown) << k.typed;
        EXPECT_EQ(state.tabs[0].request->is_modified, k.modified) << k.typed;
    }
    EXPECT_EQ(stored.name, "req");  // the stored request keeps its name until saved
    // Collection and environment names reached the store.
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM collections"),
              "Folder\n");
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM environments"),
              "Production\n");
}

TEST_F(RenameTest, RenameRecords) {
    Collection* c = add_collection("C");
    Request& stored = add_stored(*c, "old");
    Request& tab1 = open_request("old", &stored);
    Request& tab2 = open_request("old", &stored, true);
    const u128 base1 = tab1.modification_hash;
    add_environment("E1");
    add_environment("E2");

    rename_collection_request(*c, stored.id, "  new  ");
    EXPECT_EQ(stored.name, "new");
    EXPECT_EQ(tab1.name, "new");
    EXPECT_EQ(tab2.name, "new");
    EXPECT_EQ(tab1.modification_hash, base1);  // the baseline stays
    rename_collection_request(*c, stored.id, " ");
    EXPECT_EQ(stored.name, "new");
    rename_collection_request(*c, ulid_generate(), "other");  // not in the collection: nothing
    EXPECT_EQ(stored.name, "new");

    rename_collection(*c, "  Renamed ");
    EXPECT_EQ(c->name, "Renamed");
    rename_collection(*c, "\u3000");
    EXPECT_EQ(c->name, "Renamed");

    rename_environment(1, " Staging ");
    EXPECT_EQ(ws().environments[1]->name, "Staging");
    rename_environment(2, "x");
    rename_environment(-1, "x");
    EXPECT_EQ(ws().environments[0]->name, "E1");

    rename_workspace(0, "  Team ");
    EXPECT_EQ(ws().name, "Team");
    rename_workspace(4, "  Team ");  // not offered by the dialog: changes nothing
    EXPECT_EQ(ws().name, "Team");

    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM workspaces"),
              "Team\n");
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM requests"),
              "new\n");
}

}  // namespace
}  // namespace tf

// The most-recently-used order and renaming what tabs show.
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

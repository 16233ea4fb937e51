// Moving stored requests, re-linking collections, detaching tabs from a collection about
// to be deleted, and the four delete actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/store/repository.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

using testing::TabsTest;

// Runs the tree actions on real collections, stored requests and open tabs, then compares the
// result as one line of names. A test builds a small tree, opens tabs on parts of it, sets the
// active tab where that matters, calls the action and checks both sides: the tree, and the tabs
// that point into it. Some tests also read the database file to see that the change was stored.
// The table tests call TearDown and SetUp at the start of each row, so no row sees the tabs or
// collections of the one before, and the calls still pair up with those gtest makes around the
// test.
class TreeTest : public TabsTest {
protected:
    // The children of `parent` (or the top level) by name, checking every link on the way.
    static std::string children(const Collection& parent) {
        // Follows the owning next pointers from the first child and compares each raw back pointer
        // with the node just visited. The checks are EXPECTs, so a wrong link is reported by name
        // and the walk still returns the full text.
        std::string out;
        const Collection* prev = nullptr;
        for (const Collection* k = parent.first.get(); k; k = k->next.get()) {
            EXPECT_EQ(k->parent, &parent) << k->name;
            EXPECT_EQ(k->prev, prev) << k->name;
            prev = k;
            out += (out.empty() ? "" : " ") + k->name;
        }
        // Here prev is the last child visited, or null when there are no children, so an empty
        // parent must have a null last pointer too.
        EXPECT_EQ(parent.last, prev);
        return out;
    }
    std::string top_level() {
        std::string out;
        for (auto& c : ws().collections) {
            EXPECT_EQ(c->parent, nullptr);
            out += (out.empty() ? "" : " ") + c->name;
        }
        return out;
    }
};

TEST_F(TreeTest, MoveRequest) {
    struct Case {
        bool other_target;
        std::size_t from;
        // Counted in the list as it is before the request is taken out; a negative index or one
        // past the end appends. In the same collection, moving r0 from 0 to 4 first removes it, so
        // the target becomes 3 and the result is r1 r2 r3 r0.
        std::int64_t index;
        const char* source_after;
        const char* target_after;
    } cases[] = {
        {false, 1, 3, "r0 r2 r1 r3", ""},  // down from 1 to index 3 lands at 2
        {false, 1, -1, "r0 r2 r3 r1", ""}, {false, 1, 99, "r0 r2 r3 r1", ""},
        {false, 3, 0, "r3 r0 r1 r2", ""},  {false, 2, 2, "r0 r1 r2 r3", ""},
        {false, 0, 4, "r1 r2 r3 r0", ""},  {true, 1, 0, "r0 r2 r3", "r1 t0"},
        {true, 1, 1, "r0 r2 r3", "t0 r1"}, {true, 1, -5, "r0 r2 r3", "t0 r1"},
        {true, 1, 2, "r0 r2 r3", "t0 r1"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Collection* src = add_collection("S");
        Collection* dst = add_collection("T");
        for (const char* n : {"r0", "r1", "r2", "r3"}) add_stored(*src, n);
        add_stored(*dst, "t0");
        // Copied by value because the move shifts the list: after 1 -> 3, slot 1 holds r2, not the
        // request that was moved.
        const Ulid id = src->requests[c.from].id;
        Request& tab = open_request("tab", &src->requests[c.from]);
        Collection* target = c.other_target ? dst : src;
        move_request(*src, id, *target, c.index);
        EXPECT_EQ(names(*src), c.source_after) << c.from << " -> " << c.index;
        if (c.other_target) {
            EXPECT_EQ(names(*dst), c.target_after) << c.index;
        }
        // The back pointer of the stored request and that of its open tab must both follow the
        // move, or the tab would still name the source collection.
        EXPECT_EQ(find_request_in(*target, id)->collection, target);
        EXPECT_EQ(tab.collection, target);
    }
}

TEST_F(TreeTest, MoveOfAnUnknownRequestDoesNothing) {
    Collection* src = add_collection("S");
    add_stored(*src, "r0");
    move_request(*src, ulid_generate(), *src, 0);
    EXPECT_EQ(names(*src), "r0");
}

TEST_F(TreeTest, InsertBeforeAndAfter) {
    struct Case {
        const char* sibling;  // "a", "b", "c" children of P; "X", "Y" top level; "lost": not listed
        bool after;
        const char* children_of_p;
        const char* top;
    } cases[] = {
        {"a", false, "n a b c", "P X Y"},    {"a", true, "a n b c", "P X Y"},
        {"b", false, "a n b c", "P X Y"},    {"c", true, "a b c n", "P X Y"},
        {"c", false, "a b n c", "P X Y"},    {"X", false, "a b c", "P n X Y"},
        {"X", true, "a b c", "P X n Y"},     {"Y", true, "a b c", "P X Y n"},
        {"lost", false, "a b c", "n P X Y"}, {"lost", true, "a b c", "P X Y n"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Collection* p = add_collection("P");
        add_collection("a", p);
        add_collection("b", p);
        add_collection("c", p);
        add_collection("X");
        add_collection("Y");
        // Its address is in no list, so there is no position to insert at: "before" falls back to
        // the front of the top level and "after" to its end.
        Collection lost_holder;  // a top-level sibling that no workspace lists
        Collection* sibling = nullptr;
        for (Collection* k = p->first.get(); k; k = k->next.get()) {
            if (k->name == c.sibling) sibling = k;
        }
        for (auto& t : ws().collections) {
            if (t->name == c.sibling) sibling = t.get();
        }
        // Reached for "lost" only, as every other name in the table is found among P's children or
        // at the top level.
        if (!sibling) sibling = &lost_holder;
        // The action takes ownership of the new node, so afterwards it is looked for through the
        // tree and not through n.
        auto n = std::make_unique<Collection>();
        n->name = "n";
        if (c.after) {
            collection_insert_after(std::move(n), *sibling);
        } else {
            collection_insert_before(std::move(n), *sibling);
        }
        EXPECT_EQ(children(*p), c.children_of_p) << c.sibling << (c.after ? " after" : " before");
        EXPECT_EQ(top_level(), c.top) << c.sibling << (c.after ? " after" : " before");
    }
}

// collection_unlink hands back the owning pointer, which goes straight into the insert. Taking b
// out of the middle has to join a and c first, and children() would report any link left behind.
TEST_F(TreeTest, UnlinkAndReinsertKeepsTheChainWhole) {
    Collection* p = add_collection("P");
    Collection* a = add_collection("a", p);
    Collection* b = add_collection("b", p);
    add_collection("c", p);
    add_collection("X");
    // Drag b before a, then the top-level X after c inside P.
    collection_insert_before(collection_unlink(*b), *a);
    EXPECT_EQ(children(*p), "b a c");
    // P was added first, so X is at index 1 of the top level.
    Collection* x = ws().collections[1].get();
    // This is c, read before the insert makes X the last child. X also changes level here, so it
    // must leave the workspace's list and gain P as its parent.
    Collection* last = p->last;
    collection_insert_after(collection_unlink(*x), *last);
    EXPECT_EQ(children(*p), "b a c X");
    EXPECT_EQ(top_level(), "P");
}

TEST_F(TreeTest, DetachEveryTabOfTheSubtree) {
    Collection* c = add_collection("C");
    Collection* child = add_collection("K", c);
    Collection* other = add_collection("O");
    Request& r1 = add_stored(*c, "r1");
    Request& r2 = add_stored(*child, "r2");
    Request& keep = add_stored(*other, "keep");
    open_collection(other);                         // 0
    Request& t1 = open_request("t1", &r1);          // 1
    open_collection(c);                             // 2
    Request& t1b = open_request("t1b", &r1, true);  // 3: a second tab of the same request
    open_collection(child);                         // 4
    Request& t2 = open_request("t2", &r2);          // 5
    Request& tk = open_request("tk", &keep);        // 6
    // Tab 4 shows K. Once the tabs at 2 and 4 are closed, t1b has moved from index 3 to 2 and
    // should be the active one.
    state.active_tab_index = 4;

    detach_collection_tabs(*c);

    EXPECT_EQ(tabs_text(), "O t1 [t1b] t2 tk");  // active was the child's tab: its left neighbour
    for (Request* r : {&t1, &t1b, &t2}) {
        EXPECT_EQ(r->collection, nullptr) << r->name;
        EXPECT_TRUE(r->is_modified) << r->name;
        EXPECT_EQ(r->modification_hash, 0u) << r->name;
    }
    // O lies outside the subtree of C, so its request tab keeps its collection and stays
    // unmodified.
    EXPECT_EQ(tk.collection, other);
    EXPECT_FALSE(tk.is_modified);
    EXPECT_EQ(mru_text(), "O t1 t1b t2 tk");
}

TEST_F(TreeTest, DetachingTheActiveFirstTabLeavesNoActiveTab) {
    Collection* c = add_collection("C");
    open_collection(c);
    open_request("x");
    state.active_tab_index = 0;
    detach_collection_tabs(*c);
    EXPECT_EQ(tabs_text(), "x");
    // The active tab had no left neighbour. The selection does not jump to x on the right,
    // although x is still open.
    EXPECT_EQ(state.active_tab_index, -1);
}

TEST_F(TreeTest, DeleteCollectionKeepsItsRequestTabsAsUnsaved) {
    Collection* c = add_collection("C");
    Collection* k = add_collection("K", c);
    add_collection("O");
    Request& r = add_stored(*k, "r");
    Request& t = open_request("t", &r);
    open_collection(k);
    // A tab that still names C although C no longer holds its request.
    Request& stale = open_request("stale", &r);
    // The new id matches no request under C, so only the collection pointer ties this tab to the
    // tree. Finding tabs by their stored request alone would miss it and leave the pointer
    // dangling after the delete.
    stale.id = ulid_generate();
    stale.collection = c;
    state.active_tab_index = 0;

    delete_collection(*c);

    EXPECT_EQ(top_level(), "O");
    EXPECT_EQ(tabs_text(), "[t] stale");
    EXPECT_EQ(t.collection, nullptr);
    EXPECT_EQ(stale.collection, nullptr);  // no pointer into the freed tree is left
    EXPECT_TRUE(t.is_modified);
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT name FROM collections"),
              "O\n");
    // The session was written: the tabs come back without a collection.
    EXPECT_NE(stored_session().find(R"("collection_id":"")"), std::string::npos);
}

TEST_F(TreeTest, DeleteRequest) {
    Collection* c = add_collection("C");
    add_stored(*c, "a");
    Request& b = add_stored(*c, "b");
    // Taken before the delete, since b refers to the stored request that is about to be removed;
    // the tabs t and t2 are requests of their own and outlive it.
    const Ulid id = b.id;
    Request& t = open_request("t", &b);
    Request& t2 = open_request("t2", &b);
    delete_request(*c, id);
    EXPECT_EQ(names(*c), "a");
    for (Request* r : {&t, &t2}) {
        EXPECT_EQ(r->collection, nullptr);
        EXPECT_TRUE(r->is_modified);
        EXPECT_EQ(r->modification_hash, 0u);
    }
    // Nothing left to delete: nothing happens.
    delete_request(*c, id);
    EXPECT_EQ(names(*c), "a");
}

TEST_F(TreeTest, DeleteEnvironment) {
    struct Case {
        std::int64_t index;
        std::int64_t active;
        const char* selected_before;
        const char* tabs;
        const char* selected_after;  // "" for none
    } cases[] = {
        {1, 3, "E1", "E0 x [y]", ""},       // left of the active tab; the selected one is cleared
        {1, 2, "E0", "E0 [x] y", "E0"},     // the active tab itself: its left neighbour
        {0, 0, "E1", "x E1 y", "E1"},       // the active first tab: no active tab
        {5, 2, "E0", "E0 x [E1] y", "E0"},  // outside the list: nothing
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Environment* e0 = add_environment("E0");
        Environment* e1 = add_environment("E1");
        ws().selected_environment_id = std::string(c.selected_before) == "E0" ? e0->id : e1->id;
        open_environment(e0);
        open_request("x");
        open_environment(e1);
        open_request("y");
        // The tabs are E0, x, E1, y at 0 to 3. In the first row E1's tab at 2 closes, so the
        // active index must drop from 3 to 2 to stay on y.
        state.active_tab_index = c.active;
        delete_environment(c.index);
        EXPECT_EQ(tabs_text(), c.tabs) << c.index;
        // Stays empty when no remaining environment has the selected id, which is how a cleared
        // selection is recognised.
        std::string selected;
        for (auto& e : ws().environments) {
            if (e->id == ws().selected_environment_id) selected = e->name;
        }
        EXPECT_EQ(selected, c.selected_after) << c.index;
        // A closed tab must leave the recently used list too, so both lists keep the same length.
        EXPECT_EQ(state.mru.size(), state.tabs.size());
    }
}

TEST_F(TreeTest, DeleteWorkspace) {
    struct Case {
        std::int64_t deleted;
        std::int64_t active_before;
        std::int64_t active_after;
    } cases[] = {
        {1, 2, 1},             // before the active one
        {2, 2, 1},             // the active last one: the previous
        {1, 1, 1},             // the active one with another after it: the next at the same index
        {2, 0, 0}, {0, 1, 1},  // the first workspace is never deleted
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // The fixture already supplies workspace 0, so W1 and W2 get the indices 1 and 2. Deleting
        // 1 while 2 is active moves W2 down to 1, and the active index has to follow it.
        add_workspace("W1");
        add_workspace("W2");
        state.records.active_workspace_index = c.active_before;
        delete_workspace(c.deleted);
        EXPECT_EQ(state.records.active_workspace_index, c.active_after)
            << c.deleted << " " << c.active_before;
        // Deleting index 0 is refused and leaves all three; each other row removes exactly one.
        EXPECT_EQ(state.records.workspaces.size(), c.deleted == 0 ? 3u : 2u);
    }
}

TEST_F(TreeTest, DeleteWorkspaceDetachesItsTabs) {
    add_workspace("W1");
    Collection* c = add_collection("C", nullptr, 1);
    Request& r = add_stored(*c, "r");
    Environment* e = add_environment("E", 1);
    Request& t = open_request("t", &r);
    open_collection(c);
    open_environment(e);
    open_request("x");
    // The tabs are t, C, E, x. The collection and environment tabs close, t stays open without a
    // collection, and x moves from 3 to 1 while remaining active.
    state.active_tab_index = 3;
    delete_workspace(1);
    EXPECT_EQ(tabs_text(), "t [x]");
    EXPECT_EQ(t.collection, nullptr);
    EXPECT_EQ(mru_text(), "t x");
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT count(*) FROM workspaces"),
              "1\n");
}

TEST_F(TreeTest, DeleteWorkspaceDeletesItsStoredCookies) {
    add_workspace("W1");
    save_workspaces();
    const std::string id = ulid_encode(ws(1).id);
    const std::string keep = ulid_encode(ws(0).id);
    for (const std::string& w : {id, keep}) {
        // A tab-separated cookie line in the Netscape file format: domain, subdomain flag, path,
        // secure flag, expiry (0 for a session cookie), name and value. Both workspaces get the
        // same line, so only the workspace id tells the rows apart.
        const std::string sql = "INSERT INTO cookies(workspace_id,line) VALUES('" + w +
                                "','example.test\tFALSE\t/\tFALSE\t0\tc\t1')";
        // Stops the test if a row cannot be inserted; otherwise a missing row for W1 would look
        // the same as one that the delete had removed.
        ASSERT_EQ(sqlite3_exec(state.records.store.get(), sql.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    delete_workspace(1);
    EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db", "SELECT workspace_id FROM cookies"),
              keep + "\n");
}

}  // namespace
}  // namespace tf

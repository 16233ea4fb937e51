// Drops applied to a real store: the moves of collections, requests and environments, the
// refusals, and one save per drop, which updates the moved row and only the few others that
// must shift to make room (rows keep their places, gaps allowed), no two sharing a place.
#include "app/actions/sidebar_drop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "tests/app/actions/actions_store_fixture.h"
#include "tests/support/files.h"
#include "tests/support/store_watch.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;
using P = SidebarDropPosition;

class SidebarDropTest : public ActionsStoreTest {
protected:
    // A(a1 a2) B C; S holds r0-r3, T holds t0 t1; environments e0 e1 e2.
    void build() {
        a = add_collection("A");
        a1 = add_collection("a1", a);
        a2 = add_collection("a2", a);
        b = add_collection("B");
        c = add_collection("C");
        s = add_collection("S");
        t = add_collection("T");
        for (const char* n : {"r0", "r1", "r2", "r3"}) add_stored(*s, n);
        for (const char* n : {"t0", "t1"}) add_stored(*t, n);
        for (const char* n : {"e0", "e1", "e2"}) add_environment(n);
        save_workspaces();
        sqlite3* db = state.records.store.get();
        watches_.clear();
        for (const char* table : {"collections", "requests", "environments"})
            watches_.push_back(testing::watch_updates(db, table));
        commits_ = 0;  // the watches' tables are no saves
    }
    // The names of the rows the drops updated since the last call (collections, requests,
    // then environments).
    std::string updated() {
        const int commits = commits_;  // emptying the watches' tables is no save
        std::string out;
        for (const auto& w : watches_) out += w();
        commits_ = commits;
        return out;
    }
    Ulid rid(Collection* col, std::size_t i) { return col->requests[i].id; }
    Environment* env(std::size_t i) { return ws().environments[i].get(); }

    SidebarDragState collection_drag(Collection* dragged, Collection* target, P position) {
        SidebarDragState d;
        d.kind = SidebarDragKind::Collection;
        d.collection = dragged;
        d.has_target = true;
        d.position = position;
        d.target_collection = target;
        return d;
    }
    SidebarDragState request_drag(Collection* from, Ulid id, Collection* into_collection,
                                  Collection* target_holder, Ulid target_id, P position) {
        SidebarDragState d;
        d.kind = SidebarDragKind::Request;
        d.collection = from;
        d.request_id = id;
        d.has_target = true;
        d.position = position;
        d.target_collection = into_collection;
        d.target_request_collection = target_holder;
        d.target_request_id = target_id;
        return d;
    }
    SidebarDragState env_drag(Environment* dragged, Environment* target, P position) {
        SidebarDragState d;
        d.kind = SidebarDragKind::Environment;
        d.environment = dragged;
        d.has_target = true;
        d.position = position;
        d.target_environment = target;
        return d;
    }

    // Applies the drop and checks the tree in memory and in the store, and the saves.
    void expect_drop(SidebarDragState drag, bool applied, const std::string& want,
                     const char* label, const std::string& written = "") {
        const std::string before = tree_text(ws()) + " | " + env_text(ws());
        EXPECT_EQ(apply_sidebar_drop(drag), applied) << label;
        EXPECT_FALSE(drag.has_target) << label;
        const std::string after = tree_text(ws()) + " | " + env_text(ws());
        EXPECT_EQ(after, applied ? want : before) << label;
        EXPECT_EQ(commits_, applied ? 1 : 0) << label;
        const Workspace stored = stored_workspace();
        EXPECT_EQ(tree_text(stored) + " | " + env_text(stored), after) << label;
        EXPECT_EQ(updated(), written) << label;
        EXPECT_EQ(testing::shared_places(data_ / "tallowfern.db"), 0) << label;
    }

    Collection *a, *a1, *a2, *b, *c, *s, *t;
    std::vector<std::function<std::string()>> watches_;
};

constexpr const char* ENVS = " | e0 e1 e2";

TEST_F(SidebarDropTest, Collections) {
    struct Case {
        const char* label;
        const char* dragged;
        const char* target;
        P position;
        bool applied;
        const char* tree;
        const char* written;  // the rows updated: the moved one and those shifted for room
    } cases[] = {
        {"before a top-level one", "C", "A", P::Before, true,
         "C A(a1 a2) B S[r0 r1 r2 r3] T[t0 t1]", "C "},
        {"after a top-level one: the fewer side shifts", "A", "C", P::After, true,
         "B C A(a1 a2) S[r0 r1 r2 r3] T[t0 t1]", "S T A "},
        {"into another: last child", "B", "A", P::Into, true,
         "A(a1 a2 B) C S[r0 r1 r2 r3] T[t0 t1]", "B "},
        {"out of its parent", "a1", "B", P::Before, true, "A(a2) a1 B C S[r0 r1 r2 r3] T[t0 t1]",
         "A a1 "},
        {"within its parent", "a1", "a2", P::After, true, "A(a2 a1) B C S[r0 r1 r2 r3] T[t0 t1]",
         "a1 "},
        {"where it already is", "a2", "a1", P::After, true, "A(a1 a2) B C S[r0 r1 r2 r3] T[t0 t1]",
         "a2 "},
        {"into its parent again", "a1", "A", P::Into, true, "A(a2 a1) B C S[r0 r1 r2 r3] T[t0 t1]",
         "a1 "},
        {"onto itself", "A", "A", P::Into, false, "", ""},
        {"into its own child", "A", "a1", P::Into, false, "", ""},
        {"before its own child", "A", "a2", P::Before, false, "", ""},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        build();
        auto by_name = [&](std::string_view n) {
            for (Collection* x : {a, a1, a2, b, c, s, t})
                if (x->name == n) return x;
            return static_cast<Collection*>(nullptr);
        };
        Collection* target = by_name(k.target);
        target->is_expanded = false;
        expect_drop(collection_drag(by_name(k.dragged), target, k.position), k.applied,
                    std::string(k.tree) + ENVS, k.label, k.written);
        EXPECT_EQ(target->is_expanded, k.applied && k.position == P::Into) << k.label;
    }
}

TEST_F(SidebarDropTest, Requests) {
    const Ulid none = ulid_generate();  // an id no request has
    struct Case {
        const char* label;
        std::size_t from;  // index in S
        bool into;         // dropped on a collection row (T, or S with into_own)
        bool into_own;
        bool target_in_t;      // the target request row is in T
        std::size_t target;    // its index
        bool vanished_target;  // its id is gone
        P position;
        bool applied;
        const char* tree;
        const char* written;
    } cases[] = {
        {"upper half of the first: index 0", 2, false, false, false, 0, false, P::Before, true,
         "S[r2 r0 r1 r3] T[t0 t1]", "r2 "},
        {"lower half of the one above: unchanged", 2, false, false, false, 1, false, P::After, true,
         "S[r0 r1 r2 r3] T[t0 t1]", "r2 "},
        {"down after a later one: the index shifts", 0, false, false, false, 2, false, P::After,
         true, "S[r1 r2 r0 r3] T[t0 t1]", "r3 r0 "},
        {"down before a later one", 0, false, false, false, 3, false, P::Before, true,
         "S[r1 r2 r0 r3] T[t0 t1]", "r3 r0 "},
        {"after the last", 1, false, false, false, 3, false, P::After, true,
         "S[r0 r2 r3 r1] T[t0 t1]", "r1 "},
        {"before a request of another collection", 1, false, false, true, 1, false, P::Before, true,
         "S[r0 r2 r3] T[t0 r1 t1]", "t1 r1 "},
        {"after the last of another collection", 1, false, false, true, 1, false, P::After, true,
         "S[r0 r2 r3] T[t0 t1 r1]", "r1 "},
        {"into another collection: its end", 1, true, false, false, 0, false, P::Into, true,
         "S[r0 r2 r3] T[t0 t1 r1]", "r1 "},
        {"into its own collection: its end", 1, true, true, false, 0, false, P::Into, true,
         "S[r0 r2 r3 r1] T[t0 t1]", "r1 "},
        {"onto itself", 1, false, false, false, 1, false, P::After, false, "", ""},
        {"onto a request that is gone", 1, false, false, false, 0, true, P::Before, false, "", ""},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        build();
        const Ulid id = rid(s, k.from);
        Request& tab = open_request("tab", &s->requests[k.from]);
        t->is_expanded = s->is_expanded = false;
        Collection* holder = k.target_in_t ? t : s;
        const Ulid target_id = k.vanished_target ? none : rid(holder, k.target);
        SidebarDragState drag = k.into
                                    ? request_drag(s, id, k.into_own ? s : t, nullptr, {}, P::Into)
                                    : request_drag(s, id, nullptr, holder, target_id, k.position);
        expect_drop(drag, k.applied, "A(a1 a2) B C " + std::string(k.tree) + ENVS, k.label,
                    k.written);
        // An open tab of the request follows it to its new collection.
        EXPECT_EQ(tab.collection, find_request_in(*t, id) ? t : s) << k.label;
        EXPECT_EQ(t->is_expanded, k.applied && k.into && !k.into_own) << k.label;
    }
}

TEST_F(SidebarDropTest, Environments) {
    struct Case {
        const char* label;
        std::size_t dragged, target;
        P position;
        bool applied;
        const char* envs;
        const char* written;
    } cases[] = {
        {"lower half of the last: to the end", 0, 2, P::After, true, "e1 e2 e0", "e0 "},
        {"upper half of the first", 2, 0, P::Before, true, "e2 e0 e1", "e2 "},
        {"after the one before it: unchanged", 1, 0, P::After, true, "e0 e1 e2", "e1 "},
        {"before the one after it: unchanged", 1, 2, P::Before, true, "e0 e1 e2", "e1 "},
        {"onto itself", 1, 1, P::After, false, "", ""},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        build();
        expect_drop(env_drag(env(k.dragged), env(k.target), k.position), k.applied,
                    std::string("A(a1 a2) B C S[r0 r1 r2 r3] T[t0 t1] | ") + k.envs, k.label,
                    k.written);
    }
}

// Targets that vanished after the frame that recorded them: nothing moves, nothing is saved,
// and the dragged environment keeps its place.
TEST_F(SidebarDropTest, VanishedItemsAreRefused) {
    build();
    Collection loose;  // linked nowhere in the workspace
    Environment stray;
    const Ulid r1 = rid(s, 1);
    const SidebarDragState cases[] = {
        collection_drag(&loose, a, P::Into),
        collection_drag(b, &loose, P::Before),
        request_drag(s, r1, &loose, nullptr, {}, P::Into),
        request_drag(&loose, r1, t, nullptr, {}, P::Into),
        request_drag(s, ulid_generate(), t, nullptr, {}, P::Into),
        request_drag(s, r1, nullptr, &loose, {}, P::Before),
        env_drag(env(1), &stray, P::After),
        env_drag(&stray, env(1), P::After),
        [] {
            SidebarDragState none;
            none.has_target = true;
            return none;
        }(),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expect_drop(cases[i], false, "", ("case " + std::to_string(i)).c_str());
    }
    SidebarDragState no_target = collection_drag(c, a, P::Before);
    no_target.has_target = false;
    EXPECT_FALSE(apply_sidebar_drop(no_target));
    EXPECT_EQ(commits_, 0);
}

// The drop is consumed by the first caller: a second call in the same frame (the list and
// the sidebar both passing it on) neither moves nor saves again.
TEST_F(SidebarDropTest, OneDropMovesOnce) {
    build();
    SidebarDragState drag = request_drag(s, rid(s, 0), nullptr, s, rid(s, 2), P::After);
    EXPECT_TRUE(apply_sidebar_drop(drag));
    EXPECT_FALSE(apply_sidebar_drop(drag));
    EXPECT_EQ(tree_text(ws()), "A(a1 a2) B C S[r1 r2 r0 r3] T[t0 t1]");
    EXPECT_EQ(commits_, 1);

    SidebarDragState into = collection_drag(c, a, P::Into);
    EXPECT_TRUE(apply_sidebar_drop(into));
    EXPECT_FALSE(apply_sidebar_drop(into));
    EXPECT_EQ(tree_text(ws()), "A(a1 a2 C) B S[r1 r2 r0 r3] T[t0 t1]");
    EXPECT_EQ(commits_, 2);
}

}  // namespace
}  // namespace tf

/*
 * Puts records and open tabs straight into the shared `state` for the tab tests and turns the
 * result back into short texts to compare. SetUp loads a real store first; the add_ helpers then
 * append records to that state and note each one, so that the next save writes its row. The open_
 * helpers append to state.tabs and state.mru together, since mru refers to tabs by serial, and
 * leave state.active_tab_index to the test. reload_stored is the one helper that saves and loads
 * again in the middle of a test.
 */
#include "tests/support/tabs_fixture.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/actions/session_schedule.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "tests/support/app_state_check.h"

namespace tf::testing {

void TabsTest::SetUp() {
    DataFolderTest::SetUp();
    load_workspaces();  // opens and loads the store, seeds the default workspace
    ASSERT_TRUE(state.records.store_loaded);
    // ws() with its default index 0 counts on this workspace. A fatal failure in SetUp makes
    // GoogleTest skip the test body, so no case runs on an empty list.
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    session_save_arm();
}

void TabsTest::TearDown() {
    // Whatever a test did to the tabs, it must leave them consistent.
    EXPECT_TRUE(app_state_invariants_hold());
    DataFolderTest::TearDown();
}

void TabsTest::add_workspace(std::string_view name) {
    Workspace w;
    w.id = ulid_generate();
    w.name = std::string(name);
    state.records.workspaces.push_back(std::move(w));
    // Records made here stand for stored ones: the next save writes them.
    note_workspace_row(state.records.workspaces.back());
}

// Children form a list owned from the front: parent->first owns the first child and each `next`
// owns the following sibling, while `parent`, `prev` and `last` are plain pointers. `workspace`
// counts only for a top collection; with a parent it is ignored.
Collection* TabsTest::add_collection(std::string_view name, Collection* parent,
                                     std::size_t workspace) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::string(name);
    // Taken before `c` is moved into its owner; the links, the note and the return value need the
    // pointer afterwards.
    Collection* raw = c.get();
    if (parent) {
        raw->parent = parent;
        if (parent->last) {
            // With A already the last child and B added: B.prev = A, A.next takes B, then
            // parent->last = B. `last` has to move on after these two steps, because both still
            // reach A through it.
            raw->prev = parent->last;
            parent->last->next = std::move(c);
        } else {
            parent->first = std::move(c);
        }
        parent->last = raw;
    } else {
        ws(workspace).collections.push_back(std::move(c));
    }
    note_collection_row(*raw);
    return raw;
}

Request& TabsTest::add_stored(Collection& c, std::string_view name, std::string_view url) {
    Request r;
    r.id = ulid_generate();
    r.name = std::string(name);
    r.url = std::string(url);
    r.collection = &c;
    // Hashed once the fields are filled in, so that the hash describes the request as stored.
    r.modification_hash = hash_request(r);
    c.requests.push_back(std::move(r));
    note_request_row(c, c.requests.back());
    return c.requests.back();
}

// The row and the content go to the store by separate calls: save_workspaces writes the noted row,
// store_write_request_content the rest.
const Request& TabsTest::reload_stored(Collection& c, const Request& r) {
    note_request_row(c, r);
    save_workspaces();
    store_write_request_content(state.records.store.get(), r);
    // Copied out before restart_state resets the records that `r` belongs to; the id is what finds
    // the request again after the load. Use the returned reference from then on, not `c` or `r`.
    const Ulid id = r.id;
    restart_state();
    load_workspaces();
    EXPECT_TRUE(state.records.store_loaded);
    session_save_arm();
    const Request* stored = find_request_anywhere(id);
    EXPECT_NE(stored, nullptr);
    return *stored;
}

Environment* TabsTest::add_environment(std::string_view name, std::size_t workspace) {
    auto e = std::make_unique<Environment>();
    e->id = ulid_generate();
    e->name = std::string(name);
    ws(workspace).environments.push_back(std::move(e));
    note_environment_row(ws(workspace), *ws(workspace).environments.back());
    return ws(workspace).environments.back().get();
}

// The tab gets a request of its own, so edits to the returned reference do not touch `stored`.
// Sharing the id is what ties the two together.
Request& TabsTest::open_request(std::string_view name, const Request* stored, bool modified) {
    auto r = std::make_unique<Request>();
    if (stored) {
        copy_request_data(*r, *stored);
        r->id = stored->id;
        r->name = std::string(name);
    } else {
        r->id = ulid_generate();
        r->name = std::string(name);
        r->modification_hash = hash_request(*r);
    }
    if (modified) {
        r->url += "/edited";
        r->is_modified = hash_request(*r) != r->modification_hash;
    }
    TabItem tab;
    tab.kind = TabKind::Request;
    tab.request = std::move(r);
    state.tabs.push_back(std::move(tab));
    state.mru.push_back(state.tabs.back().serial);
    return *state.tabs.back().request;
}

void TabsTest::open_collection(Collection* c) {
    TabItem tab;
    tab.kind = TabKind::Collection;
    tab.collection = c;
    // The serial is read before the tab is moved into the list. The tab only points at the
    // collection, which must outlive it.
    state.mru.push_back(tab.serial);
    state.tabs.push_back(std::move(tab));
}

void TabsTest::open_environment(Environment* e) {
    TabItem tab;
    tab.kind = TabKind::Environment;
    tab.environment = e;
    state.mru.push_back(tab.serial);
    state.tabs.push_back(std::move(tab));
}

std::string TabsTest::tab_name(const TabItem& t) {
    switch (t.kind) {
        case TabKind::Request:
            return t.request->name;
        case TabKind::Collection:
            return t.collection->name;
        case TabKind::Environment:
            return t.environment->name;
        case TabKind::None:
            break;
    }
    return "?";
}

// Tabs a, b, c with active index 1 give "a [b] c"; an index outside the list, such as -1, gives no
// brackets at all.
std::string TabsTest::tabs_text() {
    std::string out;
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        if (!out.empty()) out += ' ';
        const bool active = static_cast<std::int64_t>(i) == state.active_tab_index;
        out += active ? "[" + tab_name(state.tabs[i]) + "]" : tab_name(state.tabs[i]);
    }
    return out;
}

std::string TabsTest::mru_text() {
    std::string out;
    for (const std::int64_t serial : state.mru) {
        if (!out.empty()) out += ' ';
        // A serial with no open tab stays "?", so a stale entry in state.mru shows up in the
        // compared text.
        std::string name = "?";
        for (const TabItem& t : state.tabs) {
            if (t.serial == serial) name = tab_name(t);
        }
        out += name;
    }
    return out;
}

std::string TabsTest::names(const Collection& c) {
    std::string out;
    for (const Request& r : c.requests) out += (out.empty() ? "" : " ") + r.name;
    return out;
}

}  // namespace tf::testing

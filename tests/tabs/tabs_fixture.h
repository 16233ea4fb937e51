// A loaded store with one workspace, and helpers that build collections, stored requests and
// open tabs by name, so that the case tables can speak in names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/workspaces_load.h"
#include "app/store/repository.h"
#include "tests/session/session_fixture.h"

namespace tf::testing {

// Gives each test a loaded store with one workspace, then lets the test fill the global state by
// name. The add helpers put collections, requests and environments into the stored model; the open
// helpers append a tab to state.tabs and its payload pointer to state.mru, so the tab opened last
// is also the most recent. No helper sets state.active_tab_index, so a test that cares about the
// active tab sets it itself. The text helpers turn the result back into names for comparison.
class TabsTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        load_workspaces();  // opens and loads the store, seeds the default workspace
        ASSERT_TRUE(state.store_loaded);
        ASSERT_EQ(state.workspaces.size(), 1u);
        // Reached only when both checks above hold, because a failed ASSERT returns from SetUp.
        session_save_arm();
    }

    Workspace& ws(std::size_t i = 0) { return state.workspaces[i]; }
    void add_workspace(std::string_view name) {
        Workspace w;
        w.id = ulid_generate();
        w.name = std::string(name);
        state.workspaces.push_back(std::move(w));
    }

    // With a parent, the new collection goes to the end of its child list and `workspace` is
    // ignored; without one it becomes a top-level collection of that workspace. Adding A and then
    // B under P leaves P.first owning A, A.next owning B, B.prev pointing to A and P.last to B.
    Collection* add_collection(std::string_view name, Collection* parent = nullptr,
                               std::size_t workspace = 0) {
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = std::string(name);
        // Taken before either move below, since `c` is empty afterwards.
        Collection* raw = c.get();
        if (parent) {
            raw->parent = parent;
            if (parent->last) {
                raw->prev = parent->last;
                parent->last->next = std::move(c);
            } else {
                parent->first = std::move(c);
            }
            parent->last = raw;
        } else {
            ws(workspace).collections.push_back(std::move(c));
        }
        return raw;
    }

    Request& add_stored(Collection& c, std::string_view name, std::string_view url = "") {
        Request r;
        r.id = ulid_generate();
        r.name = std::string(name);
        r.url = std::string(url);
        r.collection = &c;
        // Hashed once the fields are filled in, as the baseline that later edits are compared
        // with.
        r.modification_hash = hash_request(r);
        c.requests.push_back(std::move(r));
        return c.requests.back();
    }

    Environment* add_environment(std::string_view name, std::size_t workspace = 0) {
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = std::string(name);
        ws(workspace).environments.push_back(std::move(e));
        return ws(workspace).environments.back().get();
    }

    // A request tab opened from `stored` (a copy with the same id), or a fresh unsaved one.
    Request& open_request(std::string_view name, const Request* stored = nullptr,
                          bool modified = false) {
        auto r = std::make_unique<Request>();
        if (stored) {
            copy_request_data(*r, *stored);
            r->id = stored->id;
            r->name = std::string(name);
        } else {
            r->id = ulid_generate();
            r->name = std::string(name);
            // The baseline has to precede the edit below, or the comparison would find no
            // difference.
            r->modification_hash = hash_request(*r);
        }
        if (modified) {
            r->url += "/edited";
            // Computed rather than forced to true, so the flag agrees with the hashes; a URL of
            // "/a" becomes "/a/edited" first.
            r->is_modified = hash_request(*r) != r->modification_hash;
        }
        TabItem tab;
        tab.kind = TabKind::Request;
        tab.request = std::move(r);
        state.tabs.push_back(std::move(tab));
        // Read from the stored tab, because `r` and `tab` have both been moved from.
        state.mru.push_back(state.tabs.back().payload());
        return *state.tabs.back().request;
    }
    // The tab only points at the collection, which stays owned by the workspace or its parent; `c`
    // must not be null if tab_name is to read it.
    void open_collection(Collection* c) {
        TabItem tab;
        tab.kind = TabKind::Collection;
        tab.collection = c;
        state.tabs.push_back(std::move(tab));
        state.mru.push_back(c);
    }
    void open_environment(Environment* e) {
        TabItem tab;
        tab.kind = TabKind::Environment;
        tab.environment = e;
        state.tabs.push_back(std::move(tab));
        state.mru.push_back(e);
    }

    static std::string tab_name(const TabItem& t) {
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
    // The open tabs as "name name ...", the active one in brackets.
    static std::string tabs_text() {
        std::string out;
        for (std::size_t i = 0; i < state.tabs.size(); ++i) {
            if (!out.empty()) out += ' ';
            // The signed cast lets a negative index match no tab, so nothing is bracketed. With
            // tabs A and B, index 1 gives "A [B]".
            const bool active = static_cast<std::int64_t>(i) == state.active_tab_index;
            out += active ? "[" + tab_name(state.tabs[i]) + "]" : tab_name(state.tabs[i]);
        }
        return out;
    }
    // state.mru as names, least recent first.
    static std::string mru_text() {
        std::string out;
        for (const void* p : state.mru) {
            if (!out.empty()) out += ' ';
            // Stays "?" when no open tab has this payload, which makes a leftover entry visible.
            // The pointer is only compared, not dereferenced.
            std::string name = "?";
            for (const TabItem& t : state.tabs) {
                if (t.payload() == p) name = tab_name(t);
            }
            out += name;
        }
        return out;
    }
    static std::string names(const Collection& c) {
        std::string out;
        // Lists the collection's own requests in stored order; those of child collections are left
        // out.
        for (const Request& r : c.requests) out += (out.empty() ? "" : " ") + r.name;
        return out;
    }
};

}  // namespace tf::testing

// The sidebar and cookie actions against a real store: a loaded store with one workspace
// (tests/tabs), session saving off so that every commit counted is a save of the
// workspaces, and the tree read back from the store file as text.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/actions/cookie_jars.h"
#include "app/store/repository.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {

class ActionsStoreTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        session_schedule_reset();  // session saving off
        sqlite3_commit_hook(state.records.store.get(), count_commit, &commits_);
    }
    void TearDown() override {
        cookie_jars_destroy();
        if (state.records.store.get())
            sqlite3_commit_hook(state.records.store.get(), nullptr, nullptr);
        TabsTest::TearDown();
    }
    static int count_commit(void* counter) {
        ++*static_cast<int*>(counter);
        return 0;
    }

    // "A(a1 a2[r0 r1]) B[x]": collections in order with their children in parentheses and
    // their requests in brackets.
    static std::string tree_text(const Workspace& w) {
        std::string out;
        struct Item {
            const Collection* c;
            bool close;
        };
        std::vector<Item> stack;
        for (auto it = w.collections.rbegin(); it != w.collections.rend(); ++it)
            stack.push_back({it->get(), false});
        bool first = true;
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            if (item.close) {
                out += ')';
                continue;
            }
            if (!first && out.back() != '(') out += ' ';
            first = false;
            out += item.c->name;
            if (!item.c->requests.empty()) {
                out += '[';
                for (std::size_t i = 0; i < item.c->requests.size(); ++i)
                    out += (i ? " " : "") + item.c->requests[i].name;
                out += ']';
            }
            if (item.c->first) {
                out += '(';
                stack.push_back({item.c, true});
                std::vector<const Collection*> kids;
                for (const Collection* k = item.c->first.get(); k; k = k->next.get())
                    kids.push_back(k);
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    stack.push_back({*it, false});
            }
        }
        return out;
    }
    static std::string env_text(const Workspace& w) {
        std::string out;
        for (const auto& e : w.environments) out += (out.empty() ? "" : " ") + e->name;
        return out;
    }
    // The first workspace as the store file holds it now.
    Workspace stored_workspace() {
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(state.records.store.get(), loaded, active));
        if (loaded.empty()) return {};
        return std::move(loaded.front());
    }

    int commits_ = 0;
};

}  // namespace tf::testing

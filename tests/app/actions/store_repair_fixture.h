// A store as a user leaves it, for the tests of what the program does when SQLite finds it
// damaged: the seed, a start of the program as far as the store goes, and the check that
// saving works again after a rebuild.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/session_save.h"
#include "app/actions/session_startup.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/lifecycle.h"
#include "app/store/cookie_store.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"
#include "tests/support/process.h"
#include "tests/support/store_damage.h"
#include "tests/support/trees.h"

namespace tf::repair {

namespace fs = std::filesystem;

constexpr int REQUESTS = 40;
constexpr int COOKIES = 60;
constexpr int KEPT_VALUES = 30;

inline std::string column(const fs::path& db, const std::string& sql) {
    return test::sqlite_column(db, sql);
}

inline std::int64_t count(const fs::path& db, const std::string& table) {
    return std::stoll(column(db, "SELECT count(*) FROM " + table));
}

class StoreRepairTest : public testing::DataFolderTest {
protected:
    fs::path db() const { return data_ / std::string(STORE_FILE_NAME); }

    std::vector<fs::path> copies() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(data_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("tallowfern.db.damaged-", 0) == 0 &&
                name.find("-wal") == std::string::npos)
                found.push_back(e.path());
        }
        return found;
    }

    // A store as a user leaves it: collections "Users" (40 requests of long URLs and
    // contents of a few KiB each, so that each table spans many pages) and "Orders", two
    // environments, a cookie jar of 60 lines, stored values kept from earlier runs, and open
    // tabs whose session row spans many overflow pages. The tables are written in that order, so
    // the last leaf of each holds the rows written last.
    void seed() {
        open_loaded_store();
        Workspace& w = state.records.workspaces.emplace_back();
        w.id = ulid_generate();
        w.name = "Home";
        Collection& users = *testing::add_top(w, "Users");
        for (int i = 0; i < REQUESTS; ++i) {
            Request& r = testing::add_request(users, "u" + std::to_string(i));
            r.url = "http://127.0.0.1/" + std::string(900, static_cast<char>('a' + i % 26));
            r.body.type = BodyType::Text;
            r.body.text = std::string(3000, static_cast<char>('A' + i % 26));
        }
        Collection& orders = *testing::add_top(w, "Orders");
        for (int i = 0; i < 3; ++i) testing::add_request(orders, "o" + std::to_string(i));
        testing::add_environment(w, "Dev");
        testing::add_environment(w, "Prod");
        save_workspaces();
        ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), users));
        ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), orders));
        std::vector<std::string> lines;
        for (int i = 0; i < COOKIES; ++i) {
            lines.push_back("127.0.0.1\tFALSE\t/\tFALSE\t0\tc" + std::to_string(i) + "\t" +
                            std::string(200, 'v'));
        }
        ASSERT_EQ(store_replace_cookie_lines(state.records.store.get(), w.id, lines),
                  Result_Code::Ok);
        for (int i = 0; i < KEPT_VALUES; ++i) {
            ASSERT_EQ(store_set_meta(state.records.store.get(),
                                     std::string(UNREADABLE_CONTENT_KEY_PREFIX) + std::to_string(i),
                                     std::string(1500, 'k')),
                      Result_Code::Ok);
        }
        new_request_tab();
        Request& tab = *state.tabs.back().request;
        tab.body.type = BodyType::Text;
        for (int i = 0; tab.body.text.size() < 150'000; ++i)
            tab.body.text += "line " + std::to_string(i) + "\n";
        state.active_tab_index = 0;
        session_save_arm();
        persist_session(SessionWrite::Complete);
        restart_state();
    }

    // A start of the program as far as the store goes: the tree, then the saved tabs.
    void start() {
        restart_state();
        load_workspaces();
        session_restore_at_startup();
    }

    // A tab on every request of "Users" (the only tabs), and the session saved.
    void open_every_users_tab() {
        state.tabs.clear();
        state.active_tab_index = -1;
        for (const Request& r : state.records.workspaces.at(0).collections.at(0)->requests)
            open_stored_request(r);
        request_opens_finish();
        persist_session(SessionWrite::Complete);
    }

    // The middle leaf of `table` damaged while the program is closed.
    void damage_middle_leaf(const std::string& table) {
        store_close();
        const std::vector<std::int64_t> leaves = testing::store_pages(db(), table, "leaf");
        ASSERT_GE(leaves.size(), 3u);
        testing::damage_page(db(), leaves.at(leaves.size() / 2));
    }

    // The same under the running program, which goes on with the store open and loaded.
    void damage_contents_while_running() {
        damage_middle_leaf("request_contents");
        ASSERT_TRUE(ensure_store_open());
        store_mark_loaded(state.records.store.get());
        state.records.store_loaded = true;
    }

    // Saving works: a change of the tree and of the tabs is written, no save is told as
    // failed, and the next start finds them without meeting damage again.
    void expect_saving_works() {
        ASSERT_FALSE(state.records.workspaces.empty());
        state.records.workspaces[0].name = "Renamed";
        save_workspaces();
        new_request_tab();
        state.tabs.back().request->url = "http://127.0.0.1/after";
        persist_session(SessionWrite::Complete);
        EXPECT_FALSE(save_health_failure(SaveTarget::Tree).has_value());
        EXPECT_FALSE(save_health_failure(SaveTarget::Session).has_value());
        const std::size_t tabs = state.tabs.size();
        const std::vector<fs::path> before = copies();
        testing::LogCapture logs;
        start();
        EXPECT_FALSE(logs.contains("damaged")) << logs.text();
        EXPECT_FALSE(state.records.store_damaged);
        EXPECT_TRUE(state.records.store_loaded);
        EXPECT_EQ(state.records.workspaces.at(0).name, "Renamed");
        EXPECT_EQ(state.tabs.size(), tabs);
        EXPECT_EQ(copies(), before);
        EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");
    }
};

}  // namespace tf::repair

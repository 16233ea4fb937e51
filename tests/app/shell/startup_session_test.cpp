// Start-up and shutdown with the workspaces and the session: the session survives a restart
// of the start-up and shutdown steps, and a run that could not load the store works on a
// stand-in workspace without writing anything over the store.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/actions/creators.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/app_state.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/startup.h"
#include "app/store/repository.h"
#include "app/store/session.h"
#include "base/log.h"
#include "tests/support/app_state_check.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

using test::read_file;

// First column of every row, one per line, read by a connection of its own that may write.
std::string query(const fs::path& db, const std::string& sql) {
    return test::sqlite_column(db, sql, true);
}

class StartupSessionTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        db_ = data_ / "tallowfern.db";
    }
    // One run of the program without its window: start-up, `body`, shutdown.
    template <typename F>
    void run(F&& body) {
        restart_state();
        ASSERT_TRUE(app_startup());
        body();
        app_shutdown();
    }
    Request& open_tab(std::string_view url) {
        new_request_tab();
        Request& r = *state.tabs.back().request;
        r.url = std::string(url);
        request_mark_edited(r);
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        touch_tab_mru(state.tabs.back().serial);  // as the frame loop does for the active tab
        return r;
    }

    fs::path db_;
};

TEST_F(StartupSessionTest, OpenTabsAndEditsSurviveTheNextStart) {
    run([&] {
        open_tab("http://one");
        save_session_now();
        open_tab("http://two");  // only in the shutdown save
    });
    std::string session;
    run([&] {
        ASSERT_EQ(state.tabs.size(), 2u);
        EXPECT_EQ(state.tabs[0].request->url, "http://one");
        EXPECT_EQ(state.tabs[1].request->url, "http://two");
        EXPECT_TRUE(state.tabs[1].request->is_modified);
        EXPECT_EQ(state.active_tab_index, 1);
        session = store_load_session(state.records.store.get()).value_or("");
    });
    // A start that changes nothing writes the same session back.
    EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), session + "\n");
}

// Ctrl+T saves at once, before the frame loop has made the new tab the most recent one, so
// the stored order lists only the tabs that were active before. A restart still brings back
// every tab, and the tabs missing from the order come first until the frame loop touches the
// active one.
TEST_F(StartupSessionTest, ATabMissingFromTheStoredOrderStillComesBack) {
    run([&] {
        open_tab("http://one");
        open_tab("http://two");
        new_focused_request_tab();  // Ctrl+T's own steps, without a frame after them
        ASSERT_EQ(state.active_tab_index, 2);
        state.tabs[2].request->url = std::string("http://three");
        save_session_now();
        EXPECT_NE(query(db_, "SELECT value FROM meta WHERE key='session'").find(R"("mru":[0,1])"),
                  std::string::npos);
    });
    run([&] {
        ASSERT_EQ(state.tabs.size(), 3u);
        EXPECT_EQ(state.tabs[2].request->url, "http://three");
        EXPECT_EQ(state.active_tab_index, 2);
        const std::vector<std::int64_t> order = {state.tabs[2].serial, state.tabs[0].serial,
                                                 state.tabs[1].serial};
        EXPECT_EQ(state.mru, order);
        EXPECT_TRUE(testing::app_state_invariants_hold());
        touch_tab_mru(state.tabs[2].serial);  // the first frame
        const std::vector<std::int64_t> after = {order[1], order[2], order[0]};
        EXPECT_EQ(state.mru, after);
        EXPECT_TRUE(testing::app_state_invariants_hold({.active_tab_most_recent = true}));
    });
}

TEST_F(StartupSessionTest, ARunWithoutTheStoreWorksOnAStandInAndWritesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& root, const fs::path& db);
        const char* logged;
    } cases[] = {
        {"the store cannot be read",
         [](const fs::path&, const fs::path& db) {
             ASSERT_EQ(query(db, "ALTER TABLE workspaces RENAME COLUMN name TO x"), "");
         },
         "Failed to load workspaces from the local store"},
        {"a server instance is set",
         [](const fs::path& root, const fs::path&) {
             std::ofstream(root / "data" / "tallowfern" / "config.json")
                 << R"({"active_instance":{"name":"s","host":"h","port":"1","access_token":"t","user_email":"u"}})";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        run([&] {
            open_tab("http://kept");
            state.records.workspaces[0].name = "Mine";
            save_workspaces();
        });
        c.spoil(root_, db_);
        const std::string session = query(db_, "SELECT value FROM meta WHERE key='session'");
        const std::string workspaces = query(db_, "SELECT id FROM workspaces");
        ASSERT_NE(session, "");
        const std::string bytes = read_file(db_);

        run([&] {
            ASSERT_EQ(state.records.workspaces.size(), 1u);
            EXPECT_EQ(state.records.workspaces[0].name, "Personal Workspace");  // a stand-in
            EXPECT_FALSE(state.records.store_loaded);
            const std::string log = read_file(root_ / "tallowfern.log");
            EXPECT_NE(log.find("working on an unsaved default workspace"), std::string::npos)
                << log;
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            // Whatever this run does stays out of the store.
            open_tab("http://lost-on-purpose");
            save_session_now();
            state.records.workspaces[0].name = "Other";
            save_workspaces();
            // Saving a request into a collection writes its content beside the tree.
            create_collection("Saved here", nullptr);
            create_collection_request(*state.records.workspaces[0].collections.back());
            Request& saved = *state.tabs.back().request;
            saved.body.type = BodyType::Text;
            saved.body.text = "not for the store";
            request_mark_edited(saved);
            ASSERT_TRUE(save_request_tab(saved));
        });
        EXPECT_EQ(query(db_, "SELECT value FROM meta WHERE key='session'"), session);
        EXPECT_EQ(query(db_, "SELECT id FROM workspaces"), workspaces);
        EXPECT_TRUE(read_file(db_) == bytes) << "the store changed";
    }
}

TEST_F(StartupSessionTest, AStoreThatCannotBeOpenedStillStarts) {
    fs::create_directories(db_);  // a folder where the file should be
    run([&] {
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        EXPECT_EQ(state.records.store.get(), nullptr);
        open_tab("http://x");
        save_session_now();
    });
    EXPECT_TRUE(fs::is_directory(db_));
    EXPECT_NE(read_file(root_ / "tallowfern.log").find("working on an unsaved default workspace"),
              std::string::npos);
}

}  // namespace
}  // namespace tf

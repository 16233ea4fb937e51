// A store damaged on purpose, one kind of page at a time, met at the start or while the
// program runs: the damaged file is kept aside once, a new store takes its place with every
// row that still reads, the user is told what was left out, and saving works again, also
// after the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/actions/collection_copies.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_startup.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/cookies.h"
#include "app/model/lifecycle.h"
#include "app/store/cookie_store.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "app/store/store_rebuild.h"
#include "tests/app/actions/store_repair_fixture.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"
#include "tests/support/process.h"
#include "tests/support/store_damage.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

using testing::DataFolderTest;
namespace fs = std::filesystem;

using repair::column;
using repair::COOKIES;
using repair::count;
using repair::REQUESTS;
using repair::StoreRepairTest;

// Each kind of damage, how the program meets it, and what the new store keeps.
TEST_F(StoreRepairTest, EachKindOfDamageIsRebuiltFromWhatReadsAndSavingWorksAgain) {
    enum class Page { Middle, Last, SessionChain };
    struct Lost {  // rows the new store lacks, as a multiple of the damaged page's rows
        int requests, contents, cookies, values;
    };
    struct Case {
        const char* name;
        const char* table;
        Page page;
        std::function<void()> meet;  // what meets the damage after the start
        Lost lost;
        std::vector<std::string> missing_requests, missing_contents;
        bool tabs_back;
    };
    const std::vector<Case> cases = {
        {"a requests page, found by the load",
         "requests",
         Page::Middle,
         [] {},
         {1, 1, 0, 0},
         {"Users"},
         {},
         true},
        {"a request_contents page, found by the next save of the tree",
         "request_contents",
         Page::Middle,
         [] { save_workspaces(); },
         {0, 1, 0, 0},
         {},
         {"Users"},
         true},
        {"a cookies page, found when the jar is read",
         "cookies",
         Page::Middle,
         [] { ASSERT_NE(cookie_jar_for_workspace(state.records.workspaces.at(0)), nullptr); },
         {0, 0, 1, 0},
         {},
         {},
         true},
        {"the meta page of the tabs, found when they are read",
         "meta",
         Page::Last,
         [] {},
         {0, 0, 0, 1},
         {},
         {},
         false},
        {"session overflow pages, found when the tabs are read",
         "meta",
         Page::SessionChain,
         [] {},
         {0, 0, 0, 0},
         {},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        testing::reset_app_state();
        seed();
        if (HasFatalFailure()) return;
        const std::int64_t requests = count(db(), "requests");
        const std::int64_t contents = count(db(), "request_contents");
        const std::int64_t cookies = count(db(), "cookies");
        const std::int64_t values = count(db(), "meta");
        std::int64_t rows = 0;  // on the damaged page
        if (c.page == Page::SessionChain) {
            const std::vector<std::int64_t> chain = testing::store_pages(db(), "meta", "overflow");
            ASSERT_GT(chain.size(), 20u);
            testing::damage_page(db(), chain[chain.size() / 2]);
        } else {
            const std::vector<std::int64_t> leaves = testing::store_pages(db(), c.table, "leaf");
            ASSERT_GT(leaves.size(), 2u) << c.table;
            const std::int64_t page =
                c.page == Page::Last ? leaves.back() : leaves[leaves.size() / 2];
            rows = testing::store_leaf_cells(db(), c.table, page);
            ASSERT_GT(rows, 0);
            testing::damage_page(db(), page);
        }
        const std::string damaged = test::read_file(db());

        testing::LogCapture logs;
        start();
        c.meet();
        EXPECT_TRUE(logs.contains("is damaged; it is rebuilt from what can still be read"))
            << logs.text();
        EXPECT_FALSE(state.records.store_damaged);
        EXPECT_TRUE(state.records.store_loaded);
        const std::optional<StoreRepairState> notice = take_repair_notice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->rebuilt);
        // The damaged file, once, as it was.
        const std::vector<fs::path> kept = copies();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(notice->copy, kept[0].string());
        EXPECT_TRUE(test::read_file(kept[0]) == damaged);
        EXPECT_FALSE(fs::exists(db().string() + std::string(STORE_REBUILD_SUFFIX)));
        EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");

        // What the new store lacks: the rows of the damaged page (a request left out takes
        // its content row along), no other.
        EXPECT_EQ(requests - count(db(), "requests"), c.lost.requests * rows);
        EXPECT_EQ(contents - count(db(), "request_contents"), c.lost.contents * rows);
        EXPECT_EQ(cookies - count(db(), "cookies"), c.lost.cookies * rows);
        EXPECT_EQ(count(db(), "workspaces"), 1);
        EXPECT_EQ(count(db(), "collections"), 2);
        EXPECT_EQ(notice->collections_missing_requests, c.missing_requests);
        EXPECT_EQ(notice->collections_missing_contents, c.missing_contents);
        EXPECT_EQ(notice->cookies_left_out, c.lost.cookies > 0);
        EXPECT_EQ(notice->values_left_out, c.lost.values * rows);
        if (c.page == Page::SessionChain) {
            // The tab's content, whose pages were damaged, gives way to what could be read of
            // it, kept under a key of its own; the document and its order row are copied and
            // written again at once. The user is told which tab could not be read, and where
            // what could be read of it is.
            EXPECT_EQ(values - count(db(), "meta"), 0) << column(db(), "SELECT key FROM meta");
            const std::string kept =
                column(db(), "SELECT key FROM meta WHERE key LIKE 'session.unreadable.%'");
            ASSERT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
            const std::optional<UnreadTabsNotice> told = session_take_unread_tabs_notice();
            ASSERT_TRUE(told.has_value());
            EXPECT_EQ(told->names, std::vector<std::string>{"Untitled"});
            EXPECT_EQ(told->kept_keys, std::vector<std::string>{kept.substr(0, kept.size() - 1)});
            EXPECT_FALSE(session_take_unreadable_notice().has_value());
        } else if (c.tabs_back) {
            EXPECT_EQ(values - count(db(), "meta"), c.lost.values * rows);
        } else {
            // The tabs are written to the new store at once: the document and its order row.
            EXPECT_EQ(values - count(db(), "meta"), c.lost.values * rows - 2);
        }
        EXPECT_EQ(state.tabs.size(), c.tabs_back ? 1u : 0u);

        expect_saving_works();
        restart_state();
    }
}

// A damaged page of an index the start-up load reads through (every table row still reads):
// the rows are found from their tables' own trees, so the new store holds all of them and the
// user is told that everything was kept.
TEST_F(StoreRepairTest, ADamagedIndexLosesNoRowAtTheStart) {
    for (const char* index : {"idx_requests_collection", "idx_collections_workspace",
                              "idx_environments_workspace", "sqlite_autoindex_meta_1"}) {
        SCOPED_TRACE(index);
        fs::remove_all(data_);
        testing::reset_app_state();
        seed();
        if (HasFatalFailure()) return;
        const char* tables[] = {"workspaces",   "collections", "requests", "request_contents",
                                "environments", "cookies",     "meta"};
        std::vector<std::int64_t> rows;
        for (const char* t : tables) rows.push_back(count(db(), t));
        const std::string names = column(db(), "SELECT name FROM requests ORDER BY name");
        const std::vector<std::int64_t> leaves = testing::store_pages(db(), index, "leaf");
        ASSERT_FALSE(leaves.empty());
        testing::damage_page(db(), leaves.front());

        testing::LogCapture logs;
        start();
        EXPECT_TRUE(logs.contains("is damaged; it is rebuilt from what can still be read"))
            << logs.text();
        const std::optional<StoreRepairState> notice = take_repair_notice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->rebuilt);
        EXPECT_TRUE(notice->collections_missing_requests.empty());
        EXPECT_TRUE(notice->collections_missing_contents.empty());
        EXPECT_FALSE(notice->cookies_left_out);
        EXPECT_EQ(notice->values_left_out, 0);
        for (std::size_t t = 0; t < std::size(tables); ++t)
            EXPECT_EQ(count(db(), tables[t]), rows[t]) << tables[t];
        EXPECT_EQ(column(db(), "SELECT name FROM requests ORDER BY name"), names);
        EXPECT_EQ(state.records.workspaces.at(0).collections.at(0)->requests.size(),
                  std::size_t(REQUESTS));
        EXPECT_EQ(state.tabs.size(), 1u);
        EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");
        expect_saving_works();
        restart_state();
    }
}

// A page damaged under a running program (the file changed on disk after the load): the
// next save meets it, and the new store is written from the tree in memory, so nothing of
// the tree is lost; the save itself is in it. The same when the save is written by the
// store's writer thread: its failure reaches the main thread, which rebuilds the store while
// the writer holds no connection to the file.
TEST_F(StoreRepairTest, DamageMetWhileRunningLosesNothingOfTheTreeInMemory) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "written by the writer thread" : "written at once");
        fs::remove_all(data_);
        testing::reset_app_state();
        seed();
        if (HasFatalFailure()) return;
        start();
        ASSERT_TRUE(state.records.store_loaded);
        const std::int64_t requests = count(db(), "requests");
        // The file is damaged while the program holds the records: the next connection
        // meets it.
        store_close();
        const std::vector<std::int64_t> leaves = testing::store_pages(db(), "requests", "leaf");
        testing::damage_page(db(), leaves.at(leaves.size() / 2));
        ASSERT_TRUE(ensure_store_open());
        store_mark_loaded(state.records.store.get());
        state.records.store_loaded = true;
        if (threaded) start_store_writer(nullptr);

        testing::LogCapture logs;
        state.records.workspaces[0].collections[1]->name = "Orders renamed";
        save_workspaces();
        if (threaded) {
            store_writer_flush();
            store_writer_report();
        }
        EXPECT_TRUE(logs.contains("is damaged; it is rebuilt from what can still be read"))
            << logs.text();
        EXPECT_FALSE(save_health_failure(SaveTarget::Tree).has_value());
        const std::optional<StoreRepairState> notice = take_repair_notice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->rebuilt);
        EXPECT_TRUE(notice->collections_missing_requests.empty());
        EXPECT_TRUE(notice->collections_missing_contents.empty());
        EXPECT_EQ(copies().size(), 1u);
        // A later edit is written by the writer to the new file.
        state.records.workspaces[0].collections[0]->name = "Users renamed";
        note_collection_row(*state.records.workspaces[0].collections[0]);
        save_workspaces();
        if (threaded) {
            stop_store_writer();
            EXPECT_FALSE(store_writer_busy());
        }
        EXPECT_EQ(count(db(), "requests"), requests);
        EXPECT_EQ(column(db(), "SELECT name FROM collections ORDER BY position"),
                  "Users renamed\nOrders renamed\n");
        EXPECT_EQ(count(db(), "cookies"), COOKIES);
        // The tabs were written to the new store at once.
        EXPECT_NE(column(db(), "SELECT length(value) FROM meta WHERE key='session'"), "");
        EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");
        expect_saving_works();
    }
}

// A damaged page of request contents met by what reads or writes a request's content (a save
// of its tab, a duplicate, opening it) has the store rebuilt as the tree's saves do, and the
// save or copy lands in the new store, instead of failing on every try.
TEST_F(StoreRepairTest, DamageMetByAContentSaveACopyOrAnOpenIsRebuilt) {
    struct Case {
        const char* name;
        // Acts on the stored request whose content sits on the damaged page; gives the id
        // whose content must read back, and what it must read.
        std::function<std::pair<Ulid, std::string>(Request&)> act;
    };
    const Case cases[] = {
        {"a save of its tab",
         [](Request& stored) {
             Request& tab = new_request_tab();
             copy_request_data(tab, stored);
             tab.id = stored.id;
             tab.collection = stored.collection;
             tab.body.type = BodyType::Text;
             tab.body.text = "SAVED";
             EXPECT_TRUE(save_request_tab(tab));
             return std::pair{stored.id, std::string("SAVED")};
         }},
        {"a duplicate",
         [](Request& stored) {
             const Request* copy = duplicate_collection_request(*stored.collection, stored.id);
             // The source's content was on the damaged page: the copy has none.
             return std::pair{copy ? copy->id : Ulid(), std::string()};
         }},
        {"opening it",
         [](Request& stored) {
             open_stored_request(stored);
             request_opens_finish();
             EXPECT_EQ(state.tabs.size(), 1u);
             return std::pair{Ulid(), std::string()};
         }},
    };
    for (const bool threaded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (threaded ? ", by the writer thread" : ""));
            fs::remove_all(data_);
            testing::reset_app_state();
            seed();
            if (HasFatalFailure()) return;
            start();
            state.tabs.clear();
            state.active_tab_index = -1;
            damage_contents_while_running();
            if (HasFatalFailure()) return;
            // A request whose content row is on the damaged page.
            Collection& users = *state.records.workspaces.at(0).collections.at(0);
            Request* on_page = nullptr;
            for (Request& r : users.requests) {
                const std::string id = ulid_encode(r.id);
                if (column(db(), "SELECT count(*) FROM request_contents WHERE request_id='" + id +
                                     "' AND length(content_json) > 0") != "1\n") {
                    on_page = &r;
                    break;
                }
            }
            ASSERT_NE(on_page, nullptr);
            if (threaded) start_store_writer(nullptr);

            testing::LogCapture logs;
            const auto [id, body] = c.act(*on_page);
            if (threaded) {
                store_writer_flush();
                store_writer_report();
                stop_store_writer();
            }
            EXPECT_TRUE(logs.contains("is damaged; it is rebuilt from what can still be read"))
                << logs.text();
            EXPECT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
            EXPECT_FALSE(state.records.store_damaged);
            EXPECT_FALSE(save_health_failure(SaveTarget::Contents).has_value());
            EXPECT_FALSE(save_health_failure(SaveTarget::Tree).has_value());
            EXPECT_EQ(column(db(), "PRAGMA integrity_check"), "ok\n");
            if (!id.is_zero()) {
                EXPECT_EQ(column(db(), "SELECT count(*) FROM requests WHERE id='" +
                                           ulid_encode(id) + "'"),
                          "1\n");
                Request read;
                if (body.empty()) {
                    EXPECT_NE(
                        store_read_request_content(state.records.store.get(), id, nullptr, read),
                        ContentRead::Unreadable);
                } else {
                    ASSERT_EQ(
                        store_read_request_content(state.records.store.get(), id, nullptr, read),
                        ContentRead::Loaded);
                    EXPECT_EQ(read.body.text, body);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// Where not even the new store can be written (a full disk), the damaged file stays as it
// is, the user is told why, and every save of the run is told as failed (so the quit box says
// what will be lost); the next run with room rebuilds it.
TEST_F(StoreRepairTest, ARebuildThatCannotBeWrittenSavesNothingAndSaysSo) {
    fs::create_directories(data_);
    test::SmallFilesystem disk(data_, 8 << 20);
    if (!disk.ok()) GTEST_SKIP() << "no small filesystem here: " << disk.why();
    seed();
    const std::vector<std::int64_t> leaves = testing::store_pages(db(), "requests", "leaf");
    testing::damage_page(db(), leaves.at(leaves.size() / 2));
    // An earlier run kept the damaged file aside already: this run needs no room for it.
    ASSERT_TRUE(store_keep_damaged_copy(db()).has_value());
    const std::string damaged = test::read_file(db());
    ASSERT_TRUE(disk.fill());
    // Room for the store's own small files, not for a new store.
    fs::resize_file(data_ / "filler", fs::file_size(data_ / "filler") - (160 << 10));

    start();
    const std::optional<StoreRepairState> notice = take_repair_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_FALSE(notice->rebuilt);
    EXPECT_FALSE(notice->error.empty());
    EXPECT_EQ(notice->copy, copies().at(0).string());
    EXPECT_EQ(store_save_gate(), StoreGate::Damaged);
    // What could be read is shown, the tabs too.
    EXPECT_EQ(state.records.workspaces.at(0).collections.size(), 2u);
    EXPECT_EQ(state.tabs.size(), 1u);
    // Every save says it was not made.
    state.records.workspaces[0].name = "Renamed";
    save_workspaces();
    persist_session(SessionWrite::Complete);
    // A request saved into its collection: its content is lost too, and the quit box says so.
    Request& stored = state.records.workspaces.at(0).collections.at(1)->requests.at(0);
    Request& tab = new_request_tab();
    copy_request_data(tab, stored);
    tab.id = stored.id;
    tab.collection = stored.collection;
    tab.body.text = "typed";
    EXPECT_TRUE(save_request_tab(tab));
    EXPECT_TRUE(tab.is_modified);
    const std::string reason = store_saves_nothing_reason();
    EXPECT_EQ(save_health_failure(SaveTarget::Tree), reason);
    EXPECT_EQ(save_health_failure(SaveTarget::Session), reason);
    EXPECT_EQ(save_health_failure(SaveTarget::Contents), reason);
    restart_state();
    EXPECT_TRUE(test::read_file(db()) == damaged);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_FALSE(fs::exists(db().string() + std::string(STORE_REBUILD_SUFFIX)));

    disk.make_room();
    start();
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(state.records.workspaces.at(0).name, "Home");
    expect_saving_works();
}

}  // namespace
}  // namespace tf

// A store file with one damaged page, loaded and written anew as the program does when it
// finds damage: an index is no guide to which rows exist, so a damaged index page costs no
// row, and a damaged page of a table costs the rows stored on it and no others.
#include "app/store/store_rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/model/lifecycle.h"
#include "app/store/cookie_store.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"
#include "tests/support/store_damage.h"
#include "tests/support/store_folder.h"
#include "tests/support/trees.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr int WORKSPACES = 3;
constexpr int TOP_COLLECTIONS = 6;    // per workspace
constexpr int FOLDERS_PER_TOP = 19;   // nested collections under each top-level one
constexpr int REQUESTS_PER_TOP = 75;  // in the first workspace's top-level collections
constexpr int ENVIRONMENTS = 120;     // per workspace
constexpr int COOKIES = 120;          // per workspace
constexpr int KEPT_VALUES = 300;      // meta rows kept from earlier runs

// What each table holds, one line per row, as the rebuilt store must keep it.
struct TableDump {
    const char* table;
    const char* sql;
};
constexpr TableDump DUMPS[] = {
    {"workspaces", "SELECT id||'|'||name||'|'||selected_environment_id FROM workspaces"},
    {"collections",
     "SELECT id||'|'||workspace_id||'|'||parent_id||'|'||name||'|'||position FROM collections"},
    {"requests", "SELECT id||'|'||collection_id||'|'||name||'|'||url FROM requests"},
    {"request_contents", "SELECT request_id||'|'||content_json FROM request_contents"},
    {"environments",
     "SELECT id||'|'||workspace_id||'|'||name||'|'||content_json FROM environments"},
    {"cookies", "SELECT workspace_id||'|'||line FROM cookies"},
    {"meta", "SELECT key||'|'||value FROM meta WHERE key<>'schema_version'"},
};

std::multiset<std::string> rows_of(const fs::path& db, const char* sql) {
    const std::string text = test::sqlite_column(db, sql);
    std::multiset<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

class StoreRebuild : public testing::StoreFolderTest {
protected:
    fs::path db() const { return data_ / "tallowfern.db"; }

    // A store of three workspaces, each with six collections of nineteen folders, and the
    // first with 450 requests (each with its content row) in its six top-level collections;
    // 120 environments and 120 cookies per workspace, and 300 stored values. Each index and
    // each table spans several pages. The second workspace is the active one.
    void seed() {
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> none;
        Ulid active;
        ASSERT_TRUE(store_load(records_.store.get(), none, active));
        records_.workspaces.resize(WORKSPACES);
        for (int w = 0; w < WORKSPACES; ++w) {
            Workspace& ws = records_.workspaces[w];
            ws.id = ulid_generate();
            ws.name = "W" + std::to_string(w);
            for (int t = 0; t < TOP_COLLECTIONS; ++t) {
                Collection& top =
                    *testing::add_top(ws, "C" + std::to_string(w) + "." + std::to_string(t));
                for (int f = 0; f < FOLDERS_PER_TOP; ++f)
                    testing::add_child(top, top.name + ".f" + std::to_string(f));
                if (w != 0) continue;
                for (int r = 0; r < REQUESTS_PER_TOP; ++r)
                    testing::add_request(top, top.name + ".r" + std::to_string(r));
            }
            for (int e = 0; e < ENVIRONMENTS; ++e)
                testing::add_environment(ws, "E" + std::to_string(w) + "." + std::to_string(e));
            ws.selected_environment_id = ws.environments[1]->id;
        }
        records_.active_workspace_index = 1;
        save_workspaces(records_);
        sqlite3* store = records_.store.get();
        for (const Workspace& ws : records_.workspaces) {
            for (const auto& top : ws.collections)
                ASSERT_TRUE(store_write_collection_contents(store, *top));
            std::vector<std::string> lines;
            for (int i = 0; i < COOKIES; ++i)
                lines.push_back("127.0.0.1\tFALSE\t/\tFALSE\t0\tc" + std::to_string(i) + "\tv");
            ASSERT_EQ(store_replace_cookie_lines(store, ws.id, lines), Result_Code::Ok);
        }
        for (int i = 0; i < KEPT_VALUES; ++i) {
            ASSERT_EQ(
                store_set_meta(
                    store, std::string(UNREADABLE_CONTENT_KEY_PREFIX) + std::to_string(i), "{}"),
                Result_Code::Ok);
        }
        for (Workspace& w : records_.workspaces) destroy_workspace(w);
        records_.workspaces.clear();
        store_close(records_);
    }
};

// One damaged page (or two) at a time: every row that reads is in the rebuilt store; only
// the rows stored on a damaged page of a table are not, and a request takes its content
// row along.
TEST_F(StoreRebuild, ARebuildKeepsEveryRowThatReads) {
    struct Damage {
        const char* tree;  // a table or an index
        bool last;         // its last leaf, else its middle one
    };
    struct Case {
        std::vector<Damage> damage;
        const char* lost_table;  // whose rows on the damaged page are left out, or none
    };
    const std::vector<Case> cases = {
        {{{"idx_requests_collection", false}}, nullptr},
        {{{"idx_requests_collection", true}}, nullptr},
        {{{"idx_collections_workspace", false}}, nullptr},
        {{{"idx_collections_parent", false}}, nullptr},
        {{{"idx_environments_workspace", false}}, nullptr},
        {{{"idx_cookies_workspace", false}}, nullptr},
        {{{"sqlite_autoindex_meta_1", false}}, nullptr},
        {{{"sqlite_autoindex_requests_1", false}}, nullptr},
        {{{"sqlite_autoindex_collections_1", false}}, nullptr},
        {{{"sqlite_autoindex_environments_1", false}}, nullptr},
        {{{"sqlite_autoindex_request_contents_1", false}}, nullptr},
        {{{"sqlite_autoindex_workspaces_1", false}}, nullptr},
        {{{"requests", false}}, "requests"},
        {{{"requests", false}, {"idx_requests_collection", false}}, "requests"},
        {{{"request_contents", false}, {"sqlite_autoindex_request_contents_1", false}},
         "request_contents"},
        {{{"cookies", false}}, "cookies"},
        {{{"cookies", false}, {"idx_cookies_workspace", false}}, "cookies"},
        {{{"meta", false}}, "meta"},
        {{{"meta", false}, {"sqlite_autoindex_meta_1", true}}, "meta"},
    };
    seed();
    if (HasFatalFailure()) return;
    const fs::path seeded = root_ / "seeded.db";
    fs::copy_file(db(), seeded);
    std::vector<std::multiset<std::string>> before;
    for (const TableDump& d : DUMPS) before.push_back(rows_of(seeded, d.sql));
    constexpr const char* POSITIONS =
        "SELECT id||'|'||position FROM requests UNION ALL SELECT id||'|'||position FROM "
        "environments";
    const std::multiset<std::string> positions = rows_of(seeded, POSITIONS);
    ASSERT_EQ(before[2].size(), std::size_t(TOP_COLLECTIONS * REQUESTS_PER_TOP));

    for (const Case& c : cases) {
        std::string name;
        for (const Damage& d : c.damage)
            name += std::string(d.tree) + (d.last ? " (last leaf) " : " ");
        SCOPED_TRACE(name);
        store_close(records_);
        fs::remove(db());
        fs::copy_file(seeded, db());
        std::int64_t on_page = 0;  // rows on the damaged page of the table that loses rows
        for (const Damage& d : c.damage) {
            const std::vector<std::int64_t> leaves = testing::store_pages(db(), d.tree, "leaf");
            ASSERT_FALSE(leaves.empty());
            // Every tree but the workspaces' few rows spans several pages.
            if (std::string(d.tree).find("workspaces") == std::string::npos) {
                ASSERT_GT(leaves.size(), 2u);
            }
            const std::int64_t page = d.last ? leaves.back() : leaves[leaves.size() / 2];
            if (c.lost_table && std::string(d.tree) == c.lost_table)
                on_page = testing::store_leaf_cells(db(), d.tree, page);
            testing::damage_page(db(), page);
        }
        if (c.lost_table) {
            ASSERT_GT(on_page, 0);
        }

        testing::LogCapture logs;
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid active;
        bool damaged = false;
        std::vector<std::string> left_out;
        ASSERT_TRUE(store_load(records_.store.get(), loaded, active, &records_.content_aliases,
                               &damaged, &left_out))
            << logs.text();
        const fs::path rebuilt = root_ / "rebuilt.db";
        StoreRebuildReport report;
        ASSERT_TRUE(store_write_rebuilt(records_.store.get(), rebuilt, loaded, active,
                                        &records_.content_aliases, true, report))
            << report.error;
        for (Workspace& w : loaded) destroy_workspace(w);
        EXPECT_EQ(test::sqlite_column(rebuilt, "PRAGMA integrity_check"), "ok\n");

        const std::string lost = c.lost_table ? c.lost_table : "";
        for (std::size_t t = 0; t < std::size(DUMPS); ++t) {
            const std::string table = DUMPS[t].table;
            SCOPED_TRACE(table);
            const std::multiset<std::string> after = rows_of(rebuilt, DUMPS[t].sql);
            std::int64_t missing = 0;
            if (table == lost || (table == "request_contents" && lost == "requests"))
                missing = on_page;
            EXPECT_EQ(static_cast<std::int64_t>(before[t].size() - after.size()), missing);
            EXPECT_TRUE(
                std::includes(before[t].begin(), before[t].end(), after.begin(), after.end()));
        }
        // Where nothing was lost, every list keeps its order.
        if (lost.empty()) {
            EXPECT_TRUE(rows_of(rebuilt, POSITIONS) == positions);
        }
        // What was left out is told, and nothing else. (Where the index of the same table is
        // damaged too, not every row left out can be named to be counted.)
        EXPECT_EQ(left_out.empty(), lost != "requests") << logs.text();
        EXPECT_EQ(report.contents_left_out, lost == "request_contents" ? on_page : 0);
        EXPECT_EQ(report.collections_missing_contents.empty(), lost != "request_contents");
        EXPECT_EQ(report.cookies_left_out > 0, lost == "cookies");
        EXPECT_EQ(report.meta_left_out > 0, lost == "meta");
        if (c.damage.size() == 1) {
            EXPECT_EQ(report.cookies_left_out, lost == "cookies" ? on_page : 0);
            EXPECT_EQ(report.meta_left_out, lost == "meta" ? on_page : 0);
        }
        fs::remove(rebuilt);
    }
}

}  // namespace
}  // namespace tf

// A table read from its own tree past damaged pages: every row on a page that reads comes
// back, in rowid order, whichever of its pages are damaged; no row of a damaged page does.
#include "app/store/damaged_reads.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/store/rows.h"
#include "tests/support/logs.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr int ROWS = 2000;
constexpr std::string_view WALK = "SELECT rowid FROM t NOT INDEXED WHERE rowid>=? ORDER BY rowid";

// A file with one table of ROWS rows (rowids 1..ROWS, about 40 to a page) and no index.
void make_table(const fs::path& db) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    DbPtr conn(raw);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE t(x TEXT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                           "i<2000) INSERT INTO t(rowid,x) SELECT i, printf('%080d', i) FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
}

TEST(DamagedReads, EveryRowOfAReadablePageComesBackInOrder) {
    // Which leaves of the table to damage, by their place among its leaves.
    struct Case {
        const char* name;
        std::vector<std::size_t> leaves;  // from the front; SIZE_MAX-k for the k-th from the back
    };
    constexpr std::size_t LAST = static_cast<std::size_t>(-1);
    const Case cases[] = {
        {"none", {}},
        {"the first leaf", {0}},
        {"a middle leaf", {20}},
        {"the last leaf", {LAST}},
        {"two leaves side by side", {10, 11}},
        {"three leaves apart", {3, 17, 30}},
        {"the first and the last", {0, LAST}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const fs::path db = dir.path() / "t.db";
        make_table(db);
        if (HasFatalFailure()) return;
        const std::vector<std::int64_t> leaves = testing::store_pages(db, "t", "leaf");
        ASSERT_GT(leaves.size(), 31u);
        // The rowids on each leaf: leaves hold consecutive rowids in tree order.
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // first, last
        std::int64_t next = 1;
        for (const std::int64_t page : leaves) {
            const std::int64_t cells = testing::store_leaf_cells(db, "t", page);
            spans.emplace_back(next, next + cells - 1);
            next += cells;
        }
        ASSERT_EQ(next - 1, ROWS);
        std::vector<bool> lost(ROWS + 1, false);
        for (std::size_t at : c.leaves) {
            const std::size_t i = at == LAST ? leaves.size() - 1 : at;
            testing::damage_page(db, leaves.at(i));
            for (std::int64_t r = spans[i].first; r <= spans[i].second; ++r) lost[r] = true;
        }
        std::vector<std::int64_t> expected;
        for (std::int64_t r = 1; r <= ROWS; ++r)
            if (!lost[r]) expected.push_back(r);

        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        DbPtr conn(raw);
        std::vector<RowidRow> rows;
        bool complete = false;
        ASSERT_EQ(read_rows_past_damage(raw, WALK, rows, &complete), Result_Code::Ok);
        std::vector<std::int64_t> got;
        for (const RowidRow& r : rows) got.push_back(r.rowid);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(complete, c.leaves.empty());
    }
}

// A table whose every page is damaged gives no row, and the read ends.
TEST(DamagedReads, ATableWithNoReadablePageGivesNoRow) {
    testing::TempDir dir;
    const fs::path db = dir.path() / "t.db";
    make_table(db);
    if (HasFatalFailure()) return;
    std::vector<std::int64_t> pages = testing::store_pages(db, "t", "internal");
    ASSERT_FALSE(pages.empty());
    for (const std::int64_t page : testing::store_pages(db, "t", "leaf")) pages.push_back(page);
    for (const std::int64_t page : pages) testing::damage_page(db, page);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    DbPtr conn(raw);
    std::vector<RowidRow> rows;
    bool complete = true;
    EXPECT_EQ(read_rows_past_damage(raw, WALK, rows, &complete), Result_Code::Ok);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(complete);
}

}  // namespace
}  // namespace tf

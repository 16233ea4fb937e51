#include "tests/support/store_damage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

namespace tf::testing {

namespace {

std::int64_t page_size(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

}  // namespace

void store_fold_wal(const std::filesystem::path& db) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // A connection learns that the file is in WAL mode from its first read; before that a
    // checkpoint does nothing.
    const int read =
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    int log = -1;
    int folded = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &folded);
    sqlite3_close(raw);
    ASSERT_EQ(read, SQLITE_OK) << db;
    ASSERT_EQ(rc, SQLITE_OK) << "the write-ahead log could not be folded into " << db;
    ASSERT_EQ(log, folded);
    std::error_code ec;
    ASSERT_EQ(std::filesystem::file_size(db.string() + "-wal", ec) > 0 && !ec, false)
        << "the write-ahead log of " << db << " still holds pages";
}

std::vector<std::int64_t> store_pages(const std::filesystem::path& db, const std::string& table,
                                      const std::string& kind) {
    store_fold_wal(db);
    std::vector<std::int64_t> pages;
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT pageno FROM dbstat WHERE name=?1 AND pagetype=?2 "
                                 "ORDER BY path",
                                 -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw) << " (is SQLite built with its dbstat table?)";
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    return pages;
}

std::int64_t store_leaf_cells(const std::filesystem::path& db, const std::string& table,
                              std::int64_t page) {
    sqlite3* raw = nullptr;
    std::int64_t cells = 0;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw,
                               "SELECT ncell FROM dbstat WHERE name=?1 AND pageno=?2 AND "
                               "pagetype='leaf'",
                               -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 2, page);
            if (sqlite3_step(stmt) == SQLITE_ROW) cells = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(raw);
    return cells;
}

void damage_page(const std::filesystem::path& db, std::int64_t page, unsigned char fill) {
    ASSERT_GE(page, 1);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::int64_t size = page_size(raw);
    sqlite3_close(raw);
    ASSERT_GT(size, 0);
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open()) << db;
    f.seekp((page - 1) * size);
    const std::string bytes(static_cast<std::size_t>(size), static_cast<char>(fill));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.flush();
    ASSERT_TRUE(f.good()) << "page " << page << " of " << db << " could not be written";
}

std::vector<std::string> descriptors_of_replaced_stores() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.find("tallowfern.db") != std::string::npos &&
            target.find("(deleted)") != std::string::npos)
            out.push_back(target);
    }
    return out;
}

}  // namespace tf::testing

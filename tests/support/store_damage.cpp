/*
 * Finds chosen pages of a SQLite store through the dbstat table and overwrites them with plain
 * file writes, behind SQLite's back. A lookup such as store_pages() gives a page number, which
 * damage_page() or damage_overflow_next() then takes. The write-ahead log has to be folded in
 * first: SQLite prefers a page's copy in the log, which would hide the damage done to the file.
 * Each helper opens a connection of its own and closes it before it returns. Most failures are
 * reported as test failures, while a few readers answer 0.
 */
#include "tests/support/store_damage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

namespace tf::testing {

namespace {

std::int64_t page_size(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int64(stmt, 0);
    // Finalizing a null statement is a no-op, so a failed prepare needs no branch; the size then
    // stays 0.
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
    // The two counts agree in both good cases: 0 and 0 after a truncating checkpoint, -1 and -1
    // when the file is not in WAL mode.
    int log = -1;
    int folded = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &folded);
    // Closed before the checks, because a failing ASSERT returns from the function at once and
    // would leave the connection open.
    sqlite3_close(raw);
    ASSERT_EQ(read, SQLITE_OK) << db;
    ASSERT_EQ(rc, SQLITE_OK) << "the write-ahead log could not be folded into " << db;
    ASSERT_EQ(log, folded);
    std::error_code ec;
    // A log that does not exist passes: file_size() then gives a huge value, but `ec` is set. Only
    // an existing log with bytes in it fails.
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
    // dbstat writes a page's path with fixed-width hex numbers, so sorting it as text gives the
    // tree's order: /00a/ comes before /00b/, and both before /010/.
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
    // Unlike store_pages() this does not fold the log, and any failure gives 0, the same answer as
    // for a page that is not a leaf of the table.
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
    // A failed open usually still hands back a handle, which has to be closed as well.
    sqlite3_close(raw);
    return cells;
}

std::int64_t store_meta_first_overflow_page(const std::filesystem::path& db,
                                            const std::string& key) {
    // Two lists are built and paired by index: the keys of the overflowing rows in rowid order,
    // and the first page of each overflow chain in path order. The chain at position i belongs to
    // the key at position i.
    store_fold_wal(db);
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::int64_t size = page_size(raw);
    // The overflowing rows in rowid order are the chains in the tree's order. A row's payload
    // overflows when its record passes the page's room for one cell (usable size less 35);
    // a record is the two texts and a few bytes of header.
    std::vector<std::string> keys;
    sqlite3_stmt* stmt = nullptr;
    // The casts make length() count bytes instead of characters, as a record's size does.
    EXPECT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT key FROM meta WHERE length(CAST(key AS BLOB)) + "
                                 "length(CAST(value AS BLOB)) + 8 > ?1 ORDER BY rowid",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    // With pages of 4096 bytes the limit is 4061: texts of 4053 bytes together make 4061 and stay
    // on the page, 4054 make 4062 and overflow.
    sqlite3_bind_int64(stmt, 1, size - 35);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    std::vector<std::int64_t> firsts;
    // The number after the plus sign is the place in the chain, so +000000 picks only the page
    // each chain starts with.
    EXPECT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT pageno FROM dbstat WHERE name='meta' AND "
                                 "pagetype='overflow' AND path LIKE '%+000000' ORDER BY path",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) firsts.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    // The 8 bytes for the header are an estimate. A row misjudged by it makes the lists differ in
    // length, and pairing by index could then name another row's chain.
    EXPECT_EQ(keys.size(), firsts.size()) << "the overflowing rows of meta are not told apart";
    for (std::size_t i = 0; i < keys.size() && i < firsts.size(); ++i) {
        if (keys[i] == key) return firsts[i];
    }
    return 0;
}

namespace {

// The page size of the store file at `db`; 0 when it cannot be read.
std::int64_t page_size_of(const std::filesystem::path& db) {
    sqlite3* raw = nullptr;
    std::int64_t size = 0;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        size = page_size(raw);
    sqlite3_close(raw);
    return size;
}

// Overwrites the start of page `page` (1 is the first) with `bytes`.
void write_page_start(const std::filesystem::path& db, std::int64_t page, std::int64_t size,
                      const std::string& bytes) {
    // Page 0 would seek to before the start of the file, and a size of 0 means the page size could
    // not be read.
    ASSERT_GE(page, 1);
    ASSERT_GT(size, 0);
    // Opening for both reading and writing keeps the contents; with `out` alone the file would be
    // emptied.
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open()) << db;
    // Pages count from 1: with pages of 4096 bytes, page 3 starts at byte 8192.
    f.seekp((page - 1) * size);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed here so that a failed write shows in good() and is not lost in the stream's
    // destructor.
    f.flush();
    ASSERT_TRUE(f.good()) << "page " << page << " of " << db << " could not be written";
}

}  // namespace

void damage_overflow_next(const std::filesystem::path& db, std::int64_t page) {
    const std::int64_t size = page_size_of(db);
    ASSERT_GT(size, 0);
    // A file of ten pages of 4096 bytes gives 40960 / 4096 + 1 = 11, the first page number that
    // does not exist.
    const auto past_end = static_cast<std::uint32_t>(
        std::filesystem::file_size(db) / static_cast<std::uint64_t>(size) + 1);
    // SQLite stores page numbers with the high byte first, so 11 becomes 00 00 00 0B.
    const std::string bytes = {static_cast<char>(past_end >> 24), static_cast<char>(past_end >> 16),
                               static_cast<char>(past_end >> 8), static_cast<char>(past_end)};
    write_page_start(db, page, size, bytes);
}

void damage_page(const std::filesystem::path& db, std::int64_t page, unsigned char fill) {
    // An unreadable page size is 0 here: the fill string is then empty and write_page_start()
    // fails the test.
    const std::int64_t size = page_size_of(db);
    write_page_start(db, page, size,
                     std::string(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)),
                                 static_cast<char>(fill)));
}

std::vector<std::string> descriptors_of_replaced_stores() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The link of an open file that has been removed ends in "(deleted)". A descriptor that
        // has gone by now only sets `ec` and is skipped. The name is matched as a part, so the
        // store's -wal and -shm files count too.
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.find("tallowfern.db") != std::string::npos &&
            target.find("(deleted)") != std::string::npos)
            out.push_back(target);
    }
    return out;
}

}  // namespace tf::testing

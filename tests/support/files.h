// Small file and store readers shared by the test suites.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tf::test {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file and folder under `dir` by its path relative to `dir`, a file with its bytes and
// a folder as "(folder)"; empty when `dir` does not exist.
inline std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        out[std::filesystem::relative(e.path(), dir).string()] =
            e.is_regular_file() ? read_file(e.path()) : "(folder)";
    }
    return out;
}

// The stored session's document and the rows of its tabs' contents (one value a row), once the
// document is whole: what a test reads to find a text the session holds.
inline constexpr const char* SESSION_WITH_CONTENTS =
    "SELECT value FROM meta WHERE (key='session' OR key LIKE 'session.content.%') AND "
    "(SELECT json_valid(value) FROM meta WHERE key='session')";

// The first column of every row `sql` gives on the store file at `db`, one line each, through a
// connection of its own (read-only unless `writable`, for statements that change the store).
inline std::string sqlite_column(const std::filesystem::path& db, const std::string& sql,
                                 bool writable = false) {
    sqlite3* raw = nullptr;
    std::string out;
    const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(db.c_str(), &raw, flags, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                out += t ? reinterpret_cast<const char*>(t) : "";
                out += '\n';
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(raw);
    return out;
}

// Moves what the write-ahead log of the store at `db` holds into the store and empties the
// log file (a checkpoint through a connection of its own), so that the store's next write
// needs new room on disk: a log that keeps its old size takes small writes on a full disk.
// Run it before the disk is filled (the checkpoint itself may need room). False when the
// log could not be emptied (another connection was reading, say).
inline bool empty_store_log(const std::filesystem::path& db) {
    if (sqlite_column(db, "PRAGMA wal_checkpoint(TRUNCATE)", true) != "0\n") return false;
    std::error_code ec;
    const auto log = std::filesystem::path(db.string() + "-wal");
    return !std::filesystem::exists(log, ec) || std::filesystem::file_size(log, ec) == 0;
}

}  // namespace tf::test

/*
 * Observes what a store's tables go through, for tests that check which rows were written or where
 * they are placed. watch_updates() plants a temporary trigger and returns a function that reads
 * its notes; shared_places() is a single query over three tables.
 */
#include "tests/support/store_watch.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace tf::testing {

std::function<std::string()> watch_updates(sqlite3* db, const std::string& table) {
    char* error = nullptr;
    // Temporary objects belong to this connection: only its own updates are noted, and the store's
    // file is unchanged. The trigger notes the name from before the update, even when no value
    // changed.
    const std::string sql = "CREATE TEMP TABLE written_" + table + "(name TEXT);" +
                            "CREATE TEMP TRIGGER w_" + table + " AFTER UPDATE ON main." + table +
                            " BEGIN INSERT INTO written_" + table + " VALUES(old.name); END;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    // The function keeps the raw `db` pointer, so it must not be called after the connection is
    // closed.
    return [db, table] {
        std::string out;
        sqlite3_stmt* st = nullptr;
        const std::string select = "SELECT name FROM temp.written_" + table + " ORDER BY rowid";
        sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string(" ");
        sqlite3_finalize(st);
        // Emptied after reading, so a call reports only the updates since the last one: after rows
        // a and b it gives "a b ", then an empty string.
        const std::string clear = "DELETE FROM temp.written_" + table;
        sqlite3_exec(db, clear.c_str(), nullptr, nullptr, nullptr);
        return out;
    };
}

int shared_places(const std::filesystem::path& db) {
    // Counts places and not rows: three requests at one position of a collection add 1. GROUP BY
    // treats NULLs as equal, so collections with a NULL parent_id are compared with each other
    // too.
    const std::string n = test::sqlite_column(
        db,
        "SELECT (SELECT count(*) FROM (SELECT 1 FROM collections GROUP BY workspace_id, "
        "parent_id, position HAVING count(*) > 1)) + (SELECT count(*) FROM (SELECT 1 FROM "
        "requests GROUP BY collection_id, position HAVING count(*) > 1)) + (SELECT count(*) "
        "FROM (SELECT 1 FROM environments GROUP BY workspace_id, position HAVING count(*) > 1))");
    return std::stoi(n);
}

}  // namespace tf::testing

// Reading a table from its own tree past pages SQLite finds malformed. A query that met damage
// may have met it in an index: an index is then no guide to which rows exist, so these reads
// use none. Rows come in rowid order; a damaged stretch of the tree costs the rows stored in
// it and no others, since the read starts again at the first rowid past it that reads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/result_codes.h"
#include "app/store/sqlite_addons.h"

namespace tf {

// The first rowid at or past `from` from which `stmt` (one parameter: the first rowid to read;
// its rows in rowid order) reads again: its first step gives a row or ends. None when no rowid
// up to the largest does. `stmt` is left reset.
std::optional<std::int64_t> next_readable_rowid(sqlite3_stmt* stmt, std::int64_t from);

// Appends to `out` every row of the statement `sql` that reads. `sql` reads one table NOT
// INDEXED from the rowid given as its one parameter on, ORDER BY rowid, and names the rowid
// as a column "rowid" of Row. `complete` (when given) tells whether no part of the table
// failed to read. Fails only when the statement cannot run at all or meets a failure other
// than damage; the rows read until then stay in `out`.
template <typename Row>
Result_Code read_rows_past_damage(sqlite3* db, std::string_view sql, std::vector<Row>& out,
                                  bool* complete = nullptr) {
    if (complete) *complete = true;
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, sql); rc != Result_Code::Ok) return rc;
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        const std::size_t before = out.size();
        const Statement_Param p[] = {param_i64(1, from)};
        Result_Code rc = read_all_rows_again(stmt.get(), out, p);
        // Rows out of rowid order are damage read as rows: they end this stretch.
        for (std::size_t i = before; i < out.size(); ++i) {
            const std::int64_t floor = i == before ? from : out[i - 1].rowid + 1;
            if (out[i].rowid < floor || (i > before && out[i].rowid == out[i - 1].rowid)) {
                out.resize(i);
                rc = Result_Code::Corrupt;
                break;
            }
        }
        if (rc == Result_Code::Ok) return rc;
        if (!result_is_damage(rc)) return rc;
        if (complete) *complete = false;
        std::int64_t again = from;
        if (out.size() > before) {
            if (out.back().rowid == std::numeric_limits<std::int64_t>::max())
                return Result_Code::Ok;
            again = out.back().rowid + 1;
        } else if (from == std::numeric_limits<std::int64_t>::max()) {
            return Result_Code::Ok;
        } else {
            again = from + 1;  // `from` itself does not read
        }
        const std::optional<std::int64_t> next = next_readable_rowid(stmt.get(), again);
        if (!next) return Result_Code::Ok;
        from = *next;
    }
}

// What a read of one meta row past damaged pages found.
enum class MetaPastDamage {
    Found,       // the row, read
    Missing,     // the table read whole holds no row of the key
    Unreadable,  // the row, or the page that may hold it, cannot be read
};

// The rowid of the meta row `key`, from the meta table's own tree (its key index met damage);
// none when no row of that key reads.
std::optional<std::int64_t> find_meta_rowid_past_damage(sqlite3* db, std::string_view key);

// The value of the meta row `key`, from the meta table's own tree (its key index met damage).
MetaPastDamage read_meta_past_damage(sqlite3* db, std::string_view key, std::string& value);

}  // namespace tf

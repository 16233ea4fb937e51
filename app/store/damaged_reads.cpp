#include "app/store/damaged_reads.h"

#include "app/store/rows.h"

namespace tf {

namespace {

constexpr std::string_view META_KEYS_PAST_DAMAGE =
    "SELECT rowid,key FROM meta NOT INDEXED WHERE rowid>=? ORDER BY rowid";
constexpr std::string_view SELECT_META_AT = "SELECT key,value FROM meta WHERE rowid=?";

enum class Start { Reads, Damaged, Failed };

// Whether reading from rowid `at` on gets past its first step.
Start starts_at(sqlite3_stmt* stmt, std::int64_t at) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    sqlite3_bind_int64(stmt, 1, at);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return Start::Reads;
    return result_is_damage(to_result_code(rc)) ? Start::Damaged : Start::Failed;
}

// a + d, or `until` when that is nearer.
std::int64_t forward(std::int64_t a, std::uint64_t d, std::int64_t until) {
    const std::uint64_t room = static_cast<std::uint64_t>(until) - static_cast<std::uint64_t>(a);
    if (d >= room) return until;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + d);
}

// The first start in [from, until] that reads, as next_readable_rowid looks for it.
std::optional<std::int64_t> next_readable_until(sqlite3_stmt* stmt, std::int64_t from,
                                                std::int64_t until) {
    Start s = starts_at(stmt, from);
    if (s == Start::Reads) return from;
    if (s == Start::Failed || from == until) return std::nullopt;
    // A seek lands in the damaged stretch until it passes the stretch's last key: forward in
    // growing steps (past about twice the stretch) until one reads...
    std::int64_t bad = from;
    std::int64_t good = 0;
    for (std::uint64_t step = 1;; step = step > (std::uint64_t{1} << 62) ? step : step * 2) {
        const std::int64_t probe = forward(bad, step, until);
        s = starts_at(stmt, probe);
        if (s == Start::Reads) {
            good = probe;
            break;
        }
        if (s == Start::Failed || probe == until) return std::nullopt;
        bad = probe;
    }
    // ...then back to the first start past the stretch, so that no row after it is skipped.
    for (;;) {
        const std::uint64_t gap =
            static_cast<std::uint64_t>(good) - static_cast<std::uint64_t>(bad);
        if (gap <= 1) break;
        const std::int64_t mid = forward(bad, gap / 2, good);
        s = starts_at(stmt, mid);
        if (s == Start::Reads) {
            good = mid;
        } else if (s == Start::Damaged) {
            bad = mid;
        } else {
            break;
        }
    }
    return good;
}

}  // namespace

std::optional<std::int64_t> next_readable_rowid(sqlite3_stmt* stmt, std::int64_t from) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    // The rowids SQLite gives count up from 1: steps that grow from far below would leap
    // over every row of a table whose first page is damaged.
    if (from <= 0) {
        if (std::optional<std::int64_t> at = next_readable_until(stmt, from, 0)) return at;
        from = 1;
    }
    return next_readable_until(stmt, from, MAX);
}

std::optional<std::int64_t> find_meta_rowid_past_damage(sqlite3* db, std::string_view key) {
    std::vector<MetaKeyAt> keys;
    if (read_rows_past_damage(db, META_KEYS_PAST_DAMAGE, keys) != Result_Code::Ok)
        return std::nullopt;
    for (const MetaKeyAt& k : keys) {
        if (k.key == key) return k.rowid;
    }
    return std::nullopt;
}

MetaPastDamage read_meta_past_damage(sqlite3* db, std::string_view key, std::string& value) {
    std::vector<MetaKeyAt> keys;
    bool complete = false;
    if (read_rows_past_damage(db, META_KEYS_PAST_DAMAGE, keys, &complete) != Result_Code::Ok)
        return MetaPastDamage::Unreadable;
    for (const MetaKeyAt& k : keys) {
        if (k.key != key) continue;
        std::vector<MetaRow> rows;
        const Statement_Param at[] = {param_i64(1, k.rowid)};
        if (read_all_rows(db, rows, SELECT_META_AT, at) != Result_Code::Ok || rows.empty())
            return MetaPastDamage::Unreadable;
        value = std::move(rows.front().value);
        return MetaPastDamage::Found;
    }
    return complete ? MetaPastDamage::Missing : MetaPastDamage::Unreadable;
}

}  // namespace tf

// The store's schema: the base tables, the migrations between schema versions, how the version
// is read (and told from the tables themselves when its row is lost), and the meta upsert.
#include <array>

#include "app/store/damaged_reads.h"
#include "app/store/rows.h"
#include "app/store/store.h"
#include "app/store/store_schema_queries.h"
#include "app/store/transaction.h"
#include "base/integer_text.h"
#include "base/log.h"

namespace tf {

namespace {

// The tables as schema version 1 has them. What the migrations add (the cookies table, the
// description columns) is missing here on purpose: IF NOT EXISTS leaves a table that exists as it
// is, so a column added to this text would never reach a store already made.
constexpr std::array<std::string_view, 10> SCHEMA_STATEMENTS{
    "CREATE TABLE IF NOT EXISTS meta (\n        key   TEXT PRIMARY KEY,\n        value TEXT NOT "
    "NULL\n    ) STRICT;",
    "CREATE TABLE IF NOT EXISTS workspaces (\n        id                      TEXT PRIMARY "
    "KEY,\n        name                    TEXT NOT NULL,\n        selected_environment_id "
    "TEXT NOT NULL DEFAULT '',\n        position                INTEGER NOT NULL\n    ) STRICT;",
    "CREATE TABLE IF NOT EXISTS collections (\n        id           TEXT PRIMARY KEY,\n        "
    "workspace_id TEXT NOT NULL,\n        parent_id    TEXT,\n        name         TEXT NOT "
    "NULL,\n        position     INTEGER NOT NULL,\n        auth_json    TEXT NOT NULL DEFAULT "
    "'{}'\n    ) STRICT;",
    "CREATE TABLE IF NOT EXISTS requests (\n        id            TEXT PRIMARY KEY,\n        "
    "collection_id TEXT NOT NULL,\n        name          TEXT NOT NULL,\n        method        "
    "INTEGER NOT NULL,\n        url           TEXT NOT NULL DEFAULT '',\n        position      "
    "INTEGER NOT NULL\n    ) STRICT;",
    "CREATE TABLE IF NOT EXISTS request_contents (\n        request_id   TEXT PRIMARY KEY,\n     "
    "   content_json TEXT NOT NULL\n    ) STRICT;",
    "CREATE TABLE IF NOT EXISTS environments (\n        id           TEXT PRIMARY KEY,\n        "
    "workspace_id TEXT NOT NULL,\n        name         TEXT NOT NULL,\n        position     "
    "INTEGER NOT NULL,\n        content_json TEXT NOT NULL\n    ) STRICT;",
    "CREATE INDEX IF NOT EXISTS idx_collections_workspace ON collections(workspace_id);",
    "CREATE INDEX IF NOT EXISTS idx_collections_parent    ON collections(parent_id);",
    "CREATE INDEX IF NOT EXISTS idx_requests_collection   ON requests(collection_id);",
    "CREATE INDEX IF NOT EXISTS idx_environments_workspace ON environments(workspace_id);",
};

constexpr std::array<std::string_view, 2> MIGRATION_2{
    "CREATE TABLE IF NOT EXISTS cookies (\n                workspace_id TEXT NOT NULL,\n       "
    "         line         TEXT NOT NULL\n            ) STRICT;",
    "CREATE INDEX IF NOT EXISTS idx_cookies_workspace ON cookies(workspace_id);",
};
// ADD COLUMN knows no IF NOT EXISTS: run on a store that has the column, it fails and the
// migration is rolled back. So the version given to store_migrate must not be lower than what the
// tables hold. The default is needed too, since SQLite adds a NOT NULL column only with a non-null
// one.
constexpr std::array<std::string_view, 2> MIGRATION_3{
    "ALTER TABLE collections ADD COLUMN description TEXT NOT NULL DEFAULT '';",
    "ALTER TABLE requests ADD COLUMN description TEXT NOT NULL DEFAULT '';",
};
// In ascending order of version, since store_migrate walks the list once and skips what is not
// above the version reached. With 3 before 2, a store at version 1 would go straight to 3 and
// never get its cookies table.
const std::array<StoreMigration, 2> MIGRATIONS{{
    {2, MIGRATION_2},
    {3, MIGRATION_3},
}};

constexpr std::string_view SELECT_META = "SELECT value FROM meta WHERE key=?";
constexpr std::string_view UPSERT_META =
    "INSERT INTO meta(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value";
constexpr std::string_view SELECT_TABLE_EXISTS =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?";
constexpr std::string_view SELECT_COLUMN_EXISTS =
    "SELECT count(*) FROM pragma_table_info(?) WHERE name=?";

// Runs a one-row count query; nothing when it fails.
std::optional<std::int64_t> count_query(sqlite3* db, std::string_view sql, Params params) {
    StmtPtr stmt;
    if (prepare(db, stmt, sql, params) != Result_Code::Ok || !stmt) return std::nullopt;
    // count(*) without GROUP BY gives one row even when nothing matches, so a missing row is an
    // error and never a zero.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

// A query that fails reads as "no such column" here, whereas store_table_exists reports the
// failure apart from the answer.
bool column_exists(sqlite3* db, std::string_view table, std::string_view column) {
    const Statement_Param p[] = {param_text(1, table), param_text(2, column)};
    auto n = count_query(db, SELECT_COLUMN_EXISTS, p);
    return n && *n > 0;
}

}  // namespace

const std::span<const std::string_view> STORE_SCHEMA{SCHEMA_STATEMENTS};
const std::span<const StoreMigration> STORE_MIGRATIONS{MIGRATIONS};

bool store_table_exists(sqlite3* db, std::string_view table, bool* exists) {
    const Statement_Param p[] = {param_text(1, table)};
    auto n = count_query(db, SELECT_TABLE_EXISTS, p);
    // `exists` is left untouched on a failure, so the caller gives it a value beforehand.
    if (!n) return false;
    *exists = *n > 0;
    return true;
}

// Takes an optional sign, then an optional base prefix, then digits that single underscores may
// separate: "1_000" is 1000, while "_1", "1__0" and "1_" are refused. The accumulator refuses a
// character that is no digit of the base.
std::optional<std::int64_t> parse_signed_integer(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // Two characters at least, so that a lone "0" stays a digit instead of being looked at as the
    // start of a prefix.
    if (s.size() >= 2 && s[0] == '0') {
        if (const unsigned named = integer_prefix_base(s[1])) {
            base = named;
            s.remove_prefix(2);
        }
    }
    // Stricter than the cookie editor: a "_" only between two digits.
    IntegerAccumulator acc(base);
    bool last_underscore = false;
    for (const char c : s) {
        if (c == '_') {
            // A prefix is no digit: an underscore straight after it is refused like one at the
            // start.
            if (!acc.any_digit() || last_underscore) return std::nullopt;
            last_underscore = true;
            continue;
        }
        if (!acc.push(c)) return std::nullopt;
        last_underscore = false;
    }
    // The loop accepts an underscore before it knows whether a digit follows, so one at the very
    // end is caught here.
    if (last_underscore) return std::nullopt;
    return acc.value(negative);
}

// Begins no transaction of its own, so the row stands or falls with the caller's;
// store_apply_migration relies on this.
Result_Code store_set_meta(sqlite3* db, std::string_view key, std::string_view value) {
    const Statement_Param p[] = {param_text(1, key), param_text(2, value)};
    return execute(db, UPSERT_META, p);
}

bool store_init_schema(sqlite3* db, Result_Code* failed) {
    // One transaction for the whole schema: a new store is created with one commit (one sync)
    // instead of one per table, and a failing statement leaves no half-made schema behind.
    // Deferred, so that a store whose tables all exist takes no write lock.
    StoreTransaction tx(db, TransactionMode::Deferred);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to begin transaction: %v", rc);
        if (failed) *failed = rc;
        return false;
    }
    // In the order of the array: each index comes after the table it names.
    for (std::string_view statement : STORE_SCHEMA) {
        if (Result_Code rc = execute(db, statement); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Schema statement failed (%v):\n%s", rc, statement);
            if (failed) *failed = rc;
            return false;
        }
    }
    if (Result_Code rc = tx.commit(); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to commit the schema: %v", rc);
        if (failed) *failed = rc;
        return false;
    }
    return true;
}

// `version` is 1 unless the result is Found, so it tells nothing by itself: the caller must look
// at the result. After Missing or Unreadable, store_detect_schema_version can work the version out
// from the tables.
SchemaVersionRead store_schema_version(sqlite3* db, std::int64_t* version, bool* met_damage) {
    *version = 1;
    if (met_damage) *met_damage = false;
    std::vector<MetaRow> rows;
    const Statement_Param p[] = {param_text(1, "schema_version")};
    if (Result_Code rc = read_all_rows(db, rows, SELECT_META, p); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query schema version: %v", rc);
        // Only damage is worth a second look. Another failure, such as a busy store, says nothing
        // about the row and is handed back as it is.
        if (!result_is_damage(rc)) return SchemaVersionRead::QueryFailed;
        // The damage may be in the key index alone: the row is looked for in the table.
        if (met_damage) *met_damage = true;
        // Rows read before the damage was met are dropped, so that the answer comes from one
        // reading alone.
        rows.clear();
        std::string value;
        switch (read_meta_past_damage(db, "schema_version", value)) {
            case MetaPastDamage::Found:
                rows.push_back({"schema_version", std::move(value)});
                break;
            case MetaPastDamage::Missing:
                break;
            // Not Missing: a row may well be there, and its version could be one this build does
            // not support.
            case MetaPastDamage::Unreadable:
                return SchemaVersionRead::QueryFailed;
        }
    }
    if (rows.empty()) return SchemaVersionRead::Missing;
    if (auto v = parse_signed_integer(rows.front().value)) {
        *version = *v;
        return SchemaVersionRead::Found;
    }
    logf(LogLevel::Error, "Unreadable schema version %q; taking the version from the tables",
         rows.front().value);
    return SchemaVersionRead::Unreadable;
}

// Looks for the newest trace first. A store with cookies but without both description columns
// gives 2, so store_migrate then runs only the step to 3. Both columns are asked for because
// MIGRATION_3 adds them in one transaction.
std::int64_t store_detect_schema_version(sqlite3* db) {
    if (column_exists(db, "collections", "description") &&
        column_exists(db, "requests", "description")) {
        return 3;
    }
    bool cookies = false;
    if (store_table_exists(db, "cookies", &cookies) && cookies) return 2;
    return 1;
}

// The statements and the new version number are committed together, so the recorded version never
// runs ahead of the tables. On each early return the destructor of `tx` rolls back, the altered
// tables included.
bool store_apply_migration(sqlite3* db, const StoreMigration& m) {
    StoreTransaction tx(db, TransactionMode::Immediate);
    if (Result_Code rc = tx.begun(); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to begin transaction: %v", rc);
        return false;
    }
    for (std::string_view statement : m.statements) {
        if (Result_Code rc = execute(db, statement); rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Migration to version %d failed with %v; rolling back", m.version,
                 rc);
            return false;
        }
    }
    const std::string version_text = std::to_string(m.version);
    if (store_set_meta(db, "schema_version", version_text) != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to record schema version %d; rolling back", m.version);
        return false;
    }
    return tx.commit() == Result_Code::Ok;
}

// Each step has its own transaction. From version 1 the steps to 2 and 3 run in turn; if the
// second fails, the store stays a complete version 2 and a later call goes on from there.
bool store_migrate(sqlite3* db, std::int64_t version) {
    if (version > STORE_SCHEMA_VERSION) {
        logf(LogLevel::Error,
             "Store schema version %d is newer than this build supports (%d). Refusing to open.",
             version, STORE_SCHEMA_VERSION);
        return false;
    }
    if (version == STORE_SCHEMA_VERSION) return true;
    for (const StoreMigration& m : STORE_MIGRATIONS) {
        if (m.version <= version) continue;
        if (!store_apply_migration(db, m)) return false;
        logf(LogLevel::Info, "Store migrated to schema version %d", m.version);
        version = m.version;
    }
    // Reached when STORE_SCHEMA_VERSION was raised without a matching entry in MIGRATIONS.
    if (version != STORE_SCHEMA_VERSION) {
        logf(LogLevel::Error,
             "No migration brings the store from schema version %d to %d. Refusing to open.",
             version, STORE_SCHEMA_VERSION);
        return false;
    }
    return true;
}

}  // namespace tf

// The local store: one SQLite file, "tallowfern.db", in the data folder. Opened lazily and
// once (`ensure_store_open`), in WAL mode, with STRICT tables and versioned migrations.
//
// The folder is created with mode 0700 and the file with 0600: request contents hold
// credentials.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/store/records_group.h"
#include "app/store/sqlite_addons.h"

namespace tf {

inline constexpr std::string_view STORE_FILE_NAME = "tallowfern.db";
inline constexpr std::int64_t STORE_SCHEMA_VERSION = 3;

struct StoreMigration {
    std::int64_t version;  // the version the store has after the step
    std::span<const std::string_view> statements;
};

// The ten statements of the base schema (version 1), run on every open; each is idempotent.
extern const std::span<const std::string_view> STORE_SCHEMA;
// The migrations to versions 2 and 3, ascending.
extern const std::span<const StoreMigration> STORE_MIGRATIONS;

// Opens the store in `folder` (created with every missing parent; the folder itself 0700)
// into `records.store` on the first success; true when the store is open afterwards.
// Every failure is logged and leaves `records.store` null, so the next call tries
// again; every other failure is noted with its reason in `records.store_open_failure`, a full
// disk (which may pass) with `store_open_may_pass`. The connection
// is guarded: it refuses every write until its tree has been loaded
// (store_load), so that a run that works on a stand-in never writes over the user's data.
// A store in a folder that cannot be written, or whose file cannot be written, is opened
// read-only (store_open_read_only; `records.store_read_only`): its guard is never lifted. A failure
// that SQLite puts down to a damaged file marks the records (store_mark_damaged).
bool ensure_store_open_in(RecordsState& records, const std::filesystem::path& folder);
// The same in the data folder (get_config_dir).
bool ensure_store_open(RecordsState& records);
// Closes `records.store` and clears store_loaded (shutdown, and tests).
void store_close(RecordsState& records);
// The whole records group back to its start: store closed, no workspace.
void records_reset(RecordsState& records);

// Whether writes through `db` are allowed: false for a guarded connection whose tree has not
// been loaded yet (and when that cannot be told). Connections opened elsewhere are writable.
bool store_writable(sqlite3* db);
// Lifts the guard: `db`'s tree has been loaded. A read-only connection keeps it.
void store_mark_loaded(sqlite3* db);

// Notes that SQLite found the store file damaged: nothing may be written over it (the open
// connection, if any, refuses writes again, and will not fold its write-ahead log into the
// file when it closes), so that the file stays byte for byte as it was found until a new
// store takes its place (app/store/store_rebuild).
void store_mark_damaged(RecordsState& records);

// Copies a damaged store file aside, beside it, as "<name>.damaged-<ULID>" (mode 0600), with
// its write-ahead log as "<copy>-wal" when it has one; unless an earlier copy there already
// holds exactly these bytes: a damage is kept once, however many runs meet it. Gives the
// path of the copy (the new one or the earlier one), or nothing when none could be made
// (logged).
std::optional<std::filesystem::path> store_keep_damaged_copy(const std::filesystem::path& path);

// How long a connection waits for another one's write to end before it gives up: the
// session is written through a second connection of its own (app/actions/session_save_thread).
inline constexpr int STORE_BUSY_TIMEOUT_MS = 10'000;

// A second connection to the store file at `path`, which an open store made: read and write,
// never created, waiting for the other connection's writes. Logs a failure.
bool store_open_second(const std::string& path, DbPtr& out);
// The same, in a read transaction already begun: whatever it reads is the store as it was
// at this call, whatever other connections commit later. Logs a failure.
bool store_open_reading_now(const std::string& path, DbPtr& out);
// The file of an open connection; empty for a store in memory.
std::string store_file_of(sqlite3* db);

// The steps of the open, exposed for tests.
// Why an open failed, as the user is told it ("No space left on device"), and whether the
// disk was full (a failure that may pass).
struct StoreOpenFailure {
    std::string reason;
    bool disk_full = false;
};
// `why` (when given) gets the reason of a failure.
bool store_open(const std::filesystem::path& path, DbPtr& out, StoreOpenFailure* why = nullptr);
// Opens an existing store without writing to its folder: read-only, so that its write-ahead
// log is read through the shared-memory file an earlier run left there; else immutable,
// which needs neither file and sees the store file alone (a log with changes not yet folded
// into it is then not read, and a warning says so). False (logged) when neither can read it.
// `log_unread` (when given) tells whether such a log was left unread.
bool store_open_read_only(const std::filesystem::path& path, DbPtr& out,
                          bool* log_unread = nullptr);
// `failed` (when given) gets the code of the statement that failed.
bool store_init_schema(sqlite3* db, Result_Code* failed = nullptr);
enum class SchemaVersionRead { Found, Missing, Unreadable, QueryFailed };
// Reads meta "schema_version" into `version` (1 when missing or unreadable).
// `met_damage` (when given) tells whether the row had to be looked for past damaged pages.
SchemaVersionRead store_schema_version(sqlite3* db, std::int64_t* version,
                                       bool* met_damage = nullptr);
// The version that the tables themselves show: 3 with both description columns, 2 with the
// cookies table, else 1. Used so that a lost or garbled version row never makes the store
// re-run a step it already has.
std::int64_t store_detect_schema_version(sqlite3* db);
bool store_migrate(sqlite3* db, std::int64_t version);
bool store_apply_migration(sqlite3* db, const StoreMigration& migration);

// Upserts one meta row; joins the caller's transaction when there is one.
Result_Code store_set_meta(sqlite3* db, std::string_view key, std::string_view value);

// Parses the whole text as a signed integer: optional sign, optional base prefix (0b, 0o,
// 0d, 0z, 0x), '_' allowed between digits. Nothing when anything else is in it.
std::optional<std::int64_t> parse_signed_integer(std::string_view text);

}  // namespace tf

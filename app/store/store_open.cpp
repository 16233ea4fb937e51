// Opening and closing the store: the file and its folder made private, the read-only open of
// a store that cannot be written, the whole open with its guard until the tree is loaded, the
// second connections of the writing threads, and the marks of a damaged store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/model/config.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/store/store_schema_queries.h"
#include "base/log.h"

namespace tf {

namespace {

// Tightens an existing file or folder that others may read; credentials live here.
void restrict_mode(const std::filesystem::path& p, mode_t wanted) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return;
    if ((st.st_mode & 0777 & ~wanted) != 0) ::chmod(p.c_str(), wanted);
}

void close_connection(sqlite3* db) {
    store_forget_saves(db);
    sqlite3_close(db);
}

// The connection will not fold its write-ahead log into the file when it closes.
void keep_file_as_is(sqlite3* db) {
    if (db) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// Why an open failed, as the user is told it: what the system said when it said anything (a
// full disk is "No space left on device"), else SQLite's text for `rc`; and whether it was a
// full disk, which may pass.
StoreOpenFailure open_failure_of(sqlite3* db, int rc) {
    int err = db ? sqlite3_system_errno(db) : 0;
    // A rollback since may have cleared what the system said; SQLite's code still tells.
    if (err == 0 && (rc & 0xFF) == SQLITE_FULL) err = ENOSPC;
    StoreOpenFailure f;
    f.reason = err != 0 ? std::string(std::strerror(err)) : std::string(sqlite3_errstr(rc));
    f.disk_full = err == ENOSPC || err == EDQUOT;
    return f;
}

void note_open_failure(RecordsState& records, StoreOpenFailure f) {
    records.store_open_failure = std::move(f.reason);
    records.store_open_may_pass = f.disk_full;
}

// A failed step of the open: when SQLite put the failure down to a damaged file, the records
// are marked and the connection closes without touching the file; any other failure is noted
// with its reason, a full disk as one that may pass (the open is tried again).
// `failed` is the code of the failing statement when a rollback since has cleared it.
bool open_failed(RecordsState& records, sqlite3* db, Result_Code failed = Result_Code::Ok) {
    int rc = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    if (failed != Result_Code::Ok) rc = static_cast<int>(failed);
    if (db && result_is_damage(to_result_code(rc))) {
        records.store_damaged = true;
        keep_file_as_is(db);
        return false;
    }
    note_open_failure(records, open_failure_of(db, rc));
    return false;
}

// A path as the file name of an SQLite URI: every byte but the unreserved ones and '/' is
// percent-encoded, so that no '?', '#' or '%' in it is read as a part of the URI.
std::string uri_path(const std::filesystem::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path.string()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::uintmax_t file_size_or_zero(const std::filesystem::path& p) {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

bool store_open(const std::filesystem::path& path, DbPtr& out, StoreOpenFailure* why) {
    out.reset();
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        // Parents get the usual mode; our own folder is private. Failures show up in the open.
        if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST) restrict_mode(folder, 0700);
    }
    // Made here, before SQLite sees it, so it never exists with a wider mode; SQLite gives
    // its -wal and -shm files the mode of the database file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    restrict_mode(path, 0600);
    restrict_mode(path.string() + "-wal", 0600);
    restrict_mode(path.string() + "-shm", 0600);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(path.c_str(), &raw);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        logf(LogLevel::Error, "Failed to open sqlite store %q: %v", path.string(),
             to_result_code(rc));
        if (why) *why = open_failure_of(db.get(), rc);
        return false;
    }
    out = std::move(db);
    return true;
}

bool store_open_read_only(const std::filesystem::path& path, DbPtr& out, bool* log_unread) {
    out.reset();
    if (log_unread) *log_unread = false;
    Result_Code last = Result_Code::CantOpen;
    for (const bool immutable : {false, true}) {
        const std::string uri =
            "file:" + uri_path(path) + (immutable ? "?immutable=1" : "?mode=ro");
        sqlite3* raw = nullptr;
        const int rc =
            sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        DbPtr db(raw);
        if (rc != SQLITE_OK) {
            last = to_result_code(rc);
            continue;
        }
        // SQLite opens lazily: only a read tells whether the store can be read this way.
        bool has_meta = false;
        if (!store_table_exists(db.get(), "meta", &has_meta)) {
            last = to_result_code(sqlite3_extended_errcode(db.get()));
            continue;
        }
        if (immutable && file_size_or_zero(path.string() + "-wal") > 0) {
            if (log_unread) *log_unread = true;
            logf(LogLevel::Warning,
                 "The write-ahead log of the store %q cannot be read without its shared-memory "
                 "file; changes in it are not shown",
                 path.string());
        }
        out = std::move(db);
        return true;
    }
    logf(LogLevel::Error, "Failed to open sqlite store %q read-only: %v", path.string(), last);
    return false;
}

bool ensure_store_open_in(RecordsState& records, const std::filesystem::path& folder) {
    if (records.store.get()) return true;
    DbPtr db;
    const std::filesystem::path path = folder / STORE_FILE_NAME;
    // A store in WAL mode is read through files beside it that SQLite makes in its folder:
    // in a folder that cannot be written it is opened read-only instead, and nothing is saved.
    // A store file that cannot be written itself (a read-only mount of the file) is opened
    // the same way: SQLite would open it read-only anyway, without a word.
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(path, ec);
    records.store_open_failure.clear();
    records.store_open_may_pass = false;
    records.store_had_data = exists && file_size_or_zero(path) > 0;
    records.store_open_met_damage = false;
    const bool folder_read_only = exists && ::access(folder.c_str(), W_OK) != 0;
    const bool file_read_only = exists && !folder_read_only && ::access(path.c_str(), W_OK) != 0;
    const bool read_only = folder_read_only || file_read_only;
    bool log_unread = false;
    if (read_only) {
        if (!store_open_read_only(path, db, &log_unread)) return false;
        logf(LogLevel::Warning,
             folder_read_only ? "The folder of the store %q cannot be written: the store is "
                                "opened read-only, and nothing is saved in this run"
                              : "The store %q cannot be written: it is opened read-only, and "
                                "nothing is saved in this run",
             path.string());
    } else if (StoreOpenFailure why; !store_open(path, db, &why)) {
        note_open_failure(records, std::move(why));
        return false;
    }

    // A store from a newer build is refused before anything is written to it: neither the
    // journal mode nor the base schema may touch it.
    bool has_meta = false;
    if (!store_table_exists(db.get(), "meta", &has_meta)) {
        logf(LogLevel::Error, "Failed to open sqlite store %q: %v", path.string(),
             to_result_code(sqlite3_errcode(db.get())));
        return open_failed(records, db.get());
    }
    std::int64_t recorded = 1;
    SchemaVersionRead read = SchemaVersionRead::Missing;
    if (has_meta) {
        read = store_schema_version(db.get(), &recorded, &records.store_open_met_damage);
        // Without a readable version nothing may be migrated: a guess could record a lower
        // version than the schema has.
        if (read == SchemaVersionRead::QueryFailed) return open_failed(records, db.get());
        if (recorded > STORE_SCHEMA_VERSION) return store_migrate(db.get(), recorded);
    }

    if (read_only) {
        // Nothing to set: the journal mode is the file's own.
    } else if (Result_Code rc = execute(db.get(), "PRAGMA journal_mode=WAL;");
               rc != Result_Code::Ok) {
        logf(LogLevel::Warning, "Failed to enable WAL journal mode: %v", rc);
    }
    sqlite3_busy_timeout(db.get(), STORE_BUSY_TIMEOUT_MS);
    if (Result_Code rc = execute(db.get(), "PRAGMA foreign_keys=ON;"); rc != Result_Code::Ok)
        logf(LogLevel::Warning, "Failed to enable foreign keys: %v", rc);
    // Room for the pages of a large tree, so that a full save does not read them back from
    // the file (SQLite's default is 2 MiB; memory is taken only as pages are used).
    if (Result_Code rc = execute(db.get(), "PRAGMA cache_size=-16384;"); rc != Result_Code::Ok)
        logf(LogLevel::Warning, "Failed to set the page cache size: %v", rc);
    if (Result_Code failed = Result_Code::Ok; !store_init_schema(db.get(), &failed))
        return open_failed(records, db.get(), failed);

    // Never step below what the tables already have (a lost or garbled version row).
    const std::int64_t detected = store_detect_schema_version(db.get());
    std::int64_t version = recorded;
    if (detected > version) {
        if (read == SchemaVersionRead::Found && recorded >= 1) {
            logf(LogLevel::Warning,
                 "Store schema version %d is below what its tables show (%d); using %d", recorded,
                 detected, detected);
        }
        version = detected;
    }
    if (!store_migrate(db.get(), version)) return open_failed(records, db.get());
    if (!read_only && (read != SchemaVersionRead::Found || recorded != STORE_SCHEMA_VERSION)) {
        // Migration steps record their own version; this covers a store whose row was lost
        // or garbled while its tables were already current.
        const std::string text = std::to_string(STORE_SCHEMA_VERSION);
        if (Result_Code rc = store_set_meta(db.get(), "schema_version", text);
            rc != Result_Code::Ok)
            logf(LogLevel::Warning, "Failed to record schema version %d: %v", STORE_SCHEMA_VERSION,
                 rc);
    }
    // Guarded until its tree has been loaded (store_mark_loaded).
    if (Result_Code rc = execute(db.get(), "PRAGMA query_only=ON;"); rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to guard the store until it is loaded: %v", rc);
        return open_failed(records, db.get());
    }
    records.store = StoreConnection(db.release(), StoreCloser{&close_connection});
    static std::uint64_t serial = 0;
    records.store_serial = ++serial;
    records.store_read_only = read_only;
    records.store_file_read_only = file_read_only;
    records.store_log_unread = log_unread;
    if (records.store_damaged) keep_file_as_is(records.store.get());
    return true;
}

bool store_open_second(const std::string& path, DbPtr& out) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        logf(LogLevel::Error, "Failed to open sqlite store %q: %v", path, to_result_code(rc));
        return false;
    }
    sqlite3_busy_timeout(db.get(), STORE_BUSY_TIMEOUT_MS);
    out = std::move(db);
    return true;
}

bool store_open_reading_now(const std::string& path, DbPtr& out) {
    DbPtr db;
    if (!store_open_second(path, db)) return false;
    // BEGIN alone reads nothing yet; the first read fixes what the transaction sees.
    Result_Code rc = execute(db.get(), "BEGIN;");
    if (rc == Result_Code::Ok) rc = execute(db.get(), "SELECT count(*) FROM sqlite_master;");
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to begin reading sqlite store %q: %v", path, rc);
        return false;
    }
    out = std::move(db);
    return true;
}

std::string store_file_of(sqlite3* db) {
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return file ? std::string(file) : std::string();
}

bool store_writable(sqlite3* db) {
    std::int64_t query_only = 1;
    StmtPtr stmt;
    if (prepare(db, stmt, "PRAGMA query_only") != Result_Code::Ok || !stmt) return false;
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
    query_only = sqlite3_column_int64(stmt.get(), 0);
    return query_only == 0;
}

void store_mark_loaded(sqlite3* db) {
    // A read-only connection cannot write: lifting its guard would only make saves fail.
    if (sqlite3_db_readonly(db, "main") == 1) return;
    if (Result_Code rc = execute(db, "PRAGMA query_only=OFF;"); rc != Result_Code::Ok)
        logf(LogLevel::Error, "Failed to lift the store's guard after its load: %v", rc);
}

void store_close(RecordsState& records) {
    records.store.reset();
    records.store_loaded = false;  // a connection opened later has not been loaded
    records.store_read_only = false;
    records.store_file_read_only = false;
    records.store_log_unread = false;
}

void store_mark_damaged(RecordsState& records) {
    records.store_damaged = true;
    keep_file_as_is(records.store.get());
    // Guarded again: no write of this run reaches the damaged file.
    if (records.store && execute(records.store.get(), "PRAGMA query_only=ON;") != Result_Code::Ok)
        log(LogLevel::Error, "Failed to guard the damaged store");
}

void records_reset(RecordsState& records) {
    store_close(records);
    for (Workspace& w : records.workspaces) destroy_workspace(w);
    records = RecordsState{};
}

bool ensure_store_open(RecordsState& records) {
    if (records.store.get()) return true;
    auto dir = get_config_dir();
    if (!dir) {
        log(LogLevel::Error, "Failed to retrieve local tallowfern.db path");
        return false;
    }
    return ensure_store_open_in(records, *dir);
}

Workspace* records_active_workspace(RecordsState& records) {
    const std::int64_t i = records.active_workspace_index;
    if (i < 0 || i >= static_cast<std::int64_t>(records.workspaces.size())) return nullptr;
    return &records.workspaces[static_cast<std::size_t>(i)];
}

}  // namespace tf

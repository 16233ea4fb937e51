/*
 * Exercises opening the SQLite store on disk: building and migrating the schema, refusing newer or
 * unusable files, marking damage, copying a damaged file aside, file modes, writes to meta and the
 * integer parser. A typical test lays out a file, often with the sqlite3 command line, opens it
 * through ensure_store_open_in on the fixture's records_, closes it, and then looks at the result
 * from outside: command-line queries, raw bytes, file modes and captured log text. A LogCapture
 * has to exist before the open whose messages are checked. Tests that compare bytes take them
 * before the open and again afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "app/model/ulid.h"
#include "app/store/rows.h"
#include "app/store/store.h"
#include "tests/support/process.h"
#include "tests/support/store_damage.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"

namespace tf {
namespace {

using testing::LogCapture;
using testing::read_file;
using testing::sqlite3_cli;

// Only the permission bits are returned, so a folder and a file compare alike. The check is an
// EXPECT because gtest's ASSERT macros need a function returning void; if stat fails, the zeroed
// struct gives mode 0, which matches neither 0700 nor 0600.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// The version-1 schema as an older build left it, with rows in every table.
constexpr const char* V1_FIXTURE = R"SQL(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL,
  selected_environment_id TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL) STRICT;
CREATE TABLE collections (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, parent_id TEXT,
  name TEXT NOT NULL, position INTEGER NOT NULL, auth_json TEXT NOT NULL DEFAULT '{}') STRICT;
CREATE TABLE requests (id TEXT PRIMARY KEY, collection_id TEXT NOT NULL, name TEXT NOT NULL,
  method INTEGER NOT NULL, url TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL) STRICT;
CREATE TABLE request_contents (request_id TEXT PRIMARY KEY, content_json TEXT NOT NULL) STRICT;
CREATE TABLE environments (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, name TEXT NOT NULL,
  position INTEGER NOT NULL, content_json TEXT NOT NULL) STRICT;
INSERT INTO workspaces VALUES('01HZZZZZZZZZZZZZZZZZZZZZZW','Home','',0);
INSERT INTO collections VALUES('01HZZZZZZZZZZZZZZZZZZZZZZC','01HZZZZZZZZZZZZZZZZZZZZZZW',
  '00000000000000000000000000','Folder',0,'{}');
INSERT INTO requests VALUES('01HZZZZZZZZZZZZZZZZZZZZZZR','01HZZZZZZZZZZZZZZZZZZZZZZC','Get it',0,
  'http://127.0.0.1/x',0);
INSERT INTO request_contents VALUES('01HZZZZZZZZZZZZZZZZZZZZZZR','{"id":"x"}');
)SQL";

// Version 2: the cookies table and its version row.
constexpr const char* V2_EXTRA = R"SQL(
CREATE TABLE cookies (workspace_id TEXT NOT NULL, line TEXT NOT NULL) STRICT;
CREATE INDEX idx_cookies_workspace ON cookies(workspace_id);
INSERT INTO cookies VALUES('01HZZZZZZZZZZZZZZZZZZZZZZW','127.0.0.1	FALSE	/	FALSE	0	a	b');
INSERT INTO meta VALUES('schema_version','2');
)SQL";

// SQLite keeps the text of each CREATE statement as it was run, so spaces and line breaks count
// here, and reformatting the program's SQL breaks the comparison. The description columns stand
// after the closing line break because ALTER TABLE ADD COLUMN appends to the stored text. Cookies
// follow the other tables' indexes for a like reason: even a fresh store goes through the steps to
// versions 2 and 3.
constexpr const char* EXPECTED_SCHEMA =
    "CREATE TABLE meta (\n        key   TEXT PRIMARY KEY,\n        value TEXT NOT NULL\n    ) "
    "STRICT;\n"
    "CREATE TABLE workspaces (\n        id                      TEXT PRIMARY KEY,\n        name  "
    "                  TEXT NOT NULL,\n        selected_environment_id TEXT NOT NULL DEFAULT "
    "'',\n        position                INTEGER NOT NULL\n    ) STRICT;\n"
    "CREATE TABLE collections (\n        id           TEXT PRIMARY KEY,\n        workspace_id "
    "TEXT NOT NULL,\n        parent_id    TEXT,\n        name         TEXT NOT NULL,\n        "
    "position     INTEGER NOT NULL,\n        auth_json    TEXT NOT NULL DEFAULT '{}'\n    , "
    "description TEXT NOT NULL DEFAULT '') STRICT;\n"
    "CREATE TABLE requests (\n        id            TEXT PRIMARY KEY,\n        collection_id TEXT "
    "NOT NULL,\n        name          TEXT NOT NULL,\n        method        INTEGER NOT NULL,\n   "
    "     url           TEXT NOT NULL DEFAULT '',\n        position      INTEGER NOT NULL\n    , "
    "description TEXT NOT NULL DEFAULT '') STRICT;\n"
    "CREATE TABLE request_contents (\n        request_id   TEXT PRIMARY KEY,\n        "
    "content_json TEXT NOT NULL\n    ) STRICT;\n"
    "CREATE TABLE environments (\n        id           TEXT PRIMARY KEY,\n        workspace_id "
    "TEXT NOT NULL,\n        name         TEXT NOT NULL,\n        position     INTEGER NOT "
    "NULL,\n        content_json TEXT NOT NULL\n    ) STRICT;\n"
    "CREATE INDEX idx_collections_workspace ON collections(workspace_id);\n"
    "CREATE INDEX idx_collections_parent    ON collections(parent_id);\n"
    "CREATE INDEX idx_requests_collection   ON requests(collection_id);\n"
    "CREATE INDEX idx_environments_workspace ON environments(workspace_id);\n"
    "CREATE TABLE cookies (\n                workspace_id TEXT NOT NULL,\n                line  "
    "       TEXT NOT NULL\n            ) STRICT;\n"
    "CREATE INDEX idx_cookies_workspace ON cookies(workspace_id);\n";

// Points the inherited data folder at the file name the store uses within it, so a file laid out
// here is the one ensure_store_open_in finds.
class StoreOpen : public testing::StoreFolderTest {
protected:
    std::filesystem::path folder() const { return data_; }
    std::filesystem::path db_path() const { return folder() / "tallowfern.db"; }
    // The folder comes first because SQLite creates a missing database file but not its parent
    // folder. The SQL must print nothing; a failure is recorded but does not stop the calling
    // test.
    void make_fixture(const std::string& sql) {
        std::filesystem::create_directories(folder());
        EXPECT_EQ(sqlite3_cli(db_path(), sql), "");
    }
    // Read over a connection of the command line's own, so it shows what is stored in the file and
    // not what records_ holds. The output keeps its line end, hence comparisons with "3\n".
    std::string version() const {
        return sqlite3_cli(db_path(), "SELECT value FROM meta WHERE key='schema_version';");
    }
};

// The parents a and b are not made by the test, so the open must create the whole path as well as
// the file.
TEST_F(StoreOpen, FreshStoreGetsTheWholeSchema) {
    LogCapture log;
    const auto nested = root_ / "a" / "b" / "tallowfern";
    ASSERT_TRUE(ensure_store_open_in(records_, nested));
    ASSERT_NE(records_.store.get(), nullptr);
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(nested / "tallowfern.db"), 0600u);
    const std::string text = log.text();
    const auto two = text.find("Store migrated to schema version 2");
    const auto three = text.find("Store migrated to schema version 3");
    // Both messages must be found before their order is compared: npos is the largest value, so a
    // missing message for version 3 would still pass the less-than check.
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(two, three);
    // SQLite gives the journal files the store's own mode.
    EXPECT_EQ(mode_of(nested / "tallowfern.db-wal"), 0600u);
    EXPECT_EQ(mode_of(nested / "tallowfern.db-shm"), 0600u);
    // Closed only after the journal files were looked at, since SQLite normally deletes them when
    // the last connection closes.
    store_close(records_);

    const auto db = nested / "tallowfern.db";
    EXPECT_EQ(sqlite3_cli(db, ".schema"), EXPECTED_SCHEMA);
    // WAL mode is recorded in the database file itself, so a new connection reports it after the
    // store has closed.
    EXPECT_EQ(sqlite3_cli(db, "PRAGMA journal_mode;"), "wal\n");
    EXPECT_EQ(sqlite3_cli(db, "SELECT value FROM meta WHERE key='schema_version';"), "3\n");
    // Every table of ours is STRICT.
    EXPECT_EQ(sqlite3_cli(db,
                          "SELECT name FROM pragma_table_list WHERE schema='main' AND "
                          "name NOT LIKE 'sqlite_%' AND strict=0;"),
              "");
    // Backs up the check above, which would also pass if there were no tables. The seven are meta,
    // workspaces, collections, requests, request_contents, environments and cookies.
    EXPECT_EQ(sqlite3_cli(db,
                          "SELECT count(*) FROM pragma_table_list WHERE schema='main' AND "
                          "name NOT LIKE 'sqlite_%' AND strict=1;"),
              "7\n");
}

TEST_F(StoreOpen, CurrentStoreOpensQuietly) {
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    sqlite3* first = records_.store.get();
    EXPECT_TRUE(ensure_store_open_in(records_, folder()));  // no work the second time
    // The same pointer shows that the open connection was kept, not closed and replaced.
    EXPECT_EQ(records_.store.get(), first);
    store_close(records_);

    // Capturing starts only now because the first open logs its migrations. A store already at
    // version 3 must log nothing at all.
    LogCapture log;
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    EXPECT_EQ(log.text(), "");
}

// The fixture's meta table has no schema_version row and there is no cookies table, so both steps
// have to run, and the rows already there must survive them.
TEST_F(StoreOpen, MigratesVersionOneStore) {
    make_fixture(V1_FIXTURE);
    LogCapture log;
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    store_close(records_);
    EXPECT_TRUE(log.contains("Store migrated to schema version 2"));
    EXPECT_TRUE(log.contains("Store migrated to schema version 3"));
    EXPECT_EQ(version(), "3\n");
    // The command line separates columns with a bar, so "Get it|" is the old name followed by the
    // empty default of the new description column.
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT name, description FROM requests;"), "Get it|\n");
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT name, description FROM collections;"), "Folder|\n");
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT count(*) FROM cookies;"), "0\n");
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT content_json FROM request_contents;"),
              "{\"id\":\"x\"}\n");
}

// Here the cookies table and a version row of 2 exist already. The single cookie must still be
// there afterwards, which shows that the table was neither made anew nor emptied.
TEST_F(StoreOpen, MigratesVersionTwoStoreWithStepThreeOnly) {
    make_fixture(std::string(V1_FIXTURE) + V2_EXTRA);
    LogCapture log;
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    store_close(records_);
    EXPECT_FALSE(log.contains("Store migrated to schema version 2"));
    EXPECT_TRUE(log.contains("Store migrated to schema version 3"));
    EXPECT_EQ(version(), "3\n");
    // A lone line end means one row with an empty description; no row at all would print nothing.
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT description FROM requests;"), "\n");
    EXPECT_EQ(sqlite3_cli(db_path(), "SELECT count(*) FROM cookies;"), "1\n");
}

// A version below 1 is readable as a number yet names no real schema; it is handled like a version
// 1 store, not refused. Each value gets a folder of its own because the first round leaves its
// store at version 3.
TEST_F(StoreOpen, VersionZeroOrNegativeAppliesBothSteps) {
    for (const char* v : {"0", "-1"}) {
        testing::TempDir d;
        const auto f = d / "tallowfern";
        std::filesystem::create_directories(f);
        ASSERT_EQ(sqlite3_cli(f / "tallowfern.db",
                              std::string(V1_FIXTURE) +
                                  "INSERT INTO meta VALUES('schema_version','" + v + "');"),
                  "");
        LogCapture log;
        ASSERT_TRUE(ensure_store_open_in(records_, f)) << v;
        // records_ serves both rounds, so this store is closed before the next folder is opened.
        store_close(records_);
        EXPECT_TRUE(log.contains("Store migrated to schema version 2")) << v;
        EXPECT_TRUE(log.contains("Store migrated to schema version 3")) << v;
    }
}

// The version is one above the highest supported, 3. The refusal has to come before anything is
// written, the switch to WAL included: the bytes stay equal, no log file appears and the journal
// mode is still "delete".
TEST_F(StoreOpen, NewerStoreIsRefusedWithoutAnyWrite) {
    make_fixture(std::string(V1_FIXTURE) + "INSERT INTO meta VALUES('schema_version','4');");
    const std::string before = read_file(db_path());
    LogCapture log;
    EXPECT_FALSE(ensure_store_open_in(records_, folder()));
    EXPECT_EQ(records_.store.get(), nullptr);
    // A refusal leaves no open store behind, so the second call checks the file afresh and logs
    // again; that is why the message is counted twice below.
    EXPECT_FALSE(ensure_store_open_in(records_, folder()));  // refused again, with its message
    EXPECT_EQ(log.count("Store schema version 4 is newer than this build supports (3). "
                        "Refusing to open."),
              2u);
    EXPECT_EQ(read_file(db_path()), before);
    EXPECT_FALSE(std::filesystem::exists(db_path().string() + "-wal"));
    EXPECT_EQ(sqlite3_cli(db_path(), "PRAGMA journal_mode;"), "delete\n");
}

// A lost or garbled version row must never make the store record a lower version than its
// tables have (that would re-run the migration to version 2, fail the one to version 3 and
// refuse the store for ever).
TEST_F(StoreOpen, UnreadableVersionIsTakenFromTheTables) {
    struct Case {
        // More than a label: a name containing "missing" makes the test delete the version row,
        // while the other names have it overwritten with "three".
        const char* name;
        // When empty, the program itself creates a current store, which is then spoiled; otherwise
        // this SQL builds the file.
        std::string fixture;
        // True only for the version 2 tables, which have cookies but no description columns: step
        // 2 must be skipped and step 3 run. The version 3 tables need neither step, only their
        // version row put back.
        bool expect_step3;
    } cases[] = {
        {"v3 garbled", "", false},
        {"v3 missing", "", false},
        {"v2 garbled", std::string(V1_FIXTURE) + V2_EXTRA, true},
    };
    for (Case& c : cases) {
        testing::TempDir d;
        const auto f = d / "tallowfern";
        const auto db = f / "tallowfern.db";
        if (c.fixture.empty()) {
            ASSERT_TRUE(ensure_store_open_in(records_, f));
            store_close(records_);
        } else {
            std::filesystem::create_directories(f);
            ASSERT_EQ(sqlite3_cli(db, c.fixture), "");
        }
        const bool missing = std::string(c.name).find("missing") != std::string::npos;
        ASSERT_EQ(sqlite3_cli(db, missing ? "DELETE FROM meta WHERE key='schema_version';"
                                          : "UPDATE meta SET value='three' WHERE "
                                            "key='schema_version';"),
                  "");
        LogCapture log;
        ASSERT_TRUE(ensure_store_open_in(records_, f)) << c.name;
        store_close(records_);
        // Only a row that is present but not a number is reported as unreadable; a missing row
        // brings no such message.
        EXPECT_EQ(log.contains("Unreadable schema version \"three\""), !missing) << c.name;
        EXPECT_FALSE(log.contains("failed")) << c.name;
        EXPECT_FALSE(log.contains("Store migrated to schema version 2")) << c.name;
        EXPECT_EQ(log.contains("Store migrated to schema version 3"), c.expect_step3) << c.name;
        EXPECT_EQ(sqlite3_cli(db, "SELECT value FROM meta WHERE key='schema_version';"), "3\n")
            << c.name;
        // And it opens again, for good.
        ASSERT_TRUE(ensure_store_open_in(records_, f)) << c.name;
        store_close(records_);
    }
}

TEST_F(StoreOpen, NotADatabaseIsRefused) {
    std::filesystem::create_directories(folder());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the bytes are read back.
    std::ofstream(db_path()) << "this is not a database file at all, just some text......";
    const std::string before = read_file(db_path());
    LogCapture log;
    EXPECT_FALSE(ensure_store_open_in(records_, folder()));
    EXPECT_EQ(records_.store.get(), nullptr);
    EXPECT_TRUE(log.contains("Failed to open sqlite store"));
    EXPECT_EQ(read_file(db_path()), before);
}

// A file SQLite finds damaged while the store opens (no database at all, or a page the open
// reads) marks the records as damaged and is left byte for byte, its write-ahead log too: the
// connection that met the damage does not fold the log into the file as it closes. A store
// that cannot be opened for another reason is not called damaged, and one whose damage lies
// where the open does not read opens.
TEST_F(StoreOpen, DamageMetByTheOpenIsMarkedAndTheFileLeftAsItIs) {
    // The two flags are separate. The damaged requests page opens and is not marked, because the
    // open does not read that table; the folder fails to open and is not marked either, because no
    // damaged file was met.
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
        bool opens;
        bool damaged;
    } cases[] = {
        {"not a database",
         [](const std::filesystem::path& db) {
             std::ofstream(db, std::ios::trunc) << std::string(8192, 'x');
         },
         false, true},
        {"a damaged meta page",
         [](const std::filesystem::path& db) {
             // The open has to read meta to learn the schema version, so damage to its leaf is met
             // at once. With at(), an empty page list throws instead of reading past its end.
             testing::damage_page(db, testing::store_pages(db, "meta", "leaf").at(0));
         },
         false, true},
        {"a damaged requests page",
         [](const std::filesystem::path& db) {
             testing::damage_page(db, testing::store_pages(db, "requests", "leaf").at(0));
         },
         true, false},
        {"a folder in its place",
         [](const std::filesystem::path& db) {
             std::filesystem::remove(db);
             // Creating the inner folder turns the store's own path into a folder that is not
             // empty, which SQLite cannot open as a file.
             std::filesystem::create_directories(db / "inside");
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir d;
        const auto f = d / "tallowfern";
        const auto db = f / "tallowfern.db";
        records_reset(records_);
        ASSERT_TRUE(ensure_store_open_in(records_, f));
        store_close(records_);
        // In WAL mode a page held in the log takes precedence over the same page in the file, so
        // damage done to the file could go unseen if the log still held that page.
        testing::store_fold_wal(db);
        c.spoil(db);
        // Changes of another table, still in the write-ahead log.
        if (std::filesystem::is_regular_file(db) && c.damaged) {
            sqlite3* raw = nullptr;
            // SQLite reads the file only when a statement needs it, so this succeeds even where
            // the contents are no database.
            ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
            // By default the last connection to close folds the log into the file and deletes it.
            // Switching that off leaves the insert in the log, where a careless open or close
            // under test would visibly move it.
            sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            // The result is not checked, because the insert cannot succeed on the file filled with
            // x. With the damaged meta page it can, as it needs workspaces and not meta.
            sqlite3_exec(raw, "INSERT INTO workspaces VALUES('w','in the log','',0)", nullptr,
                         nullptr, nullptr);
            sqlite3_close(raw);
        }
        const std::string file = std::filesystem::is_regular_file(db) ? read_file(db) : "";
        const std::string log = read_file(db.string() + "-wal");
        // records_ was used to build the store and is shared by the cases, so it is reset for
        // store_damaged to tell of the next open alone.
        records_reset(records_);
        EXPECT_EQ(ensure_store_open_in(records_, f), c.opens);
        EXPECT_EQ(records_.store_damaged, c.damaged);
        // The close comes before the comparison because it is the moment at which SQLite would
        // fold the log into the file.
        store_close(records_);
        if (std::filesystem::is_regular_file(db)) {
            // Compared inside EXPECT_TRUE so that a failure prints the short message and not two
            // binary files.
            EXPECT_TRUE(read_file(db) == file) << "the store file changed";
            EXPECT_TRUE(read_file(db.string() + "-wal") == log) << "its log changed";
        }
    }
    records_reset(records_);
}

// The copy of a damaged file beside it: made once per damage, with its write-ahead log, for
// the user's eyes only; the same bytes met again name the copy already made, other bytes (a
// further damage, a changed log, the log gone) get a copy of their own.
TEST_F(StoreOpen, ADamagedFileIsCopiedAsideOncePerDamage) {
    std::filesystem::create_directories(folder());
    const std::filesystem::path wal = db_path().string() + "-wal";
    // A copied log shares the prefix of its copy, so a copy with a log counts as two names and one
    // without as a single name.
    auto copies = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("tallowfern.db.damaged-", 0) == 0) names.insert(name);
        }
        return names;
    };
    // Plain text is enough: the copy is made from the bytes of the file and its log, with no need
    // for a database that opens.
    test::write_file(db_path(), "damaged file, first damage");
    test::write_file(wal, "its log");
    const std::optional<std::filesystem::path> first = store_keep_damaged_copy(db_path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->parent_path(), folder());
    const std::string name = first->filename().string();
    ASSERT_EQ(name.rfind("tallowfern.db.damaged-", 0), 0u) << name;
    // What follows the prefix must decode to a ULID that is not zero.
    EXPECT_FALSE(ulid_decode(name.substr(std::string("tallowfern.db.damaged-").size())).is_zero());
    EXPECT_EQ(read_file(*first), "damaged file, first damage");
    EXPECT_EQ(read_file(first->string() + "-wal"), "its log");
    EXPECT_EQ(mode_of(*first), 0600u);
    EXPECT_EQ(mode_of(first->string() + "-wal"), 0600u);
    EXPECT_EQ(copies(), (std::set<std::string>{name, name + "-wal"}));

    // The same damage, met again.
    EXPECT_EQ(store_keep_damaged_copy(db_path()), first);
    EXPECT_EQ(copies().size(), 2u);

    // Another log, no log at all, another file: each a copy of its own, each once.
    const struct {
        const char* what;
        std::string file;
        // No value means that no log file exists, which is not the same as an empty one.
        std::optional<std::string> log;
    } steps[] = {
        {"another log", "damaged file, first damage", "its log, grown"},
        {"no log", "damaged file, first damage", std::nullopt},
        {"another damage", "damaged file, second damage", std::nullopt},
    };
    // Starts with the first copy and its log. The steps then bring it to 4 (a copy with a log), 5
    // and 6 (copies without).
    std::size_t expected = 2;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        test::write_file(db_path(), step.file);
        // Removed in every round, or the log of the step before would still lie beside the file in
        // the steps that want none.
        std::filesystem::remove(wal);
        if (step.log) test::write_file(wal, *step.log);
        const std::optional<std::filesystem::path> copy = store_keep_damaged_copy(db_path());
        ASSERT_TRUE(copy.has_value());
        // In the first two steps the main file has the very bytes of the first copy, so only the
        // log, changed or gone, can tell them apart.
        EXPECT_NE(copy, first);
        EXPECT_EQ(read_file(*copy), step.file);
        EXPECT_EQ(std::filesystem::exists(copy->string() + "-wal"), step.log.has_value());
        expected += step.log ? 2 : 1;
        EXPECT_EQ(copies().size(), expected);
        // By the last step four copies lie in the folder, and the call must name the one that
        // matches, without adding another.
        EXPECT_EQ(store_keep_damaged_copy(db_path()), copy);
        EXPECT_EQ(copies().size(), expected);
    }
}

TEST_F(StoreOpen, ExistingFilesAreMadePrivate) {
    std::filesystem::create_directories(folder());
    // chmod sets the mode exactly, whatever the umask of the test run, so both start out readable
    // by others.
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    // SQLite takes a file of zero bytes for a new database, so this open succeeds and builds the
    // schema in the existing file.
    std::ofstream(db_path()).close();
    ASSERT_EQ(::chmod(db_path().c_str(), 0644), 0);
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(db_path()), 0600u);
}

TEST_F(StoreOpen, SetMetaUpserts) {
    ASSERT_TRUE(ensure_store_open_in(records_, folder()));
    store_mark_loaded(records_.store.get());  // the guard of an unloaded store is apart
    EXPECT_EQ(store_set_meta(records_.store.get(), "k", "one"), Result_Code::Ok);
    EXPECT_EQ(store_set_meta(records_.store.get(), "k", "two"), Result_Code::Ok);
    std::vector<MetaRow> rows;
    // Parameters are numbered from 1, as SQLite numbers them.
    const Statement_Param p[] = {param_text(1, "k")};
    ASSERT_EQ(read_all_rows(records_.store.get(), rows, "SELECT value FROM meta WHERE key=?", p),
              Result_Code::Ok);
    // A single row shows that the second write replaced the first value and did not add a row
    // under the same key.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value, "two");
}

// The whole text must be a number: a sign is allowed, but a trailing space, a stray letter or a
// missing digit refuses it. A prefix sets the base: "0x1f" is 16 + 15 = 31, "0o17" is 8 + 7 = 15
// and "0z10", in base twelve, is 12. An underscore may stand only between two digits, so "1_000"
// passes while "1__0" and "0x_1" do not.
TEST(ParseSignedInteger, Cases) {
    struct Case {
        std::string_view text;
        // No value means the text is refused. A number one above INT64_MAX is refused, not wrapped
        // or clamped, yet INT64_MIN must be accepted although its size without the sign does not
        // fit the type.
        std::optional<std::int64_t> want;
    } cases[] = {
        {"3", 3},
        {"-1", -1},
        {"+7", 7},
        {"0x1f", 31},
        {"0b101", 5},
        {"0o17", 15},
        {"0d12", 12},
        {"0z10", 12},
        {"1_000", 1000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"3 ", std::nullopt},
        {"three", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"0x_1", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_signed_integer(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tf

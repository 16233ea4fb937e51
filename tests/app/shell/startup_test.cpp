#include "app/actions/tree_saves.h"
#include "app/shell/startup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <sstream>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/model/hash.h"
#include "app/shell/notices.h"
#include "app/widgets/toast.h"
#include "base/text.h"
#include "engine/gpu/texture.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"
#include "tests/support/process.h"
#include "tests/support/store_damage.h"

extern const unsigned char tf_asset_logo[];
extern const std::size_t tf_asset_logo_size;

namespace tf {
namespace {

namespace fs = std::filesystem;

using test::read_file;

// Runs each test in a fresh working folder with its own data folder.
class StartupTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
    }
};

TEST(WindowTitle, NamesTheVersionAndTheCommit) {
    EXPECT_TRUE(
        std::regex_match(window_title(), std::regex(R"(Tallowfern v\d+\.\d+\.\d+-[0-9a-f]{7})")))
        << window_title();
}

TEST_F(StartupTest, UnopenableLogFileLeavesTheConsoleLoggerAlone) {
    fs::create_directory(root_ / "tallowfern.log");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(app_startup());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[ERROR] Failed to open log file: ", 0), 0u) << out;
    EXPECT_NE(request_hash_state, nullptr);  // start-up went on
    EXPECT_TRUE(fs::is_directory(root_ / "tallowfern.log"));
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    app_shutdown();
}

TEST_F(StartupTest, AStandInWorkspaceIsAnnouncedByAnErrorToast) {
    struct Case {
        const char* config;
        const char* message;
    } cases[] = {
        {"{}", "Your saved data could not be loaded. Changes made now will not be saved."},
        {R"({"language": 1})",
         "Ihre gespeicherten Daten konnten nicht geladen werden. Änderungen, die Sie jetzt "
         "vornehmen, werden nicht gespeichert."},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        fs::create_directories(data_ / "tallowfern.db");  // the store cannot be opened
        std::ofstream(data_ / "config.json") << c.config;
        ASSERT_TRUE(app_startup());
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        ASSERT_EQ(toast_state.toasts.size(), 1u) << c.config;
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.message);
        app_shutdown();
    }
    // A store that loads: no toast.
    TearDown();
    SetUp();
    ASSERT_TRUE(app_startup());
    EXPECT_TRUE(toast_state.toasts.empty());
    app_shutdown();
}

// A damaged store file is named in the toast with the copy kept beside it, in the language of
// the settings, and nothing of the run is saved over it.
TEST_F(StartupTest, ADamagedStoreIsNamedWithItsCopyInTheToast) {
    struct Case {
        const char* config;
        std::string before_file, before_copy, after_copy;
    } cases[] = {
        {"{}", "The data file ", " is damaged; a copy of it is kept beside it as ",
         ". Nothing is saved in this run; move the damaged file away to save again."},
        {R"({"language": 1})", "Die Datendatei ", " ist beschädigt; eine Kopie liegt daneben als ",
         ". In diesem Programmlauf wird nichts gespeichert; verschieben Sie die beschädigte "
         "Datei, um wieder zu speichern."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TearDown();
        SetUp();
        const fs::path db = data_ / "tallowfern.db";
        std::string garbage = "SQLite format 2\n";
        for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37) % 256);
        testing::write_file(db, garbage);
        std::ofstream(data_ / "config.json") << c.config;
        ASSERT_TRUE(app_startup());
        ASSERT_EQ(state.records.workspaces.size(), 1u);  // the stand-in
        const std::string copy = state.records.store_damaged_copy;
        ASSERT_EQ(fs::path(copy).parent_path(), data_);
        EXPECT_EQ(read_file(copy), garbage);
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.before_file + db.string() + c.before_copy +
                                                     fs::path(copy).filename().string() +
                                                     c.after_copy);
        app_shutdown();
        EXPECT_EQ(read_file(db), garbage);
    }
}

// A store with a damaged page is rebuilt at the start: the toast names the file, its kept
// copy and the collections whose requests were left out, in the language of the settings,
// whole: as many names as fit (a long one cut), and how many more.
TEST_F(StartupTest, ARebuiltStoreIsToldWithItsCopyAndWhatWasLeftOut) {
    struct Case {
        const char* config;
        std::string before_file, before_copy, left_out, after_names;
    } cases[] = {
        {"{}", "The data file ",
         " was damaged and has been rebuilt; the damaged file is kept beside it as ",
         ". Left out: requests of \"Alpha\", ", " more."},
        {R"({"language": 1})", "Die Datendatei ",
         " war beschädigt und wurde neu aufgebaut; die beschädigte Datei liegt daneben als ",
         ". Nicht übernommen: Anfragen von \"Alpha\", ", " weitere."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TearDown();
        SetUp();
        const fs::path db = data_ / "tallowfern.db";
        open_loaded_store();
        Workspace& w = state.records.workspaces.emplace_back();
        w.id = ulid_generate();
        w.name = "Home";
        // The requests of every collection lie on the damaged page.
        const std::string long_name = "Gamma " + std::string(60, 'x');
        const std::string names[] = {"Alpha", "Beta", long_name, "Delta", "Epsilon"};
        std::vector<Collection*> collections;
        for (const std::string& name : names) {
            auto col = std::make_unique<Collection>();
            col->id = ulid_generate();
            col->name = name;
            collections.push_back(col.get());
            w.collections.push_back(std::move(col));
        }
        for (int i = 0; i < 12; ++i) {
            Collection& col = *collections[static_cast<std::size_t>(i) % collections.size()];
            Request& r = col.requests.emplace_back();
            r.id = ulid_generate();
            r.name = "r" + std::to_string(i);
            r.url = "http://127.0.0.1/";
            r.collection = &col;
        }
        save_workspaces();
        restart_state();
        const std::vector<std::int64_t> leaves = testing::store_pages(db, "requests", "leaf");
        ASSERT_EQ(leaves.size(), 1u);
        testing::damage_page(db, leaves[0]);
        std::ofstream(data_ / "config.json") << c.config;
        ASSERT_TRUE(app_startup());
        const std::string copy = state.records.store_damaged_copy;
        ASSERT_EQ(fs::path(copy).parent_path(), data_);
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        const std::string& message = toast_state.toasts[0].message;
        const std::string head = c.before_file + db.string() + c.before_copy +
                                 fs::path(copy).filename().string() + c.left_out;
        EXPECT_EQ(message.substr(0, head.size()), head);
        EXPECT_TRUE(message.ends_with(c.after_names)) << message;
        std::size_t code_points = 0;
        for (const char ch : message)
            code_points += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(code_points, DISPLAY_NAME_MAX_CODE_POINTS) << message;
        app_shutdown();
    }
}

// A data folder that cannot be written is named in the toast, in the language of its
// settings, instead of the generic one, whether or not the store could be read.
TEST_F(StartupTest, AReadOnlyDataFolderIsNamedInTheToast) {
    struct Case {
        const char* config;
        bool earlier_run;
        std::string before_folder, after_folder;
    } cases[] = {
        {"{}", false, "The data folder ",
         " cannot be written. Changes made now will not be saved."},
        {R"({"language": 1})", true, "In den Datenordner ",
         " kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht "
         "gespeichert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TearDown();
        SetUp();
        if (c.earlier_run) {
            ASSERT_TRUE(app_startup());
            app_shutdown();
        }
        fs::create_directories(data_);
        std::ofstream(data_ / "config.json") << c.config;
        test::ReadOnlyFolder read_only(data_);
        if (!read_only.ok()) GTEST_SKIP() << "no read-only folder here: " << read_only.why();
        ASSERT_TRUE(app_startup());
        EXPECT_FALSE(app_data_dir_writable());
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.before_folder + data_.string() + c.after_folder);
        app_shutdown();
    }
}

// A data folder that cannot be written still shows what its store holds: the store is opened
// read-only, the tree and the open tabs come back with the toast that names the folder, and
// nothing is written, through edits and the shutdown. Changes that only the write-ahead log
// holds show too while the shared-memory file an earlier run left is there; without it the
// store file alone can be read, and the log says so.
TEST_F(StartupTest, AReadOnlyDataFolderShowsItsStoreAndSavesNothing) {
    enum class Log { Folded, WithItsIndex, WithoutItsIndex };
    for (const Log log : {Log::Folded, Log::WithItsIndex, Log::WithoutItsIndex}) {
        SCOPED_TRACE(static_cast<int>(log));
        TearDown();
        SetUp();
        // An earlier run leaves a collection, a request tab and a collection tab.
        ASSERT_TRUE(app_startup());
        create_collection("Kept", nullptr);
        Request& typed = new_request_tab();
        typed.url = "http://typed.test/";
        request_mark_edited(typed);
        TabItem tab;
        tab.kind = TabKind::Collection;
        tab.collection = state.records.workspaces[0].collections.back().get();
        state.tabs.push_back(std::move(tab));
        app_shutdown();
        const fs::path db = data_ / "tallowfern.db";
        if (log != Log::Folded) {
            // A later change that only the log holds, as after a run that was killed.
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
            sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            ASSERT_EQ(sqlite3_exec(raw, "UPDATE collections SET name='Kept in the log'", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(raw);
            ASSERT_TRUE(fs::exists(db.string() + "-wal"));
            if (log == Log::WithoutItsIndex) fs::remove(db.string() + "-shm");
        }
        auto files = [&] { return test::folder_snapshot(data_); };
        test::ReadOnlyFolder read_only(data_);
        if (!read_only.ok()) GTEST_SKIP() << "no read-only folder here: " << read_only.why();
        const auto before = files();

        testing::LogRecorder logs;
        ASSERT_TRUE(app_startup());
        EXPECT_TRUE(state.records.store_read_only);
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        ASSERT_EQ(state.records.workspaces[0].collections.size(), 1u);
        EXPECT_EQ(state.records.workspaces[0].collections[0]->name,
                  log == Log::WithItsIndex ? "Kept in the log" : "Kept");
        ASSERT_EQ(state.tabs.size(), 2u);
        ASSERT_EQ(state.tabs[0].kind, TabKind::Request);
        EXPECT_EQ(state.tabs[0].request->url, "http://typed.test/");
        EXPECT_EQ(state.tabs[1].kind, TabKind::Collection);
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        // Without its index the log cannot be read, and the toast says what that hides.
        EXPECT_EQ(toast_state.toasts[0].message,
                  "The data folder " + data_.string() +
                      (log == Log::WithoutItsIndex
                           ? " cannot be written. Changes made now will not be saved, and the "
                             "latest saved changes, held only in the write-ahead log, are not "
                             "shown."
                           : " cannot be written. Changes made now will not be saved."));
        EXPECT_EQ(logs.contains("cannot be read without its shared-memory file"),
                  log == Log::WithoutItsIndex);
        EXPECT_FALSE(logs.contains("Failed to open sqlite store"));

        // Edits, and the shutdown, write nothing and tell of no failed save; what they changed
        // is named as lost at exit.
        EXPECT_EQ(unsaved_at_exit_text(), "");
        state.records.workspaces[0].name = "Renamed";
        save_workspaces();
        state.tabs[0].request->url = "http://typed.test/more";
        request_mark_edited(*state.tabs[0].request);
        save_session_now();
        EXPECT_EQ(unsaved_at_exit_text(),
                  "Tallowfern could not save everything before closing:\n\n"
                  "Your collections and environments could not be saved: the data folder cannot "
                  "be written\n"
                  "Your open tabs could not be saved: the data folder cannot be written");
        app_shutdown();
        EXPECT_TRUE(files() == before);
        EXPECT_FALSE(logs.contains("Failed to save session"));
        EXPECT_FALSE(logs.contains("Failed to save workspaces"));
        EXPECT_FALSE(logs.contains("Failed to persist"));
    }
}

// A store file that cannot be written in a folder that can (a read-only mount of the file):
// opened read-only as in a folder that cannot be written, its tree shown, a toast naming the
// file in the settings' language, and nothing written. What the run makes stays in memory: a
// new collection is in the sidebar, a request saved into it still shows as unsaved, and the
// text at exit names each kind of save that the run refused, with why.
TEST_F(StartupTest, AReadOnlyStoreFileIsToldKeepsEditsUnsavedAndNamesThemAtExit) {
    struct Case {
        const char* config;
        std::string before_file, after_file, lost_tree, lost_tabs;
    } cases[] = {
        {"{}", "The data file ", " cannot be written. Changes made now will not be saved.",
         "Your collections and environments could not be saved: the data file cannot be written",
         "Your open tabs could not be saved: the data file cannot be written"},
        {R"({"language": 1})", "In die Datendatei ",
         " kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht "
         "gespeichert.",
         "Ihre Sammlungen und Umgebungen konnten nicht gespeichert werden: in die Datendatei "
         "kann nicht geschrieben werden",
         "Ihre offenen Tabs konnten nicht gespeichert werden: in die Datendatei kann nicht "
         "geschrieben werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TearDown();
        SetUp();
        // An earlier run leaves a collection.
        testing::write_file(data_ / "config.json", c.config);
        ASSERT_TRUE(app_startup());
        create_collection("Kept", nullptr);
        app_shutdown();
        const fs::path db = data_ / "tallowfern.db";
        test::ReadOnlyFile read_only(db);
        if (!read_only.ok()) GTEST_SKIP() << "no read-only store file here: " << read_only.why();
        const std::string stored = read_file(db);

        testing::LogRecorder logs;
        ASSERT_TRUE(app_startup());
        EXPECT_TRUE(app_data_dir_writable());
        EXPECT_TRUE(state.records.store_read_only);
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        ASSERT_EQ(state.records.workspaces[0].collections.size(), 1u);
        EXPECT_EQ(state.records.workspaces[0].collections[0]->name, "Kept");
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.before_file + db.string() + c.after_file);
        EXPECT_EQ(unsaved_at_exit_text(), "") << "nothing changed yet";

        create_collection("Made now", nullptr);
        ASSERT_EQ(state.records.workspaces[0].collections.size(), 2u);
        Collection& made = *state.records.workspaces[0].collections[1];
        Request& typed = new_request_tab();
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        typed.url = "http://typed.test/";
        request_mark_edited(typed);
        open_save_request_dialog(state.tabs.back().serial, false);
        add_request_to_collection(made, "Saved into it");
        ASSERT_EQ(made.requests.size(), 1u) << "kept in memory";
        EXPECT_TRUE(state.tabs.back().request->is_modified) << "still shows as unsaved";
        save_session_now();
        const std::string lost = unsaved_at_exit_text();
        EXPECT_NE(lost.find(c.lost_tree), std::string::npos) << lost;
        EXPECT_NE(lost.find(c.lost_tabs), std::string::npos) << lost;
        app_shutdown();
        EXPECT_TRUE(logs.contains("Closing with changes that could not be saved"));
        EXPECT_EQ(read_file(db), stored);
    }
}

// A full disk at start-up, on a new data folder and under an intact store whose shared-memory
// file cannot be made: the toast gives the real reason, what the run makes is kept (and named
// at exit while it cannot be saved), the open is tried again on the save timer, and once
// there is room the store holds the run's work together with what it held before (loaded
// first, never written over; the tabs it kept join the open ones). Needs root to mount a
// small filesystem (skipped otherwise).
TEST_F(StartupTest, AFullDiskAtStartIsToldAndTheRunsWorkIsSavedOnceThereIsRoom) {
    constexpr std::int64_t SECOND = 1'000'000'000;
    struct Case {
        bool earlier_run;
        std::string toast, collections;
    } cases[] = {
        {false,
         "Your data cannot be saved yet: No space left on device. Changes made now are kept and "
         "saved once that is possible.",
         "Made on a full disk\n"},
        {true,
         "Your saved data could not be opened: No space left on device. Changes made now are "
         "kept and saved once it opens.",
         "Kept\nMade on a full disk\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier_run ? "an intact store" : "a new data folder");
        TearDown();
        SetUp();
        clock_.install();
        fs::create_directories(data_);
        test::SmallFilesystem disk(data_, 2 << 20);
        if (!disk.ok()) GTEST_SKIP() << disk.why();
        const fs::path db = data_ / "tallowfern.db";
        if (c.earlier_run) {
            ASSERT_TRUE(app_startup());
            create_collection("Kept", nullptr);
            Request& kept = new_request_tab();
            kept.url = "http://kept.test/";
            request_mark_edited(kept);
            app_shutdown();
            ASSERT_FALSE(fs::exists(db.string() + "-shm"));
        }
        ASSERT_TRUE(disk.fill());

        ASSERT_TRUE(app_startup());
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.toast);
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        create_collection("Made on a full disk", nullptr);
        Request& typed = new_request_tab();
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        typed.url = "http://typed.test/";
        request_mark_edited(typed);
        // Still no room: tried on the timer, kept, and named as lost if the run ended now.
        clock_.now += 2 * SECOND;
        save_retry_run_due();
        EXPECT_TRUE(state.records.store_open_pending);
        EXPECT_NE(unsaved_at_exit_text().find(
                      "Your collections and environments could not be saved: No space left on "
                      "device"),
                  std::string::npos)
            << unsaved_at_exit_text();

        disk.make_room();
        clock_.now += 60 * SECOND;
        save_retry_run_due();
        EXPECT_FALSE(state.records.store_open_pending);
        EXPECT_EQ(unsaved_at_exit_text(), "");
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        std::string names;
        for (const auto& col : state.records.workspaces[0].collections) names += col->name + "\n";
        EXPECT_EQ(names, c.collections);
        ASSERT_EQ(state.tabs.size(), c.earlier_run ? 2u : 1u);
        EXPECT_EQ(state.tabs[static_cast<std::size_t>(state.active_tab_index)].request->url,
                  "http://typed.test/");
        if (c.earlier_run) {
            EXPECT_EQ(state.tabs[1].request->url, "http://kept.test/");
        }
        app_shutdown();
        EXPECT_EQ(test::sqlite_column(db, "SELECT name FROM collections ORDER BY position"),
                  c.collections);
        EXPECT_EQ(test::sqlite_column(db, "SELECT count(*) FROM workspaces"), "1\n");
    }
}

// A settings file that cannot be read is kept aside and told on the first frame, whether it
// does not parse or is a folder; the settings are then saved to a new file at exit.
TEST_F(StartupTest, ASettingsFileKeptAsideIsToldByAToastOnTheFirstFrame) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a syntax error");
        TearDown();
        SetUp();
        const fs::path config = data_ / "config.json";
        if (folder) {
            fs::create_directories(config / "inside");
        } else {
            testing::write_file(config, R"({"language": 0, oops})");
        }
        ASSERT_TRUE(app_startup());
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        const std::string prefix = "Your settings file could not be read; it was kept as ";
        const std::string& message = toast_state.toasts[0].message;
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        const fs::path kept = message.substr(prefix.size(), message.size() - prefix.size() - 1);
        EXPECT_EQ(fs::is_directory(kept / "inside"), folder) << kept;
        app_shutdown();
        EXPECT_TRUE(fs::is_regular_file(config)) << "saved anew at exit";
    }
}

TEST(StartupLogo, TheEmbeddedLogoDecodes) {
    quarn::Image image;
    std::string error;
    ASSERT_TRUE(quarn::decode_png(std::span<const std::uint8_t>(tf_asset_logo, tf_asset_logo_size),
                                  &image, &error))
        << error;
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_EQ(image.channels, 4u);
}

TEST_F(StartupTest, StartsAndShutsDownCleanly) {
    std::ofstream(root_ / "tallowfern.log") << "old run\n";
    state.config.tab_width = 99;
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(app_data_dir(), (data_).string());
    EXPECT_NE(request_hash_state, nullptr);
    EXPECT_EQ(state.config.tab_width, 4);  // settings loaded from defaults
    EXPECT_EQ(state.active_tab_index, -1);
    EXPECT_EQ(read_file(root_ / "tallowfern.log").find("old run"),
              std::string::npos);                    // created afresh
    ASSERT_EQ(state.records.workspaces.size(), 1u);  // the default workspace, saved to the store
    EXPECT_TRUE(state.session.save_enabled);

    state.config.sidebar_width = 480.0f;  // a dragged sidebar is written at exit
    app_shutdown();
    EXPECT_EQ(request_hash_state, nullptr);
    EXPECT_EQ(app_data_dir(), "");
    std::string config = read_file(data_ / "config.json");
    EXPECT_NE(config.find(R"("sidebar_width":480.00000000)"), std::string::npos) << config;

    // The next start reads what the last one wrote.
    ASSERT_TRUE(app_startup());
    EXPECT_EQ(state.config.sidebar_width, 480.0f);
    app_shutdown();
}

}  // namespace
}  // namespace tf

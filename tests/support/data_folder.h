// A private data folder (XDG_DATA_HOME) holding a real store, a clean application state, a
// fake clock and a log recorder: the fixture of the tests that run
// actions against a real store.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_schedule.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"
#include "tests/support/store_folder.h"

namespace tf::testing {

namespace fs = std::filesystem;

using test::read_file;

// Writes `text` to `p`, making its folder first.
void write_file(const fs::path& p, std::string_view text);

using test::sqlite_column;

// A clock the tests move by hand, and the wake-ups the schedule asked for.
struct FakeClock : SessionClock {
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> wakes;
    std::int64_t now_ns() override { return now; }
    void wake_at(std::int64_t t) override { wakes.push_back(t); }
    void install() { session_schedule_set_clock(this); }
};

// The whole application state back to what a new process starts with, each group through
// the module that owns it: no tab, no cookie jar (none written), the store closed and no
// workspace, the session disarmed with nothing kept, default settings, empty shell state.
void reset_app_state();

// The scratch folder (ScratchFolderTest), the application state reset before and after
// every test, the session clock faked.
class DataFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // For runs of the start-up and shutdown: the schedule on the steady clock.
    void use_real_clock_and_no_dialogs();

    // The store in the data folder, opened and its (possibly empty) tree loaded into
    // state.records as the start-up does, but without the default workspace or the legacy
    // import that the start-up adds to an empty store.
    void open_loaded_store();
    // The next process: the state reset, the same data folder.
    void restart_state();

    // Rows written by the store connection so far (each session save is one).
    int store_changes() const;
    // The stored session whole: its document with each request tab's content in it, as an
    // older build stores it.
    std::string stored_session() const;

    FakeClock clock_;
};

// The stored session of `db` whole (DataFolderTest::stored_session); "" when there is none.
std::string whole_stored_session(sqlite3* db);

// Opens the scratch data folder's store, loads it, and gives it one saved workspace named
// `name`: the start of the tests that import into or export from a real store.
void open_store_with_one_workspace(const std::string& name);

}  // namespace tf::testing

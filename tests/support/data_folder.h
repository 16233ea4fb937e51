// A private data folder (XDG_DATA_HOME) holding a real store, a clean application state, a
// fake clock, recorded dialog calls and a log recorder: the fixture of the tests that run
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

#include "app/model/app_state.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"

namespace tf::testing {

namespace fs = std::filesystem;

using test::read_file;

// Writes `text` to `p`, making its folder first.
void write_file(const fs::path& p, std::string_view text);

using test::sqlite_column;

// A clock the tests move by hand, and the wake-ups the schedule asked for.
struct FakeClock {
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> wakes;
    void install();
};

// Dialog calls recorded by name, for the close and save flows.
struct FakeDialogs {
    std::vector<std::string> calls;
    void install();
};

void reset_state();

// A fresh data folder under /tmp as XDG_DATA_HOME, the store closed, the state empty.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Rows written by the store connection so far (each session save is one).
    int store_changes() const;
    std::string stored_session() const;

    fs::path root_, data_;
    std::optional<std::string> old_xdg_;
    FakeClock clock_;
    FakeDialogs dialogs_;
};

}  // namespace tf::testing

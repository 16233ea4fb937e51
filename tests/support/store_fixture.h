// Helpers for the store tests: the sqlite3 tool and a fixture with the store closed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/store/store.h"
#include "tests/support/logs.h"

namespace tf::testing {

// Runs the sqlite3 command-line tool on `db` with `sql` on its standard input; gives what
// it printed (stdout and stderr).
std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql);

// Every test starts and ends with the store closed and no tree loaded.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { store_close(); }
    void TearDown() override { store_close(); }
    TempDir dir_;
};

}  // namespace tf::testing

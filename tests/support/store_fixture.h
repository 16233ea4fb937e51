// The sqlite3 command-line tool, for tests that look at a store as a person would.
#pragma once

#include <filesystem>
#include <string>

#include "app/store/store.h"
#include "tests/support/logs.h"

namespace tf::testing {

// Runs the sqlite3 command-line tool on `db` with `sql` on its standard input; gives what
// it printed (stdout and stderr).
std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql);

// Opens the scratch data folder's store, loads it, and gives it one saved workspace named
// `name`: the start of the tests that import into or export from a real store.
void open_store_with_one_workspace(const std::string& name);

}  // namespace tf::testing

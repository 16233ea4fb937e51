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

}  // namespace tf::testing

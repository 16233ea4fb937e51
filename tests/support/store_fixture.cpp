/*
 * Runs SQL through the external sqlite3 program by way of a shell, with the SQL in a script file
 * in a temporary folder.
 */
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

namespace tf::testing {

std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    TempDir dir;
    const auto script = dir / "in.sql";
    // The unnamed stream closes at the end of this statement, so the script is complete before the
    // shell reads it.
    std::ofstream(script) << sql;
    const std::string cmd = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

}  // namespace tf::testing

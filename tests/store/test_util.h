// Helpers for the store tests: temporary data folders, log capture, the sqlite3 tool.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/model/app_state.h"
#include "app/store/store.h"
#include "base/log.h"
#include "tests/support/files.h"

namespace tf::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tf_store_XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using test::read_file;

// Sends every log line to a file for the lifetime of the object and reads it back.
class LogCapture {
public:
    LogCapture() : file_(dir_ / "capture.log") {
        std::string err;
        log_init(file_.string(), &err);
    }
    ~LogCapture() { log_shutdown(); }
    std::string text() const { return read_file(file_); }
    bool contains(std::string_view needle) const {
        return text().find(needle) != std::string::npos;
    }
    std::size_t count(std::string_view needle) const {
        const std::string t = text();
        std::size_t n = 0;
        for (auto p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
        return n;
    }

private:
    TempDir dir_;
    std::filesystem::path file_;
};

// Runs the sqlite3 command-line tool on `db` with `sql` on its standard input; gives what
// it printed (stdout and stderr).
inline std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    TempDir dir;
    const auto script = dir / "in.sql";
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

// Every test starts and ends with the store closed and no tree loaded.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { store_close(); }
    void TearDown() override { store_close(); }
    TempDir dir_;
};

}  // namespace tf::testing

// Catching what the program logs, and temporary folders, for tests of any layer.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "tests/support/files.h"

namespace tf::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using test::read_file;

// Sends every log line to a file for the lifetime of the object and reads it back (the
// lines as the loggers format them).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const { return read_file(file_); }
    bool contains(std::string_view needle) const;
    std::size_t count(std::string_view needle) const;

private:
    TempDir dir_;
    std::filesystem::path file_;
};

// Every logged message while alive, with its level.
struct LogRecorder {
    struct Line {
        LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    bool contains(std::string_view needle) const;
    std::size_t errors() const;
    void clear() { lines.clear(); }
};

}  // namespace tf::testing

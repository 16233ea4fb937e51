/*
 * Gives tests a throwaway folder and two ways to see what the program logs. LogCapture has the
 * logger write to a file in its own TempDir and searches that file; LogRecorder keeps messages in
 * memory through the log observer. Both attach when constructed and detach when destroyed.
 */
#include "tests/support/logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tf::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tf_store_XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real folder name.
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : file_(dir_ / "capture.log") {
    std::string err;
    log_init(file_.string(), &err);
}

LogCapture::~LogCapture() {
    log_shutdown();
}

bool LogCapture::contains(std::string_view needle) const {
    return text().find(needle) != std::string::npos;
}

std::size_t LogCapture::count(std::string_view needle) const {
    const std::string t = text();
    std::size_t n = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
}

LogRecorder::LogRecorder() {
    log_set_observer([this](LogLevel level, std::string_view msg) {
        lines.push_back({level, std::string(msg)});
    });
}

LogRecorder::~LogRecorder() {
    log_set_observer({});
}

bool LogRecorder::contains(std::string_view needle) const {
    for (const Line& l : lines) {
        if (l.text.find(needle) != std::string::npos) return true;
    }
    return false;
}

std::size_t LogRecorder::errors() const {
    std::size_t n = 0;
    for (const Line& l : lines) n += l.level == LogLevel::Error;
    return n;
}

}  // namespace tf::testing

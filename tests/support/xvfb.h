// Every test process of this suite starts its own X server (Xvfb with Mesa's software
// OpenGL) on a free display number, so the suite runs on a machine without a display and
// tests never share one. Plus small helpers to run programs without a shell.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tf::test {

// A child process: argv (looked up on PATH), optional working folder and extra environment.
struct Child {
    pid_t pid = -1;
    int out_fd = -1;  // the child's standard output, when captured
    int in_fd = -1;   // the child's standard input, when fed

    static Child start(const std::vector<std::string>& argv, const std::string& cwd = "",
                       const std::vector<std::string>& env = {}, bool capture = false,
                       bool feed = false);

    // Waits up to `timeout` for the exit, running `idle` meanwhile; -1 on time-out, else the
    // wait status.
    int wait(std::chrono::milliseconds timeout, const std::function<void()>& idle = nullptr,
             std::string* output = nullptr);

    void kill_now();
};

// Runs a program to its end and returns its standard output ("" on failure).
std::string run_output(const std::vector<std::string>& argv, int* status = nullptr);

// How long a test of a real window waits for what it can observe (a window, a pixel, the
// store, a log line): long enough for a loaded two-core machine, paid only on failure.
inline constexpr std::chrono::seconds WAIT_DEADLINE{30};

// How long a test waits for what a living program surely does unless it hangs: its first
// window (which a loaded machine may take minutes to draw with software OpenGL), its end after
// SIGTERM. A guard against a hang, never a speed; a program that ends meanwhile ends the wait.
inline constexpr std::chrono::seconds HANG_GUARD{300};

// Whether process `pid` is still running: there, and not ended waiting to be reaped.
inline bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Polls `read` every 100 ms until it gives `want`, for up to WAIT_DEADLINE.
::testing::AssertionResult becomes(const std::function<std::string()>& read,
                                   const std::string& want);

// When the running test has failed: keeps a screenshot of the program's `window` (of the
// whole X screen when none is given) and the program's tallowfern.log and quarn.log from
// `work` in <build>/test-output/<Suite.Test>/<name of work>/, and prints their paths.
void keep_evidence_on_failure(const std::filesystem::path& work, const std::string& window = "");

// Window id of the first visible window whose name matches, "" when none shows in time;
// with `pid`, only a window of that process (its _NET_WM_PID), so that a window of a program
// that has just ended or been killed, which the X server tears down a moment later (and
// whose id it may give to the next window), is never taken for the new program's.
// With `pid` the search also ends, with "", once that process has ended (so a guard as long
// as HANG_GUARD costs a program that failed nothing).
// xdotool ends with an X error when a window it is looking at goes meanwhile (an earlier
// run's window still being torn down); the search then starts again until the time is up.
inline std::string wait_for_window(const std::string& name_regex,
                                   std::chrono::seconds timeout = WAIT_DEADLINE,
                                   const std::vector<std::string>& env = {}, pid_t pid = -1) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> argv = {"xdotool", "search", "--sync", "--onlyvisible"};
    if (pid > 0) argv.insert(argv.end(), {"--all", "--pid", std::to_string(pid)});
    argv.insert(argv.end(), {"--name", name_regex});
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        if (pid > 0 && !process_running(pid)) return "";
        // A search of one process's window looks again every few seconds whether it runs.
        if (pid > 0) left = std::min<std::chrono::milliseconds>(left, 5s);
        Child c = Child::start(argv, "", env, true);
        std::string out;
        if (c.wait(left, nullptr, &out) == -1) {
            c.kill_now();
            if (pid > 0) continue;
            return "";
        }
        const auto nl = out.find('\n');
        std::string id = nl == std::string::npos ? out : out.substr(0, nl);
        if (!id.empty()) return id;
        usleep(100 * 1000);
    }
}

// Starts an X server on a free display number, its screen `screen` (width x height x depth);
// false when it does not come up.
bool start_xvfb(pid_t* pid, std::string* display, const std::string& screen = "1280x1024x24");

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t pid_ = -1;
};

// A fresh working folder per test (the engine writes quarn.log into the working folder).
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tf::test

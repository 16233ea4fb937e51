// The registry of the children the program starts, with real processes: each ends with its
// group and is reaped, also one that ignores SIGTERM; one its owner took back is left to it;
// a signal or a crash that ends the process ends them first, while the window's close request
// only notes the signal; a forked box runs in a group of its own; a link opener gets a
// session of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/platform/children.h"
#include "engine/platform/crash_reporting.h"
#include "engine/platform/end_signals.h"
#include "tests/support/files.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True while `pid` runs (a zombie has ended).
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to ten seconds for `pid` to stop running: a process killed by a signal is gone a
// moment later, and one its parent left is reaped by another.
bool ends(pid_t pid) {
    for (int i = 0; i < 1000 && running(pid); ++i) std::this_thread::sleep_for(10ms);
    return !running(pid);
}

struct Scratch {
    fs::path dir;
    Scratch() {
        char tmpl[] = "/tmp/tf-children-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { fs::remove_all(dir); }
    // The pid a child wrote into `name`, once it is there.
    pid_t read_pid(const std::string& name) const {
        for (int i = 0; i < 1000; ++i) {
            pid_t pid = 0;
            if (std::ifstream(dir / name) >> pid && pid > 0) return pid;
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
};

// A shell that starts a sleeper in its group, writes the sleeper's pid and waits; with
// `ignore_term` it ignores SIGTERM, and so does its sleeper.
std::vector<std::string> shell_with_sleeper(const Scratch& s, bool ignore_term) {
    const std::string file = (s.dir / "sleeper").string();
    std::string script = ignore_term ? "trap '' TERM; " : "";
    script += "/bin/sleep 600 & echo $! > '" + file + ".tmp'; /bin/mv '" + file + ".tmp' '" + file +
              "'; wait";
    return {"/bin/sh", "-c", script};
}

TEST(Children, EveryChildEndsWithItsGroupAndIsReaped) {
    for (bool ignore_term : {false, true}) {
        SCOPED_TRACE(ignore_term ? "ignores SIGTERM" : "ends on SIGTERM");
        Scratch s;
        pid_t pid = 0;
        ASSERT_TRUE(child_spawn(shell_with_sleeper(s, ignore_term), -1, &pid));
        const pid_t sleeper = s.read_pid("sleeper");
        ASSERT_GT(sleeper, 0);
        EXPECT_EQ(getpgid(pid), pid) << "a group of its own";
        EXPECT_EQ(getpgid(sleeper), pid);
        EXPECT_EQ(children_count(), 1);

        children_end();
        EXPECT_EQ(children_count(), 0);
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
        EXPECT_EQ(errno, ECHILD);
        EXPECT_TRUE(ends(sleeper)) << "what it started";
    }
}

TEST(Children, OneItsOwnerTookBackIsLeftToIt) {
    Scratch s;
    pid_t kept = 0;
    pid_t ended = 0;
    ASSERT_TRUE(child_spawn({"/bin/sleep", "600"}, -1, &kept));
    ASSERT_TRUE(child_spawn({"/bin/sleep", "600"}, -1, &ended));
    EXPECT_TRUE(child_release(kept));
    EXPECT_FALSE(child_release(kept)) << "once";
    child_end(ended);
    EXPECT_FALSE(child_release(ended)) << "the ending took it";
    EXPECT_TRUE(running(kept));
    EXPECT_FALSE(running(ended));
    kill(kept, SIGKILL);
    EXPECT_EQ(waitpid(kept, nullptr, 0), kept);
}

TEST(Children, AChildThatCannotStartIsNotKept) {
    pid_t pid = 0;
    EXPECT_FALSE(child_spawn({"/nonexistent/chooser"}, -1, &pid));
    EXPECT_EQ(children_count(), 0);
}

// A process of the test's own (forked) with the end signals installed and a child started:
// `ending` ends it; the child is gone once the process has ended.
struct EndingCase {
    const char* name;
    int signal;
    bool crash_reports;
};

TEST(Children, ASignalThatEndsTheProcessEndsItsChildrenFirst) {
    const EndingCase cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"crash", SIGSEGV, true},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const pid_t process = fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            end_signals_install();
            if (c.crash_reports) {
                CrashReportingOptions options;
                options.database_path = (s.dir / "reports").string();
                if (!crash_reporting_init(options)) _exit(3);
            }
            pid_t pid = 0;
            if (!child_spawn(shell_with_sleeper(s, true), -1, &pid)) _exit(4);
            std::ofstream(s.dir / "child") << pid;
            for (;;) pause();
        }
        const pid_t child = s.read_pid("child");
        const pid_t sleeper = s.read_pid("sleeper");
        ASSERT_GT(child, 0);
        ASSERT_GT(sleeper, 0);
        kill(process, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_FALSE(running(child)) << "reaped before the process ended";
        EXPECT_TRUE(ends(sleeper));
        kill(-child, SIGKILL);
    }
}

// While the window runs, SIGTERM and SIGINT are left to the window system's handlers (a
// stand-in here counts them) and a hang-up is passed on as SIGTERM; once it has stopped, ours
// are back and a signal ends the process with its children.
std::atomic<int> g_window_terms{0};

TEST(Children, WhileTheWindowRunsTheSignalsAreItsCloseRequest) {
    Scratch s;
    const pid_t process = fork();
    ASSERT_GE(process, 0);
    if (process == 0) {
        end_signals_install();
        end_signals_to_window(true);
        struct sigaction previous {};
        sigaction(SIGTERM, nullptr, &previous);
        if (previous.sa_handler != SIG_DFL) _exit(3);
        signal(SIGTERM, [](int) { ++g_window_terms; });
        pid_t pid = 0;
        if (!child_spawn({"/bin/sleep", "600"}, -1, &pid)) _exit(4);
        std::ofstream(s.dir / "child") << pid;
        for (int i = 0, told = 0; i < 3000 && g_window_terms < 2; ++i) {
            if (g_window_terms != told) std::ofstream(s.dir / "terms") << (told = g_window_terms);
            usleep(10'000);
        }
        if (g_window_terms != 2 || children_count() != 1) _exit(5);
        // The window system stops: it puts the default back.
        signal(SIGTERM, SIG_DFL);
        end_signals_to_window(false);
        std::ofstream(s.dir / "stopped") << 1;
        for (;;) pause();
    }
    const pid_t child = s.read_pid("child");
    ASSERT_GT(child, 0);
    kill(process, SIGTERM);
    ASSERT_EQ(s.read_pid("terms"), 1);
    kill(process, SIGHUP);
    ASSERT_GT(s.read_pid("stopped"), 0) << "the two signals reached the window's handler";
    EXPECT_TRUE(running(child));
    kill(process, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(process, &status, 0), process);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(running(child));
}

// The forked body writes its group, then waits; the process that waits for it is ended.
TEST(Children, AForkedBoxRunsInAGroupOfItsOwnAndEndsWithTheProcess) {
    Scratch s;
    static fs::path g_dir;
    g_dir = s.dir;
    int exit_code = -2;
    ASSERT_TRUE(child_run_forked([](void*) { return 7; }, nullptr, &exit_code));
    EXPECT_EQ(exit_code, 7);
    EXPECT_EQ(children_count(), 0);

    const pid_t process = fork();
    ASSERT_GE(process, 0);
    if (process == 0) {
        end_signals_install();
        int code = 0;
        child_run_forked(
            [](void*) {
                std::ofstream(g_dir / "box") << getpid() << " " << getpgrp();
                for (;;) pause();
                return 0;
            },
            nullptr, &code);
        _exit(6);
    }
    pid_t box = 0;
    pid_t group = 0;
    for (int i = 0; i < 1000 && box == 0; ++i) {
        std::ifstream(s.dir / "box") >> box >> group;
        if (box == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(box, 0);
    EXPECT_EQ(group, box);
    kill(process, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(process, &status, 0), process);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(running(box));
}

TEST(Children, ALinkOpenerGetsASessionOfItsOwnAndIsNotKept) {
    const pid_t pid = spawn_detached({"/bin/sleep", "600"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_EQ(children_count(), 0);
    children_end();
    EXPECT_TRUE(running(pid)) << "it outlives the program";
    kill(pid, SIGKILL);
    EXPECT_TRUE(ends(pid));
}

}  // namespace
}  // namespace quarn::test

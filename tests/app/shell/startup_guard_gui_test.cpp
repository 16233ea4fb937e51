// The real program guarding the user's data at start-up: one program per data folder (a
// second start exits 1 and leaves every file as it was; a crash leaves no stale lock), and
// a settings file that does not parse is kept aside rather than saved over; a libcurl that
// cannot be opened ends the run with its reason, after the first frame and with nothing saved.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/shell/program_launch.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server comes from program_test.cpp's environment, one per test program.

const char* const MAIN_WINDOW = "^Tallowfern v0\\.5\\.0-";

// One run of the program on the data folder `xdg` (XDG_DATA_HOME), in its own working folder
// or in `cwd` when given.
struct ProgramRun {
    TempDir work;
    fs::path cwd;
    Child child;
    ProgramRun(const fs::path& xdg, std::vector<std::string> env = {}, fs::path in = {})
        : cwd(in.empty() ? work.path() : in) {
        env.push_back("XDG_DATA_HOME=" + xdg.string());
        child = Child::start({PROGRAM}, cwd.string(), env);
    }
    ~ProgramRun() {
        keep_evidence_on_failure(cwd);
        child.kill_now();
    }
    bool running() const { return child.pid > 0 && ::kill(child.pid, 0) == 0; }
    // The exit status after `sig` (0: just wait), -1 when it did not end.
    int end(int sig, std::chrono::seconds timeout = WAIT_DEADLINE) {
        if (sig) ::kill(child.pid, sig);
        const int status = child.wait(timeout);
        if (status != -1) child.pid = -1;
        return status;
    }
    std::string log() const { return read_file(cwd / "tallowfern.log"); }
};

int exit_code(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The visible main window of the program `pid` ("" when none shows in time): a window of a
// program just ended or killed can still be there when the next one starts.
std::string main_window_of(pid_t pid) {
    return wait_for_window(MAIN_WINDOW, HANG_GUARD, {}, pid);
}

// The data folder once the running program's start-up writes (the session's tabs, the store's
// first save) are done: the same snapshot twice, a second apart. A loaded machine can show the
// window before they end.
std::map<std::string, std::string> settled_snapshot(const fs::path& dir) {
    auto last = test::folder_snapshot(dir);
    const auto deadline = std::chrono::steady_clock::now() + WAIT_DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        auto now = test::folder_snapshot(dir);
        if (now == last) break;
        last = std::move(now);
    }
    return last;
}

// A refused start, run to its end with its standard error: no display, so no box waits.
ProcessResult refused_start(const fs::path& xdg, const fs::path& cwd) {
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg.string(),
                                          "DISPLAY=", "WAYLAND_DISPLAY=", "PATH=/usr/bin:/bin"};
    return run_process({PROGRAM}, cwd.string(), &env);
}

TEST(DataFolderLock, SecondStartExitsOneAndTouchesNothing) {
    TempDir data;
    ProgramRun first(data.path());
    ASSERT_FALSE(main_window_of(first.child.pid).empty()) << first.log();
    const auto before = settled_snapshot(data.path());
    ASSERT_TRUE(before.count("tallowfern/tallowfern.db"));
    ASSERT_TRUE(before.count("tallowfern/tallowfern.lock"));

    // No display: the check decides without one, and no box waits for a click. It says so on
    // standard error and writes no file, not even a log in its working folder.
    TempDir second_work;
    const ProcessResult second = refused_start(data.path(), second_work.path());
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("Tallowfern is already running with this data folder"),
              std::string::npos)
        << second.err;
    EXPECT_TRUE(fs::is_empty(second_work.path()));
    EXPECT_EQ(test::folder_snapshot(data.path()), before);
    EXPECT_TRUE(first.running());

    // With a display the message box shows; closing it ends the program the same way.
    ProgramRun third(data.path());
    const std::string box = wait_for_window("^Tallowfern$");
    ASSERT_FALSE(box.empty()) << third.log();
    EXPECT_TRUE(third.running()) << "ended before the box was closed";
    run_output({"xdotool", "windowfocus", "--sync", box});
    run_output({"xdotool", "key", "Return"});
    int status = third.end(0);
    if (status == -1) {
        run_output({"xdotool", "windowclose", box});
        status = third.end(0);
    }
    EXPECT_EQ(exit_code(status), 1);
    EXPECT_EQ(test::folder_snapshot(data.path()), before);

    EXPECT_EQ(exit_code(first.end(SIGTERM)), 0);
}

TEST(DataFolderLock, SecondStartInTheSameWorkingFolderKeepsTheRunningProgramsLog) {
    TempDir data;
    TempDir work;
    ProgramRun first(data.path(), {}, work.path());
    ASSERT_FALSE(main_window_of(first.child.pid).empty()) << first.log();
    const std::string log_before = first.log();
    ASSERT_NE(log_before.find("[INFO"), std::string::npos) << log_before;
    const std::string engine_log_before = read_file(work.path() / "quarn.log");

    const ProcessResult second = refused_start(data.path(), work.path());
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("Tallowfern is already running with this data folder"),
              std::string::npos)
        << second.err;
    // The running program's logs lost nothing and gained nothing of the refused one.
    const std::string log_after = first.log();
    EXPECT_EQ(log_after.rfind(log_before, 0), 0u) << log_after;
    EXPECT_EQ(log_after.find("already running"), std::string::npos) << log_after;
    EXPECT_EQ(read_file(work.path() / "quarn.log").rfind(engine_log_before, 0), 0u);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(exit_code(first.end(SIGTERM)), 0);
}

// A data folder that cannot be written: the program runs, says which folder it cannot write,
// and a second program is still refused (the lock falls back to the folder itself), whether
// or not an earlier run left its lock file there.
TEST(DataFolderLock, ReadOnlyFolderIsNamedAndStillLocked) {
    for (const bool earlier_run : {true, false}) {
        SCOPED_TRACE(earlier_run ? "after an earlier run" : "an empty folder");
        TempDir data;
        const fs::path dir = data.path() / "tallowfern";
        fs::create_directories(dir);
        if (earlier_run) {
            ProgramRun before(data.path());
            ASSERT_FALSE(main_window_of(before.child.pid).empty()) << before.log();
            ASSERT_EQ(exit_code(before.end(SIGTERM)), 0);
            ASSERT_TRUE(fs::exists(dir / "tallowfern.lock"));
        }
        ReadOnlyFolder read_only(dir);
        if (!read_only.ok()) GTEST_SKIP() << "no read-only folder here: " << read_only.why();
        const auto files_before = test::folder_snapshot(data.path());

        ProgramRun first(data.path());
        ASSERT_FALSE(main_window_of(first.child.pid).empty()) << first.log();
        const std::string named = "The data folder " + dir.string() + " cannot be written";
        EXPECT_NE(first.log().find(named), std::string::npos) << first.log();
        EXPECT_EQ(first.log().find("Failed to get"), std::string::npos) << first.log();

        TempDir other_work;
        const ProcessResult second = refused_start(data.path(), other_work.path());
        EXPECT_EQ(second.exit_code, 1) << second.err;
        EXPECT_NE(second.err.find("Tallowfern is already running with this data folder"),
                  std::string::npos)
            << second.err;
        EXPECT_TRUE(first.running());
        EXPECT_EQ(exit_code(first.end(SIGTERM)), 0);
        EXPECT_EQ(test::folder_snapshot(data.path()), files_before);
    }
}

TEST(DataFolderLock, ReleasedWhenTheHolderEndsEvenByKill) {
    TempDir data;
    {
        ProgramRun first(data.path());
        ASSERT_FALSE(main_window_of(first.child.pid).empty()) << first.log();
        EXPECT_EQ(exit_code(first.end(SIGTERM)), 0);
    }
    {
        ProgramRun after_term(data.path());
        ASSERT_FALSE(main_window_of(after_term.child.pid).empty()) << after_term.log();
        const int status = after_term.end(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // The killed program's window may still be there: the next run's own window is waited for,
    // else the next run could be ended before it has started.
    ProgramRun after_kill(data.path());
    ASSERT_FALSE(main_window_of(after_kill.child.pid).empty()) << after_kill.log();
    EXPECT_EQ(after_kill.log().find("already running"), std::string::npos);
    EXPECT_EQ(exit_code(after_kill.end(SIGTERM)), 0);
}

TEST(DataFolderLock, TwoDataFoldersRunSideBySide) {
    TempDir a;
    TempDir b;
    ProgramRun first(a.path());
    ProgramRun second(b.path());
    EXPECT_FALSE(main_window_of(first.child.pid).empty()) << first.log();
    EXPECT_FALSE(main_window_of(second.child.pid).empty()) << second.log();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
    EXPECT_EQ(exit_code(first.end(SIGTERM)), 0);
    EXPECT_EQ(exit_code(second.end(SIGTERM)), 0);
}

TEST(SettingsFile, UnparsableFileIsKeptAndTheSettingsSavedBeside) {
    TempDir data;
    const fs::path dir = data.path() / "tallowfern";
    fs::create_directories(dir);
    const std::string typo = R"({"timeout_ms": 1234, "theme": 1,, "tab_width": 8})";
    write_file(dir / "config.json", typo);

    ProgramRun run(data.path());
    ASSERT_FALSE(main_window_of(run.child.pid).empty()) << run.log();
    EXPECT_EQ(exit_code(run.end(SIGTERM)), 0);

    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("config.json.unreadable-", 0) != 0) continue;
        ++kept;
        EXPECT_EQ(read_file(e.path()), typo);
        EXPECT_NE(run.log().find("[WARN"), std::string::npos);
        EXPECT_NE(run.log().find(e.path().string()), std::string::npos) << run.log();
    }
    EXPECT_EQ(kept, 1);
    // The settings in effect (the keys before the error) were saved at exit.
    const std::string saved = read_file(dir / "config.json");
    EXPECT_NE(saved.find(R"("timeout_ms":1234)"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("theme":1)"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("tab_width":4)"), std::string::npos) << saved;
}

// The program finds "libcurl.so.4" first in LD_LIBRARY_PATH: there it is this process's maths
// library under that name, which has none of libcurl's functions.
TEST(HttpLibrary, ALibcurlThatCannotBeOpenedEndsTheRunAfterTheFirstFrameWithItsReason) {
    Dl_info maths{};
    double (*cosine)(double) = &::cos;
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(cosine), &maths), 0);
    ASSERT_NE(maths.dli_fname, nullptr);
    TempDir libraries;
    fs::create_symlink(maths.dli_fname, libraries.path() / "libcurl.so.4");

    TempDir data;
    ProgramRun run(data.path(), {"LD_LIBRARY_PATH=" + libraries.path().string()});
    EXPECT_EQ(exit_code(run.end(0)), 1) << run.log();
    const std::string log = run.log();
    EXPECT_NE(log.find("[FATAL"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot run without the HTTP poll thread: libcurl.so.4 has no function "
                       "curl_global_init"),
              std::string::npos)
        << log;
    // The first frame was on the screen before anything waited for libcurl.
    EXPECT_NE(read_file(run.cwd / "quarn.log").find("First frame swapped at"), std::string::npos);
    // The run ended without writing its settings or a session.
    EXPECT_FALSE(fs::exists(data.path() / "tallowfern" / "config.json"));
}

}  // namespace
}  // namespace tf::test

// What the real program starts ends with it, however it ends: the Import chooser (a stub that
// stays open, as a person who walked away would leave it, with a program of its own in its
// group) when the window is destroyed, the display connection is cut, the terminal hangs up
// or the program crashes; the "already running" message box when a signal ends the second
// program. Each is looked for by its pid and its process group once the program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/shell/program_launch.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
};

// Every process now, from /proc; a zombie is one that has ended and waits for its reaping.
std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // The command's name, in parentheses, may hold anything: the fields follow its end.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        ProcessInfo p;
        p.pid = std::atoi(name.c_str());
        std::istringstream rest(stat.substr(close + 2));
        rest >> p.state >> p.parent >> p.group;
        if (rest) out.push_back(p);
    }
    return out;
}

bool running(const ProcessInfo& p) {
    return p.state != 'Z' && p.state != 'X';
}

// The running members of process group `group`, as text ("" when none).
std::string running_in_group(pid_t group) {
    std::string out;
    for (const ProcessInfo& p : processes())
        if (p.group == group && running(p)) out += std::to_string(p.pid) + " ";
    return out;
}

// The running processes among `pids`, as text ("" when none).
std::string running_of(const std::vector<pid_t>& pids) {
    std::string out;
    for (const ProcessInfo& p : processes())
        for (pid_t pid : pids)
            if (p.pid == pid && running(p)) out += std::to_string(p.pid) + " ";
    return out;
}

// Every process started by `pid`, and by those, and so on.
std::vector<pid_t> descendants(pid_t pid) {
    const std::vector<ProcessInfo> all = processes();
    std::vector<pid_t> out{pid};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const ProcessInfo& p : all)
            if (p.parent == out[i]) out.push_back(p.pid);
    out.erase(out.begin());
    return out;
}

// A chooser that stays open: it writes its pid (its group's id) and the pid of the program it
// started, then waits for that program, which sleeps ten minutes.
struct StubChooser {
    fs::path bin;
    fs::path started;
    pid_t chooser = 0;
    pid_t child = 0;

    explicit StubChooser(const fs::path& root) : bin(root / "bin"), started(root / "chooser") {
        fs::create_directories(bin);
        std::ofstream stub(bin / "zenity");
        stub << "#!/bin/sh\n/bin/sleep 600 &\necho \"$$ $!\" > '" << started.string()
             << ".tmp'\n/bin/mv '" << started.string() << ".tmp' '" << started.string()
             << "'\nwait\n";
        stub.close();
        fs::permissions(bin / "zenity", fs::perms::owner_all);
    }
    std::string path_variable() const { return "PATH=" + bin.string() + ":/usr/bin:/bin"; }
    ::testing::AssertionResult wait_open() {
        auto result = becomes([&] { return fs::exists(started) ? "open" : "not yet"; }, "open");
        if (result) std::ifstream(started) >> chooser >> child;
        return result;
    }
};

// The program with the Import chooser of the empty collection list open.
::testing::AssertionResult open_import_chooser(Launch& app, StubChooser& stub) {
    app.start({stub.path_variable()});
    if (!app.wait_window()) return ::testing::AssertionFailure() << "no window\n" << app.log();
    if (auto drawn = app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)); !drawn)
        return drawn;
    app.keys({"mousemove", "--window", app.window, "205", "405"});
    std::this_thread::sleep_for(200ms);
    app.keys({"click", "--window", app.window, "1"});
    auto open = stub.wait_open();
    if (!open) return open << "\n" << app.log();
    if (running_in_group(stub.chooser).empty())
        return ::testing::AssertionFailure() << "the chooser has no group of its own";
    return ::testing::AssertionSuccess();
}

struct EndingCase {
    const char* name;
    std::vector<std::string> xdotool;  // run on the window, when not empty
    int signal;                        // sent to the program, when not 0
};

// However the program ends with the chooser open, the chooser and what it started are gone
// when it has ended: the chooser, its child, reaped, the rest of its group ended.
TEST(ProgramChildren, AnOpenChooserEndsWithTheProgram) {
    const EndingCase cases[] = {
        {"window destroyed", {"windowclose"}, 0},
        {"display connection cut", {"windowkill"}, 0},
        {"terminal hung up", {}, SIGHUP},
        {"crashed", {}, SIGSEGV},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Launch app;
        StubChooser stub(app.work.path());
        ASSERT_TRUE(open_import_chooser(app, stub));

        if (!c.xdotool.empty()) {
            std::vector<std::string> argv = c.xdotool;
            argv.push_back(app.window);
            app.keys(argv);
        }
        if (c.signal != 0) kill(app.child.pid, c.signal);
        const int status = app.child.wait(HANG_GUARD);
        ASSERT_NE(status, -1) << "the program did not end\n" << app.log();
        app.child.pid = -1;
        // The program reaped the chooser before it ended.
        EXPECT_EQ(running_of({stub.chooser}), "") << "the chooser";
        EXPECT_TRUE(becomes([&] { return running_in_group(stub.chooser); }, ""))
            << "what the chooser started";
        kill(-stub.chooser, SIGKILL);  // what a failure left behind goes before the next case
    }
}

// A second program on the same data folder shows its "already running" box and waits; a
// signal that ends it then ends the box too.
TEST(ProgramChildren, TheAlreadyRunningBoxEndsWithTheProgram) {
    Launch first;
    first.start();
    ASSERT_TRUE(first.wait_window());
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Launch second;
        second.data = first.data;
        second.start();
        const std::string box = wait_for_window("^Tallowfern$", WAIT_DEADLINE, {}, -1);
        ASSERT_FALSE(box.empty()) << second.log();
        const std::vector<pid_t> started = descendants(second.child.pid);
        ASSERT_FALSE(started.empty()) << "the box is a process of its own";

        kill(second.child.pid, sig);
        const int status = second.child.wait(HANG_GUARD);
        ASSERT_NE(status, -1) << "the program did not end";
        second.child.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(becomes([&] { return running_of(started); }, "")) << "the box";
        EXPECT_TRUE(becomes(
            [&] {
                return run_output({"xdotool", "search", "--onlyvisible", "--name", "^Tallowfern$"});
            },
            ""))
            << "the box is off the screen";
        for (pid_t pid : started) kill(pid, SIGKILL);  // what a failure left behind
    }
    EXPECT_EQ(first.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

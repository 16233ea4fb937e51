/*
 * Runs the programs that window tests depend on, the X server among them, and gathers what is
 * needed to understand a failure. Child wraps fork and exec with optional pipes; its wait() polls
 * the exit and the output together, and a caller that gets -1 still has to call kill_now().
 * start_xvfb forks by itself, because the server reports its display number over an inherited
 * pipe. XvfbEnvironment then puts that number into DISPLAY, which the programs started later
 * inherit.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tf::test {

// Only a failed pipe gives back an empty Child. A folder that cannot be entered or a program that
// cannot be run shows later, as exit code 126 or 127 in the status from wait().
Child Child::start(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>& env, bool capture, bool feed) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // Close-on-exec keeps the pipe's ends out of the started program; the copies dup2 makes on 0
    // and 1 do not carry the flag and stay open.
    if (capture && pipe2(out, O_CLOEXEC) != 0) return {};
    if (feed && pipe2(in, O_CLOEXEC) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        // A process group of its own, so that a signal to the test's group, such as Ctrl-C in a
        // terminal, does not reach the child.
        setpgid(0, 0);
        if (capture) dup2(out[1], 1);
        if (feed) dup2(in[0], 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit, not exit: the forked copy must not run the test's exit handlers or flush its
        // buffered output a second time.
        _exit(127);
    }
    if (capture) {
        // The parent must give up its write end, or reading would never come to the end of the
        // output.
        close(out[1]);
        c.out_fd = out[0];
    }
    if (feed) {
        close(in[0]);
        c.in_fd = in[1];
    }
    return c;
}

// The result is the raw status of waitpid, to be taken apart with WIFEXITED and the like. A
// time-out leaves the child running.
int Child::wait(std::chrono::milliseconds timeout, const std::function<void()>& idle,
                std::string* output) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        if (out_fd >= 0) {
            // Read while waiting even when `output` is null, because a child that fills the pipe
            // would block and never exit.
            pollfd p{out_fd, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char buf[4096];
                ssize_t n = read(out_fd, buf, sizeof buf);
                if (n > 0 && output) output->append(buf, static_cast<std::size_t>(n));
                if (n == 0) {
                    close(out_fd);
                    out_fd = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid && out_fd < 0) return status;
        // The child has ended but its last output may still be in the pipe, so it is read to the
        // end before the status is returned.
        if (r == pid) {
            // Drain what is left.
            char buf[4096];
            ssize_t n;
            while ((n = read(out_fd, buf, sizeof buf)) > 0) {
                if (output) output->append(buf, static_cast<std::size_t>(n));
            }
            close(out_fd);
            out_fd = -1;
            return status;
        }
        if (idle) idle();
        if (std::chrono::steady_clock::now() > end) return -1;
    }
}

void Child::kill_now() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; it reaps the child, and pid = -1 turns
        // a second call into nothing.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (out_fd >= 0) {
        close(out_fd);
        out_fd = -1;
    }
}

// Gives the program 20 seconds and then kills it. Output read up to then is still returned, so a
// caller that cares must look at *status, which is -1 in that case.
std::string run_output(const std::vector<std::string>& argv, int* status) {
    Child c = Child::start(argv, "", {}, true);
    std::string out;
    int st = c.wait(std::chrono::seconds(20), nullptr, &out);
    if (st == -1) c.kill_now();
    if (status) *status = st;
    return out;
}

bool start_xvfb(pid_t* pid, std::string* display, const std::string& screen) {
    int fds[2];
    // Without close-on-exec, because Xvfb must inherit the write end that -displayfd names. It
    // picks a free display and writes the number and a newline: "99\n" becomes ":99".
    if (pipe(fds) != 0) return false;
    *pid = fork();
    if (*pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early gives end of file, and the loop
    // stops at once instead of after 20 seconds.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in parts; only the newline shows that it is whole.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    // *pid stays set on this path too, so that TearDown can still end the server.
    if (number.find('\n') == std::string::npos) return false;
    number.erase(number.find('\n'));
    *display = ":" + number;
    return true;
}

void XvfbEnvironment::SetUp() {
    std::string display;
    ASSERT_TRUE(start_xvfb(&pid_, &display)) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    // With the Wayland variable gone and SDL told to use x11, a program cannot end up on the
    // desktop session of the machine.
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Mesa rasterises on one thread, not one per core (ctest sets the same for gui tests).
    setenv("LP_NUM_THREADS", "1", 0);
}

void XvfbEnvironment::TearDown() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

::testing::AssertionResult becomes(const std::function<std::string()>& read,
                                   const std::string& want) {
    // The value is read once before the clock is looked at, so one that is already right costs no
    // wait.
    const auto end = std::chrono::steady_clock::now() + WAIT_DEADLINE;
    std::string got = read();
    while (got != want && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = read();
    }
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got '" << got << "', want '" << want << "' after " << WAIT_DEADLINE.count() << " s";
}

// Call it while the test is still current and before the work folder is removed: the name comes
// from the running test and the logs from that folder.
void keep_evidence_on_failure(const std::filesystem::path& work, const std::string& window) {
    if (!::testing::Test::HasFailure() || work.empty()) return;
    namespace fs = std::filesystem;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
    const fs::path out = fs::path(TF_BINARY_DIR) / "test-output" / name / work.filename();
    std::error_code ec;
    fs::create_directories(out, ec);
    std::vector<fs::path> kept;
    const fs::path shot = out / "screen.png";
    int status = -1;
    // The program's window; the whole screen when there is none (any more).
    for (const std::string& id : {window, std::string("root")}) {
        // The first shot that succeeds ends the tries; an empty window id goes straight on to the
        // whole screen.
        if (status == 0 || id.empty() || !getenv("DISPLAY")) continue;
        Child c = Child::start({"import", "-silent", "-window", id, shot.string()}, "", {}, true);
        status = c.wait(std::chrono::seconds(20));
        if (status == -1) c.kill_now();
    }
    if (status == 0 && fs::exists(shot)) kept.push_back(shot);
    for (const char* log : {"tallowfern.log", "quarn.log"}) {
        // With `ec` given, a missing log makes this false instead of throwing, and the list simply
        // leaves it out.
        if (fs::copy_file(work / log, out / log, fs::copy_options::overwrite_existing, ec)) {
            kept.push_back(out / log);
        }
    }
    std::printf("Kept for the failure of %s:\n", name.c_str());
    for (const auto& path : kept) std::printf("  %s\n", path.c_str());
    if (kept.empty()) std::printf("  nothing (no screen, no logs in %s)\n", work.c_str());
    std::fflush(stdout);
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/tf-gui-XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is no string constant. On
    // failure the path is empty.
    path_ = mkdtemp(tmpl) ? tmpl : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tf::test

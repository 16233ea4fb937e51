// The real tallowfern program under its own X server: window, title and size, log files,
// SIGTERM, idle behaviour, and the start-up failures that end it with exit code 1.
#include <gtest/gtest.h>

#include <regex>

#include "app/shell/startup.h"
#include "tests/app/shell/program_launch.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One X server for every test of this program (the restart and wake tests use it too).
const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const std::string TITLE = window_title();

struct Program {
    TempDir work;
    Child child;

    explicit Program(std::vector<std::string> env = {}) {
        env.push_back("XDG_DATA_HOME=" + (work.path() / "data").string());
        child = Child::start({PROGRAM}, work.path().string(), env);
    }
    ~Program() {
        keep_evidence_on_failure(work.path());
        child.kill_now();
    }

    int terminate() {
        kill(child.pid, SIGTERM);
        int status = child.wait(HANG_GUARD);
        child.pid = -1;
        return status;
    }
    std::string quarn_log() const { return read_file(work.path() / "quarn.log"); }
};

TEST(Program, OpensItsWindowWritesItsLogsAndEndsCleanlyOnSigterm) {
    Program app;
    std::string id = wait_for_window("^Tallowfern v0\\.5\\.0-", HANG_GUARD, {}, app.child.pid);
    ASSERT_FALSE(id.empty()) << "no window";
    EXPECT_EQ(run_output({"xdotool", "getwindowname", id}), TITLE + "\n");
    std::string geometry = run_output({"xdotool", "getwindowgeometry", "--shell", id});
    EXPECT_NE(geometry.find("WIDTH=1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=600\n"), std::string::npos) << geometry;
    // Centred on the 1280 x 1024 screen.
    EXPECT_NE(geometry.find("X=140\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=212\n"), std::string::npos) << geometry;

    EXPECT_TRUE(fs::exists(app.work.path() / "quarn.log"));
    EXPECT_TRUE(fs::exists(app.work.path() / "tallowfern.log"));
    EXPECT_NE(app.quarn_log().find("GL Version: "), std::string::npos);

    int status = app.terminate();
    ASSERT_NE(status, -1) << "did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(app.work.path() / "data" / "tallowfern" / "config.json"));
    EXPECT_NE(app.quarn_log().find("Frames: "), std::string::npos) << "the engine shut down";
}

// One pixel of the window as "#RRGGBB".
std::string pixel_at(const std::string& window, int x, int y) {
    std::string text =
        run_output({"import", "-silent", "-window", window, "-crop",
                    std::to_string(1) + "x1+" + std::to_string(x) + "+" + std::to_string(y),
                    "-depth", "8", "txt:-"});
    auto hash = text.find('#', text.find('\n'));
    return hash == std::string::npos ? text : text.substr(hash, 7);
}

TEST(Program, DrawsTheScreenInTheThemeColours) {
    Program app;
    std::string id = wait_for_window("^Tallowfern v0\\.5\\.0-", HANG_GUARD, {}, app.child.pid);
    ASSERT_FALSE(id.empty());
    // A loaded X server may show the window a moment before the first frame's pixels reach
    // it: each part is given until the deadline to show its colour.
    EXPECT_TRUE(becomes([&] { return pixel_at(id, 500, 30); }, "#F5F5F5")) << "top bar: Panel";
    EXPECT_TRUE(becomes([&] { return pixel_at(id, 200, 300); }, "#F5F5F5")) << "sidebar: Panel";
    EXPECT_TRUE(becomes([&] { return pixel_at(id, 500, 590); }, "#F5F5F5")) << "status bar: Panel";
    app.terminate();
}

TEST(Program, BuildsAlmostNoFramesWhileIdle) {
    Program app;
    ASSERT_FALSE(wait_for_window("^Tallowfern v0\\.5\\.0-", HANG_GUARD, {}, app.child.pid).empty());
    std::this_thread::sleep_for(5s);
    int status = app.terminate();
    ASSERT_TRUE(WIFEXITED(status));
    std::smatch m;
    std::string log = app.quarn_log();
    ASSERT_TRUE(
        std::regex_search(log, m, std::regex(R"(Frames: (\d+) turns, (\d+) built, (\d+) drawn)")))
        << log;
    int turns = std::stoi(m[1]);
    int built = std::stoi(m[2]);
    int drawn = std::stoi(m[3]);
    // The first frame; one for the pointer and the focus the new window gets and the one its
    // hover change asks for; one for the close request: four. A loaded X server may hand the
    // pointer and the focus over in two batches, and the hover then follows each: up to six.
    // Nothing in the idle seconds between: a caret's blink alone would be ten more, a
    // redraw on every turn hundreds.
    EXPECT_LE(built, 6) << log;
    EXPECT_LE(drawn, 6) << log;
    EXPECT_LE(turns, 12) << "the pump slept" << log;
    EXPECT_GE(drawn, 1);
}

TEST(Program, EndsWhenItsXServerGoesAwayDuringShutdown) {
    pid_t server = -1;
    std::string display;
    ASSERT_TRUE(start_xvfb(&server, &display));
    Program app({"DISPLAY=" + display});
    ASSERT_FALSE(wait_for_window("^Tallowfern v0\\.5\\.0-", HANG_GUARD, {"DISPLAY=" + display},
                                 app.child.pid)
                     .empty());
    kill(app.child.pid, SIGTERM);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    int status = app.child.wait(HANG_GUARD);
    EXPECT_NE(status, -1) << "the program hung without its X server";
    if (status != -1) app.child.pid = -1;
}

TEST(Program, NoDisplayEndsWithExitCodeOne) {
    Program app({"DISPLAY=:65000"});
    int status = app.child.wait(HANG_GUARD);
    app.child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(app.quarn_log().find("[FATAL] --- "), std::string::npos) << app.quarn_log();
    EXPECT_NE(app.quarn_log().find("Failed to create window"), std::string::npos);
    EXPECT_EQ(app.quarn_log().find("Frames: "), std::string::npos);
}

TEST(Program, OpenGlOlderThanThreeThreeShowsTheMessageAndEndsWithExitCodeOne) {
    Program app({"MESA_GL_VERSION_OVERRIDE=3.2COMPAT"});
    std::string box = wait_for_window("^Failed to initialize OpenGL$");
    ASSERT_FALSE(box.empty()) << app.quarn_log();
    run_output({"xdotool", "windowfocus", "--sync", box});
    run_output({"xdotool", "key", "Return"});
    int status = app.child.wait(WAIT_DEADLINE);
    if (status == -1) {
        run_output({"xdotool", "windowclose", box});
        status = app.child.wait(WAIT_DEADLINE);
    }
    app.child.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(app.quarn_log().find("You need at least OpenGL 3.3 to run this application. Your "
                                   "OpenGL version is 3.2"),
              std::string::npos)
        << app.quarn_log();
}

}  // namespace
}  // namespace tf::test

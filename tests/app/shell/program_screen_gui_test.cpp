// The real program's screen under Xvfb, driven by xdotool and checked by pixel probes against
// the theme colours, by the store and by config.json: the first start, start-up failures, the
// Ctrl+Tab switcher (a burst of presses too), every theme, German, and a resized window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/widgets/theme.h"
#include "tests/app/shell/program_launch.h"
#include "tests/support/data_folder.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server comes from program_test.cpp's environment, one per test program.

TEST(ProgramScreen, FirstStartShowsTheEmptyScreenStoresOneWorkspaceAndDefaultSettings) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    EXPECT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel))) << "top bar";
    EXPECT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel))) << "sidebar";
    EXPECT_TRUE(app.pixel_becomes(900, 150, role(Theme::Light, ThemeColor::Background)));
    EXPECT_TRUE(app.pixel_becomes(350, 300, role(Theme::Light, ThemeColor::Border))) << "divider";
    EXPECT_TRUE(app.pixel_becomes(500, 590, role(Theme::Light, ThemeColor::Panel))) << "status";
    // The empty state's large icon, in AccentSubtle, above the hint.
    EXPECT_TRUE(app.pixel_becomes(700, 300, role(Theme::Light, ThemeColor::AccentSubtle)));
    const int status = app.terminate();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sqlite_column(app.store(), "SELECT count(*) FROM workspaces"), "1\n");
    const std::string config = read_file(app.data / "tallowfern" / "config.json");
    for (const char* part : {R"("timeout_ms":5000)", R"("tab_width":4)", R"("theme":0)",
                             R"("language":0)", R"("sidebar_width":350.00000000)"}) {
        EXPECT_NE(config.find(part), std::string::npos) << part << " in " << config;
    }
}

TEST(ProgramScreen, AnUnwritableWorkingFolderCostsOnlyTheLogFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    Launch app;
    TempDir data;  // the other user's data folder, open to all
    fs::permissions(data.path(), fs::perms::all);
    app.data = data.path();
    // The working folder is root's: the other user may enter it but not write there.
    fs::permissions(app.work.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    app.start({}, {"setpriv", "--reuid=54321", "--regid=54321", "--clear-groups"}, true);
    ASSERT_TRUE(app.wait_window()) << "the window opens all the same";
    EXPECT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel)));
    const int status = app.terminate();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(app.stdout_text.rfind("[ERROR] Failed to open log file: ", 0), 0u) << app.stdout_text;
    EXPECT_FALSE(fs::exists(app.work.path() / "tallowfern.log"));
}

TEST(ProgramScreen, NoDataFolderAtAllIsAnErrorAndTheEnd) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home";
    TempDir work;
    fs::permissions(work.path(), fs::perms::all);
    // No XDG_DATA_HOME, no HOME and no password entry for the user. With no data folder there
    // is no lock to take, so no log file is opened: the reason goes to standard error alone.
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=", "XDG_DATA_HOME=",
                                          "DISPLAY=" + std::string(getenv("DISPLAY") ?: "")};
    const ProcessResult r =
        run_process({"setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", PROGRAM},
                    work.path().string(), &env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Failed to get user's config directory:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("First frame"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST(ProgramScreen, AnUnparsableConfigIsLoggedAndTheWindowOpens) {
    Launch app;
    fs::create_directories(app.data / "tallowfern");
    std::ofstream(app.data / "tallowfern" / "config.json") << "{";
    app.start();
    ASSERT_TRUE(app.wait_window());
    EXPECT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel)));
    app.terminate();
    EXPECT_NE(app.log().find("Failed to parse config:"), std::string::npos) << app.log();
}

TEST(ProgramScreen, AnUnloadableStoreShowsTheErrorToastAndStaysAsItWas) {
    Launch app;
    const fs::path db = app.data / "tallowfern" / "tallowfern.db";
    fs::create_directories(db.parent_path());
    std::string garbage = "not a store\n";
    for (int i = 0; i < 2000; ++i) garbage += static_cast<char>(i * 7 % 256);
    std::ofstream(db, std::ios::binary) << garbage;
    app.start();
    ASSERT_TRUE(app.wait_window());
    // The toast's background just above its bottom edge, 48 px over the window's bottom.
    EXPECT_TRUE(
        app.pixel_becomes(500, 600 - 48 - 4, role(Theme::Light, ThemeColor::ErrorBackground), 2));
    app.terminate();
    EXPECT_EQ(read_file(db), garbage);
}

TEST(ProgramScreen, CtrlTabDimsTheWindowAndReleasingCtrlActivatesThePreviousTab) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel)));
    // Tabs A, B, C opened and used in that order; C is active. One at a time, each seen in
    // the stored session: presses that reach one frame together count as one chord.
    const auto session_tabs = [&] {
        return sqlite_column(app.store(),
                             "SELECT json_array_length(value, '$.tabs') FROM meta WHERE "
                             "key='session' AND json_valid(value)");
    };
    for (int i = 1; i <= 3; ++i) {
        app.keys({"key", "--window", app.window, "ctrl+t"});
        ASSERT_TRUE(becomes(session_tabs, std::to_string(i) + "\n"));
    }
    app.keys({"keydown", "--window", app.window, "ctrl"});
    app.keys({"key", "--window", app.window, "Tab"});
    const Rgb panel = role(Theme::Light, ThemeColor::Panel);
    const Rgb dimmed{static_cast<int>(panel[0] * 0.65f), static_cast<int>(panel[1] * 0.65f),
                     static_cast<int>(panel[2] * 0.65f)};
    EXPECT_TRUE(app.pixel_becomes(500, 30, dimmed, 2)) << "black at 0.35 over the top bar";
    app.keys({"keyup", "--window", app.window, "ctrl"});
    EXPECT_TRUE(app.pixel_becomes(500, 30, panel));
    app.terminate();
    const std::string session =
        sqlite_column(app.store(), "SELECT value FROM meta WHERE key='session'");
    EXPECT_NE(session.find(R"("active_tab_index":1)"), std::string::npos) << session;
}

// Ctrl+Tab pressed twice, Ctrl released, and again twice, all sent in one burst: each press
// moves the highlight, whichever frame it reaches (the second of a pair lands in the frame
// after the one that opened the list), so the second release chooses the tab two rows down.
TEST(ProgramScreen, EveryCtrlTabOfABurstMovesTheHighlight) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel)));
    const auto session_tabs = [&] {
        return sqlite_column(app.store(),
                             "SELECT json_array_length(value, '$.tabs') FROM meta WHERE "
                             "key='session' AND json_valid(value)");
    };
    for (int i = 1; i <= 3; ++i) {
        app.keys({"key", "--window", app.window, "ctrl+t"});
        ASSERT_TRUE(becomes(session_tabs, std::to_string(i) + "\n"));
    }
    // Tabs 0 1 2 used in that order: Tab Tab chooses 0; then (2 0 1 by use) Tab Tab chooses 1.
    app.keys({"keydown",  "--window", app.window, "ctrl",     "key",      "--window", app.window,
              "Tab",      "Tab",      "keyup",    "--window", app.window, "ctrl",     "keydown",
              "--window", app.window, "ctrl",     "key",      "--window", app.window, "Tab",
              "Tab",      "keyup",    "--window", app.window, "ctrl"});
    EXPECT_TRUE(app.pixel_becomes(500, 30, role(Theme::Light, ThemeColor::Panel)))
        << "the list closed";
    app.terminate();
    const std::string session =
        sqlite_column(app.store(), "SELECT value FROM meta WHERE key='session'");
    EXPECT_NE(session.find(R"("active_tab_index":1)"), std::string::npos) << session;
}

// Starts the program once per theme of [first, last) through config.json and probes the
// bars, the sidebar and the root. Three tests of seven themes each, so that ctest runs them
// side by side, each on its own X server.
void expect_themes_colour_the_screen(int first, int last) {
    for (int theme = first; theme < last; ++theme) {
        SCOPED_TRACE("theme " + std::to_string(theme));
        Launch app;
        fs::create_directories(app.data / "tallowfern");
        std::ofstream(app.data / "tallowfern" / "config.json") << R"({"theme": )" << theme << "}";
        app.start();
        ASSERT_TRUE(app.wait_window());
        const auto t = static_cast<Theme>(theme);
        EXPECT_TRUE(app.pixel_becomes(500, 30, role(t, ThemeColor::Panel))) << "top bar";
        EXPECT_TRUE(app.pixel_becomes(200, 300, role(t, ThemeColor::Panel))) << "sidebar";
        EXPECT_TRUE(app.pixel_becomes(900, 150, role(t, ThemeColor::Background))) << "root";
        EXPECT_TRUE(app.pixel_becomes(500, 590, role(t, ThemeColor::Panel))) << "status bar";
        EXPECT_NE(app.terminate(), -1);
    }
}

static_assert(THEME_COUNT == 21);
TEST(ProgramScreen, EveryThemeColoursTheScreenFirstSeven) {
    expect_themes_colour_the_screen(0, 7);
}
TEST(ProgramScreen, EveryThemeColoursTheScreenSecondSeven) {
    expect_themes_colour_the_screen(7, 14);
}
TEST(ProgramScreen, EveryThemeColoursTheScreenLastSeven) {
    expect_themes_colour_the_screen(14, 21);
}

TEST(ProgramScreen, GermanChangesTheTextsOfTheStatusBar) {
    std::string strips[2];
    for (int language = 0; language < 2; ++language) {
        Launch app;
        fs::create_directories(app.data / "tallowfern");
        std::ofstream(app.data / "tallowfern" / "config.json")
            << R"({"language": )" << language << "}";
        app.start();
        ASSERT_TRUE(app.wait_window());
        ASSERT_TRUE(app.pixel_becomes(500, 590, role(Theme::Light, ThemeColor::Panel)));
        // The status bar's left part, as raw pixels.
        strips[language] = run_output({"import", "-silent", "-window", app.window, "-crop",
                                       "300x28+0+572", "-depth", "8", "rgb:-"});
        app.terminate();
        EXPECT_EQ(strips[language].size(), 300u * 28 * 3);
    }
    EXPECT_NE(strips[0], strips[1]) << "\"Ctrl+/ for shortcuts\" reads \"Strg+/ für Tastenkürzel\"";
}

TEST(ProgramScreen, AResizedWindowKeepsTheSidebarAndTheStatusBarAtTheBottom) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    app.keys({"windowsize", "--sync", app.window, "600", "400"});
    const Theme light = Theme::Light;
    EXPECT_TRUE(app.pixel_becomes(300, 400 - 10, role(light, ThemeColor::Panel))) << "status bar";
    EXPECT_TRUE(app.pixel_becomes(500, 400 - 35, role(light, ThemeColor::Background)));
    EXPECT_TRUE(app.pixel_becomes(350, 200, role(light, ThemeColor::Border))) << "divider at 350";
    EXPECT_TRUE(app.pixel_becomes(200, 200, role(light, ThemeColor::Panel))) << "sidebar";
    app.terminate();
    const std::string config = read_file(app.data / "tallowfern" / "config.json");
    EXPECT_NE(config.find(R"("sidebar_width":350.00000000)"), std::string::npos) << config;
}

// The first window on screens of several sizes, each an X server of its own: where 1000 x 600
// fits, centred as it is; where it does not, as large as the screen and wholly on it.
TEST(ProgramScreen, TheFirstWindowIsWhollyOnTheScreen) {
    struct Case {
        const char* screen;
        int x, y, w, h;
    } cases[] = {
        {"1280x1024x24", 140, 212, 1000, 600},
        {"800x600x24", 0, 0, 800, 600},
        {"900x700x24", 0, 50, 900, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        pid_t server = -1;
        std::string display;
        ASSERT_TRUE(start_xvfb(&server, &display, c.screen));
        const std::vector<std::string> env = {"DISPLAY=" + display};
        {
            Launch app;
            app.start(env);
            const std::string window = wait_for_window(TITLE_REGEX, HANG_GUARD, env, app.child.pid);
            ASSERT_FALSE(window.empty());
            Child geometry =
                Child::start({"xdotool", "getwindowgeometry", "--shell", window}, "", env, true);
            std::string out;
            ASSERT_NE(geometry.wait(WAIT_DEADLINE, nullptr, &out), -1);
            const std::string want = "X=" + std::to_string(c.x) + "\nY=" + std::to_string(c.y) +
                                     "\nWIDTH=" + std::to_string(c.w) +
                                     "\nHEIGHT=" + std::to_string(c.h) + "\n";
            EXPECT_NE(out.find(want), std::string::npos) << out;
            EXPECT_NE(app.terminate(), -1);
        }
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

}  // namespace
}  // namespace tf::test

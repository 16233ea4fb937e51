// Quitting the real program under Xvfb: the window leaves the screen as soon as the quit is
// decided, while the program still finishes its writes and closes the store; a save that
// still fails is told in the quit box all the same, and what the run made is in the store
// afterwards; a file chooser left open does not hold the quit.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "tests/app/shell/program_launch.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

std::string map_state(const std::string& window) {
    const std::string info = run_output({"xwininfo", "-id", window});
    const auto at = info.find("Map State: ");
    if (at == std::string::npos) return "(no window)";
    return info.substr(at + 11, info.find('\n', at) - at - 11);
}

// The quit box is the one point of a quit that waits for the user: it comes after every
// write and before the store closes. By then the main window is long off the screen.
TEST(ProgramQuit, TheWindowLeavesAtOnceAndTheQuitBoxStillTellsWhatWasNotSaved) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
    auto sql = [&](const std::string& text) { return sqlite_column(app.store(), text); };
    ASSERT_TRUE(becomes([&] { return sql("SELECT count(*) FROM workspaces"); }, "1\n"));
    // The pointer rests before the press, so that the button under it is hot when pressed.
    auto click = [&](int x, int y) {
        app.keys({"mousemove", "--window", app.window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(200ms);
        app.keys({"click", "--window", app.window, "1"});
    };
    click(208, 355);  // New Collection
    ASSERT_TRUE(app.pixel_becomes(200, 450, half(role(Theme::Light, ThemeColor::Panel)), 2))
        << "the dialog's backdrop";
    app.keys({"type", "--window", app.window, "Made before the quit"});
    app.keys({"key", "--window", app.window, "Return"});
    ASSERT_TRUE(
        becomes([&] { return sql("SELECT name FROM collections"); }, "Made before the quit\n"));

    // A folder where the settings file goes: the sidebar's Environments button cannot be
    // saved, and the quit's last try cannot either.
    const fs::path config = app.data / "tallowfern" / "config.json";
    fs::remove(config);
    fs::create_directories(config);
    click(36, 147);
    ASSERT_TRUE(becomes(
        [&] { return app.log().find("Failed to save config") != std::string::npos ? "yes" : "no"; },
        "yes"));
    EXPECT_EQ(map_state(app.window), "IsViewable");

    kill(app.child.pid, SIGTERM);
    const std::string box = wait_for_window("^Tallowfern$");
    ASSERT_FALSE(box.empty()) << app.log();
    // The box waits for the user; the program has not ended and its store is still open
    // (its write-ahead log goes when the store closes), yet the window is off the screen.
    EXPECT_EQ(map_state(app.window), "IsUnMapped");
    EXPECT_EQ(::kill(app.child.pid, 0), 0) << "still running";
    EXPECT_TRUE(fs::exists(app.store().string() + "-wal")) << "the store is not closed yet";
    EXPECT_NE(app.log().find("Your settings could not be saved: Is a directory"),
              std::string::npos);

    run_output({"xdotool", "windowfocus", "--sync", box});
    run_output({"xdotool", "key", "--window", box, "Return"});
    const int status = app.child.wait(HANG_GUARD);
    ASSERT_NE(status, -1) << "the program ended once the box was closed";
    app.child.pid = -1;
    EXPECT_EQ(status >> 8, 0);
    EXPECT_FALSE(fs::exists(app.store().string() + "-wal")) << "the store was closed";
    EXPECT_EQ(sql("SELECT name FROM collections"), "Made before the quit\n");
    EXPECT_EQ(sql("SELECT count(*) FROM environments"), "0\n");
}

// The Import chooser is open (a stub that stays open for ten minutes, as a person who walked
// away would leave it) when SIGTERM comes: the quit closes the chooser and ends the program.
TEST(ProgramQuit, AnOpenFileChooserDoesNotHoldTheQuit) {
    Launch app;
    const fs::path bin = app.work.path() / "bin";
    fs::create_directories(bin);
    const fs::path started = app.work.path() / "chooser-started";
    {
        std::ofstream stub(bin / "zenity");
        stub << "#!/bin/sh\n/bin/sleep 600 &\necho \"$$ $!\" > '" << started.string()
             << ".tmp'\n/bin/mv '" << started.string() << ".tmp' '" << started.string()
             << "'\nwait\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    app.start({"PATH=" + bin.string() + ":/usr/bin:/bin"});
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
    app.keys({"mousemove", "--window", app.window, "205", "405"});
    std::this_thread::sleep_for(200ms);
    app.keys({"click", "--window", app.window, "1"});  // Import of the empty collection list
    ASSERT_TRUE(becomes([&] { return fs::exists(started) ? "open" : "not yet"; }, "open"))
        << app.log();
    pid_t chooser = 0, child = 0;
    std::ifstream(started) >> chooser >> child;

    kill(app.child.pid, SIGTERM);
    const int status = app.child.wait(std::chrono::seconds(120));
    ASSERT_NE(status, -1) << "the program still ran two minutes after the close request";
    app.child.pid = -1;
    EXPECT_EQ(status >> 8, 0);
    EXPECT_NE(::kill(chooser, 0), 0) << "the chooser is gone";
    EXPECT_TRUE(becomes([&] { return ::kill(child, 0) == 0 ? "running" : "gone"; }, "gone"))
        << "what the chooser started is gone";
    const std::string engine_log = read_file(app.work.path() / "quarn.log");
    EXPECT_NE(engine_log.find("Closed the file chooser for the close request"), std::string::npos)
        << engine_log;
}

}  // namespace
}  // namespace tf::test

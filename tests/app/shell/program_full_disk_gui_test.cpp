// The real program under Xvfb, its data folder on a small filesystem that the test fills: a
// collection made while the disk is full reaches the store by itself once there is room and
// is there after a restart; ending the run while the disk is still full says in a message
// box what could not be saved. Needs root to mount the filesystem (skipped otherwise).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/app/shell/program_launch.h"
#include "tests/support/process.h"

namespace tf::test {
namespace {

constexpr std::size_t DISK_BYTES = 3 << 20;

Rgb dimmed_by_backdrop(Rgb c) {
    return {c[0] / 2, c[1] / 2, c[2] / 2};
}

// Whether the program's log holds `text` yet, as "yes" or "no" for becomes().
std::string log_holds(const Launch& app, const std::string& text) {
    return app.log().find(text) != std::string::npos ? "yes" : "no";
}

class FullDiskProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app_.data);
        disk_ = std::make_unique<SmallFilesystem>(app_.data, DISK_BYTES);
        if (!disk_->ok()) GTEST_SKIP() << disk_->why();
        app_.start();
        ASSERT_TRUE(app_.wait_window());
        // Drawn, and the store made with its workspace.
        ASSERT_TRUE(app_.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
        ASSERT_TRUE(becomes([&] { return sql("SELECT count(*) FROM workspaces"); }, "1\n"));
    }
    void TearDown() override {
        // The program ends before its filesystem goes.
        app_.child.kill_now();
        disk_.reset();
    }
    std::string sql(const std::string& text) const { return sqlite_column(app_.store(), text); }
    void click(int x, int y) {
        app_.keys({"mousemove", "--window", app_.window, std::to_string(x), std::to_string(y),
                   "click", "1"});
    }
    // No room left, and a store log that cannot take the next write.
    void fill_disk() {
        ASSERT_TRUE(empty_store_log(app_.store()));
        ASSERT_TRUE(disk_->fill());
    }

    Launch app_;
    std::unique_ptr<SmallFilesystem> disk_;
};

TEST_F(FullDiskProgram, ACollectionMadeOnAFullDiskIsStoredOnceThereIsRoom) {
    fill_disk();
    click(208, 355);  // New Collection
    ASSERT_TRUE(
        app_.pixel_becomes(200, 450, dimmed_by_backdrop(role(Theme::Light, ThemeColor::Panel)), 2))
        << "the dialog's backdrop";
    app_.keys({"type", "--window", app_.window, "Made on a full disk"});
    app_.keys({"key", "--window", app_.window, "Return"});
    ASSERT_TRUE(becomes([&] { return log_holds(app_, "Failed to save workspaces"); }, "yes"));
    EXPECT_EQ(sql("SELECT name FROM collections"), "");

    // Room again: the program stores the tree by itself, without another change.
    disk_->make_room();
    EXPECT_TRUE(
        becomes([&] { return sql("SELECT name FROM collections"); }, "Made on a full disk\n"));
    ASSERT_EQ(app_.terminate() >> 8, 0);
    EXPECT_EQ(log_holds(app_, "Closing with changes"), "no");

    app_.window.clear();  // each start makes a new window
    app_.start();
    ASSERT_TRUE(app_.wait_window());
    ASSERT_EQ(app_.terminate() >> 8, 0);
    EXPECT_EQ(sql("SELECT name FROM collections"), "Made on a full disk\n");
}

TEST_F(FullDiskProgram, EndingTheRunOnAFullDiskSaysWhatCouldNotBeSaved) {
    fill_disk();
    click(36, 147);  // the sidebar's Environments: a setting
    ASSERT_TRUE(becomes([&] { return log_holds(app_, "Failed to save config"); }, "yes"));

    // The close button: the last tries fail too, and a message box says so until it is
    // closed. It has the program's name for its title.
    kill(app_.child.pid, SIGTERM);
    const std::string box = wait_for_window("^Tallowfern$");
    ASSERT_FALSE(box.empty()) << app_.log();
    const std::string log = app_.log();
    EXPECT_NE(log.find("Closing with changes that could not be saved: Tallowfern could not save "
                       "everything before closing:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Your settings could not be saved: No space left on device"),
              std::string::npos)
        << log;
    run_output({"xdotool", "windowfocus", "--sync", box});
    run_output({"xdotool", "key", "--window", box, "Return"});
    const int status = app_.child.wait(WAIT_DEADLINE);
    ASSERT_NE(status, -1) << "the program ended once the box was closed";
    app_.child.pid = -1;
    EXPECT_EQ(status >> 8, 0);
}

}  // namespace
}  // namespace tf::test

// The real program under Xvfb, its data folder on a small filesystem that the test fills: a
// collection made while the disk is full reaches the store by itself once there is room, is
// told as saved again at once with no input, and is there after a restart; ending the run while the
// disk is still full says in a message box what could not be saved. A request's body saved with
// Ctrl+S on the full disk does the same, and a tab whose content never reached the store comes back
// modified in the next run. A disk already full at start-up is told and the run's work is stored
// once there is room; a store file mounted read-only is told and what the run could not save is
// named at exit. Needs root to mount (skipped otherwise).
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/store/repository.h"
#include "tests/app/shell/program_launch.h"
#include "tests/support/data_folder.h"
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

// Ends the run with the close button while saves still fail: the box that says so must show
// (its text goes to the log too) and is closed with Return, after which the program ends
// with code 0. The log as it was while the box showed ("" when no box came).
std::string close_through_unsaved_box(Launch& app) {
    kill(app.child.pid, SIGTERM);
    const std::string box = wait_for_window("^Tallowfern$");
    EXPECT_FALSE(box.empty()) << app.log();
    if (box.empty()) return {};
    const std::string log = app.log();
    run_output({"xdotool", "windowfocus", "--sync", box});
    run_output({"xdotool", "key", "--window", box, "Return"});
    const int status = app.child.wait(HANG_GUARD);
    EXPECT_NE(status, -1) << "the program ended once the box was closed";
    if (status != -1) app.child.pid = -1;
    EXPECT_EQ(status >> 8, 0);
    return log;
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
    // The red notice shows at once, over the window's bottom centre (its lower edge 48 px
    // above the window's), and leaves after its four seconds: nothing is drawn after that
    // unless something asks for it.
    const Rgb red = role(Theme::Light, ThemeColor::ErrorBackground);
    EXPECT_TRUE(app_.pixel_becomes(500, 548, red, 3)) << "the notice that saving failed";
    EXPECT_TRUE(becomes(
        [&] {
            const Rgb got = app_.pixel(500, 548);
            bool near = true;
            for (int k = 0; k < 3; ++k) near = near && std::abs(got[k] - red[k]) <= 3;
            return near ? "shown" : "gone";
        },
        "gone"));

    // Room again: the program stores the tree by itself, without another change.
    disk_->make_room();
    EXPECT_TRUE(
        becomes([&] { return sql("SELECT name FROM collections"); }, "Made on a full disk\n"));
    // And says so at once, with the pointer resting and no key pressed: the green notice.
    EXPECT_TRUE(app_.pixel_becomes(500, 548, role(Theme::Light, ThemeColor::SuccessBackground), 3))
        << "the notice that the collections are saved again";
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
    const std::string log = close_through_unsaved_box(app_);
    EXPECT_NE(log.find("Closing with changes that could not be saved: Tallowfern could not save "
                       "everything before closing:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Your settings could not be saved: No space left on device"),
              std::string::npos)
        << log;
}

// A store on the small filesystem, as a user left it: a collection with a stored request
// whose body "BASE" is stored, and its tab open with the body edited to "BASE_EDIT2", not
// saved yet. Written by the program's own code before the program runs.
class FullDiskContentProgram : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        fs::create_directories(xdg_);
        disk_ = std::make_unique<SmallFilesystem>(xdg_, DISK_BYTES);
        if (!disk_->ok()) GTEST_SKIP() << disk_->why();
        app_.data = xdg_;
        seed();
    }
    void TearDown() override {
        // The program and the test's own connection end before the filesystem goes.
        app_.child.kill_now();
        restart_state();
        disk_.reset();
        DataFolderTest::TearDown();
    }
    void seed() {
        load_workspaces();
        ASSERT_TRUE(state.records.store_loaded);
        auto users = std::make_unique<Collection>();
        users->id = ulid_generate();
        users->name = "Users";
        Collection* c = users.get();
        state.records.workspaces[0].collections.push_back(std::move(users));
        save_workspaces();
        create_collection_request(*c);
        Request& tab = *state.tabs.back().request;
        tab.name = "List users";
        tab.body.type = BodyType::Text;
        tab.body.text = "BASE";
        request_mark_edited(tab);
        ASSERT_TRUE(save_request_tab(tab));
        tab.body.text = "BASE_EDIT2";
        request_mark_edited(tab);
        ASSERT_TRUE(tab.is_modified);
        persist_session();
        id_ = tab.id;
        restart_state();
        ASSERT_EQ(stored_body(), "BASE\n");
    }
    std::string sql(const std::string& text) const { return sqlite_column(app_.store(), text); }
    // The body the store holds for the request, as the sidebar opens it.
    std::string stored_body() const {
        return sql(
            "SELECT json_extract(content_json, '$.body.text') FROM request_contents "
            "WHERE request_id = '" +
            ulid_encode(id_) + "'");
    }
    std::string modified_tabs() const {
        return sql(
            "SELECT count(*) FROM meta, json_each(meta.value, '$.tabs') t WHERE "
            "meta.key = 'session' AND json_extract(t.value, '$.modified') = 1");
    }
    // Starts the program and waits until its saved tabs are open.
    void start() {
        app_.window.clear();  // each start makes a new window
        app_.start();
        ASSERT_TRUE(app_.wait_window());
        ASSERT_TRUE(becomes([&] { return log_holds(app_, "Saved tabs opened"); }, "yes"))
            << app_.log();
    }
    // Ctrl+S on the open tab while the disk is full: the content cannot be written.
    void save_on_full_disk() {
        ASSERT_TRUE(empty_store_log(app_.store()));
        ASSERT_TRUE(disk_->fill());
        app_.keys({"key", "--window", app_.window, "ctrl+s"});
        ASSERT_TRUE(
            becomes([&] { return log_holds(app_, "Failed to write request content"); }, "yes"))
            << app_.log();
        EXPECT_EQ(stored_body(), "BASE\n");
    }

    Launch app_;
    std::unique_ptr<SmallFilesystem> disk_;
    Ulid id_;
};

TEST_F(FullDiskContentProgram, ABodySavedOnAFullDiskIsStoredOnceThereIsRoomAndReadAfterARestart) {
    start();
    save_on_full_disk();
    // Room again: the program writes the body by itself, and the tab is then saved.
    disk_->make_room();
    EXPECT_TRUE(becomes([&] { return stored_body(); }, "BASE_EDIT2\n")) << app_.log();
    EXPECT_TRUE(becomes([&] { return modified_tabs(); }, "0\n"));
    ASSERT_EQ(app_.terminate() >> 8, 0);
    EXPECT_EQ(log_holds(app_, "Closing with changes"), "no");

    // The next run shows the saved body, in a tab that is not modified.
    start();
    ASSERT_EQ(app_.terminate() >> 8, 0);
    EXPECT_EQ(stored_body(), "BASE_EDIT2\n");
    EXPECT_EQ(modified_tabs(), "0\n");
}

TEST_F(FullDiskContentProgram, EndingTheRunWhileABodyWaitsSaysSoAndTheNextRunCanSaveIt) {
    start();
    save_on_full_disk();
    const std::string log = close_through_unsaved_box(app_);
    EXPECT_NE(log.find("Your requests could not be saved: database or disk is full"),
              std::string::npos)
        << log;
    EXPECT_EQ(stored_body(), "BASE\n");

    // Room again, a new run: the tab comes back modified with the edited body, and Ctrl+S
    // stores it.
    disk_->make_room();
    start();
    EXPECT_EQ(modified_tabs(), "1\n");
    app_.keys({"key", "--window", app_.window, "ctrl+s"});
    EXPECT_TRUE(becomes([&] { return stored_body(); }, "BASE_EDIT2\n")) << app_.log();
    ASSERT_EQ(app_.terminate() >> 8, 0);
    EXPECT_EQ(modified_tabs(), "0\n");
}

// A full disk at start-up under an intact store (its shared-memory file cannot be made): the
// program says why, keeps what is made, and once there is room stores it with what the store
// held, by itself; the next run shows both.
TEST(FullDiskAtStart, AnIntactStoreIsOpenedOnceThereIsRoomAndKeepsTheRunsWork) {
    Launch app;
    fs::create_directories(app.data);
    SmallFilesystem disk(app.data, DISK_BYTES);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    auto sql = [&](const std::string& text) { return sqlite_column(app.store(), text); };
    auto click = [&](int x, int y) {
        app.keys({"mousemove", "--window", app.window, std::to_string(x), std::to_string(y),
                  "click", "1"});
    };
    auto new_collection = [&](const std::string& name) {
        click(208, 355);  // New Collection
        ASSERT_TRUE(app.pixel_becomes(200, 450,
                                      dimmed_by_backdrop(role(Theme::Light, ThemeColor::Panel)), 2))
            << "the dialog's backdrop";
        app.keys({"type", "--window", app.window, name});
        app.keys({"key", "--window", app.window, "Return"});
    };
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
    new_collection("Kept");
    ASSERT_TRUE(becomes([&] { return sql("SELECT name FROM collections"); }, "Kept\n"));
    ASSERT_EQ(app.terminate() >> 8, 0);
    ASSERT_FALSE(fs::exists(app.store().string() + "-shm"));
    ASSERT_TRUE(disk.fill());

    app.window.clear();
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(becomes(
        [&] { return log_holds(app, "cannot be opened now (No space left on device)"); }, "yes"));
    click(208, 355);  // the stand-in shows no collection: New Collection is where it was
    ASSERT_TRUE(
        app.pixel_becomes(200, 450, dimmed_by_backdrop(role(Theme::Light, ThemeColor::Panel)), 2));
    app.keys({"type", "--window", app.window, "Made on a full disk"});
    app.keys({"key", "--window", app.window, "Return"});
    ASSERT_TRUE(becomes([&] { return log_holds(app, "still cannot be opened"); }, "yes"))
        << app.log();

    // Room again: the program opens the store by itself, loads it and adds the run's work.
    disk.make_room();
    // The timer's wait grows up to 30 s between tries: two deadlines cover the longest.
    auto stored = [&] { return sql("SELECT name FROM collections ORDER BY position"); };
    const std::string both = "Kept\nMade on a full disk\n";
    EXPECT_TRUE(becomes(stored, both) || becomes(stored, both)) << app.log();
    ASSERT_EQ(app.terminate() >> 8, 0);
    EXPECT_EQ(log_holds(app, "Closing with changes"), "no");
    EXPECT_EQ(sql("SELECT count(*) FROM workspaces"), "1\n");
}

// A store file that cannot be written in a folder that can: the program says so at start,
// and a collection made then is named in the box at exit instead of being dropped silently;
// the store is left as it was.
TEST(ReadOnlyStoreFile, WhatTheRunCannotSaveIsNamedAtExit) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
    ASSERT_TRUE(becomes(
        [&] { return sqlite_column(app.store(), "SELECT count(*) FROM workspaces"); }, "1\n"));
    ASSERT_EQ(app.terminate() >> 8, 0);
    ReadOnlyFile read_only(app.store());
    if (!read_only.ok()) GTEST_SKIP() << read_only.why();
    const std::string stored = read_file(app.store());

    app.window.clear();
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 450, role(Theme::Light, ThemeColor::Panel)));
    EXPECT_EQ(log_holds(app, "The data file " + app.store().string() + " cannot be written"),
              "yes");
    app.keys({"mousemove", "--window", app.window, "208", "355", "click", "1"});
    ASSERT_TRUE(
        app.pixel_becomes(200, 450, dimmed_by_backdrop(role(Theme::Light, ThemeColor::Panel)), 2));
    app.keys({"type", "--window", app.window, "Made on a read-only file"});
    app.keys({"key", "--window", app.window, "Return"});
    ASSERT_TRUE(becomes([&] { return log_holds(app, "Refusing to save workspaces"); }, "yes"));

    const std::string log = close_through_unsaved_box(app);
    EXPECT_NE(log.find("Your collections and environments could not be saved: the data file "
                       "cannot be written"),
              std::string::npos)
        << log;
    EXPECT_EQ(read_file(app.store()), stored);
}

}  // namespace
}  // namespace tf::test

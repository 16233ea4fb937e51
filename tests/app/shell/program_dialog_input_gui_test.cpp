// The real program under Xvfb, driven by xdotool: a dialog opened by a key or a double click
// takes nothing of the input that opened it, one opened from the workspace submenu takes what
// is typed, and a toast shows above an open dialog. Each
// step waits for something the program did (a pixel, the store, config.json), never for a
// time. Positions are window coordinates of the default 1000 x 600 window.
#include <gtest/gtest.h>

#include "tests/app/shell/program_launch.h"
#include "tests/support/store_fixture.h"

namespace tf::test {
namespace {

using tf::testing::sqlite3_cli;

struct DialogProgram : Launch {
    // Started over a store made by a first run, after `seed` (SQL, may be empty).
    bool start_seeded(const std::string& seed) {
        start();
        if (!wait_window() || !pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)))
            return false;
        if (terminate() >> 8 != 0) return false;
        window.clear();
        if (!seed.empty()) sql(seed);
        start();
        return wait_window() && pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel));
    }
    std::string sql(const std::string& text) const { return sqlite3_cli(store(), text); }
    void click(int x, int y, const std::string& repeat = "1") {
        keys({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
              "--repeat", repeat, "--delay", "60", "1"});
    }
    void key(const std::string& k) { keys({"key", "--window", window, k}); }
    void type(const std::string& t) { keys({"type", "--window", window, t}); }
    // Started with a second workspace, Team, whose submenu is then opened from the workspace
    // menu by a click on its row's actions icon; its first item, Rename, has the focus.
    ::testing::AssertionResult open_team_submenu() {
        if (!start_seeded("INSERT INTO workspaces (id, name, position) VALUES "
                          "('01HZZZZZZZZZZZZZZZZZZZZZT1', 'Team', 1);"))
            return ::testing::AssertionFailure() << "not started";
        click(236, 32);  // the workspace menu
        if (auto r = pixel_becomes(260, 140, role(Theme::Light, ThemeColor::Surface)); !r) return r;
        keys({"mousemove", "--window", window, "250", "103"});  // over Team's row
        if (auto r = pixel_becomes(250, 95, role(Theme::Light, ThemeColor::SurfaceHover)); !r)
            return r;
        click(349, 103);  // its actions icon: the submenu beside the row
        return pixel_becomes(410, 96, role(Theme::Light, ThemeColor::Accent), 8)
               << " (the focus ring of its first item, Rename)";
    }
};

// A double click on a button that opens a dialog opens it: the second click lands on the new
// backdrop, but its press belongs to the gesture that began before the dialog opened. What
// follows then acts in the dialog (a click that only the open dialog answers).
TEST(ProgramDialogInput, ADoubleClickOnAnOpenerLeavesTheDialogOpen) {
    struct Case {
        const char* name;
        int x, y;            // the opener
        int then_x, then_y;  // a click that only the open dialog answers
        int probe_x, probe_y;
    };
    const Rgb surface = role(Theme::Light, ThemeColor::Surface);
    const Case cases[] = {
        // Settings' theme list, reaching below the panel.
        {"Settings", 965, 32, 617, 230, 730, 440},
        // The empty cookie list's Add Cookie: the cookie editor, from 24 px down.
        {"Cookies", 40, 586, 264, 314, 500, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogProgram app;
        ASSERT_TRUE(app.start_seeded(""));
        app.click(c.x, c.y, "2");
        ASSERT_TRUE(app.pixel_becomes(100, 460, half(role(Theme::Light, ThemeColor::Panel)), 2))
            << "the dialog's backdrop";
        app.click(c.then_x, c.then_y);
        EXPECT_TRUE(app.pixel_becomes(c.probe_x, c.probe_y, surface));
        EXPECT_EQ(app.terminate() >> 8, 0);
    }
}

// Enter on the workspace menu's Create Workspace opens the dialog and leaves it open: the
// name typed next creates the workspace.
TEST(ProgramDialogInput, EnterOnAMenuItemOpensItsDialogWithoutActingInIt) {
    DialogProgram app;
    ASSERT_TRUE(app.start_seeded(""));
    auto open_menu_item = [&](int downs) {
        app.click(236, 32);  // the workspace menu
        app.key("Tab");      // its first item
        for (int i = 0; i < downs; ++i) app.key("Down");
        app.key("Return");
    };
    open_menu_item(1);  // Create Workspace
    ASSERT_TRUE(app.pixel_becomes(100, 460, half(role(Theme::Light, ThemeColor::Panel)), 2));
    app.type("Bravo");
    app.key("Return");
    EXPECT_TRUE(becomes([&] { return app.sql("SELECT name FROM workspaces ORDER BY position;"); },
                        "Personal Workspace\nBravo\n"));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

// Rename Workspace opened from the submenu of a workspace row, by a click on "Rename" or by
// Enter on it (the submenu's first item has the focus), takes the name typed and Enter.
TEST(ProgramDialogInput, RenameFromTheWorkspaceSubmenuTakesWhatIsTyped) {
    for (const bool by_enter : {false, true}) {
        SCOPED_TRACE(by_enter ? "Enter" : "a click");
        DialogProgram app;
        ASSERT_TRUE(app.open_team_submenu());
        if (by_enter) {
            app.key("Return");
        } else {
            app.click(410, 112);
        }
        ASSERT_TRUE(app.pixel_becomes(100, 460, half(role(Theme::Light, ThemeColor::Panel)), 2));
        app.type("Renamed");
        app.key("Return");
        EXPECT_TRUE(
            becomes([&] { return app.sql("SELECT name FROM workspaces ORDER BY position;"); },
                    "Personal Workspace\nRenamed\n"));
        EXPECT_EQ(app.terminate() >> 8, 0);
    }
}

// The workspace menu reopened by Enter after Escape shows the submenu of the row whose "..."
// was clicked, but leaves the keys to the menu: Down, Down and Return reach Create Workspace
// (were the submenu's items to take them, Return would delete the workspace).
TEST(ProgramDialogInput, AReopenedWorkspaceMenuLeavesItsRowsToTheKeys) {
    DialogProgram app;
    ASSERT_TRUE(app.open_team_submenu());
    app.key("Escape");
    ASSERT_TRUE(app.pixel_becomes(260, 140, role(Theme::Light, ThemeColor::Panel)));
    app.keys({"mousemove", "--window", app.window, "700", "450"});
    app.key("Return");  // the workspace button has the focus back
    ASSERT_TRUE(app.pixel_becomes(260, 140, role(Theme::Light, ThemeColor::Surface)));
    for (const char* k : {"Down", "Down", "Return"}) app.key(k);
    ASSERT_TRUE(app.pixel_becomes(100, 460, half(role(Theme::Light, ThemeColor::Panel)), 2))
        << "the Create Workspace dialog";
    app.type("Bravo");
    app.key("Return");
    EXPECT_TRUE(becomes([&] { return app.sql("SELECT name FROM workspaces ORDER BY position;"); },
                        "Personal Workspace\nTeam\nBravo\n"));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

// Space on the cookie list's focused Edit button opens Edit Cookie without a blank in the
// field that takes the focus: the domain is stored as it was, with the value changed.
TEST(ProgramDialogInput, SpaceOnTheCookieListsEditButtonTypesNothingIntoTheEditor) {
    DialogProgram app;
    ASSERT_TRUE(app.start_seeded(
        "INSERT INTO cookies SELECT id, '127.0.0.1' || char(9) || 'FALSE' || char(9) || '/' || "
        "char(9) || 'FALSE' || char(9) || '0' || char(9) || 'sid' || char(9) || 'one' FROM "
        "workspaces;"));
    app.click(40, 586);  // the status bar's Cookies
    ASSERT_TRUE(app.pixel_becomes(100, 460, half(role(Theme::Light, ThemeColor::Panel)), 2));
    app.key("Tab");        // the row's Delete
    app.key("shift+Tab");  // its Edit
    app.key("space");
    app.click(500, 338);  // Value
    app.key("ctrl+a");
    app.type("two");
    app.click(676, 550);  // Save
    EXPECT_TRUE(becomes([&] { return app.sql("SELECT line FROM cookies;"); },
                        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ttwo\n"));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

// The real program under Xvfb, driven by xdotool: tabs opened, renamed and closed through the
// unsaved-changes dialog, the shortcuts list and how it closes, About from the logo, a theme
// and the language picked in Settings; checked by pixel probes, the store and config.json.
#include <gtest/gtest.h>

#include "tests/app/shell/program_launch.h"

namespace tf::test {
namespace {

// The open tabs as the stored session lists them, and how many of them are modified.
std::string session_tabs(const Launch& app) {
    return sqlite_column(app.store(),
                         "SELECT json_array_length(value, '$.tabs') FROM meta WHERE "
                         "json_valid(value) AND json_type(value, '$.tabs') = 'array'");
}
std::string modified_tabs(const Launch& app) {
    return sqlite_column(app.store(),
                         "SELECT count(*) FROM meta, json_each(meta.value, '$.tabs') t WHERE "
                         "json_valid(meta.value) AND json_extract(t.value, '$.modified') = 1");
}

TEST(ProgramDialogs, TabsRenameAndTheUnsavedChangesDialog) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    // The first frame is on screen before the first key: a busy machine may be slower.
    ASSERT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)));
    // One tab at a time: presses that reach one frame together count as one chord.
    for (int i = 1; i <= 3; ++i) {
        app.keys({"key", "--window", app.window, "ctrl+t"});
        EXPECT_TRUE(becomes([&] { return session_tabs(app); }, std::to_string(i) + "\n"));
    }
    app.keys({"key", "--window", app.window, "ctrl+w"});
    EXPECT_TRUE(becomes([&] { return session_tabs(app); }, "2\n"));

    app.keys({"key", "--window", app.window, "ctrl+r"});
    app.keys({"type", "--window", app.window, "Renamed"});
    app.keys({"key", "--window", app.window, "Return"});
    EXPECT_TRUE(becomes([&] { return modified_tabs(app); }, "1\n"));

    app.keys({"key", "--window", app.window, "ctrl+w"});
    EXPECT_TRUE(app.pixel_becomes(200, 300, half(role(Theme::Light, ThemeColor::Panel)), 2))
        << "the dialog's backdrop";
    app.keys({"mousemove", "--window", app.window, "535", "277", "click", "1"});
    EXPECT_TRUE(becomes([&] { return session_tabs(app); }, "1\n"));
    EXPECT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

TEST(ProgramDialogs, ShortcutsListClosesThreeWaysAndOwnsTheKeyboard) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    const Rgb plain = role(Theme::Light, ThemeColor::Panel);  // the sidebar under the probes
    ASSERT_TRUE(app.pixel_becomes(200, 300, plain));          // the first frame is drawn
    const std::vector<std::vector<std::string>> closers = {
        {"key", "--window", app.window, "ctrl+slash"},
        {"key", "--window", app.window, "Escape"},
        {"mousemove", "--window", app.window, "60", "300", "click", "1"},
    };
    for (const auto& close : closers) {
        SCOPED_TRACE(close[close.size() - 1]);
        app.keys({"key", "--window", app.window, "ctrl+slash"});
        // Left of the 720 px panel: the backdrop.
        ASSERT_TRUE(app.pixel_becomes(60, 300, half(plain), 2));
        // Ctrl+T is dead while the list is open.
        app.keys({"key", "--window", app.window, "ctrl+t"});
        app.keys(close);
        EXPECT_TRUE(app.pixel_becomes(60, 300, plain));
    }
    app.terminate();
    EXPECT_EQ(session_tabs(app), "0\n");

    // The logo opens About.
    Launch again;
    again.start();
    ASSERT_TRUE(again.wait_window());
    ASSERT_TRUE(again.pixel_becomes(200, 300, plain));  // laid out: the logo can be clicked
    again.keys({"mousemove", "--window", again.window, "40", "32", "click", "1"});
    EXPECT_TRUE(again.pixel_becomes(200, 300, half(plain), 2));
    EXPECT_TRUE(again.pixel_becomes(500, 110, role(Theme::Light, ThemeColor::Surface)))
        << "the About panel from 96 px down";
}

// On a busy machine the window reads its focus change late, together with the first click
// into it; that click must still act. The program is held stopped while both arrive.
TEST(ProgramDialogs, TheClickThatFocusesTheWindowActs) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    const std::string root = run_output({"xdotool", "search", "--maxdepth", "0", ""});
    ASSERT_FALSE(root.empty());
    app.keys({"windowfocus", "--sync", root.substr(0, root.find('\n'))});
    kill(app.child.pid, SIGSTOP);
    app.keys({"windowfocus", "--sync", app.window, "mousemove", "--window", app.window, "965", "32",
              "click", "1"});
    kill(app.child.pid, SIGCONT);
    EXPECT_TRUE(app.pixel_becomes(200, 300, half(role(Theme::Light, ThemeColor::Panel)), 2))
        << "Settings opened: the sidebar behind its backdrop";
    EXPECT_EQ(app.terminate() >> 8, 0);
}

TEST(ProgramDialogs, ThemeAndLanguageFromSettings) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)));
    const fs::path config = app.data / "tallowfern" / "config.json";
    auto click = [&](int x, int y) {
        app.keys({"mousemove", "--window", app.window, std::to_string(x), std::to_string(y),
                  "click", "1"});
    };
    auto config_has = [&](const char* text) {
        return becomes(
            [&] { return read_file(config).find(text) != std::string::npos ? "yes" : "no"; },
            "yes");
    };
    // In the 1000 x 600 window the Settings panel is raised from 150 to 130 px, so that it
    // ends at the window's bottom edge. Each step waits until what it opened is on screen.
    click(965, 32);  // Settings
    ASSERT_TRUE(app.pixel_becomes(200, 300, half(role(Theme::Light, ThemeColor::Panel)), 2))
        << "the dialog's backdrop";
    click(617, 230);  // the theme list, reaching right of the panel
    ASSERT_TRUE(app.pixel_becomes(730, 440, role(Theme::Light, ThemeColor::Surface)));
    click(606, 306);  // Dark
    EXPECT_TRUE(config_has("\"theme\":1"));
    // The top bar behind the backdrop is Dark's Panel at half brightness.
    EXPECT_TRUE(app.pixel_becomes(500, 30, half(role(Theme::Dark, ThemeColor::Panel)), 2));
    // What lies behind the list changes with the language (the empty state's hint): a closed
    // list is one whose Surface is gone from the probe.
    auto list_closed = [&] {
        return becomes(
            [&] {
                return app.pixel(730, 340) == role(Theme::Dark, ThemeColor::Surface) ? "open"
                                                                                     : "closed";
            },
            "closed");
    };
    click(610, 286);  // the language list
    ASSERT_TRUE(app.pixel_becomes(730, 340, role(Theme::Dark, ThemeColor::Surface)));
    click(610, 360);  // Deutsch
    EXPECT_TRUE(config_has("\"language\":1"));
    ASSERT_TRUE(list_closed());
    click(610, 286);
    ASSERT_TRUE(app.pixel_becomes(730, 340, role(Theme::Dark, ThemeColor::Surface)));
    click(606, 328);  // English
    EXPECT_TRUE(config_has("\"language\":0"));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

// The real program under Xvfb, driven by xdotool: a collection opened from the sidebar shows
// its tab; a description typed in its editor and an authorization type picked in its
// dropdown are in the store at once and still there after a restart. Dark theme, so the
// editor's surface stands apart from the window's background in the pixel probes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/shell/program_launch.h"
#include "tests/support/store_fixture.h"

namespace tf::test {
namespace {

using tf::testing::sqlite3_cli;

TEST(CollectionTabProgram, DescriptionAndAuthorizationTypedInTheTabAreStored) {
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_EQ(app.terminate() >> 8, 0);
    const fs::path config = app.data / "tallowfern" / "config.json";
    std::string settings = read_file(config);
    const auto theme = settings.find("\"theme\":0");
    ASSERT_NE(theme, std::string::npos) << settings;
    settings.replace(theme, 9, "\"theme\":1");
    tf::testing::write_file(config, settings);
    const std::string ws = sqlite3_cli(app.store(), "SELECT id FROM workspaces;").substr(0, 26);
    sqlite3_cli(app.store(), "INSERT INTO collections VALUES('01HZZZZZZZZZZZZZZZZZZZZZA1','" + ws +
                                 "',NULL,'Alpha',0,'{}','');");
    const auto stored = [&](const std::string& column) {
        return sqlite3_cli(app.store(), "SELECT " + column + " FROM collections;");
    };
    const Rgb surface = role(Theme::Dark, ThemeColor::Surface);

    app.window.clear();  // each start makes a new window
    app.start();
    ASSERT_TRUE(app.wait_window());
    auto at = [&](int x, int y) {
        app.keys({"mousemove", "--window", app.window, std::to_string(x), std::to_string(y)});
    };
    auto click = [&](int x, int y) {
        at(x, y);
        app.keys({"mousedown", "1"});
        app.keys({"mouseup", "1"});
    };
    // The row's buttons show while it is hovered; the first opens the collection's tab,
    // whose empty description is previewed on a card.
    at(200, 171);
    ASSERT_TRUE(app.pixel_becomes(200, 160, role(Theme::Dark, ThemeColor::RowSelected)));
    click(273, 170);
    ASSERT_TRUE(app.pixel_becomes(700, 310, surface)) << "the preview card";
    click(401, 255);  // Edit
    ASSERT_TRUE(app.pixel_becomes(700, 500, surface)) << "the editor";
    click(700, 450);
    app.keys({"type", "--window", app.window, "Hi"});
    ASSERT_TRUE(becomes([&] { return stored("description"); }, "Hi\n"));

    const Rgb background = role(Theme::Dark, ThemeColor::Background);
    click(486, 201);  // Authorization
    ASSERT_TRUE(app.pixel_becomes(700, 277, background)) << "the type button";
    click(600, 277);
    ASSERT_TRUE(app.pixel_becomes(700, 440, surface)) << "the type popup";
    click(440, 375);  // Basic
    EXPECT_TRUE(becomes([&] { return stored("json_extract(auth_json, '$.type')"); }, "2\n"));
    ASSERT_EQ(app.terminate() >> 8, 0);

    app.window.clear();  // each start makes a new window
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_EQ(app.terminate() >> 8, 0);
    EXPECT_EQ(stored("description"), "Hi\n");
    EXPECT_EQ(stored("json_extract(auth_json, '$.type')"), "2\n");
}

}  // namespace
}  // namespace tf::test

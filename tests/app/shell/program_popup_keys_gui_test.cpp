// The real program under Xvfb, driven by xdotool against a loopback server that records what
// it received: the Return that picks in a list (the method, the auth type, the environment)
// sends nothing and submits nothing where the focus goes back to. After each pick the test
// types a mark into the URL and sends with Ctrl+Return: the first request the server gets
// must carry that mark, which a send made by the Return that picked could not. And the tab
// switcher covers a focused control beneath it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <utility>
#include <vector>

#include "tests/app/shell/program_launch.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace tf::test {
namespace {

struct PopupKeysProgram : Launch {
    void key(const std::string& k) { keys({"key", "--window", window, k}); }
    void type(const std::string& t) { keys({"type", "--window", window, t}); }
    void click(int x, int y) {
        keys({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Started, drawn, with a new request tab whose URL holds `url` and has the caret.
    ::testing::AssertionResult start_with_url(const std::string& url) {
        start();
        if (!wait_window()) return ::testing::AssertionFailure() << "no window";
        if (auto drawn = pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)); !drawn)
            return drawn;
        key("ctrl+t");
        key("ctrl+l");
        type(url);
        return ::testing::AssertionSuccess();
    }
};

void record_all(LoopbackServer& server) {
    auto record = [&server](const httplib::Request& req, httplib::Response& res) {
        server.record(req);
        res.set_content("ok", "text/plain");
    };
    server.server().Get(R"(/.*)", record);
    server.server().Delete(R"(/.*)", record);
    server.server().Put(R"(/.*)", record);
}

// Types the mark after the URL (which has the caret) and sends with Ctrl+Return: the first
// request the server receives must be a DELETE that carries the mark; a send made by a
// Return before came without it.
void expect_first_sent_is_marked(PopupKeysProgram& app, LoopbackServer& server) {
    app.type("?after=1");
    app.key("ctrl+Return");
    ASSERT_TRUE(becomes([&] { return server.recorded().empty() ? "not yet" : "sent"; }, "sent"));
    const Recorded got = server.recorded().front();
    EXPECT_EQ(got.method, "DELETE");
    EXPECT_EQ(got.target, "/x?after=1") << "a Return that picked in a list sent the request";
}

// Shift+Tab from the URL to the method button, Space opens the list at GET, Down, Down and
// Return pick DELETE, and the focus is back on the method button: a second Return (which
// opens the list again) and letters typed then neither send nor change the URL. Nothing goes
// out until Ctrl+Return in the URL, which sends the URL with the mark typed there and the
// method picked.
TEST(ProgramPopupKeys, PickingTheMethodWithTheKeyboardSendsNothing) {
    LoopbackServer server;
    record_all(server);
    ASSERT_TRUE(server.start());
    PopupKeysProgram app;
    ASSERT_TRUE(app.start_with_url(server.base_url() + "/x"));
    for (const char* k : {"shift+Tab", "space", "Down", "Down", "Return", "Return"}) app.key(k);
    app.type("abc");
    for (const char* k : {"Escape", "ctrl+l", "End"}) app.key(k);
    expect_first_sent_is_marked(app, server);
    EXPECT_EQ(app.terminate() >> 8, 0);
}

// A list opened with the mouse and picked with Down and Return, in turn: the auth type, the
// method and the environment. None of those Returns sends: the first request out is the one
// Ctrl+Return sends after them. A click waits until the pick before it is in the stored
// session (a click in the frame of that Return would land on the closing list).
TEST(ProgramPopupKeys, PickingInAListWithReturnSendsNothing) {
    LoopbackServer server;
    record_all(server);
    ASSERT_TRUE(server.start());
    PopupKeysProgram app;
    ASSERT_TRUE(app.start_with_url(server.base_url() + "/x"));
    struct Pick {
        const char* name;
        std::vector<std::pair<int, int>> clicks;  // window positions at 1000 x 600
        std::vector<const char*> keys;
        const char* stored;  // in the session once picked; empty: nothing to wait for
    } picks[] = {
        {"auth type", {{584, 204}, {700, 280}}, {"Down", "Return"}, R"("auth":{"type":1,)"},
        {"method", {{420, 152}}, {"Down", "Down", "Return"}, R"("method":"DELETE")"},
        {"environment", {{900, 86}}, {"Return"}, ""},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.name);
        for (const auto& [x, y] : p.clicks) app.click(x, y);
        for (const char* k : p.keys) app.key(k);
        if (!*p.stored) continue;
        ASSERT_TRUE(becomes(
            [&] {
                const std::string session = sqlite_column(app.store(), SESSION_WITH_CONTENTS);
                return session.find(p.stored) != std::string::npos ? "stored" : "not yet";
            },
            "stored"));
    }
    for (const char* k : {"ctrl+l", "End"}) app.key(k);
    expect_first_sent_is_marked(app, server);
    EXPECT_EQ(app.terminate() >> 8, 0);
}

// Ctrl+Tab over a page whose auth type dropdown has the keyboard focus (its focus ring drawn):
// the switcher's backdrop dims the dropdown, its chevron and its ring, and the panel covers
// them, so that no ring lies over the panel's first row and no dropdown shows undimmed.
TEST(ProgramPopupKeys, TheTabSwitcherCoversAFocusedDropdownBeneathIt) {
    PopupKeysProgram app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)));
    for (const char* k : {"ctrl+t", "ctrl+t", "ctrl+t"}) app.key(k);
    app.click(584, 204);  // Authorization
    app.keys({"mousemove", "--window", app.window, "700", "500"});
    for (const char* k : {"Tab", "Tab", "Tab"}) app.key(k);  // Headers, Docs, the type
    const Rgb accent = role(Theme::Light, ThemeColor::Accent);
    ASSERT_TRUE(app.pixel_becomes(800, 262, accent, 8)) << "the dropdown's focus ring";
    app.keys({"keydown", "--window", app.window, "ctrl"});
    app.key("Tab");
    // The panel's first row, where the ring's top edge passes under it.
    const bool covered = app.pixel_becomes(500, 262, role(Theme::Light, ThemeColor::Surface), 3);
    // The dropdown right of the panel, under the backdrop: black at 35 % over it.
    const Rgb bg = role(Theme::Light, ThemeColor::Background);
    const Rgb dimmed{bg[0] * 65 / 100, bg[1] * 65 / 100, bg[2] * 65 / 100};
    const bool dim = app.pixel_becomes(800, 280, dimmed, 3);
    app.keys({"keyup", "--window", app.window, "ctrl"});
    EXPECT_TRUE(covered) << "the ring over the switcher's panel";
    EXPECT_TRUE(dim) << "the dropdown drawn over the backdrop";
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

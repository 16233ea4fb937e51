// The real program under Xvfb with a German keyboard layout (setxkbmap de), keys pressed by
// their key codes through xdotool: umlauts, sharp s and AltGr+q reach the URL input and go
// out in the request a loopback server receives.
#include <gtest/gtest.h>

#include <httplib.h>

#include "tests/app/shell/program_launch.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace tf::test {
namespace {

// The X server's layout for the length of a test, put back to US English afterwards.
struct Layout {
    explicit Layout(const char* name) { run_output({"setxkbmap", name}); }
    ~Layout() { run_output({"setxkbmap", "us"}); }
};

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST(ProgramKeyboard, AGermanLayoutTypesUmlautsSharpSAndAltGrAt) {
    LoopbackServer server;
    server.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        server.record(req);
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(server.start());
    Launch app;
    app.start();
    ASSERT_TRUE(app.wait_window());
    const auto first_frame = std::chrono::steady_clock::now() + 30s;
    while (app.pixel(200, 300) != role(Theme::Light, ThemeColor::Panel) &&
           std::chrono::steady_clock::now() < first_frame) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(app.pixel(200, 300), role(Theme::Light, ThemeColor::Panel));

    // A request tab with its URL focused, the address typed on the US layout.
    app.keys({"key", "--window", app.window, "ctrl+t"});
    app.keys({"key", "--window", app.window, "ctrl+l"});
    app.keys({"type", "--window", app.window, server.base_url() + "/"});
    // The program reads a key's symbol from the layout in force when it takes the event: the
    // layout changes only once the address typed on the US one is in the stored session.
    const std::string typed = server.base_url() + "/";
    ASSERT_TRUE(becomes(
        [&] {
            const std::string session = sqlite_column(
                app.store(), "SELECT value FROM meta WHERE key='session' AND json_valid(value)");
            return session.find(typed) != std::string::npos ? "typed" : "not yet";
        },
        "typed"));
    {
        const Layout german("de");
        // By key code, as a German keyboard sends them: the keys right of L and of O (a and o
        // umlaut), left of Return's upper half (u umlaut), right of 0 (sharp s), then AltGr
        // (right Alt) held over q.
        app.keys({"key", "48", "47", "34", "20"});
        app.keys({"keydown", "108"});
        app.keys({"key", "24"});
        app.keys({"keyup", "108"});
        app.keys({"key", "ctrl+Return"});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server.recorded().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
    }
    const std::vector<Recorded> got = server.recorded();
    ASSERT_EQ(got.size(), 1u) << "the request was sent once";
    EXPECT_EQ(percent_decoded(got[0].target), "/äöüß@");
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

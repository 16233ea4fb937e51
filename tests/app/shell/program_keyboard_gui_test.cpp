// The real program under Xvfb with a German keyboard layout (setxkbmap de), keys pressed by
// their key codes through xdotool: umlauts, sharp s and AltGr+q reach the URL input and go
// out in the request a loopback server receives. Pastes from clipboard owners that answer at
// once, late or never.
#include <gtest/gtest.h>

#include <httplib.h>

#include "tests/app/shell/program_launch.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/x_clipboard_owner.h"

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

// A server that answers every GET with "ok" and records it.
void record_gets(LoopbackServer& server) {
    server.server().Get(R"(/.*)", [&server](const httplib::Request& req, httplib::Response& res) {
        server.record(req);
        res.set_content("ok", "text/plain");
    });
}

// The program started and drawn, with a new request tab whose URL input has the focus.
::testing::AssertionResult start_with_url_focused(Launch& app) {
    app.start();
    if (!app.wait_window()) return ::testing::AssertionFailure() << "no window";
    if (auto drawn = app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)); !drawn)
        return drawn;
    app.keys({"key", "--window", app.window, "ctrl+t"});
    app.keys({"key", "--window", app.window, "ctrl+l"});
    return ::testing::AssertionSuccess();
}

TEST(ProgramKeyboard, AGermanLayoutTypesUmlautsSharpSAndAltGrAt) {
    LoopbackServer server;
    record_gets(server);
    ASSERT_TRUE(server.start());
    Launch app;
    // A request tab with its URL focused, the address typed on the US layout.
    ASSERT_TRUE(start_with_url_focused(app));
    app.keys({"type", "--window", app.window, server.base_url() + "/"});
    // The program reads a key's symbol from the layout in force when it takes the event: the
    // layout changes only once the address typed on the US one is in the stored session.
    const std::string typed = server.base_url() + "/";
    ASSERT_TRUE(becomes(
        [&] {
            const std::string session = sqlite_column(app.store(), SESSION_WITH_CONTENTS);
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

// Ctrl+V in the URL input: xclip's text lands at once; an owner that holds its answer does
// not hold the window (it goes on drawing: a hovered button lights up), and what is typed
// meanwhile waits and goes in after the text when the owner answers; an owner that never
// answers is reported after its time-out, and what was typed then goes in.
TEST(ProgramKeyboard, APasteNeverHoldsTheWindowForTheClipboardsOwner) {
    Launch app;
    ASSERT_TRUE(start_with_url_focused(app));
    // The URL of the stored session's one tab holds `text`.
    auto session_has = [&](const std::string& text) {
        return becomes(
            [&] {
                const std::string session = sqlite_column(app.store(), SESSION_WITH_CONTENTS);
                return session.find(text) != std::string::npos ? "there" : "not yet";
            },
            "there");
    };
    // The sidebar's "New Collection" button lights up under the pointer, and goes back.
    auto window_draws = [&] {
        app.keys({"mousemove", "--window", app.window, "208", "355"});
        const bool lit = app.pixel_becomes(150, 345, role(Theme::Light, ThemeColor::AccentHover));
        app.keys({"mousemove", "--window", app.window, "700", "450"});
        return lit && app.pixel_becomes(150, 345, role(Theme::Light, ThemeColor::Accent));
    };
    {
        Child xclip =
            Child::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "", {}, false, true);
        const std::string url = "http://paste.test/";
        ASSERT_EQ(write(xclip.in_fd, url.data(), url.size()), static_cast<ssize_t>(url.size()));
        close(xclip.in_fd);
        // xclip owns the clipboard once it has read its input.
        ASSERT_TRUE(becomes(
            [] {
                return run_output({"xclip", "-selection", "clipboard", "-o"});
            },
            url));
        app.keys({"key", "--window", app.window, "ctrl+v"});
        ASSERT_TRUE(session_has("http://paste.test/"));
        xclip.kill_now();
    }
    {
        XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        app.keys({"key", "--window", app.window, "ctrl+v"});
        ASSERT_TRUE(
            becomes([&] { return owner.requests_seen() > 0 ? "asked" : "not yet"; }, "asked"));
        app.keys({"type", "--window", app.window, "abc"});
        // The owner still holds its answer: the window draws on.
        EXPECT_TRUE(window_draws());
        owner.answer_with("XYZ");
        EXPECT_TRUE(session_has("http://paste.test/XYZabc"));
    }
    {
        XClipboardOwner silent;
        ASSERT_TRUE(silent.owns());
        app.keys({"key", "--window", app.window, "ctrl+v"});
        ASSERT_TRUE(
            becomes([&] { return silent.requests_seen() > 0 ? "asked" : "not yet"; }, "asked"));
        app.keys({"type", "--window", app.window, "d"});
        EXPECT_TRUE(window_draws());
        EXPECT_TRUE(becomes(
            [&] {
                const std::string log = read_file(app.work.path() / "quarn.log");
                return log.find(
                           "Clipboard: nothing pasted: the clipboard's owner stopped "
                           "answering") != std::string::npos
                           ? "reported"
                           : "not yet";
            },
            "reported"));
        EXPECT_TRUE(session_has("http://paste.test/XYZabcd"));
    }
    EXPECT_EQ(app.terminate() >> 8, 0);
}

// The URL's text selected, Ctrl+V, then Enter (or the Ctrl+Enter shortcut) at once: the
// request goes out to the pasted address, whether the clipboard's owner answers once the keys
// are on their way or later; with text typed before it, to the pasted address followed by it.
TEST(ProgramKeyboard, EnterAndTextAfterAPasteActOnThePastedText) {
    LoopbackServer server;
    record_gets(server);
    ASSERT_TRUE(server.start());
    Launch app;
    ASSERT_TRUE(start_with_url_focused(app));
    app.keys({"type", "--window", app.window, server.base_url() + "/old"});
    struct Case {
        const char* name;
        std::chrono::milliseconds answer_after;
        const char* typed;
        const char* target;
        const char* send = "Return";
    } cases[] = {
        {"answered once the keys are sent", 0ms, "", "/new"},
        {"answered 50 ms later", 50ms, "", "/new"},
        {"text, then Enter", 50ms, "abc", "/newabc"},
        {"Ctrl+Enter, answered 300 ms later", 300ms, "", "/new", "ctrl+Return"},
        {"text, then Ctrl+Enter", 50ms, "xy", "/newxy", "ctrl+Return"},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XClipboardOwner owner;
        ASSERT_TRUE(owner.owns());
        // The whole URL selected, so that the paste replaces it.
        app.keys({"key", "--window", app.window, "ctrl+l", "ctrl+v"});
        std::thread answer;
        if (c.answer_after > 0ms) {
            answer = std::thread([&] {
                std::this_thread::sleep_for(c.answer_after);
                owner.answer_with(server.base_url() + "/new");
            });
        }
        if (*c.typed) app.keys({"type", "--window", app.window, c.typed});
        app.keys({"key", "--window", app.window, c.send});
        if (answer.joinable()) {
            answer.join();
        } else {
            owner.answer_with(server.base_url() + "/new");
        }
        ++sent;
        ASSERT_TRUE(
            becomes([&] { return server.recorded().size() >= sent ? "sent" : "not yet"; }, "sent"));
        const std::vector<Recorded> got = server.recorded();
        ASSERT_EQ(got.size(), sent);
        EXPECT_EQ(got.back().target, c.target);
    }
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

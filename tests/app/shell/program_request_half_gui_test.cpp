// The real program under Xvfb: what the request half shows. A tab restored at a restart with
// five query rows shows its URL row; lines typed into a JSON body show as they are typed; in
// an 800 x 560 window Ctrl+L brings back the URL row that a body type's reveal scrolled away.
#include <gtest/gtest.h>

#include "tests/app/shell/program_launch.h"
#include "tests/support/files.h"

namespace tf::test {
namespace {

// Where the default layout puts things, at 1000 px wide with the 350 px sidebar: the Send
// button (800 px wide: 200 px further left), the Body tab, the JSON radio.
constexpr int SEND_X = 888, SEND_Y = 152;
constexpr int BODY_X = 500, BODY_Y = 204;
constexpr int JSON_X = 540, JSON_Y = 246;

// The Send button's colour, or its hover colour under the pointer: within this of Accent.
const Rgb SEND_COLOUR = role(Theme::Light, ThemeColor::Accent);
constexpr int SEND_TOLERANCE = 40;

bool is_send(const Rgb& c) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(c[k] - SEND_COLOUR[k]) > SEND_TOLERANCE) return false;
    return true;
}

::testing::AssertionResult started(Launch& app) {
    app.window.clear();
    app.start();
    if (!app.wait_window()) return ::testing::AssertionFailure() << "no window";
    return app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel));
}

void click(Launch& app, int x, int y) {
    app.keys(
        {"mousemove", "--window", app.window, std::to_string(x), std::to_string(y), "click", "1"});
}

// A new request tab with an address typed into it.
void new_tab_with(Launch& app, const std::string& url) {
    app.keys({"key", "--window", app.window, "ctrl+t"});
    app.keys({"type", "--window", app.window, url});
}

// How many pixels of the window's rectangle differ between two reads of it.
std::size_t differing(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

// Waits until the session the program stored holds `text` (what was typed reached it).
::testing::AssertionResult session_holds(const Launch& app, const std::string& text) {
    return becomes(
        [&] {
            const std::string session = sqlite_column(app.store(), SESSION_WITH_CONTENTS);
            return session.find(text) != std::string::npos ? "held" : "not yet";
        },
        "held");
}

TEST(ProgramRequestHalf, ARestoredTabWithQueryRowsShowsItsUrlRowAndSendButton) {
    Launch app;
    ASSERT_TRUE(started(app));
    const std::string url = "http://127.0.0.1:9/users?a=1&b=2&c=3&d=4&e=5";
    new_tab_with(app, url);
    ASSERT_TRUE(app.pixel_becomes(SEND_X, SEND_Y, SEND_COLOUR, SEND_TOLERANCE));
    ASSERT_TRUE(session_holds(app, "e=5"));
    ASSERT_EQ(app.terminate() >> 8, 0);
    // The restored tab is the active one, drawn for the first time.
    ASSERT_TRUE(started(app));
    EXPECT_TRUE(app.pixel_becomes(SEND_X, SEND_Y, SEND_COLOUR, SEND_TOLERANCE))
        << "the URL row shows";
    EXPECT_EQ(app.terminate() >> 8, 0);
}

TEST(ProgramRequestHalf, LinesTypedIntoAJsonBodyShowAsTheyAreTyped) {
    Launch app;
    ASSERT_TRUE(started(app));
    new_tab_with(app, "http://127.0.0.1:9/");
    ASSERT_TRUE(app.pixel_becomes(SEND_X, SEND_Y, SEND_COLOUR, SEND_TOLERANCE));
    click(app, BODY_X, BODY_Y);
    click(app, JSON_X, JSON_Y);
    // Into the editor, which starts below the radios, inside the request half.
    click(app, 675, 330);
    for (int i = 1; i <= 15; ++i) {
        app.keys({"type", "--window", app.window, "\"k" + std::to_string(i) + "\": 1,"});
        app.keys({"key", "--window", app.window, "Return"});
    }
    // The request half, from below the tab bar to above the divider.
    const int x = 360, y = 110, w = 630, h = 330;
    // Every line has reached the program (its session holds the last one) and is drawn: two
    // reads a moment apart agree (but for the caret, which may blink in between).
    ASSERT_TRUE(session_holds(app, "k15"));
    std::vector<Rgb> before;
    ASSERT_TRUE(becomes(
        [&] {
            before = app.pixels(x, y, w, h);
            std::this_thread::sleep_for(700ms);
            return differing(before, app.pixels(x, y, w, h)) < 40 ? "settled" : "drawing";
        },
        "settled"));
    app.keys({"type", "--window", app.window, "MMMMMMMMMMMMMMMMMMMMMMMMM"});
    EXPECT_TRUE(becomes(
        [&] { return differing(before, app.pixels(x, y, w, h)) > 300 ? "shown" : "not shown"; },
        "shown"))
        << "the line typed on the sixteenth line shows in the request half";
    EXPECT_EQ(app.terminate() >> 8, 0);
}

TEST(ProgramRequestHalf, CtrlLBringsBackTheUrlRowAJsonBodyScrolledAway) {
    Launch app;
    ASSERT_TRUE(started(app));
    app.keys({"windowsize", app.window, "800", "560"});
    new_tab_with(app, "http://127.0.0.1:9/");
    const int send_x = SEND_X - 200;
    ASSERT_TRUE(app.pixel_becomes(send_x, SEND_Y, SEND_COLOUR, SEND_TOLERANCE));
    click(app, BODY_X, BODY_Y);
    click(app, JSON_X, JSON_Y);
    // The editor's first lines take the request half; the URL row is scrolled away whole.
    ASSERT_TRUE(becomes(
        [&] {
            const Rgb p = app.pixel(send_x, SEND_Y);
            const Rgb q = app.pixel(send_x, SEND_Y + 18);
            return !is_send(p) && !is_send(q) ? "away" : "shown";
        },
        "away"));
    app.keys({"key", "--window", app.window, "ctrl+l"});
    EXPECT_TRUE(app.pixel_becomes(send_x, SEND_Y, SEND_COLOUR, SEND_TOLERANCE))
        << "Ctrl+L shows the URL row";
    // And its field has the focus: what is typed replaces the selected address.
    app.keys({"type", "--window", app.window, "http://127.0.0.1:9/typed"});
    EXPECT_TRUE(session_holds(app, "127.0.0.1:9/typed"));
    EXPECT_EQ(app.terminate() >> 8, 0);
}

}  // namespace
}  // namespace tf::test

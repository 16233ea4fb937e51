// The real program's response area under Xvfb at the smallest window the program allows: a
// failed transfer's reason shortens before the Wrap check box loses its place, and that check
// box, unchecked, shows its outline and can be clicked. The controls of a request tab as they
// are drawn: their outlines and marks, read from the window's pixels, stand at 3:1.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/widgets/theme.h"
#include "tests/app/shell/program_launch.h"
#include "tests/support/loopback.h"
#include "tests/support/proxy_environment.h"
#include "tests/support/wcag_contrast.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server comes from program_test.cpp's environment, one per test program.

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

Rgb rgb_of(const ThemeRgba& c) {
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
}

bool near(const Rgb& a, const Rgb& b) {
    for (int k = 0; k < 3; ++k) {
        if (std::abs(a[k] - b[k]) > 3) return false;
    }
    return true;
}

// The top-left corner of an unchecked check box's 20 px square in a band of the window (by
// default its lower half, the response area): two columns 19 px apart of the outline's colour, each
// in one run of at least 10 px (the corners are rounded with a radius of 4 px).
std::optional<std::array<int, 2>> find_check_box(const Launch& app, const Rgb& outline,
                                                 int top = HEIGHT / 2, int rows = HEIGHT / 2) {
    const std::vector<Rgb> px = app.pixels(0, top, WIDTH, rows);
    if (px.empty()) return std::nullopt;
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * WIDTH + x]; };
    for (int x = 0; x + 19 < WIDTH; ++x) {
        int run = 0;
        for (int y = 0; y < rows; ++y) {
            run = near(at(x, y), outline) ? run + 1 : 0;
            if (run < 10) continue;
            // The square's left edge ends here: its right edge must run alongside it.
            int right = 0;
            for (int k = y - run + 1; k <= y; ++k) right += near(at(x + 19, k), outline);
            if (right >= 10) return std::array<int, 2>{x, top + y - run + 1 - 4};
        }
    }
    return std::nullopt;
}

TEST(ProgramResponse, AtTheSmallestWindowAFailureKeepsTheWrapCheckBoxInReach) {
    LoopbackServer server;
    server.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("up", "text/plain");
    });
    ASSERT_TRUE(server.start());
    const Rgb outline = rgb_of(control_outline_color_of(Theme::Light));
    for (int language = 0; language < 2; ++language) {
        SCOPED_TRACE(language == 0 ? "English" : "German");
        Launch app;
        fs::create_directories(app.data / "tallowfern");
        std::ofstream(app.data / "tallowfern" / "config.json")
            << R"({"language": )" << language << "}";
        // Through a proxy where nothing listens: the longest reason libcurl gives a pill.
        app.start({"http_proxy=http://127.0.0.1:" + std::to_string(dead_port())});
        ASSERT_TRUE(app.wait_window());
        ASSERT_TRUE(app.pixel_becomes(200, 300, role(Theme::Light, ThemeColor::Panel)));
        app.keys(
            {"windowsize", "--sync", app.window, std::to_string(WIDTH), std::to_string(HEIGHT)});
        app.keys({"key", "--window", app.window, "ctrl+t"});
        app.keys({"key", "--window", app.window, "ctrl+l"});
        app.keys({"type", "--window", app.window, server.base_url() + "/"});
        app.keys({"key", "--window", app.window, "ctrl+Return"});
        std::optional<std::array<int, 2>> box;
        const auto deadline = std::chrono::steady_clock::now() + WAIT_DEADLINE;
        while (!(box = find_check_box(app, outline)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(box.has_value()) << "no unchecked check box in the response area";
        const int x = (*box)[0], y = (*box)[1];
        EXPECT_LE(x + 20, WIDTH - 12) << "inside the row's padding";
        // A click checks it: its inside, above the check mark, turns the accent's subtle
        // colour.
        app.keys(
            {"mousemove", "--window", app.window, std::to_string(x + 10), std::to_string(y + 10)});
        app.keys({"click", "1"});
        EXPECT_TRUE(
            app.pixel_becomes(x + 10, y + 3, role(Theme::Light, ThemeColor::AccentSubtle), 3));
        EXPECT_NE(app.terminate(), -1);
    }
}

std::array<float, 4> colour_of(const Rgb& c) {
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
}

// The pixels of a band of the window, and where in it the pixels of a colour are.
struct Band {
    int top = 0, rows = 0;
    std::vector<Rgb> px;
    const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y - top) * WIDTH + x]; }
    int count(const Rgb& c) const {
        int n = 0;
        for (const Rgb& p : px) n += near(p, c);
        return n;
    }
    // The first row (from the top) holding a run of at least `run` pixels of the colour, and
    // where that run starts; nullopt for none.
    std::optional<std::array<int, 2>> run_of(const Rgb& c, int run) const {
        for (int y = top; y < top + rows; ++y) {
            int n = 0;
            for (int x = 0; x < WIDTH; ++x) {
                n = near(at(x, y), c) ? n + 1 : 0;
                if (n >= run) return std::array<int, 2>{x - n + 1, y};
            }
        }
        return std::nullopt;
    }
};

Band band(const Launch& app, int top, int rows) {
    return {top, rows, app.pixels(0, top, WIDTH, rows)};
}

// In WarmGlow, whose accent is pale against its light grounds: a text input's frame, an
// unselected radio button's ring, a checked box's border and its mark are drawn in their
// colours (whole pixels of them, not blends) and those pixels stand at 3:1 against the pixels
// around them.
TEST(ProgramResponse, TheControlsOfARequestTabStandOutAsDrawn) {
    const Theme theme = Theme::WarmGlow;
    const Rgb outline = rgb_of(control_outline_color_of(theme));
    const Rgb accent = rgb_of(control_accent_color_of(theme));
    const Rgb mark = rgb_of(control_mark_color_of(theme));
    const Rgb ground = role(theme, ThemeColor::Background);
    const Rgb fill = role(theme, ThemeColor::AccentSubtle);
    Launch app;
    fs::create_directories(app.data / "tallowfern");
    std::ofstream(app.data / "tallowfern" / "config.json")
        << R"({"theme": )" << static_cast<int>(theme) << R"(, "sidebar_width": 350})";
    app.start();
    ASSERT_TRUE(app.wait_window());
    ASSERT_TRUE(app.pixel_becomes(200, 300, role(theme, ThemeColor::Panel)));
    app.keys({"windowsize", "--sync", app.window, std::to_string(WIDTH), std::to_string(HEIGHT)});
    app.keys({"key", "--window", app.window, "ctrl+t"});
    // The request half: the URL row, the options tabs, Bulk edit (Parameters is shown).
    std::optional<std::array<int, 2>> box;
    const auto deadline = std::chrono::steady_clock::now() + WAIT_DEADLINE;
    while (!(box = find_check_box(app, outline, 200, 140)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(box.has_value()) << "no unchecked Bulk edit box";
    // The URL field's frame, focused: a run of the accent along its top edge.
    const Band url = band(app, 110, 80);
    const auto focused = url.run_of(accent, 100);
    ASSERT_TRUE(focused.has_value()) << "the focused URL field's frame";
    EXPECT_GE(
        wcag_contrast(colour_of(accent), colour_of(url.at((*focused)[0] + 50, (*focused)[1] - 2))),
        3.0);
    // Checked, Bulk edit's box shows its border and its mark in their colours.
    const int x = (*box)[0], y = (*box)[1];
    app.keys({"mousemove", "--window", app.window, std::to_string(x + 10), std::to_string(y + 10)});
    app.keys({"click", "1"});
    ASSERT_TRUE(app.pixel_becomes(x, y + 10, accent, 3)) << "the checked box's border";
    const std::vector<Rgb> inside = app.pixels(x, y, 20, 20);
    int border = 0, marked = 0;
    for (int k = 0; k < 20 * 20; ++k) {
        const int px = k % 20, py = k / 20;
        const bool edge = px == 0 || py == 0 || px == 19 || py == 19;
        if (edge) border += near(inside[static_cast<std::size_t>(k)], accent);
        if (!edge && px > 2 && px < 17 && py > 2 && py < 17)
            marked += wcag_contrast(colour_of(inside[static_cast<std::size_t>(k)]),
                                    colour_of(fill)) >= 3.0;
    }
    EXPECT_GE(border, 4 * 12) << "the border in its colour, corners aside";
    EXPECT_GE(marked, 10) << "the check mark's strokes stand at 3:1 against the fill";
    EXPECT_GE(wcag_contrast(colour_of(accent), colour_of(app.pixel(x - 2, y + 10))), 3.0);
    EXPECT_GE(wcag_contrast(colour_of(mark), colour_of(fill)), 3.0);
    // The Body tab's radio buttons: every unselected ring holds whole pixels of the outline.
    // (The tabs sit 70 px below the URL field's top edge; Body is the second, 150 px in.)
    app.keys({"mousemove", "--window", app.window, std::to_string(351 + 150),
              std::to_string((*focused)[1] + 72)});
    app.keys({"click", "1"});
    // The URL field, unfocused now, keeps a frame of the outline.
    const auto frame_run = [&] { return band(app, 110, 80).run_of(outline, 100); };
    for (auto until = std::chrono::steady_clock::now() + WAIT_DEADLINE;
         !frame_run() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(200ms);
    const auto frame = frame_run();
    ASSERT_TRUE(frame.has_value()) << "the unfocused URL field's frame";
    EXPECT_GE(wcag_contrast(colour_of(outline), colour_of(ground)), 3.0);
    const Band radios = band(app, (*frame)[1] + 100, 120);
    // Seven unselected rings of 16 px, two pixels thick: about 60 whole pixels each.
    EXPECT_GE(radios.count(outline), 7 * 30) << "the rings are drawn in their colour";
    EXPECT_NE(app.terminate(), -1);
}

}  // namespace
}  // namespace tf::test

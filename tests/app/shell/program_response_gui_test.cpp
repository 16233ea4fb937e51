// The real program's response area under Xvfb at the smallest window the program allows: a
// failed transfer's reason shortens before the Wrap check box loses its place, and that check
// box, unchecked, shows its outline and can be clicked.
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

// The top-left corner of an unchecked check box's 20 px square in the lower half of the
// window (the response area): two columns 19 px apart of the outline's colour, each in one
// run of at least 10 px (the corners are rounded with a radius of 4 px).
std::optional<std::array<int, 2>> find_check_box(const Launch& app, const Rgb& outline) {
    const int top = HEIGHT / 2;
    const int rows = HEIGHT - top;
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

}  // namespace
}  // namespace tf::test

// The sample sheet of the application widgets in a real window under Xvfb with Mesa, in
// Light and in Dark: pixel probes against the theme's colours at the rectangles the sheet
// reports, and each screenshot against its committed reference image.
//
// TF_SHEET_SHOTS=<folder> also writes the screenshots there as sheet_light.png and
// sheet_dark.png (how the references were made).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "app/widgets/theme.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const std::string SHEET = std::string(TF_BINARY_DIR) + "/tests/widget_sheet";
constexpr int WIDTH = 1000, HEIGHT = 600;

struct Area {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int mid_x() const { return static_cast<int>((x0 + x1) / 2); }
    int mid_y() const { return static_cast<int>((y0 + y1) / 2); }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

bool near(Rgb a, Rgb b, int tolerance = 4) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

Rgb role_rgb(Theme theme, ThemeColor role) {
    ThemeRgba c = theme_color_of(theme, role);
    auto ch = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    return {ch(c[0]), ch(c[1]), ch(c[2])};
}

struct Image {
    std::string bytes;
    Rgb at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)) * 3;
        if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT || i + 2 >= bytes.size()) return {};
        auto u = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        return {u(i), u(i + 1), u(i + 2)};
    }
};

// One run of the sheet: its screenshot and the rectangles it reported.
struct SheetRun {
    Image shot;
    std::map<std::string, Area> boxes;
};

SheetRun run_sheet(const std::string& theme) {
    SheetRun run;
    TempDir work;
    Child child = Child::start({SHEET, theme}, work.path().string());
    const std::string window =
        wait_for_window(theme == "dark" ? "^Widget sheet Dark$" : "^Widget sheet Light$");
    if (window.empty()) {
        child.kill_now();
        return run;
    }
    const char* needed[] = {"primary", "checkbox_on", "focused_input", "header_cell", "menu"};
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        run.boxes.clear();
        std::istringstream in(read_file(work.path() / "layout.txt"));
        std::string name;
        Area a;
        while (in >> name >> a.x0 >> a.y0 >> a.x1 >> a.y1) run.boxes[name] = a;
        bool all = true;
        for (const char* n : needed) all = all && run.boxes.count(n) > 0;
        if (all) break;
        std::this_thread::sleep_for(50ms);
    }
    // The clock stops after the third build; let the last frames reach the screen.
    std::this_thread::sleep_for(700ms);
    fs::path raw = work.path() / "shot.rgb";
    run_output({"import", "-silent", "-window", window, "-depth", "8", "rgb:" + raw.string()});
    run.shot.bytes = read_file(raw);
    if (const char* dir = std::getenv("TF_SHEET_SHOTS")) {
        run_output({"import", "-silent", "-window", window,
                    (fs::path(dir) / ("sheet_" + theme + ".png")).string()});
    }
    child.kill_now();
    return run;
}

class WidgetSheet : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        for (const char* theme : {"light", "dark"}) runs[theme] = run_sheet(theme);
    }
    static void TearDownTestSuite() { runs.clear(); }

    const SheetRun& run() const { return runs[GetParam()]; }
    Theme theme() const { return std::string(GetParam()) == "dark" ? Theme::Dark : Theme::Light; }
    Area box(const std::string& name) const {
        auto it = run().boxes.find(name);
        return it == run().boxes.end() ? Area{} : it->second;
    }
    // The pixel at (x, y) has the colour of `role` in the sheet's theme.
    void expect_role(int x, int y, ThemeColor role, const char* what) const {
        expect_colour(x, y, role_rgb(theme(), role), what);
    }
    void expect_colour(int x, int y, Rgb want, const char* what) const {
        ASSERT_FALSE(run().shot.bytes.empty()) << "no screenshot";
        const Rgb got = run().shot.at(x, y);
        EXPECT_TRUE(near(got, want))
            << what << " at " << x << "," << y << ": " << str(got) << " want " << str(want);
    }

    static std::map<std::string, SheetRun> runs;
};
std::map<std::string, SheetRun> WidgetSheet::runs;

TEST_P(WidgetSheet, PrimaryButtonIsTheAccentColour) {
    Area b = box("primary");
    ASSERT_GT(b.x1 - b.x0, 20);
    // In the left padding, clear of the rounded corners and the label.
    expect_role(static_cast<int>(b.x0) + 5, b.mid_y(), ThemeColor::Accent, "primary");
}

TEST_P(WidgetSheet, CheckedBoxIsAccentSubtle) {
    Area b = box("checkbox_on");
    ASSERT_EQ(b.x1 - b.x0, 20);
    // The top left quarter of the box holds no part of the check mark.
    expect_role(static_cast<int>(b.x0) + 4, static_cast<int>(b.y0) + 4, ThemeColor::AccentSubtle,
                "checked box");
}

TEST_P(WidgetSheet, FocusedInputHasAnAccentBorder) {
    // The accent as controls draw it, moved toward the text to stand at 3:1.
    Area f = box("focused_input");
    ASSERT_EQ(f.y1 - f.y0, 36);
    // The border on the left edge and on the bottom edge, the inside Surface.
    const ThemeRgba a = control_accent_color_of(theme());
    const auto ch = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    const Rgb accent{ch(a[0]), ch(a[1]), ch(a[2])};
    expect_colour(static_cast<int>(f.x0), f.mid_y(), accent, "left border");
    expect_colour(f.mid_x(), static_cast<int>(f.y1) - 1, accent, "bottom border");
    expect_role(static_cast<int>(f.x0) + 5, static_cast<int>(f.y0) + 5, ThemeColor::Surface,
                "inside the frame");
}

TEST_P(WidgetSheet, HeaderCellsArePanel) {
    Area h = box("header_cell");
    ASSERT_GT(h.x1 - h.x0, 40);
    expect_role(static_cast<int>(h.x0) + 4, static_cast<int>(h.y0) + 4, ThemeColor::Panel,
                "header cell");
    expect_role(static_cast<int>(h.x1) - 4, static_cast<int>(h.y1) - 4, ThemeColor::Panel,
                "header cell");
}

TEST_P(WidgetSheet, ContextMenuIsSurfaceOnTheBackground) {
    Area m = box("menu");
    ASSERT_GT(m.x1 - m.x0, 100);
    expect_role(static_cast<int>(m.x1) - 6, static_cast<int>(m.y0) + 6, ThemeColor::Surface,
                "menu");
    expect_role(static_cast<int>(m.x1) + 6, static_cast<int>(m.y0) + 6, ThemeColor::Background,
                "beside the menu");
}

TEST_P(WidgetSheet, MatchesTheReferenceImage) {
    const std::string reference =
        std::string(TF_TEST_DATA) + "/sheet_" + std::string(GetParam()) + ".png";
    TempDir work;
    fs::path raw = work.path() / "reference.rgb";
    run_output({"convert", reference, "-depth", "8", "rgb:" + raw.string()});
    Image ref{read_file(raw)};
    ASSERT_EQ(ref.bytes.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3)) << reference;
    ASSERT_EQ(run().shot.bytes.size(), ref.bytes.size());
    int differing = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) differing += !near(run().shot.at(x, y), ref.at(x, y), 24);
    }
    // Glyph edges may move by a rounding between Mesa versions; layouts and colours may not.
    EXPECT_LT(differing, WIDTH * HEIGHT / 100) << "pixels differing: " << differing;
}

INSTANTIATE_TEST_SUITE_P(Themes, WidgetSheet, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tf::test

// The widget gallery in a real window under Xvfb with Mesa: AltGr typing on a German layout
// through xdotool, and pixel probes of a screenshot (selection, caret, squiggle, scrollbar
// thumb, gutter numbers, placeholders) at the rectangles the gallery reports; the screenshot
// against the committed reference image.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const std::string GALLERY = std::string(TF_BINARY_DIR) + "/tests/widget_gallery";
const std::string REFERENCE = std::string(TF_TEST_DATA) + "/gallery_reference.png";
constexpr int WIDTH = 1000, HEIGHT = 600;

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

// A screenshot as 8-bit RGB rows.
struct Image {
    std::string bytes;
    Rgb at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)) * 3;
        if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT || i + 2 >= bytes.size()) return {};
        auto u = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        return {u(i), u(i + 1), u(i + 2)};
    }
};

// The colour of `c` (0..1) at alpha a over white, in 8-bit channels.
Rgb over_white(std::array<float, 3> c, float a) {
    auto ch = [a](float v) { return static_cast<int>((v * a + (1 - a)) * 255 + 0.5f); };
    return {ch(c[0]), ch(c[1]), ch(c[2])};
}

bool near(Rgb a, Rgb b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

struct Gallery {
    TempDir work;
    Child child;
    std::string window;

    explicit Gallery(const std::string& scene) {
        child = Child::start({GALLERY, scene}, work.path().string());
        window = wait_for_window("^Widget gallery$");
    }
    ~Gallery() { child.kill_now(); }

    std::string file(const char* name) const { return read_file(work.path() / name); }

    // Polls a file of the working folder until it holds `want`; its last text.
    std::string wait_for_file(const char* name, const std::string& want) const {
        auto end = std::chrono::steady_clock::now() + 10s;
        std::string got;
        while (std::chrono::steady_clock::now() < end) {
            got = file(name);
            if (got == want) break;
            std::this_thread::sleep_for(50ms);
        }
        return got;
    }

    // The rectangles of layout.txt, by name (several for a repeated name), once it names
    // every one of `needed`.
    std::multimap<std::string, Box> layout(const std::vector<std::string>& needed) const {
        std::multimap<std::string, Box> out;
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            out.clear();
            std::istringstream in(file("layout.txt"));
            std::string name;
            Box b;
            while (in >> name >> b.x0 >> b.y0 >> b.x1 >> b.y1) out.emplace(name, b);
            bool all = true;
            for (const std::string& n : needed) all = all && out.count(n) > 0;
            if (all) break;
            std::this_thread::sleep_for(50ms);
        }
        return out;
    }

    Image screenshot() const {
        fs::path raw = work.path() / "shot.rgb";
        run_output({"import", "-silent", "-window", window, "-depth", "8", "rgb:" + raw.string()});
        return {read_file(raw)};
    }
};

TEST(WidgetGallery, AltGrTypesBracketsOnAGermanLayoutAndShortcutsTypeNoLetters) {
    ASSERT_EQ(run_output({"setxkbmap", "de"}), "");
    Gallery g("typing");
    ASSERT_FALSE(g.window.empty()) << "no window";
    run_output({"xdotool", "windowfocus", "--sync", g.window});
    // AltGr with Q, 7, 8, 9 and 0 on the German layout.
    run_output({"xdotool", "keydown", "ISO_Level3_Shift", "key", "q", "key", "7", "key", "8", "key",
                "9", "key", "0", "keyup", "ISO_Level3_Shift"});
    EXPECT_EQ(g.wait_for_file("typing.txt", "@{[]}"), "@{[]}");
    // Select all, copy, to the end, paste: the text twice, no "a", "c" or "v".
    run_output({"xdotool", "key", "ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v"});
    EXPECT_EQ(g.wait_for_file("typing.txt", "@{[]}@{[]}"), "@{[]}@{[]}");
    run_output({"setxkbmap", "us"});
}

class GalleryLooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gallery = new Gallery("display");
        ASSERT_FALSE(gallery->window.empty()) << "no window";
        boxes = gallery->layout({"selection", "caret", "squiggle", "body_bar", "gutter_10",
                                 "area_placeholder", "title", "input_placeholder"});
        // The clock stops after the third build; the picture is taken once it holds still
        // (two shots alike), so that the last frames of a slow machine are in it.
        std::this_thread::sleep_for(700ms);
        shot = gallery->screenshot();
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(300ms);
            Image again = gallery->screenshot();
            const bool still = again.bytes == shot.bytes;
            shot = std::move(again);
            if (still) break;
        }
        boxes = gallery->layout({"selection", "caret", "squiggle", "body_bar", "gutter_10",
                                 "area_placeholder", "title", "input_placeholder"});
        if (const char* keep = std::getenv("TF_GALLERY_SHOT")) {
            run_output({"import", "-silent", "-window", gallery->window, keep});
        }
    }
    static void TearDownTestSuite() {
        delete gallery;
        gallery = nullptr;
    }
    static Box box(const std::string& name) {
        auto it = boxes.find(name);
        return it == boxes.end() ? Box{} : it->second;
    }
    // Darkest luma inside a box.
    static int darkest(const Box& b) {
        int best = 255;
        for (int y = static_cast<int>(b.y0); y < static_cast<int>(b.y1); ++y) {
            for (int x = static_cast<int>(b.x0); x < static_cast<int>(b.x1); ++x)
                best = std::min(best, shot.at(x, y).luma());
        }
        return best;
    }
    // x of the leftmost or rightmost pixel darker than 200 in a box, -1 when none.
    static int ink_edge(const Box& b, bool rightmost) {
        int found = -1;
        for (int y = static_cast<int>(b.y0); y < static_cast<int>(b.y1); ++y) {
            for (int x = static_cast<int>(b.x0); x < static_cast<int>(b.x1); ++x) {
                if (shot.at(x, y).luma() >= 200) continue;
                if (found < 0 || (rightmost ? x > found : x < found)) found = x;
            }
        }
        return found;
    }
    static bool has_red(int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                Rgb c = shot.at(x, y);
                if (c.r > 150 && c.g < 110 && c.b < 110) return true;
            }
        }
        return false;
    }

    static Gallery* gallery;
    static std::multimap<std::string, Box> boxes;
    static Image shot;
};
Gallery* GalleryLooks::gallery = nullptr;
std::multimap<std::string, Box> GalleryLooks::boxes;
Image GalleryLooks::shot;

TEST_F(GalleryLooks, SelectionColourBehindTheSelectedText) {
    Box s = box("selection");
    ASSERT_GT(s.x1, s.x0);
    // The top pixel row of the line holds no glyph.
    Rgb got = shot.at(static_cast<int>(s.x0) + 3, static_cast<int>(s.y0) + 1);
    Rgb want = over_white({0.24f, 0.52f, 1.0f}, 0.35f);
    EXPECT_TRUE(near(got, want)) << str(got) << " want " << str(want);
    // Text is drawn over it.
    EXPECT_LT(darkest(s), 140);
}

TEST_F(GalleryLooks, TheCaretIsDrawn) {
    Box c = box("caret");
    ASSERT_GE(c.x1 - c.x0, 1);
    Rgb got = shot.at(static_cast<int>(c.x0), static_cast<int>((c.y0 + c.y1) / 2));
    EXPECT_LT(got.luma(), 60) << str(got);
    // One pixel right of it: the paper.
    Rgb right = shot.at(static_cast<int>(c.x1) + 1, static_cast<int>(c.y1) - 2);
    EXPECT_GT(right.luma(), 240) << str(right);
}

TEST_F(GalleryLooks, SquiggleUnderItsRangeOnly) {
    Box q = box("squiggle");
    ASSERT_GT(q.x1, q.x0);
    const int band0 = static_cast<int>(q.y1) - 8, band1 = static_cast<int>(q.y1);
    EXPECT_TRUE(has_red(static_cast<int>(q.x0), static_cast<int>(q.x1), band0, band1));
    EXPECT_FALSE(has_red(static_cast<int>(q.x1) + 2, static_cast<int>(q.x1) + 60, band0, band1));
    EXPECT_FALSE(has_red(static_cast<int>(q.x0) - 60, static_cast<int>(q.x0) - 2, band0, band1));
    // Not on the rows above and below.
    EXPECT_FALSE(has_red(static_cast<int>(q.x0), static_cast<int>(q.x1), band0 - 22, band1 - 22));
    EXPECT_FALSE(has_red(static_cast<int>(q.x0), static_cast<int>(q.x1), band0 + 22, band1 + 22));
}

TEST_F(GalleryLooks, ScrollbarThumbAtTheTopOfItsTrack) {
    Box b = box("body_bar");
    ASSERT_GT(b.y1, b.y0);
    const int x = static_cast<int>((b.x0 + b.x1) / 2);
    Rgb thumb = shot.at(x, static_cast<int>(b.y0) + 6);
    Rgb want = over_white({0.11f, 0.12f, 0.14f}, 0.35f);
    EXPECT_TRUE(near(thumb, want)) << str(thumb) << " want " << str(want);
    Rgb track = shot.at(x, static_cast<int>(b.y1) - 6);
    EXPECT_TRUE(near(track, {255, 255, 255})) << str(track);
}

TEST_F(GalleryLooks, GutterNumbersAreRightAligned) {
    Box one = box("gutter_1"), nine = box("gutter_9"), ten = box("gutter_10");
    int one_right = ink_edge(one, true), ten_right = ink_edge(ten, true);
    int nine_right = ink_edge(nine, true);
    ASSERT_GE(one_right, 0);
    ASSERT_GE(ten_right, 0);
    EXPECT_NEAR(one_right, ten_right, 2);
    EXPECT_NEAR(nine_right, ten_right, 2);
    EXPECT_LT(ink_edge(ten, false), ink_edge(one, false) - 4);
    EXPECT_GE(one_right, static_cast<int>(one.x1) - 3);
}

TEST_F(GalleryLooks, PlaceholdersAreDimmed) {
    const int text = darkest(box("title"));
    const int area = darkest(box("area_placeholder"));
    const int input = darkest(box("input_placeholder"));
    EXPECT_LT(text, 80);
    EXPECT_GT(area, 120) << "text colour at alpha 0.45";
    EXPECT_LT(area, 235) << "drawn at all";
    EXPECT_GT(input, 100) << "text colour at alpha 0.55";
    EXPECT_LT(input, 235);
}

TEST_F(GalleryLooks, MatchesTheReferenceImage) {
    fs::path raw = gallery->work.path() / "reference.rgb";
    run_output({"convert", REFERENCE, "-depth", "8", "rgb:" + raw.string()});
    Image ref{read_file(raw)};
    ASSERT_EQ(ref.bytes.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3)) << REFERENCE;
    ASSERT_EQ(shot.bytes.size(), ref.bytes.size());
    int differing = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) differing += !near(shot.at(x, y), ref.at(x, y), 24);
    }
    // Glyph edges may move by a rounding between Mesa versions; layouts may not.
    EXPECT_LT(differing, WIDTH * HEIGHT / 100) << "pixels differing: " << differing;
}

}  // namespace
}  // namespace tf::test

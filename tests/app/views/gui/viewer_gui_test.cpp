// The response viewer in a real window under Xvfb: select all and copy put the whole text on
// the X clipboard, for a 3-line text and for a 100 MB body.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

const std::string VIEWER = std::string(TF_BINARY_DIR) + "/tests/viewer_window";

struct ViewerWindow {
    TempDir work;
    Child child;
    std::string window;

    ViewerWindow(const std::string& text, std::vector<std::string> flags = {}) {
        const fs::path file = work.path() / "body.txt";
        std::ofstream(file, std::ios::binary) << text;
        std::vector<std::string> argv{VIEWER, file.string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        child = Child::start(argv, work.path().string());
        window = wait_for_window("^Viewer window$");
    }
    ~ViewerWindow() { child.kill_now(); }

    bool wait_ready(std::chrono::seconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(work.path() / "ready")) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

// Bytes the X clipboard holds, as `xclip -o | wc -c` counts them.
long clipboard_bytes() {
    const std::string out =
        run_output({"sh", "-c", "xclip -o -selection clipboard -t UTF8_STRING | wc -c"});
    return out.empty() ? -1 : std::stol(out);
}

void select_all_and_copy(const ViewerWindow& v) {
    run_output({"xdotool", "windowfocus", "--sync", v.window});
    // Press and release in separate frames: a press released within the same frame never
    // reaches a widget as a press.
    run_output({"xdotool", "mousemove", "--window", v.window, "200", "150"});
    run_output({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    run_output({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(150ms);
    run_output({"xdotool", "key", "ctrl+a", "ctrl+c"});
}

long wait_for_clipboard(long want, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    long got = -1;
    while (std::chrono::steady_clock::now() < end) {
        got = clipboard_bytes();
        if (got == want) break;
        std::this_thread::sleep_for(100ms);
    }
    return got;
}

TEST(ViewerGui, SelectAllAndCopyOfAThreeLineText) {
    const std::string text = "first line\n\tsecond \xc3\xa9\nthird";
    ViewerWindow v(text);
    ASSERT_FALSE(v.window.empty());
    ASSERT_TRUE(v.wait_ready(10s));
    select_all_and_copy(v);
    EXPECT_EQ(wait_for_clipboard(static_cast<long>(text.size()), 10s),
              static_cast<long>(text.size()));
    EXPECT_EQ(run_output({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}), text);
}

std::string json_body(std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    text += "[\n";
    while (text.size() < bytes - 64) text += "  {\"id\": 123456, \"name\": \"row\"},\n";
    text += "  null\n]";
    return text;
}

TEST(ViewerGui, SelectAllAndCopyOfA12MbBody) {
    const std::string text = json_body(12u << 20);
    ViewerWindow v(text, {"--json"});
    ASSERT_FALSE(v.window.empty());
    ASSERT_TRUE(v.wait_ready(120s));
    select_all_and_copy(v);
    EXPECT_EQ(wait_for_clipboard(static_cast<long>(text.size()), 60s),
              static_cast<long>(text.size()));
}

// Texts larger than one request of the display go over the X selection in increments: a
// 100 MB copy reaches another program whole, and the program goes on.
TEST(ViewerGui, CopyOfA100MbBodyReachesAnotherProgramWhole) {
    const std::string text = json_body(100u << 20);
    ViewerWindow v(text, {"--json"});
    ASSERT_FALSE(v.window.empty());
    ASSERT_TRUE(v.wait_ready(180s));
    select_all_and_copy(v);
    EXPECT_EQ(wait_for_clipboard(static_cast<long>(text.size()), 120s),
              static_cast<long>(text.size()));
    EXPECT_NE(wait_for_window("^Viewer window$", 5s), "");
}

}  // namespace
}  // namespace tf::test

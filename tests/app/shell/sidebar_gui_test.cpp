// The real program under Xvfb, driven by xdotool: a request dragged into another collection
// and a cookie added through the Cookies dialogs are in the store, and still there after a
// restart. Positions are window coordinates of the default 1000 x 600 window.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/program_launch.h"
#include "tests/support/data_folder.h"
#include "tests/support/store_fixture.h"
#include "tests/support/xvfb.h"

namespace tf::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tf::testing::sqlite3_cli;

// The X server comes from program_test.cpp's environment, one per test program.

struct SidebarProgram {
    fs::path data;
    fs::path work;
    Child child;
    std::string window;

    bool start() {
        child = Child::start({PROGRAM}, work.string(), {"XDG_DATA_HOME=" + data.string()});
        window = wait_for_window("^Tallowfern v[0-9]", HANG_GUARD, {}, child.pid);
        if (window.empty()) return false;
        run_output({"xdotool", "windowfocus", "--sync", window});
        // Laid out and on screen: the first frame was swapped.
        return becomes([&] { return first_frame() ? "yes" : "no"; }, "yes");
    }
    bool first_frame() const {
        return read_file(work / "quarn.log").find("First frame swapped") != std::string::npos;
    }
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        run_output(args);
        std::this_thread::sleep_for(150ms);
    }
    void move(int x, int y) {
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    }
    void click(int x, int y) {
        move(x, y);
        xdo({"click", "1"});
        std::this_thread::sleep_for(200ms);
    }
    // The pixels of a strip of the window, as text.
    std::string strip(int x, int y, int w, int h) const {
        return run_output({"import", "-silent", "-window", window, "-crop",
                           std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                               "+" + std::to_string(y),
                           "-depth", "8", "txt:-"});
    }
    // Whether the strip comes to differ from `before` and then holds still between two reads:
    // what a click changed is drawn, however late a loaded machine draws it.
    ::testing::AssertionResult strip_settles_apart_from(int x, int y, int w, int h,
                                                        const std::string& before) const {
        std::string last;
        return becomes(
            [&] {
                const std::string now = strip(x, y, w, h);
                const bool settled = now != before && now == last;
                last = now;
                return settled ? "drawn" : "not yet";
            },
            "drawn");
    }
    int stop() {
        kill(child.pid, SIGTERM);
        const int status = child.wait(HANG_GUARD);
        if (status != -1) child.pid = -1;
        return status;
    }
    ~SidebarProgram() {
        keep_evidence_on_failure(work, window);
        child.kill_now();
    }
    fs::path store() const { return data / "tallowfern" / "tallowfern.db"; }
};

class SidebarProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        p_.work = dir_.path();
        p_.data = dir_.path() / "data";
        // The first start makes the store and its workspace.
        ASSERT_TRUE(p_.start());
        ASSERT_EQ(p_.stop(), 0);
    }
    std::string sql(const std::string& text) { return sqlite3_cli(p_.store(), text); }

    TempDir dir_;
    SidebarProgram p_;
};

TEST_F(SidebarProgramTest, ARequestDraggedIntoAnotherCollectionStaysThereAfterARestart) {
    const std::string ws = sql("SELECT id FROM workspaces;").substr(0, 26);
    sql("INSERT INTO collections VALUES('01HZZZZZZZZZZZZZZZZZZZZZA1','" + ws +
        "',NULL,'Alpha',0,'{}','');"
        "INSERT INTO collections VALUES('01HZZZZZZZZZZZZZZZZZZZZZA2','" +
        ws +
        "',NULL,'Beta',1,'{}','');"
        "INSERT INTO requests VALUES('01HZZZZZZZZZZZZZZZZZZZZZB1','01HZZZZZZZZZZZZZZZZZZZZZA1',"
        "'first',0,'http://127.0.0.1/1',0,'');"
        "INSERT INTO requests VALUES('01HZZZZZZZZZZZZZZZZZZZZZB2','01HZZZZZZZZZZZZZZZZZZZZZA1',"
        "'second',1,'http://127.0.0.1/2',1,'');");
    ASSERT_TRUE(p_.start());
    const std::string closed = p_.strip(20, 190, 220, 18);  // Beta's row, until Alpha opens
    p_.click(150, 171);  // Alpha opens: first at 199, second at 227, Beta at 255
    // The drag starts on "first" only once it is drawn there.
    ASSERT_TRUE(p_.strip_settles_apart_from(20, 190, 220, 18, closed));
    p_.move(200, 199);
    p_.xdo({"mousedown", "1"});
    p_.move(200, 210);
    p_.move(200, 240);
    p_.move(200, 255);
    p_.xdo({"mouseup", "1"});
    const std::string where = "SELECT name, collection_id, position FROM requests ORDER BY name;";
    // The moved row alone is written: second keeps its place, the gap before it keeps the order.
    const std::string expected =
        "first|01HZZZZZZZZZZZZZZZZZZZZZA2|0\nsecond|01HZZZZZZZZZZZZZZZZZZZZZA1|1\n";
    // The drop is stored as it happens, before the exit.
    EXPECT_TRUE(becomes([&] { return sql(where); }, expected));
    ASSERT_EQ(p_.stop(), 0);
    EXPECT_EQ(sql(where), expected);
    ASSERT_TRUE(p_.start());
    ASSERT_EQ(p_.stop(), 0);
    EXPECT_EQ(sql(where), expected);
}

// The clicks are taps (press and release read in one pump), which the text fields take as a
// press: each field gets the text focus.
TEST_F(SidebarProgramTest, ACookieAddedInTheDialogsStaysAfterARestart) {
    ASSERT_TRUE(p_.start());
    p_.click(40, 586);   // the status bar's Cookies
    p_.click(264, 314);  // Add Cookie (the list is empty)
    p_.xdo({"type", "example.test"});
    p_.click(500, 270);  // Name
    p_.xdo({"type", "sid"});
    p_.click(500, 338);  // Value
    p_.xdo({"type", " a b "});
    p_.click(676, 550);  // Save
    // The jar is stored as the dialog saves it, before the exit.
    EXPECT_TRUE(becomes(
        [&] {
            return sql("SELECT * FROM cookies;")
                               .find("example.test\tFALSE\t/\tFALSE\t0\tsid\t a b ") !=
                           std::string::npos
                       ? "stored"
                       : "not stored";
        },
        "stored"));
    ASSERT_EQ(p_.stop(), 0);
    const std::string lines = sql("SELECT * FROM cookies;");
    EXPECT_NE(lines.find("example.test\tFALSE\t/\tFALSE\t0\tsid\t a b "), std::string::npos)
        << lines;
    ASSERT_TRUE(p_.start());
    ASSERT_EQ(p_.stop(), 0);
    EXPECT_EQ(sql("SELECT * FROM cookies;"), lines);
}

}  // namespace
}  // namespace tf::test

// The markdown preview in the UI test driver with the real text engine: spacing, heading sizes,
// list markers, links with repeated addresses, and which addresses reach the browser (an
// xdg-open stub on a private PATH logs its argument).
#include "app/views/md_render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/files.h"

namespace tf {
namespace {

using namespace quarn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An xdg-open on a private PATH that appends its one argument to a log.
class XdgOpenStub {
public:
    XdgOpenStub() {
        dir_ = fs::temp_directory_path() / ("xdg_stub_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        log_ = dir_ / "opened.txt";
        const fs::path script = dir_ / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        const char* old = std::getenv("PATH");
        old_path_ = old ? old : "";
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    ~XdgOpenStub() {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The log once it has `lines` lines (or after two seconds).
    std::string opened(std::size_t lines) const {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text = test::read_file(log_);
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return text;
    }

    void clear() const {
        std::error_code ec;
        fs::remove(log_, ec);
    }

private:
    fs::path dir_, log_;
    std::string old_path_;
};

TEST(MdOpenUrl, OnlyHttpAndHttpsReachTheBrowserAsOneArgument) {
    XdgOpenStub stub;
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://example.com/a b?x=1;rm -rf", true},
                          {"HTTP://example.com/", true},
                          {"javascript:alert(1)", false},
                          {"file:///etc/passwd", false},
                          {"mailto:someone@example.com", false},
                          {"relative/path.html", false},
                          {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(md_open_url(c.url), c.opens) << c.url;
        if (c.opens) {
            EXPECT_EQ(stub.opened(1), std::string(c.url) + "\n");
        }
        stub.clear();
    }
}

class MdRender : public ::testing::Test {
protected:
    quarn::test::UiDriver ui{{800, 800}, quarn::test::DriverText::Real};
    std::string markdown;
    const UiSrcLoc loc{__FILE__, __LINE__, "md"};

    void frame() {
        ui.frame([&] {
            ui_set_next_layout_axis(Axis::Y);
            ui_set_next_pref_width(size_pct(1));
            ui_set_next_pref_height(size_pct(1));
            push_parent(ui_create_box_with_id({}, ui_id("md_root")));
            md_render(markdown, ui_id("preview"), loc);
            pop_parent();
        });
    }
    void draw() {
        frame();
        frame();
    }
    Box* text(std::string_view s) const { return ui.find_by_text(s); }
    // The texts of the boxes that show text, left to right (one line drawn).
    std::vector<std::string> line() const {
        std::vector<const Box*> boxes;
        std::vector<const Box*> walk{ui.root()};
        while (!walk.empty()) {
            const Box* b = walk.back();
            walk.pop_back();
            if (!b->display_string.empty()) boxes.push_back(b);
            for (const Box* c = b->first; c; c = c->next) walk.push_back(c);
        }
        std::sort(boxes.begin(), boxes.end(),
                  [](const Box* a, const Box* b) { return a->rect.x0 < b->rect.x0; });
        std::vector<std::string> out;
        for (const Box* b : boxes) out.emplace_back(b->display_string);
        return out;
    }
};

TEST_F(MdRender, BlocksAre16PxApartAndTheFirstHasNoSpacer) {
    markdown = "one\n\ntwo\n\n# Head";
    draw();
    const Box* one = text("one");
    const Box* two = text("two");
    const Box* head = text("Head");
    ASSERT_TRUE(one && two && head);
    EXPECT_EQ(one->rect.y0, 0);
    EXPECT_EQ(two->rect.y0 - one->rect.y1, 16);
    EXPECT_EQ(head->rect.y0 - two->rect.y1, 16);
}

TEST_F(MdRender, HeadingSizesAndListMarkers) {
    markdown =
        "# h1\n## h2\n### h3\n#### h4\n##### h5\n###### h6\n\n0. zero\n1. one\n\n"
        "3. three\n4. four\n\n- bullet\n  - nested";
    draw();
    const char* names[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
    const int sizes[] = {36, 32, 28, 24, 20, 18};
    for (int i = 0; i < 6; ++i) {
        const Box* h = text(names[i]);
        ASSERT_NE(h, nullptr) << names[i];
        EXPECT_EQ(h->font_size, sizes[i]) << names[i];
        EXPECT_EQ(h->font_weight, 700);
    }
    for (const char* marker : {"1.", "2.", "3.", "4.", "\xe2\x80\xa2"})
        EXPECT_NE(text(marker), nullptr) << marker;
    EXPECT_EQ(text("0."), nullptr);
    const Box* bullet = text("bullet");
    const Box* nested = text("nested");
    ASSERT_TRUE(bullet && nested);
    EXPECT_EQ(ui.find_all_by_text("\xe2\x80\xa2")[1]->rect.x0 -
                  ui.find_all_by_text("\xe2\x80\xa2")[0]->rect.x0,
              20);
}

// A paragraph's text, code spans, emphasis and links are ordered together as one line in the
// paragraph's direction (from its first strong character), split where the direction changes:
// a dash and the blank before it stay where they were typed after a code span, and words of
// the other direction keep their order across the boxes they are drawn in.
TEST_F(MdRender, AParagraphIsOrderedAsOneLine) {
    const std::string shalom = "\u05e9\u05dc\u05d5\u05dd", olam = "\u05e2\u05d5\u05dc\u05dd";
    struct Case {
        std::string markdown;
        std::vector<std::string> left_to_right;
    } cases[] = {
        {"Text und `code` \u2014 " + shalom, {"Text und ", "code", " \u2014 ", shalom}},
        {"abc " + shalom + " *" + olam + "* def", {"abc ", olam, shalom + " ", " def"}},
        {shalom + " `code` " + olam, {" " + olam, "code", shalom + " "}},
        {"plain `code` **strong**", {"plain ", "code", " ", "strong"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        markdown = c.markdown;
        draw();
        EXPECT_EQ(line(), c.left_to_right);
    }
}

// A link whose text changes direction is drawn in as many boxes as it has places on the line,
// each clickable with a key of its own.
TEST_F(MdRender, ALinkSplitByTheOrderingKeepsEachPartClickable) {
    XdgOpenStub stub;
    const std::string shalom = "\u05e9\u05dc\u05d5\u05dd", olam = "\u05e2\u05d5\u05dc\u05dd";
    markdown = "[abc " + shalom + "](https://example.com/l) " + olam + " def";
    draw();
    EXPECT_EQ(line(), (std::vector<std::string>{"abc ", " " + olam, shalom, " def"}));
    const Box* left = text("abc ");
    const Box* right = text(shalom);
    ASSERT_TRUE(left && right && left->parent && right->parent);
    EXPECT_TRUE(left->parent->flags.has(Flag::MouseClickable));
    EXPECT_TRUE(right->parent->flags.has(Flag::MouseClickable));
    EXPECT_NE(left->parent->key, right->parent->key);
    EXPECT_FALSE(text(" " + olam)->parent->flags.has(Flag::MouseClickable));
    ui.move_mouse(quarn::test::UiDriver::centre(right));
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(stub.opened(1), "https://example.com/l\n");
}

TEST_F(MdRender, RepeatedLinksHaveTheirOwnKeysAndOpenOnClick) {
    XdgOpenStub stub;
    markdown =
        "[first](https://example.com/same) and [second](https://example.com/same) "
        "[mail](mailto:a@b.c) ![Diagram](https://example.com/d.png)";
    draw();
    const Box* first = text("first");
    const Box* second = text("second");
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->parent, nullptr);
    EXPECT_NE(first->parent->key, second->parent->key);
    EXPECT_TRUE(second->parent->flags.has(Flag::MouseClickable));
    ui.move_mouse(quarn::test::UiDriver::centre(second));
    ui.press();
    frame();
    ui.release();
    frame();
    ui.move_mouse(quarn::test::UiDriver::centre(text("mail")));
    ui.press();
    frame();
    ui.release();
    frame();
    ui.move_mouse(quarn::test::UiDriver::centre(text("Diagram")));
    ui.press();
    frame();
    ui.release();
    frame();
    // Each opener runs on its own, so the log's order is theirs.
    const std::string opened = stub.opened(2);
    EXPECT_TRUE(opened == "https://example.com/same\nhttps://example.com/d.png\n" ||
                opened == "https://example.com/d.png\nhttps://example.com/same\n")
        << opened;
}

}  // namespace
}  // namespace tf

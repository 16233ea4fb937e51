// Labels, rows and columns, the spacer and the button: ids from labels, the inner row of
// icons and text, the look per state, clicks, and misuse outside a build.
#include <gtest/gtest.h>

#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace quarn {
namespace {

using test::UiDriver;

ButtonStyle test_style() {
    ButtonStyle s{};
    s.background_normal = {0.1f, 0, 0, 1};
    s.background_hovered = {0.2f, 0, 0, 1};
    s.background_pressed = {0.3f, 0, 0, 1};
    s.background_disabled = {0.4f, 0, 0, 1};
    s.text_normal = {0, 0.1f, 0, 1};
    s.text_hovered = {0, 0.2f, 0, 1};
    s.text_pressed = {0, 0.3f, 0, 1};
    s.text_disabled = {0, 0.4f, 0, 1};
    s.border_radius = 6;
    s.border_thickness = 1;
    s.padding_x = 10;
    s.padding_y = -4;  // negative counts as 0
    return s;
}

// The children of a box as a string: "T" a label with its text, "S<w>" a spacer of w px.
std::string row_shape(const Box* row) {
    std::string out;
    for (const Box* c = row->first; c; c = c->next) {
        if (!out.empty()) out += ' ';
        if (c->flags.has(Flag::DrawText)) {
            out += "T(" + std::string(c->display_string) + ")";
        } else {
            out += "S" + std::to_string(static_cast<int>(c->size[0]));
        }
    }
    return out;
}

TEST(UiLabelId, DisplayTextAndId) {
    struct Case {
        const char* label;
        const char* shown;
        const char* hashed;
    } cases[] = {
        {"Save", "Save", "Save"},
        {"Save##a", "Save", "Save##a"},
        {"Save###save_btn", "Save", "###save_btn"},
        {"Sichern###save_btn", "Sichern", "###save_btn"},
        {"##only", "", "##only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_label_display_text(c.label), c.shown) << c.label;
        EXPECT_EQ(ui_label_id(c.label), tf::fnv1a32(c.hashed)) << c.label;
    }
}

TEST_F(UiFrameTest, ButtonRowHoldsIconsTextAndSpacers) {
    struct Case {
        const char* label;
        const char* left;
        const char* right;
        const char* shape;
    } cases[] = {
        {"", "L", "", "T(L)"},
        {"Go", "L", "", "T(L) S8 T(Go)"},
        {"Go", "", "R", "T(Go) S8 T(R)"},
        {"Go", "L", "R", "T(L) S8 T(Go) S8 T(R)"},
        {"", "L", "R", "T(L) S8 T(R)"},
        {"Go##x", "", "", "T(Go)"},
    };
    for (const Case& c : cases) {
        begin();
        ButtonResult r = ui_button_styled_with_icons(c.label, test_style(), c.left, c.right, true);
        end();
        ASSERT_NE(r.box, nullptr);
        ASSERT_NE(r.box->first, nullptr);
        EXPECT_EQ(row_shape(r.box->first), c.shape) << c.label << "|" << c.left << "|" << c.right;
    }
}

TEST_F(UiFrameTest, ButtonSizesToContentWithPadding) {
    begin();
    ButtonResult r = ui_button_styled_with_icons("Send", test_style(), "", "", true);
    end();
    // "Send" is 32 x 16 with the fixed engine; 10 px left and right, no vertical padding.
    EXPECT_EQ(r.box->size[0], 52);
    EXPECT_EQ(r.box->size[1], 16);
    EXPECT_EQ(r.box->padding, (Vec4f{10, 0, 10, 0}));
    EXPECT_EQ(r.box->border_radius, 6);
    EXPECT_EQ(r.box->first->first->text_color, test_style().text_normal);
}

TEST(UiButton, LabelsWithOneIdSuffixAreTwoButtons) {
    UiDriver ui;
    ButtonResult a, b;
    auto build = [&] {
        ui_set_next_pref_width(size_px(100));
        a = ui_button_styled_with_icons("Delete###row_1", test_style(), "", "", true);
        ui_set_next_pref_width(size_px(100));
        b = ui_button_styled_with_icons("Delete###row_2", test_style(), "", "", true);
    };
    ui.frame(build);
    EXPECT_NE(a.box->key, b.box->key);
    EXPECT_EQ(ui.find_all_by_text("Delete").size(), 2u);
    ui.click(b.box);
    ui.frame(build);
    EXPECT_FALSE(a.clicked);
    EXPECT_TRUE(b.clicked);
}

TEST(UiButton, LookFollowsHoverAndPress) {
    UiDriver ui;
    ButtonResult r;
    auto build = [&] { r = ui_button_styled_with_icons("OK", test_style(), "", "", true); };
    ui.frame(build);
    EXPECT_EQ(r.box->background_color, test_style().background_normal);
    ui.move_mouse(UiDriver::centre(r.box));
    ui.frame(build);
    EXPECT_EQ(r.box->background_color, test_style().background_hovered);
    ui.press();
    ui.frame(build);
    EXPECT_EQ(r.box->background_color, test_style().background_pressed);
    EXPECT_EQ(r.box->first->first->text_color, test_style().text_pressed);
    EXPECT_FALSE(r.clicked);
    ui.release();
    ui.frame(build);
    EXPECT_TRUE(r.clicked);
}

// Clicks read in one pump (xdotool, a touchpad tap): one at each of two buttons. Each button
// sees its press in one frame and its click in the next, at the place the pointer was then.
TEST(UiButton, ClicksReadInOneFrameClickEachButtonAtItsPlace) {
    UiDriver ui;
    ButtonResult a, b;
    auto build = [&] {
        ui_set_next_pref_width(size_px(100));
        a = ui_button_styled_with_icons("A", test_style(), "", "", true);
        ui_set_next_pref_width(size_px(100));
        b = ui_button_styled_with_icons("B", test_style(), "", "", true);
    };
    ui.frame(build);
    ui.click(a.box);
    ui.click(b.box);
    std::string seen;  // per frame: "a" pressed look, "A" clicked, likewise for b
    auto record = [&] {
        build();
        seen += a.box->background_color == test_style().background_pressed ? "a" : "";
        seen += a.clicked ? "A" : "";
        seen += b.box->background_color == test_style().background_pressed ? "b" : "";
        seen += b.clicked ? "B" : "";
        seen += '|';
    };
    ui.frame(record);
    EXPECT_EQ(seen, "a|A|b|B|");
}

// A button whose click holds the frame for a second (the old response freed, a large store
// written) and puts another button in its place: a click made meanwhile, where the new button
// will be, acts on the new one. The layout the click is hit-tested against is the one built
// after the long frame, not the one built before it, where the old button stood.
TEST(UiButton, ClickMadeDuringALongFrameActsOnTheButtonShownAfterIt) {
    UiDriver ui;
    bool running = false;
    bool cancelled = false;
    Box* shown = nullptr;
    auto build = [&] {
        ui_set_next_pref_width(size_px(100));
        if (running) {
            ButtonResult r =
                ui_button_styled_with_icons("Cancel###cancel", test_style(), "", "", true);
            shown = r.box;
            if (r.clicked) cancelled = true;
        } else {
            ButtonResult r = ui_button_styled_with_icons("Send###send", test_style(), "", "", true);
            shown = r.box;
            if (r.clicked) {
                running = true;
                // The frame takes a second, and the person clicks where Cancel will show.
                ui.advance_ms(1000);
                ui.click_at(UiDriver::centre(r.box));
            }
        }
    };
    ui.frame(build);
    ui.click(shown);
    ui.frame(build);
    ASSERT_TRUE(running);
    ui.frame(build);
    EXPECT_TRUE(cancelled);
}

TEST(UiButton, DisabledNeverClicksNorTakesKeyboardFocus) {
    UiDriver ui;
    ButtonResult r;
    auto build = [&] { r = ui_button_styled_with_icons("Off", test_style(), "", "", false); };
    ui.frame(build);
    EXPECT_FALSE(r.box->flags.has(Flag::MouseClickable));
    EXPECT_FALSE(r.box->flags.has(Flag::KeyboardClickable));
    ui.click(r.box);
    ui.frame(build);
    EXPECT_FALSE(r.clicked);
    EXPECT_EQ(r.box->background_color, test_style().background_disabled);
    ui.key(Scancode::TAB);
    ui.frame(build);
    ui.key(Scancode::ENTER);
    ui.frame(build);
    EXPECT_FALSE(r.clicked);
    EXPECT_EQ(ui_state.focus_key, 0u);
}

TEST(UiButton, EnterOnTheFocusedButtonClicks) {
    UiDriver ui;
    ButtonResult r;
    auto build = [&] { r = ui_button_styled_with_icons("OK", test_style(), "", "", true); };
    ui.frame(build);
    ui.key(Scancode::TAB);
    ui.frame(build);
    ASSERT_EQ(ui_state.focus_key, r.box->key);
    ui.key(Scancode::ENTER);
    ui.frame(build);
    EXPECT_TRUE(r.clicked);
}

TEST_F(UiFrameTest, LabelsShrinkOnlyWhenShrinkable) {
    begin();
    // Two 40 px rows, each overfilled by one twelve-letter label (96 px).
    ui_set_next_pref_width(size_px(40));
    ui_row(1);
    Box* plain = ui_text_with_id("twelve chars", 2);
    pop_parent();
    ui_set_next_pref_width(size_px(40));
    Box* row = ui_row(3);
    ui_text_shrinkable("twelve chars");
    Box* shrunk = row->last;
    pop_parent();
    end();
    EXPECT_EQ(plain->size[0], 96);
    EXPECT_EQ(shrunk->size[0], 40);
    EXPECT_FALSE(shrunk->flags.has(Flag::DisableTextTrunc));
}

TEST_F(UiFrameTest, WrappedLabelTakesParentWidthAndWrappedHeight) {
    begin();
    ui_set_next_pref_width(size_px(100));
    ui_set_next_pref_height(size_children());
    ui_set_next_layout_axis(Axis::Y);
    Box* col = ui_create_box_with_id({}, 1);
    push_parent(col);
    ui_text_wrapped("aaaa bbbb cccc dddd");  // two 4-letter words per 100 px line
    Box* label = col->last;
    pop_parent();
    end();
    EXPECT_TRUE(label->flags.has(Flag::TextWrap));
    EXPECT_EQ(label->size[0], 100);
    EXPECT_EQ(label->size[1], 2 * 16);
}

TEST_F(UiFrameTest, RowsColumnsAndSpacers) {
    begin();
    Box* col = ui_column(7);
    ui_spacer(size_px(12));
    Box* vertical = col->last;
    Box* row = ui_row(8);
    ui_spacer(size_px(5));
    Box* horizontal = row->last;
    pop_parent();
    pop_parent();
    end();
    EXPECT_EQ(col->layout_axis, Axis::Y);
    EXPECT_EQ(row->layout_axis, Axis::X);
    EXPECT_EQ(row->parent, col);
    EXPECT_EQ(vertical->size[0], 0);
    EXPECT_EQ(vertical->size[1], 12);
    EXPECT_EQ(horizontal->size[0], 5);
    EXPECT_EQ(horizontal->size[1], 0);
    EXPECT_EQ(vertical->flags, BoxFlags{});
}

TEST_F(UiFrameTest, PlainLabelsShareOneKey) {
    begin();
    Box* a = ui_text("one");
    Box* b = ui_text("two");
    end();
    EXPECT_EQ(a->key, b->key);
}

TEST(UiWidgets, OutsideABuildTheyLogAndReturnNothing) {
    UiDriver ui;
    std::string log = UiFrameTest::capture([] {
        EXPECT_EQ(ui_text("x"), nullptr);
        ui_text_shrinkable("x");
        ui_text_wrapped("x");
        EXPECT_EQ(ui_row(), nullptr);
        ButtonResult r = ui_button_styled_with_icons("B", test_style(), "", "", true);
        EXPECT_EQ(r.box, nullptr);
        EXPECT_FALSE(r.clicked);
    });
    for (const char* m : {"ui_text called outside", "ui_text_shrinkable called outside",
                          "ui_text_wrapped called outside", "ui_row called outside",
                          "ui_button called outside ui_begin_build/ui_end_build scope"}) {
        EXPECT_NE(log.find(m), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace quarn

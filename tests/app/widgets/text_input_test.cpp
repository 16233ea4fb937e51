// The framed text input: a click on its padding focuses it, id 0 drops the focus, and the
// looks the frame takes from the theme.
#include "app/widgets/text_input.h"

#include "tests/app/widgets/widget_fixture.h"

namespace tf {
namespace {

using quarn::Box;
using quarn::ui_state;

// Keeps the texts and the latest results of two inputs from frame to frame. Each build overwrites
// first and second, so a box pointer taken from them belongs to the frame just built and should be
// read again after the next one.
struct TwoInputs {
    std::string url, secret;
    quarn::TextInputResult first, second;
    std::uint32_t second_id = 0;
    void build() {
        quarn::ui_set_next_pref_width(quarn::size_px(300));
        first =
            draw_text_input(quarn::ui_id("url_input"), &url, {.placeholder = "URL"}, ICON::Search);
        // The width set above was used up by the first input, so the second needs its own.
        quarn::ui_set_next_pref_width(quarn::size_px(300));
        quarn::TextInputOptions masked;
        masked.masked = true;
        second = draw_text_input(second_id, &secret, masked);
    }
};

TEST_F(WidgetTest, ClickOnTheFramesPaddingFocusesTheInput) {
    TwoInputs f;
    auto build = [&] { f.build(); };
    frame(build);
    const Box* frame_box = f.first.box->parent;
    ASSERT_NE(frame_box, nullptr);
    EXPECT_EQ(frame_box->size[1], 36);
    EXPECT_EQ(frame_box->border_color, control_outline_color());
    EXPECT_EQ(frame_box->border_thickness, 1.0f);
    EXPECT_EQ(f.first.placeholder->text_color, role(ThemeColor::TextDisabled));
    // 4 px from the frame's right edge: inside the padding, outside the input.
    const quarn::Vec2f p{frame_box->rect.x1 - 4, (frame_box->rect.y0 + frame_box->rect.y1) / 2};
    // Guards the premise: were the point inside the input, the input could take the focus itself
    // and the padding would go untested.
    ASSERT_FALSE(quarn::rect_contains(f.first.box->rect, p));
    ui->click_at(p);
    frame(build);
    EXPECT_EQ(ui_state.text_focus_id, quarn::ui_id("url_input"));
    // The frame before took in the click and moved the focus id; this one is built with the focus
    // already set, so the focused flag and looks are checked after it.
    frame(build);
    EXPECT_TRUE(f.first.focused);
    frame_box = f.first.box->parent;
    EXPECT_EQ(frame_box->border_color, control_accent_color());
    EXPECT_EQ(frame_box->border_thickness, 1.5f);
    ui->type("x");
    frame(build);
    EXPECT_EQ(f.url, "x");
}

TEST_F(WidgetTest, InputWithIdZeroDropsTheTextFocusWhenItsFrameIsClicked) {
    TwoInputs f;
    auto build = [&] { f.build(); };
    frame(build);
    // The input itself takes the focus on the press.
    ui->move_mouse(quarn::test::UiDriver::centre(f.first.box));
    ui->press();
    frame(build);
    ui->release();
    frame(build);
    // The first input must hold the focus here, or finding 0 at the end would prove nothing.
    ASSERT_EQ(ui_state.text_focus_id, quarn::ui_id("url_input"));
    const Box* zero_frame = f.second.box->parent;
    // Three pixels in from the corner is on the frame's padding, not on the input.
    ui->click_at({zero_frame->rect.x0 + 3, zero_frame->rect.y0 + 3});
    frame(build);
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    // No request may be left pending either, as it could bring the focus back.
    EXPECT_EQ(ui_state.focus_request, 0u);
    frame(build);
    EXPECT_FALSE(f.first.focused);
    EXPECT_EQ(f.first.box->parent->border_color, control_outline_color());
}

TEST_F(WidgetTest, SelectionAndCaretTakeTheThemeColours) {
    std::string text = "hello world";
    quarn::TextInputResult r;
    const std::uint32_t id = quarn::ui_id("sel_input");
    auto build = [&] {
        quarn::ui_set_next_pref_width(quarn::size_px(300));
        r = draw_text_input(id, &text, {});
    };
    frame(build);
    // The text is not empty, so focusing it this way gives the selection boxes checked below
    // without any mouse or key input.
    quarn::ui_focus_text_input(id, true);
    frame(build);
    frame(build);
    ASSERT_TRUE(r.focused);
    ASSERT_FALSE(r.selection_boxes.empty());
    for (const Box* s : r.selection_boxes) {
        EXPECT_EQ(s->background_color, role(ThemeColor::Selection));
    }
    // A frame may come without a caret, so its colour is checked only when there is one.
    if (r.caret) {
        EXPECT_EQ(r.caret->background_color, role(ThemeColor::Text));
    }
}

}  // namespace
}  // namespace tf

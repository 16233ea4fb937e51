// The paint walk and the replay, seen through a recording renderer and the recording text
// engine.
#include <gtest/gtest.h>

#include "engine/testing/ui_test_driver.h"
#include "engine/testing/ui_test_renderer.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_fixture.h"

namespace quarn {
namespace {

// Checks drawing in its two stages without a GPU. A test builds a box tree between begin() and
// end(), walk() turns the tree into rectangle commands and returns their instances, and replay()
// sends those commands to the recording renderer and the text engine, emptying the list. Focus
// fields are set after end() and before walk(), because the walk reads them. All of this works on
// the global ui_state, so the fixture and the tests put back what they changed. The last two tests
// run whole frames through a UiDriver instead.
class UiDrawTest : public UiFrameTest {
protected:
    test::RecordingRenderer renderer;
    void SetUp() override {
        UiFrameTest::SetUp();
        ui_set_renderer(&renderer);
    }
    void TearDown() override {
        // Commands that a test walked but did not replay would otherwise stay in the global state
        // after it.
        ui_state.draw.command_count = 0;
        ui_state.draw.current.instances.clear();
        // The renderer is a member of the fixture and dies with it, so the global pointer to it
        // has to go first.
        ui_set_renderer(nullptr);
        UiFrameTest::TearDown();
    }
    // All instances of the rectangle commands built by the paint walk, in order.
    std::vector<RectInstance> walk() {
        // Commands of an earlier walk that was not replayed are dropped.
        ui_state.draw.command_count = 0;
        ui_state.draw.current.instances.clear();
        // After this, the recorded calls belong to the next replay alone.
        renderer.calls.clear();
        ui_draw_build_commands();
        std::vector<RectInstance> out;
        const UiDrawState& d = ui_state.draw;
        // The limit is command_count because resetting that count is how commands are dropped
        // here. The instances are copied out, so a test can still read them after replay() has
        // emptied the list.
        for (std::size_t i = 0; i < d.command_count; ++i) {
            for (const RectInstance& in : d.commands[i].instances) out.push_back(in);
        }
        return out;
    }
    void replay() { ui_draw_replay(ui_state.projection.data()); }
};

// The ui_set_next_ values apply to the next box created, so a caller sets colours, border or
// rotation just before this call and they land on the same box.
Box* rect_box(float x, float y, float w, float h, BoxFlags flags, std::uint32_t id = 0,
              UiSrcLoc loc = {}) {
    ui_set_next_fixed_x(x);
    ui_set_next_fixed_y(y);
    ui_set_next_pref_width(size_px(w));
    ui_set_next_pref_height(size_px(h));
    return ui_create_box_with_id(flags, id, loc);
}

// Window rectangles are left, top, right, bottom with y downwards; the GL box is x, y, width,
// height from the bottom. Left and top round up, right and bottom round down, so no partly covered
// pixel gets in. In the first case x runs from 11 to 100, width 89, and y from 6 to 50, height 44,
// which puts the lower edge at 800 - 50 = 750.
TEST(UiScissor, WindowRectToGlBox) {
    struct Case {
        Rect r;
        ScissorBox want;
    } cases[] = {
        {{10.3f, 5.5f, 100.7f, 50.2f}, {11, 750, 89, 44}},
        {{0, 0, 1000, 800}, {0, 0, 1000, 800}},
        {{-50, -50, 20, 30}, {0, 770, 20, 30}},  // clamped to the window
        {{900, 700, 1200, 900}, {900, 0, 100, 100}},
        {{50, 50, 40, 40}, {50, 760, 0, 0}},  // inverted: empty
    };
    for (const Case& c : cases) EXPECT_EQ(ui_scissor_box(c.r, {1000, 800}), c.want);
}

TEST_F(UiDrawTest, BackgroundInsetUnderBorderAndBorderOnTop) {
    begin();
    ui_set_next_border_thickness(4);
    ui_set_next_border_radius(6);
    ui_set_next_background_color({0, 0, 1, 1});
    ui_set_next_border_color({1, 0, 0, 1});
    Box* b = rect_box(10, 10, 100, 50, Flag::DrawBackground | Flag::DrawBorder);
    push_parent(b);
    ui_set_next_background_color({0, 1, 0, 1});
    rect_box(0, 0, 10, 10, Flag::DrawBackground);
    pop_parent();
    end();
    auto in = walk();
    ASSERT_EQ(in.size(), 3u);
    // background, child, border (the border is painted over the children)
    EXPECT_FLOAT_EQ(in[0].rect[0], 12);
    EXPECT_FLOAT_EQ(in[0].rect[3], 58);
    EXPECT_EQ(in[0].border[0], 0);
    EXPECT_EQ(in[0].border[2], 6);
    EXPECT_EQ(in[1].color00[1], 1);
    EXPECT_FLOAT_EQ(in[2].rect[0], 10);
    EXPECT_FLOAT_EQ(in[2].rect[2], 110);
    // The border instance keeps the box's full rectangle and carries 5 for a thickness of 4.
    EXPECT_EQ(in[2].border[0], 5);
    EXPECT_EQ(in[2].color11[0], 1);
}

// Both draw flags are set, yet a background with alpha 0 and a border of thickness 0 produce no
// instance.
TEST_F(UiDrawTest, TransparentOrThinGivesNothing) {
    begin();
    ui_set_next_background_color({1, 1, 1, 0});
    ui_set_next_border_thickness(0);
    ui_set_next_border_color({1, 1, 1, 1});
    rect_box(0, 0, 10, 10, Flag::DrawBackground | Flag::DrawBorder);
    end();
    EXPECT_TRUE(walk().empty());
}

TEST_F(UiDrawTest, ClippedAwayChildDrawsNothingButFocusIsFound) {
    begin();
    ui_set_next_background_color({1, 1, 1, 1});
    Box* clip = rect_box(0, 0, 100, 100, Flag::ClipToBounds | Flag::DrawBackground);
    push_parent(clip);
    ui_set_next_background_color({1, 0, 0, 1});
    Box* outside = rect_box(200, 200, 50, 50, Flag::DrawBackground | Flag::ClipToBounds);
    push_parent(outside);
    ui_set_next_background_color({1, 0, 0, 1});
    Box* inner = rect_box(0, 0, 10, 10, Flag::DrawBackground | Flag::KeyboardClickable, 7);
    pop_parent();
    pop_parent();
    end();
    // The key is set on a box that lies wholly outside the clip. The walk still has to visit that
    // subtree to resolve focus_box, even though it paints nothing there.
    ui_state.focus_key = inner->key;
    auto in = walk();
    ASSERT_EQ(in.size(), 1u);  // only the clipping box itself
    EXPECT_EQ(ui_state.focus_box, inner);
    ui_state.focus_key = 0;
}

TEST_F(UiDrawTest, OccluderHidesWhatItCoversCompletely) {
    begin();
    // The axis makes the rows stack downwards, so they start at y 0, 50, 100 and 150.
    ui_set_next_layout_axis(Axis::Y);
    Box* list = rect_box(0, 0, 200, 300, {});
    push_parent(list);
    Box* rows[4];
    for (int i = 0; i < 4; ++i) {
        ui_set_next_background_color({0, 0, 1, 1});
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_px(50));
        rows[i] = ui_create_box_with_id(Flag::DrawBackground, i);
    }
    pop_parent();
    // A panel over rows 0 and 1 and half of row 2.
    ui_set_next_background_color({1, 1, 1, 1});
    // The panel ends at y 125. Rows 0 and 1 end at 50 and 100 and are hidden; row 2 reaches 150,
    // sticks out and must still be painted.
    rect_box(0, 0, 200, 125, Flag::DrawBackground | Flag::OccludesBelow);
    end();
    auto in = walk();
    const auto& occ = ui_state.draw.occluded;
    EXPECT_TRUE(occ.count(rows[0]) && occ.count(rows[1]));
    EXPECT_FALSE(occ.count(rows[2]) || occ.count(rows[3]));
    ASSERT_EQ(in.size(), 3u);  // rows 2 and 3, then the panel
    // A top edge of 100 identifies the first painted instance as row 2.
    EXPECT_EQ(in[0].rect[1], 100);
    EXPECT_EQ(in[2].color00[0], 1);
}

TEST_F(UiDrawTest, LabelsUnderOneClipShareOneGlyphFlush) {
    begin();
    Box* scroll = rect_box(0, 0, 300, 100, Flag::ClipToBounds);
    push_parent(scroll);
    for (int i = 0; i < 2; ++i) {
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(20));
        Box* label = ui_create_box_with_id(Flag::DrawText, i);
        ui_box_equip_display_string(label, i == 0 ? "one" : "two");
    }
    // The rectangle is created after both labels and under the same clip, so the trace shows how
    // text and rectangles of one clip are ordered.
    ui_set_next_background_color({1, 0, 0, 1});
    rect_box(0, 50, 50, 20, Flag::DrawBackground);
    pop_parent();
    end();
    walk();
    replay();
    ASSERT_EQ(text().flushes.size(), 1u);
    ASSERT_EQ(text().flushes[0].size(), 2u);
    EXPECT_EQ(text().flushes[0][0].text, "one");
    EXPECT_EQ(text().flushes[0][1].clip_x1, 300);  // the clip's horizontal range
    // The flush happens before the rectangle batch: scissor for text, then the program is
    // bound again, then the draw.
    EXPECT_EQ(renderer.trace(), "BSPSDUE");
    EXPECT_EQ(ui_state.draw.replay_text_flushes, 1);
    EXPECT_EQ(ui_state.draw.replay_draw_calls, 1);
    EXPECT_EQ(ui_state.draw.command_count, 0u);  // emptied by the replay
}

TEST_F(UiDrawTest, TextUnderDifferentClipsFlushesSeparately) {
    begin();
    for (int i = 0; i < 2; ++i) {
        // The line number differs on each pass, 100 and then 101, so the two clip boxes do not
        // share a source location.
        Box* clip = rect_box(i * 200.0f, 0, 150, 50, Flag::ClipToBounds, 0, {__FILE__, 100 + i});
        push_parent(clip);
        ui_set_next_pref_width(size_px(100));
        Box* label = ui_create_box_with_id(Flag::DrawText, i);
        ui_box_equip_display_string(label, "x");
        pop_parent();
    }
    end();
    walk();
    replay();
    EXPECT_EQ(text().flushes.size(), 2u);  // the second one after the loop
    // The second clip starts at x = 1 * 200, and its label carries that range.
    EXPECT_EQ(text().flushes[1][0].clip_x0, 200);
}

TEST_F(UiDrawTest, ReplayFiltersInvisibleInstancesAndDropsEmptyClips) {
    begin();
    Box* clip = rect_box(0, 0, 100, 100, Flag::ClipToBounds);
    push_parent(clip);
    ui_set_next_background_color({1, 1, 1, 1});
    rect_box(10, 10, 20, 20, Flag::DrawBackground);  // visible
    ui_set_next_background_color({1, 1, 1, 1});
    rect_box(150, 10, 20, 20, Flag::DrawBackground);  // clipped away: skipped by the walk
    pop_parent();
    // Drawn outside the window: filtered at replay unless rotated.
    ui_set_next_background_color({1, 1, 1, 1});
    rect_box(2000, 10, 20, 20, Flag::DrawBackground);
    ui_set_next_background_color({1, 1, 1, 1});
    // An instance's rectangle does not include its rotation, so it cannot tell whether a turned
    // box reaches the window. The replay therefore keeps this one at x 3000 but drops the
    // unrotated one at 2000.
    ui_set_next_rotation(0.5f);
    rect_box(3000, 10, 20, 20, Flag::DrawBackground);
    end();
    walk();
    replay();
    auto draws = renderer.draws();
    // One draw is for the clip and one for the window outside it, with a single instance left in
    // each.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->instances.size(), 1u);
    ASSERT_EQ(draws[1]->instances.size(), 1u);
    EXPECT_EQ(draws[1]->instances[0].rotation, 0.5f);
}

TEST_F(UiDrawTest, FocusRing) {
    begin();
    ui_set_next_border_radius(6);
    Box* button = rect_box(50, 60, 100, 30, Flag::MouseClickable | Flag::KeyboardClickable, 1);
    ui_set_next_border_radius(6);
    Box* input =
        rect_box(50, 160, 100, 30,
                 Flag::MouseClickable | Flag::KeyboardClickable | Flag::KeyboardFocusEdit, 2);
    // The walk compares this id with text_focus_id to tell whether the focused box is also the
    // input being typed in.
    input->text_input_id = 77;
    end();
    ui_state.focus_visible = true;
    ui_state.focus_key = button->key;
    auto in = walk();
    ASSERT_EQ(in.size(), 1u);
    // The ring lies 2 pixels outside the box on each side: 50 to 150 becomes 48 to 152, and 60 to
    // 90 becomes 58 to 92. The radius grows by the same 2, from 6 to 8.
    EXPECT_EQ(in[0].rect[0], 48);
    EXPECT_EQ(in[0].rect[1], 58);
    EXPECT_EQ(in[0].rect[2], 152);
    EXPECT_EQ(in[0].rect[3], 92);
    EXPECT_EQ(in[0].border[0], 2);
    EXPECT_EQ(in[0].border[2], 8);
    replay();
    // No ring around the input that has the text focus; one when it has not.
    ui_state.focus_key = input->key;
    ui_state.text_focus_id = 77;
    EXPECT_TRUE(walk().empty());
    replay();
    ui_state.text_focus_id = 0;
    EXPECT_EQ(walk().size(), 1u);
    replay();
    // Not drawn when the focus was moved by the mouse.
    ui_state.focus_visible = false;
    EXPECT_TRUE(walk().empty());
    ui_state.focus_key = 0;
}

// The ring is painted with its box: a box drawn later over it (the tab switcher's backdrop
// and panel over a focused dropdown) covers the ring as it covers the box, and a box drawn
// earlier lies under it.
TEST_F(UiDrawTest, FocusRingLiesUnderWhatIsDrawnAfterItsBox) {
    begin();
    Box* before = rect_box(0, 0, 400, 20, Flag::DrawBackground, 3);
    // Writing the colour straight to the box works because the walk reads it only after end().
    before->background_color = {0, 0, 1, 1};
    Box* button = rect_box(50, 60, 100, 30, Flag::MouseClickable | Flag::KeyboardClickable, 1);
    Box* cover = rect_box(0, 0, 400, 300, Flag::DrawBackground, 2);
    cover->background_color = {1, 0, 0, 1};
    end();
    ui_state.focus_visible = true;
    ui_state.focus_key = button->key;
    const auto in = walk();
    // The button has no background or border flag, so its only instance is the ring.
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].color00[2], 1) << "the box drawn before";
    EXPECT_EQ(in[1].border[0], 2) << "the ring";
    EXPECT_EQ(in[1].rect[0], 48);
    EXPECT_EQ(in[2].color00[0], 1) << "the cover, over the ring";
    replay();
    ui_state.focus_key = 0;
}

TEST_F(UiDrawTest, Images) {
    begin();
    ui_set_next_fixed_x(5);
    ui_set_next_fixed_y(5);
    ui_set_next_pref_width(size_px(32));
    ui_set_next_pref_height(size_px(32));
    ui_image(9);
    ui_set_next_pref_width(size_px(32));
    ui_image(0);  // refused with a message
    end();
    // Only the walk is captured, so the message has to come from painting and not from the
    // ui_image() call.
    std::string logs = capture([&] { walk(); });
    EXPECT_NE(logs.find("Invalid texture ID"), std::string::npos);
    replay();
    auto draws = renderer.draws();
    // Texture 0 gives no draw, and the valid image beside it is still drawn, from x 5 to 5 + 32 =
    // 37.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0]->textured);
    EXPECT_EQ(draws[0]->texture, 9u);
    ASSERT_EQ(draws[0]->instances.size(), 1u);
    EXPECT_EQ(draws[0]->instances[0].rect[2], 37);
    EXPECT_EQ(draws[0]->instances[0].color00[3], 1);
}

TEST(UiDraw, InvalidTextureReportedOncePerId) {
    test::UiDriver ui;
    int x = 0;  // moves the image, so every frame is drawn
    auto build = [&] {
        ui_set_next_fixed_x(float(x));
        ui_set_next_pref_width(size_px(32));
        ui_image(0);
    };
    std::string logs = UiFrameTest::capture([&] {
        // The lambda reads the loop variable by reference, so the image moves each time. The check
        // that each frame was drawn matters: skipped frames could not repeat the message, and the
        // test would prove nothing.
        for (x = 0; x < 3; ++x) EXPECT_TRUE(ui.frame(build));
    });
    std::size_t first = logs.find("Invalid texture ID");
    ASSERT_NE(first, std::string::npos);
    // Searching from just past the first hit finds a second report, if there is one.
    EXPECT_EQ(logs.find("Invalid texture ID", first + 1), std::string::npos) << logs;
}

TEST(UiDraw, ZeroSizedWindowDrawsNothing) {
    test::UiDriver ui;
    float width = 100;
    auto build = [&] {
        ui_set_next_pref_width(size_px(width));
        ui_set_next_background_color({1, 0, 0, 1});
        Box* b = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawText, 1);
        ui_box_equip_display_string(b, "label");
    };
    ui.settle(build);
    ui.resize(0, 0);  // minimised
    ui.renderer().calls.clear();
    // The text engine's record is not cleared like the renderer's calls, so the count from before
    // the frame is the reference.
    int flushes = static_cast<int>(ui.text().flushes.size());
    // An unchanged tree might be skipped for that reason alone; the new width leaves the zero size
    // as the cause of the empty trace.
    width = 120;
    ui.frame(build);  // the tree changed: the frame would be drawn
    EXPECT_TRUE(ui.renderer().calls.empty()) << ui.renderer().trace();
    EXPECT_EQ(static_cast<int>(ui.text().flushes.size()), flushes);
    // Commands left over here could otherwise be replayed in a later frame, after the window is
    // restored.
    EXPECT_EQ(ui_state.draw.command_count, 0u);
    ui.resize(800, 600);  // restored: drawn again
    ui.frame(build);
    EXPECT_FALSE(ui.renderer().draws().empty());
}

}  // namespace
}  // namespace quarn

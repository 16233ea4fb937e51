// Layout: every size kind, strictness sharing, percentages, scrolling, clamping, rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_fixture.h"

namespace quarn {
namespace {

// A box with the given sizes under the current parent.
Box* make(BoxSize w, BoxSize h, BoxFlags flags = {}, std::uint32_t id = 0, UiSrcLoc loc = {}) {
    // These setters act on the next box created, so they must run before the create call. A
    // caller's own setters (padding, fixed position, axis) must likewise come just before make.
    ui_set_next_pref_width(w);
    ui_set_next_pref_height(h);
    return ui_create_box_with_id(flags, id, loc);
}

class UiLayoutTest : public UiFrameTest {};

TEST_F(UiLayoutTest, SizeKinds) {
    begin();
    Box* px = make(size_px(100), size_px(40), {}, 1);
    Box* txt = make(size_text(10), size_text(2), {}, 2);
    // The string is attached after the box is made, which works because sizes are solved later, by
    // the time end() returns. Width is 4 x 8 + 10 = 42, the 10 being the extra passed to
    // size_text.
    ui_box_equip_display_string(txt, "abcd");  // 4 code points x 8 px
    Box* empty_txt = make(size_text(5), size_text(0), {}, 3);
    // The 77 must be ignored: a size of kind None stays 0 whatever its value.
    Box* none = make({SizeKind::None, 77, 1}, size_px(1), {}, 4);
    end();
    struct Case {
        const char* name;
        float got, want;
    } cases[] = {
        {"pixels x", px->size[0], 100},        {"pixels y", px->size[1], 40},
        {"text x", txt->size[0], 32 + 10},     {"text y", txt->size[1], 16 + 2},
        {"empty text", empty_txt->size[0], 5}, {"none stays 0", none->size[0], 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST_F(UiLayoutTest, WrappedTextHeightUsesFinalWidthMinusPadding) {
    begin();
    ui_set_next_padding({10, 0, 10, 0});
    Box* label = make(size_px(200), size_text(4), Flag::TextWrap);
    // Ten 4-letter words: 32 px each, 8 px spaces; 180 px hold four per line -> 3 lines.
    ui_box_equip_display_string(label, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj");
    end();
    // The padding decides the line count. The full 200 px would hold five words (5 x 32 + 4 x 8 =
    // 192) and give two lines; the inner 180 px hold four (152), so the lines are 4 + 4 + 2 words.
    EXPECT_EQ(label->size[1], 3 * 16 + 4);
}

TEST_F(UiLayoutTest, PercentOfParentSkipsChildrenSumAncestors) {
    begin();
    Box* a = make(size_px(400), size_px(100));
    push_parent(a);
    Box* b = make(size_children(), size_children());
    push_parent(b);
    // The parent b is sized from c, so a percentage of b would be circular. The nearest ancestor
    // not sized by its children, a, is used instead: 0.5 x 400 and 0.25 x 100.
    Box* c = make(size_pct(0.5f), size_pct(0.25f));
    pop_parent();
    pop_parent();
    Box* d = make(size_pct(0.5f), size_pct(1));  // under the root: fixed window size
    end();
    EXPECT_EQ(c->size[0], 200);
    EXPECT_EQ(c->size[1], 25);
    EXPECT_EQ(b->size[0], 200);  // children sum of c
    EXPECT_EQ(d->size[0], 400);
    EXPECT_EQ(d->size[1], 600);
}

TEST_F(UiLayoutTest, PercentOfFixedHeight) {
    begin();
    // The fixed height replaces the preferred height of 0 set by make, and the child's percentage
    // must see it: 0.5 x 90 = 45.
    ui_set_next_fixed_height(90);
    Box* a = make(size_px(100), size_px(0));
    push_parent(a);
    Box* c = make(size_px(10), size_pct(0.5f));
    pop_parent();
    end();
    EXPECT_EQ(c->size[1], 45);
}

TEST_F(UiLayoutTest, ChildrenSumAlongAndAcrossIgnoringFloating) {
    begin();
    // The first and third values pad X, the second and fourth Y. All four differ, so a mix-up of
    // the axes would show in the sums.
    ui_set_next_padding({5, 1, 7, 3});
    ui_set_next_layout_axis(Axis::X);
    Box* row = make(size_children(), size_children());
    push_parent(row);
    make(size_px(100), size_px(20));
    make(size_px(50), size_px(35));
    // Fixing the position on an axis makes the box floating there. Without this the 1000 px box
    // would swamp both sums.
    ui_set_next_fixed_x(0);
    ui_set_next_fixed_y(0);
    make(size_px(1000), size_px(1000));  // floating on both axes: ignored
    pop_parent();
    end();
    EXPECT_EQ(row->size[0], 100 + 50 + 5 + 7);
    EXPECT_EQ(row->size[1], 35 + 1 + 3);
    // content_size leaves the padding out, while size includes it. Along the axis the children add
    // up (100 + 50), across it the largest counts (35).
    EXPECT_EQ(row->content_size[0], 150);
    EXPECT_EQ(row->content_size[1], 35);
}

// Each child can give up size x (1 - strictness), and the overflow is shared in proportion to
// that. In the last case the weights are 100 and 0 against an overflow of 100, so the first child
// loses its whole 100.
TEST_F(UiLayoutTest, OverflowSharedByStrictness) {
    struct Case {
        float s1, s2, want1, want2;
    } cases[] = {
        {0, 1, 100, 200},  // overflow 100, weight 200, fraction 0.5
        {1, 1, 200, 200},  // nobody gives up: they overflow
        {0, 0, 150, 150},  // weight 400, fraction 0.25
        {0.5f, 1, 100, 200},
    };
    for (const Case& c : cases) {
        begin();
        Box* row = make(size_px(300), size_px(30));
        push_parent(row);
        Box* a = make({SizeKind::Pixels, 200, c.s1}, size_px(30));
        Box* b = make({SizeKind::Pixels, 200, c.s2}, size_px(30));
        pop_parent();
        end();
        EXPECT_FLOAT_EQ(a->size[0], c.want1) << c.s1 << "/" << c.s2;
        EXPECT_FLOAT_EQ(b->size[0], c.want2) << c.s1 << "/" << c.s2;
    }
}

TEST_F(UiLayoutTest, FixedWidthChildGivesUpLikeStrictnessZero) {
    begin();
    Box* row = make(size_px(300), size_px(30));
    push_parent(row);
    // The fixed width overrides the 0 passed to make. This child then absorbs the whole overflow
    // of 100, since size_px boxes keep their size along the flow.
    ui_set_next_fixed_width(200);
    Box* a = make(size_px(0), size_px(30));
    Box* b = make(size_px(200), size_px(30));
    pop_parent();
    end();
    EXPECT_EQ(a->size[0], 100);
    EXPECT_EQ(b->size[0], 200);
}

TEST_F(UiLayoutTest, CrossAxisCutAndMaxSize) {
    begin();
    ui_set_next_padding({0, 5, 0, 5});
    Box* row = make(size_px(300), size_px(30));
    push_parent(row);
    Box* tall = make(size_px(10), size_px(50));
    // Fixing y alone is enough to escape the cut on that axis; the inner height is 30 - 5 - 5 =
    // 20.
    ui_set_next_fixed_y(0);
    Box* floating = make(size_px(10), size_px(50));
    ui_set_next_max_width(40);
    Box* capped = make(size_px(100), size_px(10));
    pop_parent();
    end();
    EXPECT_EQ(tall->size[1], 20);  // cut to the inner height
    EXPECT_EQ(floating->size[1], 50);
    EXPECT_EQ(capped->size[0], 40);
}

TEST_F(UiLayoutTest, ScrollOffsetClampedAndStored) {
    Box* rows[3];
    auto frame = [&](int row_count) {
        begin();
        ui_set_next_layout_axis(Axis::Y);
        Box* list = make(size_px(100), size_px(100), Flag::ScrollableY, 9);
        push_parent(list);
        for (int i = 0; i < row_count; ++i) rows[i] = make(size_pct(1), size_px(50), {}, i);
        pop_parent();
        end();
        return list;
    };
    // An empty first frame yields the list's key, so an offset can be stored before any content is
    // laid out. The id 9 keeps the key the same in later frames.
    std::uint32_t key = frame(0)->key;
    ui_state.scroll_offsets[key] = {7, 80};
    // The second pass starts from the stored 50 and must leave it alone.
    for (int pass = 0; pass < 2; ++pass) {
        Box* list = frame(3);
        // content 150 - inner 100: the offset is pulled back to 50 and stored.
        EXPECT_EQ(list->scroll_offset[1], 50);
        // The list scrolls only on Y, so the stored X offset of 7 is left untouched.
        EXPECT_EQ(ui_state.scroll_offsets[key], (Vec2f{7, 50}));
        EXPECT_EQ(rows[0]->size[1], 50);  // not shrunk
        EXPECT_EQ(rows[0]->size[0], 100);
        EXPECT_EQ(rows[0]->rect.y0, -50);
        EXPECT_EQ(rows[2]->rect.y1, 100);
        EXPECT_EQ(list->content_size[1], 150);
    }
    // Content shrank: the offset is pulled back on the next layout.
    EXPECT_EQ(frame(2)->scroll_offset[1], 0);
    // Two rows of 50 just fill the view of 100, so the largest offset is 0. It is written back to
    // the stored state, not just to the box.
    EXPECT_EQ(ui_state.scroll_offsets[key][1], 0);
    ui_state.scroll_offsets[key] = {0, -30};
    EXPECT_EQ(frame(3)->scroll_offset[1], 0);
}

TEST_F(UiLayoutTest, ClampToWindow) {
    struct Case {
        float x, w, want_x;
    } cases[] = {{700, 200, 600}, {-20, 100, 0}, {100, 900, 0}, {300, 100, 300}};
    // The window is 800 wide, so 700 + 200 moves back to 600. A box of 900 cannot fit: its left
    // edge is held at 0 and it sticks out on the right with its width uncut.
    for (const Case& c : cases) {
        begin();
        ui_set_next_fixed_x(c.x);
        ui_set_next_fixed_y(10);
        Box* pop = make(size_px(c.w), size_px(50), Flag::ClampToWindow);
        end();
        EXPECT_EQ(pop->rect.x0, c.want_x) << c.x << " " << c.w;
        EXPECT_EQ(pop->rect.x1, c.want_x + c.w);
    }
}

TEST_F(UiLayoutTest, RectsFlooredToWholePixels) {
    begin();
    ui_set_next_fixed_x(10.6f);
    ui_set_next_fixed_y(5.2f);
    Box* a = make(size_px(100), size_px(20));
    end();
    // Rounding to nearest would put x0 at 11; flooring gives 10, and 110.6 becomes 110.
    EXPECT_EQ(a->rect, (Rect{10, 5, 110, 25}));
}

TEST_F(UiLayoutTest, AlignmentAndFlow) {
    begin();
    // Alignment set on the row places its children, not the row itself, and does not carry over to
    // the column made later.
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::End);
    ui_set_next_padding({10, 10, 10, 10});
    Box* row = make(size_px(320), size_px(120));
    push_parent(row);
    Box* a = make(size_px(100), size_px(20));
    Box* b = make(size_px(100), size_px(40));
    pop_parent();
    ui_set_next_layout_axis(Axis::Y);
    Box* col = make(size_px(100), size_px(100));
    push_parent(col);
    Box* c = make(size_px(30), size_px(30));
    Box* d = make(size_px(30), size_px(30));
    pop_parent();
    end();
    // Row: free 100 along X split by centring; End across Y.
    EXPECT_EQ(a->rect, (Rect{60, 90, 160, 110}));
    // The inner width is 300 and the children take 200, so the first starts at 10 + 50 = 60 and
    // the second at 160. Both bottoms sit at 120 - 10 = 110, whatever their heights.
    EXPECT_EQ(b->rect, (Rect{160, 70, 260, 110}));
    // The column follows the row in the root's X flow.
    EXPECT_EQ(col->rect.x0, 320);
    EXPECT_EQ(c->rect, (Rect{320, 0, 350, 30}));
    EXPECT_EQ(d->rect, (Rect{320, 30, 350, 60}));
}

TEST_F(UiLayoutTest, PassesCanRunAlone) {
    begin();
    Box* row = make(size_children(), size_px(30));
    push_parent(row);
    Box* a = make(size_px(40), size_px(10));
    pop_parent();
    // Only the standalone pass: the children-sum parent is still unsized.
    layout_standalone_sizes_in_place_rec(ui_state.root_box, 0);
    EXPECT_EQ(a->size[0], 40);
    // The second argument, 0, selects the X axis. The row's width needs its children's widths
    // first, so the passes must run in this order.
    EXPECT_EQ(row->size[0], 0);
    layout_downward_dependent_sizes_in_place_rec(ui_state.root_box, 0);
    EXPECT_EQ(row->size[0], 40);
    end();
}

}  // namespace
}  // namespace quarn

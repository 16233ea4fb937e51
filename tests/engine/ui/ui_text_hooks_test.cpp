// The text interface the UI and the widgets use, with both engines the driver runs: the real
// one headless (embedded fonts, no GPU) and the fixed-advance one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/testing/ui_test_driver.h"
#include "engine/text/ui_text.h"
#include "engine/ui/ui.h"

namespace quarn {
namespace {

using test::DriverText;
using test::UiDriver;

constexpr FontSize SIZE = 20;

struct Line {
    const char* name;
    std::string text;
    FontHandle font;  // 3: the Arabic font
};
const Line LINES[] = {
    {"latin", "Hello, world", 0},
    {"arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83", 3},
    {"mixed", "abc \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 def", 0},
};

// A label 900 px wide holding the line at (20, 10); a press on it reports the byte index under
// the pointer and a drag across it the selected ranges, both asked through the UI's text
// interface.
struct ClickableLine {
    const Line* line = nullptr;
    Box* box = nullptr;
    int pressed_index = -1;
    int released_index = -1;
    std::vector<Vec2f> ranges;

    float left = 0;  // the label's left edge in the last layout

    int index_at(float mouse_x) const {
        UiTextEngine* te = ui_text_engine();
        return te->index_from_x(box->display_string, mouse_x - left, box->font_size,
                                box->font_weight, ui_font_slot_of(box->font), true);
    }
    void build() {
        if (box) left = box->rect.x0;  // the last build's box lives until the next one ends
        ui_set_next_fixed_x(20);
        ui_set_next_fixed_y(10);
        ui_set_next_pref_width(size_px(900));
        ui_set_next_font_size(SIZE);
        ui_set_next_font(line->font);
        box = ui_create_box_with_id(Flag::DrawText | Flag::MouseClickable, 1);
        ui_box_equip_display_string(box, line->text);
        Signal s = ui_signal_from_box(box);
        float x = engine.input.mouse_position[0];
        if (s.pressed()) pressed_index = index_at(x);
        if (s.released()) {
            released_index = index_at(x);
            ranges.clear();
            ui_text_engine()->selection_ranges_visual(
                box->display_string, pressed_index, released_index, ranges, box->font_size,
                box->font_weight, ui_font_slot_of(box->font), true);
        }
    }
};

// Presses at x0 and releases at x1 (window pixels) on the line's label.
ClickableLine drag_across(UiDriver& ui, const Line& line, float x0, float x1) {
    ClickableLine t;
    t.line = &line;
    auto build = [&] { t.build(); };
    ui.frame(build);
    ui.frame(build);  // laid out: the label is a click target now
    float y = (t.box->rect.y0 + t.box->rect.y1) / 2;
    ui.move_mouse({x0, y});
    ui.press();
    ui.frame(build);
    ui.move_mouse({x1, y});
    ui.release();
    ui.frame(build);
    return t;
}

TEST(UiTextHooks, RealEngineClickAndSelectionMatchTheEngine) {
    UiDriver ui({1000, 600}, DriverText::Real);
    ASSERT_EQ(ui.text_engine().font_slot_count(), 6);  // four embedded faces, two fallbacks
    for (const Line& line : LINES) {
        SCOPED_TRACE(line.name);
        const int slot = ui_text_slot_from_handle(line.font);
        const float width = ui_text_measure_string_exact(line.text, SIZE, 400, 1, slot)[0];
        ASSERT_GT(width, 40);
        // From the text's left edge, across glyph middles, to right of it.
        for (float frac : {0.0f, 0.13f, 0.37f, 0.5f, 0.71f, 1.2f}) {
            float x0 = 20 + width * frac, x1 = 20 + width * (1.0f - frac / 2);
            ClickableLine t = drag_across(ui, line, x0, x1);
            ASSERT_NE(t.box, nullptr);
            EXPECT_EQ(t.box->rect.x0, 20);
            EXPECT_EQ(t.pressed_index,
                      ui_text_index_from_x(line.text, x0 - 20, SIZE, 400, slot, true))
                << "x " << x0;
            EXPECT_EQ(t.released_index,
                      ui_text_index_from_x(line.text, x1 - 20, SIZE, 400, slot, true));
            std::vector<Vec2f> direct;
            ui_text_selection_ranges_visual(line.text, t.pressed_index, t.released_index, direct,
                                            SIZE, 400, slot, true);
            EXPECT_EQ(t.ranges, direct);
        }
    }
}

TEST(UiTextHooks, FixedEngineClickAndSelection) {
    UiDriver ui;  // 8 px per code point
    // The byte offsets of the code points of each line, and the index a press at x in
    // glyph k (k x 8 <= x < k x 8 + 8) gives: its start in the left half, its end else.
    for (const Line& line : LINES) {
        SCOPED_TRACE(line.name);
        std::vector<int> starts;
        for (int i = 0; i < int(line.text.size()); ++i) {
            if ((static_cast<unsigned char>(line.text[std::size_t(i)]) & 0xC0) != 0x80)
                starts.push_back(i);
        }
        starts.push_back(int(line.text.size()));
        // Glyph 2 left half, glyph 3 right half.
        ClickableLine t = drag_across(ui, line, 20 + 2 * 8 + 3, 20 + 3 * 8 + 5);
        EXPECT_EQ(t.pressed_index, starts[2]);
        EXPECT_EQ(t.released_index, starts[4]);
        ASSERT_EQ(t.ranges.size(), 1u);
        EXPECT_EQ(t.ranges[0], (Vec2f{16, 32}));
        // The text's left edge, and right of the text.
        t = drag_across(ui, line, 20, 900);
        EXPECT_EQ(t.pressed_index, 0);
        EXPECT_EQ(t.released_index, int(line.text.size()));
        ASSERT_EQ(t.ranges.size(), 1u);
        EXPECT_EQ(t.ranges[0][1], 8.0f * float(starts.size() - 1));
    }
}

TEST(UiTextHooks, FixedEngineXFromIndexInsideACodePoint) {
    test::FixedTextEngine fixed;
    const std::string text = "a\xC3\xA9z";  // a, e-acute (2 bytes), z
    EXPECT_EQ(fixed.x_from_index(text, 0, SIZE, 400, -1, true), 0);
    EXPECT_EQ(fixed.x_from_index(text, 1, SIZE, 400, -1, true), 8);
    EXPECT_EQ(fixed.x_from_index(text, 2, SIZE, 400, -1, true), 12);  // halfway through é
    EXPECT_EQ(fixed.x_from_index(text, 3, SIZE, 400, -1, true), 16);
    EXPECT_EQ(fixed.x_from_index(text, 99, SIZE, 400, -1, true), 24);
    std::vector<Vec2f> ranges;
    fixed.selection_ranges_visual(text, 2, 1, ranges, SIZE, 400, -1, true);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], (Vec2f{8, 16}));  // a byte of é selects all of é
}

TEST(UiTextHooks, FixedEngineWrapsLikeTheRealRules) {
    test::FixedTextEngine fixed;  // "abc def" is 56 px wide
    struct Case {
        std::string line;
        float max_width;
        std::vector<std::string> want;
    } cases[] = {
        {"abc def", 55.6f, {"abc def"}},  // 0.4 px over: within the tolerance
        {"abc def", 55.4f, {"abc", "def"}},
        {"abc   def", 30, {"abc", "def"}},
        {"abcdefgh", 32, {"abcd", "efgh"}},
        {"abc", 5, {"a", "b", "c"}},  // narrower than one code point
        {"abc def", 0, {"abc def"}},
        {"    ", 30, {""}},
        {"ab cdefghij k", 32, {"ab", "cdef", "ghij", "k"}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 16, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " at " + std::to_string(c.max_width));
        std::vector<std::string_view> segments;
        fixed.append_wrapped_segments(segments, c.line, c.max_width, SIZE, 400, -1);
        EXPECT_EQ(std::vector<std::string>(segments.begin(), segments.end()), c.want);
    }
    // Measured sizes follow the segments; "\n" starts a line of its own.
    EXPECT_EQ(fixed.measure_wrapped("abc def\nxy", 30, 10, 400, 1.5f, -1), (Vec2f{24, 45}));
    EXPECT_EQ(fixed.measure("ab\nabcde", 10, 400, 1, -1), (Vec2f{40, 20}));
}

TEST(UiTextHooks, LineMetricsOnlyForARegisteredSlot) {
    UiDriver ui({1000, 600}, DriverText::Real);
    UiTextEngine& te = ui.text_engine();
    LineMetrics m = te.line_metrics(SIZE, 400, 0);
    EXPECT_GT(m.ascent, 0);
    EXPECT_GT(m.descent, 0);
    EXPECT_FLOAT_EQ(m.line_height, m.ascent + m.descent);
    LineMetrics none = te.line_metrics(SIZE, 400, -1);
    EXPECT_EQ(none.line_height, 0);
    EXPECT_EQ(te.line_metrics(SIZE, 400, te.font_slot_count()).ascent, 0);
    EXPECT_EQ(ui.text().line_metrics(10, 400, 0).line_height, 10);
}

TEST(UiTextHooks, FramesBuiltButNotDrawnKeepTheLineCacheBounded) {
    UiDriver ui({1000, 600}, DriverText::Real);
    constexpr int PER_FRAME = 1500;
    std::size_t most = 0;
    for (int f = 0; f < 8; ++f) {
        ui.begin_frame();
        for (int i = 0; i < PER_FRAME; ++i) {
            ui_set_next_pref_width(size_text());
            Box* b = ui_create_box_with_id(Flag::DrawText, std::uint32_t(i));
            ui_box_equip_display_string(b, "line " + std::to_string(f * PER_FRAME + i));
        }
        ui.end_frame(false);  // built and laid out (measured), never drawn
        most = std::max(most, ui_text_shaped_line_cache_size());
    }
    EXPECT_GE(most, 8192u);                  // the cache did fill up...
    EXPECT_LT(most, 8192u + PER_FRAME + 8);  // ...and was cut back at a frame start
    EXPECT_EQ(ui.text_calls().measure, 8 * PER_FRAME);
}

}  // namespace
}  // namespace quarn

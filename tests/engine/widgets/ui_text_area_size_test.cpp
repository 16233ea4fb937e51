// The cost of large texts in the text area: the incremental layout, the rows built, the text
// questions of a settled frame, idle frames, wrapping, and undo of a 10 MB text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/widgets/ui_text_area.h"
#include "tests/engine/widgets/editing_fixture.h"

namespace quarn {
namespace {

using test::DriverText;

constexpr std::uint32_t SIZE_AREA_ID = 0x5123;

std::string lines_of(int n) {
    static const char* words[] = {"{\"key\": 12,", "  \"name\": \"Grüße\",", "x", "",
                                  "  [1, 2, 3] // a longer line of text here"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += words[i % 5];
        if (i + 1 < n) out += '\n';
    }
    return out;
}

class TextAreaSizeTest : public EditingTest {
protected:
    std::string text;
    TextAreaOptions options;
    TextAreaResult r;
    float width = 600;
    void build() {
        ui_set_next_fixed_x(0);
        ui_set_next_fixed_y(0);
        ui_set_next_pref_width(size_px(width));
        ui_set_next_pref_height(size_px(400));
        ui_set_next_font(4);
        r = ui_text_area(SIZE_AREA_ID, &text, options);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    int rows_built() {
        int n = 0;
        for (Box* c = r.content->first; c; c = c->next) n += c->flags.has(Flag::DrawText);
        return n;
    }
    // Runs frames until the layout is complete and returns their number; every one before
    // the last reported the layout pending.
    int settle_layout() {
        int frames = 0;
        for (int i = 0; i < 100; ++i) {
            ui->frame(fn());
            ++frames;
            if (!r.layout_pending) break;
            EXPECT_TRUE(engine.frame_due);  // a pending layout asks for the next frame
        }
        ui->settle(fn());
        return frames;
    }
};

TEST_P(TextAreaSizeTest, HundredThousandLinesSettleAfter25FramesAndBuildOnlyTheVisibleRows) {
    text = lines_of(100000);
    options.line_numbers = true;
    EXPECT_EQ(settle_layout(), 25);  // 4000 lines a frame
    TextInputState* s = ui_text_input_state_find(SIZE_AREA_ID);
    EXPECT_EQ(s->layout_lines_done, 100000);
    const float lh = std::ceil(te().measure_exact("0", 16, 400, 1, 3)[1]);
    const int visible = static_cast<int>(400 / lh);
    EXPECT_LE(rows_built(), visible + 2 + 1);
    EXPECT_EQ(s->visible_last - s->visible_first, visible + 2);
    // The horizontal range is that of the widest line.
    EXPECT_GT(r.content->first->size[0],
              te().measure_exact(lines_of(5).substr(0, 10), 16, 400, 1, 3)[0]);
    // Scrolled to the end: still only the visible rows.
    ui->move_mouse({300, 200});
    for (int i = 0; i < 5; ++i) ui->wheel({0, -100000});
    ui->settle(fn());
    EXPECT_EQ(s->visible_last, 99999);
    EXPECT_LE(rows_built(), visible + 2 + 1);
    EXPECT_NE(ui->find_by_text("100000"), nullptr);
}

TEST_P(TextAreaSizeTest, ASettledFrameAsksTheSameQuestionsAtAnySize) {
    auto settled_frame_calls = [&](int lines) {
        ui.reset();
        ui = std::make_unique<test::UiDriver>(Vec2f{800, 600}, GetParam());
        text = lines_of(lines);
        options.line_numbers = true;
        settle_layout();
        ui_focus_text_input(SIZE_AREA_ID, false);
        ui->settle(fn());
        ui->key(Scancode::DOWN);  // the caret moves: one frame of work that touches the text
        ui->frame(fn());
        ui->settle(fn());
        ui->text_calls() = {};
        engine.frame_due = true;
        ui->frame(fn());
        return ui->text_calls();
    };
    const auto small = settled_frame_calls(1000);
    const auto large = settled_frame_calls(100000);
    EXPECT_EQ(small.measure_exact, large.measure_exact);
    EXPECT_EQ(small.measure, large.measure);
    EXPECT_EQ(small.x_from_index, large.x_from_index);
    EXPECT_EQ(small.index_from_x, large.index_from_x);
    EXPECT_EQ(small.wrapped_segments, large.wrapped_segments);
    EXPECT_EQ(small.total(), large.total());
    EXPECT_LE(large.total(), 6);
}

TEST_P(TextAreaSizeTest, AnUnfocusedSettledAreaAsksForNoFrames) {
    text = lines_of(30000);
    settle_layout();
    const int waits = static_cast<int>(ui->os().waits.size());
    ui->frame(fn());
    EXPECT_FALSE(engine.frame_due);
    EXPECT_FALSE(ui->last_drawn());
    ASSERT_GT(static_cast<int>(ui->os().waits.size()), waits);
    EXPECT_EQ(ui->os().waits.back(), -1);  // the pump sleeps with no time limit
}

TEST_P(TextAreaSizeTest, EditingTenMegabytesKeepsUndoWithinItsCaps) {
    text = std::string(10 * 1024 * 1024, 'a');
    for (std::size_t i = 100; i < text.size(); i += 100) text[i] = '\n';
    settle_layout();
    ui_focus_text_input(SIZE_AREA_ID, false);
    ui->frame(fn());
    TextInputState* s = ui_text_input_state_find(SIZE_AREA_ID);
    for (int i = 0; i < 8; ++i) {
        ui->type("x");
        ui->advance_ms(400);  // each edit its own undo step
        ui->frame(fn());
    }
    EXPECT_LE(s->edit.undo_bytes, s->edit.undo_max_bytes);
    EXPECT_LE(s->edit.undo.size(), 3u);
    EXPECT_EQ(text.size(), 10u * 1024 * 1024 + 8);
    ctrl(Scancode::Z);
    ui->frame(fn());
    EXPECT_EQ(text.size(), 10u * 1024 * 1024 + 7);
}

TEST_P(TextAreaSizeTest, WrappedReadOnlyTextCountsRowsPerLine) {
    options.read_only = true;
    options.wrap = true;
    options.line_numbers = true;
    text =
        "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p q "
        "r s t u v w x y z a b c d e f g h i j k l m n o p\nshort";
    settle_layout();
    TextInputState* s = ui_text_input_state_find(SIZE_AREA_ID);
    ASSERT_EQ(s->row_starts.size(), 3u);
    const int first_line_rows = static_cast<int>(s->row_starts[1]);
    EXPECT_GT(first_line_rows, 1);
    EXPECT_EQ(s->total_rows, first_line_rows + 1);
    // One number per line, on its first row.
    EXPECT_NE(ui->find_by_text("1"), nullptr);
    EXPECT_NE(ui->find_by_text("2"), nullptr);
    EXPECT_EQ(ui->find_by_text("3"), nullptr);
    EXPECT_EQ(r.gutter->child_count, 2);
    // The rows drawn are the rows counted.
    EXPECT_EQ(rows_built(), s->total_rows);
    // No horizontal scrolling while wrapping.
    EXPECT_FALSE(r.content->flags.has(Flag::ScrollableX));
    // 1 px narrower keeps the layout; 6 px narrower lays it out again.
    const std::uint64_t cached_for = s->layout_signature;
    width -= 1;
    ui->settle(fn());
    EXPECT_EQ(s->layout_signature, cached_for);
    EXPECT_EQ(rows_built(), s->total_rows);
    const float wrap_width = s->layout_wrap_width;
    width -= 6;
    ui->settle(fn());
    EXPECT_NE(s->layout_wrap_width, wrap_width);
    EXPECT_EQ(rows_built(), s->total_rows);
}

// The layout stops when the frame's time is spent (a budget of 0 leaves the one batch of
// lines laid out before the clock is first read) and goes on in the next frames, each of
// which asks for the next; it ends with the widths and, wrapped, the rows that laying the
// text out in one go gives.
TEST_P(TextAreaSizeTest, ALayoutOutOfTimeGoesOnInTheNextFramesToTheSameResult) {
    std::string all = lines_of(10000);
    for (int i = 0; i < 10000; i += 97)
        all += "\n" + std::string(static_cast<std::size_t>(i % 300), 'w') + " wide";
    struct Result {
        float widest = 0;
        std::vector<std::uint32_t> row_starts;
        int frames = 0;
    };
    auto lay_out = [&](bool wrap, std::int64_t budget) {
        ui.reset();
        ui = std::make_unique<test::UiDriver>(Vec2f{800, 600}, GetParam());
        ui_text_area_set_layout_budget(budget);
        text = all;
        options = {};
        options.read_only = wrap;
        options.wrap = wrap;
        Result out;
        TextInputState* s = nullptr;
        int done_before = 0;
        for (int i = 0; i < 1000; ++i) {
            ui->frame(fn());
            ++out.frames;
            s = ui_text_input_state_find(SIZE_AREA_ID);
            // The first frame does not know the area's width yet, and a wrapped layout starts
            // over when it learns it.
            const int step = s->layout_lines_done - done_before;
            done_before = s->layout_lines_done;
            if (i > 1 && budget == 0) {
                EXPECT_LE(step, 64);
                if (r.layout_pending) {
                    EXPECT_EQ(step, 64);
                }
            }
            if (r.layout_pending) {
                EXPECT_TRUE(engine.frame_due);  // the next frame comes
            } else if (i > 1) {
                break;
            }
        }
        EXPECT_FALSE(r.layout_pending);
        EXPECT_EQ(s->layout_lines_done, static_cast<int>(s->line_starts.size()));
        out.widest = s->widest_line;
        out.row_starts = s->row_starts;
        return out;
    };
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
        const Result whole = lay_out(wrap, INT64_MAX);
        const Result spread = lay_out(wrap, 0);
        EXPECT_LE(whole.frames, 5);
        EXPECT_GT(spread.frames, 10000 / 64);
        EXPECT_EQ(spread.widest, whole.widest);
        EXPECT_EQ(spread.row_starts, whole.row_starts);
    }
    // The widest line is the one shaping measures widest.
    float widest = 0;
    for (std::size_t a = 0; a <= all.size();) {
        std::size_t b = std::min(all.find('\n', a), all.size());
        if (b > a)
            widest = std::max(widest, te().measure_exact(std::string_view(all).substr(a, b - a), 16,
                                                         400, 1, 3)[0]);
        a = b + 1;
    }
    EXPECT_EQ(lay_out(false, 0).widest, widest);
}

// Rows stay exactly one line height apart at any line count, also past the ~840,000 lines
// (2^24 px at 20 px a line) where a float no longer holds every pixel: at the end, after a
// wheel turn, and after a click, which lands on the line under the pointer.
TEST_P(TextAreaSizeTest, RowsAreOneLineHeightApartAtAnyLineCount) {
    const int counts[] = {1000, 838'860, 838'861, 3'000'000, (1 << 24) + 1};
    for (const int count : counts) {
        SCOPED_TRACE(count);
        ui.reset();
        ui = std::make_unique<test::UiDriver>(Vec2f{800, 600}, GetParam());
        // Empty lines, then 60 numbered ones at the end ("L<line index>").
        constexpr int NAMED = 60;
        text.assign(static_cast<std::size_t>(count - NAMED), '\n');
        for (int k = count - NAMED; k < count; ++k) {
            text += "L" + std::to_string(k);
            if (k + 1 < count) text += '\n';
        }
        options.line_numbers = true;
        ui->frame(fn());
        ui->frame(fn());
        ui_focus_text_input(SIZE_AREA_ID, false);
        ui->frame(fn());
        const float lh = std::ceil(te().measure_exact("0", 16, 400, 1, 3)[1]);
        ASSERT_GT(lh, 0);
        ctrl(Scancode::END);
        ui->frame(fn());
        ui->frame(fn());
        // The rows drawn: each named row's top, by its line.
        auto rows = [&] {
            std::vector<std::pair<int, float>> out;
            for (Box* c = r.content->first; c; c = c->next) {
                if (!c->flags.has(Flag::DrawText) || c->display_string.empty()) continue;
                const std::string_view t(c->display_string);
                if (t[0] != 'L') continue;
                out.emplace_back(std::stoi(std::string(t.substr(1))), c->rect.y0);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        auto check_spacing = [&](const char* when) {
            SCOPED_TRACE(when);
            auto got = rows();
            EXPECT_GE(got.size(), 10u);
            if (got.empty()) got.emplace_back(-1, 0.0f);
            for (std::size_t i = 1; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, got[i - 1].first + 1);
                EXPECT_EQ(got[i].second - got[i - 1].second, lh) << "line " << got[i].first;
            }
            return got;
        };
        const auto at_end = check_spacing("at the end");
        // The last line is the caret's, shown whole at the bottom, its number beside it.
        EXPECT_EQ(at_end.back().first, count - 1);
        EXPECT_LE(at_end.back().second + lh, r.content->rect.y1);
        EXPECT_GT(at_end.back().second + lh, r.content->rect.y1 - lh);
        ASSERT_NE(r.caret, nullptr);
        EXPECT_EQ(r.caret->rect.y0, at_end.back().second);
        const Box* number = ui->find_by_text(std::to_string(count));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->rect.y0, at_end.back().second);
        // A wheel turn up moves every row by the same whole pixels.
        ui->move_mouse({300, 200});
        ui->wheel({0, 1});
        ui->frame(fn());
        ui->frame(fn());
        const auto turned = check_spacing("after a wheel turn");
        const float moved = turned.back().second - at_end.back().second;
        EXPECT_EQ(moved, ui_state.scroll_step);
        // A click in the middle of a row puts the caret on that row's line.
        const auto [line, top] = turned[turned.size() / 2];
        ui->click_at({200.0f, top + lh / 2});
        ui->frame(fn());
        ui->frame(fn());
        TextInputState* s = ui_text_input_state_find(SIZE_AREA_ID);
        EXPECT_EQ(ui_text_area_line_of(s, s->edit.selection[0]), line);
        check_spacing("after the click");
    }
    text.clear();
    text.shrink_to_fit();
}

INSTANTIATE_TEST_SUITE_P(Engines, TextAreaSizeTest,
                         ::testing::Values(DriverText::Fixed, DriverText::Real), engine_name);

}  // namespace
}  // namespace quarn

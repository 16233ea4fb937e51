// Undo and redo of a large text in the text area cost what they change: the first letter
// after a pause copies no text for its undo step, and undo and redo measure only the lines
// they change instead of laying the whole text out again.
//
// Every allocation of at least LARGE bytes on the thread that armed the count is counted: a
// copy of the text needs one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/widgets/ui_text_area.h"
#include "tests/engine/widgets/editing_fixture.h"
#include "tests/support/large_allocations.h"

constexpr std::size_t LARGE = std::size_t(4) << 20;

namespace quarn {
namespace {

constexpr std::uint32_t UNDO_AREA_ID = 0x5124;

// Lines of about 100 characters as a large JSON body holds them, numbered.
std::string body_lines(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + (1u << 20));  // room to type without the buffer growing
    for (int i = 0; out.size() < bytes; ++i) {
        out += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item number " +
               std::to_string(i) + "\", \"tags\": [\"alpha\", \"beta\"], \"price\": 12.50},\n";
    }
    return out;
}

class TextAreaUndoTest : public EditingTest {
protected:
    std::string text;
    TextAreaOptions options;
    TextAreaResult r;
    void build() {
        ui_set_next_fixed_x(0);
        ui_set_next_fixed_y(0);
        ui_set_next_pref_width(size_px(700));
        ui_set_next_pref_height(size_px(500));
        ui_set_next_font(MONO);
        r = ui_text_area(UNDO_AREA_ID, &text, options);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    TextInputState* st() { return ui_text_input_state_find(UNDO_AREA_ID); }
    // Lays the text out, focuses the area and puts the caret at byte `at`.
    void settle_focused(int at) {
        options.line_numbers = true;
        for (int i = 0; i < 1000; ++i) {
            ui->frame(fn());
            if (!r.layout_pending && i > 0) break;
        }
        ASSERT_FALSE(r.layout_pending);
        ui_focus_text_input(UNDO_AREA_ID, false);
        ui->frame(fn());
        st()->edit.selection[0] = st()->edit.selection[1] = at;
        ui->key(Scancode::RIGHT);
        ui->settle(fn());
    }
    // The large allocations and the lines measured by one frame that takes `input`.
    std::pair<int, int> frame_with(const std::function<void()>& input) {
        input();
        ui->text_calls() = {};
        const int large = tf::testing::large_allocations_during(LARGE, [&] { ui->frame(fn()); });
        return {large, ui->text_calls().measure_exact};
    }
};

// Typing after a pause, undo and redo of a 12 MB body (lines of ~100 characters), and a
// paste of several lines and its undo: none allocates a text's worth, and none measures more
// than the lines it touched; the layout stays complete and the texts are the right ones.
TEST_P(TextAreaUndoTest, UndoAndRedoOfALargeTextCopyNothingAndMeasureOnlyWhatChanged) {
    text = body_lines(12u << 20);  // two steps of it fit under the history's byte cap
    const std::string original = text;
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    settle_focused(static_cast<int>(text.size() / 2));
    ui->advance_ms(1000);
    struct Step {
        const char* what;
        std::function<void()> input;
        int max_measured;
    };
    const Step steps[] = {
        {"a letter after a pause", [&] { ui->type("x"); }, 4},
        {"undo", [&] { ctrl(Scancode::Z); }, 4},
        {"redo", [&] { ctrl(Scancode::Y); }, 4},
        {"another letter after a pause",
         [&] {
             ui->advance_ms(1000);
             ui->type("y");
         },
         4},
        {"undo of both letters, one at a time", [&] { ctrl(Scancode::Z); }, 4},
        {"undo of the first", [&] { ctrl(Scancode::Z); }, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const auto [allocations, measured] = frame_with(s.input);
        EXPECT_EQ(allocations, 0);
        EXPECT_LE(measured, s.max_measured);
        EXPECT_FALSE(r.layout_pending);
        EXPECT_EQ(st()->layout_lines_done, lines);
        EXPECT_EQ(st()->line_starts, fresh_scan(text));
    }
    EXPECT_TRUE(text == original);
    // A paste of three lines, its undo and its redo, measure those lines only.
    ui->advance_ms(1000);
    ui->os().clipboard = "one\ntwo\nthree";
    const auto caret = static_cast<std::size_t>(st()->edit.selection[0]);
    auto [pasted_alloc, pasted_measured] = frame_with([&] { ctrl(Scancode::V); });
    EXPECT_EQ(pasted_alloc, 0);
    EXPECT_LE(pasted_measured, 6);
    EXPECT_EQ(text.substr(caret, 13), "one\ntwo\nthree");
    auto [undone_alloc, undone_measured] = frame_with([&] { ctrl(Scancode::Z); });
    EXPECT_EQ(undone_alloc, 0);
    EXPECT_LE(undone_measured, 4);
    EXPECT_TRUE(text == original);
    EXPECT_EQ(st()->line_starts, fresh_scan(text));
    auto [redone_alloc, redone_measured] = frame_with([&] { ctrl(Scancode::Y); });
    EXPECT_EQ(redone_alloc, 0);
    EXPECT_LE(redone_measured, 6);
    EXPECT_EQ(text.substr(caret, 13), "one\ntwo\nthree");
    EXPECT_EQ(st()->line_starts, fresh_scan(text));
    EXPECT_EQ(st()->layout_lines_done, lines + 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, TextAreaUndoTest,
                         ::testing::Values(test::DriverText::Fixed, test::DriverText::Real),
                         engine_name);

}  // namespace
}  // namespace quarn

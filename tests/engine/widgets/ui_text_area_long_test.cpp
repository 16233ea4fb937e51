// The text area on one 10 MB line, with both text engines: only the pieces around the visible
// columns are drawn, and caret, typing, hit tests, selection, Home/End and undo stay right;
// the pieces kept across edits match a fresh measurement; right-to-left lines up to 64 KiB
// still go whole.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/utf8.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "tests/engine/widgets/editing_fixture.h"

namespace quarn {
namespace {

using test::DriverText;

constexpr std::uint32_t LONG_AREA_ID = 0x10C9;
constexpr int MIDDLE = 5'000'000;

// Minified JSON objects on one line, about `bytes` long.
std::string one_line_json(std::size_t bytes) {
    std::string out = "[";
    for (int i = 0; out.size() < bytes; ++i)
        out += "{\"id\":" + std::to_string(i) + ",\"name\":\"Customer " + std::to_string(i) +
               "\",\"active\":true},";
    out.back() = ']';
    return out;
}

class TextAreaLongTest : public EditingTest {
protected:
    std::string text;
    TextAreaOptions options;
    TextAreaResult r;
    Rect place{10, 10, 790, 310};
    void build() {
        ui_set_next_fixed_x(place.x0);
        ui_set_next_fixed_y(place.y0);
        ui_set_next_pref_width(size_px(place.x1 - place.x0));
        ui_set_next_pref_height(size_px(place.y1 - place.y0));
        ui_set_next_font(MONO);
        ui_set_next_font_size(16);
        r = ui_text_area(LONG_AREA_ID, &text, options);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    void frame() { ui->frame(fn()); }
    TextInputState& st() { return *ui_text_input_state_find(LONG_AREA_ID); }
    int caret() { return st().edit.selection[0]; }
    int anchor() { return st().edit.selection[1]; }
    float advance() { return te().measure_exact("0", 16, 400, 1, MONO_SLOT)[0]; }
    float scroll_x() { return r.content->scroll_offset[0]; }
    // The window x of byte i of the single line (a monospaced font: i advances).
    // A pointer position just right of byte i's left edge.
    Vec2f point(int i) { return {static_cast<float>(window_x(i) + 1), place.y0 + 8}; }
    double window_x(int i) {
        return place.x0 + static_cast<double>(i) * advance() - static_cast<double>(scroll_x());
    }
    // The row box: the content's one text box (maybe inside an anchor box).
    Box* row() {
        return ui->find_if([this](const Box* b) {
            return b->flags.has(Flag::DrawText) && b != r.placeholder && b->parent &&
                   (b->parent == r.content || b->parent->parent == r.content);
        });
    }
    // The bytes the row draws, as a range of the text: the box's place gives its first
    // column, and its text must be the text's bytes from there.
    std::pair<std::size_t, std::size_t> row_range() {
        Box* b = row();
        if (!b) return {0, 0};
        const double col = (b->rect.x0 - place.x0 + static_cast<double>(scroll_x())) / advance();
        const auto from = static_cast<std::size_t>(std::lround(col));
        EXPECT_EQ(b->display_string, std::string_view(text).substr(from, b->display_string.size()));
        return {from, from + b->display_string.size()};
    }
    void focus() {
        frame();
        frame();
        press_release({place.x0 + 20, place.y0 + 10}, fn());
        ASSERT_TRUE(r.focused);
        ui->advance_ms(1000);
    }
    void select(int c, int a) {
        st().edit.selection[0] = c;
        st().edit.selection[1] = a;
    }
    // The row draws a bounded slice that holds every visible column, placed where its bytes
    // belong; the caret box sits at the caret's column.
    void expect_drawn_around(const char* what) {
        const auto [from, to] = row_range();
        ASSERT_NE(row(), nullptr) << what;
        EXPECT_LE(to - from, 16u * 1024) << what;
        const float first_visible = scroll_x() / advance();
        const float last_visible = (scroll_x() + (place.x1 - place.x0)) / advance();
        EXPECT_LE(static_cast<float>(from), first_visible) << what;
        EXPECT_GE(static_cast<float>(to), std::min(last_visible, float(text.size()))) << what;
        EXPECT_NEAR(row()->rect.x0, window_x(static_cast<int>(from)), 1.01f) << what;
        if (r.caret) {
            EXPECT_NEAR(r.caret->rect.x0, window_x(caret()), 1.01f) << what;
        }
    }
};

TEST_P(TextAreaLongTest, CaretAtColumnFiveMillionTypesAndDrawsOnlyTheVisiblePart) {
    text = one_line_json(10'000'000);
    focus();
    select(MIDDLE, MIDDLE);
    ui->type("Q");
    frame();
    ASSERT_TRUE(r.changed);
    EXPECT_EQ(text[MIDDLE], 'Q');
    EXPECT_EQ(caret(), MIDDLE + 1);
    EXPECT_EQ(r.edit_start, MIDDLE);
    EXPECT_EQ(r.edit_new_end, MIDDLE + 1);
    // The caret was brought into view and the row shows the typed letter.
    EXPECT_GT(window_x(caret()), place.x0);
    EXPECT_LT(window_x(caret()), place.x1);
    expect_drawn_around("after typing");
    const auto [from, to] = row_range();
    EXPECT_EQ(row()->display_string[MIDDLE - from], 'Q');
    // The content is as wide as the whole line.
    EXPECT_NEAR(st().widest_line, static_cast<float>(text.size()) * advance(), 1.0f);
    // Backspace takes it out again; the pieces follow.
    ui->key(Scancode::BACKSPACE);
    frame();
    EXPECT_EQ(text, one_line_json(10'000'000));
    expect_drawn_around("after backspace");
}

TEST_P(TextAreaLongTest, ClicksAndDragsHitTheBytesUnderThePointer) {
    text = one_line_json(10'000'000);
    focus();
    // The caret at the right edge leaves about 80 columns before it in view.
    select(MIDDLE + 49, MIDDLE + 49);
    ui->key(Scancode::RIGHT);
    frame();
    ASSERT_GT(window_x(MIDDLE - 10), place.x0 + 30);
    ASSERT_LT(window_x(MIDDLE + 20), place.x1 - 30);
    press_release(point(MIDDLE + 7), fn());
    EXPECT_EQ(caret(), MIDDLE + 7);
    EXPECT_EQ(anchor(), MIDDLE + 7);
    // A drag over 30 columns selects them, drawn as one box from the first to the last.
    ui->advance_ms(1000);
    ui->move_mouse(point(MIDDLE - 10));
    ui->press();
    frame();
    ui->move_mouse(point(MIDDLE + 20));
    frame();
    ui->release();
    frame();
    EXPECT_EQ(anchor(), MIDDLE - 10);
    EXPECT_EQ(caret(), MIDDLE + 20);
    ASSERT_EQ(r.selection_boxes.size(), 1u);
    EXPECT_NEAR(r.selection_boxes[0]->rect.x0, window_x(MIDDLE - 10), 1.01f);
    EXPECT_NEAR(r.selection_boxes[0]->rect.x1, window_x(MIDDLE + 20), 1.01f);
}

TEST_P(TextAreaLongTest, SelectionFromFarLeftCoversTheVisibleWindow) {
    text = one_line_json(10'000'000);
    focus();
    select(MIDDLE, 1'000'000);  // anchor far off to the left
    ui->key(Scancode::RIGHT, {Scancode::LEFT_SHIFT});
    frame();
    EXPECT_EQ(caret(), MIDDLE + 1);
    EXPECT_EQ(anchor(), 1'000'000);
    ASSERT_EQ(r.selection_boxes.size(), 1u);
    const Rect sel = r.selection_boxes[0]->rect;
    EXPECT_LE(sel.x0, place.x0);  // starts off the left edge (clipped when drawn)
    EXPECT_NEAR(sel.x1, window_x(MIDDLE + 1), 1.01f);
    // Copy takes every selected byte, not only the drawn ones.
    ui->key(Scancode::C, {Scancode::LEFT_CTRL});
    frame();
    EXPECT_EQ(ui->os().clipboard, text.substr(1'000'000, MIDDLE + 1 - 1'000'000));
}

TEST_P(TextAreaLongTest, HomeEndAndUndoAcrossTheLine) {
    text = one_line_json(10'000'000);
    const std::string original = text;
    focus();
    select(MIDDLE, MIDDLE);
    ui->type("abc");
    frame();
    ui->key(Scancode::END);
    frame();
    EXPECT_EQ(caret(), static_cast<int>(text.size()));
    expect_drawn_around("end");
    EXPECT_EQ(row_range().second, text.size());
    ui->key(Scancode::HOME);
    frame();
    EXPECT_EQ(caret(), 0);
    EXPECT_FLOAT_EQ(scroll_x(), 0);
    expect_drawn_around("home");
    EXPECT_EQ(row_range().first, 0u);
    ui->key(Scancode::Z, {Scancode::LEFT_CTRL});
    frame();
    EXPECT_EQ(text, original);
    // Back at the undone place: drawn around it, pieces measured afresh.
    select(MIDDLE, MIDDLE);
    ui->key(Scancode::RIGHT);
    frame();
    expect_drawn_around("after undo");
    EXPECT_NEAR(st().long_lines.at(0).width, static_cast<double>(text.size()) * advance(), 1.0);
}

// Edits of every kind inside a long line (multi-byte letters, pastes larger than a piece,
// deletions across pieces) leave pieces that measure the line as a fresh cut does.
TEST_P(TextAreaLongTest, PiecesKeptAcrossEditsMatchAFreshMeasurement) {
    text = one_line_json(200'000);
    focus();
    std::mt19937 rng(11);
    const char* typed[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "word"};
    const std::string big(3000, 'z');
    for (int step = 0; step < 60; ++step) {
        const int at = static_cast<int>(rng() % text.size());
        select(ui_text_rune_start(text, at), ui_text_rune_start(text, at));
        switch (step % 4) {
            case 0:
                ui->type(typed[rng() % 4]);
                break;
            case 1:
                ui->os().clipboard = big;
                ui->key(Scancode::V, {Scancode::LEFT_CTRL});
                break;
            case 2:
                select(caret(),
                       ui_text_rune_start(text, std::min<int>(at + 2500, int(text.size()))));
                ui->key(Scancode::DELETE);
                break;
            default:
                ui->key(Scancode::BACKSPACE);
        }
        ui->advance_ms(400);
        frame();
        ASSERT_TRUE(tf::utf8_valid(text)) << step;
    }
    const TextAreaLongLine kept = st().long_lines.at(0);
    ASSERT_EQ(kept.length, text.size());
    for (std::size_t i = 0; i < kept.offsets.size(); ++i) {
        ASSERT_NE(static_cast<unsigned char>(text[kept.offsets[i]]) & 0xC0, 0x80u) << i;
        if (i > 0) {
            ASSERT_LT(kept.offsets[i - 1], kept.offsets[i]);
        }
    }
    const TaFont font{16, 400, MONO_SLOT};
    std::vector<float> xs;
    for (int i = 0; i < static_cast<int>(text.size()); i += 997)
        xs.push_back(ta_x_in_line(&st(), text, 0, ui_text_rune_start(text, i), font));
    st().long_lines.clear();
    EXPECT_NEAR(kept.width, ta_line_width(&st(), text, 0, font), 0.5);
    for (int i = 0, k = 0; i < static_cast<int>(text.size()); i += 997, ++k)
        EXPECT_NEAR(xs[static_cast<std::size_t>(k)],
                    ta_x_in_line(&st(), text, 0, ui_text_rune_start(text, i), font), 0.5)
            << i;
}

TEST_P(TextAreaLongTest, RightToLeftLinesGoWholeUpTo64KiB) {
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ";  // "shalom "
    struct Case {
        std::size_t bytes;
        bool whole;
    } cases[] = {{20'000, true}, {100'000, false}};
    for (const Case& c : cases) {
        text.clear();
        while (text.size() < c.bytes) text += "abc " + hebrew;
        frame();
        frame();
        const auto [from, to] = row_range();
        EXPECT_EQ(to - from == text.size(), c.whole) << c.bytes;
        const TaFont font{16, 400, MONO_SLOT};
        EXPECT_EQ(ta_long_line(&st(), text, 0, font) == nullptr, c.whole) << c.bytes;
    }
}

// With the real text engine only: the fixed-advance engine gives a tab one advance, whatever
// the tab width.
class TextAreaLongRealTest : public TextAreaLongTest {};

// A new tab width measures every line again on the next frame, the long line's pieces too
// (the widest line here): the area measured before the change agrees with one first drawn
// after it.
TEST_P(TextAreaLongRealTest, ANewTabWidthMeasuresTheLinesAgain) {
    ASSERT_TRUE(ui->real_text());
    text = std::string(40, '\t') + "x\n" + std::string(6000, '\t') + "end";
    ui_text_set_tab_width(4);
    frame();
    frame();
    const float before = st().widest_line;
    ui_text_set_tab_width(16);
    frame();
    const float after = st().widest_line;
    // The same text in an area that never saw the old width.
    std::string copy = text;
    TextAreaResult fresh;
    ui->frame([&] {
        ui_set_next_font(MONO);
        ui_set_next_font_size(16);
        ui_set_next_pref_width(size_px(780));
        ui_set_next_pref_height(size_px(300));
        fresh = ui_text_area(LONG_AREA_ID + 1, &copy, options);
    });
    TextInputState& other = *ui_text_input_state_find(LONG_AREA_ID + 1);
    ui_text_set_tab_width(4);
    EXPECT_GT(after, before * 3);
    EXPECT_FLOAT_EQ(after, other.widest_line);
}

INSTANTIATE_TEST_SUITE_P(Engines, TextAreaLongTest,
                         ::testing::Values(DriverText::Fixed, DriverText::Real), engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, TextAreaLongRealTest, ::testing::Values(DriverText::Real),
                         engine_name);

}  // namespace
}  // namespace quarn

// The response body viewer in the UI test driver with the real text engine: presses, drags,
// keys, wrapping, the gutter, right-to-left rows, colours, growing texts and the lifetime of
// viewer states (large texts and their worker: ui_response_viewer_worker_test.cpp).
#include "app/views/ui_response_viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/logic/json_colors.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/text/ui_text.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/app/views/viewer_fixture.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

// The viewer tests keep a text and options in the fixture, run frame() to draw them, and read the
// kept state, the row boxes or the last result. A test that presses first draws two frames, so
// that there are rows to point at. The state stays under the viewer's key from frame to frame,
// with scroll place, anchor, caret, line index and colours, so loops that need a fresh viewer free
// it first. This small class serves the test of the expanded event marks, and the tab test at the
// end brings a driver of its own.
class SseResetExpanded : public testing::DataFolderTest {};

TEST_F(SseResetExpanded, RemovesOnlyThatRequest) {
    Ulid a, b;
    a.value = 1;
    b.value = 2;
    views_state.sse_expanded_events[a] = {0, 3};
    views_state.sse_expanded_events[b] = {1};
    sse_event_reset_expanded(a);
    // The second call finds no entry for a and must do no harm.
    sse_event_reset_expanded(a);
    EXPECT_EQ(views_state.sse_expanded_events.count(a), 0u);
    EXPECT_EQ(views_state.sse_expanded_events.at(b).size(), 1u);
}

// Offsets 6 to 10 are "beta" and 0 to 10 the line without its break. The fourth press is again
// within 400 ms but starts the cycle over as a point. The last two come 500 ms apart: had the
// count gone on, the fifth press would pick the word and give {6, 10} instead of {7, 7}.
TEST_F(Viewer, PressesCycleSingleWordLineSingleWithin400Ms) {
    text = "alpha beta\nsecond line";
    frame();
    frame();
    const Vec2f beta = at(0, 7.5);
    struct Step {
        double ms;
        std::pair<std::int64_t, std::int64_t> want;
    };
    // The first press focuses; presses 300 ms apart then pick the word, the line, a point.
    const Step steps[] = {{1000, {7, 7}}, {300, {6, 10}}, {300, {0, 10}},
                          {300, {7, 7}},  {500, {7, 7}},  {500, {7, 7}}};
    for (const Step& s : steps) {
        press_at(beta, s.ms);
        EXPECT_EQ(selection(), s.want) << "after " << s.ms << " ms";
        EXPECT_TRUE(result.focused);
    }
}

TEST_F(Viewer, ShiftPressExtendsFromTheKeptAnchor) {
    text = "alpha beta\nsecond line";
    frame();
    frame();
    press_at(at(0, 2.2));
    ui.key_down(Scancode::LEFT_SHIFT);
    // 600 ms is past the 400 ms limit, so the press cannot count as a double press and pick a
    // word.
    press_at(at(1, 3.2), 600);
    ui.key_up(Scancode::LEFT_SHIFT);
    frame();
    EXPECT_EQ(st().anchor, 2);
    EXPECT_EQ(st().caret, 14);
    // The selection shows the rest of line 0, the line-break marker and the start of line 1.
    EXPECT_EQ(selection_boxes().size(), 3u);
}

TEST_F(Viewer, WordAndLineDragsKeepTheFirstUnitBothWays) {
    text = "one two three\nfour five six\nseven eight";
    frame();
    frame();
    struct Case {
        int presses;
        double to_col;
        std::uint64_t to_row;
        std::int64_t anchor, caret;
    };
    const Case cases[] = {
        {2, 10.5, 0, 4, 13},  // word "two", dragged right into "three": word ends
        {2, 1.5, 0, 7, 0},    // dragged left into "one": word starts, "two" kept
        {3, 2.5, 1, 0, 27},   // line 0, dragged down: to the end of line 1
        {3, 2.5, 0, 13, 0},   // back onto line 0 itself: the line, from its end
    };
    for (const Case& c : cases) {
        response_viewer_free(key);
        frame();
        frame();
        const Vec2f origin = at(0, 5.5);
        press_at(origin);  // focuses
        // The first press only focuses, so c.presses - 1 more reach the word (2 in all) or the
        // line (3 in all); the button stays down for the drag.
        presses_held(origin, c.presses - 1);
        ui.move_mouse(at(c.to_row, c.to_col));
        frame();
        EXPECT_EQ(st().anchor, c.anchor) << c.presses << " presses to " << c.to_col;
        EXPECT_EQ(st().caret, c.caret) << c.presses << " presses to " << c.to_col;
        ui.release();
        frame();
    }
    // Line drag upward from line 1 keeps line 1 and extends to the start of line 0.
    response_viewer_free(key);
    frame();
    frame();
    const Vec2f l1 = at(1, 3.5);
    press_at(l1);
    presses_held(l1, 2);
    ui.move_mouse(at(0, 3.5));
    frame();
    EXPECT_EQ(st().anchor, 27);
    EXPECT_EQ(st().caret, 0);
    ui.release();
    frame();
}

TEST_F(Viewer, DragAboveScrollsUpOneRowPerFrameAndStopsAtTheTop) {
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    frame();
    frame();
    // Starts three rows down. A row is as high as the measured text rounded up to whole pixels, so
    // the scroll place lies on a row's edge and the checks below can compare exactly.
    st().scroll_y = 3 * std::ceil(ui.text_engine().measure_exact("0", PX, 400, 1, MONO - 1)[1]);
    frame();
    const double lh = row(4)->rect.y0 - row(3)->rect.y0;
    ASSERT_GT(lh, 0);
    ui.move_mouse(at(5, 2));
    ui.press();
    frame();
    const Box* content = child("rv_content");
    // The pointer stays 5 pixels inside the content box's top, which is enough to scroll up.
    ui.move_mouse({content->rect.x0 + 100, content->rect.y0 + 5});
    std::vector<double> seen;
    // The mouse does not move any more; each frame with the button held takes off one row: 3 rows
    // become 2, 1 and 0, and then it stays at 0 instead of going negative.
    for (int i = 0; i < 6; ++i) {
        frame();
        seen.push_back(st().scroll_y);
    }
    ui.release();
    frame();
    EXPECT_EQ(seen[0], 2 * lh);
    EXPECT_EQ(seen[1], lh);
    EXPECT_EQ(seen[2], 0);
    EXPECT_EQ(seen[5], 0);
    EXPECT_EQ(st().caret, 6);  // the end of "line 0", left of the pointer
}

// A press on the scrollbar's track jumps there, and the frame that shows the jump is the one
// timed as a scrollbar step; the thumb held still and let go moves nothing and is not timed.
TEST_F(Viewer, AScrollbarJumpIsTimedOnceAndAHeldThumbNotAtAll) {
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    frame();
    frame();
    const Box* vbar = child("rv_vbar");
    ASSERT_NE(vbar, nullptr);
    std::vector<std::string> timed;
    std::vector<double> place;
    // Notes for one frame the label of what was timed and the scroll place. A null label becomes
    // an empty string so that the lists can be compared.
    auto step = [&] {
        frame();
        const char* what = frame_time_last_noted();
        timed.push_back(what ? what : "");
        place.push_back(st().scroll_y);
    };
    // Three quarters down the track, in the middle of its width; the view must then land past half
    // of the scroll range.
    ui.move_mouse({(vbar->rect.x0 + vbar->rect.x1) / 2,
                   vbar->rect.y0 + 0.75f * (vbar->rect.y1 - vbar->rect.y0)});
    ui.press();
    step();  // the press moves the thumb
    step();  // the view follows
    step();  // held still
    ui.release();
    step();
    step();
    const std::vector<std::string> expected = {"", "response viewer scrollbar", "", "", ""};
    EXPECT_EQ(timed, expected);
    EXPECT_GT(place[1], 0.5 * st().axes[1].max);
    for (std::size_t i = 2; i < place.size(); ++i) EXPECT_EQ(place[i], place[1]) << i;
}

TEST_F(Viewer, WrappingNeverScrollsSideways) {
    text = std::string(3000, 'x') + "\nshort";
    options.wrap = true;
    frame();
    frame();
    const Box* content = child("rv_content");
    ui.move_mouse(at(0, 2));
    ui.press();
    frame();
    content = child("rv_content");
    // Three pixels from the right edge, the place that scrolls an unwrapped text sideways in the
    // second half of this test.
    ui.move_mouse({content->rect.x1 - 3, content->rect.y0 + 100});
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(st().scroll_x, 0);
    ui.release();
    frame();
    options.wrap = false;
    frame();
    frame();
    ui.move_mouse(at(0, 2));
    ui.press();
    frame();
    content = child("rv_content");
    ui.move_mouse({content->rect.x1 - 3, content->rect.y0 + 10});
    for (int i = 0; i < 4; ++i) frame();
    // Four frames at four columns each come to 16 columns; the 4 pixels of slack take up rounding.
    EXPECT_NEAR(st().scroll_x, std::round(4 * 4 * cw), 4);
    ui.release();
    frame();
}

TEST_F(Viewer, WrapOnAndOffShowTheSameLineInRowsOrOneClippedRow) {
    text = std::string(250, 'a') + "\n\n" + std::string(10, 'b');
    options.wrap = true;
    frame();
    frame();
    const std::int64_t c = st().index.wrap_columns;
    ASSERT_GT(c, 10);
    // Rounds up: with 100 columns, (250 + 99) / 100 gives 3 rows of 100, 100 and 50 letters. The
    // total is two more, one row for the empty line and one for the b's, here 5.
    const std::uint64_t rows_of_line0 = (250 + c - 1) / c;
    EXPECT_EQ(st().index.wrap_rows.back(), rows_of_line0 + 2);
    for (std::uint64_t r = 0; r < rows_of_line0; ++r) {
        ASSERT_NE(row(r), nullptr);
        EXPECT_EQ(row(r)->display_string,
                  std::string(static_cast<std::size_t>(std::min<std::int64_t>(
                                  c, 250 - static_cast<std::int64_t>(r) * c)),
                              'a'));
    }
    EXPECT_EQ(row(rows_of_line0 + 1)->display_string, std::string(10, 'b'));
    EXPECT_EQ(child("rv_hbar"), nullptr);
    // Without wrapping: one row per line, cut to the visible columns plus two.
    options.wrap = false;
    frame();
    frame();
    const Box* content = child("rv_content");
    // The width is cut to whole columns first: 97.5 columns would give 97 + 2 = 99 letters.
    EXPECT_EQ(row(0)->display_string.size(),
              static_cast<std::size_t>((content->rect.x1 - content->rect.x0) / cw) + 2);
    EXPECT_EQ(row(2)->display_string, std::string(10, 'b'));
    EXPECT_NE(child("rv_hbar"), nullptr);
}

TEST_F(Viewer, PressOnATabsSpacesGivesTheTabUntilTheDisplayPassesIt) {
    text = "a\tb";
    frame();
    frame();
    // Tab stops lie four columns apart here: the tab after "a" fills columns 1 to 3 and "b" stands
    // in column 4.
    EXPECT_EQ(row(0)->display_string, "a   b");
    struct Case {
        double col;
        std::int64_t offset;
    };
    // Offsets are those of the text: "a" is 0, the tab 1, "b" 2 and the end 3. Columns 1.3 to 3.4
    // lie on the three spaces drawn for the tab and give 1; 3.8 is nearer to column 4 and gives 2;
    // 4.7 is past the middle of "b" and gives the end.
    for (const Case& c :
         {Case{0.2, 0}, Case{1.3, 1}, Case{2.4, 1}, Case{3.4, 1}, Case{3.8, 2}, Case{4.7, 3}}) {
        response_viewer_free(key);
        frame();
        frame();
        press_at(at(0, c.col));
        EXPECT_EQ(st().caret, c.offset) << "column " << c.col;
    }
    ui_text_set_tab_width(8);
    frame();
    EXPECT_EQ(row(0)->display_string, "a       b");
}

TEST_F(Viewer, GutterHasOneDigitFor9LinesAndTwoFor10) {
    options.show_line_numbers = true;
    for (int lines : {9, 10}) {
        text.clear();
        // The text ends with a line break, and what follows it counts as a line: 8 breaks make 9
        // lines and 9 make 10.
        for (int i = 1; i < lines; ++i) text += "x\n";
        frame();
        frame();
        const Box* gutter = child("rv_gutter");
        ASSERT_NE(gutter, nullptr);
        const int digits = lines < 10 ? 1 : 2;
        // 16 pixels are added to the digits and the sum is rounded up; with 8.2 pixels a digit
        // that is 25 for one digit and 33 for two.
        EXPECT_EQ(gutter->rect.x1 - gutter->rect.x0, std::ceil(digits * cw + 16)) << lines;
        const Box* last = child("rv_num_" + std::to_string(lines - 1));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->display_string, std::to_string(lines));
    }
}

TEST_F(Viewer, EscapeHidesTheHighlightAndANewPressStartsAgain) {
    text = "first line\nsecond line\nthird";
    frame();
    frame();
    press_at(at(0, 1));
    ui.key(Scancode::A, {Scancode::LEFT_CTRL});
    frame();
    EXPECT_EQ(selection(), Sel(0, 28));
    EXPECT_FALSE(selection_boxes().empty());
    ui.key(Scancode::C, {Scancode::LEFT_CTRL});
    frame();
    EXPECT_EQ(ui.os().clipboard, text);
    // Emptied so that the next check sees the copy made by Ctrl+X and not the one from Ctrl+C.
    // Cutting copies and leaves the text as it is.
    ui.os().clipboard.clear();
    ui.key(Scancode::X, {Scancode::LEFT_CTRL});
    frame();
    EXPECT_EQ(ui.os().clipboard, text);
    ui.key(Scancode::ESCAPE);
    frame();
    EXPECT_FALSE(result.focused);
    EXPECT_TRUE(selection_boxes().empty());
    EXPECT_EQ(selection(), Sel(0, 28));  // kept
    press_at(at(1, 2.2));
    EXPECT_TRUE(result.focused);
    EXPECT_EQ(selection(), Sel(13, 13));
}

TEST_F(Viewer, APressElsewhereGivesUpTheFocus) {
    text = "abc";
    frame();
    frame();
    press_at(at(0, 1));
    EXPECT_TRUE(result.focused);
    press_at({797, 390});  // the vertical scrollbar's corner, outside the content box
    frame();
    EXPECT_FALSE(result.focused);
}

TEST_F(Viewer, RightToLeftLinesAreShownWholeWithoutWrapping) {
    const std::string arabic = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";  // five letters
    text = std::string(200, 'x') + "\n" + arabic + "\tx" + std::string(300, 'y');
    frame();
    frame();
    // The row holds the line whole, with the tab as a raw byte instead of spaces. A left-to-right
    // line is cut to what is visible, as row 0 shows after the scroll.
    EXPECT_EQ(row(1)->display_string, arabic + "\tx" + std::string(300, 'y'));
    st().scroll_x = 100 * cw;
    frame();
    EXPECT_EQ(row(1)->display_string, arabic + "\tx" + std::string(300, 'y'));
    EXPECT_LT(row(0)->display_string.size(), 200u);
    // Coloured by the JSON roles in plain byte offsets of the line.
    text = "{\n  \"ar\": \"" + arabic + "\",\n  \"b\": 1\n}";
    options.color_json = true;
    frame();
    frame();
    ASSERT_EQ(row(1)->display_string, "  \"ar\": \"" + arabic + "\",");
    ASSERT_FALSE(row(2)->text_color_spans.empty());
    // The Arabic in the line above takes two bytes a letter, and must not shift the spans of this
    // line.
    EXPECT_EQ(row(2)->text_color_spans[0].start, 2);
    ASSERT_FALSE(row(1)->text_color_spans.empty());
    EXPECT_EQ(row(1)->text_color_spans[0].start, 2);
    EXPECT_EQ(row(1)->text_color_spans[0].end, 6);
    options.color_json = false;
    text = std::string(200, 'x') + "\n" + arabic + "\tx" + std::string(300, 'y');
    // With wrapping no line is right-to-left.
    options.wrap = true;
    frame();
    frame();
    EXPECT_EQ(row(2)->display_string.find('\t'), std::string::npos);
    // Past 65,536 bytes a line is taken for left-to-right and cut to its visible columns.
    options.wrap = false;
    // 10 + 70,000 bytes go past the limit, so the Arabic at the start no longer keeps the line
    // whole.
    text = arabic + std::string(70000, 'z');
    frame();
    frame();
    EXPECT_LT(row(0)->display_string.size(), 1000u);
}

TEST_F(Viewer, JsonColoursFollowTheThemeWithoutLexingAgain) {
    text = "{\n  \"key\": \"value\",\n  \"n\": 12\n}";
    options.color_json = true;
    frame();
    frame();
    const Box* r1 = row(1);
    ASSERT_FALSE(r1->text_color_spans.empty());
    const auto key_color = json_role_color(JsonRole::Key, Theme::Light);
    EXPECT_EQ(r1->text_color_spans[0].start, 2);
    EXPECT_EQ(r1->text_color_spans[0].end, 7);
    EXPECT_EQ(r1->text_color_spans[0].fg, key_color);
    const std::size_t lexed_bytes = st().colors.bytes();
    // Both the setting and the active theme change. The next frame gives the same span its dark
    // colour, while the kept spans stay the same size.
    state.config.theme = Theme::Dark;
    theme_set_active(Theme::Dark);
    frame();
    EXPECT_EQ(row(1)->text_color_spans[0].fg, json_role_color(JsonRole::Key, Theme::Dark));
    EXPECT_EQ(st().colors.bytes(), lexed_bytes);
    EXPECT_TRUE(st().colors_valid);
    // A text without spans is kept lexed too; turning colours off frees them.
    text = "   ";
    frame();
    // Valid and empty together mean lexed with nothing found, which is not the same as not lexed
    // yet.
    EXPECT_TRUE(st().colors_valid);
    EXPECT_TRUE(st().colors.empty());
    options.color_json = false;
    text = "[1]";
    frame();
    EXPECT_FALSE(st().colors_valid);
    EXPECT_TRUE(row(0)->text_color_spans.empty());
}

// A fresh response (another generation of the text) starts at the top, with nothing
// selected; the same text growing keeps its place.
TEST_F(Viewer, AFreshTextStartsAtTheTop) {
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    options.generation = 1;
    settle();
    // Far past the end on purpose: the frame brings it back to the last possible place, which
    // bottom then holds.
    st().scroll_y = 1e12;
    st().scroll_x = 0;
    st().caret = st().anchor = 20;
    frame();
    const double bottom = st().scroll_y;
    ASSERT_GT(bottom, 1000);
    text += "more\n";
    frame();
    EXPECT_EQ(st().scroll_y, bottom) << "a grown text keeps its place";
    // Only the generation changes here, not the text, so it alone sends the view to the top and
    // clears the selection.
    options.generation = 2;
    frame();
    EXPECT_EQ(st().scroll_y, 0);
    EXPECT_EQ(st().caret, 0);
    EXPECT_EQ(st().anchor, 0);
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(row(0)->display_string, "line 0");
}

TEST_F(Viewer, GrowingTextExtendsAndANewGenerationRebuilds) {
    text = "aaaa\nbb";
    frame();
    text += "cc\ndd";
    frame();
    // The second piece goes on with the open last line: "bb" becomes "bbcc" from offset 5, and its
    // break at 9 makes the next line start at 10.
    EXPECT_EQ(st().index.line_starts, (std::vector<std::uint32_t>{0, 5, 10}));
    EXPECT_EQ(row(1)->display_string, "bbcc");
    // Another text of the same length under a new generation is indexed afresh.
    text = "a\nb\nc\nd\ne\nf";
    options.generation = 1;
    frame();
    EXPECT_EQ(rv_line_count(st().index), 6u);
    EXPECT_EQ(row(5)->display_string, "f");
}

TEST_F(Viewer, StatesAreFreedByOwnerAndTrimmedOldestFirst) {
    const std::int64_t owner_a = next_tab_serial(), owner_b = next_tab_serial();
    text = "x";
    const std::uint32_t keys[] = {ui_id("v1"), ui_id("v2"), ui_id("v3")};
    const std::int64_t owners[] = {owner_a, owner_a, owner_b};
    for (int i = 0; i < 3; ++i) {
        ResponseViewerOptions o;
        o.owner = owners[i];
        ui.frame([&] {
            ui_set_next_pref_width(size_px(200));
            ui_set_next_pref_height(size_px(100));
            draw_response_viewer(keys[i], &text, o);
        });
    }
    EXPECT_EQ(response_viewers_count(), 3u);
    response_viewers_free_owner(owner_a);
    EXPECT_EQ(response_viewers_count(), 1u);
    EXPECT_NE(rv_state_find(keys[2]), nullptr);
    // Drawing the fixture's viewer makes it the newer of the two states left, so trimming to one
    // drops the third key's.
    frame();  // the test viewer, drawn last
    response_viewers_trim(1);
    EXPECT_EQ(rv_state_find(keys[2]), nullptr);
    EXPECT_NE(rv_state_find(key), nullptr);
}

TEST_F(Viewer, EmptyTextShowsOneEmptyRowNumberedOne) {
    options.show_line_numbers = true;
    frame();
    frame();
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(row(0)->display_string, "");
    EXPECT_EQ(child("rv_num_0")->display_string, "1");
    // An empty text counts as one line, and no second row is built for it.
    EXPECT_EQ(row(1), nullptr);
}

TEST_F(Viewer, NilTextDrawsNothing) {
    // A null text is allowed: the call returns a result without a box and without focus.
    ui.frame([&] { result = draw_response_viewer(key, nullptr, options, loc); });
    EXPECT_EQ(result.box, nullptr);
    EXPECT_FALSE(result.focused);
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

class ViewerTabs : public testing::DataFolderTest {};

TEST_F(ViewerTabs, ClosingATabFreesItsViewers) {
    quarn::test::UiDriver ui{{400, 300}, quarn::test::DriverText::Real};
    set_action_hooks({response_viewers_free_owner});
    new_request_tab();
    new_request_tab();
    const std::string body = "{\"a\": 1}";
    for (const TabItem* t : {&state.tabs[0], &state.tabs[1]}) {
        ResponseViewerOptions o;
        // The tab's serial is the owner, as closing the tab frees viewers by that serial.
        o.owner = t->serial;
        ui.frame([&] {
            quarn::ui_set_next_pref_width(quarn::size_px(200));
            quarn::ui_set_next_pref_height(quarn::size_px(100));
            draw_response_viewer(
                quarn::ui_id_from(quarn::ui_id("tab"), t == &state.tabs[0] ? "a" : "b"), &body, o);
        });
    }
    EXPECT_EQ(response_viewers_count(), 2u);
    free_tab(0);
    EXPECT_EQ(response_viewers_count(), 1u);
    tabs_reset();
    EXPECT_EQ(response_viewers_count(), 0u);
    set_action_hooks({});
}

}  // namespace
}  // namespace tf

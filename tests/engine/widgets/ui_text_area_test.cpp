// The text area through the driver with both text engines: pointer and keys, editing and its
// line index, outside changes, the visible window and the cost of large texts.
#include <gtest/gtest.h>

#include <random>

#include "base/utf8.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "tests/engine/widgets/editing_fixture.h"

namespace quarn {
namespace {

using test::DriverText;

constexpr std::uint32_t EDIT_AREA_ID = 0x7E57;

bool valid_utf8(std::string_view s) {
    return tf::utf8_valid(s);
}

class TextAreaTest : public EditingTest {
protected:
    std::string text;
    TextAreaOptions options;
    TextAreaResult r;
    Rect place{10, 10, 410, 310};
    void build() {
        ui_set_next_fixed_x(place.x0);
        ui_set_next_fixed_y(place.y0);
        ui_set_next_pref_width(size_px(place.x1 - place.x0));
        ui_set_next_pref_height(size_px(place.y1 - place.y0));
        ui_set_next_font(MONO);
        r = ui_text_area(EDIT_AREA_ID, &text, options);
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    void frame() { ui->frame(fn()); }
    TextInputState& st() { return *ui_text_input_state_find(EDIT_AREA_ID); }
    int caret() { return st().edit.selection[0]; }
    int anchor() { return st().edit.selection[1]; }
    float line_height() { return std::ceil(te().measure_exact("0", 16, 400, 1, MONO_SLOT)[1]); }
    // The window point just right of byte i (which must lie on a line, not at a "\r").
    Vec2f at(int i) {
        TextInputState& s = st();
        int k = ui_text_area_line_of(&s, i);
        std::string_view line = ta_line_text(&s, text, k);
        float x = te().x_from_index(line, i - ta_line_start(&s, k), 16, 400, MONO_SLOT, false);
        Vec2f scroll = r.content->scroll_offset;
        return {place.x0 + x - scroll[0] + 1,
                place.y0 + (static_cast<float>(k) + 0.5f) * line_height() - scroll[1]};
    }
    void focus() {
        frame();
        frame();
        press_release({place.x1 - 20, place.y1 - 20}, fn());
        ASSERT_TRUE(r.focused);
        ui->advance_ms(1000);
    }
    void select(int caret, int anchor) {
        st().edit.selection[0] = caret;
        st().edit.selection[1] = anchor;
    }
    // After every frame: the index is a fresh scan, the text valid UTF-8, the layout cache is
    // for this text and never narrower than its widest line.
    void check_invariants(const char* what) {
        TextInputState& s = st();
        ASSERT_EQ(s.line_starts, fresh_scan(text)) << what;
        ASSERT_TRUE(valid_utf8(text)) << what;
        ASSERT_EQ(s.layout_signature, s.index_signature) << what;
        ASSERT_EQ(s.layout_lines_done, static_cast<int>(s.line_starts.size())) << what;
        float widest = 0;
        for (int k = 0; k < static_cast<int>(s.line_starts.size()); ++k)
            widest = std::max(
                widest, te().measure_exact(ta_line_text(&s, text, k), 16, 400, 1, MONO_SLOT)[0]);
        ASSERT_GE(s.widest_line + 0.01f, widest) << what;
    }
};

// A touchpad tap: press and release reach one frame. It focuses the area and places the
// caret like a press held across frames.
TEST_P(TextAreaTest, ATapWithinOneFrameFocusesAndPlacesTheCaret) {
    text = "first line\nsecond";
    frame();
    frame();
    ui->click_at(at(14));
    frame();
    EXPECT_TRUE(r.focused);
    EXPECT_EQ(caret(), 14);
    EXPECT_EQ(anchor(), 14);
}

TEST_P(TextAreaTest, PressesUpTo400MsApartMakeADoubleAndWordDragKeepsTheFirstWord) {
    text = "first line\nalpha beta_two gamma\nlast";
    focus();
    struct Case {
        int gap_ms;
        int caret, anchor;
    } cases[] = {{400, 17, 25}, {401, 19, 19}};
    for (const Case& c : cases) {
        ui->advance_ms(1000);
        press_release(at(19), fn());
        ui->advance_ms(c.gap_ms);
        press_release(at(19), fn());
        EXPECT_EQ(caret(), c.caret) << c.gap_ms;  // the drag step puts the caret at the start
        EXPECT_EQ(anchor(), c.anchor) << c.gap_ms;
    }
    ui->advance_ms(1000);
    press_release(at(19), fn());
    ui->move_mouse(at(19));
    ui->press();
    frame();
    ui->move_mouse(at(13));
    frame();
    EXPECT_EQ(caret(), 11);
    EXPECT_EQ(anchor(), 25);
    ui->move_mouse(at(28));
    frame();
    EXPECT_EQ(caret(), 31);
    EXPECT_EQ(anchor(), 17);
    ui->release();
    frame();
}

TEST_P(TextAreaTest, TriplePressSelectsTheLineWithoutItsLineBreak) {
    text = "one\r\ntwo words\nthree";
    focus();
    for (int i = 0; i < 3; ++i) {
        press_release(at(8), fn());
        ui->advance_ms(150);
    }
    // The drag step of the press frame leaves the caret at the line's start.
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(anchor(), 14);
    // The first line's "\r" belongs to it: the selection ends before the "\n" only.
    for (int i = 0; i < 3; ++i) {
        press_release(at(1), fn());
        ui->advance_ms(150);
    }
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(anchor(), 4);
}

TEST_P(TextAreaTest, EditsWithin300MsUndoAsOneStep) {
    struct Case {
        int gap_ms;
        const char* after_undo;
    } cases[] = {{299, "x\n"}, {301, "x\na"}};
    for (const Case& c : cases) {
        text = "x\n";
        focus();
        st().edit.undo.clear();
        ui->type("a");
        frame();
        ui->advance_ms(c.gap_ms);
        ui->type("b");
        frame();
        ASSERT_EQ(text, "x\nab");
        ctrl(Scancode::Z);
        frame();
        EXPECT_EQ(text, c.after_undo) << c.gap_ms;
        EXPECT_TRUE(r.changed);
        ctrl(Scancode::Y);
        frame();
        EXPECT_EQ(text, "x\nab") << c.gap_ms;
        EXPECT_EQ(st().line_starts, fresh_scan(text));
        ui->advance_ms(1000);
    }
}

TEST_P(TextAreaTest, PasteIsCutAtTheLimitAfterTheSelectionFreesItsRunes) {
    options.max_len = 6;
    text = "ab\néd";
    focus();
    ui->os().clipboard = "1\n2345";
    select(6, 3);  // "éd" selected: two runes freed, 5 - 2 runes used, room for three
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "ab\n1\n2");
    EXPECT_EQ(st().line_starts, fresh_scan(text));
}

// A clipboard that announces text but gives none: Ctrl+A, Ctrl+V keeps the text (it does not
// empty it), and the problem is reported; a Cut whose copy fails keeps the selection's text.
TEST_P(TextAreaTest, AFailedClipboardChangesNothing) {
    static std::vector<std::pair<ClipboardProblem, std::string>> problems;
    problems.clear();
    set_clipboard_problem_handler([](ClipboardProblem p, std::string_view detail) {
        problems.emplace_back(p, std::string(detail));
    });
    text = "{\"keep\": \"€\"}";
    focus();
    ui->os().clipboard_read_failure = "no answer";
    ctrl(Scancode::A);
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "{\"keep\": \"€\"}");
    EXPECT_FALSE(r.changed);
    ui->os().clipboard_read_failure.clear();
    ui->os().clipboard = "old";
    ui->os().clipboard_copy_failure = "too large";
    ctrl(Scancode::X);
    frame();
    EXPECT_EQ(text, "{\"keep\": \"€\"}");
    EXPECT_EQ(ui->os().clipboard, "old");
    using P = std::pair<ClipboardProblem, std::string>;
    EXPECT_EQ(problems, (std::vector<P>{{ClipboardProblem::ReadFailed, "no answer"},
                                        {ClipboardProblem::CopyFailed, "too large"}}));
    set_clipboard_problem_handler(nullptr);
    ui->os().clipboard_copy_failure.clear();
}

// A clipboard owner slow to answer: Ctrl+V holds no frame. What is typed meanwhile goes in,
// and the text lands at the caret when the answer comes, as one change of that frame; when
// the area has lost the focus by then the text is dropped and the drop reported; a read
// that fails after the wait changes nothing and is reported.
TEST_P(TextAreaTest, APasteWhoseOwnerAnswersLateLandsBeforeWhatWasTypedAfterIt) {
    static std::vector<ClipboardProblem> problems;
    problems.clear();
    set_clipboard_problem_handler(
        [](ClipboardProblem p, std::string_view) { problems.push_back(p); });
    ui->os().clipboard_answers_later = true;
    struct Case {
        const char* name;
        bool click_away;      // a click outside the area while the paste waits
        const char* failure;  // the read fails instead of answering
        const char* text;
        std::vector<ClipboardProblem> problems;
    } cases[] = {
        {"answered", false, "", "abcXYZde", {}},
        {"focus gone", true, "", "abc", {ClipboardProblem::TypingDropped}},
        {"owner gave up",
         false,
         "the owner stopped answering",
         "abcde",
         {ClipboardProblem::ReadFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        text = "abc";
        ui_state.text_focus_id = 0;
        focus();
        ui->os().clipboard = "XYZ";
        ctrl(Scancode::V);
        frame();
        EXPECT_EQ(text, "abc");
        EXPECT_EQ(ui_state.paste_waiting_id, EDIT_AREA_ID);
        // The frames go on: what is typed while the paste waits waits behind it.
        ui->type("de");
        frame();
        EXPECT_EQ(text, "abc");
        if (c.click_away) {
            ui->click_at({700, 500});
            frame();
            ASSERT_FALSE(r.focused);
        }
        ui->os().clipboard_read_failure = c.failure;
        ui->os().answer_paste_read();
        bool changed = false;
        ui->frame([&] {
            build();
            changed |= r.changed;
        });
        frame();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(changed, !c.click_away);
        EXPECT_EQ(ui_state.paste_waiting_id, 0u);
        EXPECT_EQ(problems, c.problems);
        if (!c.click_away && !*c.failure) {
            EXPECT_EQ(caret(), static_cast<int>(text.size()));
            EXPECT_EQ(st().line_starts, fresh_scan(text));
        }
        ui->os().clipboard_read_failure.clear();
    }
    ui->os().clipboard_answers_later = false;
    set_clipboard_problem_handler(nullptr);
}

TEST_P(TextAreaTest, FilterAppliesToTypedAndPastedTextNotToEnterOrTab) {
    options.filter = digits_only;
    focus();
    ui->type("a1b2");
    ui->key(Scancode::ENTER);
    ui->key(Scancode::TAB);
    frame();
    EXPECT_EQ(text, "12\n\t");
    ui->os().clipboard = "x9\ny";
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "12\n\t9");
    options.insert_spaces = true;
    ui->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
    frame();
    EXPECT_EQ(text, "12\n\t9" + std::string(static_cast<std::size_t>(te().tab_width()), ' '));
    EXPECT_TRUE(ui_state.tab_captured);
}

TEST_P(TextAreaTest, AltGrCharactersAreTypedAndShortcutsInsertNoLetter) {
    keyboard_map_update_from(german_layout, nullptr);
    focus();
    const std::initializer_list<Scancode> right_alt{Scancode::RIGHT_ALT};
    const std::initializer_list<Scancode> ctrl_alt{Scancode::LEFT_CTRL, Scancode::LEFT_ALT};
    for (auto mods : {right_alt, ctrl_alt}) {
        text.clear();
        for (const char* c : {"@", "{", "[", "]", "}", "\\", "|", "~"}) type_with(c, mods);
        frame();
        EXPECT_EQ(text, "@{[]}\\|~");
    }
    ctrl(Scancode::A);
    ctrl(Scancode::C);
    ctrl(Scancode::END);
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "@{[]}\\|~@{[]}\\|~");
}

TEST_P(TextAreaTest, KeysMoveByLineWordAndPage) {
    text = "short\nmuch longer line\nx\n\nend";
    focus();
    struct Case {
        int caret;
        Scancode key;
        std::initializer_list<Scancode> mods;
        int want_caret, want_anchor;
    } cases[] = {
        {14, Scancode::UP, {}, 5, 5},  // column kept, clamped to the shorter line
        {3, Scancode::DOWN, {}, 9, 9},
        {3, Scancode::UP, {}, 0, 0},       // first line: to 0
        {27, Scancode::DOWN, {}, 29, 29},  // last line: to the end
        {8, Scancode::END, {}, 22, 22},
        {8, Scancode::HOME, {Scancode::LEFT_SHIFT}, 6, 8},
        {8, Scancode::END, {Scancode::LEFT_CTRL}, 29, 29},
        {17, Scancode::RIGHT, {Scancode::LEFT_CTRL}, 22, 22},
        {17, Scancode::LEFT, {Scancode::LEFT_CTRL}, 11, 11},
        {2, Scancode::PAGE_DOWN, {}, 28, 28},  // a page is more than the five lines
        {28, Scancode::PAGE_UP, {Scancode::LEFT_SHIFT}, 2, 28},
    };
    for (const Case& c : cases) {
        select(c.caret, c.caret);
        st().preferred_x = -1;
        key(c.key, c.mods);
        frame();
        EXPECT_EQ(caret(), c.want_caret) << c.caret << " " << enum_name(c.key);
        EXPECT_EQ(anchor(), c.want_anchor) << c.caret << " " << enum_name(c.key);
    }
    // Up and Down across lines keep the column of the first move.
    select(20, 20);
    st().preferred_x = -1;
    key(Scancode::DOWN);
    key(Scancode::DOWN);
    key(Scancode::UP);
    key(Scancode::UP);
    frame();
    EXPECT_EQ(caret(), 20);
}

// A button acting on the press that asks for the area's focus, drawn before it in the same
// frame: that press, outside the area, must not take the requested focus away again.
TEST_P(TextAreaTest, AFocusRequestMadeByThisFramesPressKeepsTheFocus) {
    text = "hello";
    place = {10, 100, 410, 300};
    auto with_button = [&] {
        ui_set_next_fixed_x(10);
        ui_set_next_fixed_y(10);
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(30));
        Box* button = ui_create_box_with_id(Flag::MouseClickable, 0x7A);
        if (ui_signal_from_box(button).pressed()) ui_focus_text_input(EDIT_AREA_ID, true);
        build();
    };
    ui->frame(with_button);
    ui->move_mouse({60, 25});
    ui->press();
    ui->frame(with_button);
    ui->release();
    ui->frame(with_button);
    EXPECT_TRUE(r.focused);
    ui->type("bye");
    ui->frame(with_button);
    EXPECT_EQ(text, "bye");  // the whole text was selected
}

// A click on nothing drops the text focus but leaves the keyboard focus on the area: typed
// text, Space or Enter then takes the text focus back where the caret was, and no typed
// character is lost (Enter, being a key of the area, also breaks the line).
TEST_P(TextAreaTest, TheKeyboardTakesTheTextFocusBackAndKeepsEveryTypedCharacter) {
    struct Case {
        const char* name;
        std::function<void(test::UiDriver&)> keys;
        const char* text;
    } cases[] = {
        {"letters, Space and a letter",
         [](test::UiDriver& d) {
             d.type("d");
             d.type("e");
             d.key_down(Scancode::SPACE);
             d.type(" ");
             d.key_up(Scancode::SPACE);
             d.type("f");
         },
         "abcde f"},
        {"Space",
         [](test::UiDriver& d) {
             d.key_down(Scancode::SPACE);
             d.type(" ");
             d.key_up(Scancode::SPACE);
         },
         "abc "},
        {"Enter, then a letter",
         [](test::UiDriver& d) {
             d.key(Scancode::ENTER);
             d.type("g");
         },
         "abc\ng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text = "";
        ui_state.text_focus_id = 0;
        focus();
        ui->type("abc");
        frame();
        ASSERT_EQ(text, "abc");
        // A click on an empty part of the window, then the pointer back over the area.
        ui->click_at({700, 500});
        frame();
        ASSERT_FALSE(r.focused);
        ASSERT_EQ(ui_state.focus_key, r.box->key);
        ui->move_mouse(at(0));
        frame();
        c.keys(*ui);
        frame();
        EXPECT_TRUE(r.focused);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caret(), static_cast<int>(text.size()));
        EXPECT_EQ(anchor(), caret());
    }
}

TEST_P(TextAreaTest, CrLfLinesEndBeforeTheCarriageReturn) {
    text = "ab\r\ncd";
    focus();
    select(1, 1);
    key(Scancode::END);
    frame();
    EXPECT_EQ(caret(), 3);                       // between "\r" and "\n"
    ASSERT_NE(ui->find_by_text("ab"), nullptr);  // the "\r" is not drawn
}

TEST_P(TextAreaTest, ReadOnlyMovesAndCopiesButNeverEdits) {
    options.read_only = true;
    text = "abc\ndef";
    focus();
    ui->type("x");
    ui->key(Scancode::ENTER);
    ui->key(Scancode::BACKSPACE);
    ctrl(Scancode::A);
    ctrl(Scancode::X);
    frame();
    EXPECT_EQ(text, "abc\ndef");
    EXPECT_EQ(ui->os().clipboard, "abc\ndef");
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.caret, nullptr);
    EXPECT_FALSE(r.selection_boxes.empty());
}

TEST_P(TextAreaTest, RandomEditsKeepTheIndexTheTextAndTheCache) {
    text = "Grüße\r\nline two\nemoji 😀 here\n\nend";
    focus();
    std::mt19937 rng(7);
    const char* typed[] = {"a", "é", "€", "😀", " ", "word"};
    const char* pasted[] = {"x\r\ny", "\n\n", "ü\nü", "plain"};
    struct Key {
        Scancode key;
        std::initializer_list<Scancode> mods;
    };
    const Key keys[] = {{Scancode::ENTER, {}},
                        {Scancode::BACKSPACE, {}},
                        {Scancode::DELETE, {}},
                        {Scancode::BACKSPACE, {Scancode::LEFT_CTRL}},
                        {Scancode::DELETE, {Scancode::LEFT_CTRL}},
                        {Scancode::LEFT, {Scancode::LEFT_SHIFT}},
                        {Scancode::UP, {}},
                        {Scancode::DOWN, {Scancode::LEFT_SHIFT}},
                        {Scancode::X, {Scancode::LEFT_CTRL}},
                        {Scancode::Z, {Scancode::LEFT_CTRL}},
                        {Scancode::Y, {Scancode::LEFT_CTRL}},
                        {Scancode::HOME, {Scancode::LEFT_SHIFT}}};
    for (int step = 0; step < 400; ++step) {
        const int events = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int e = 0; e < events; ++e) {
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
                case 0:
                    ui->type(typed[std::uniform_int_distribution<int>(0, 5)(rng)]);
                    break;
                case 1: {
                    ui->os().clipboard = pasted[std::uniform_int_distribution<int>(0, 3)(rng)];
                    ctrl(Scancode::V);
                    break;
                }
                default: {
                    const Key& k = keys[std::uniform_int_distribution<int>(0, 11)(rng)];
                    key(k.key, k.mods);
                }
            }
        }
        ui->advance_ms(std::uniform_int_distribution<int>(100, 500)(rng));
        // A frame takes one change per key, so the step's keys may take several frames:
        // each frame's report is checked against the text before that frame.
        do {
            const std::string before = text;
            ui->one_frame(fn());
            check_invariants(("step " + std::to_string(step)).c_str());
            // The reported range covers every byte that changed.
            if (r.changed) {
                const auto s0 = static_cast<std::size_t>(r.edit_start);
                const auto old_end = static_cast<std::size_t>(r.edit_old_end);
                const auto new_end = static_cast<std::size_t>(r.edit_new_end);
                ASSERT_LE(s0, old_end);
                ASSERT_LE(s0, new_end);
                ASSERT_LE(old_end, before.size());
                ASSERT_EQ(before.size() - old_end, text.size() - new_end) << "step " << step;
                EXPECT_EQ(before.substr(0, s0), text.substr(0, s0)) << "step " << step;
                EXPECT_EQ(before.substr(old_end), text.substr(new_end)) << "step " << step;
            } else {
                EXPECT_EQ(before, text) << "step " << step;
            }
            if (HasFatalFailure()) return;
        } while (os_event_queue().size() > 0);
    }
}

// Typing, deleting and pasting over a selection report just the bytes they touched.
TEST_P(TextAreaTest, ChangedRangeIsTheEditedBytes) {
    text = "abcdef\nghij";
    focus();
    struct Step {
        int caret, anchor;
        const char* typed;  // typed text, or nullptr for Backspace
        std::int64_t start, old_end, new_end;
    } steps[] = {
        {2, 2, "X", 2, 2, 3},             // "abXcdef"
        {5, 5, nullptr, 4, 5, 4},         // Backspace after 'd'
        {1, 4, "\u00FC\u00FC", 1, 4, 5},  // over "bXc"
    };
    for (const Step& st_ : steps) {
        select(st_.caret, st_.anchor);
        if (st_.typed) {
            ui->type(st_.typed);
        } else {
            key(Scancode::BACKSPACE, {});
        }
        frame();
        ASSERT_TRUE(r.changed);
        EXPECT_EQ(r.edit_start, st_.start);
        EXPECT_EQ(r.edit_old_end, st_.old_end);
        EXPECT_EQ(r.edit_new_end, st_.new_end);
    }
}

TEST_P(TextAreaTest, SameLengthOutsideEditShowsOnTheNextFrame) {
    // 40 short lines; the "\n" turned into "x" lies far from the sampled bytes.
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i % 10) + "\n";
    frame();
    frame();
    const int lines_before = static_cast<int>(st().line_starts.size());
    const std::size_t at = 9 * 7 + 6;  // the "\n" ending line 9, between two samples
    ASSERT_EQ(text[at], '\n');
    ASSERT_EQ(ui_text_area_signature(text), [&] {
        std::string t = text;
        t[at] = 'x';
        return ui_text_area_signature(t);
    }());  // the signature alone cannot see it
    text[at] = 'x';
    options.buffer_version = 1;
    frame();
    EXPECT_EQ(static_cast<int>(st().line_starts.size()), lines_before - 1);
    EXPECT_EQ(st().line_starts, fresh_scan(text));
    EXPECT_NE(ui->find_by_text("line 9xline 0"), nullptr);
    // Another buffer for the same id counts as an outside change too.
    std::string other = text;
    other[at] = '\n';
    ui->frame([&] {
        ui_set_next_pref_width(size_px(400));
        ui_set_next_pref_height(size_px(300));
        r = ui_text_area(EDIT_AREA_ID, &other, options);
    });
    EXPECT_EQ(st().line_starts, fresh_scan(other));
}

// A text given to the area with an index built where it was made: the area takes the index
// when it is tagged with the text's version and fits the text, and builds its own otherwise.
TEST_P(TextAreaTest, AnIndexBuiltWithTheTextIsTakenOnlyForThatText) {
    std::string first;
    for (int i = 0; i < 300; ++i) first += "line " + std::to_string(i) + "\n";
    text = first;
    options.buffer_version = 1;
    frame();
    const struct Case {
        const char* name;
        std::string text;       // the buffer's new text
        std::string built_for;  // the text the index was built for
        std::uint64_t tag;      // the version the index was built for
        std::uint64_t version;  // the buffer's new version
        bool taken;
        bool scanned;  // the area scanned the text itself
    } cases[] = {
        {"built for the new text", first + "more\nlines\n", first + "more\nlines\n", 2, 2, true,
         false},
        {"tagged with an older version", first + "x\n", first + "x\n", 2, 3, false, true},
        {"built for a text changed since", first + "changed\n", first + "chang\n\n", 4, 4, false,
         true},
        {"untagged", first + "y\n", first + "y\n", 0, 5, false, true},
        {"the text the area already holds", first + "y\n", first + "y\n", 5, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text = c.text;
        options.buffer_version = c.version;
        tf::LineIndex index = tf::line_index_build(c.built_for, c.tag);
        options.line_index = &index;
        const std::uint64_t before = ui_text_area_index_builds();
        frame();
        const bool rebuilt = ui_text_area_index_builds() != before;
        EXPECT_EQ(index.starts.empty(), c.taken);
        // Either way the area holds the index of its text; it scanned only what it did not take.
        EXPECT_EQ(st().line_starts, fresh_scan(text));
        EXPECT_EQ(st().index_signature, ui_text_area_signature(text));
        EXPECT_EQ(rebuilt, c.scanned);
        options.line_index = nullptr;
    }
    // The text shows with the index taken, and an edit after it splices it as ever.
    text = "one\ntwo\ntail";
    options.buffer_version = 6;
    tf::LineIndex index = tf::line_index_build(text, 6);
    options.line_index = &index;
    frame();
    options.line_index = nullptr;
    EXPECT_TRUE(index.starts.empty());
    EXPECT_NE(ui->find_by_text("tail"), nullptr);
    focus();
    ctrl(Scancode::END);
    frame();
    key(Scancode::ENTER);
    ui->type("end");
    frame();
    EXPECT_EQ(text, "one\ntwo\ntail\nend");
    EXPECT_EQ(st().line_starts, fresh_scan(text));
}

TEST_P(TextAreaTest, OutsideChangeClampsTheSelectionToCodePointStarts) {
    text = "ab";
    focus();
    ctrl(Scancode::END);
    frame();
    text = "€€";  // 6 bytes; the caret at 2 now falls inside the first "€"
    options.buffer_version = 2;
    frame();
    EXPECT_EQ(caret(), 0);
    ui->type("x");
    frame();
    EXPECT_EQ(text, "x€€");
    EXPECT_TRUE(valid_utf8(text));
}

TEST_P(TextAreaTest, VisibleRangeIsClampedToTheCurrentText) {
    EXPECT_FALSE(ui_text_area_visible_range(EDIT_AREA_ID).ok);
    text.clear();
    frame();
    TextAreaVisibleRange empty = ui_text_area_visible_range(EDIT_AREA_ID);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.start, 0);
    EXPECT_EQ(empty.end, 0);
    for (int i = 0; i < 1000; ++i) text += "l€ne\n";
    frame();
    frame();
    TextAreaVisibleRange vr = ui_text_area_visible_range(EDIT_AREA_ID);
    EXPECT_TRUE(vr.ok);
    EXPECT_EQ(vr.start, 0);
    const int rows = st().visible_last;
    EXPECT_EQ(vr.end, (rows + 201) * 7);
    // Before the area is built again, the caller shortens the buffer (the end is clamped),
    // then replaces it by one where the old end falls inside a code point (moved to its
    // start). The form without text reads the buffer itself.
    text.resize(70);
    EXPECT_EQ(ui_text_area_visible_range(EDIT_AREA_ID).end, 70);
    text.clear();
    while (static_cast<int>(text.size()) < vr.end + 10) text += "\u20AC";
    const int want = vr.end / 3 * 3;
    TextAreaVisibleRange moved = ui_text_area_visible_range(EDIT_AREA_ID, text);
    EXPECT_EQ(moved.end, want);
    EXPECT_EQ(moved.start, 0);
}

// An area taller than the part of it a scroll column shows: the column follows the caret
// into its padded view in the frame the caret moves, whether typed down, moved back up, or
// typed into after the wheel took the area away.
TEST_P(TextAreaTest, AScrollColumnAroundTheAreaKeepsTheCaretLineInView) {
    constexpr float PAD = 24;
    const Rect column{10, 10, 410, 170};  // 112 px between the paddings
    Box* scroll = nullptr;
    auto build_in_column = [&] {
        ui_set_next_fixed_x(column.x0);
        ui_set_next_fixed_y(column.y0);
        ui_set_next_pref_width(size_px(column.x1 - column.x0));
        ui_set_next_pref_height(size_px(column.y1 - column.y0));
        ui_set_next_layout_axis(Axis::Y);
        ui_set_next_padding({PAD, PAD, PAD, PAD});
        scroll = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY, 0xC01);
        push_parent(scroll);
        ui_spacer(size_px(60));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(240));
        ui_set_next_font(MONO);
        ui_set_next_padding({8, 8, 8, 8});
        r = ui_text_area(EDIT_AREA_ID, &text, options);
        pop_parent();
    };
    auto caret_line = [&] {
        TextInputState& s = st();
        const int k = ui_text_area_line_of(&s, caret());
        const float y = r.content->rect.y0 + 8 + static_cast<float>(k) * line_height() -
                        static_cast<float>(s.scroll_y);
        return std::pair{y, y + line_height()};
    };
    auto in_view = [&](const char* what) {
        const auto [y0, y1] = caret_line();
        EXPECT_GE(y0, scroll->rect.y0 + PAD) << what;
        EXPECT_LE(y1, scroll->rect.y1 - PAD) << what;
        EXPECT_GE(y0, r.content->rect.y0) << what;  // and inside the area's own view
        EXPECT_LE(y1, r.content->rect.y1) << what;
    };
    ui->frame(build_in_column);
    ui->frame(build_in_column);
    press_release({column.x0 + 100, r.content->rect.y0 + 12}, build_in_column);
    ASSERT_TRUE(r.focused);
    for (int i = 1; i <= 15; ++i) {
        ui->type("line " + std::to_string(i));
        key(Scancode::ENTER);
        ui->frame(build_in_column);
        in_view(("typed line " + std::to_string(i)).c_str());
    }
    EXPECT_GT(scroll->scroll_offset[1], 0);
    // Back to the first line: the column follows it up.
    ctrl(Scancode::HOME);
    ui->frame(build_in_column);
    in_view("at the start");
    // The wheel takes the area out of view; a letter typed at the end brings its line back.
    ctrl(Scancode::END);
    ui->frame(build_in_column);
    ui->move_mouse({column.x0 + 100, column.y0 + 30});
    for (int i = 0; i < 20; ++i) {
        ui->wheel({0, 1});
        ui->frame(build_in_column);
    }
    EXPECT_EQ(scroll->scroll_offset[1], 0);
    ui->type("x");
    ui->frame(build_in_column);
    in_view("typed after the wheel");
    EXPECT_EQ(text.substr(text.size() - 1), "x");
    // A caret that only blinks moves nothing: the wheel's offset stays.
    ui->wheel({0, 1});
    ui->frame(build_in_column);
    const float kept = scroll->scroll_offset[1];
    ui->advance_ms(600);
    ui->frame(build_in_column);
    EXPECT_EQ(scroll->scroll_offset[1], kept);
}

INSTANTIATE_TEST_SUITE_P(Engines, TextAreaTest,
                         ::testing::Values(DriverText::Fixed, DriverText::Real), engine_name);

}  // namespace
}  // namespace quarn

// The single-line input through the driver with both text engines: focus, multi-press and
// drag selection, keys, clipboard, undo grouping, limits, filters, masking, AltGr text.
#include <gtest/gtest.h>

#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/engine/widgets/editing_fixture.h"

namespace quarn {
namespace {

using test::DriverText;

constexpr std::uint32_t INPUT_ID = 0xABCD;
constexpr std::uint32_t OTHER_ID = 0xBEEF;

class LineInputTest : public EditingTest {
protected:
    std::string text;
    TextInputOptions options;
    TextInputResult r;
    // The input at (20, 20), 400 x 30, as a screen would place it.
    void build() {
        ui_set_next_fixed_x(20);
        ui_set_next_fixed_y(20);
        ui_set_next_pref_width(size_px(400));
        ui_set_next_pref_height(size_px(30));
        r = ui_text_input(INPUT_ID, &text, options);
    }
    // A second input below the first, at (20, 100).
    static TextInputResult build_other(std::string* other) {
        ui_set_next_fixed_x(20);
        ui_set_next_fixed_y(100);
        ui_set_next_pref_width(size_px(400));
        ui_set_next_pref_height(size_px(30));
        return ui_text_input(OTHER_ID, other, {});
    }
    std::function<void()> fn() {
        return [this] { build(); };
    }
    void frame() { ui->frame(fn()); }
    TextInputState& st() { return *ui_text_input_state_find(INPUT_ID); }
    int caret() { return st().edit.selection[0]; }
    int anchor() { return st().edit.selection[1]; }
    // The window point over byte index i of the shown text (just right of its edge).
    Vec2f at(int i) {
        std::string_view shown = options.masked ? ui_text_input_mask_string(text, options.mask_rune)
                                                : std::string_view(text);
        float x = te().x_from_index(shown, i, 16, 400, -1, false);
        return {20 + x - r.box->scroll_offset[0] + 1, 35};
    }
    // Clicks to focus, then puts the caret at the end.
    void focus() {
        frame();
        press_release({410, 35}, fn());
        ASSERT_TRUE(r.focused);
        ui->advance_ms(1000);
    }
};

// A touchpad tap: press and release reach one frame. It focuses the input and places the
// caret like a press held across frames.
TEST_P(LineInputTest, ATapWithinOneFrameFocusesAndPlacesTheCaret) {
    text = "alpha beta";
    frame();
    frame();
    ui->click_at(at(3));
    frame();
    EXPECT_TRUE(r.focused);
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(anchor(), 3);
}

TEST_P(LineInputTest, PressesUpTo400MsApartMakeADoubleAndWordDragKeepsTheFirstWord) {
    text = "alpha beta_two gamma";
    focus();
    struct Case {
        int gap_ms;
        int caret, anchor;
    } cases[] = {{400, 14, 6}, {401, 8, 8}};
    for (const Case& c : cases) {
        ui->advance_ms(1000);
        press_release(at(8), fn());
        ui->advance_ms(c.gap_ms);
        press_release(at(8), fn());
        EXPECT_EQ(caret(), c.caret) << c.gap_ms;
        EXPECT_EQ(anchor(), c.anchor) << c.gap_ms;
    }
    // A double press, then a drag left and right: whole words, the first kept.
    ui->advance_ms(1000);
    press_release(at(8), fn());
    ui->advance_ms(100);
    ui->move_mouse(at(8));
    ui->press();
    frame();
    ui->move_mouse(at(2));
    frame();
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(anchor(), 14);
    ui->move_mouse(at(17));
    frame();
    EXPECT_EQ(caret(), 20);
    EXPECT_EQ(anchor(), 6);
    ui->release();
    frame();
}

// A click read in one pump, as xdotool and a touchpad tap give it: the input still sees the
// press, takes the focus and places the caret where the pointer was.
TEST_P(LineInputTest, AClickReadInOneFrameFocusesAndPlacesTheCaret) {
    text = "alpha beta";
    frame();
    ASSERT_FALSE(r.focused);
    ui->click_at(at(3));
    frame();
    EXPECT_TRUE(r.focused);
    EXPECT_EQ(ui_state.text_focus_id, INPUT_ID);
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(anchor(), 3);
    // Two whole clicks in one frame are a double press (the word), not one click nor three.
    ui->advance_ms(1000);
    ui->click_at(at(7));
    ui->click_at(at(7));
    frame();
    EXPECT_EQ(caret(), 10);
    EXPECT_EQ(anchor(), 6);
}

// Keys pressed and released within one frame, twice the same key: every letter is typed, in
// order, all in that frame.
TEST_P(LineInputTest, KeysPressedAndReleasedInOneFrameTypeEveryLetter) {
    text = "";
    focus();
    for (const char* letter : {"a", "a", "b", "a"}) {
        const Scancode s = letter[0] == 'a' ? Scancode::A : Scancode::B;
        ui->key_down(s);
        ui->type(letter);
        ui->key_up(s);
    }
    ui->one_frame(fn());
    EXPECT_EQ(text, "aaba");
    EXPECT_EQ(caret(), 4);
}

TEST_P(LineInputTest, TheKeyboardTakesTheTextFocusBackWithTheCaretAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(test::UiDriver&)> keys;
        const char* text;
        bool submitted;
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
         "abcde f", false},
        {"Space",
         [](test::UiDriver& d) {
             d.key_down(Scancode::SPACE);
             d.type(" ");
             d.key_up(Scancode::SPACE);
         },
         "abc ", false},
        {"Enter, then a letter",
         [](test::UiDriver& d) {
             d.key(Scancode::ENTER);
             d.type("g");
         },
         "abcg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text = "";
        ui_state.text_focus_id = 0;
        focus();
        ui->type("abc");
        frame();
        ASSERT_EQ(text, "abc");
        // The pointer rests over the start of the text after a click on nothing.
        ui->click_at({700, 500});
        frame();
        ASSERT_FALSE(r.focused);
        ASSERT_EQ(ui_state.focus_key, r.box->key);
        ui->move_mouse(at(0));
        frame();
        bool submitted = false;
        c.keys(*ui);
        ui->frame([&] {
            build();
            submitted |= r.submitted;
        });
        EXPECT_TRUE(r.focused);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(caret(), static_cast<int>(text.size()));
        EXPECT_EQ(anchor(), caret());
        EXPECT_EQ(submitted, c.submitted);
    }
}

TEST_P(LineInputTest, TriplePressSelectsTheLineWithoutItsLineBreak) {
    text = "one two\nthree";
    focus();
    for (int i = 0; i < 3; ++i) {
        press_release(at(5), fn());
        ui->advance_ms(200);
    }
    EXPECT_EQ(caret(), 7);
    EXPECT_EQ(anchor(), 0);
    // A fourth press starts over as a single press.
    press_release(at(5), fn());
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(anchor(), 5);
}

TEST_P(LineInputTest, EditsWithin300MsUndoAsOneStep) {
    struct Case {
        int gap_ms;
        const char* after_undo;
    } cases[] = {{299, ""}, {301, "a"}};
    for (const Case& c : cases) {
        text.clear();
        focus();
        st().edit.undo.clear();
        ui->type("a");
        frame();
        ui->advance_ms(c.gap_ms);
        ui->type("b");
        frame();
        ASSERT_EQ(text, "ab");
        ctrl(Scancode::Z);
        frame();
        EXPECT_EQ(text, c.after_undo) << c.gap_ms;
        ui->key(Scancode::Z, {Scancode::LEFT_CTRL, Scancode::LEFT_SHIFT});
        frame();
        EXPECT_EQ(text, "ab") << c.gap_ms;
        ui->advance_ms(1000);
    }
}

TEST_P(LineInputTest, PasteIsCutAtTheLimitAfterTheSelectionFreesItsRunes) {
    options.max_len = 5;
    text = "aéc";
    focus();
    ui->os().clipboard = "12345";
    st().edit.selection[0] = 5;  // "éc" selected: two runes freed
    st().edit.selection[1] = 1;
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "a1234");
    EXPECT_TRUE(r.changed);
    ui->type("x");
    frame();
    EXPECT_EQ(text, "a1234");
    EXPECT_FALSE(r.changed);
}

TEST_P(LineInputTest, FilterAppliesToTypedAndPastedText) {
    options.filter = digits_only;
    focus();
    ui->type("a1b2");
    frame();
    EXPECT_EQ(text, "12");
    ui->os().clipboard = "x9y";
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "129");
    ui->os().clipboard = "xyz";
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "129");
    EXPECT_FALSE(r.changed);
}

// A pasted "v1<CR><LF>X-Injected: x" would otherwise show only "v1" and carry a second line.
TEST_P(LineInputTest, PastedAndTypedLineBreaksAreDropped) {
    const std::pair<const char*, const char*> cases[] = {
        {"v1\r\nX-Injected: x", "v1X-Injected: x"},
        {"a\nb\rc", "abc"},
        {"\r\n", ""},
        {"plain", "plain"},
    };
    for (const auto& [pasted, want] : cases) {
        text.clear();
        focus();
        ui->os().clipboard = pasted;
        ctrl(Scancode::V);
        frame();
        EXPECT_EQ(text, want) << pasted;
    }
    text.clear();
    focus();
    ui->type("x\ny");
    frame();
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

// What is typed after Ctrl+V comes after the pasted text, Enter included, whether the keys
// reach Ctrl+V's own frame or later ones, and whether the clipboard's owner answers at once,
// late, or fails; nothing reads those keys (no shortcut, no other widget) while they wait.
TEST_P(LineInputTest, KeysTypedAfterAPasteWaitBehindIt) {
    static std::vector<ClipboardProblem> problems;
    set_clipboard_problem_handler(
        [](ClipboardProblem p, std::string_view) { problems.push_back(p); });
    struct Case {
        const char* name;
        bool answers_later;
        bool same_frame;      // the keys after Ctrl+V reach its frame
        const char* failure;  // the owner's read fails instead
        const char* text;
        std::vector<ClipboardProblem> problems;
    } cases[] = {
        {"at once, one frame", false, true, "", "xPASTEabc", {}},
        {"late, one frame", true, true, "", "xPASTEabc", {}},
        {"late, later frames", true, false, "", "xPASTEabc", {}},
        {"late and failed", true, false, "no answer", "xabc", {ClipboardProblem::ReadFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        text = "x";
        ui_state.text_focus_id = 0;
        focus();
        ui->os().clipboard = "PASTE";
        ui->os().clipboard_answers_later = c.answers_later;
        // Every frame's text, whether it submitted, and whether its build saw any key.
        std::vector<std::string> texts;
        std::string submitted_with;
        bool keys_seen_while_waiting = false;
        auto run = [&] {
            ui->frame([&] {
                const bool waiting = ui_state.paste_waiting_id != 0;
                keys_seen_while_waiting |= waiting && !ui_state.input_events.empty();
                build();
                if (r.submitted) submitted_with = text;
            });
            texts.push_back(text);
        };
        ctrl(Scancode::V);
        if (!c.same_frame) run();
        ui->type("abc");
        ui->key(Scancode::ENTER);
        for (int i = 0; i < 3; ++i) run();
        if (c.answers_later) {
            EXPECT_EQ(text, "x") << "nothing typed goes in before the paste";
            EXPECT_EQ(submitted_with, "");
            ui->os().clipboard_read_failure = c.failure;
            ui->os().answer_paste_read();
            for (int i = 0; i < 3; ++i) run();
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(submitted_with, c.text) << "Enter submits what the paste and keys made";
        EXPECT_FALSE(keys_seen_while_waiting);
        EXPECT_EQ(caret(), static_cast<int>(text.size()));
        EXPECT_EQ(ui_state.paste_waiting_id, 0u);
        EXPECT_TRUE(ui_state.input_behind_paste.empty());
        EXPECT_EQ(problems, c.problems);
        ui->os().clipboard_read_failure.clear();
    }
    ui->os().clipboard_answers_later = false;
    set_clipboard_problem_handler(nullptr);
}

// The field loses the focus while its paste waits: the keys typed into it after Ctrl+V are
// dropped and that told once (not again when the owner answers); the field clicked into
// next takes what is typed there, and a paste there lands there.
TEST_P(LineInputTest, KeysWaitingBehindAPasteAreDroppedWhenItsFieldLosesTheFocus) {
    static std::vector<ClipboardProblem> problems;
    problems.clear();
    set_clipboard_problem_handler(
        [](ClipboardProblem p, std::string_view) { problems.push_back(p); });
    std::string other;
    TextInputResult other_r;
    auto both = [&] {
        build();
        other_r = build_other(&other);
    };
    text = "x";
    focus();
    ui->os().clipboard = "PASTE";
    ui->os().clipboard_answers_later = true;
    ctrl(Scancode::V);
    ui->type("abc");
    ui->frame(both);
    ui->frame(both);
    press_release({200, 115}, both);
    ASSERT_TRUE(other_r.focused);
    EXPECT_EQ(problems, std::vector<ClipboardProblem>{ClipboardProblem::TypingDropped});
    ui->type("de");
    ui->frame(both);
    EXPECT_EQ(other, "de");
    ui->os().answer_paste_read();
    ui->frame(both);
    ui->frame(both);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(other, "de");
    EXPECT_EQ(problems, std::vector<ClipboardProblem>{ClipboardProblem::TypingDropped});
    // A paste in the other field waits and lands there, with what is typed after it.
    ctrl(Scancode::V);
    ui->type("f");
    ui->frame(both);
    ui->frame(both);
    EXPECT_EQ(other, "de");
    ui->os().answer_paste_read();
    ui->frame(both);
    ui->frame(both);
    EXPECT_EQ(other, "dePASTEf");
    ui->os().clipboard_answers_later = false;
    set_clipboard_problem_handler(nullptr);
}

// Every key after Ctrl+V acts after the pasted text is in, in the order pressed, on the field
// the user then sees, whether the clipboard's owner answers at once or late: Tab moves the
// focus before what is typed after it, Escape gives the focus up and the letter after it
// takes it back, and a shortcut that reads the field (registered before the fields are
// built, as the program's are) reads it with the pasted text. Without a paste, a shortcut
// pressed right after typing reads the typed letters.
TEST_P(LineInputTest, EveryKeyAfterAPasteActsOnWhatThePasteAndTheKeysBeforeItMade) {
    const ShortcutChord send{Keycode::ENTER, CHORD_CTRL};
    std::string other;
    std::string read_by_shortcut = "(none)";
    auto both = [&] {
        if (ui_set_shortcut_routing(send, SHORTCUT_GLOBAL)) read_by_shortcut = text;
        build();
        build_other(&other);
    };
    enum Step { Paste, Tab, Escape, CtrlEnter, Type };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, const char*>> keys;
        const char* text;
        const char* other;
        const char* read_by_shortcut;
    } cases[] = {
        {"Tab, then letters", {{Paste, ""}, {Tab, ""}, {Type, "val1"}}, "xPASTE", "val1", "(none)"},
        {"Escape, then a letter",
         {{Paste, ""}, {Escape, ""}, {Type, "y"}},
         "xPASTEy",
         "",
         "(none)"},
        {"a shortcut", {{Paste, ""}, {CtrlEnter, ""}}, "xPASTE", "", "xPASTE"},
        {"letters, a shortcut",
         {{Paste, ""}, {Type, "ab"}, {CtrlEnter, ""}},
         "xPASTEab",
         "",
         "xPASTEab"},
        {"no paste: letters, a shortcut", {{Type, "ab"}, {CtrlEnter, ""}}, "xab", "", "xab"},
    };
    for (const bool late : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (late ? ", answered late" : ", answered at once"));
            text = "x";
            other.clear();
            read_by_shortcut = "(none)";
            ui_state.text_focus_id = 0;
            ui->frame(both);
            press_release({410, 35}, both);
            ASSERT_TRUE(r.focused);
            ui->os().clipboard = "PASTE";
            ui->os().clipboard_answers_later = late;
            // All the keys reach one frame, as they do when the frames come slower than them.
            for (const auto& [step, typed] : c.keys) {
                switch (step) {
                    case Paste:
                        ctrl(Scancode::V);
                        break;
                    case Tab:
                        key(Scancode::TAB);
                        break;
                    case Escape:
                        key(Scancode::ESCAPE);
                        break;
                    case CtrlEnter:
                        ctrl(Scancode::ENTER);
                        break;
                    case Type:
                        ui->type(typed);
                        break;
                }
            }
            ui->frame(both);
            if (late) {
                ui->frame(both);
                ui->os().answer_paste_read();
            }
            ui->settle(both);
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(other, c.other);
            EXPECT_EQ(read_by_shortcut, c.read_by_shortcut);
            EXPECT_TRUE(ui_state.input_behind_paste.empty());
        }
    }
    ui->os().clipboard_answers_later = false;
}

// Letters typed just before a click on another field, read by the same pump, go into the
// field they were typed into; letters typed just after it go into the field clicked.
TEST_P(LineInputTest, KeysBeforeAClickStayInTheirFieldAndKeysAfterItFollowTheClick) {
    std::string other;
    TextInputResult other_r;
    auto both = [&] {
        build();
        other_r = build_other(&other);
    };
    text = "x";
    focus();
    ui->frame(both);
    ui->type("ab");
    ui->click_at({200, 115});
    ui->type("cd");
    ui->frame(both);
    ui->frame(both);
    EXPECT_EQ(text, "xab");
    EXPECT_EQ(other, "cd");
    EXPECT_TRUE(other_r.focused);
}

TEST_P(LineInputTest, MaskedInputHitsBetweenBulletsAndNeverCopies) {
    options.masked = true;
    text = "äbc";
    frame();
    ASSERT_EQ(r.label->display_string, "\u2022\u2022\u2022");
    // Between the second and third bullet: after the second letter ("ä" is two bytes).
    press_release(at(2 * 3), fn());
    EXPECT_TRUE(r.focused);
    EXPECT_EQ(caret(), 3);
    ui->os().clipboard = "keep";
    ctrl(Scancode::A);
    ctrl(Scancode::C);
    frame();
    EXPECT_EQ(ui->os().clipboard, "keep");
    ctrl(Scancode::X);
    frame();
    EXPECT_EQ(ui->os().clipboard, "keep");
    EXPECT_EQ(text, "äbc");
    EXPECT_EQ(r.selection_boxes.size(), 1u);
}

TEST_P(LineInputTest, AltGrCharactersAreTyped) {
    keyboard_map_update_from(german_layout, nullptr);
    focus();
    // German AltGr: Q @, 7 {, 8 [, 9 ], 0 }. Right Alt alone, and Ctrl+Alt as some systems
    // report it.
    const std::initializer_list<Scancode> right_alt{Scancode::RIGHT_ALT};
    const std::initializer_list<Scancode> ctrl_alt{Scancode::LEFT_CTRL, Scancode::LEFT_ALT};
    for (auto mods : {right_alt, ctrl_alt}) {
        text.clear();
        for (const char* c : {"@", "{", "[", "]", "}"}) type_with(c, mods);
        frame();
        EXPECT_EQ(text, "@{[]}");
    }
    // Shortcuts give no text events: Ctrl+A, Ctrl+C and Ctrl+V insert no letter.
    ui->os().clipboard = "";
    ctrl(Scancode::A);
    ctrl(Scancode::C);
    ctrl(Scancode::RIGHT);
    ctrl(Scancode::V);
    frame();
    EXPECT_EQ(text, "@{[]}@{[]}");
    // Control characters never go in.
    ui->type("\t");
    ui->type("a\x7f");
    frame();
    EXPECT_EQ(text, "@{[]}@{[]}");
}

TEST_P(LineInputTest, KeysMoveAndDelete) {
    struct Case {
        const char* start;
        int caret;
        Scancode key;
        std::initializer_list<Scancode> mods;
        const char* text;
        int want_caret, want_anchor;
    } cases[] = {
        {"  one two", 0, Scancode::RIGHT, {Scancode::LEFT_CTRL}, "  one two", 5, 5},
        {"one two", 7, Scancode::LEFT, {Scancode::LEFT_CTRL}, "one two", 4, 4},
        {"one two",
         7,
         Scancode::LEFT,
         {Scancode::LEFT_CTRL, Scancode::LEFT_SHIFT},
         "one two",
         4,
         7},
        {"one two", 7, Scancode::BACKSPACE, {Scancode::LEFT_CTRL}, "one ", 4, 4},
        {"one two", 0, Scancode::DELETE, {Scancode::LEFT_CTRL}, " two", 0, 0},
        {"héllo", 3, Scancode::LEFT, {}, "héllo", 1, 1},
        {"héllo", 3, Scancode::BACKSPACE, {}, "hllo", 1, 1},
        {"abc", 1, Scancode::END, {Scancode::LEFT_SHIFT}, "abc", 3, 1},
        {"abc", 2, Scancode::HOME, {}, "abc", 0, 0},
    };
    for (const Case& c : cases) {
        text = c.start;
        focus();
        st().edit.selection[0] = st().edit.selection[1] = c.caret;
        key(c.key, c.mods);
        frame();
        EXPECT_EQ(text, c.text) << c.start << " " << enum_name(c.key);
        EXPECT_EQ(caret(), c.want_caret) << c.start << " " << enum_name(c.key);
        EXPECT_EQ(anchor(), c.want_anchor) << c.start << " " << enum_name(c.key);
    }
}

// Enter submits; Escape gives the focus up, and a letter typed right after it (even read by
// the same pump) acts after it, as it would typed later: the input, which keeps the keyboard
// focus, takes the text focus back and the letter.
TEST_P(LineInputTest, EnterSubmitsEscapeDropsTheFocusAndALetterAfterItTakesItBack) {
    text = "x";
    focus();
    ui->key(Scancode::ENTER);
    frame();
    EXPECT_TRUE(r.submitted);
    EXPECT_EQ(text, "x");
    ui->key_down(Scancode::ESCAPE);
    ui->type("y");
    ui->key_up(Scancode::ESCAPE);
    ui->one_frame(fn());
    EXPECT_TRUE(r.focus_lost);
    EXPECT_FALSE(r.focused);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(ui_state.text_focus_id, 0u);
    frame();
    EXPECT_TRUE(r.focused);
    EXPECT_EQ(text, "xy");
}

TEST_P(LineInputTest, PressElsewhereDropsTheFocusButNotInsideItsOwnDropdown) {
    Box* item = nullptr;
    auto with_list = [&] {
        build();
        if (ui_anchored_dropdown_begin(r.box, INPUT_ID, 0x77, 0)) {
            ui_set_next_pref_width(size_px(100));
            ui_set_next_pref_height(size_px(20));
            item = ui_create_box_with_id(Flag::MouseClickable, 0x78);
            pop_parent();
        }
    };
    ui->frame(with_list);
    press_release({410, 35}, with_list);
    ui->frame(with_list);
    ASSERT_TRUE(r.focused);
    ASSERT_NE(item, nullptr);
    ui->move_mouse(test::UiDriver::centre(item));
    ui->press();
    ui->frame(with_list);
    EXPECT_TRUE(r.focused);
    EXPECT_FALSE(r.focus_lost);
    ui->release();
    ui->frame(with_list);
    ui->move_mouse({700, 500});
    ui->press();
    ui->frame(with_list);
    EXPECT_TRUE(r.focus_lost);
    EXPECT_FALSE(r.focused);
}

TEST_P(LineInputTest, FocusRequestSelectAllAndTheCaretBlink) {
    text = "hello";
    frame();
    ui_focus_text_input(INPUT_ID, true);
    frame();
    EXPECT_TRUE(r.focus_gained);
    EXPECT_EQ(ui_state.focus_key, r.box->key);
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(anchor(), 0);
    ASSERT_NE(r.caret, nullptr);
    ui->advance_ms(500);
    engine.frame_due = true;
    frame();
    EXPECT_EQ(r.caret, nullptr);  // hidden half of the blink
    ui->type("!");
    frame();
    EXPECT_NE(r.caret, nullptr);  // a change shows the caret at once
    EXPECT_EQ(text, "!");
}

// An idle focused input costs nothing: after 10 s without input the caret stops blinking,
// shown, and no frame is built for it; the next input starts the blinking again.
TEST_P(LineInputTest, TheCaretRestsShownAfterTenIdleSecondsAndBlinksAgainAtInput) {
    text = "hello";
    focus();
    ui->settle(fn());
    auto built_while_idle = [&](double ms) {
        int built = 0;
        for (int i = 0; i < ms / 100; ++i) {
            ui->advance_ms(100);
            built += ui->turn(fn()) ? 1 : 0;
        }
        return built;
    };
    EXPECT_GT(built_while_idle(8000), 10) << "it blinks";
    built_while_idle(2500);
    EXPECT_NE(r.caret, nullptr) << "resting, shown";
    EXPECT_EQ(built_while_idle(20'000), 0);
    // A key that changes nothing still counts as input.
    ui->key(Scancode::RIGHT);
    ui->frame(fn());
    EXPECT_NE(r.caret, nullptr);
    ui->advance_ms(500);
    EXPECT_TRUE(ui->turn(fn()));
    EXPECT_EQ(r.caret, nullptr) << "blinking again";
}

// A menu item acts on the press and opens a dialog whose input is drawn later in the same
// frame: that press, outside the input, must not take the requested focus away again.
TEST_P(LineInputTest, AFocusRequestMadeByThisFramesPressKeepsTheFocus) {
    text = "hello";
    auto with_item = [&] {
        ui_set_next_fixed_x(20);
        ui_set_next_fixed_y(100);
        ui_set_next_pref_width(size_px(100));
        ui_set_next_pref_height(size_px(30));
        Box* item = ui_create_box_with_id(Flag::MouseClickable, 0x79);
        if (ui_signal_from_box(item).pressed()) ui_focus_text_input(INPUT_ID, true);
        build();
    };
    ui->frame(with_item);
    ui->move_mouse({70, 115});
    ui->press();
    ui->frame(with_item);
    EXPECT_TRUE(r.focus_gained);
    EXPECT_FALSE(r.focus_lost);
    ui->release();
    ui->frame(with_item);
    EXPECT_TRUE(r.focused);
    ui->type("bye");
    ui->frame(with_item);
    EXPECT_EQ(text, "bye");  // the whole text was selected
}

TEST_P(LineInputTest, LongTextScrollsToKeepTheCaretInView) {
    text = std::string(200, 'w');
    focus();
    ctrl(Scancode::END);
    frame();
    frame();
    const float caret_x = te().x_from_index(text, 200, 16, 400, -1, false);
    ASSERT_GT(caret_x, 400);
    EXPECT_FLOAT_EQ(r.box->scroll_offset[0], caret_x - (400 - 12));
    EXPECT_EQ(r.caret->rect.x0, std::floor(20 + 400 - 12));
    ctrl(Scancode::HOME);
    frame();
    frame();
    EXPECT_EQ(r.box->scroll_offset[0], 0);
}

// A table cell with an address longer than it is wide: once the focus goes elsewhere (a
// click outside, Escape, another input taking it), it shows the start, not the end.
TEST_P(LineInputTest, AnInputThatLostTheFocusShowsTheStartOfItsText) {
    const std::string start = "http://127.0.0.1:18600/";
    text = start + std::string(200, 'w');
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        focus();
        key(Scancode::END);
        frame();
        frame();
        ASSERT_GT(r.box->scroll_offset[0], 0) << "the caret at the end is in view";
        if (how == 0) {
            press_release({5, 5}, fn());
        } else if (how == 1) {
            key(Scancode::ESCAPE);
        } else {
            ui_state.text_focus_id = 0x1234;  // another input took it
        }
        frame();
        frame();
        EXPECT_FALSE(r.focused);
        EXPECT_EQ(r.box->scroll_offset[0], 0);
        EXPECT_EQ(ui_state.scroll_offsets[r.box->key][0], 0);
        ui_state.text_focus_id = 0;
    }
}

// A field below what its scroll column shows: focused by request it scrolls wholly into view
// in that frame; wheeled out of view, the letter typed into it brings it back; a field in view
// moves nothing.
TEST_P(LineInputTest, AScrollColumnBringsTheFieldThatTakesTheFocusOrTextIntoView) {
    const Rect column{20, 20, 420, 140};
    Box* scroll = nullptr;
    auto build_in_column = [&] {
        ui_set_next_fixed_x(column.x0);
        ui_set_next_fixed_y(column.y0);
        ui_set_next_pref_width(size_px(column.x1 - column.x0));
        ui_set_next_pref_height(size_px(column.y1 - column.y0));
        ui_set_next_layout_axis(Axis::Y);
        ui_set_next_padding({10, 10, 10, 10});
        scroll = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY, 0xC02);
        push_parent(scroll);
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(30));
        std::string top = "first";
        ui_text_input(OTHER_ID, &top, {});
        ui_spacer(size_px(300));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(30));
        r = ui_text_input(INPUT_ID, &text, options);
        pop_parent();
    };
    auto whole = [&] {
        return r.box->rect.y0 >= scroll->rect.y0 && r.box->rect.y1 <= scroll->rect.y1;
    };
    ui->frame(build_in_column);
    ui->frame(build_in_column);
    ASSERT_FALSE(whole());
    ui_focus_text_input(INPUT_ID, false);
    ui->frame(build_in_column);
    ui->frame(build_in_column);
    EXPECT_TRUE(r.focused);
    EXPECT_TRUE(whole()) << "focused by request";
    ui->move_mouse({column.x0 + 100, column.y0 + 40});
    for (int i = 0; i < 20; ++i) {
        ui->wheel({0, 1});
        ui->frame(build_in_column);
    }
    ASSERT_EQ(scroll->scroll_offset[1], 0);
    ASSERT_FALSE(whole());
    ui->type("q");
    ui->frame(build_in_column);
    EXPECT_EQ(text, "q");
    EXPECT_TRUE(whole()) << "typed into";
    // In view, another letter and the caret's blink keep the offset.
    const float kept = scroll->scroll_offset[1];
    ui->type("r");
    ui->frame(build_in_column);
    ui->advance_ms(600);
    ui->frame(build_in_column);
    EXPECT_EQ(scroll->scroll_offset[1], kept);
}

INSTANTIATE_TEST_SUITE_P(Engines, LineInputTest,
                         ::testing::Values(DriverText::Fixed, DriverText::Real), engine_name);

TEST(LineInputWords, BoundariesAndRanges) {
    struct Case {
        const char* text;
        int at;
        int next, prev;
        int ws, we;
    } cases[] = {
        {"  one two", 0, 5, 0, 0, 0}, {"one two", 7, 7, 4, 4, 7},
        {"a_b c", 2, 3, 0, 0, 3},     {"héllo wörld", 7, 13, 0, 7, 13},
        {"x, y", 1, 4, 0, 0, 1},      {"x, y", 2, 4, 0, 2, 2},
        {"", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_text_next_word_boundary(c.text, c.at), c.next) << c.text << "@" << c.at;
        EXPECT_EQ(ui_text_prev_word_boundary(c.text, c.at), c.prev) << c.text << "@" << c.at;
        auto [s, e] = ui_text_word_range_at(c.text, c.at);
        EXPECT_EQ(s, c.ws) << c.text << "@" << c.at;
        EXPECT_EQ(e, c.we) << c.text << "@" << c.at;
    }
}

// A long text (a pasted payload of megabytes) shows only the start that fills the box while
// its input is not focused, so that no frame lays all of it out, and its part around the caret
// once focused;
// its edits are told without a copy of it.
TEST_P(LineInputTest, ALongTextShowsItsStartUntilFocusedAndItsEditsAreTold) {
    text.assign(TEXT_INPUT_LONG_BYTES, 'a');
    text.replace(TEXT_INPUT_LONG_SHOWN_BYTES - 1, 2, "\xC3\xA9");  // a character across the cut
    frame();
    const std::string_view start =
        std::string_view(text).substr(0, TEXT_INPUT_LONG_SHOWN_BYTES - 1);
    EXPECT_EQ(r.shown_bytes, start.size());
    ASSERT_NE(r.label, nullptr);
    EXPECT_EQ(r.label->display_string, start);
    EXPECT_FALSE(r.changed);
    ui_focus_text_input(INPUT_ID);
    frame();
    ASSERT_TRUE(r.focused);
    EXPECT_EQ(r.shown_start + r.shown_bytes, text.size());
    EXPECT_LE(r.shown_bytes, static_cast<std::size_t>(TEXT_INPUT_WINDOW_BYTES));
    EXPECT_EQ(r.label->display_string.size(), r.shown_bytes);
    EXPECT_FALSE(r.changed);
    key(Scancode::END);
    frame();
    EXPECT_FALSE(r.changed);
    ui->type("x");
    frame();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(text.size(), TEXT_INPUT_LONG_BYTES + 1);
    EXPECT_NE(text.find('x'), std::string::npos);
    frame();
    EXPECT_FALSE(r.changed);
    // A short text is shown whole, focused or not.
    key(Scancode::ESCAPE);
    frame();
    ASSERT_FALSE(r.focused);
    text = "short";
    frame();
    EXPECT_EQ(r.shown_bytes, 5u);
    EXPECT_EQ(r.label->display_string, "short");
}

// A focused input holding megabytes (a pasted payload) lays out, measures and hit-tests only
// the part of its text around the caret, whatever is done in it, and shows what the whole
// text laid out would show: the caret in view, edits, moves, selections and the clipboard
// acting on the whole text.
TEST_P(LineInputTest, AFocusedLongTextLaysOutOnlyThePartAroundItsCaret) {
    text = "{{k1}}" + std::string(std::size_t(3) << 20, 'a') + "\xC3\xA9{{k2}}";
    std::string want = text;
    const auto window = static_cast<std::size_t>(TEXT_INPUT_WINDOW_BYTES);
    // The x of byte i in the input's view, from the part its label holds.
    const auto view_x = [&](int i) {
        const auto at = static_cast<int>(static_cast<std::size_t>(i) - r.shown_start);
        return te().x_from_index(r.label->display_string, at, 16, 400, -1, false) -
               r.box->scroll_offset[0];
    };
    const auto point = [&](int i) { return Vec2f{20 + view_x(i) + 1, 35}; };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(text == want);
        EXPECT_LE(ui->text_calls().longest_measured, window);
        EXPECT_LE(ui->text_calls().longest_drawn, window);
        ASSERT_NE(r.label, nullptr);
        EXPECT_TRUE(r.label->display_string ==
                    std::string_view(text).substr(r.shown_start, r.shown_bytes));
        if (r.focused) {
            EXPECT_GE(caret(), static_cast<int>(r.shown_start));
            EXPECT_LE(caret(), static_cast<int>(r.shown_start + r.shown_bytes));
            EXPECT_GE(view_x(caret()), 0.0f);
            EXPECT_LE(view_x(caret()), 400.0f);
        }
        ui->text_calls() = {};
    };
    frame();
    check("shown");
    press_release(point(10), fn());
    ASSERT_TRUE(r.focused);
    EXPECT_EQ(caret(), 10);
    check("clicked");
    ui->type("x");
    frame();
    want.insert(10, "x");
    check("typed");
    const int end = static_cast<int>(want.size());
    key(Scancode::END);
    frame();
    EXPECT_EQ(caret(), end);
    EXPECT_EQ(r.shown_start + r.shown_bytes, want.size());
    check("end");
    key(Scancode::LEFT);
    key(Scancode::LEFT);
    frame();
    EXPECT_EQ(caret(), end - 2);
    check("left");
    ctrl(Scancode::LEFT);
    frame();
    EXPECT_EQ(caret(), ui_text_prev_word_boundary(want, end - 2));
    check("word left");
    const int from = caret();
    key(Scancode::HOME, {Scancode::LEFT_SHIFT});
    frame();
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(anchor(), from);
    EXPECT_EQ(r.shown_start, 0u);
    EXPECT_FALSE(r.selection_boxes.empty());
    check("shift home");
    ctrl(Scancode::C);
    frame();
    EXPECT_TRUE(ui->os().clipboard == want.substr(0, static_cast<std::size_t>(from)));
    check("copied");
    // Right arrows past the edge of the part laid out: it moves, the caret stays in view.
    key(Scancode::HOME);
    frame();
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(anchor(), 0);
    for (int i = 0; i < TEXT_INPUT_WINDOW_BYTES; i += 64) {
        for (int k = 0; k < 64; ++k) key(Scancode::RIGHT);
        frame();
        EXPECT_EQ(caret(), i + 64);
        check("right");
    }
    EXPECT_GT(r.shown_start, 0u);
    // A drag from the caret to the left selects what lies under the pointer.
    const int c = caret();
    ui->advance_ms(1000);
    ui->move_mouse(point(c));
    ui->press();
    frame();
    ui->move_mouse(point(c - 30));
    frame();
    ui->release();
    frame();
    EXPECT_EQ(caret(), c - 30);
    EXPECT_EQ(anchor(), c);
    check("dragged");
    // A paste of megabytes over the selection, and its undo.
    ui->os().clipboard = std::string(std::size_t(2) << 20, 'b');
    ctrl(Scancode::V);
    frame();
    const std::string before = want;
    want.replace(static_cast<std::size_t>(c - 30), 30, ui->os().clipboard);
    EXPECT_EQ(caret(), c - 30 + (2 << 20));
    check("pasted");
    ui->advance_ms(1000);
    ctrl(Scancode::Z);
    frame();
    want = before;
    check("undone");
    ctrl(Scancode::A);
    frame();
    EXPECT_EQ(caret(), static_cast<int>(want.size()));
    EXPECT_EQ(anchor(), 0);
    check("all");
}

TEST(LineInputMask, OneMaskRunePerCodePoint) {
    test::UiDriver ui;
    ui.frame([] {
        EXPECT_EQ(ui_text_input_mask_string("äb\xff", 0), "\u2022\u2022\u2022");
        EXPECT_EQ(ui_text_input_mask_string("ab", U'*'), "**");
        EXPECT_EQ(ui_text_input_mask_string("ab", 0xD800), "");
        EXPECT_EQ(ui_text_input_mask_string("", 0), "");
    });
}

}  // namespace
}  // namespace quarn

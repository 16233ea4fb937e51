// The text of keyboard chords, and the warning for a key without a name.
#include "app/widgets/chord_label.h"

#include <gtest/gtest.h>

#include "tests/support/logs.h"

namespace tf {
namespace {

using quarn::Keycode;
using quarn::ShortcutChord;

// The label's order is fixed and doesn't come from how the flags are written: CHORD_WIN |
// CHORD_ALT still gives "Alt+Win+Z".
TEST(ShortcutChordLabel, ModifiersInOrderThenTheKey) {
    struct Case {
        ShortcutChord chord;
        const char* text;
    } cases[] = {
        {{Keycode::TAB, quarn::CHORD_CTRL | quarn::CHORD_SHIFT}, "Ctrl+Shift+Tab"},
        {{Keycode::SLASH, 0}, "/"},
        {{Keycode::Q, 0}, "Q"},
        {{Keycode::A, quarn::CHORD_CTRL}, "Ctrl+A"},
        {{Keycode::Z, quarn::CHORD_WIN | quarn::CHORD_ALT}, "Alt+Win+Z"},
        {{Keycode::ENTER, quarn::CHORD_CTRL}, "Ctrl+Enter"},
        {{Keycode::ESCAPE, 0}, "Esc"},
        {{Keycode::F1, 0}, "F1"},
        {{Keycode::F12, quarn::CHORD_SHIFT}, "Shift+F12"},
        {{Keycode::DOWN, quarn::CHORD_ALT}, "Alt+Down"},
        {{Keycode::UP, 0}, "Up"},
    };
    testing::LogRecorder log;
    for (const Case& c : cases) EXPECT_EQ(shortcut_chord_label(c.chord), c.text) << c.text;
    // None of the keys in the table may fall back to the warning path.
    EXPECT_TRUE(log.lines.empty());
}

// Only the key's part of the label falls back to "?"; modifiers are still written before it, as in
// "Ctrl+?".
TEST(ShortcutChordLabel, KeyWithoutANameGivesAQuestionMarkAndAWarning) {
    testing::LogRecorder log;
    EXPECT_EQ(shortcut_chord_label({Keycode::HOME, 0}), "?");
    EXPECT_EQ(shortcut_chord_label({Keycode::HOME, quarn::CHORD_CTRL}), "Ctrl+?");
    // Each call logs its own line, even for the same key. The check must stop the test, since
    // lines[0] is read next.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].level, LogLevel::Warning);
    // The text holds the key's numeric value, so renumbering Keycode changes it.
    EXPECT_EQ(log.lines[0].text, "Unhandled chord key 74 in shortcut_chord_label");
}

}  // namespace
}  // namespace tf

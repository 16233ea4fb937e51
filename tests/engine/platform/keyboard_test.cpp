// Key names, layout maps and the keypad's Num Lock rule.
#include <gtest/gtest.h>

#include <map>

#include "engine/platform/keyboard.h"
#include "engine/platform/os.h"

namespace quarn::test {
namespace {

TEST(Keys, MembersAndNames) {
    // Scancode and Keycode number a key by its position as SDL's scancodes do, so a member added
    // in the wrong place shifts those after it. The checks pin values near the start, near the end
    // and at COUNT.
    EXPECT_EQ(static_cast<std::int64_t>(Scancode::A), 4);
    EXPECT_EQ(static_cast<std::int64_t>(Keycode::KP_SPACE), 205);
    EXPECT_EQ(static_cast<std::int64_t>(Keycode::RIGHT_META), 231);
    EXPECT_EQ(static_cast<std::int64_t>(Keycode::COUNT), 512);
    EXPECT_EQ(enum_name(Scancode::LEFT_BRACKET), "LEFT_BRACKET");
    EXPECT_EQ(enum_name(Keycode::KP_DECIMAL), "KP_DECIMAL");
    // The list macro's own parameter name must not swallow the member of that name.
    EXPECT_EQ(enum_name(Keycode::X), "X");
    EXPECT_EQ(static_cast<int>(Scancode::X), 27);
    // No member has the value 1, and a value without a member gives an empty name.
    EXPECT_EQ(enum_name(static_cast<Keycode>(1)), "");
    EXPECT_EQ(modifier_of_keycode(Keycode::NUM_LOCK_OR_CLEAR), ModifierMask::NUM_LOCK_OR_CLEAR);
    EXPECT_EQ(modifier_of_keycode(Keycode::A), ModifierMask::NONE);
}

// Two layouts as the system would answer per scancode.
Keycode us_layout(Scancode s, void*) {
    // The cast works because both enums give a key the same number: A is 4 in each.
    return static_cast<Keycode>(s);
}
// The switch lists just the keys that differ from the US position; the others fall through to the
// same cast as us_layout. The second parameter is the caller's context pointer, unused here.
Keycode german_layout(Scancode s, void*) {
    switch (s) {
        case Scancode::Z:
            return Keycode::Y;
        case Scancode::Y:
            return Keycode::Z;
        case Scancode::SEMICOLON:
            // NONE must not reach the map: the test expects SEMICOLON to stay SEMICOLON.
            return Keycode::NONE;  // the Ö key: no name of ours
        case Scancode::MINUS:
            return Keycode::SLASH;  // punctuation keeps its position
        default:
            return static_cast<Keycode>(s);
    }
}
Keycode french_layout(Scancode s, void*) {
    switch (s) {
        case Scancode::Q:
            return Keycode::A;
        case Scancode::A:
            return Keycode::Q;
        case Scancode::W:
            return Keycode::Z;
        case Scancode::Z:
            return Keycode::W;
        case Scancode::LEFT_ALT:
            // A layout can't move a modifier: the test still expects LEFT_ALT for this key.
            return Keycode::RIGHT_ALT;  // never taken over
        default:
            return static_cast<Keycode>(s);
    }
}

TEST(KeyboardMap, FollowsTheLayout) {
    // Each update replaces one shared map that scancode_to_keycode reads, so the order of the
    // blocks below matters.
    keyboard_map_update_from(us_layout, nullptr);
    for (Scancode s : {Scancode::A, Scancode::Z, Scancode::KEY_1, Scancode::F12, Scancode::KP_ENTER,
                       Scancode::LEFT_ALT, Scancode::RIGHT_ALT, Scancode::SEMICOLON}) {
        EXPECT_EQ(scancode_to_keycode(s), static_cast<Keycode>(s)) << enum_name(s);
    }

    keyboard_map_update_from(german_layout, nullptr);
    EXPECT_EQ(scancode_to_keycode(Scancode::Z), Keycode::Y);
    EXPECT_EQ(scancode_to_keycode(Scancode::Y), Keycode::Z);
    EXPECT_EQ(scancode_to_keycode(Scancode::SEMICOLON), Keycode::SEMICOLON);
    EXPECT_EQ(scancode_to_keycode(Scancode::MINUS), Keycode::MINUS);
    EXPECT_EQ(scancode_to_keycode(Scancode::A), Keycode::A);

    keyboard_map_update_from(french_layout, nullptr);
    EXPECT_EQ(scancode_to_keycode(Scancode::Q), Keycode::A);
    EXPECT_EQ(scancode_to_keycode(Scancode::Z), Keycode::W);
    // The German map had turned Y into Z and the French one leaves Y alone, so a leftover entry
    // would show up as Z here.
    EXPECT_EQ(scancode_to_keycode(Scancode::Y), Keycode::Y) << "rebuilt from scratch";
    EXPECT_EQ(scancode_to_keycode(Scancode::LEFT_ALT), Keycode::LEFT_ALT);

    // Without a layout function, keys fall back to their own positions: Q, which was A under the
    // French map, is Q again. This also leaves no foreign layout behind in the shared map.
    keyboard_map_update_from(nullptr, nullptr);
    EXPECT_EQ(scancode_to_keycode(Scancode::Q), Keycode::Q);
}

TEST(KeyboardMap, KeypadFollowsNumLock) {
    struct Case {
        Scancode scancode;
        Keycode on;
        Keycode off;
    };
    // KP_PERIOD gives KP_DECIMAL with Num Lock on, not a keycode of its own name. KP_ENTER gives
    // NONE in both states, though the layout map carries it to itself.
    const Case cases[] = {
        {Scancode::KP_7, Keycode::KP_7, Keycode::HOME},
        {Scancode::KP_1, Keycode::KP_1, Keycode::END},
        {Scancode::KP_0, Keycode::KP_0, Keycode::INSERT},
        {Scancode::KP_5, Keycode::KP_5, Keycode::CLEAR},
        {Scancode::KP_PERIOD, Keycode::KP_DECIMAL, Keycode::DELETE},
        {Scancode::KP_ENTER, Keycode::NONE, Keycode::NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keypad_keycode(c.scancode, true), c.on) << enum_name(c.scancode);
        EXPECT_EQ(keypad_keycode(c.scancode, false), c.off) << enum_name(c.scancode);
    }
}

}  // namespace
}  // namespace quarn::test

// Shortcut routing and tweens, driven frame by frame with scripted keys and a fake clock.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace quarn {
namespace {

using test::UiDriver;

// The chord names Ctrl without a side: the tests below press it with the left key and with the
// right one, and both match.
const ShortcutChord CTRL_S{Keycode::S, CHORD_CTRL};

// One shortcut as a widget would register it. The tables leave out the last field, so each count
// starts at 0 and grows by one for every build in which the routing call returns true.
struct Registration {
    std::vector<std::uint32_t> scopes;  // pushed around the registration
    ShortcutChord chord;
    std::uint8_t flags;
    int fired = 0;
};

// Registers each entry inside its scopes every frame.
void register_all(std::vector<Registration>& regs) {
    for (Registration& r : regs) {
        // Scopes go on from left to right, so the last id is the innermost: {1, 2} registers in
        // scope 2 inside scope 1.
        for (std::uint32_t s : r.scopes) ui_push_shortcut_scope(s);
        if (ui_set_shortcut_routing(r.chord, r.flags)) ++r.fired;
        // Pop exactly as many scopes as were pushed; one left over would nest the next entry
        // deeper and change who wins.
        for (std::size_t i = 0; i < r.scopes.size(); ++i) ui_pop_shortcut_scope();
    }
}

TEST(UiShortcut, Priorities) {
    struct Case {
        const char* name;
        std::vector<Registration> regs;
        int winner;  // index that fires, -1 none
    } cases[] = {
        {"inner scope beats outer", {{{1}, CTRL_S, 0}, {{1, 2}, CTRL_S, 0}}, 1},
        {"scoped beats global", {{{}, CTRL_S, SHORTCUT_GLOBAL}, {{1}, CTRL_S, 0}}, 1},
        {"global alone gets it", {{{}, CTRL_S, SHORTCUT_GLOBAL}}, 0},
        {"global-first beats everything",
         {{{1, 2, 3}, CTRL_S, 0}, {{7}, CTRL_S, SHORTCUT_GLOBAL | SHORTCUT_GLOBAL_FIRST}},
         1},
        {"first of equal proposals stays", {{{5}, CTRL_S, 0}, {{6}, CTRL_S, 0}}, 0},
        {"focused without focus proposes nothing",
         {{{9}, CTRL_S, SHORTCUT_FOCUSED}, {{1, 2}, CTRL_S, 0}},
         1},
    };
    // The cases are not const because register_all counts in each case's own entries.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        auto build = [&] { register_all(c.regs); };
        ui.frame(build);  // the routes are made; the winner applies from the next frame
        ui.key(Scancode::S, {Scancode::LEFT_CTRL});
        ui.frame(build);
        // Both builds count together, so the winner must fire exactly once and every other entry
        // not at all. With winner 1, entry 0 must show 0 and entry 1 must show 1.
        for (std::size_t i = 0; i < c.regs.size(); ++i) {
            EXPECT_EQ(c.regs[i].fired, static_cast<int>(i) == c.winner ? 1 : 0) << i;
        }
    }
}

// Scope 321 equals the focused text's id, and that match is what lets a single scope beat the
// deeper {1, 2}.
TEST(UiShortcut, FocusedRegistrationWinsForTheFocusedText) {
    UiDriver ui;
    std::vector<Registration> regs = {{{1, 2}, CTRL_S, 0}, {{321}, CTRL_S, SHORTCUT_FOCUSED}};
    auto build = [&] {
        // No text box is built here, so the test sets the focus id by hand and raises this flag in
        // every build.
        ui_state.text_focus_changed = true;
        register_all(regs);
    };
    ui_state.text_focus_id = 321;
    ui.frame(build);
    ui.key(Scancode::S, {Scancode::RIGHT_CTRL});
    ui.frame(build);
    EXPECT_EQ(regs[0].fired, 0);
    EXPECT_EQ(regs[1].fired, 1);
    // ui_state lives outside this test, so the id goes back to 0 instead of being left for the
    // next one.
    ui_state.text_focus_id = 0;
}

// The five chords all differ, so no entry loses to another: one that stays at 0 was held back by
// the typing rule or by its modifiers.
TEST(UiShortcut, TypingRuleAndExactModifiers) {
    UiDriver ui;
    std::vector<Registration> regs = {
        {{}, {Keycode::ENTER, 0}, 0},
        {{}, {Keycode::ENTER, CHORD_CTRL}, 0},
        {{}, {Keycode::ESCAPE, 0}, SHORTCUT_WHILE_TYPING},
        {{}, {Keycode::ENTER, CHORD_SHIFT}, 0},
        {{}, CTRL_S, 0},
    };
    auto build = [&] {
        ui_state.text_focus_changed = true;
        register_all(regs);
    };
    // No entry has 5 as its scope; it just makes some text focused.
    ui_state.text_focus_id = 5;
    ui.frame(build);
    ui.key(Scancode::ENTER);
    ui.key(Scancode::ENTER, {Scancode::LEFT_CTRL});
    ui.key(Scancode::ESCAPE);
    ui.key(Scancode::ENTER, {Scancode::RIGHT_SHIFT});
    ui.key(Scancode::S, {Scancode::LEFT_CTRL, Scancode::LEFT_SHIFT});  // extra Shift: no match
    ui.frame(build);
    EXPECT_EQ(regs[0].fired, 0);  // plain key while typing
    EXPECT_EQ(regs[1].fired, 1);
    EXPECT_EQ(regs[2].fired, 1);  // allowed while typing
    EXPECT_EQ(regs[3].fired, 0);  // Shift alone still counts as typing
    EXPECT_EQ(regs[4].fired, 0);
    ui_state.text_focus_id = 0;
}

TEST(UiShortcut, ExclusiveDialogScopeAndDirect) {
    UiDriver ui;
    // The same id serves as a scope and as the active dialog, which is what puts the second entry
    // inside the dialog.
    const std::uint32_t dialog = ui_id("dialog");
    // Each entry has its own chord, so Ctrl+S stays silent because of the dialog and not because a
    // rival took it. Ctrl+N is outside too, but its direct flag lets it through.
    std::vector<Registration> regs = {
        {{1}, CTRL_S, 0},                         // outside the dialog
        {{dialog}, {Keycode::W, CHORD_CTRL}, 0},  // inside
        {{1}, {Keycode::N, CHORD_CTRL}, SHORTCUT_DIRECT},
    };
    auto build = [&] { register_all(regs); };
    ui_state.active_dialog_id = dialog;
    ui.frame(build);
    ui.key(Scancode::S, {Scancode::LEFT_CTRL});
    ui.key(Scancode::W, {Scancode::LEFT_CTRL});
    ui.key(Scancode::N, {Scancode::LEFT_CTRL});
    ui.frame(build);
    EXPECT_EQ(regs[0].fired, 0);
    EXPECT_EQ(regs[1].fired, 1);
    EXPECT_EQ(regs[2].fired, 1);
    ui_state.active_dialog_id = 0;
}

TEST(UiShortcut, RepeatsAndConsumption) {
    UiDriver ui;
    int plain = 0, repeating = 0, second = 0;
    const ShortcutChord down{Keycode::DOWN, 0};
    // The order matters: the direct attempt on Up comes after the routed one, so it finds the key
    // already taken.
    auto build = [&] {
        ui_push_shortcut_scope(1);
        if (ui_set_shortcut_routing(down, 0)) ++plain;
        ui_pop_shortcut_scope();
        ui_push_shortcut_scope(2);
        if (ui_set_shortcut_routing({Keycode::UP, 0}, SHORTCUT_REPEAT)) ++repeating;
        ui_pop_shortcut_scope();
        if (shortcut_try_consume({Keycode::UP, 0}, true)) ++second;  // already consumed
    };
    ui.frame(build);
    ui.key_down(Scancode::DOWN);
    ui.key_down(Scancode::UP);
    ui.frame(build);
    ui.key_down(Scancode::DOWN);  // held: auto-repeats
    ui.key_down(Scancode::UP);
    ui.frame(build);
    // Down arrives in two frames but counts once, as its route does not ask for repeats. Up counts
    // the press and the repeat, 0 + 1 + 1 = 2.
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(repeating, 2);
    EXPECT_EQ(second, 0);
    // The key events stay in the list for navigation and text inputs.
    bool still_there = false;
    ui.key_down(Scancode::UP);
    // The list is read after the build has consumed Up, so finding the event shows that consuming
    // does not remove it.
    ui.frame([&] {
        build();
        for (const UiInputEvent& e : ui_state.input_events) still_there |= e.keycode == Keycode::UP;
    });
    EXPECT_TRUE(still_there);
}

TEST(UiShortcut, RoutesExpireAfterFiveFramesAndNewChordsWaitAFrame) {
    UiDriver ui;
    bool register_it = true;
    int fired = 0;
    auto build = [&] {
        // When register_it is false the routing call is not even made, so the route gets no
        // renewal.
        if (register_it && ui_set_shortcut_routing(CTRL_S, 0)) ++fired;
    };
    ui.key(Scancode::S, {Scancode::LEFT_CTRL});
    ui.frame(build);
    EXPECT_EQ(fired, 0);  // first registration: no winner yet
    register_it = false;
    // Four frames without a registration keep the route; the fifth, below, drops it.
    for (int i = 0; i < 4; ++i) ui.frame(build);
    EXPECT_EQ(ui_state.shortcuts.routes.count(CTRL_S), 1u);
    ui.frame(build);
    EXPECT_EQ(ui_state.shortcuts.routes.count(CTRL_S), 0u);
}

// Kind 1 at 0.5 gives 1 - 0.5^3 = 0.875 and kind 2 gives 0.5^3 = 0.125. Kind 3 joins two halves: 4
// * 0.25^3 = 0.0625 at 0.25, and 1 - 0.0625 at 0.75. The last two rows show that t is clamped to
// 0..1, since the bare cubes would give 2 and -1.
TEST(UiAnim, EasingTable) {
    struct Case {
        int kind;
        float t, want;
    } cases[] = {
        {1, 0, 0},           {1, 0.5f, 0.875f},   {1, 1, 1}, {2, 0.5f, 0.125f},
        {3, 0.25f, 0.0625f}, {3, 0.75f, 0.9375f}, {3, 1, 1}, {7, 0.5f, 0.875f},
        {1, 2, 1},           {2, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ui_ease(c.kind, c.t), c.want) << c.kind << " " << c.t;
}

TEST(UiAnim, TweenAtFixedTimes) {
    UiDriver ui;
    std::vector<float> values;
    std::vector<bool> asked;
    auto build = [&] { values.push_back(ui_tween(11, 200'000'000, 1)); };
    for (int i = 0; i < 7; ++i) {
        ui.frame(build);
        // Read straight after the frame, so asked[i] tells whether frame i wanted another one.
        asked.push_back(engine.frame_due);
        ui.advance_ms(50);
    }
    // Steps of 50 ms in a 200 ms tween give t = 0, 0.25, 0.5, 0.75 and 1. With kind 1 the second
    // value is 1 - 0.75^3 = 1 - 0.421875.
    const float want[] = {0, 1 - 0.421875f, 1 - 0.125f, 1 - 0.015625f, 1, 1, 1};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(values[i], want[i], 1e-6) << i;
    // Frames are requested while running; the frame that completes asks for no other.
    EXPECT_TRUE(asked[0] && asked[1] && asked[2] && asked[3]);
    EXPECT_FALSE(asked[4]);
    EXPECT_FALSE(asked[5]);
    EXPECT_FALSE(asked[6]);
}

TEST(UiAnim, SkippedFrameRestartsATween) {
    UiDriver ui;
    float v = 0;
    ui.frame([&] { v = ui_tween(3, 100'000'000, 2); });
    ui.advance_ms(50);
    ui.frame([&] { v = ui_tween(3, 100'000'000, 2); });
    EXPECT_FLOAT_EQ(v, 0.125f);
    ui.frame();  // not asked for: pruned
    ui.advance_ms(50);
    ui.frame([&] { v = ui_tween(3, 100'000'000, 2); });
    // The clock is now 100 ms past the first start, so a tween that had survived the gap would
    // read 1.
    EXPECT_FLOAT_EQ(v, 0);
}

TEST(UiAnim, TransitionContinuesFromWhereItIs) {
    UiDriver ui;
    float target = 0, v = 0;
    auto build = [&] { v = ui_transition(21, target, -1.5707964f); };
    ui.frame(build);
    EXPECT_FLOAT_EQ(v, -1.5707964f);  // starts at the initial value
    // Glide to 0 from the initial value; after 90 ms turn round towards -pi/2.
    ui.advance_ms(45);
    ui.frame(build);
    ui.advance_ms(45);
    ui.frame(build);
    // 90 ms is half of the glide, so an eighth of the way is left: -1.5708 * 0.125 = -0.196.
    float at_90 = -1.5707964f * (1 - ui_ease(1, 0.5f));
    EXPECT_NEAR(v, at_90, 1e-5);
    target = -1.5707964f;
    ui.advance_ms(45);
    ui.frame(build);
    EXPECT_NEAR(v, at_90, 1e-5);  // the new glide starts where the value was
    ui.advance_ms(90);
    ui.frame(build);
    // Half of the second glide covers 0.875 of the way from -0.196 to -1.571, about -1.399. The 45
    // ms before the frame that first saw the new target count for neither glide.
    EXPECT_NEAR(v, at_90 + (target - at_90) * ui_ease(1, 0.5f), 1e-5);
    ui.advance_ms(200);
    ui.frame(build);
    EXPECT_FLOAT_EQ(v, target);
    EXPECT_FALSE(engine.frame_due);
}

// The value is 5 throughout, so only the request for another frame shows that the glide runs:
// still on at 100 ms, over at 200 ms.
TEST(UiAnim, TransitionWithInitialAtTargetStillRuns) {
    UiDriver ui;
    float v = 0;
    auto build = [&] { v = ui_transition(22, 5, 5); };
    ui.frame(build);
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(engine.frame_due);
    ui.advance_ms(100);
    ui.frame(build);
    EXPECT_TRUE(engine.frame_due);
    ui.advance_ms(100);
    ui.frame(build);
    EXPECT_FALSE(engine.frame_due);
}

// At these 50 ms steps each frame covers half of what is left. After seven steps 0.78 remains,
// still too far to snap; the eighth leaves 0.39 and lands on 100.
TEST(UiAnim, ExponentialHalvesPerFrameAndSnaps) {
    UiDriver ui;
    std::vector<float> values;
    auto build = [&] { values.push_back(ui_anim_f32(31, 100, 0)); };
    ui.frame(build);  // dt 0: stays
    for (int i = 0; i < 9; ++i) {
        ui.advance_ms(50);
        ui.frame(build);
    }
    EXPECT_FLOAT_EQ(values[0], 0);
    EXPECT_FLOAT_EQ(values[1], 50);
    EXPECT_FLOAT_EQ(values[2], 75);
    EXPECT_FLOAT_EQ(values[3], 87.5f);
    // 100 - 100/2^8 = 99.609 is within 0.5: snapped.
    EXPECT_FLOAT_EQ(values[8], 100);
    EXPECT_FALSE(engine.frame_due);
}

}  // namespace
}  // namespace quarn

// The program's frame turn, through the function the program itself runs: when a turn
// builds, when it draws, and what it clears.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"

namespace quarn {
namespace {

using test::UiDriver;

constexpr std::int64_t MS = 1'000'000;
const std::uint32_t FIELD = ui_id("field");

// One label and a focused text field's confirmation, the same in every frame.
struct Screen {
    bool focused = false;
    void build() {
        ui_set_next_pref_width(size_px(100));
        ui_set_next_background_color({0, 0, 1, 1});
        ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable, 1);
        if (focused) ui_text_focus_confirm(FIELD);
    }
};

TEST(FrameTurn, FrameDueCases) {
    struct Case {
        const char* name;
        std::function<void(UiDriver&)> setup;
        bool built;
        bool drawn;
        std::int64_t wait_ms;  // the pump's last sleep in this turn; 0: none, -2: not checked
    } cases[] = {
        {"nothing due: the pump sleeps without limit, nothing is built", [](UiDriver&) {}, false,
         false, -1},
        {"deadline ahead: the pump sleeps until it, then the turn builds",
         [](UiDriver&) { request_wake_at(engine_clock() + 120 * MS); }, true, false, 120},
        {"deadline passed",
         [](UiDriver& ui) {
             request_wake_at(engine_clock() + 10 * MS);
             ui.advance_ms(15);
         },
         true, false, 1},
        {"frame due: built and drawn", [](UiDriver&) { request_redraw(); }, true, true, 0},
        {"input arrived: built, drawn only if the tree changed",
         [](UiDriver& ui) { ui.key(Scancode::A); }, true, false, -2},
        {"mouse moved within one box: no input",
         [](UiDriver& ui) {
             ui.move_mouse({30, 10});
         },
         false, false, -2},
        {"mouse moved off the box: input (the tree stays the same: not drawn)",
         [](UiDriver& ui) {
             ui.move_mouse({300, 10});
         },
         true, false, -2},
        {"secondary queue holds an event: built and drawn",
         [](UiDriver&) {
             side_event_queue_push({1, 2});
         },
         true, true, 0},
        {"focused input: the pump sleeps until the caret toggles, then the turn builds",
         [](UiDriver& ui) {
             ui_text_input_state_from_id(FIELD, nullptr)->caret_reset_ns = engine_clock();
             ui_focus_text_input(FIELD);
             ui.settle([] {
                 Screen s{true};
                 s.build();
             });
         },
         true, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        Screen screen;
        bool focused_case = std::string(c.name).find("focused") != std::string::npos;
        screen.focused = focused_case;
        auto build = [&] { screen.build(); };
        ui.move_mouse({10, 10});
        ui.settle(build);
        ASSERT_FALSE(engine.frame_due);
        c.setup(ui);
        std::size_t waits_before = ui.os().waits.size();
        int drawn_before = ui.frames_drawn();
        EXPECT_EQ(ui.turn(build), c.built);
        EXPECT_EQ(ui.frames_drawn() - drawn_before, c.drawn ? 1 : 0);
        if (c.built) {
            EXPECT_EQ(engine.wake_deadline, 0) << "a built frame clears the deadline";
        }
        if (c.wait_ms == 0) {
            EXPECT_EQ(ui.os().waits.size(), waits_before);
        } else if (c.wait_ms != -2) {
            ASSERT_GT(ui.os().waits.size(), waits_before);
            EXPECT_EQ(ui.os().waits.back(), c.wait_ms);
        }
        side_event_queue_pop(nullptr);
    }
}

TEST(FrameTurn, CaretPhaseBuildsOncePerToggle) {
    UiDriver ui;
    Screen screen{true};
    auto build = [&] { screen.build(); };
    TextInputState* s = ui_text_input_state_from_id(FIELD, nullptr);
    s->caret_reset_ns = engine_clock();
    ui_focus_text_input(FIELD);
    ui.settle(build);
    ui.os().waits.clear();
    // The pump wakes at each toggle; each wake builds one frame and stores the phase.
    for (int toggle = 1; toggle <= 3; ++toggle) {
        EXPECT_TRUE(ui.turn(build));
        EXPECT_EQ(s->caret_phase, int((engine_clock() - s->caret_reset_ns) / (500 * MS)));
    }
    EXPECT_EQ(ui.os().waits, (std::vector<std::int64_t>{500, 500, 500}));
    // Within the same phase nothing is due.
    EXPECT_FALSE(frame_due_test());
}

TEST(FrameTurn, HooksRunInTheProgramsOrder) {
    UiDriver ui;
    std::string order;
    FrameTurnHooks hooks;
    hooks.on_event = [&](const OsEvent& e) {
        if (e.kind == OsEventKind::KEY_PRESSED) order += "event ";
    };
    hooks.after_drain = [&] { order += "drain "; };
    hooks.build = [&] { order += ui_state.building ? "build " : "build-outside "; };
    hooks.before_frame_end = [&] { order += "before-end "; };
    hooks.after_frame_end = [&] { order += "after-end "; };
    ui.key(Scancode::B);
    FrameTurnResult r = frame_turn(hooks);
    EXPECT_TRUE(r.built);
    EXPECT_EQ(order, "event drain build before-end after-end ");
    // A turn that builds nothing still runs the shell's every-turn steps.
    order.clear();
    ui.settle();
    order.clear();
    r = frame_turn(hooks);
    EXPECT_FALSE(r.built);
    EXPECT_EQ(order, "drain before-end after-end ");
}

// Input read while a turn worked long waits for one more built frame; a turn that held input
// back never holds the next one, so slow turns in a row still take input every other turn.
TEST(FrameTurn, InputReadDuringALongTurnWaitsOneBuiltFrame) {
    struct Case {
        const char* name;
        std::vector<int> work_ms;  // each turn's work; a key is typed during each
        std::string taken;         // per turn: 'k' it took a key, '-' it built without one
    } cases[] = {
        {"short turns take the key typed during the one before", {10, 10, 10}, "-kk"},
        {"a turn just under the limit holds nothing", {49, 0, 0}, "-kk"},
        {"a long turn: the next is built without input, the one after takes it", {60, 0, 0}, "--k"},
        {"long turns in a row take input every other turn", {60, 60, 60, 60, 60}, "--k-k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiDriver ui;
        ui.settle();
        std::string taken;
        bool key_seen = false;
        FrameTurnHooks hooks;
        hooks.on_event = [&](const OsEvent& e) {
            if (e.kind == OsEventKind::KEY_PRESSED) key_seen = true;
        };
        std::size_t turn = 0;
        hooks.build = [&] {
            ui.advance_ms(c.work_ms[turn]);
            ui.key(Scancode::A);
        };
        for (; turn < c.work_ms.size(); ++turn) {
            key_seen = false;
            frame_turn(hooks, FrameTurnKind::Build);
            taken += key_seen ? 'k' : '-';
        }
        EXPECT_EQ(taken, c.taken);
    }
    // The frame that holds input back is built even when nothing else is due.
    UiDriver ui;
    ui.settle();
    FrameTurnHooks slow;
    slow.build = [&] {
        ui.advance_ms(60);
        ui.key(Scancode::A);
    };
    frame_turn(slow, FrameTurnKind::Build);
    bool key_seen = false;
    FrameTurnHooks watch;
    watch.on_event = [&](const OsEvent& e) { key_seen |= e.kind == OsEventKind::KEY_PRESSED; };
    EXPECT_TRUE(frame_turn(watch).built);
    EXPECT_FALSE(key_seen);
    EXPECT_TRUE(frame_turn(watch).built);
    EXPECT_TRUE(key_seen);
}

}  // namespace
}  // namespace quarn

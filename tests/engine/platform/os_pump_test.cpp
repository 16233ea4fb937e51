// The event queue, the pump's sleep, the frame flags and the window-path producers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/os.h"
#include "engine/platform/quarn_log.h"
#include "tests/engine/platform/fixture.h"
#include "tests/support/files.h"

namespace quarn::test {
namespace {

// Checks the engine's event queue and its pump against a headless backend, with no real window. A
// pump test gives the backend a script that queues events as a window system would; drain() then
// runs the pump and returns the events the current frame takes. The tests read the result from the
// shared engine state, so call order matters: frame_start() resets the per-frame input, and
// frame_end() turns a redraw requested while drawing into a due frame. The ring buffer, the first
// window's placement and the sleep arithmetic are tested as plain calls without an engine. Times
// are in nanoseconds, and MS is one millisecond of them.
constexpr std::int64_t MS = 1'000'000;

// With 128 slots and the head at 50, the first 78 events fill slots 50 to 127 and the next 50 wrap
// into slots 0 to 49. The 129th finds the ring full and makes it grow. A copy that took the slots
// in memory order would put event 78 first, which the width check below would catch.
TEST(OsEventQueue, GrowsInArrivalOrderAcrossTheWrap) {
    OsEventQueue q;
    q.reserve(128);
    // Move the head so that the grown copy must unwrap.
    for (int i = 0; i < 50; ++i) q.push(OsEvent(OsEventKind::KEY_PRESSED));
    // ASSERT stops the test at the first null, since the later checks assume that the head has
    // moved by exactly 50.
    for (int i = 0; i < 50; ++i) ASSERT_NE(q.pop(), nullptr);
    for (std::uint32_t i = 0; i < 129; ++i) {
        OsEvent e(OsEventKind::WINDOW_RESIZED);
        // Width and height carry the event's number, so that a reordered, lost or doubled event
        // shows as a wrong width.
        e.resize = {i, i};
        q.push(e);
    }
    // A full ring doubles its slots, 128 to 256, while the size counts just the events waiting in
    // it.
    EXPECT_EQ(q.slots(), 256u);
    EXPECT_EQ(q.size(), 129u);
    for (std::uint32_t i = 0; i < 129; ++i) {
        const OsEvent* e = q.pop();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->resize.width, i);
    }
    // An empty queue answers null rather than a stale slot, which is how a caller knows when to
    // stop.
    EXPECT_EQ(q.pop(), nullptr);
}

// Growth can fail, and the queue must then refuse the newest event, keep those it holds and go on
// working. The limit stands in for that failure.
TEST(OsEventQueue, AQueueThatCannotGrowDropsTheEventAndSaysSoOnce) {
    std::string log_path = ::testing::TempDir() + "queue_drop_quarn.log";
    // Closes a log that may still be open from elsewhere, so that the message goes to this test's
    // own file.
    quarn_log_close();
    ASSERT_TRUE(quarn_log_open(log_path));
    OsEventQueue q;
    // Eight is also the size of the first growth, so events 0 to 7 fit and the ninth would need 16
    // slots, above the limit.
    q.set_slot_limit(8);
    for (std::uint32_t i = 0; i < 8; ++i) {
        OsEvent e(OsEventKind::WINDOW_RESIZED);
        e.resize = {i, i};
        EXPECT_TRUE(q.push(e));
    }
    EXPECT_FALSE(q.push(OsEvent(OsEventKind::KEY_PRESSED)));  // no exception, no growth
    EXPECT_FALSE(q.push(OsEvent(OsEventKind::KEY_PRESSED)));
    EXPECT_EQ(q.size(), 8u);
    // The refused events were key presses, so eight intact widths in order show that a refusal
    // overwrites nothing.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(q.pop()->resize.width, i);
    EXPECT_TRUE(q.push(OsEvent(OsEventKind::KEY_PRESSED)));  // room again
    // The log is closed before it is read back, so that the search below sees the finished file.
    quarn_log_close();
    std::string log = tf::test::read_file(log_path);
    const std::string message = "The OS event queue cannot grow; events are dropped";
    std::size_t first = log.find(message);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching again from one past the first hit proves that two refused pushes wrote a single
    // message. A queue that stays full would otherwise fill the log with one line per event.
    EXPECT_EQ(log.find(message, first + 1), std::string::npos) << log;
}

// A queue that never had reserve() called starts without room, so doubling alone would not get it
// going: the first push has to give it a starting size.
TEST(OsEventQueue, EmptyQueueGrowsToEight) {
    OsEventQueue q;
    q.push(OsEvent(OsEventKind::WINDOW_FOCUS_LOST));
    EXPECT_EQ(q.slots(), 8u);
}

// One row of the sleep table: the inputs of os_pump_sleep_ms and the wait it must return. Inputs
// are in nanoseconds and the result in milliseconds.
struct SleepCase {
    const char* name;
    std::int64_t now;
    // Says whether a caret is blinking. The flag is needed because 0 is a valid reset time: the
    // row with a reset 10 s ago has exactly that value.
    bool caret;
    std::int64_t caret_reset;
    // Absolute time on the same clock as now; 0 means that no deadline is set.
    std::int64_t deadline;
    // -1 means to wait without limit. Other results are at least 1, so that a wait is never a busy
    // loop of zero-length sleeps.
    std::int64_t expected_ms;
};

// first_window_fit gives no value where 1000 x 600 fits or the area is unknown, and otherwise a
// rectangle. Each side is the smaller of the wanted and the usable one, and the space left over is
// halved. For the area {0, 32, 1280, 560} the width stays 1000 and x is (1280 - 1000) / 2 = 140,
// while the height is cut to 560 and y stays 32.
TEST(FirstWindow, FitsTheScreensUsableAreaOnlyWhereItsSizeDoesNot) {
    struct Case {
        WindowRect usable;
        // No value means that the window system keeps the placement to itself; it is a different
        // answer from a rectangle of size 0.
        std::optional<WindowRect> placed;
    } cases[] = {
        // Room for 1000 x 600: the window system centres it as it is.
        {{0, 0, 1280, 1024}, std::nullopt},
        {{0, 0, 1000, 600}, std::nullopt},
        {{0, 0, 0, 0}, std::nullopt},  // nothing known of the screen
        // Smaller on one side or both: cut to the area and centred in it, wholly on it.
        {{0, 0, 800, 600}, WindowRect{0, 0, 800, 600}},
        {{0, 0, 900, 700}, WindowRect{0, 50, 900, 600}},
        {{0, 32, 1280, 560}, WindowRect{140, 32, 1000, 560}},
        {{64, 0, 736, 576}, WindowRect{64, 0, 736, 576}},
        {{1920, 24, 999, 1000}, WindowRect{1920, 224, 999, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.usable.x) + "," + std::to_string(c.usable.y) + " " +
                     std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h));
        const std::optional<WindowRect> placed = first_window_fit(c.usable);
        // Must be an ASSERT: the lines below dereference both optionals.
        ASSERT_EQ(placed.has_value(), c.placed.has_value());
        if (!placed) continue;
        EXPECT_EQ(*placed, *c.placed);
        // These four bounds hold whatever the table says, so a wrong row cannot make a window that
        // sticks out of the area pass. The area need not start at 0: a second screen may begin at
        // x = 1920.
        EXPECT_GE(placed->x, c.usable.x);
        EXPECT_GE(placed->y, c.usable.y);
        EXPECT_LE(placed->x + placed->w, c.usable.x + c.usable.w);
        EXPECT_LE(placed->y + placed->h, c.usable.y + c.usable.h);
    }
}

// The caret toggles every 500 ms after its reset, so at 1200 ms the next toggle is at 1500 and the
// wait is 300. Fractions are cut, not rounded: 1.9 ms gives 1, which wakes the pump early rather
// than late. Less than 1 ms, or a deadline already past, gives 1. With both a toggle and a
// deadline ahead the nearer one wins: 50 against 200 gives 50, and 700 against 200 gives 200.
TEST(PumpSleep, Table) {
    const std::int64_t now = 10'000 * MS;
    const SleepCase cases[] = {
        {"nothing to wait for", now, false, 0, 0, -1},
        {"caret reset 1.2 s ago", now, true, now - 1200 * MS, 0, 300},
        {"caret reset 499.5 ms ago", now, true, now - 499'500'000, 0, 1},
        {"caret just reset", now, true, now, 0, 500},
        // The caret stops blinking, shown, after 10 s without input; its last toggle shows it.
        {"caret reset 9.8 s ago", now, true, now - 9800 * MS, 0, 200},
        {"caret reset 10 s ago", now, true, now - 10'000 * MS, 0, -1},
        {"caret reset 12.2 s ago, deadline 40 ms", now, true, now - 12'200 * MS, now + 40 * MS, 40},
        {"deadline 0.5 ms ahead", now, false, 0, now + 500'000, 1},
        {"deadline 1.9 ms ahead", now, false, 0, now + 1'900'000, 1},
        {"deadline 2 ms ahead", now, false, 0, now + 2 * MS, 2},
        {"deadline in the past", now, false, 0, now - 5 * MS, 1},
        {"deadline 50 ms, caret 200 ms", now, true, now - 300 * MS, now + 50 * MS, 50},
        {"deadline 700 ms, caret 200 ms", now, true, now - 300 * MS, now + 700 * MS, 200},
    };
    for (const SleepCase& c : cases) {
        EXPECT_EQ(os_pump_sleep_ms(c.now, c.caret, c.caret_reset, c.deadline), c.expected_ms)
            << c.name;
    }
}

using Pump = HeadlessEngine;

// The backend notes the timeout of each wait in os->waits, so an unchanged count means that the
// pump polled without sleeping.
TEST_F(Pump, SleepsWithoutLimitOnlyWhenWaitingIsAllowedAndNothingIsDue) {
    frame_start();
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(os->waits.empty()) << "waiting not allowed yet";

    engine.waiting_allowed = true;
    frame_start();
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(os->waits.size(), 1u);
    EXPECT_EQ(os->waits[0], -1);

    // A due frame must be drawn now. With an unlimited wait in its place, the redraw would hang
    // until some input came.
    request_redraw();
    frame_start();
    drain();
    EXPECT_EQ(os->waits.size(), 1u) << "a due frame never sleeps";
}

// Ties the sleep arithmetic to the running pump: the reset time comes from the UI hook, the
// current time from the engine clock.
TEST_F(Pump, SleepsUntilTheCaretToggleOfTheFocusedInput) {
    // Static, so that the hook's lambda can read it without a capture.
    static std::int64_t caret_reset = 0;
    UiPlatformHooks hooks;
    hooks.focused_caret_reset_time = [](std::int64_t* reset) {
        *reset = caret_reset;
        return true;
    };
    os_set_ui_hooks(hooks);
    engine.waiting_allowed = true;
    // 1200 ms after a reset the next toggle is 300 ms away. The exact 300 relies on the headless
    // clock standing still until the pump reads it; even a microsecond more would be cut to 299.
    caret_reset = engine_clock() - 1200 * MS;
    frame_start();
    drain();
    ASSERT_EQ(os->waits.size(), 1u);
    EXPECT_EQ(os->waits[0], 300);
}

// A wake from elsewhere has to end the pump's sleep, but posts are merged: while one is pending,
// further requests add nothing. The pump takes the pending wake, after which the next request has
// to post again, or a later sleep would never be ended.
TEST_F(Pump, WakeUpProducesNoEventButADueFrame) {
    engine.waiting_allowed = true;
    request_redraw();  // main thread: flags only, nothing posted
    EXPECT_EQ(os->wake_posts.load(), 0);
    // Cleared by hand after the redraw request, so that the due frame seen below can come from the
    // wake alone.
    engine.frame_due = false;
    request_wake();
    request_wake();  // one wake is pending at most
    EXPECT_EQ(os->wake_posts.load(), 2 - 1);
    frame_start();
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(os->waits.empty()) << "a pending wake never sleeps";
    EXPECT_TRUE(engine.frame_due);
    request_wake();  // taken by the pump: the next wake posts again
    EXPECT_EQ(os->wake_posts.load(), 2);
}

// Between frame_clear() and frame_end() a redraw request is kept in next_frame_requested, apart
// from the frame being drawn. frame_end() moves it to frame_due, so a change made halfway through
// drawing still gets its own frame.
TEST_F(Pump, RedrawRequestedWhileDrawingGivesExactlyOneMoreFrame) {
    engine.waiting_allowed = true;
    frame_start();
    drain();
    frame_clear();  // the frame draws
    request_redraw();
    EXPECT_TRUE(engine.next_frame_requested);
    EXPECT_FALSE(engine.frame_due);
    frame_end();
    EXPECT_TRUE(engine.frame_due);

    // The second frame asks for nothing, so the chain ends here. A request that was not used up
    // would keep the engine drawing forever.
    frame_start();
    drain();
    frame_clear();
    frame_end();
    EXPECT_FALSE(engine.frame_due);
    EXPECT_EQ(os->swaps, 2);
    EXPECT_TRUE(os->shown) << "the window shows with its first frame";
}

// The engine keeps one deadline for all who ask, so the earliest must win: 900 after 500 changes
// nothing, 200 replaces it. Taking the latest request instead would make the first caller wake too
// late.
TEST_F(Pump, WakeDeadlineOnlyLowers) {
    request_wake_at(500);
    request_wake_at(900);
    EXPECT_EQ(engine.wake_deadline, 500);
    request_wake_at(200);
    EXPECT_EQ(engine.wake_deadline, 200);
}

// The producer is given no repeat flag. The second press of A counts as a repeat because A is
// already down, and each event carries the modifiers as they stood at that moment. The four queued
// changes need two frames.
TEST_F(Pump, KeyRepeatAndModifiers) {
    os->script([] {
        os_event_queue_virt_key_changed(true, Scancode::RIGHT_CTRL, Keycode::RIGHT_CTRL);
        os_event_queue_virt_key_changed(true, Scancode::A, Keycode::A);
        os_event_queue_virt_key_changed(true, Scancode::A, Keycode::A);
        os_event_queue_virt_key_changed(false, Scancode::A, Keycode::A);
    });
    frame_start();
    auto events = drain();
    // A command (Ctrl+A) has its frame alone: its repeat waits for the next, so that every
    // press acts; the release of a command waits, so that the frame the command acts in sees
    // its keys held.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key.modifiers, ModifierMask::RIGHT_CTRL);
    // Pins the numeric value of the mask bit as well as its name.
    EXPECT_EQ(static_cast<std::uint16_t>(events[0].key.modifiers), 1u << 3);
    EXPECT_FALSE(events[1].key.repeat);
    EXPECT_TRUE(engine.input.keys_held.get(static_cast<std::int64_t>(Scancode::A)));
    EXPECT_TRUE(engine.input.keys_pressed.get(static_cast<std::int64_t>(Scancode::A)));

    frame_start();
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].key.repeat);
    // Drops the repeat, so that index 0 below is the release.
    events.erase(events.begin());
    EXPECT_EQ(events[0].kind, OsEventKind::KEY_RELEASED);
    EXPECT_FALSE(events[0].key.repeat);
    EXPECT_EQ(events[0].key.modifiers, ModifierMask::RIGHT_CTRL);
    EXPECT_TRUE(engine.input_arrived);
    EXPECT_TRUE(engine.input.keys_held.get(static_cast<std::int64_t>(Scancode::RIGHT_CTRL)));
    EXPECT_FALSE(engine.input.keys_held.get(static_cast<std::int64_t>(Scancode::A)));
    EXPECT_TRUE(engine.input.keys_released.get(static_cast<std::int64_t>(Scancode::A)));
    EXPECT_TRUE(
        engine.input.keys_pressed.get(static_cast<std::int64_t>(Scancode::A)));  // the repeat

    // A new frame empties the pressed and released sets but keeps the held one, since right Ctrl
    // has not been let go.
    frame_start();
    EXPECT_FALSE(engine.input.keys_released.get(static_cast<std::int64_t>(Scancode::A)));
    EXPECT_TRUE(engine.input.keys_held.get(static_cast<std::int64_t>(Scancode::RIGHT_CTRL)));
}

// The release of a key let go in another window never arrives here. Unless losing the focus
// cleared the mask, Ctrl would seem held after the switch and the plain S below would read as
// Ctrl+S.
TEST_F(Pump, FocusLostClearsTheModifierMask) {
    os->script([] {
        os_event_queue_virt_key_changed(true, Scancode::LEFT_CTRL, Keycode::LEFT_CTRL);
        os_event_queue_window_focus(false);
    });
    ASSERT_EQ(drain().size(), 2u);
    EXPECT_EQ(engine.input.modifiers, ModifierMask::NONE);
    EXPECT_FALSE(engine.application_active);
    os->script([] { os_event_queue_virt_key_changed(true, Scancode::S, Keycode::S); });
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key.modifiers, ModifierMask::NONE);
}

// Positions are clamped to the 1000 x 600 window with both edges included, so (-5, 700) becomes
// (0, 600). A move counts as input when the target under the pointer changes or the left button is
// held, which spares redraws for moves that change nothing.
TEST_F(Pump, MouseMovesAreClampedAndCountOnlyWhenHoverChanges) {
    UiPlatformHooks hooks;
    // Two buttons side by side: x < 100 is key 1, 100 <= x < 200 is key 2.
    hooks.clickable_target_at_point = [](Vec2f p) -> std::uint32_t {
        // Key 0 stands for no target; it is also the answer below y = 50, where the first, clamped
        // move lands.
        if (p[1] > 50) return 0;
        return p[0] < 100 ? 1 : (p[0] < 200 ? 2 : 0);
    };
    os_set_ui_hooks(hooks);

    os->script([] { os_event_queue_virt_mouse_moved({-5, 700}); });
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].motion.position, (Vec2f{0, 600}));
    EXPECT_EQ(engine.input.mouse_position, (Vec2f{0, 600}));

    os->script([] { os_event_queue_virt_mouse_moved({10, 10}); });
    drain();
    // Resets input_arrived, which the move onto the first button may have set, so that the next
    // check sees the effect of a single move.
    frame_start();
    os->script([] { os_event_queue_virt_mouse_moved({20, 10}); });
    drain();
    EXPECT_FALSE(engine.input_arrived) << "moving within one button";

    os->script([] { os_event_queue_virt_mouse_moved({150, 10}); });
    drain();
    EXPECT_TRUE(engine.input_arrived) << "moving onto another button";

    frame_start();
    os->script([] { os_event_queue_virt_mouse_button(MouseButton::LEFT, true); });
    drain();
    // The press itself counts as input, so its frame has to end first. The move from 150 to 160
    // stays on button 2, which leaves the held button as the one reason for input to arrive.
    frame_start();
    os->script([] { os_event_queue_virt_mouse_moved({160, 10}); });
    drain();
    EXPECT_TRUE(engine.input_arrived) << "dragging with the left button";
}

// Bits in the held set are not consecutive: these tests expect bit 1 for left, 2 for right, 8 for
// X1 and 16 for X2. X2 therefore does not fit in 16 bits.
TEST_F(Pump, MouseButtonsAndWheel) {
    os->script([] {
        os_event_queue_virt_mouse_moved({30, 40});
        os_event_queue_virt_mouse_button(MouseButton::X2, true);
        os_event_queue_virt_mouse_scroll({0, -2});
    });
    auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].mouse_button.button, MouseButton::X2);
    EXPECT_EQ(events[1].mouse_button.held, 1u << 16);
    // The button producer is given no position; the event takes the one left by the last move.
    EXPECT_EQ(events[1].mouse_button.position, (Vec2f{30, 40}));
    EXPECT_EQ(events[2].scroll.scroll, (Vec2f{0, -2}));
    EXPECT_EQ(engine.input.mouse_wheel, (Vec2f{0, -2}));
    // Wheel travel and presses belong to one frame and are reset here, while the held set carries
    // over until a release.
    frame_start();
    EXPECT_EQ(engine.input.mouse_wheel, (Vec2f{0, 0}));
    EXPECT_EQ(engine.input.mouse_buttons_held, 1u << 16);
    EXPECT_EQ(engine.input.mouse_buttons_pressed, 0u);
}

TEST_F(Pump, KeyPressesAndTextReachTheUiList) {
    // Static for the captureless hook below. It outlives the test, hence the clear before use.
    static std::vector<UiInputEvent> recorded;
    recorded.clear();
    UiPlatformHooks hooks;
    hooks.record_input_event = [](UiInputEvent&& e) { recorded.push_back(std::move(e)); };
    os_set_ui_hooks(hooks);
    os->script([] {
        os_event_queue_virt_key_changed(true, Scancode::LEFT_SHIFT, Keycode::LEFT_SHIFT);
        os_event_queue_virt_key_changed(true, Scancode::A, Keycode::A);
        os_event_queue_virt_key_input_utf8("Ä");
        os_event_queue_virt_key_changed(false, Scancode::A, Keycode::A);
    });
    drain();
    ASSERT_EQ(recorded.size(), 3u) << "two key presses and one text; releases are not recorded";
    EXPECT_EQ(recorded[1].kind, UiInputEventKind::Key);
    EXPECT_EQ(recorded[1].keycode, Keycode::A);
    EXPECT_EQ(recorded[1].modifiers, ModifierMask::LEFT_SHIFT);
    EXPECT_EQ(recorded[2].kind, UiInputEventKind::Text);
    EXPECT_EQ(recorded[2].text, "Ä");
    // Text arrives without modifiers or a scancode of its own. The modifiers are filled in from
    // the current state, the scancode stays NONE.
    EXPECT_EQ(recorded[2].modifiers, ModifierMask::LEFT_SHIFT);
    EXPECT_EQ(recorded[2].scancode, Scancode::NONE);
}

// The text's bytes must live as long as the event waits in the queue. If frame_end() released the
// storage of texts not yet drained, the view read in the next frame would point at dead bytes.
TEST_F(Pump, TextOfAnEventPushedAfterTheDrainSurvivesTheFrameEnd) {
    frame_start();
    drain();
    os_event_queue_virt_key_input_utf8("late");  // e.g. during a modal dialog
    frame_end();
    frame_start();
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text.view(), "late");
}

// xdotool's click and key, a touchpad tap: a press and its release read in one pump. Each
// frame takes one change per button and, with no text input focused, one key press; the rest
// waits in order for the next frames, and the pump does not sleep while it waits.
TEST_F(Pump, AFrameTakesOneChangePerButtonAndOneCommandKey) {
    engine.waiting_allowed = true;
    os->script([] {
        os_event_queue_virt_mouse_moved({10, 10});
        os_event_queue_virt_mouse_button(MouseButton::LEFT, true);
        os_event_queue_virt_mouse_button(MouseButton::RIGHT, true);  // another button
        os_event_queue_virt_mouse_button(MouseButton::LEFT, false);
        os_event_queue_virt_mouse_moved({300, 40});
        os_event_queue_virt_mouse_button(MouseButton::LEFT, true);
        os_event_queue_virt_mouse_button(MouseButton::LEFT, false);
        os_event_queue_virt_key_changed(true, Scancode::B, Keycode::B);
        os_event_queue_virt_key_input_utf8("b");
        os_event_queue_virt_key_changed(false, Scancode::B, Keycode::B);
        os_event_queue_virt_key_changed(true, Scancode::B, Keycode::B);
        os_event_queue_virt_key_input_utf8("b");
        os_event_queue_virt_key_changed(false, Scancode::B, Keycode::B);
    });
    // Bits of the left and right buttons in the held, pressed and released sets.
    constexpr std::uint32_t L = 1u << 1, R = 1u << 2;
    struct Frame {
        std::vector<OsEventKind> kinds;
        Vec2f position;
        std::uint32_t held, pressed, released;
        bool b_pressed, b_released;
    };
    using K = OsEventKind;
    // The 13 queued events come out over seven frames as 3, 1, 2, 1, 2, 3 and 1. Right is never
    // released, so R stays in the held set to the end. In the sixth frame B is both released and
    // pressed: the release belongs to the first press, and the text follows the second.
    const Frame frames[] = {
        {{K::MOUSE_MOVED, K::MOUSE_BUTTON_PRESSED, K::MOUSE_BUTTON_PRESSED},
         {10, 10},
         L | R,
         L | R,
         0,
         false,
         false},
        // The move after the release waits: the release belongs where the press was.
        {{K::MOUSE_BUTTON_RELEASED}, {10, 10}, R, 0, L, false, false},
        {{K::MOUSE_MOVED, K::MOUSE_BUTTON_PRESSED}, {300, 40}, L | R, L, 0, false, false},
        // Keys after a click wait: they act where the click put the focus.
        {{K::MOUSE_BUTTON_RELEASED}, {300, 40}, R, 0, L, false, false},
        {{K::KEY_PRESSED, K::TEXT_INPUT}, {300, 40}, R, 0, 0, true, false},
        {{K::KEY_RELEASED, K::KEY_PRESSED, K::TEXT_INPUT}, {300, 40}, R, 0, 0, true, true},
        {{K::KEY_RELEASED}, {300, 40}, R, 0, 0, false, true},
    };
    const auto b = static_cast<std::int64_t>(Scancode::B);
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        const Frame& f = frames[i];
        // One round is one full frame. The script runs once, in the first, and later rounds live
        // on what the queue kept back.
        frame_start();
        std::vector<OsEventKind> kinds;
        for (const OsEvent& e : drain()) {
            kinds.push_back(e.kind);
            if (e.kind == K::TEXT_INPUT) {
                EXPECT_EQ(e.text.view(), "b");
            }
        }
        EXPECT_EQ(kinds, f.kinds);
        EXPECT_EQ(engine.input.mouse_position, f.position);
        EXPECT_EQ(engine.input.mouse_buttons_held, f.held);
        EXPECT_EQ(engine.input.mouse_buttons_pressed, f.pressed);
        EXPECT_EQ(engine.input.mouse_buttons_released, f.released);
        EXPECT_EQ(engine.input.keys_pressed.get(b), f.b_pressed);
        EXPECT_EQ(engine.input.keys_released.get(b), f.b_released);
        EXPECT_TRUE(engine.input_arrived);
        // The first frame slept until the input came; the others find it waiting.
        EXPECT_EQ(os->waits.size(), 1u);
        frame_end();  // queued texts outlive frame ends while they wait
    }
    // Shows that the seven frames used up everything; the next frame then has a reason to sleep.
    EXPECT_EQ(os_event_queue().size(), 0u);
    frame_start();
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(os->waits.size(), 2u) << "nothing left: the pump sleeps again";
}

// Typing keeps up: while a text input has the focus, every key that types text reaches the
// frame it came in, however often the same key repeats; a chord, or a key that types
// nothing, takes a frame of its own, so a shortcut fires once per press, after the typing
// before it and before the typing after it (a text right after Tab is typed after Tab).
TEST_F(Pump, TypingKeysAllReachOneFrameAndCommandKeysOnePerFrame) {
    struct Case {
        const char* name;
        bool text_focused;
        bool tab_first;
        // "X x" is a press of X with the text it typed, "ctrl+X" a chord, and a text standing
        // alone had no press before it in its frame.
        std::vector<std::vector<std::string>> frames;  // key presses (and texts) per frame
    } cases[] = {
        {"xxxx while typing",
         true,
         false,
         {{"X x", "X x", "X x", "X x"}, {"ctrl+X"}, {"BACKSPACE"}, {"ctrl+X"}}},
        {"Tab, then xxxx while typing",
         true,
         true,
         {{"TAB"}, {"t", "X x", "X x", "X x", "X x"}, {"ctrl+X"}, {"BACKSPACE"}, {"ctrl+X"}}},
        {"xxxx with no text input focused",
         false,
         false,
         {{"X x"}, {"X x"}, {"X x"}, {"X x"}, {"ctrl+X"}, {"BACKSPACE"}, {"ctrl+X"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Static, because the hook's lambda has no capture. A static keeps its value from the last
        // case, so it is assigned separately for each one.
        static bool focused;
        focused = c.text_focused;
        UiPlatformHooks hooks;
        // The return value tells the pump whether a text input has the focus, which decides if
        // typing keys may share a frame. The reset time of 0 plays no part, as this test does not
        // allow waiting.
        hooks.focused_caret_reset_time = [](std::int64_t* reset) {
            *reset = 0;
            return focused;
        };
        os_set_ui_hooks(hooks);
        static bool tab_first;
        tab_first = c.tab_first;
        os->script([] {
            if (tab_first) {
                // Tab, and a text typed with no key press of its own (an input method).
                os_event_queue_virt_key_changed(true, Scancode::TAB, Keycode::TAB);
                os_event_queue_virt_key_input_utf8("t");
                os_event_queue_virt_key_changed(false, Scancode::TAB, Keycode::TAB);
            }
            // Each press has its release before the next, so these are four separate presses and
            // not repeats.
            for (int i = 0; i < 4; ++i) {
                os_event_queue_virt_key_changed(true, Scancode::X, Keycode::X);
                os_event_queue_virt_key_input_utf8("x");
                os_event_queue_virt_key_changed(false, Scancode::X, Keycode::X);
            }
            os_event_queue_virt_key_changed(true, Scancode::LEFT_CTRL, Keycode::LEFT_CTRL);
            os_event_queue_virt_key_changed(true, Scancode::X, Keycode::X);
            os_event_queue_virt_key_changed(false, Scancode::X, Keycode::X);
            os_event_queue_virt_key_changed(false, Scancode::LEFT_CTRL, Keycode::LEFT_CTRL);
            os_event_queue_virt_key_changed(true, Scancode::BACKSPACE, Keycode::BACKSPACE);
            os_event_queue_virt_key_changed(false, Scancode::BACKSPACE, Keycode::BACKSPACE);
            os_event_queue_virt_key_changed(true, Scancode::LEFT_CTRL, Keycode::LEFT_CTRL);
            os_event_queue_virt_key_changed(true, Scancode::X, Keycode::X);
            os_event_queue_virt_key_changed(false, Scancode::X, Keycode::X);
            os_event_queue_virt_key_changed(false, Scancode::LEFT_CTRL, Keycode::LEFT_CTRL);
        });
        std::vector<std::vector<std::string>> seen;
        // The queue is empty until the first drain runs the script, so the first round must run
        // without looking at its size. The limit of 20 ends the test if the pump stops taking
        // events.
        for (int i = 0; i < 20 && (i == 0 || os_event_queue().size() > 0); ++i) {
            frame_start();
            std::vector<std::string> frame;
            for (const OsEvent& e : drain()) {
                if (e.kind == OsEventKind::TEXT_INPUT && frame.empty()) {
                    frame.push_back(std::string(e.text.view()));
                } else if (e.kind == OsEventKind::TEXT_INPUT) {
                    // A text joins the entry before it, so "X" becomes "X x". This shows that a
                    // key and its text came in the same frame and in that order.
                    frame.back() += " " + std::string(e.text.view());
                } else if (e.kind == OsEventKind::KEY_PRESSED &&
                           e.key.keycode != Keycode::LEFT_CTRL) {
                    // Read from the event's own mask, which holds the state at the press, and not
                    // from the engine's state after the drain.
                    const bool ctrl = any(e.key.modifiers & MODIFIERS_CTRL);
                    frame.push_back((ctrl ? "ctrl+" : "") + std::string(enum_name(e.key.keycode)));
                }
            }
            frame_end();
            // Leaves out frames that held nothing but releases or Ctrl itself, so the table need
            // not say where those fall.
            if (!frame.empty()) seen.push_back(frame);
        }
        EXPECT_EQ(seen, c.frames);
    }
    os_set_ui_hooks(UiPlatformHooks{});
}

TEST_F(Pump, CloseRequestSetsTheQuitRequest) {
    os->script([] { os_event_queue_window_close_requested(); });
    drain();
    EXPECT_TRUE(engine.quit_requested);
}

// A width of 0 would make the scale 2 / 0 infinite, so the last usable projection, here of 1000 x
// 600, stays in force. Drawing is skipped too: clear and end run without a swap, and callers need
// no check of their own.
TEST_F(Pump, ZeroSizedWindowKeepsItsProjectionAndDrawsNothing) {
    os->script([] { os_event_queue_window_resized(0, 0); });
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].resize.width, 0u);
    EXPECT_FALSE(window_drawable());
    EXPECT_EQ(engine.projection, projection_for_size(1000, 600));
    for (float v : engine.projection) EXPECT_TRUE(std::isfinite(v));
    frame_clear();
    frame_end();
    EXPECT_EQ(os->swaps, 0);

    os->script([] { os_event_queue_window_resized(800, 400); });
    drain();
    EXPECT_EQ(engine.projection, projection_for_size(800, 400));
    // Pixels map to a range of 2 in each direction, so the x scale is 2 / 800 = 0.0025. The y
    // scale is negative because window y grows downwards.
    EXPECT_FLOAT_EQ(engine.projection[0], 2.0f / 800);
    EXPECT_FLOAT_EQ(engine.projection[5], -2.0f / 400);
}

// Time spent stopped must leave no jump behind: 10 ms running, 1000 ms stopped and 5 ms running
// add up to 15 ms.
TEST_F(Pump, ClockStandsStillWhileStopped) {
    std::int64_t t0 = engine_clock();
    os->advance(10 * MS);
    EXPECT_EQ(engine_clock() - t0, 10 * MS);
    engine_clock_stop();
    os->advance(1000 * MS);
    EXPECT_EQ(engine_clock() - t0, 10 * MS);
    engine_clock_start();
    os->advance(5 * MS);
    EXPECT_EQ(engine_clock() - t0, 15 * MS);
}

TEST_F(Pump, StartUpStateAndProjection) {
    EXPECT_EQ(engine.window_size, (Vec2f{1000, 600}));
    // Moves are clamped to the window, so (-1, -1) cannot come from one; it marks a mouse not seen
    // yet.
    EXPECT_EQ(engine.input.mouse_position, (Vec2f{-1, -1}));
    EXPECT_EQ(engine.clear_color, (Vec4f{0.2f, 0.2f, 0.2f, 1.0f}));
    // Maps the window's top left (0, 0) to (-1, 1) and its bottom right (1000, 600) to (1, -1).
    // For x = 1000 that is 1000 * 2 / 1000 - 1 = 1.
    Mat4f expected{};
    expected[0] = 2.0f / 1000;
    expected[5] = -2.0f / 600;
    expected[10] = -1;
    expected[12] = -1;
    expected[13] = 1;
    expected[15] = 1;
    EXPECT_EQ(engine.projection, expected);
    EXPECT_TRUE(engine_clock_running());
    EXPECT_EQ(os->title, "test");
}

TEST_F(Pump, CursorKindIsAppliedAtFrameEnd) {
    engine.cursor_kind = CursorKind::IBEAM;
    frame_end();
    EXPECT_EQ(os->cursor, CursorKind::IBEAM);
}

TEST_F(Pump, ClipboardCallbacksGoThroughTheBackend) {
    EXPECT_TRUE(backend_clipboard_copy(nullptr, "grüße ✓"));
    // Filled beforehand to show that a paste replaces the string instead of adding to it. Further
    // down, an empty clipboard still counts as success and gives an empty string.
    std::string pasted = "x";
    EXPECT_TRUE(backend_clipboard_paste(nullptr, &pasted));
    EXPECT_EQ(pasted, "grüße ✓");
    os->clipboard.clear();
    EXPECT_TRUE(backend_clipboard_paste(nullptr, &pasted));
    EXPECT_EQ(pasted, "");
}

// A plain TEST with a backend of its own, as the start itself has to fail. EXPECT_EXIT runs the
// block in a child process, so the exit does not end the test run, and it matches the message
// against what the child wrote to stderr.
TEST(PumpStartUp, NoWindowEndsTheProcessWithExitCodeOne) {
    EXPECT_EXIT(
        {
            auto owned = std::make_unique<HeadlessBackend>();
            owned->start_succeeds = false;
            init_with_backend("test", std::move(owned));
        },
        ::testing::ExitedWithCode(1), "No window could be opened; stopping");
}

}  // namespace
}  // namespace quarn::test

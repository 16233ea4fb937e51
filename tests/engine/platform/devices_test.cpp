// Device records, the game-controller mapping with its dead zones, and touch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <limits>

#include "engine/platform/devices.h"
#include "engine/platform/quarn_log.h"
#include "tests/engine/platform/fixture.h"

namespace quarn::test {
namespace {

// Only an id: the tests hand events for it straight to the device functions, so no controller has
// to be plugged in.
constexpr std::uint64_t PAD = GAMEPAD_DEVICE_ID_BASE | 3;

// Buttons 0 to 14 each have a counterpart. The last two rows lie just outside that range on either
// side and must give GAMEPAD_NONE.
TEST(GamepadMapping, ControllerButtons) {
    struct Case {
        int sdl_button;  // SDL_GameControllerButton
        std::uint64_t ours;
    };
    const Case cases[] = {
        {0, GAMEPAD_FACE_SOUTH},
        {1, GAMEPAD_FACE_EAST},
        {2, GAMEPAD_FACE_WEST},
        {3, GAMEPAD_FACE_NORTH},
        {4, GAMEPAD_BACK},
        {5, GAMEPAD_HOME},
        {6, GAMEPAD_START},
        {7, GAMEPAD_LEFT_STICK_PRESS},
        {8, GAMEPAD_RIGHT_STICK_PRESS},
        {9, GAMEPAD_LEFT_SHOULDER},
        {10, GAMEPAD_RIGHT_SHOULDER},
        {11, GAMEPAD_DPAD_UP},
        {12, GAMEPAD_DPAD_DOWN},
        {13, GAMEPAD_DPAD_LEFT},
        {14, GAMEPAD_DPAD_RIGHT},
        {15, GAMEPAD_NONE},
        {-1, GAMEPAD_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gamepad_button_from_controller_button(c.sdl_button), c.ours) << c.sdl_button;
    }
}

// The sign of the raw value picks the direction, and the value is its size as a fraction of full
// tilt. Negative values are divided by 32768 and the others by 32767, so both ends reach exactly
// 1.0: -16384 gives 0.5, while 16384 gives slightly more. Zero counts as the positive direction.
// The dead zone is only reported here, not applied: -100 still gives 100 / 32768. An axis outside
// 0 to 5 gives GAMEPAD_NONE with zeros.
TEST(GamepadMapping, AxesWithDeadZones) {
    struct Case {
        int axis;  // SDL_GameControllerAxis
        std::int32_t raw;
        std::uint64_t button;
        float value;
        float dead_zone;
    };
    const Case cases[] = {
        {0, -32768, GAMEPAD_LEFT_STICK_LEFT, 1.0f, 0.1f},
        {0, 32767, GAMEPAD_LEFT_STICK_RIGHT, 1.0f, 0.1f},
        {0, 0, GAMEPAD_LEFT_STICK_RIGHT, 0.0f, 0.1f},
        {1, -16384, GAMEPAD_LEFT_STICK_UP, 0.5f, 0.1f},
        {1, 16384, GAMEPAD_LEFT_STICK_DOWN, 16384.0f / 32767, 0.1f},
        {2, -100, GAMEPAD_RIGHT_STICK_LEFT, 100.0f / 32768, 0.1f},
        {3, 32767, GAMEPAD_RIGHT_STICK_DOWN, 1.0f, 0.1f},
        {4, 32767, GAMEPAD_LEFT_TRIGGER, 1.0f, 0.05f},
        {5, 1600, GAMEPAD_RIGHT_TRIGGER, 1600.0f / 32767, 0.05f},
        {6, 100, GAMEPAD_NONE, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        GamepadAxisAction a = gamepad_axis_action(c.axis, c.raw);
        EXPECT_EQ(a.button, c.button) << c.axis << " " << c.raw;
        EXPECT_FLOAT_EQ(a.value, c.value) << c.axis << " " << c.raw;
        EXPECT_FLOAT_EQ(a.dead_zone, c.dead_zone) << c.axis << " " << c.raw;
    }
}

using Devices = HeadlessEngine;

// Keeps only the raw button events, in their order, so that other events in the queue do not
// disturb the counts and indexes the tests check.
std::vector<OsEvent> gamepad_events(std::vector<OsEvent> all) {
    std::vector<OsEvent> out;
    for (const OsEvent& e : all) {
        if (e.kind == OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED ||
            e.kind == OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED) {
            out.push_back(e);
        }
    }
    return out;
}

// The steps share one pad and build on each other: what a step must send depends on the direction
// and value the step before left behind, so they cannot be reordered.
TEST_F(Devices, StickBelowTheDeadZoneReleasesAndCrossingTheCentreSwitchesDirection) {
    os_event_queue_input_device_connected(PAD, "pad", feature_bit(InputDeviceFeaturesBits::GAMEPAD),
                                          0x054C, 0x0CE6);
    struct Step {
        int axis;
        std::int32_t raw;
        std::vector<std::pair<OsEventKind, std::uint64_t>> events;
    };
    // Stick values are measured against a dead zone of 0.1: -1638 / 32768 is just under 0.05 and
    // releases, 20000 / 32767 is about 0.61 and presses. Going on to 25000 sends another press,
    // because the value changed while the direction stayed. A jump to -25000 releases the right
    // direction before it presses the left one, so the two are not held together.
    const Step steps[] = {
        {0, -32768, {{OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED, GAMEPAD_LEFT_STICK_LEFT}}},
        // 0.05 of full tilt is inside the dead zone: the held direction is released.
        {0, -1638, {{OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED, GAMEPAD_LEFT_STICK_LEFT}}},
        {0, 0, {}},
        {0, 20000, {{OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED, GAMEPAD_LEFT_STICK_RIGHT}}},
        {0, 25000, {{OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED, GAMEPAD_LEFT_STICK_RIGHT}}},
        {0,
         -25000,
         {{OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED, GAMEPAD_LEFT_STICK_RIGHT},
          {OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED, GAMEPAD_LEFT_STICK_LEFT}}},
        // Triggers: 0.047 stays released, 0.051 presses.
        {4, 1540, {}},
        {4, 1671, {{OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED, GAMEPAD_LEFT_TRIGGER}}},
        {4, 0, {{OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED, GAMEPAD_LEFT_TRIGGER}}},
    };
    // Removes the events of the connection, so that the first step sees only its own.
    drain();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.axis) + " " + std::to_string(s.raw));
        gamepad_apply_axis(PAD, s.axis, s.raw);
        auto got = gamepad_events(drain());
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(got.size(), s.events.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, s.events[i].first);
            EXPECT_EQ(got[i].gamepad_button.button, s.events[i].second);
        }
    }
    EXPECT_FALSE(engine.input_arrived) << "raw events never count as input";
}

TEST_F(Devices, ButtonsHeldPressedReleased) {
    os_event_queue_input_device_connected(PAD, "pad", feature_bit(InputDeviceFeaturesBits::GAMEPAD),
                                          1, 2);
    // The pressed and released bits belong to one frame, so each half of the test opens a frame of
    // its own.
    frame_start();
    os_event_queue_raw_gamepad_action(PAD, GAMEPAD_FACE_SOUTH, 1.0f, 0);
    os_event_queue_raw_gamepad_action(PAD, GAMEPAD_FACE_SOUTH, 1.0f, 0);  // same value: nothing
    // A reference to the live record, so the checks after the next frame_start and the release see
    // the changes without a new lookup.
    const InputDevice& d = input_devices().at(PAD);
    // Each button is the bit at its own number. The repeated action above must leave both masks
    // alone and queue no second event.
    EXPECT_EQ(d.gamepad.buttons_held, 1u << GAMEPAD_FACE_SOUTH);
    EXPECT_EQ(d.gamepad.buttons_pressed, 1u << GAMEPAD_FACE_SOUTH);
    EXPECT_EQ(gamepad_events(drain()).size(), 1u);
    frame_start();
    EXPECT_EQ(d.gamepad.buttons_pressed, 0u);
    // A value of 0 ends the hold: the bit leaves buttons_held and appears in buttons_released.
    os_event_queue_raw_gamepad_action(PAD, GAMEPAD_FACE_SOUTH, 0.0f, 0);
    EXPECT_EQ(d.gamepad.buttons_held, 0u);
    EXPECT_EQ(d.gamepad.buttons_released, 1u << GAMEPAD_FACE_SOUTH);
}

TEST_F(Devices, ConnectUpdateDisconnect) {
    drain();
    os_event_queue_input_device_connected(PAD, "", feature_bit(InputDeviceFeaturesBits::GAMEPAD), 0,
                                          0);
    // The same id again changes the existing record and is reported as an update, not as a second
    // connection.
    os_event_queue_input_device_connected(
        PAD, "Wireless Controller", feature_bit(InputDeviceFeaturesBits::GAMEPAD), 0x054C, 0x0CE6);
    const InputDevice& d = input_devices().at(PAD);
    EXPECT_EQ(d.name, "Wireless Controller");
    EXPECT_EQ(d.vendor_id, 0x054C);
    os_event_queue_input_device_disconnected(PAD);
    EXPECT_EQ(input_devices().count(PAD), 0u);
    auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, OsEventKind::INPUT_DEVICE_CONNECTED);
    EXPECT_EQ(events[1].kind, OsEventKind::INPUT_DEVICE_UPDATED);
    EXPECT_EQ(events[2].kind, OsEventKind::INPUT_DEVICE_DISCONNECTED);
    // The record has already left the table, so the event itself must carry the ids for whoever
    // reads it later.
    EXPECT_EQ(events[2].device.vendor_id, 0x054C);
    EXPECT_EQ(events[2].device.product_id, 0x0CE6);
}

// Positions are limited to the pad and deltas are taken between the limited positions. On a pad of
// size 1 by 1 the y of 1.5 becomes 1. In the next move the NaN x becomes 0, so the delta is 0 -
// 0.25 = -0.25 and 0.5 - 1 = -0.5.
TEST_F(Devices, TouchPositionClampedToThePad) {
    constexpr std::uint64_t TOUCH = TOUCH_DEVICE_ID_BASE | 1;
    InputDevice& d = os_event_queue_input_device_connected(
        TOUCH, "touch", feature_bit(InputDeviceFeaturesBits::TOUCHPAD), 0, 0);
    // The size is the upper limit for positions, so it has to be set before the moves.
    d.touchpad.size = {1, 1};
    drain();
    os_event_queue_raw_touchpad_action(TOUCH, 2, true);
    os_event_queue_raw_touchpad_moved(TOUCH, {0.25f, 1.5f});
    os_event_queue_raw_touchpad_moved(TOUCH, {std::numeric_limits<float>::quiet_NaN(), 0.5f});
    auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].touchpad_button.held, 1u << 2);
    EXPECT_EQ(events[1].motion.position, (Vec2f{0.25f, 1.0f}));
    EXPECT_EQ(events[2].motion.position, (Vec2f{0.0f, 0.5f}));
    EXPECT_EQ(events[2].motion.delta, (Vec2f{-0.25f, -0.5f}));
}

// A device asked for that is not connected, or that lacks the features asked for, is a fault
// of the program: it stops (abort) with a message that names what was missing. The engine
// logger, silent in tests, is opened in the dying process so that the message reaches its
// error output.
TEST(DevicesDeath, MissingDeviceOrFeatureStopsTheProgramWithItsReason) {
    // This test has no fixture, so it empties the device table itself, before and after, and
    // device 78 does not reach other tests.
    input_devices_clear();
    const std::uint8_t mouse = feature_bit(InputDeviceFeaturesBits::MOUSE);
    const std::uint8_t keyboard = feature_bit(InputDeviceFeaturesBits::KEYBOARD);
    os_event_queue_input_device_connected(78, "keys", keyboard, 0, 0);
    // EXPECT_EXIT runs the call in a child process, so the log opened here is not open in the test
    // program.
    const auto get = [](std::uint64_t id, std::uint8_t features) {
        quarn_log_open("/dev/null");
        input_device_get_checked(id, features);
    };
    EXPECT_EXIT(get(77, mouse), testing::KilledBySignal(SIGABRT),
                "Device with id: 77 is not connected");
    // The device is connected but has only the keyboard bit. The message must give the features
    // asked for first, then those present; building it from the constants keeps the bit values out
    // of the test.
    EXPECT_EXIT(get(78, mouse), testing::KilledBySignal(SIGABRT),
                fmt::format("expected features '0x{:x}' but got '0x{:x}'", mouse, keyboard));
    input_devices_clear();
}

}  // namespace
}  // namespace quarn::test

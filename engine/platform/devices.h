// Input devices: one record per device that reports its own stream, kept in the device map
// from arrival to removal. On Linux/SDL2 these are game controllers (SDL game-controller
// API), touch devices (SDL finger events), and one system keyboard and one system mouse
// standing for all keyboards and mice (SDL2 has no per-device stream for those).
//
// The raw events (kinds 1 to 17) never count as input for redrawing; they are kept for any
// consumer. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/platform/os.h"

namespace quarn {

// Ids of the two system devices; game controllers and touch devices get ids above these.
inline constexpr std::uint64_t SYSTEM_KEYBOARD_DEVICE_ID = 1;
inline constexpr std::uint64_t SYSTEM_MOUSE_DEVICE_ID = 2;
inline constexpr std::uint64_t GAMEPAD_DEVICE_ID_BASE = 1ull << 32;
inline constexpr std::uint64_t TOUCH_DEVICE_ID_BASE = 2ull << 32;

// Game-pad button indices (bit = 1 << index in the button sets).
enum GamepadButton : std::uint64_t {
    GAMEPAD_NONE = 0,
    GAMEPAD_DPAD_LEFT = 1,
    GAMEPAD_DPAD_DOWN = 2,
    GAMEPAD_DPAD_RIGHT = 3,
    GAMEPAD_DPAD_UP = 4,
    GAMEPAD_FACE_WEST = 5,
    GAMEPAD_FACE_SOUTH = 6,
    GAMEPAD_FACE_EAST = 7,
    GAMEPAD_FACE_NORTH = 8,
    GAMEPAD_START = 9,
    GAMEPAD_BACK = 10,
    GAMEPAD_LEFT_STICK_PRESS = 11,
    GAMEPAD_RIGHT_STICK_PRESS = 12,
    GAMEPAD_LEFT_SHOULDER = 13,
    GAMEPAD_RIGHT_SHOULDER = 14,
    GAMEPAD_LEFT_STICK_LEFT = 15,
    GAMEPAD_LEFT_STICK_RIGHT = 16,
    GAMEPAD_LEFT_STICK_UP = 17,
    GAMEPAD_LEFT_STICK_DOWN = 18,
    GAMEPAD_RIGHT_STICK_LEFT = 19,
    GAMEPAD_RIGHT_STICK_RIGHT = 20,
    GAMEPAD_RIGHT_STICK_UP = 21,
    GAMEPAD_RIGHT_STICK_DOWN = 22,
    GAMEPAD_LEFT_TRIGGER = 23,
    GAMEPAD_RIGHT_TRIGGER = 24,
    GAMEPAD_HOME = 25,
};
inline constexpr int GAMEPAD_BUTTON_COUNT = 26;  // indices 0..25
inline constexpr float GAMEPAD_STICK_DEAD_ZONE = 0.1f;
inline constexpr float GAMEPAD_TRIGGER_DEAD_ZONE = 0.05f;

struct InputDevice {
    std::string name;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint8_t features = 0;  // feature_bit set; exactly one of the first four

    struct Mouse {
        Vec2f motion{};  // accumulated this frame
        std::uint32_t buttons_held = 0;
        std::uint32_t buttons_pressed = 0;
        std::uint32_t buttons_released = 0;
        Vec2f scroll{};  // accumulated this frame, notches
    } mouse;

    struct Touchpad {
        Vec2f position{};               // pad units
        Vec2f delta{};                  // accumulated this frame
        Vec2f size{};                   // logical maximum of x and y
        std::uint8_t buttons_held = 0;  // bit 1 << 1 click, 1 << 2 contact
        std::uint8_t buttons_pressed = 0;
        std::uint8_t buttons_released = 0;
    } touchpad;

    struct Keyboard {
        ModifierMask modifiers = ModifierMask::NONE;
        ModifierMask modifiers_pressed = ModifierMask::NONE;
        ModifierMask modifiers_released = ModifierMask::NONE;
        BitArray scancodes_held, scancodes_pressed, scancodes_released;
        BitArray keycodes_held, keycodes_pressed, keycodes_released;
    } keyboard;

    struct Gamepad {
        std::uint32_t buttons_held = 0;
        std::uint32_t buttons_pressed = 0;
        std::uint32_t buttons_released = 0;
        float values[GAMEPAD_BUTTON_COUNT] = {};
    } gamepad;

    // Backend data: SDL joystick instance id or touch id.
    std::int64_t platform_id = 0;
};

using DeviceMap = std::map<std::uint64_t, InputDevice>;
DeviceMap& input_devices();
void input_devices_clear();
// Per-frame reset of every device's pressed/released sets and accumulated motion.
void input_devices_frame_reset();

// Registers a device (or, when known, fills in missing vendor, product and name and pushes
// INPUT_DEVICE_UPDATED); returns the record.
InputDevice& os_event_queue_input_device_connected(std::uint64_t id, std::string_view name,
                                                   std::uint8_t features, std::uint16_t vendor_id,
                                                   std::uint16_t product_id);
void os_event_queue_input_device_disconnected(std::uint64_t id);
// The device, which must exist and have all the given features; stops the program otherwise.
InputDevice& input_device_get_checked(std::uint64_t id, std::uint8_t features);

void os_event_queue_raw_key_changed(std::uint64_t id, bool pressed, Scancode scancode);
void os_event_queue_raw_key_input_utf8(std::uint64_t id, std::string_view text);
void os_event_queue_raw_mouse_button(std::uint64_t id, MouseButton button, bool pressed);
void os_event_queue_raw_mouse_moved(std::uint64_t id, Vec2f delta);
void os_event_queue_raw_mouse_scroll(std::uint64_t id, Vec2f notches);
void os_event_queue_raw_touchpad_action(std::uint64_t id, std::uint64_t button, bool pressed);
void os_event_queue_raw_touchpad_moved(std::uint64_t id, Vec2f position);
void os_event_queue_raw_gamepad_action(std::uint64_t id, std::uint64_t button, float value,
                                       float dead_zone);

// Game-controller mapping (SDL's standard layout onto our button indices).
// Buttons: SDL_GameControllerButton value -> index (0 = none).
std::uint64_t gamepad_button_from_controller_button(int controller_button);
// Axes: SDL_GameControllerAxis value and raw value (-32768..32767; triggers 0..32767) ->
// the button and its value in [0, 1] with the axis's dead zone. For a two-sided axis
// `other` receives the opposite direction's button, which is released.
struct GamepadAxisAction {
    std::uint64_t button = 0;
    float value = 0;
    float dead_zone = 0;
    std::uint64_t other = 0;  // opposite direction, 0 for triggers
};
GamepadAxisAction gamepad_axis_action(int controller_axis, std::int32_t raw);
// Applies an axis: presses/updates the chosen direction and releases the opposite one.
void gamepad_apply_axis(std::uint64_t id, int controller_axis, std::int32_t raw);

}  // namespace quarn

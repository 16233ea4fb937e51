/*
 * Keeps the state of each connected input device in one map and turns raw input reports into
 * events on the OS event queue. A device has to be connected before keys, buttons or movement are
 * reported for it: those functions look up its entry, update the state there and push an event.
 * Held buttons and positions last from frame to frame, while the pressed, released and movement
 * fields gather up until the frame reset empties them. Stick and trigger axes are first translated
 * into button values and then take the same path as gamepad buttons.
 */
#include "engine/platform/devices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/platform/quarn_log.h"

namespace quarn {
namespace {

DeviceMap g_devices;

void push(const OsEvent& e) {
    os_event_queue().push(e);
}

// Bit i selects NAMES[i], so 5 (bits 0 and 2) gives "{MOUSE, GAMEPAD}" and 0 gives "{}".
std::string features_text(std::uint8_t features) {
    static constexpr const char* NAMES[] = {"MOUSE",    "KEYBOARD",      "GAMEPAD",
                                            "TOUCHPAD", "ACCELEROMETER", "GYROSCOPE"};
    std::string out = "{";
    for (int i = 0; i < 6; ++i) {
        if (!(features & (1u << i))) continue;
        // A length above 1 means that a name already follows the opening brace.
        if (out.size() > 1) out += ", ";
        out += NAMES[i];
    }
    return out + "}";
}

std::string hex(std::uint64_t v) {
    return fmt::format("{:x}", v);
}

// Gives nullptr for an unknown id. The pointer leads into the map itself, so it must not be used
// after the device is erased.
InputDevice* find(std::uint64_t id) {
    auto it = g_devices.find(id);
    return it == g_devices.end() ? nullptr : &it->second;
}

}  // namespace

DeviceMap& input_devices() {
    return g_devices;
}
// Empties the map without pushing any disconnect events.
void input_devices_clear() {
    g_devices.clear();
}

// Clears only what belongs to a single frame. Held buttons and keys, active modifiers, the
// touchpad position and the gamepad values stay, as later reports are compared with them. It has
// to run after the frame's readers are done, or they miss presses and movement.
void input_devices_frame_reset() {
    for (auto& [id, d] : g_devices) {
        if (d.features & feature_bit(InputDeviceFeaturesBits::MOUSE)) {
            d.mouse.motion = {0, 0};
            d.mouse.scroll = {0, 0};
            d.mouse.buttons_pressed = 0;
            d.mouse.buttons_released = 0;
        }
        if (d.features & feature_bit(InputDeviceFeaturesBits::TOUCHPAD)) {
            d.touchpad.delta = {0, 0};
            d.touchpad.buttons_pressed = 0;
            d.touchpad.buttons_released = 0;
        }
        if (d.features & feature_bit(InputDeviceFeaturesBits::KEYBOARD)) {
            d.keyboard.modifiers_pressed = ModifierMask::NONE;
            d.keyboard.modifiers_released = ModifierMask::NONE;
            d.keyboard.scancodes_pressed.clear_all();
            d.keyboard.scancodes_released.clear_all();
            d.keyboard.keycodes_pressed.clear_all();
            d.keyboard.keycodes_released.clear_all();
        }
        if (d.features & feature_bit(InputDeviceFeaturesBits::GAMEPAD)) {
            d.gamepad.buttons_pressed = 0;
            d.gamepad.buttons_released = 0;
        }
    }
}

InputDevice& os_event_queue_input_device_connected(std::uint64_t id, std::string_view name,
                                                   std::uint8_t features, std::uint16_t vendor_id,
                                                   std::uint16_t product_id) {
    // A second report for a known id only fills gaps: a vendor id of 0 is replaced, one already
    // known stays, and likewise the product id and the name. It goes out as an update, not as a
    // new connection.
    if (InputDevice* d = find(id)) {
        if (d->vendor_id == 0) d->vendor_id = vendor_id;
        if (d->product_id == 0) d->product_id = product_id;
        if (d->name.empty()) d->name = std::string(name);
        OsEvent e(OsEventKind::INPUT_DEVICE_UPDATED);
        e.device = {id, d->vendor_id, d->product_id, d->features};
        push(e);
        return *d;
    }
    quarn_logf(LogLevel::Info,
               "input device connected: name: %s, vendor_id: 0x%s, product_id: 0x%s, features: %v",
               name, hex(vendor_id), hex(product_id), features_text(features));
    InputDevice& d = g_devices[id];
    d.name = std::string(name);
    d.features = features;
    d.vendor_id = vendor_id;
    d.product_id = product_id;
    OsEvent e(OsEventKind::INPUT_DEVICE_CONNECTED);
    e.device = {id, vendor_id, product_id, features};
    push(e);
    return d;
}

// An unknown id still gets its event, with zeros for the vendor, product and features.
void os_event_queue_input_device_disconnected(std::uint64_t id) {
    InputDevice* d = find(id);
    OsEvent e(OsEventKind::INPUT_DEVICE_DISCONNECTED);
    e.device = {id, d ? d->vendor_id : std::uint16_t{0}, d ? d->product_id : std::uint16_t{0},
                d ? d->features : std::uint8_t{0}};
    push(e);
    quarn_logf(LogLevel::Info,
               "input device disconnected: name: %s, vendor_id: 0x%s, product_id: 0x%s, "
               "features: 0x%s",
               d ? d->name : std::string(), hex(e.device.vendor_id), hex(e.device.product_id),
               hex(e.device.features));
    // Erased last, because the event and the log line above read the entry through `d`.
    g_devices.erase(id);
}

// For callers that can't go on without the device: an unknown id or a missing feature ends the
// program. Every bit asked for must be present, so asking for 6 of a device with 2 aborts, as 2 &
// 6 is 2.
InputDevice& input_device_get_checked(std::uint64_t id, std::uint8_t features) {
    InputDevice* d = find(id);
    if (!d) {
        quarn_logf(LogLevel::Fatal, "Device with id: %d is not connected", id);
        std::abort();
    }
    if ((d->features & features) != features) {
        quarn_logf(LogLevel::Fatal, "expected features '0x%s' but got '0x%s'", hex(features),
                   hex(d->features));
        std::abort();
    }
    return *d;
}

void os_event_queue_raw_key_changed(std::uint64_t id, bool pressed, Scancode scancode) {
    auto& kb =
        input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::KEYBOARD)).keyboard;
    auto sc = static_cast<std::int64_t>(scancode);
    // Read before the held set changes; after it, every press would count as a repeat. Two presses
    // without a release between them give false, then true.
    bool repeat = pressed && kb.scancodes_held.get(sc);
    Keycode keycode = scancode_to_keycode(scancode);
    auto kc = static_cast<std::int64_t>(keycode);
    ModifierMask mod = modifier_of_keycode(keycode);
    // The modifiers are updated before the event is built, so the press of a modifier key already
    // carries that modifier and its release no longer does.
    if (any(mod)) {
        if (pressed) {
            kb.modifiers |= mod;
            kb.modifiers_pressed |= mod;
        } else {
            kb.modifiers &= ~mod;
            kb.modifiers_released |= mod;
        }
    }
    // The pressed and released sets are independent of the held set: a key that goes down and up
    // within one frame is in both of them though it is no longer held.
    if (pressed) {
        kb.scancodes_held.set(sc);
        kb.scancodes_pressed.set(sc);
        kb.keycodes_held.set(kc);
        kb.keycodes_pressed.set(kc);
    } else {
        kb.scancodes_held.clear(sc);
        kb.scancodes_released.set(sc);
        kb.keycodes_held.clear(kc);
        kb.keycodes_released.set(kc);
    }
    OsEvent e(pressed ? OsEventKind::RAW_KEY_PRESSED : OsEventKind::RAW_KEY_RELEASED);
    e.key = {id, pressed, repeat, scancode, keycode, kb.modifiers};
    push(e);
}

void os_event_queue_raw_key_input_utf8(std::uint64_t id, std::string_view text) {
    if (text.empty()) return;
    // The event keeps only a pointer and a length, so the bytes are copied to frame storage and
    // don't depend on the caller's buffer. Readers that need the text beyond the frame must copy
    // it.
    std::string_view copy = frame_temp_copy(text);
    OsEvent e(OsEventKind::RAW_TEXT_INPUT);
    e.text = {id, copy.data(), copy.size(), static_cast<std::int32_t>(copy.size())};
    push(e);
}

void os_event_queue_raw_mouse_button(std::uint64_t id, MouseButton button, bool pressed) {
    auto& m = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::MOUSE)).mouse;
    std::uint32_t bit = mouse_button_bit(button);
    if (pressed) {
        m.buttons_held |= bit;
        m.buttons_pressed |= bit;
    } else {
        m.buttons_held &= ~bit;
        m.buttons_released |= bit;
    }
    OsEvent e(pressed ? OsEventKind::RAW_MOUSE_BUTTON_PRESSED
                      : OsEventKind::RAW_MOUSE_BUTTON_RELEASED);
    // The mask is the one after this change: it includes a button just pressed and lacks one just
    // released.
    e.mouse_button = {id, button, m.buttons_held, {0, 0}, 0};
    push(e);
}

void os_event_queue_raw_mouse_moved(std::uint64_t id, Vec2f delta) {
    auto& m = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::MOUSE)).mouse;
    // The device sums up the frame while each event carries its own step: steps of 3 and -1 leave
    // a motion of 2 and two events.
    m.motion[0] += delta[0];
    m.motion[1] += delta[1];
    OsEvent e(OsEventKind::RAW_MOUSE_MOVED);
    e.motion = {id, {0, 0}, delta};
    push(e);
}

// Scrolling pushes no event; readers find the frame's sum in the device's state.
void os_event_queue_raw_mouse_scroll(std::uint64_t id, Vec2f notches) {
    auto& m = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::MOUSE)).mouse;
    m.scroll[0] += notches[0];
    m.scroll[1] += notches[1];
}

void os_event_queue_raw_touchpad_action(std::uint64_t id, std::uint64_t button, bool pressed) {
    auto& t = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::TOUCHPAD)).touchpad;
    // `button` is a bit position counted from 0, so 2 gives the mask 4. It must be below 8 to fit
    // the 8-bit masks.
    auto bit = static_cast<std::uint8_t>(1u << button);
    if (pressed) {
        t.buttons_held |= bit;
        t.buttons_pressed |= bit;
    } else {
        t.buttons_held &= static_cast<std::uint8_t>(~bit);
        t.buttons_released |= bit;
    }
    OsEvent e(pressed ? OsEventKind::RAW_TOUCHPAD_BUTTON_PRESSED
                      : OsEventKind::RAW_TOUCHPAD_BUTTON_RELEASED);
    e.touchpad_button = {id, button, t.buttons_held};
    push(e);
}

void os_event_queue_raw_touchpad_moved(std::uint64_t id, Vec2f position) {
    auto& t = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::TOUCHPAD)).touchpad;
    // NaN becomes 0, and a size below 0 counts as 0 because std::clamp needs its lower bound not
    // to exceed the upper one.
    auto clamp = [](float v, float hi) {
        if (std::isnan(v)) return 0.0f;
        return std::clamp(v, 0.0f, std::max(hi, 0.0f));
    };
    Vec2f p{clamp(position[0], t.size[0]), clamp(position[1], t.size[1])};
    // The step is measured between clamped positions: on a pad 100 wide, going from 90 to a
    // reported 130 stores 100 and gives a delta of 10, not 40.
    Vec2f delta{p[0] - t.position[0], p[1] - t.position[1]};
    t.position = p;
    t.delta[0] += delta[0];
    t.delta[1] += delta[1];
    OsEvent e(OsEventKind::RAW_TOUCHPAD_MOVED);
    e.motion = {id, p, delta};
    push(e);
}

void os_event_queue_raw_gamepad_action(std::uint64_t id, std::uint64_t button, float value,
                                       float dead_zone) {
    // Checked first because `button` is used below as a shift count and as an index into the
    // values; 0 stands for no button.
    if (button == 0 || button >= GAMEPAD_BUTTON_COUNT) return;
    auto& g = input_device_get_checked(id, feature_bit(InputDeviceFeaturesBits::GAMEPAD)).gamepad;
    // A value equal to the dead zone still counts, and values above it are passed on unscaled.
    if (value < dead_zone) value = 0;
    // Only changes go further. With a dead zone of 0.2, the values 0.5, 0.8, 0.1, 0.05 give two
    // pressed events, one release and then nothing, as the last two both become 0.
    if (value == g.values[button]) return;
    std::uint32_t bit = 1u << button;
    OsEvent e;
    if (value > 0) {
        g.buttons_held |= bit;
        g.buttons_pressed |= bit;
        e.kind = OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED;
    } else {
        g.buttons_held &= ~bit & ((1u << GAMEPAD_BUTTON_COUNT) - 1);
        g.buttons_released |= bit;
        e.kind = OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED;
    }
    e.gamepad_button = {id, button, value};
    push(e);
    g.values[button] = value;
}

// SDL_GameControllerButton values: A 0, B 1, X 2, Y 3, BACK 4, GUIDE 5, START 6,
// LEFTSTICK 7, RIGHTSTICK 8, LEFTSHOULDER 9, RIGHTSHOULDER 10, DPAD_UP 11, DPAD_DOWN 12,
// DPAD_LEFT 13, DPAD_RIGHT 14. A/B/X/Y are the south/east/west/north face buttons.
std::uint64_t gamepad_button_from_controller_button(int controller_button) {
    switch (controller_button) {
        case 0:
            return GAMEPAD_FACE_SOUTH;
        case 1:
            return GAMEPAD_FACE_EAST;
        case 2:
            return GAMEPAD_FACE_WEST;
        case 3:
            return GAMEPAD_FACE_NORTH;
        case 4:
            return GAMEPAD_BACK;
        case 5:
            return GAMEPAD_HOME;
        case 6:
            return GAMEPAD_START;
        case 7:
            return GAMEPAD_LEFT_STICK_PRESS;
        case 8:
            return GAMEPAD_RIGHT_STICK_PRESS;
        case 9:
            return GAMEPAD_LEFT_SHOULDER;
        case 10:
            return GAMEPAD_RIGHT_SHOULDER;
        case 11:
            return GAMEPAD_DPAD_UP;
        case 12:
            return GAMEPAD_DPAD_DOWN;
        case 13:
            return GAMEPAD_DPAD_LEFT;
        case 14:
            return GAMEPAD_DPAD_RIGHT;
        // Any other number, negative ones included, has no counterpart here.
        default:
            return GAMEPAD_NONE;
    }
}

// SDL_GameControllerAxis values: LEFTX 0, LEFTY 1, RIGHTX 2, RIGHTY 3, TRIGGERLEFT 4,
// TRIGGERRIGHT 5. Stick y grows downwards.
GamepadAxisAction gamepad_axis_action(int controller_axis, std::int32_t raw) {
    GamepadAxisAction a;
    if (controller_axis == 4 || controller_axis == 5) {
        a.button = controller_axis == 4 ? GAMEPAD_LEFT_TRIGGER : GAMEPAD_RIGHT_TRIGGER;
        // Triggers have one direction, so negative input becomes 0; a raw 32767 gives 1.
        a.value = std::clamp(static_cast<float>(raw) / 32767.0f, 0.0f, 1.0f);
        a.dead_zone = GAMEPAD_TRIGGER_DEAD_ZONE;
        return a;
    }
    // Both tables are indexed by the axis number 0 to 3, so their rows must stay in step.
    static constexpr std::uint64_t NEGATIVE[] = {GAMEPAD_LEFT_STICK_LEFT, GAMEPAD_LEFT_STICK_UP,
                                                 GAMEPAD_RIGHT_STICK_LEFT, GAMEPAD_RIGHT_STICK_UP};
    static constexpr std::uint64_t POSITIVE[] = {GAMEPAD_LEFT_STICK_RIGHT, GAMEPAD_LEFT_STICK_DOWN,
                                                 GAMEPAD_RIGHT_STICK_RIGHT,
                                                 GAMEPAD_RIGHT_STICK_DOWN};
    // An unknown axis returns the action untouched, which gamepad_apply_axis recognises by its
    // button being 0.
    if (controller_axis < 0 || controller_axis > 3) return a;
    // The raw range has one more step below zero than above, so each side has its own divisor and
    // both ends reach exactly 1. On axis 1, -16384 gives -0.5: stick up with value 0.5, and stick
    // down as the other direction.
    float v = raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
    a.dead_zone = GAMEPAD_STICK_DEAD_ZONE;
    if (v < 0) {
        a.button = NEGATIVE[controller_axis];
        a.other = POSITIVE[controller_axis];
        a.value = std::min(-v, 1.0f);
    } else {
        // A raw 0 lands here with value 0, so a centred stick releases this direction and, through
        // `other`, the opposite one too.
        a.button = POSITIVE[controller_axis];
        a.other = NEGATIVE[controller_axis];
        a.value = std::min(v, 1.0f);
    }
    return a;
}

// The opposite direction is released before the new one is reported, so readers never see both
// held by one axis. Going from -16384 to 16384 on axis 0 gives a release of stick left, then a
// press of stick right with about 0.5. If the opposite is already at 0, its call does nothing.
void gamepad_apply_axis(std::uint64_t id, int controller_axis, std::int32_t raw) {
    GamepadAxisAction a = gamepad_axis_action(controller_axis, raw);
    if (a.button == 0) return;
    // A stick crossing its centre releases the direction it left.
    if (a.other != 0) os_event_queue_raw_gamepad_action(id, a.other, 0, 0);
    os_event_queue_raw_gamepad_action(id, a.button, a.value, a.dead_zone);
}

}  // namespace quarn

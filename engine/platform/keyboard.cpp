/*
 * Keeps the table that translates physical key positions into the meanings of the current layout,
 * and looks up key names. The names and values both come from TF_KEY_LIST, so their arrays run in
 * step. The layout map is shared state, empty until keyboard_map_update or
 * keyboard_map_update_from first fills it; before that scancode_to_keycode answers NONE for every
 * key.
 */
#include "engine/platform/keyboard.h"

#include <unordered_map>

#include "engine/platform/os_backend.h"

namespace quarn {
namespace {

#define TF_KEY_VALUE(name, value) value,
constexpr std::int64_t KEY_VALUES[] = {TF_KEY_LIST(TF_KEY_VALUE)};
#undef TF_KEY_VALUE
// Ties the hand-written count in the header to the list, since key_name uses that count to index
// both arrays.
static_assert(sizeof(KEY_VALUES) / sizeof(KEY_VALUES[0]) == KEY_MEMBER_COUNT);

#define TF_KEY_NAME(name, value) #name,
constexpr const char* KEY_NAMES[] = {TF_KEY_LIST(TF_KEY_NAME)};
#undef TF_KEY_NAME

// A linear search is needed because the values have gaps, such as 129 to 133, and cannot serve as
// an index.
std::string_view key_name(std::int64_t v) {
    for (int i = 0; i < KEY_MEMBER_COUNT; ++i) {
        if (KEY_VALUES[i] == v) return KEY_NAMES[i];
    }
    return "";
}

std::unordered_map<std::int64_t, std::int64_t> g_scancode_to_keycode_map;

// Without a backend each answer is NONE, which leaves the identity mapping in place.
Keycode backend_layout(Scancode s, void* /*user*/) {
    OsBackend* b = os_backend();
    return b ? b->layout_keycode(s) : Keycode::NONE;
}

// Keys whose meaning the layout decides: letters, digits, the named keys (navigation,
// function, keypad, modifiers). Punctuation keeps its position's name, like both Alt keys.
bool layout_decides(Keycode k) {
    auto v = static_cast<std::int64_t>(k);
    if (v >= 4 && v <= 44) return true;        // letters, digits, Enter..Space
    if (k == Keycode::SEMICOLON) return true;  // has a virtual key of its own
    if (v >= 57 && v <= 99) return true;       // Caps Lock .. keypad
    if (v >= 101 && v <= 221) return k != Keycode::NON_US_BACKSLASH;
    if (v >= 224 && v <= 231) return k != Keycode::LEFT_ALT && k != Keycode::RIGHT_ALT;
    return false;
}

}  // namespace

std::string_view enum_name(Scancode s) {
    return key_name(static_cast<std::int64_t>(s));
}
std::string_view enum_name(Keycode k) {
    return key_name(static_cast<std::int64_t>(k));
}

// The array is static and has no end marker; it holds KEY_MEMBER_COUNT values.
const std::int64_t* key_member_values() {
    return KEY_VALUES;
}

Keycode scancode_to_keycode(Scancode s) {
    auto it = g_scancode_to_keycode_map.find(static_cast<std::int64_t>(s));
    return it == g_scancode_to_keycode_map.end() ? Keycode::NONE : static_cast<Keycode>(it->second);
}

void keyboard_map_update() {
    keyboard_map_update_from(backend_layout, nullptr);
}

void keyboard_map_update_from(KeyboardLayoutQuery query, void* user) {
    // Resetting every member first clears what an earlier layout left behind, so only the answers
    // accepted below differ from the identity.
    for (std::int64_t v : KEY_VALUES) g_scancode_to_keycode_map[v] = v;
    if (!query) return;
    for (std::int64_t v : KEY_VALUES) {
        // NONE and COUNT are members of the enumeration but not keys, so the layout is not asked
        // about them.
        if (v == 0 || v == static_cast<std::int64_t>(Scancode::COUNT)) continue;
        if (v == static_cast<std::int64_t>(Scancode::LEFT_ALT) ||
            v == static_cast<std::int64_t>(Scancode::RIGHT_ALT)) {
            continue;
        }
        Keycode k = query(static_cast<Scancode>(v), user);
        // The test is on the answer, not on the position. On a French layout scancode Q (20)
        // answers A (4), which is accepted, so 20 maps to 4; scancode M (16) answers COMMA (54),
        // which is refused, so 16 stays M.
        if (k == Keycode::NONE || !layout_decides(k)) continue;
        g_scancode_to_keycode_map[v] = static_cast<std::int64_t>(k);
    }
}

// Works from the scancode alone and does not consult the layout map.
Keycode keypad_keycode(Scancode s, bool num_lock_on) {
    switch (s) {
        case Scancode::KP_1:
            return num_lock_on ? Keycode::KP_1 : Keycode::END;
        case Scancode::KP_2:
            return num_lock_on ? Keycode::KP_2 : Keycode::DOWN;
        case Scancode::KP_3:
            return num_lock_on ? Keycode::KP_3 : Keycode::PAGE_DOWN;
        case Scancode::KP_4:
            return num_lock_on ? Keycode::KP_4 : Keycode::LEFT;
        case Scancode::KP_5:
            return num_lock_on ? Keycode::KP_5 : Keycode::CLEAR;
        case Scancode::KP_6:
            return num_lock_on ? Keycode::KP_6 : Keycode::RIGHT;
        case Scancode::KP_7:
            return num_lock_on ? Keycode::KP_7 : Keycode::HOME;
        case Scancode::KP_8:
            return num_lock_on ? Keycode::KP_8 : Keycode::UP;
        case Scancode::KP_9:
            return num_lock_on ? Keycode::KP_9 : Keycode::PAGE_UP;
        case Scancode::KP_0:
            return num_lock_on ? Keycode::KP_0 : Keycode::INSERT;
        case Scancode::KP_PERIOD:
            // The digit side gives KP_DECIMAL (220), not the KP_PERIOD (99) that shares the
            // scancode's number.
            return num_lock_on ? Keycode::KP_DECIMAL : Keycode::DELETE;
        // Keypad keys that Num Lock does not change, such as KP_ENTER and KP_PLUS, also end here,
        // so NONE does not mean that the key is off the keypad.
        default:
            return Keycode::NONE;
    }
}

}  // namespace quarn

// Key names of the Quarn engine. Every key is named twice: by its `Scancode`, the physical
// position, and by its `Keycode`, the meaning the current keyboard layout gives it. Both
// enumerations share one numbering, that of the USB HID keyboard usage page (SDL's scancodes
// use the same numbers). The layout map `scancode_to_keycode_map` is rebuilt by
// `keyboard_map_update` at start-up and whenever the layout changes.
//
// The member for "no key" is `NONE` (value 0): the name NULL is taken by a C macro.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

// X(name, value) for the 214 members, in declaration order.
// clang-format off
#define TF_KEY_LIST(X) \
    X(NONE, 0) \
    X(A, 4) \
    X(B, 5) \
    X(C, 6) \
    X(D, 7) \
    X(E, 8) \
    X(F, 9) \
    X(G, 10) \
    X(H, 11) \
    X(I, 12) \
    X(J, 13) \
    X(K, 14) \
    X(L, 15) \
    X(M, 16) \
    X(N, 17) \
    X(O, 18) \
    X(P, 19) \
    X(Q, 20) \
    X(R, 21) \
    X(S, 22) \
    X(T, 23) \
    X(U, 24) \
    X(V, 25) \
    X(W, 26) \
    X(X, 27) \
    X(Y, 28) \
    X(Z, 29) \
    X(KEY_1, 30) \
    X(KEY_2, 31) \
    X(KEY_3, 32) \
    X(KEY_4, 33) \
    X(KEY_5, 34) \
    X(KEY_6, 35) \
    X(KEY_7, 36) \
    X(KEY_8, 37) \
    X(KEY_9, 38) \
    X(KEY_0, 39) \
    X(ENTER, 40) \
    X(ESCAPE, 41) \
    X(BACKSPACE, 42) \
    X(TAB, 43) \
    X(SPACE, 44) \
    X(MINUS, 45) \
    X(EQUALS, 46) \
    X(LEFT_BRACKET, 47) \
    X(RIGHT_BRACKET, 48) \
    X(BACKSLASH, 49) \
    X(NON_US_HASH, 50) \
    X(SEMICOLON, 51) \
    X(APOSTROPHE, 52) \
    X(GRAVE, 53) \
    X(COMMA, 54) \
    X(PERIOD, 55) \
    X(SLASH, 56) \
    X(CAPS_LOCK, 57) \
    X(F1, 58) \
    X(F2, 59) \
    X(F3, 60) \
    X(F4, 61) \
    X(F5, 62) \
    X(F6, 63) \
    X(F7, 64) \
    X(F8, 65) \
    X(F9, 66) \
    X(F10, 67) \
    X(F11, 68) \
    X(F12, 69) \
    X(PRINT_SCREEN, 70) \
    X(SCROLL_LOCK, 71) \
    X(PAUSE, 72) \
    X(INSERT, 73) \
    X(HOME, 74) \
    X(PAGE_UP, 75) \
    X(DELETE, 76) \
    X(END, 77) \
    X(PAGE_DOWN, 78) \
    X(RIGHT, 79) \
    X(LEFT, 80) \
    X(DOWN, 81) \
    X(UP, 82) \
    X(NUM_LOCK_OR_CLEAR, 83) \
    X(KP_DIVIDE, 84) \
    X(KP_MULTIPLY, 85) \
    X(KP_MINUS, 86) \
    X(KP_PLUS, 87) \
    X(KP_ENTER, 88) \
    X(KP_1, 89) \
    X(KP_2, 90) \
    X(KP_3, 91) \
    X(KP_4, 92) \
    X(KP_5, 93) \
    X(KP_6, 94) \
    X(KP_7, 95) \
    X(KP_8, 96) \
    X(KP_9, 97) \
    X(KP_0, 98) \
    X(KP_PERIOD, 99) \
    X(NON_US_BACKSLASH, 100) \
    X(APPLICATION, 101) \
    X(POWER, 102) \
    X(KP_EQUALS, 103) \
    X(F13, 104) \
    X(F14, 105) \
    X(F15, 106) \
    X(F16, 107) \
    X(F17, 108) \
    X(F18, 109) \
    X(F19, 110) \
    X(F20, 111) \
    X(F21, 112) \
    X(F22, 113) \
    X(F23, 114) \
    X(F24, 115) \
    X(EXECUTE, 116) \
    X(HELP, 117) \
    X(MENU, 118) \
    X(SELECT, 119) \
    X(STOP, 120) \
    X(AGAIN, 121) \
    X(UNDO, 122) \
    X(CUT, 123) \
    X(COPY, 124) \
    X(PASTE, 125) \
    X(FIND, 126) \
    X(MUTE, 127) \
    X(VOLUME_UP, 128) \
    X(VOLUME_DOWN, 129) \
    X(KP_COMMA, 133) \
    X(KP_EQUALSAS400, 134) \
    X(INTERNATIONAL1, 135) \
    X(INTERNATIONAL2, 136) \
    X(INTERNATIONAL3, 137) \
    X(INTERNATIONAL4, 138) \
    X(INTERNATIONAL5, 139) \
    X(INTERNATIONAL6, 140) \
    X(INTERNATIONAL7, 141) \
    X(INTERNATIONAL8, 142) \
    X(INTERNATIONAL9, 143) \
    X(LANG1, 144) \
    X(LANG2, 145) \
    X(LANG3, 146) \
    X(LANG4, 147) \
    X(LANG5, 148) \
    X(LANG6, 149) \
    X(LANG7, 150) \
    X(LANG8, 151) \
    X(LANG9, 152) \
    X(ALT_ERASE, 153) \
    X(SYSREQ, 154) \
    X(CANCEL, 155) \
    X(CLEAR, 156) \
    X(PRIOR, 157) \
    X(ENTER_2, 158) \
    X(SEPARATOR, 159) \
    X(OUT, 160) \
    X(OPER, 161) \
    X(CLEARAGAIN, 162) \
    X(CRSEL, 163) \
    X(EXSEL, 164) \
    X(KP_00, 176) \
    X(KP_000, 177) \
    X(THOUSANDSSEPARATOR, 178) \
    X(DECIMALSEPARATOR, 179) \
    X(CURRENCYUNIT, 180) \
    X(CURRENCYSUBUNIT, 181) \
    X(KP_LEFT_PAREN, 182) \
    X(KP_RIGHT_PAREN, 183) \
    X(KP_LEFT_BRACE, 184) \
    X(KP_RIGHT_BRACE, 185) \
    X(KP_TAB, 186) \
    X(KP_BACKSPACE, 187) \
    X(KP_A, 188) \
    X(KP_B, 189) \
    X(KP_C, 190) \
    X(KP_D, 191) \
    X(KP_E, 192) \
    X(KP_F, 193) \
    X(KP_XOR, 194) \
    X(KP_POWER, 195) \
    X(KP_PERCENT, 196) \
    X(KP_LESS, 197) \
    X(KP_GREATER, 198) \
    X(KP_AMPERSAND, 199) \
    X(KP_DBLAMPERSAND, 200) \
    X(KP_VERTICALBAR, 201) \
    X(KP_DBLVERTICALBAR, 202) \
    X(KP_COLON, 203) \
    X(KP_HASH, 204) \
    X(KP_SPACE, 205) \
    X(KP_AT, 206) \
    X(KP_EXCLAM, 207) \
    X(KP_MEMSTORE, 208) \
    X(KP_MEMRECALL, 209) \
    X(KP_MEMCLEAR, 210) \
    X(KP_MEMADD, 211) \
    X(KP_MEMSUBTRACT, 212) \
    X(KP_MEMMULTIPLY, 213) \
    X(KP_MEMDIVIDE, 214) \
    X(KP_PLUS_MINUS, 215) \
    X(KP_CLEAR, 216) \
    X(KP_CLEARENTRY, 217) \
    X(KP_BINARY, 218) \
    X(KP_OCTAL, 219) \
    X(KP_DECIMAL, 220) \
    X(KP_HEXADECIMAL, 221) \
    X(LEFT_CTRL, 224) \
    X(LEFT_SHIFT, 225) \
    X(LEFT_ALT, 226) \
    X(LEFT_META, 227) \
    X(RIGHT_CTRL, 228) \
    X(RIGHT_SHIFT, 229) \
    X(RIGHT_ALT, 230) \
    X(RIGHT_META, 231) \
    X(COUNT, 512)
// clang-format on

#define TF_KEY_ENUM_MEMBER(name, value) name = value,
enum class Scancode : std::int64_t { TF_KEY_LIST(TF_KEY_ENUM_MEMBER) };
enum class Keycode : std::int64_t { TF_KEY_LIST(TF_KEY_ENUM_MEMBER) };
#undef TF_KEY_ENUM_MEMBER

// Number of members of each enumeration (COUNT included).
inline constexpr int KEY_MEMBER_COUNT = 214;

// The member name ("KP_7"); "" for a value that is no member.
std::string_view enum_name(Scancode s);
std::string_view enum_name(Keycode k);

// Every member value in declaration order.
const std::int64_t* key_member_values();

// The current layout's keycode of a scancode (`NONE` when the map has no entry).
Keycode scancode_to_keycode(Scancode s);

// Where the layout map comes from: for a scancode, the keycode the layout gives it, or
// `NONE` when the layout leaves the key's meaning alone (punctuation, both Alt keys).
using KeyboardLayoutQuery = Keycode (*)(Scancode s, void* user);

// Rebuilds `scancode_to_keycode_map` from the running backend's layout: every member maps to
// itself, then every scancode whose layout answer is a key the layout decides (letters,
// digits, named keys) takes that answer.
void keyboard_map_update();
// The same from a given layout (null: identity only).
void keyboard_map_update_from(KeyboardLayoutQuery query, void* user);

// Keycode of a keypad key with Num Lock on or off (Num Lock decides between the digits and the
// navigation keys, like the system's own key translation); `NONE` for other scancodes.
Keycode keypad_keycode(Scancode s, bool num_lock_on);

}  // namespace quarn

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

// KEY(name, value) for the 214 members, in declaration order.
// clang-format off
#define TF_KEY_LIST(KEY) \
    KEY(NONE, 0) \
    KEY(A, 4) \
    KEY(B, 5) \
    KEY(C, 6) \
    KEY(D, 7) \
    KEY(E, 8) \
    KEY(F, 9) \
    KEY(G, 10) \
    KEY(H, 11) \
    KEY(I, 12) \
    KEY(J, 13) \
    KEY(K, 14) \
    KEY(L, 15) \
    KEY(M, 16) \
    KEY(N, 17) \
    KEY(O, 18) \
    KEY(P, 19) \
    KEY(Q, 20) \
    KEY(R, 21) \
    KEY(S, 22) \
    KEY(T, 23) \
    KEY(U, 24) \
    KEY(V, 25) \
    KEY(W, 26) \
    KEY(X, 27) \
    KEY(Y, 28) \
    KEY(Z, 29) \
    KEY(KEY_1, 30) \
    KEY(KEY_2, 31) \
    KEY(KEY_3, 32) \
    KEY(KEY_4, 33) \
    KEY(KEY_5, 34) \
    KEY(KEY_6, 35) \
    KEY(KEY_7, 36) \
    KEY(KEY_8, 37) \
    KEY(KEY_9, 38) \
    KEY(KEY_0, 39) \
    KEY(ENTER, 40) \
    KEY(ESCAPE, 41) \
    KEY(BACKSPACE, 42) \
    KEY(TAB, 43) \
    KEY(SPACE, 44) \
    KEY(MINUS, 45) \
    KEY(EQUALS, 46) \
    KEY(LEFT_BRACKET, 47) \
    KEY(RIGHT_BRACKET, 48) \
    KEY(BACKSLASH, 49) \
    KEY(NON_US_HASH, 50) \
    KEY(SEMICOLON, 51) \
    KEY(APOSTROPHE, 52) \
    KEY(GRAVE, 53) \
    KEY(COMMA, 54) \
    KEY(PERIOD, 55) \
    KEY(SLASH, 56) \
    KEY(CAPS_LOCK, 57) \
    KEY(F1, 58) \
    KEY(F2, 59) \
    KEY(F3, 60) \
    KEY(F4, 61) \
    KEY(F5, 62) \
    KEY(F6, 63) \
    KEY(F7, 64) \
    KEY(F8, 65) \
    KEY(F9, 66) \
    KEY(F10, 67) \
    KEY(F11, 68) \
    KEY(F12, 69) \
    KEY(PRINT_SCREEN, 70) \
    KEY(SCROLL_LOCK, 71) \
    KEY(PAUSE, 72) \
    KEY(INSERT, 73) \
    KEY(HOME, 74) \
    KEY(PAGE_UP, 75) \
    KEY(DELETE, 76) \
    KEY(END, 77) \
    KEY(PAGE_DOWN, 78) \
    KEY(RIGHT, 79) \
    KEY(LEFT, 80) \
    KEY(DOWN, 81) \
    KEY(UP, 82) \
    KEY(NUM_LOCK_OR_CLEAR, 83) \
    KEY(KP_DIVIDE, 84) \
    KEY(KP_MULTIPLY, 85) \
    KEY(KP_MINUS, 86) \
    KEY(KP_PLUS, 87) \
    KEY(KP_ENTER, 88) \
    KEY(KP_1, 89) \
    KEY(KP_2, 90) \
    KEY(KP_3, 91) \
    KEY(KP_4, 92) \
    KEY(KP_5, 93) \
    KEY(KP_6, 94) \
    KEY(KP_7, 95) \
    KEY(KP_8, 96) \
    KEY(KP_9, 97) \
    KEY(KP_0, 98) \
    KEY(KP_PERIOD, 99) \
    KEY(NON_US_BACKSLASH, 100) \
    KEY(APPLICATION, 101) \
    KEY(POWER, 102) \
    KEY(KP_EQUALS, 103) \
    KEY(F13, 104) \
    KEY(F14, 105) \
    KEY(F15, 106) \
    KEY(F16, 107) \
    KEY(F17, 108) \
    KEY(F18, 109) \
    KEY(F19, 110) \
    KEY(F20, 111) \
    KEY(F21, 112) \
    KEY(F22, 113) \
    KEY(F23, 114) \
    KEY(F24, 115) \
    KEY(EXECUTE, 116) \
    KEY(HELP, 117) \
    KEY(MENU, 118) \
    KEY(SELECT, 119) \
    KEY(STOP, 120) \
    KEY(AGAIN, 121) \
    KEY(UNDO, 122) \
    KEY(CUT, 123) \
    KEY(COPY, 124) \
    KEY(PASTE, 125) \
    KEY(FIND, 126) \
    KEY(MUTE, 127) \
    KEY(VOLUME_UP, 128) \
    KEY(VOLUME_DOWN, 129) \
    KEY(KP_COMMA, 133) \
    KEY(KP_EQUALSAS400, 134) \
    KEY(INTERNATIONAL1, 135) \
    KEY(INTERNATIONAL2, 136) \
    KEY(INTERNATIONAL3, 137) \
    KEY(INTERNATIONAL4, 138) \
    KEY(INTERNATIONAL5, 139) \
    KEY(INTERNATIONAL6, 140) \
    KEY(INTERNATIONAL7, 141) \
    KEY(INTERNATIONAL8, 142) \
    KEY(INTERNATIONAL9, 143) \
    KEY(LANG1, 144) \
    KEY(LANG2, 145) \
    KEY(LANG3, 146) \
    KEY(LANG4, 147) \
    KEY(LANG5, 148) \
    KEY(LANG6, 149) \
    KEY(LANG7, 150) \
    KEY(LANG8, 151) \
    KEY(LANG9, 152) \
    KEY(ALT_ERASE, 153) \
    KEY(SYSREQ, 154) \
    KEY(CANCEL, 155) \
    KEY(CLEAR, 156) \
    KEY(PRIOR, 157) \
    KEY(ENTER_2, 158) \
    KEY(SEPARATOR, 159) \
    KEY(OUT, 160) \
    KEY(OPER, 161) \
    KEY(CLEARAGAIN, 162) \
    KEY(CRSEL, 163) \
    KEY(EXSEL, 164) \
    KEY(KP_00, 176) \
    KEY(KP_000, 177) \
    KEY(THOUSANDSSEPARATOR, 178) \
    KEY(DECIMALSEPARATOR, 179) \
    KEY(CURRENCYUNIT, 180) \
    KEY(CURRENCYSUBUNIT, 181) \
    KEY(KP_LEFT_PAREN, 182) \
    KEY(KP_RIGHT_PAREN, 183) \
    KEY(KP_LEFT_BRACE, 184) \
    KEY(KP_RIGHT_BRACE, 185) \
    KEY(KP_TAB, 186) \
    KEY(KP_BACKSPACE, 187) \
    KEY(KP_A, 188) \
    KEY(KP_B, 189) \
    KEY(KP_C, 190) \
    KEY(KP_D, 191) \
    KEY(KP_E, 192) \
    KEY(KP_F, 193) \
    KEY(KP_XOR, 194) \
    KEY(KP_POWER, 195) \
    KEY(KP_PERCENT, 196) \
    KEY(KP_LESS, 197) \
    KEY(KP_GREATER, 198) \
    KEY(KP_AMPERSAND, 199) \
    KEY(KP_DBLAMPERSAND, 200) \
    KEY(KP_VERTICALBAR, 201) \
    KEY(KP_DBLVERTICALBAR, 202) \
    KEY(KP_COLON, 203) \
    KEY(KP_HASH, 204) \
    KEY(KP_SPACE, 205) \
    KEY(KP_AT, 206) \
    KEY(KP_EXCLAM, 207) \
    KEY(KP_MEMSTORE, 208) \
    KEY(KP_MEMRECALL, 209) \
    KEY(KP_MEMCLEAR, 210) \
    KEY(KP_MEMADD, 211) \
    KEY(KP_MEMSUBTRACT, 212) \
    KEY(KP_MEMMULTIPLY, 213) \
    KEY(KP_MEMDIVIDE, 214) \
    KEY(KP_PLUS_MINUS, 215) \
    KEY(KP_CLEAR, 216) \
    KEY(KP_CLEARENTRY, 217) \
    KEY(KP_BINARY, 218) \
    KEY(KP_OCTAL, 219) \
    KEY(KP_DECIMAL, 220) \
    KEY(KP_HEXADECIMAL, 221) \
    KEY(LEFT_CTRL, 224) \
    KEY(LEFT_SHIFT, 225) \
    KEY(LEFT_ALT, 226) \
    KEY(LEFT_META, 227) \
    KEY(RIGHT_CTRL, 228) \
    KEY(RIGHT_SHIFT, 229) \
    KEY(RIGHT_ALT, 230) \
    KEY(RIGHT_META, 231) \
    KEY(COUNT, 512)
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

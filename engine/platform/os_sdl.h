// The SDL2 backend's translation layer, exposed so that tests can feed it synthetic SDL
// events without a window. Only engine/os_sdl.cpp and the tests include this header.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string_view>

#include "engine/platform/os.h"

namespace quarn {

// The keycode of our own for a keycode of SDL's layout: letters, digits, the control keys
// with a character (Enter, Escape, Backspace, Tab, Space, Delete), ';', and every key SDL
// names by its scancode (the keypad's Enter means Enter). `NONE` for the rest (punctuation,
// letters of other alphabets).
Keycode keycode_from_sdl_keycode(SDL_Keycode k);

// Translates one SDL event into engine events, global input state and the system devices'
// raw events. `wake_event_type` is the registered wake-up event, which is dropped.
void sdl_translate_event(const SDL_Event& e, std::uint32_t wake_event_type);

// Registers the system keyboard and the system mouse (one device each for all of them).
void register_system_devices();

// GL_VERSION text -> major and minor ("4.6.0 NVIDIA 535.54" -> 4, 6). False when the text
// does not start with two numbers.
bool gl_version_parse(std::string_view text, int* major, int* minor);
// At least OpenGL 3.3.
bool gl_version_acceptable(int major, int minor);

// Pacing: the shortest time between two swaps, from the display's refresh rate (0 =
// unknown) and whether the swap waits for the display. Never faster than the display;
// capped at 60 per second where the swap does not wait or the rate is unknown.
std::int64_t frame_interval_ns(int refresh_rate_hz, bool swap_waits);
// How long to wait before presenting a frame at `now`, so that it reaches the screen no
// sooner than `interval` after the last one (presented at `last_swap`, 0 = none yet).
std::int64_t swap_wait_ns(std::int64_t last_swap, std::int64_t now, std::int64_t interval);

}  // namespace quarn

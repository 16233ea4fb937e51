// The interface between the backend-neutral engine (engine/quarn.cpp) and a platform
// backend: SDL2 (engine/os_sdl.cpp) or headless (engine/os_headless.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/os.h"

namespace quarn {

class OsBackend {
public:
    virtual ~OsBackend() = default;

    // Window, context and input. False after the failure has been logged at level Fatal;
    // the engine then ends the process.
    virtual bool start(const char* title) = 0;
    // The client size the window was made with: the first window's size, or less where the
    // screen is smaller.
    virtual Vec2f first_window_size() const {
        return {static_cast<float>(FIRST_WINDOW_WIDTH), static_cast<float>(FIRST_WINDOW_HEIGHT)};
    }
    // Shows the window; called once the engine state is set up.
    virtual void show_window() = 0;
    // Takes the window off the screen (unmapped) and waits until the window system has done
    // so; the connection to the display stays open.
    virtual void hide_window() {}
    virtual void stop() = 0;
    // Whether an OpenGL context is current (GL calls are allowed).
    virtual bool has_gl() const = 0;

    // Monotonic time in nanoseconds.
    virtual std::int64_t now_ns() = 0;
    // Blocks until an OS event is pending or `timeout_ms` passed (-1: no limit).
    virtual void wait_events(std::int64_t timeout_ms) = 0;
    // Translates every pending OS event into the engine's queue and state.
    virtual void pump_events() = 0;
    // Wakes a sleeping wait_events. Called from any thread (request_wake keeps at most one
    // pending), so it may only post, never pump.
    virtual void post_wake() = 0;

    // Swaps the back buffer, pacing to the display rate.
    virtual void swap_buffers() = 0;
    virtual void set_cursor(CursorKind kind) = 0;

    // False, with the reason in `error`, when the text could not be offered.
    virtual bool clipboard_set(std::string_view text, std::string* error) = 0;
    // The clipboard's text into `text` (emptied first); the reason in `error` when Failed.
    virtual ClipboardRead clipboard_get(std::string* text, std::string* error) = 0;
    // A read for a paste that never waits for the clipboard's owner: it answers at once
    // (Text, NoText or Failed, as clipboard_get) or Pending, and then calls request_wake()
    // once the owner answered or gave up; clipboard_read_answer then hands out the answer
    // (Pending until it came). One read at a time. By default the read is done at once.
    virtual ClipboardRead clipboard_read_begin(std::string* text, std::string* error) {
        return clipboard_get(text, error);
    }
    virtual ClipboardRead clipboard_read_answer(std::string* text, std::string* error) {
        (void)text;
        (void)error;
        return ClipboardRead::NoText;
    }

    // The layout's keycode of a scancode (`NONE`: identity).
    virtual Keycode layout_keycode(Scancode s) = 0;

    // A modal error box; may do nothing when no display is usable.
    virtual void show_error_box(const char* caption, const char* text) = 0;

    // The window system's id of the main window (X11 window), 0 when there is none; file
    // choosers attach their dialogs to it.
    virtual unsigned long native_window_id() { return 0; }

    // Input devices other than the window's own keyboard and mouse announce themselves.
    virtual void open_devices() {}
    // Called once the first frame is on screen: device work that need not delay it.
    virtual void open_late_devices() {}
    virtual void close_devices() {}
};

// From now on request_wake posts nothing to the backend: the display is gone, and a thread
// ending its work must not reach the window system from under the save that follows.
void wakes_stop();

}  // namespace quarn

// The platform layer of the Quarn engine: window and OpenGL context, the OS event queue and
// the pump that sleeps until something happens, global input state, the engine clock, the
// frame flags, cursors and the clipboard. Main thread only.
//
// Two backends implement it: SDL2 (window, GL 3.3 core through libepoxy, events, cursors,
// clipboard) and headless (no window, no GL, scripted events, fake clock; see
// engine/os_headless.h) for tests.
//
// What other engine parts use, at a glance:
//   types     OsEvent, OsEventKind, ModifierMask, MouseButton, UiInputEvent, CursorKind,
//             Scancode/Keycode (engine/keyboard.h), Vec2f, Vec4f, Mat4f
//   clock     engine_clock() (ns; stands still while a modal file dialog is open),
//             engine_clock_start(), engine_clock_stop()
//   frame     frame_start(), os_event_queue_poll(), frame_clear(), frame_end(),
//             request_redraw(), request_wake_at(t), request_wake() (any thread)
//   state     `engine` (EngineState): frame flags, wake deadline, window size, projection,
//             clear colour, cursor kind, quit request, global input state `engine.input`
//   UI side   os_set_ui_hooks(): the UI core installs its input-list recorder, hit testing,
//             caret state, ui_init and ui_shutdown; the platform only calls through them.
//   life      init(title) / deinit(); the headless variant init_with_backend(title, backend)
//
// Names kept for the UI layer: engine_clock_ns() is engine_clock(); input_frame_reset() is
// frame_start(); engine.frame_requested_next is engine.next_frame_requested.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/keyboard.h"

namespace quarn {

using Vec2f = std::array<float, 2>;
using Vec4f = std::array<float, 4>;
using Mat4f = std::array<float, 16>;  // column-major

// ---------------------------------------------------------------------------------------
// Cursors

// Index into the cursor table; the frame's kind is applied by frame_end.
enum class CursorKind : std::int64_t {
    ARROW = 0,        // default arrow
    IBEAM = 1,        // text inputs and text areas
    CROSSHAIR = 2,    // cross
    HAND = 3,         // clickable widgets
    RESIZE_NWSE = 4,  // north-west / south-east
    RESIZE_NESW = 5,  // north-east / south-west
    RESIZE_EW = 6,    // vertical split dividers
    RESIZE_NS = 7,    // horizontal split dividers
    RESIZE_ALL = 8,   // move
    NOT_ALLOWED = 9,  // slashed circle
    WAIT = 10,        // busy
    PROGRESS = 11,    // arrow with busy indicator
    HIDDEN = 12,      // invisible
};
inline constexpr int CURSOR_KIND_COUNT = 13;

// ---------------------------------------------------------------------------------------
// Mouse buttons and modifiers

// A set of buttons is a u32 with bit (1 << value) per button: 1<<1, 1<<2, 1<<4, 1<<8, 1<<16.
enum class MouseButton : std::uint64_t {
    NONE = 0,
    LEFT = 1,
    RIGHT = 2,
    MIDDLE = 4,
    X1 = 8,   // "back" side button
    X2 = 16,  // "forward" side button
};
constexpr std::uint32_t mouse_button_bit(MouseButton b) {
    return b == MouseButton::NONE ? 0u : (1u << static_cast<std::uint64_t>(b));
}

// Ten modifiers as a u16 bit set. Caps Lock and Num Lock are tracked as held keys.
enum class ModifierMask : std::uint16_t {
    NONE = 0,
    LEFT_SHIFT = 1u << 0,
    RIGHT_SHIFT = 1u << 1,
    LEFT_CTRL = 1u << 2,
    RIGHT_CTRL = 1u << 3,
    LEFT_ALT = 1u << 4,
    RIGHT_ALT = 1u << 5,
    LEFT_META = 1u << 6,
    RIGHT_META = 1u << 7,
    CAPS_LOCK = 1u << 8,
    NUM_LOCK_OR_CLEAR = 1u << 9,
};
constexpr ModifierMask operator|(ModifierMask a, ModifierMask b) {
    return static_cast<ModifierMask>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr ModifierMask operator&(ModifierMask a, ModifierMask b) {
    return static_cast<ModifierMask>(static_cast<std::uint16_t>(a) & static_cast<std::uint16_t>(b));
}
constexpr ModifierMask operator~(ModifierMask a) {
    return static_cast<ModifierMask>(static_cast<std::uint16_t>(~static_cast<std::uint16_t>(a)));
}
constexpr ModifierMask& operator|=(ModifierMask& a, ModifierMask b) {
    return a = a | b;
}
constexpr ModifierMask& operator&=(ModifierMask& a, ModifierMask b) {
    return a = a & b;
}
constexpr bool any(ModifierMask m) {
    return static_cast<std::uint16_t>(m) != 0;
}
inline constexpr ModifierMask MODIFIERS_SHIFT =
    ModifierMask::LEFT_SHIFT | ModifierMask::RIGHT_SHIFT;
inline constexpr ModifierMask MODIFIERS_CTRL = ModifierMask::LEFT_CTRL | ModifierMask::RIGHT_CTRL;
inline constexpr ModifierMask MODIFIERS_ALT = ModifierMask::LEFT_ALT | ModifierMask::RIGHT_ALT;
inline constexpr ModifierMask MODIFIERS_META = ModifierMask::LEFT_META | ModifierMask::RIGHT_META;

// The modifier bit of a keycode: the bit of the same name, NONE for every other key.
ModifierMask modifier_of_keycode(Keycode k);
// Whether the key types no text of its own (Enter, Escape, Tab, Backspace, the function,
// editing and arrow keys): a text that follows its press was typed by something else.
bool key_types_no_text(Scancode s);

// ---------------------------------------------------------------------------------------
// Events

enum class OsEventKind : std::uint64_t {
    INPUT_DEVICE_CONNECTED = 1,        // device payload
    INPUT_DEVICE_DISCONNECTED = 2,     // device payload
    INPUT_DEVICE_UPDATED = 3,          // device payload (known device announced again)
    RAW_GAMEPAD_BUTTON_PRESSED = 4,    // gamepad_button
    RAW_GAMEPAD_BUTTON_RELEASED = 5,   // gamepad_button
    RAW_TOUCHPAD_BUTTON_PRESSED = 6,   // touchpad_button
    RAW_TOUCHPAD_BUTTON_RELEASED = 7,  // touchpad_button
    RAW_TOUCHPAD_MOVED = 8,            // motion (pad units)
    RAW_KEY_PRESSED = 11,              // key (device's own modifier mask)
    RAW_KEY_RELEASED = 12,             // key
    RAW_TEXT_INPUT = 13,               // text
    RAW_MOUSE_BUTTON_PRESSED = 14,     // mouse_button (no position)
    RAW_MOUSE_BUTTON_RELEASED = 15,    // mouse_button
    RAW_MOUSE_MOVED = 17,              // motion, position (0, 0), delta in raw counts
    MOUSE_BUTTON_PRESSED = 18,         // mouse_button with position
    MOUSE_BUTTON_RELEASED = 19,        // mouse_button with position
    MOUSE_SCROLLED = 20,               // scroll, in wheel notches
    MOUSE_MOVED = 21,                  // motion, client pixels, clamped to the window
    KEY_PRESSED = 22,                  // key (global modifier mask after the change)
    KEY_RELEASED = 23,                 // key
    TEXT_INPUT = 24,                   // text, UTF-8
    WINDOW_RESIZED = 29,               // resize
    WINDOW_FOCUS_LOST = 30,            // no payload
    WINDOW_FOCUS_GAINED = 31,          // no payload
    WINDOW_CLOSE_REQUESTED = 32,       // no payload
};
std::string_view enum_name(OsEventKind k);

// Whether a popped event of this kind counts as input for redrawing (MOUSE_MOVED only when
// the hover changes; the pump decides that).
bool os_event_kind_counts_as_input(OsEventKind k);

// Bits of the features set of an input device (bit = 1 << member).
enum class InputDeviceFeaturesBits : std::uint8_t {
    MOUSE = 0,
    KEYBOARD = 1,
    GAMEPAD = 2,
    TOUCHPAD = 3,
    ACCELEROMETER = 4,  // never set
    GYROSCOPE = 5,      // never set
};
constexpr std::uint8_t feature_bit(InputDeviceFeaturesBits f) {
    return static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(f));
}

// One queued event; payload fields depend on the kind (see OsEventKind). Unused bytes are
// zero. Texts point into frame-temporary storage (frame_temp_copy).
struct OsEvent {
    struct Device {
        std::uint64_t device_id;
        std::uint16_t vendor_id;
        std::uint16_t product_id;
        std::uint8_t features;  // InputDeviceFeaturesBits set
    };
    struct GamepadButton {
        std::uint64_t device_id;
        std::uint64_t button;  // gamepad button index 1..25
        float value;           // 0 on release
    };
    struct TouchpadButton {
        std::uint64_t device_id;
        std::uint64_t button;  // 1 the pad's click button, 2 finger contact
        std::uint8_t held;     // bit set after the change, bit = 1 << button
    };
    struct Motion {
        std::uint64_t device_id;  // 0 for the window's own mouse
        Vec2f position;
        Vec2f delta;
    };
    struct Key {
        std::uint64_t device_id;
        bool pressed;
        bool repeat;
        Scancode scancode;
        Keycode keycode;
        ModifierMask modifiers;
    };
    struct Text {
        std::uint64_t device_id;
        const char* data;  // UTF-8, not NUL-terminated
        std::size_t size;
        std::int32_t length;  // the same length as i32
        std::string_view view() const { return {data, size}; }
    };
    struct MouseButtonData {
        std::uint64_t device_id;
        MouseButton button;
        std::uint32_t held;  // mouse_button_bit set after the change
        Vec2f position;      // client pixels (window events only)
        // A press's place in a run of quick presses at one spot as the system counts them:
        // 1 a single press, 2 the second press of a double click, ... (0 on a release).
        std::uint8_t clicks;
    };
    struct Scroll {
        std::uint64_t device_id;
        Vec2f scroll;  // (x, y) in notches; positive y is a turn away from the user
    };
    struct Resize {
        std::uint32_t width;
        std::uint32_t height;
    };

    OsEventKind kind{};
    union {
        Device device;
        GamepadButton gamepad_button;
        TouchpadButton touchpad_button;
        Motion motion;
        Key key;
        Text text;
        MouseButtonData mouse_button;
        Scroll scroll;
        Resize resize;
        std::uint64_t words[5];
    };

    OsEvent() : words{} {}
    explicit OsEvent(OsEventKind k) : kind(k), words{} {}
};
static_assert(sizeof(OsEvent) == 48);

// What the UI core sees of key presses and typed text.
enum class UiInputEventKind : std::uint64_t { Key = 0, Text = 1 };
struct UiInputEvent {
    UiInputEventKind kind = UiInputEventKind::Key;
    Scancode scancode = Scancode::NONE;
    Keycode keycode = Keycode::NONE;
    ModifierMask modifiers = ModifierMask::NONE;
    bool repeat = false;
    std::string text;  // own copy, text events only
};

// What the platform needs of the UI core. Any hook may be null (then: nothing recorded, no
// target, no focused text input, nothing to initialise).
struct UiPlatformHooks {
    // Appends to the UI input list (the UI core owns and clears it).
    void (*record_input_event)(UiInputEvent&& event) = nullptr;
    // Key of the topmost clickable region of the last laid-out frame containing p, 0 = none.
    std::uint32_t (*clickable_target_at_point)(Vec2f p) = nullptr;
    // Id of the innermost hover region of the last built frame containing p, 0 = none.
    std::uint32_t (*hover_target_at_point)(Vec2f p) = nullptr;
    // When a text input has keyboard focus and has an editing state: true and its caret
    // reset time (engine clock ns).
    bool (*focused_caret_reset_time)(std::int64_t* reset_ns) = nullptr;
    // Run by init after the engine state is set, before the cursors (GL context current);
    // false (after the UI has logged why) stops start-up. ui_shutdown is the application's
    // to call before deinit.
    bool (*ui_init)() = nullptr;
};
void os_set_ui_hooks(const UiPlatformHooks& hooks);
const UiPlatformHooks& os_ui_hooks();

// ---------------------------------------------------------------------------------------
// Engine state

// A bit array indexed by enum value; grows when a bit past its end is set, reads past the
// end give false.
class BitArray {
public:
    bool get(std::int64_t i) const;
    void set(std::int64_t i);
    void clear(std::int64_t i);
    void clear_all();
    std::size_t word_count() const { return words_.size(); }

private:
    std::vector<std::uint64_t> words_;
};

// Global keyboard and mouse state of this frame, as the pump hands out the window events: it
// changes when an event is popped, not when it is queued.
struct InputState {
    Vec2f mouse_position{-1.0f, -1.0f};    // client pixels, within [0, size]
    Vec2f mouse_delta{};                   // last move of this frame (not summed)
    Vec2f mouse_wheel{};                   // per axis, the sum of this frame's wheel
                                           // events (notches)
    std::uint32_t mouse_buttons_held = 0;  // mouse_button_bit sets
    std::uint32_t mouse_buttons_pressed = 0;
    std::uint32_t mouse_buttons_released = 0;
    // The run count (MouseButtonData::clicks) of the frame's press of the left button, 0 when
    // it was not pressed.
    std::uint8_t left_press_clicks = 0;
    ModifierMask modifiers = ModifierMask::NONE;
    ModifierMask modifiers_pressed = ModifierMask::NONE;
    ModifierMask modifiers_released = ModifierMask::NONE;
    BitArray keys_held;  // by Scancode
    BitArray keys_pressed;
    BitArray keys_released;
    BitArray keycodes_held;  // by Keycode
    BitArray keycodes_pressed;
    BitArray keycodes_released;
};

// The state after the last event put into the queue, which the producers read to fill in an
// event (key repeat, the modifier mask, a button's held set, a move's delta). It runs ahead of
// `InputState` while events wait in the queue.
struct QueuedInputState {
    Vec2f mouse_position{-1.0f, -1.0f};
    std::uint32_t mouse_buttons_held = 0;
    ModifierMask modifiers = ModifierMask::NONE;
    BitArray keys_held;  // by Scancode
};

struct EngineState {
    bool started = false;
    // Frame flags and the wake deadline (engine clock ns, 0 = none).
    bool waiting_allowed = false;
    bool frame_due = false;
    bool next_frame_requested = false;
    // The next turn builds a frame, drawn only when something in it changed.
    bool build_requested = false;
    bool input_arrived = false;
    bool drawing_this_frame = false;
    std::int64_t wake_deadline = 0;
    // Set when the close-requested event is drained; the frame loop runs while it is clear.
    bool quit_requested = false;

    Vec2f window_size{1000.0f, 600.0f};  // client size in physical pixels
    Mat4f projection{};                  // pixel (0,0) top-left -> clip (-1, 1)
    Vec4f clear_color{0.2f, 0.2f, 0.2f, 1.0f};
    // Set while the UI fills the whole back buffer of every frame it draws (from an image it
    // keeps): a frame's start then does not clear it, and a frame that drew without the UI
    // (window_painted still clear at its end) is cleared just before the swap.
    bool ui_paints_window = false;
    bool window_painted = false;
    bool application_active = false;
    CursorKind cursor_kind = CursorKind::ARROW;  // reset by the UI every frame
    Vec2f screen_size{};                         // primary display, pixels

    InputState input;
    QueuedInputState queued_input;

    // Counters since init, logged by deinit: frames the frame loop built (it counts them
    // itself) and frames whose buffers were swapped.
    std::uint64_t frames_built = 0;
    std::uint64_t frames_drawn = 0;
    // How long the last swap waited before it, keeping the frames to the display's pace.
    std::int64_t last_pace_wait_ns = 0;
};
extern EngineState engine;

// The orthographic projection for a client size: [0] = 2/w, [5] = -2/h, [10] = -1,
// [12] = -1, [13] = 1, [15] = 1.
Mat4f projection_for_size(float width, float height);
// Stores a new client size and its projection (zero sides keep the last projection).
void engine_set_window_size(float width, float height);
// The smallest window the user can make: every screen is laid out to fit down to it.
inline constexpr float MIN_WINDOW_WIDTH = 800;
inline constexpr float MIN_WINDOW_HEIGHT = 600;
// Whether anything can be drawn: both sides of the client area are non-zero.
bool window_drawable();

// The first window's size, centred on the screen.
inline constexpr int FIRST_WINDOW_WIDTH = 1000;
inline constexpr int FIRST_WINDOW_HEIGHT = 600;
struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect&) const = default;
};
// Where the first window goes on a screen whose usable area (without panels and docks) is
// `usable`: nullopt when the first window's size fits it, and the window system centres the
// window as it is; otherwise that size cut to the usable area, centred in it, so that the
// whole window is on the screen.
std::optional<WindowRect> first_window_fit(const WindowRect& usable);

// ---------------------------------------------------------------------------------------
// Engine clock: nanoseconds, monotonic, paused while a modal file dialog is open.

std::int64_t engine_clock();
inline std::int64_t engine_clock_ns() {
    return engine_clock();
}
void engine_clock_start();
void engine_clock_stop();
bool engine_clock_running();

// ---------------------------------------------------------------------------------------
// Life cycle

class OsBackend;

// Starts the engine with the SDL backend: quarn.log, shader sources, queues, window,
// OpenGL 3.3 core context, keyboard map, engine state, ui_init, cursors, clock. Ends the
// process with exit code 1 (after its message) when no window or context can be made.
void init(const char* title);
// The same with a given backend (tests pass the headless one).
void init_with_backend(const char* title, std::unique_ptr<OsBackend> backend);
void deinit();
// Takes the window off the screen at once, when the program is ending and has only its writes
// left to finish: no frame is shown after it, while the display stays open for a message box
// (show_error_box) until deinit. Frames may still turn, unseen. Once per run.
void hide_window();
// Called once when the display is lost, on the main thread, from inside the window system's
// library: it may only do work that needs neither the window system nor OpenGL (save the
// user's work). The process then ends: with exit code 1 when the connection to the display
// server broke, with 0 when the server refused a request because the window is gone
// (another client destroyed it), as a close would. Null (the default): end at once.
void set_display_lost_handler(void (*handler)());
// An error message box that needs no engine and no window (the one the engine shows when
// OpenGL is too old): shown, and waited for, only when a display is named in DISPLAY or
// WAYLAND_DISPLAY and can be reached; false when nothing was shown.
bool show_error_box_without_window(const char* caption, const char* text);
// The running backend (null before init and after deinit).
OsBackend* os_backend();

// ---------------------------------------------------------------------------------------
// Event queue, pump and frame

// A ring buffer of events over growable storage; 128 slots reserved by init.
class OsEventQueue {
public:
    // False when the storage cannot grow to `slots` (it stays as it was).
    bool reserve(std::size_t slots);
    // Copies the event in; grows to max(8, 2 x slots) when full, keeping arrival order. When
    // it cannot grow the event is dropped (false), logged the first time.
    bool push(const OsEvent& e);
    // The oldest event, or null. The pointer stays valid until the next push.
    const OsEvent* pop();
    // The i-th waiting event (0 the oldest) without taking it, or null; valid until the next
    // push or pop.
    const OsEvent* peek(std::size_t i = 0) const;
    std::size_t size() const { return count_; }
    std::size_t slots() const { return storage_.size(); }
    void clear();
    // Growth past this many slots fails as an allocation would (tests).
    void set_slot_limit(std::size_t slots) { slot_limit_ = slots; }

private:
    std::vector<OsEvent> storage_;
    std::size_t count_ = 0;
    std::size_t head_ = 0;
    std::size_t slot_limit_ = static_cast<std::size_t>(-1);
    bool drop_logged_ = false;
};
OsEventQueue& os_event_queue();

// The second, small event queue; while it holds events the frame loop builds a frame.
struct SideEvent {
    std::uint64_t kind;
    std::uint64_t value;
};
void side_event_queue_push(SideEvent e);
bool side_event_queue_pop(SideEvent* out);
std::size_t side_event_queue_len();

// The next event, or null when the queue is empty after sleeping (when allowed) and pumping
// the OS's pending events. Applies the event to engine.input, sets input_arrived for events
// that count, and hands key presses and typed text to the UI (record_input_event).
//
// A frame takes at most one change per mouse button and per key: when a press and its release
// (a fast click, a tap, xdotool's click or key) wait in one frame, the press is handed out and
// the release, with everything queued after it, waits for the next frame (null is returned
// meanwhile; frame_start opens the next frame, and a waiting queue keeps the pump from
// sleeping). A pointer move after a button change waits likewise. So every widget sees the
// press, and a click lands where the pointer was then.
const OsEvent* os_event_queue_poll();

// Input read while a frame took long waits for one more frame: the next frame's drain hands
// out no event (the OS's events are still pumped into the queue) and that frame is built
// without them. So a click made during the long frame is hit-tested against the layout built
// after it, where the long frame's own change shows (the Cancel button that a Send put in
// place), rather than against the one built before, where that click would land on a button
// that is gone and be lost. A frame that held input back never asks for this again: slow
// frames in a row still take their input every other frame.
void os_input_wait_one_frame();

// The caret of a focused text input blinks with this half-period, and stops blinking (shown)
// once it has been left alone this long, so that an idle window costs nothing.
inline constexpr std::int64_t CARET_BLINK_NS = 500'000'000;
inline constexpr std::int64_t CARET_BLINK_IDLE_NS = 10'000'000'000;
// The caret's blink phase `since_reset` ns after its reset: whole half-periods, held at the
// (even, shown) phase reached when the blinking stops. The caret shows in even phases.
std::int64_t caret_blink_phase(std::int64_t since_reset);

// Sleep time of the pump in ms, -1 for no limit: the next caret toggle (500 ms period from
// the caret reset time) when a text input has focus and its caret still blinks, the wake
// deadline when set; at least 1.
std::int64_t os_pump_sleep_ms(std::int64_t now, bool caret_active, std::int64_t caret_reset,
                              std::int64_t wake_deadline);

// First thing of each frame: per-frame input state of devices and of the global keyboard
// and mouse cleared (and with it the changes this frame has taken, see os_event_queue_poll),
// input_arrived and drawing_this_frame cleared; clears the back buffer (and starts drawing) when
// waiting is not allowed.
void frame_start();
inline void input_frame_reset() {
    frame_start();
}
// Clear colour, then colour, depth and stencil buffers cleared; sets drawing_this_frame.
void frame_clear();
// Last thing of each frame: swaps when this frame drew (frame_due := next_frame_requested,
// and drawing_this_frame cleared, so that a later request_redraw makes the next frame due),
// paces to the display rate, applies the cursor kind, frees frame-temporary memory.
void frame_end();

// Ask for another frame (main thread).
void request_redraw();
// Ask for a frame from any thread: the first call since the pump last looked posts one wake
// event, which ends the pump's sleep; the pump then makes a frame due. It never pumps the
// window system's events itself. Calls after deinit do nothing.
void request_wake();
// Make the pump wake and build a frame no later than t (engine clock ns); only lowers.
void request_wake_at(std::int64_t t);
// Ask for the next turn to build a frame without forcing it to draw (main thread): work done
// a slice per frame that shows nothing until it ends goes on without redrawing the window.
void request_build();

// A copy of the text that lives until the second frame_end from now, and longer while
// events wait in the queue (a queued event's text lives until the end of the frame that
// takes it).
std::string_view frame_temp_copy(std::string_view text);

// ---------------------------------------------------------------------------------------
// Event producers of the window path (backends and tests call these)

void os_event_queue_virt_key_changed(bool pressed, Scancode scancode, Keycode keycode);
void os_event_queue_virt_key_input_utf8(std::string_view text);
void os_event_queue_virt_mouse_button(MouseButton button, bool pressed, std::uint8_t clicks = 1);
void os_event_queue_virt_mouse_scroll(Vec2f scroll);
void os_event_queue_virt_mouse_moved(Vec2f position);
void os_event_queue_window_resized(std::uint32_t width, std::uint32_t height);
void os_event_queue_window_focus(bool gained);
void os_event_queue_window_close_requested();
// Whether the close request came: taken by a frame (quit_requested) or still in the queue
// (what a modal wait, such as a file chooser's, looks at to give way to the quit).
bool os_close_requested();

// ---------------------------------------------------------------------------------------
// Clipboard (UTF-8 both ways); the signatures of a text-editing state's callbacks.

// What a read of the clipboard found.
enum class ClipboardRead {
    Text,     // a text, possibly empty when the clipboard's owner gave no kind of its own
    NoText,   // the clipboard is empty or holds no text
    Failed,   // text was announced but not delivered (refused, empty, or no answer)
    Pending,  // a read for a paste: the clipboard's owner has not answered yet
};

// The problems the user is told of (the application shows them); `detail` says why.
enum class ClipboardProblem {
    ReadFailed,     // a paste found text announced but got none: nothing was pasted
    CopyFailed,     // a copy could not be offered: the clipboard holds what it held before
    PasteDropped,   // the text of a paste came after its field had lost the focus: not pasted
    TypingDropped,  // a paste's field lost the focus while it waited: nothing was pasted, and
                    // what was typed after it (which waits behind a paste) was dropped
};
using ClipboardProblemHandler = void (*)(ClipboardProblem problem, std::string_view detail);
// Installs the handler (nullptr: problems are only logged).
void set_clipboard_problem_handler(ClipboardProblemHandler handler);

// False when the text could not be offered (reported through the problem handler), so that
// a Cut then keeps its text.
bool backend_clipboard_copy(void* user, std::string_view text);
// True with the text (empty when the clipboard holds none); false when text was announced
// but could not be read (reported through the problem handler): the caller then changes
// nothing.
bool backend_clipboard_paste(void* user, std::string* text);

// A paste that never holds the frame (main thread): Text with the clipboard's text now;
// Pending when the clipboard's owner has not answered yet (the answer comes through
// backend_clipboard_paste_answer, and the frame loop is woken for it); NoText when there is
// nothing to paste, or Failed (reported through the problem handler). A paste begun while
// another waits joins it: Pending.
ClipboardRead backend_clipboard_paste_begin(std::string* text);
// The answer of the paste that waits: Pending while it still waits, Text with the text,
// NoText when nothing waits or there was nothing to paste, Failed when it failed (reported).
ClipboardRead backend_clipboard_paste_answer(std::string* text);
// Reports a problem through the handler (and the log), as the clipboard's own ones are.
void report_clipboard_problem(ClipboardProblem problem, std::string_view detail);

}  // namespace quarn

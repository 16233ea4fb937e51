// The Quarn engine's backend-neutral half: engine state and clock, start-up and shutdown,
// the OS event queue and the pump, frame start and end, and the window-path producers.
//
// Sections: small types; window size and projection; clock; life cycle; queues; pump; frame;
// window-path producers; clipboard.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/startup_marks.h"
#include "engine/platform/devices.h"
#include "engine/platform/gl_check.h"
#include "engine/platform/os.h"
#include "engine/platform/os_backend.h"
#include "engine/platform/quarn_log.h"

namespace quarn {

EngineState engine;

namespace {

std::unique_ptr<OsBackend> g_backend;
UiPlatformHooks g_hooks;

// The wake any thread may post: the flag says one is on its way (at most one wake event is
// pending); the backend it goes to is published under the mutex, so a wake racing deinit
// finds either a running backend or none.
std::atomic<bool> g_wake_flag{false};
bool g_paste_waits = false;  // a paste's read waits for the clipboard's owner
std::mutex g_wake_mutex;
OsBackend* g_wake_backend = nullptr;  // guarded by g_wake_mutex
OsEventQueue g_queue;
std::vector<SideEvent> g_side_queue;  // FIFO, small
bool g_window_shown = false;
bool g_window_hidden = false;  // hide_window: the program is ending
std::uint64_t g_frames_started = 0;
// The buttons and keys (by Scancode) whose held state changed in this frame's drain.
std::uint32_t g_frame_buttons_changed = 0;
// A key press that was no typing (a command: a chord, Enter, Escape, an arrow, a press with
// no text input focused) came in this frame's drain; typing (a typing press, a repeat or
// text) came in it; the last event taken was that command's press, whose text may follow.
bool g_frame_command_key = false;
bool g_frame_typed = false;
bool g_command_text_next = false;
// os_input_wait_one_frame: asked for the next frame, and in force for this one.
bool g_input_wait_next = false;
bool g_input_waits_now = false;

struct EngineClock {
    bool running = false;
    std::int64_t start = 0;
    std::int64_t accumulated = 0;
} g_clock;

// Texts of queued events: kept for two frame ends so that an event pushed after a frame's
// drain (for example while a modal dialog runs) still has its text when it is popped, and
// kept whole while events wait in the queue for a later frame.
std::vector<std::unique_ptr<char[]>> g_temp_current;
std::vector<std::unique_ptr<char[]>> g_temp_previous;

std::int64_t clock_ticks() {
    if (g_backend) return g_backend->now_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A close request waits in the queue (cleared when it is taken, which sets quit_requested).
bool g_close_request_queued = false;

void push_event(const OsEvent& e) {
    g_queue.push(e);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Small types

ModifierMask modifier_of_keycode(Keycode k) {
    switch (k) {
        case Keycode::LEFT_SHIFT:
            return ModifierMask::LEFT_SHIFT;
        case Keycode::RIGHT_SHIFT:
            return ModifierMask::RIGHT_SHIFT;
        case Keycode::LEFT_CTRL:
            return ModifierMask::LEFT_CTRL;
        case Keycode::RIGHT_CTRL:
            return ModifierMask::RIGHT_CTRL;
        case Keycode::LEFT_ALT:
            return ModifierMask::LEFT_ALT;
        case Keycode::RIGHT_ALT:
            return ModifierMask::RIGHT_ALT;
        case Keycode::LEFT_META:
            return ModifierMask::LEFT_META;
        case Keycode::RIGHT_META:
            return ModifierMask::RIGHT_META;
        case Keycode::CAPS_LOCK:
            return ModifierMask::CAPS_LOCK;
        case Keycode::NUM_LOCK_OR_CLEAR:
            return ModifierMask::NUM_LOCK_OR_CLEAR;
        default:
            return ModifierMask::NONE;
    }
}

bool key_types_no_text(Scancode s) {
    const auto v = static_cast<std::int64_t>(s);
    // Enter, Escape, Backspace, Tab; the function, editing and arrow keys; keypad Enter; the
    // application key; F13 to F24 and the command keys after them; the second Enter.
    return (v >= 40 && v <= 43) || (v >= 58 && v <= 82) || v == 88 || v == 101 ||
           (v >= 104 && v <= 120) || (v >= 154 && v <= 158);
}

std::string_view enum_name(OsEventKind k) {
    switch (k) {
        case OsEventKind::INPUT_DEVICE_CONNECTED:
            return "INPUT_DEVICE_CONNECTED";
        case OsEventKind::INPUT_DEVICE_DISCONNECTED:
            return "INPUT_DEVICE_DISCONNECTED";
        case OsEventKind::INPUT_DEVICE_UPDATED:
            return "INPUT_DEVICE_UPDATED";
        case OsEventKind::RAW_GAMEPAD_BUTTON_PRESSED:
            return "RAW_GAMEPAD_BUTTON_PRESSED";
        case OsEventKind::RAW_GAMEPAD_BUTTON_RELEASED:
            return "RAW_GAMEPAD_BUTTON_RELEASED";
        case OsEventKind::RAW_TOUCHPAD_BUTTON_PRESSED:
            return "RAW_TOUCHPAD_BUTTON_PRESSED";
        case OsEventKind::RAW_TOUCHPAD_BUTTON_RELEASED:
            return "RAW_TOUCHPAD_BUTTON_RELEASED";
        case OsEventKind::RAW_TOUCHPAD_MOVED:
            return "RAW_TOUCHPAD_MOVED";
        case OsEventKind::RAW_KEY_PRESSED:
            return "RAW_KEY_PRESSED";
        case OsEventKind::RAW_KEY_RELEASED:
            return "RAW_KEY_RELEASED";
        case OsEventKind::RAW_TEXT_INPUT:
            return "RAW_TEXT_INPUT";
        case OsEventKind::RAW_MOUSE_BUTTON_PRESSED:
            return "RAW_MOUSE_BUTTON_PRESSED";
        case OsEventKind::RAW_MOUSE_BUTTON_RELEASED:
            return "RAW_MOUSE_BUTTON_RELEASED";
        case OsEventKind::RAW_MOUSE_MOVED:
            return "RAW_MOUSE_MOVED";
        case OsEventKind::MOUSE_BUTTON_PRESSED:
            return "MOUSE_BUTTON_PRESSED";
        case OsEventKind::MOUSE_BUTTON_RELEASED:
            return "MOUSE_BUTTON_RELEASED";
        case OsEventKind::MOUSE_SCROLLED:
            return "MOUSE_SCROLLED";
        case OsEventKind::MOUSE_MOVED:
            return "MOUSE_MOVED";
        case OsEventKind::KEY_PRESSED:
            return "KEY_PRESSED";
        case OsEventKind::KEY_RELEASED:
            return "KEY_RELEASED";
        case OsEventKind::TEXT_INPUT:
            return "TEXT_INPUT";
        case OsEventKind::WINDOW_RESIZED:
            return "WINDOW_RESIZED";
        case OsEventKind::WINDOW_FOCUS_LOST:
            return "WINDOW_FOCUS_LOST";
        case OsEventKind::WINDOW_FOCUS_GAINED:
            return "WINDOW_FOCUS_GAINED";
        case OsEventKind::WINDOW_CLOSE_REQUESTED:
            return "WINDOW_CLOSE_REQUESTED";
    }
    return "";
}

bool os_event_kind_counts_as_input(OsEventKind k) {
    auto v = static_cast<std::uint64_t>(k);
    if (v <= 13 || v == 17) return false;
    return true;
}

void os_set_ui_hooks(const UiPlatformHooks& hooks) {
    g_hooks = hooks;
}
const UiPlatformHooks& os_ui_hooks() {
    return g_hooks;
}

bool BitArray::get(std::int64_t i) const {
    if (i < 0) return false;
    auto w = static_cast<std::size_t>(i) / 64;
    if (w >= words_.size()) return false;
    return (words_[w] >> (static_cast<std::size_t>(i) % 64)) & 1u;
}
void BitArray::set(std::int64_t i) {
    if (i < 0) return;
    auto w = static_cast<std::size_t>(i) / 64;
    if (w >= words_.size()) words_.resize(w + 1, 0);
    words_[w] |= std::uint64_t{1} << (static_cast<std::size_t>(i) % 64);
}
void BitArray::clear(std::int64_t i) {
    if (i < 0) return;
    auto w = static_cast<std::size_t>(i) / 64;
    if (w >= words_.size()) return;
    words_[w] &= ~(std::uint64_t{1} << (static_cast<std::size_t>(i) % 64));
}
void BitArray::clear_all() {
    std::fill(words_.begin(), words_.end(), 0);
}

// ---------------------------------------------------------------------------------------
// Window size and projection

Mat4f projection_for_size(float width, float height) {
    Mat4f m{};
    m[0] = 2.0f / width;
    m[5] = -2.0f / height;
    m[10] = -1.0f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[15] = 1.0f;
    return m;
}

void engine_set_window_size(float width, float height) {
    engine.window_size = {width, height};
    // A minimised window reports a zero side: keep the last projection, draw nothing.
    if (width > 0 && height > 0) engine.projection = projection_for_size(width, height);
}

std::optional<WindowRect> first_window_fit(const WindowRect& usable) {
    if (usable.w <= 0 || usable.h <= 0) return std::nullopt;  // nothing known of the screen
    if (usable.w >= FIRST_WINDOW_WIDTH && usable.h >= FIRST_WINDOW_HEIGHT) return std::nullopt;
    WindowRect r;
    r.w = std::min(FIRST_WINDOW_WIDTH, usable.w);
    r.h = std::min(FIRST_WINDOW_HEIGHT, usable.h);
    r.x = usable.x + (usable.w - r.w) / 2;
    r.y = usable.y + (usable.h - r.h) / 2;
    return r;
}

bool window_drawable() {
    return engine.window_size[0] > 0 && engine.window_size[1] > 0;
}

// ---------------------------------------------------------------------------------------
// Clock

std::int64_t engine_clock() {
    if (g_clock.running) return g_clock.accumulated + (clock_ticks() - g_clock.start);
    return g_clock.accumulated;
}
void engine_clock_start() {
    if (g_clock.running) return;
    g_clock.start = clock_ticks();
    g_clock.running = true;
}
void engine_clock_stop() {
    if (!g_clock.running) return;
    g_clock.accumulated += clock_ticks() - g_clock.start;
    g_clock.running = false;
}
bool engine_clock_running() {
    return g_clock.running;
}

// ---------------------------------------------------------------------------------------
// Life cycle

OsBackend* os_backend() {
    return g_backend.get();
}

std::unique_ptr<OsBackend> make_sdl_backend();  // engine/os_sdl.cpp

void init(const char* title) {
    init_with_backend(title, make_sdl_backend());
}

void init_with_backend(const char* title, std::unique_ptr<OsBackend> backend) {
    quarn_log_open();

    g_queue.clear();
    g_queue.reserve(128);
    g_close_request_queued = false;
    g_side_queue.clear();
    g_side_queue.reserve(32);
    input_devices_clear();

    g_backend = std::move(backend);
    g_paste_waits = false;
    g_window_shown = false;
    g_window_hidden = false;
    g_frames_started = 0;
    if (!g_backend->start(title ? title : "")) {
        // Without a window or a context nothing can work: stop here rather than run blind (the
        // backend has logged its reason).
        quarn_logf(LogLevel::Fatal, "No window could be opened; stopping");
        quarn_log_close();
        g_backend.reset();
        std::exit(1);
    }
    keyboard_map_update();
    g_wake_flag.store(false);
    {
        std::lock_guard lock(g_wake_mutex);
        g_wake_backend = g_backend.get();
    }

    engine.input = InputState{};
    engine.input.mouse_position = {-1.0f, -1.0f};
    engine.queued_input = QueuedInputState{};
    g_frame_buttons_changed = 0;
    g_frame_command_key = g_frame_typed = g_command_text_next = false;
    g_input_wait_next = false;
    g_input_waits_now = false;
    const Vec2f first = g_backend->first_window_size();
    engine.window_size = first;
    engine.projection = projection_for_size(first[0], first[1]);
    engine.application_active = true;
    engine.clear_color = {0.2f, 0.2f, 0.2f, 1.0f};
    engine.frames_built = 0;
    engine.frames_drawn = 0;
    engine.started = true;

    if (g_hooks.ui_init && !g_hooks.ui_init()) {
        // Nothing can be shown without the UI (its reason is logged): stop with a message
        // rather than run on with nothing set up.
        quarn_logf(LogLevel::Fatal, "Failed to initialize the user interface");
        g_backend->show_error_box("Failed to initialize",
                                  "The user interface could not be set up. See quarn.log.");
        {
            std::lock_guard lock(g_wake_mutex);
            g_wake_backend = nullptr;
        }
        g_backend->stop();
        quarn_log_close();
        g_backend.reset();
        engine.started = false;
        std::exit(1);
    }

    engine.cursor_kind = CursorKind::ARROW;
    g_backend->open_devices();
    engine_clock_start();
}

void hide_window() {
    if (!g_backend || !g_window_shown || g_window_hidden) return;
    g_window_hidden = true;
    g_backend->hide_window();
    quarn_log(LogLevel::Info, "Window hidden");
}

void deinit() {
    if (!g_backend) return;
    quarn_logf(LogLevel::Info, "Frames: %d turns, %d built, %d drawn", g_frames_started,
               engine.frames_built, engine.frames_drawn);
    {
        std::lock_guard lock(g_wake_mutex);
        g_wake_backend = nullptr;
    }
    // Taken out first: should the window system end the process during stop(), exit
    // handlers must not find a half-stopped backend.
    std::unique_ptr<OsBackend> backend = std::move(g_backend);
    backend->close_devices();
    backend->stop();
    backend.reset();
    input_devices_clear();
    g_queue.clear();
    g_close_request_queued = false;
    g_side_queue.clear();
    engine.input = InputState{};
    engine.queued_input = QueuedInputState{};
    engine.started = false;
    g_temp_current.clear();
    g_temp_previous.clear();
}

// ---------------------------------------------------------------------------------------
// Queues

bool OsEventQueue::reserve(std::size_t slots) {
    if (slots <= storage_.size()) return true;
    if (slots > slot_limit_) return false;
    std::vector<OsEvent> grown;
    try {
        grown.resize(slots);
    } catch (const std::exception&) {  // bad_alloc or length_error: the queue stays as it is
        return false;
    }
    for (std::size_t i = 0; i < count_; ++i) grown[i] = storage_[(head_ + i) % storage_.size()];
    storage_ = std::move(grown);
    head_ = 0;
    return true;
}

bool OsEventQueue::push(const OsEvent& e) {
    if (count_ == storage_.size() && !reserve(std::max<std::size_t>(8, storage_.size() * 2))) {
        if (!drop_logged_) {
            drop_logged_ = true;
            quarn_log(LogLevel::Error, "The OS event queue cannot grow; events are dropped");
        }
        return false;
    }
    storage_[(head_ + count_) % storage_.size()] = e;
    ++count_;
    return true;
}

const OsEvent* OsEventQueue::pop() {
    if (count_ == 0) return nullptr;
    const OsEvent* e = &storage_[head_];
    head_ = (head_ + 1) % storage_.size();
    --count_;
    return e;
}

const OsEvent* OsEventQueue::peek(std::size_t i) const {
    return i >= count_ ? nullptr : &storage_[(head_ + i) % storage_.size()];
}

void OsEventQueue::clear() {
    count_ = 0;
    head_ = 0;
}

OsEventQueue& os_event_queue() {
    return g_queue;
}

void side_event_queue_push(SideEvent e) {
    g_side_queue.push_back(e);
}
bool side_event_queue_pop(SideEvent* out) {
    if (g_side_queue.empty()) return false;
    if (out) *out = g_side_queue.front();
    g_side_queue.erase(g_side_queue.begin());
    return true;
}
std::size_t side_event_queue_len() {
    return g_side_queue.size();
}

std::string_view frame_temp_copy(std::string_view text) {
    if (text.empty()) return {};
    auto buf = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), buf.get());
    std::string_view view(buf.get(), text.size());
    g_temp_current.push_back(std::move(buf));
    return view;
}

// ---------------------------------------------------------------------------------------
// Pump

std::int64_t caret_blink_phase(std::int64_t since_reset) {
    return std::clamp<std::int64_t>(since_reset, 0, CARET_BLINK_IDLE_NS) / CARET_BLINK_NS;
}

std::int64_t os_pump_sleep_ms(std::int64_t now, bool caret_active, std::int64_t caret_reset,
                              std::int64_t wake_deadline) {
    constexpr std::int64_t CARET_PERIOD = CARET_BLINK_NS;
    std::int64_t sleep = -1;
    // The caret that stopped blinking asks for no wake.
    if (caret_active && now - caret_reset < CARET_BLINK_IDLE_NS) {
        std::int64_t phase = (now - caret_reset) % CARET_PERIOD;
        if (phase < 0) phase += CARET_PERIOD;
        sleep = std::max<std::int64_t>((CARET_PERIOD - phase) / 1'000'000, 1);
    }
    if (wake_deadline != 0) {
        std::int64_t d = wake_deadline > now ? (wake_deadline - now) / 1'000'000 : 1;
        if (d < 2) d = 1;
        sleep = sleep < 0 ? d : std::min(sleep, d);
    }
    return sleep;
}

namespace {

std::uint32_t clickable_at(Vec2f p) {
    return g_hooks.clickable_target_at_point ? g_hooks.clickable_target_at_point(p) : 0;
}
std::uint32_t hover_at(Vec2f p) {
    return g_hooks.hover_target_at_point ? g_hooks.hover_target_at_point(p) : 0;
}

bool mouse_move_counts(const OsEvent::Motion& m) {
    Vec2f before{m.position[0] - m.delta[0], m.position[1] - m.delta[1]};
    if (clickable_at(before) != clickable_at(m.position)) return true;
    if (hover_at(before) != hover_at(m.position)) return true;
    return (engine.input.mouse_buttons_held & mouse_button_bit(MouseButton::LEFT)) != 0;
}

// Whether a key press at the head of the queue types text into a focused text input: the
// platform queues a typing key's text right after its press, and without Ctrl or Win.
// Device events (raw input: kinds below MOUSE_BUTTON_PRESSED) come between a window's key
// press and its text; they are no part of what a key typed.
bool is_device_event(const OsEvent& e) {
    return static_cast<std::uint64_t>(e.kind) <
           static_cast<std::uint64_t>(OsEventKind::MOUSE_BUTTON_PRESSED);
}

bool typing_press_at_head() {
    const OsEvent* press = g_queue.peek(0);
    const OsEvent* text = nullptr;
    for (std::size_t i = 1; (text = g_queue.peek(i)) && is_device_event(*text); ++i) {
    }
    if (!press || !text || text->kind != OsEventKind::TEXT_INPUT || text->text.size == 0) {
        return false;
    }
    if (any(press->key.modifiers & (MODIFIERS_CTRL | MODIFIERS_META))) return false;
    // A text after Tab or Enter was typed by a key without a press of its own (an input
    // method, a scripted text).
    if (key_types_no_text(press->key.scancode)) return false;
    std::int64_t unused = 0;
    return g_hooks.focused_caret_reset_time && g_hooks.focused_caret_reset_time(&unused);
}

// Whether the event has to wait for the next frame. A mouse button changes once per frame,
// or the frame would see a press and a release at once (and the widgets, which look at the
// frame's state, no press at all); a move after a button change waits too, so that the
// change is hit-tested where the pointer was. Typed keys and text all go to the frame that
// reads them (the text inputs take every event in order); a command key has a frame of its
// own: it waits when typing came before it in the frame, and every key and text after it
// (but its own text) waits for the next frame. Shortcuts run before the screen's fields
// take their keys and navigation after them, so a command sharing its frame with typing
// would act before the typing before it (Ctrl+Enter sending a URL without the letters
// typed just before) or before the typing after it (letters after Tab going into the field
// Tab leaves); shortcuts, navigation and keyboard clicks take one press per frame, and a
// command may close a dialog that the next one must find closed. Key releases after a
// command wait with it. Keys and clicks do not share a frame either (the widgets read the
// frame's click before its keys): what was typed before a click goes into the field it was
// typed into, and what is typed after it goes where the click put the focus.
bool waits_for_next_frame(const OsEvent& e) {
    if (is_device_event(e)) return false;
    const bool text_of_command = std::exchange(g_command_text_next, false);
    switch (e.kind) {
        case OsEventKind::MOUSE_MOVED:
            return g_frame_buttons_changed != 0;
        case OsEventKind::MOUSE_BUTTON_PRESSED:
        case OsEventKind::MOUSE_BUTTON_RELEASED:
            // A click after keys waits for them to act: a field takes what was typed into it
            // before the click that moves the focus elsewhere.
            if (g_frame_command_key || g_frame_typed) return true;
            return (g_frame_buttons_changed & mouse_button_bit(e.mouse_button.button)) != 0;
        case OsEventKind::KEY_PRESSED:
            // Modifiers act only with another key.
            if (any(modifier_of_keycode(e.key.keycode))) return false;
            // Keys after a click act where the click put the focus.
            if (g_frame_command_key || g_frame_buttons_changed != 0) return true;
            if (e.key.repeat || typing_press_at_head()) {
                g_frame_typed = true;
                return false;
            }
            if (g_frame_typed) return true;
            g_frame_command_key = true;
            g_command_text_next = !key_types_no_text(e.key.scancode);
            return false;
        case OsEventKind::TEXT_INPUT:
            if (g_frame_command_key && !text_of_command) return true;
            if (g_frame_buttons_changed != 0) return true;
            g_frame_typed |= !g_frame_command_key;
            return false;
        case OsEventKind::KEY_RELEASED:
            // The frame a command acts in sees its keys held (the tab switcher stays open
            // while Ctrl is).
            return g_frame_command_key;
        default:
            return false;
    }
}

// The frame's input state takes the event in.
void apply_to_input_state(const OsEvent& e) {
    InputState& in = engine.input;
    switch (e.kind) {
        case OsEventKind::KEY_PRESSED:
        case OsEventKind::KEY_RELEASED: {
            const bool pressed = e.kind == OsEventKind::KEY_PRESSED;
            const auto sc = static_cast<std::int64_t>(e.key.scancode);
            const auto kc = static_cast<std::int64_t>(e.key.keycode);
            ModifierMask mod = modifier_of_keycode(e.key.keycode);
            if (any(mod)) {
                if (pressed) {
                    in.modifiers |= mod;
                    in.modifiers_pressed |= mod;
                } else {
                    in.modifiers &= ~mod;
                    in.modifiers_released |= mod;
                }
            }
            if (pressed) {
                in.keys_held.set(sc);
                in.keys_pressed.set(sc);
                in.keycodes_held.set(kc);
                in.keycodes_pressed.set(kc);
            } else {
                in.keys_held.clear(sc);
                in.keys_released.set(sc);
                in.keycodes_held.clear(kc);
                in.keycodes_released.set(kc);
            }
            break;
        }
        case OsEventKind::MOUSE_BUTTON_PRESSED:
        case OsEventKind::MOUSE_BUTTON_RELEASED: {
            const std::uint32_t bit = mouse_button_bit(e.mouse_button.button);
            g_frame_buttons_changed |= bit;
            if (e.kind == OsEventKind::MOUSE_BUTTON_PRESSED) {
                in.mouse_buttons_held |= bit;
                in.mouse_buttons_pressed |= bit;
                if (e.mouse_button.button == MouseButton::LEFT) {
                    in.left_press_clicks = e.mouse_button.clicks;
                }
            } else {
                in.mouse_buttons_held &= ~bit;
                in.mouse_buttons_released |= bit;
            }
            break;
        }
        case OsEventKind::MOUSE_MOVED:
            in.mouse_position = e.motion.position;
            in.mouse_delta = e.motion.delta;
            break;
        case OsEventKind::MOUSE_SCROLLED:
            // The turns of a frame add up: every notch scrolls, however many reach one frame
            // (a slow frame, a fast wheel or a diagonal turn sent as one event per axis).
            in.mouse_wheel[0] += e.scroll.scroll[0];
            in.mouse_wheel[1] += e.scroll.scroll[1];
            break;
        case OsEventKind::WINDOW_FOCUS_LOST:
            in.modifiers = ModifierMask::NONE;
            break;
        default:
            break;
    }
}

}  // namespace

const OsEvent* os_event_queue_poll() {
    if (g_queue.size() < g_queue.slots() && g_backend) {
        bool may_sleep = engine.waiting_allowed && !engine.frame_due && !engine.input_arrived &&
                         !engine.build_requested && g_queue.size() == 0 && g_side_queue.empty() &&
                         !g_wake_flag.load(std::memory_order_acquire);
        if (may_sleep) {
            std::int64_t caret_reset = 0;
            bool caret =
                g_hooks.focused_caret_reset_time && g_hooks.focused_caret_reset_time(&caret_reset);
            g_backend->wait_events(
                os_pump_sleep_ms(engine_clock(), caret, caret_reset, engine.wake_deadline));
        }
        g_backend->pump_events();
        // Taken after the pump drained its event, so a later wake posts a new one.
        if (g_wake_flag.exchange(false, std::memory_order_acq_rel)) request_redraw();
        if (g_queue.size() == 0) return nullptr;
    }
    if (g_input_waits_now) return nullptr;
    const OsEvent* next = g_queue.peek();
    if (!next || waits_for_next_frame(*next)) return nullptr;
    const OsEvent* e = g_queue.pop();

    // A move counts by the buttons held before it, as the pointer left its last place.
    bool counts = e->kind == OsEventKind::MOUSE_MOVED ? mouse_move_counts(e->motion)
                                                      : os_event_kind_counts_as_input(e->kind);
    if (counts) engine.input_arrived = true;
    apply_to_input_state(*e);

    if (e->kind == OsEventKind::WINDOW_FOCUS_GAINED) request_redraw();
    if (e->kind == OsEventKind::WINDOW_CLOSE_REQUESTED) {
        engine.quit_requested = true;
        g_close_request_queued = false;
    }

    if (g_hooks.record_input_event) {
        if (e->kind == OsEventKind::KEY_PRESSED) {
            UiInputEvent ui;
            ui.kind = UiInputEventKind::Key;
            ui.scancode = e->key.scancode;
            ui.keycode = e->key.keycode;
            ui.modifiers = e->key.modifiers;
            ui.repeat = e->key.repeat;
            g_hooks.record_input_event(std::move(ui));
        } else if (e->kind == OsEventKind::TEXT_INPUT && e->text.size > 0) {
            UiInputEvent ui;
            ui.kind = UiInputEventKind::Text;
            ui.modifiers = engine.input.modifiers;
            ui.text.assign(e->text.data, e->text.size);
            g_hooks.record_input_event(std::move(ui));
        }
    }
    return e;
}

void request_redraw() {
    // Main thread only, so the pump is not asleep now: it sees the flags before it would
    // sleep, and nothing needs posting.
    if (engine.drawing_this_frame) {
        engine.next_frame_requested = true;
    } else {
        engine.frame_due = true;
    }
}

void request_wake() {
    if (g_wake_flag.exchange(true, std::memory_order_acq_rel)) return;  // one is on its way
    std::lock_guard lock(g_wake_mutex);
    if (g_wake_backend) g_wake_backend->post_wake();
}

void wakes_stop() {
    // A wake already posted stays; every later request finds one "on its way".
    g_wake_flag.store(true, std::memory_order_release);
}

void request_build() {
    engine.build_requested = true;
}

void os_input_wait_one_frame() {
    if (g_input_waits_now) return;
    g_input_wait_next = true;
    request_build();
}

void request_wake_at(std::int64_t t) {
    if (engine.wake_deadline == 0 || t < engine.wake_deadline) engine.wake_deadline = t;
}

// ---------------------------------------------------------------------------------------
// Frame

void frame_start() {
    ++g_frames_started;
    engine.input_arrived = false;
    engine.drawing_this_frame = false;
    input_devices_frame_reset();
    InputState& in = engine.input;
    in.mouse_delta = {0, 0};
    in.mouse_wheel = {0, 0};
    in.mouse_buttons_pressed = 0;
    in.mouse_buttons_released = 0;
    in.left_press_clicks = 0;
    in.modifiers_pressed = ModifierMask::NONE;
    in.modifiers_released = ModifierMask::NONE;
    in.keys_pressed.clear_all();
    in.keys_released.clear_all();
    in.keycodes_pressed.clear_all();
    in.keycodes_released.clear_all();
    g_frame_buttons_changed = 0;
    g_frame_command_key = g_frame_typed = g_command_text_next = false;
    g_input_waits_now = std::exchange(g_input_wait_next, false);
    engine.window_painted = false;
    if (!engine.waiting_allowed) frame_clear();
}

namespace {
void clear_back_buffer() {
    if (!g_backend || !g_backend->has_gl() || !window_drawable()) return;
    const Vec4f& c = engine.clear_color;
    TF_GL(glClearColor, c[0], c[1], c[2], c[3]);
    TF_GL(glClear, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}
}  // namespace

void frame_clear() {
    engine.drawing_this_frame = true;
    if (engine.ui_paints_window) return;  // cleared where it draws, or before the swap
    clear_back_buffer();
}

void frame_end() {
    if (engine.drawing_this_frame) {
        if (g_backend && window_drawable()) {
            if (!g_window_shown) {
                g_backend->show_window();
                g_window_shown = true;
                tf::startup_mark("window shown");
            }
            if (engine.ui_paints_window && !engine.window_painted) clear_back_buffer();
            g_backend->swap_buffers();
            // The start-up benchmark measures up to this line (monotonic clock).
            if (engine.frames_drawn == 0) {
                const std::int64_t swapped = g_backend->now_ns();
                tf::startup_mark("swap");
                quarn_logf(LogLevel::Info, "First frame swapped at %d ns", swapped);
                quarn_logf(LogLevel::Info, "Start-up steps from main at %d ns (ms): %v",
                           tf::startup_marks_origin_ns(), tf::startup_marks_text());
                quarn_logf(LogLevel::Info, "Start-up page faults: %v",
                           tf::startup_marks_faults_text());
                tf::startup_marks_clear();
                g_backend->open_late_devices();
            }
            ++engine.frames_drawn;
        }
        engine.frame_due = engine.next_frame_requested;
        engine.next_frame_requested = false;
        // The frame is shown: a redraw asked for after this (a notice told once the frame has
        // ended) makes the next frame due rather than waiting for a swap that has passed.
        engine.drawing_this_frame = false;
    }
    if (g_backend) g_backend->set_cursor(engine.cursor_kind);
    if (g_queue.size() > 0) {
        for (auto& text : g_temp_current) g_temp_previous.push_back(std::move(text));
    } else {
        g_temp_previous = std::move(g_temp_current);
    }
    g_temp_current.clear();
}

// ---------------------------------------------------------------------------------------
// Window-path producers

void os_event_queue_virt_key_changed(bool pressed, Scancode scancode, Keycode keycode) {
    QueuedInputState& in = engine.queued_input;
    auto sc = static_cast<std::int64_t>(scancode);
    bool repeat = pressed && in.keys_held.get(sc);
    ModifierMask mod = modifier_of_keycode(keycode);
    if (pressed) {
        in.modifiers |= mod;
        in.keys_held.set(sc);
    } else {
        in.modifiers &= ~mod;
        in.keys_held.clear(sc);
    }
    OsEvent e(pressed ? OsEventKind::KEY_PRESSED : OsEventKind::KEY_RELEASED);
    e.key.device_id = 0;
    e.key.pressed = pressed;
    e.key.repeat = repeat;
    e.key.scancode = scancode;
    e.key.keycode = keycode;
    e.key.modifiers = in.modifiers;
    push_event(e);
}

void os_event_queue_virt_key_input_utf8(std::string_view text) {
    if (text.empty()) return;
    std::string_view copy = frame_temp_copy(text);
    OsEvent e(OsEventKind::TEXT_INPUT);
    e.text.device_id = 0;
    e.text.data = copy.data();
    e.text.size = copy.size();
    e.text.length = static_cast<std::int32_t>(copy.size());
    push_event(e);
}

void os_event_queue_virt_mouse_button(MouseButton button, bool pressed, std::uint8_t clicks) {
    QueuedInputState& in = engine.queued_input;
    std::uint32_t bit = mouse_button_bit(button);
    if (pressed) {
        in.mouse_buttons_held |= bit;
    } else {
        in.mouse_buttons_held &= ~bit;
    }
    OsEvent e(pressed ? OsEventKind::MOUSE_BUTTON_PRESSED : OsEventKind::MOUSE_BUTTON_RELEASED);
    e.mouse_button.device_id = 0;
    e.mouse_button.button = button;
    e.mouse_button.held = in.mouse_buttons_held;
    e.mouse_button.position = in.mouse_position;
    e.mouse_button.clicks = pressed ? std::max<std::uint8_t>(clicks, 1) : 0;
    push_event(e);
}

void os_event_queue_virt_mouse_scroll(Vec2f scroll) {
    OsEvent e(OsEventKind::MOUSE_SCROLLED);
    e.scroll.device_id = 0;
    e.scroll.scroll = scroll;
    push_event(e);
}

void os_event_queue_virt_mouse_moved(Vec2f position) {
    QueuedInputState& in = engine.queued_input;
    auto clamp = [](float v, float hi) {
        if (std::isnan(v)) return 0.0f;
        return std::clamp(v, 0.0f, std::max(hi, 0.0f));
    };
    Vec2f p{clamp(position[0], engine.window_size[0]), clamp(position[1], engine.window_size[1])};
    Vec2f delta{p[0] - in.mouse_position[0], p[1] - in.mouse_position[1]};
    in.mouse_position = p;
    OsEvent e(OsEventKind::MOUSE_MOVED);
    e.motion.device_id = 0;
    e.motion.position = p;
    e.motion.delta = delta;
    push_event(e);
}

void os_event_queue_window_resized(std::uint32_t width, std::uint32_t height) {
    engine_set_window_size(static_cast<float>(width), static_cast<float>(height));
    if (g_backend && g_backend->has_gl() && width > 0 && height > 0) {
        TF_GL(glViewport, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    }
    OsEvent e(OsEventKind::WINDOW_RESIZED);
    e.resize.width = width;
    e.resize.height = height;
    push_event(e);
}

void os_event_queue_window_focus(bool gained) {
    engine.application_active = gained;
    // Keys let go while another window has the focus send no release.
    if (!gained) engine.queued_input.modifiers = ModifierMask::NONE;
    push_event(OsEvent(gained ? OsEventKind::WINDOW_FOCUS_GAINED : OsEventKind::WINDOW_FOCUS_LOST));
}

void os_event_queue_window_close_requested() {
    push_event(OsEvent(OsEventKind::WINDOW_CLOSE_REQUESTED));
    g_close_request_queued = true;
}

bool os_close_requested() {
    return engine.quit_requested || g_close_request_queued;
}

// ---------------------------------------------------------------------------------------
// Clipboard

namespace {
ClipboardProblemHandler g_clipboard_problem_handler = nullptr;

void clipboard_problem(ClipboardProblem problem, const std::string& detail) {
    quarn_log(LogLevel::Warning,
              problem == ClipboardProblem::CopyFailed ? "Clipboard: nothing copied:"
                                                      : "Clipboard: nothing pasted:",
              detail);
    if (g_clipboard_problem_handler) g_clipboard_problem_handler(problem, detail);
}

// Text and NoText pass; Failed is reported.
ClipboardRead paste_read_result(ClipboardRead read, std::string& got, const std::string& error,
                                std::string* text) {
    if (read == ClipboardRead::Failed) clipboard_problem(ClipboardProblem::ReadFailed, error);
    if (read == ClipboardRead::Text && text) *text = std::move(got);
    return read;
}
}  // namespace

void report_clipboard_problem(ClipboardProblem problem, std::string_view detail) {
    clipboard_problem(problem, std::string(detail));
}

ClipboardRead backend_clipboard_paste_begin(std::string* text) {
    if (text) text->clear();
    if (!g_backend) return ClipboardRead::NoText;
    if (g_paste_waits) return ClipboardRead::Pending;
    std::string got, error;
    const ClipboardRead read = g_backend->clipboard_read_begin(&got, &error);
    if (read == ClipboardRead::Pending) {
        g_paste_waits = true;
        return read;
    }
    return paste_read_result(read, got, error, text);
}

ClipboardRead backend_clipboard_paste_answer(std::string* text) {
    if (text) text->clear();
    if (!g_backend || !g_paste_waits) return ClipboardRead::NoText;
    std::string got, error;
    const ClipboardRead read = g_backend->clipboard_read_answer(&got, &error);
    if (read == ClipboardRead::Pending) return read;
    g_paste_waits = false;
    return paste_read_result(read, got, error, text);
}

void set_clipboard_problem_handler(ClipboardProblemHandler handler) {
    g_clipboard_problem_handler = handler;
}

bool backend_clipboard_copy(void* /*user*/, std::string_view text) {
    if (!g_backend) return true;
    std::string error;
    if (g_backend->clipboard_set(text, &error)) return true;
    clipboard_problem(ClipboardProblem::CopyFailed, error);
    return false;
}

bool backend_clipboard_paste(void* /*user*/, std::string* text) {
    std::string got;
    std::string error;
    const ClipboardRead read =
        g_backend ? g_backend->clipboard_get(&got, &error) : ClipboardRead::NoText;
    if (read == ClipboardRead::Failed) {
        clipboard_problem(ClipboardProblem::ReadFailed, error);
        return false;
    }
    if (text) *text = std::move(got);
    return true;
}

}  // namespace quarn

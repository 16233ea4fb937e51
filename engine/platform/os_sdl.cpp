// The SDL2 backend: window (1000 x 600, centred, made to fit a smaller screen; hidden until
// the first frame), OpenGL 3.3 core context through libepoxy, events, cursors, clipboard,
// game controllers and touch.
//
// Sections: pure helpers; translation; losing the display; the backend.
#include "engine/platform/os_sdl.h"

#include "base/startup_marks.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/platform/children.h"
#include "engine/platform/clipboard_x11.h"
#include "engine/platform/devices.h"
#include "engine/platform/end_signals.h"
#include "engine/platform/gl_check.h"
#include "engine/platform/os_backend.h"
#include "engine/platform/quarn_log.h"

namespace quarn {

// ---------------------------------------------------------------------------------------
// Pure helpers

Keycode keycode_from_sdl_keycode(SDL_Keycode k) {
    if (k >= 'a' && k <= 'z') return static_cast<Keycode>(static_cast<int>(Keycode::A) + (k - 'a'));
    if (k >= '1' && k <= '9') {
        return static_cast<Keycode>(static_cast<int>(Keycode::KEY_1) + (k - '1'));
    }
    switch (k) {
        case '0':
            return Keycode::KEY_0;
        case SDLK_RETURN:
            return Keycode::ENTER;
        // Like the system's virtual keys: the keypad's Enter means Enter.
        case SDLK_KP_ENTER:
            return Keycode::ENTER;
        case SDLK_ESCAPE:
            return Keycode::ESCAPE;
        case SDLK_BACKSPACE:
            return Keycode::BACKSPACE;
        case SDLK_TAB:
            return Keycode::TAB;
        case SDLK_SPACE:
            return Keycode::SPACE;
        case SDLK_DELETE:
            return Keycode::DELETE;
        case SDLK_SEMICOLON:
            return Keycode::SEMICOLON;
        default:
            break;
    }
    if (k & SDLK_SCANCODE_MASK) {
        std::int64_t v = k & ~SDLK_SCANCODE_MASK;
        if (!enum_name(static_cast<Keycode>(v)).empty()) return static_cast<Keycode>(v);
    }
    return Keycode::NONE;
}

bool gl_version_parse(std::string_view text, int* major, int* minor) {
    std::string_view word = text.substr(0, text.find(' '));
    auto dot = word.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view a = word.substr(0, dot);
    std::string_view b = word.substr(dot + 1);
    b = b.substr(0, b.find('.'));
    int ma = 0;
    int mi = 0;
    auto r1 = std::from_chars(a.data(), a.data() + a.size(), ma);
    auto r2 = std::from_chars(b.data(), b.data() + b.size(), mi);
    if (r1.ec != std::errc() || r1.ptr != a.data() + a.size() || a.empty()) return false;
    if (r2.ec != std::errc() || b.empty()) return false;
    *major = ma;
    *minor = mi;
    return true;
}

bool gl_version_acceptable(int major, int minor) {
    return major > 3 || (major == 3 && minor > 2);
}

std::int64_t frame_interval_ns(int refresh_rate_hz, bool swap_waits) {
    int rate = refresh_rate_hz > 0 ? refresh_rate_hz : 60;
    if (!swap_waits) rate = std::min(rate, 60);
    return 1'000'000'000LL / rate;
}

std::int64_t swap_wait_ns(std::int64_t last_swap, std::int64_t now, std::int64_t interval) {
    if (last_swap == 0) return 0;
    const std::int64_t next = last_swap + interval;
    return now < next ? next - now : 0;
}

// ---------------------------------------------------------------------------------------
// Translation

namespace {

std::map<SDL_JoystickID, SDL_GameController*> g_controllers;
std::map<SDL_TouchID, int> g_touch_fingers;  // fingers down per touch device

Scancode scancode_from_sdl(SDL_Scancode s) {
    auto v = static_cast<std::int64_t>(s);
    if (v <= 0 || v >= static_cast<std::int64_t>(Scancode::COUNT)) return Scancode::NONE;
    if (enum_name(static_cast<Scancode>(v)).empty()) return Scancode::NONE;
    return static_cast<Scancode>(v);
}

bool device_has(std::uint64_t id, InputDeviceFeaturesBits f) {
    auto& devices = input_devices();
    auto it = devices.find(id);
    return it != devices.end() && (it->second.features & feature_bit(f));
}

MouseButton mouse_button_from_sdl(std::uint8_t b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return MouseButton::LEFT;
        case SDL_BUTTON_RIGHT:
            return MouseButton::RIGHT;
        case SDL_BUTTON_MIDDLE:
            return MouseButton::MIDDLE;
        case SDL_BUTTON_X1:
            return MouseButton::X1;
        case SDL_BUTTON_X2:
            return MouseButton::X2;
        default:
            return MouseButton::NONE;
    }
}

std::uint64_t gamepad_id(SDL_JoystickID instance) {
    return GAMEPAD_DEVICE_ID_BASE | static_cast<std::uint32_t>(instance);
}
std::uint64_t touch_id(SDL_TouchID touch) {
    return TOUCH_DEVICE_ID_BASE | (static_cast<std::uint64_t>(touch) & 0xFFFFFFFFu);
}

void controller_added(int device_index) {
    if (!SDL_IsGameController(device_index)) {
        quarn_logf(LogLevel::Warning, "Controller not supported. Vendor: 0x%s, Product: 0x%s",
                   fmt::format("{:X}", SDL_JoystickGetDeviceVendor(device_index)),
                   fmt::format("{:X}", SDL_JoystickGetDeviceProduct(device_index)));
        return;
    }
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
    if (g_controllers.count(instance)) return;
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (!c) {
        quarn_log(LogLevel::Error, "Failed to open game controller:", SDL_GetError());
        return;
    }
    g_controllers[instance] = c;
    const char* name = SDL_GameControllerName(c);
    InputDevice& d = os_event_queue_input_device_connected(
        gamepad_id(instance), name ? name : "", feature_bit(InputDeviceFeaturesBits::GAMEPAD),
        SDL_GameControllerGetVendor(c), SDL_GameControllerGetProduct(c));
    d.platform_id = instance;
}

void controller_removed(SDL_JoystickID instance) {
    auto it = g_controllers.find(instance);
    if (it == g_controllers.end()) return;
    os_event_queue_input_device_disconnected(gamepad_id(instance));
    SDL_GameControllerClose(it->second);
    g_controllers.erase(it);
}

void touch_event(const SDL_TouchFingerEvent& f, bool down, bool up) {
    std::uint64_t id = touch_id(f.touchId);
    if (!device_has(id, InputDeviceFeaturesBits::TOUCHPAD)) {
        std::string name = "touch device";
        for (int i = 0; i < SDL_GetNumTouchDevices(); ++i) {
            if (SDL_GetTouchDevice(i) == f.touchId) {
                const char* n = SDL_GetTouchName(i);
                if (n && *n) name = n;
            }
        }
        InputDevice& d = os_event_queue_input_device_connected(
            id, name, feature_bit(InputDeviceFeaturesBits::TOUCHPAD), 0, 0);
        // SDL reports finger positions normalised to [0, 1].
        d.touchpad.size = {1.0f, 1.0f};
        d.platform_id = f.touchId;
    }
    int& fingers = g_touch_fingers[f.touchId];
    if (down) {
        if (fingers++ == 0) os_event_queue_raw_touchpad_action(id, 2, true);
    }
    os_event_queue_raw_touchpad_moved(id, {f.x, f.y});
    if (up && fingers > 0 && --fingers == 0) os_event_queue_raw_touchpad_action(id, 2, false);
}

void key_event(const SDL_KeyboardEvent& k) {
    Scancode sc = scancode_from_sdl(k.keysym.scancode);
    bool pressed = k.type == SDL_KEYDOWN;
    Keycode kc = Keycode::NONE;
    if (sc != Scancode::NONE) {
        auto v = static_cast<std::int64_t>(sc);
        if (v >= static_cast<std::int64_t>(Scancode::KP_1) &&
            v <= static_cast<std::int64_t>(Scancode::KP_PERIOD)) {
            kc = keypad_keycode(sc, (k.keysym.mod & KMOD_NUM) != 0);
        } else {
            kc = scancode_to_keycode(sc);
        }
    }
    os_event_queue_virt_key_changed(pressed, sc, kc);
    if (device_has(SYSTEM_KEYBOARD_DEVICE_ID, InputDeviceFeaturesBits::KEYBOARD)) {
        os_event_queue_raw_key_changed(SYSTEM_KEYBOARD_DEVICE_ID, pressed, sc);
    }
}

void text_event(const SDL_TextInputEvent& t) {
    std::string_view text(t.text);
    // Alt combinations type nothing (AltGr, the right Alt, still types).
    if (any(engine.queued_input.modifiers & ModifierMask::LEFT_ALT)) return;
    os_event_queue_virt_key_input_utf8(text);
    if (device_has(SYSTEM_KEYBOARD_DEVICE_ID, InputDeviceFeaturesBits::KEYBOARD)) {
        os_event_queue_raw_key_input_utf8(SYSTEM_KEYBOARD_DEVICE_ID, text);
    }
}

bool system_mouse() {
    return device_has(SYSTEM_MOUSE_DEVICE_ID, InputDeviceFeaturesBits::MOUSE);
}

void window_event(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            os_event_queue_window_resized(static_cast<std::uint32_t>(std::max(w.data1, 0)),
                                          static_cast<std::uint32_t>(std::max(w.data2, 0)));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            os_event_queue_window_resized(0, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
            SDL_Window* win = SDL_GetWindowFromID(w.windowID);
            if (win) {
                int width = 0;
                int height = 0;
                SDL_GetWindowSize(win, &width, &height);
                os_event_queue_window_resized(static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height));
            }
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            os_event_queue_window_focus(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            os_event_queue_window_focus(false);
            break;
        // The window system may have thrown the picture away.
        case SDL_WINDOWEVENT_EXPOSED:
            request_redraw();
            break;
        default:
            break;
    }
}

}  // namespace

void register_system_devices() {
    os_event_queue_input_device_connected(SYSTEM_KEYBOARD_DEVICE_ID, "system keyboard",
                                          feature_bit(InputDeviceFeaturesBits::KEYBOARD), 0, 0);
    os_event_queue_input_device_connected(SYSTEM_MOUSE_DEVICE_ID, "system mouse",
                                          feature_bit(InputDeviceFeaturesBits::MOUSE), 0, 0);
}

void sdl_translate_event(const SDL_Event& e, std::uint32_t wake_event_type) {
    if (e.type == wake_event_type && wake_event_type != 0) return;
    switch (e.type) {
        case SDL_QUIT:
            os_event_queue_window_close_requested();
            break;
        case SDL_WINDOWEVENT:
            window_event(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key_event(e.key);
            break;
        case SDL_TEXTINPUT:
            text_event(e.text);
            break;
        case SDL_KEYMAPCHANGED:
            keyboard_map_update();
            break;
        case SDL_MOUSEMOTION:
            os_event_queue_virt_mouse_moved(
                {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
            if (e.motion.which != SDL_TOUCH_MOUSEID && system_mouse() &&
                (e.motion.xrel != 0 || e.motion.yrel != 0)) {
                os_event_queue_raw_mouse_moved(
                    SYSTEM_MOUSE_DEVICE_ID,
                    {static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)});
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            MouseButton b = mouse_button_from_sdl(e.button.button);
            if (b == MouseButton::NONE) break;
            bool pressed = e.type == SDL_MOUSEBUTTONDOWN;
            os_event_queue_virt_mouse_button(b, pressed, e.button.clicks);
            if (e.button.which != SDL_TOUCH_MOUSEID && system_mouse()) {
                os_event_queue_raw_mouse_button(SYSTEM_MOUSE_DEVICE_ID, b, pressed);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            float x = e.wheel.preciseX * sign;
            float y = e.wheel.preciseY * sign;
            if (y != 0) os_event_queue_virt_mouse_scroll({0, y});
            if (x != 0) os_event_queue_virt_mouse_scroll({x, 0});
            if (e.wheel.which != SDL_TOUCH_MOUSEID && system_mouse()) {
                os_event_queue_raw_mouse_scroll(SYSTEM_MOUSE_DEVICE_ID, {x, y});
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            controller_added(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            controller_removed(e.cdevice.which);
            break;
        case SDL_JOYDEVICEADDED:
            // Controllers come through the game-controller events; the others are refused.
            if (!SDL_IsGameController(e.jdevice.which)) controller_added(e.jdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            std::uint64_t id = gamepad_id(e.cbutton.which);
            if (!device_has(id, InputDeviceFeaturesBits::GAMEPAD)) break;
            std::uint64_t button = gamepad_button_from_controller_button(e.cbutton.button);
            os_event_queue_raw_gamepad_action(id, button,
                                              e.type == SDL_CONTROLLERBUTTONDOWN ? 1.0f : 0.0f, 0);
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            std::uint64_t id = gamepad_id(e.caxis.which);
            if (!device_has(id, InputDeviceFeaturesBits::GAMEPAD)) break;
            gamepad_apply_axis(id, e.caxis.axis, e.caxis.value);
            break;
        }
        case SDL_FINGERDOWN:
            touch_event(e.tfinger, true, false);
            break;
        case SDL_FINGERUP:
            touch_event(e.tfinger, false, true);
            break;
        case SDL_FINGERMOTION:
            touch_event(e.tfinger, false, false);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------
// Losing the display

namespace {

void (*g_display_lost_handler)() = nullptr;
std::thread::id g_display_thread;

// Saves what the display-lost handler can save and ends the process with `exit_code`. It
// runs inside an Xlib call and must not return: exit handlers are skipped too, as they could
// reach the dead connection or the context that belongs to it.
[[noreturn]] void end_without_display(const char* why, int exit_code) {
    static std::atomic<bool> entered{false};
    if (entered.exchange(true)) std::_Exit(1);  // broke again while saving: nothing more to do
    quarn_log(LogLevel::Error, why);
    // A file chooser leaves the screen at once, while the work is saved.
    children_ask_to_end();
    // Threads that end a save wake the frame loop through the display: nothing may reach it.
    wakes_stop();
    // The handler's work belongs to the main thread (it stops and joins the others).
    if (g_display_lost_handler && std::this_thread::get_id() == g_display_thread) {
        g_display_lost_handler();
    }
    children_end();
    quarn_log_close();
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

// Xlib calls this when the X connection breaks (the server ended, the window was killed),
// from inside whatever call found it. Returning would let Xlib end the process itself.
int display_connection_lost(Display* display) {
    // The clipboard's own connection: the clipboard stops, the program goes on (its main
    // connection, if the server went, reports the loss itself).
    if (x11_clipboard_owns_display(display)) return 0;
    end_without_display("Lost the connection to the display server", 1);
}

// Xlib calls this when the server refused one of the program's requests. The libraries that
// expect a refusal (SDL, the GL driver, the clipboard) catch theirs with a handler of their
// own for the call; one that reaches this handler means the window is gone, destroyed by
// another client, and nothing can be drawn any more. Xlib's default handler would call
// exit(): no save, and the threads still running would end the process with an abort. The
// work is saved as when the connection breaks, and the program ends as if it were closed.
int display_request_refused(Display* display, XErrorEvent* event) {
    if (x11_clipboard_owns_display(display)) return 0;
    // Only numbers: finding the error's name could send a request on this connection.
    quarn_log(
        LogLevel::Error,
        fmt::format("The display server refused a request (error {}, request {}.{}, "
                    "resource {:#x})",
                    event->error_code, event->request_code, event->minor_code, event->resourceid));
    end_without_display("The window is gone: closing", 0);
}

}  // namespace

void set_display_lost_handler(void (*handler)()) {
    g_display_lost_handler = handler;
}

namespace {

struct BoxText {
    const char* caption;
    const char* text;
};

int show_box(void* arg) {
    const auto* box = static_cast<const BoxText*>(arg);
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, box->caption, box->text, nullptr) == 0
               ? 0
               : 1;
}

}  // namespace

bool show_error_box_without_window(const char* caption, const char* text) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    // SDL's message box needs neither SDL_Init nor a window; it fails when the named display
    // cannot be reached. It starts a program of its own (zenity, or a forked copy of us), which
    // would outlive a signal that ends us: before the window the box runs in a child of ours,
    // ended with the program. With the window open a forked copy would write to the window's
    // display connection: the box is shown from here then, and the signals are the close
    // request meanwhile.
    BoxText box{caption, text};
    int exit_code = 1;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && child_run_forked(&show_box, &box, &exit_code))
        return exit_code == 0;
    return show_box(&box) == 0;
}

// ---------------------------------------------------------------------------------------
// The backend

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct CursorDeleter {
    void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

class SdlBackend : public OsBackend {
public:
    // Reached without stop() only when the process ends early (an exit during start-up):
    // leave the window system alone then, it may be gone.
    ~SdlBackend() override {
        if (!sdl_started_) return;
        (void)window_.release();
        (void)x11_clipboard_.release();
        for (auto& c : cursors_) (void)c.release();
    }

    bool start(const char* title) override;
    void show_window() override {
        if (window_) SDL_ShowWindow(window_.get());
    }
    // On X11 SDL withdraws the window and waits for the server's unmap.
    void hide_window() override {
        if (window_) SDL_HideWindow(window_.get());
    }
    void stop() override;
    bool has_gl() const override { return context_ != nullptr; }
    Vec2f first_window_size() const override { return first_size_; }

    std::int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void wait_events(std::int64_t timeout_ms) override {
        if (timeout_ms < 0) {
            SDL_WaitEvent(nullptr);
        } else {
            SDL_WaitEventTimeout(nullptr,
                                 static_cast<int>(std::min<std::int64_t>(timeout_ms, 1 << 30)));
        }
    }

    void pump_events() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) sdl_translate_event(e, wake_event_);
    }

    void post_wake() override {
        if (wake_event_ == 0) return;
        // SDL_PushEvent is safe from any thread (SDL_PumpEvents is not).
        SDL_Event e{};
        e.type = wake_event_;
        SDL_PushEvent(&e);
    }

    void swap_buffers() override;
    void set_cursor(CursorKind kind) override;

    // On X11 the clipboard is our own (clipboard_x11.h): SDL 2.26 moves a text only in one
    // piece, so a large paste arrived empty and a large copy could not be made. Elsewhere
    // (or when that connection cannot be made) SDL's, within its limits.
    bool clipboard_set(std::string_view text, std::string* error) override {
        if (X11Clipboard* x = x11_clipboard()) {
            try {
                return x->offer(std::string(text), error);
            } catch (const std::bad_alloc&) {
                *error = "out of memory for a text of " + std::to_string(text.size()) + " bytes";
                return false;
            }
        }
        // SDL puts the text into one X property, and Xlib ends the process on a request above
        // the server's maximum length: such a text is refused instead.
        const std::size_t limit = x11_max_property_bytes();
        if (limit != 0 && text.size() > limit) {
            *error = "a text of " + std::to_string(text.size()) +
                     " bytes is larger than the display takes in one piece";
            return false;
        }
        std::string copy(text);
        if (SDL_SetClipboardText(copy.c_str()) != 0) {
            *error = SDL_GetError();
            return false;
        }
        return true;
    }

    ClipboardRead clipboard_get(std::string* text, std::string* error) override {
        text->clear();
        if (X11Clipboard* x = x11_clipboard()) return x->read(text, error);
        if (!SDL_HasClipboardText()) return ClipboardRead::NoText;
        char* got = SDL_GetClipboardText();
        if (got) *text = got;
        SDL_free(got);
        if (text->empty()) {
            *error = "the clipboard's text could not be read";
            return ClipboardRead::Failed;
        }
        return ClipboardRead::Text;
    }

    ClipboardRead clipboard_read_begin(std::string* text, std::string* error) override {
        if (X11Clipboard* x = x11_clipboard()) {
            text->clear();
            x->read_begin();
            return ClipboardRead::Pending;
        }
        return clipboard_get(text, error);
    }

    ClipboardRead clipboard_read_answer(std::string* text, std::string* error) override {
        text->clear();
        if (x11_clipboard_) return x11_clipboard_->read_answer(text, error);
        return ClipboardRead::NoText;
    }

    // The clipboard of our own on the window's X display, opened on first use; nullptr when
    // the video driver is not X11 or it cannot be opened.
    X11Clipboard* x11_clipboard() {
        if (x11_clipboard_ && !x11_clipboard_->alive()) x11_clipboard_.reset();
        if (x11_clipboard_ || x11_clipboard_tried_ || !window_) return x11_clipboard_.get();
        x11_clipboard_tried_ = true;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11)
            return nullptr;
        std::string error;
        // A paste's answer wakes the frame loop, which then lands it.
        x11_clipboard_ = X11Clipboard::open(XDisplayString(info.info.x11.display), &error,
                                            [] { request_wake(); });
        if (!x11_clipboard_)
            quarn_log(LogLevel::Warning, "Clipboard: SDL's instead of our own:", error);
#endif
        return x11_clipboard_.get();
    }

    // The largest property the X display takes in one request, less the request's own
    // header; 0 when the video driver is not X11.
    std::size_t x11_max_property_bytes() {
        if (!window_) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
        long units = XExtendedMaxRequestSize(info.info.x11.display);
        if (units <= 0) units = XMaxRequestSize(info.info.x11.display);
        return units > 16 ? static_cast<std::size_t>(units - 16) * 4 : 0;
#else
        return 0;
#endif
    }

    Keycode layout_keycode(Scancode s) override {
        return keycode_from_sdl_keycode(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(s)));
    }

    void show_error_box(const char* caption, const char* text) override {
        show_error_box_without_window(caption, text);
    }

    unsigned long native_window_id() override {
        if (!window_) return 0;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_.get(), &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11)
            return static_cast<unsigned long>(info.info.x11.window);
#endif
        return 0;
    }

    void open_devices() override {
        register_system_devices();
    }
    void open_late_devices() override {
        if (!sdl_started_ || controllers_started_) return;
        controllers_started_ = true;
        // Starting the subsystem queues an added event for every attached controller; the
        // pump opens them as it would one plugged in later.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            quarn_log(LogLevel::Error, "Failed to start game controllers:", SDL_GetError());
    }
    void close_devices() override {
        for (auto& [instance, c] : g_controllers) SDL_GameControllerClose(c);
        g_controllers.clear();
        g_touch_fingers.clear();
    }

private:
    bool fail(const std::string& message) {
        quarn_log(LogLevel::Fatal, message, SDL_GetError());
        return false;
    }
    // Reads the version a default context offers, for the message when 3.3 core fails.
    void report_legacy_version();
    // The cursor of kind i, made on first use; null when the system has none.
    SDL_Cursor* cursor(int i);

    bool sdl_started_ = false;
    bool controllers_started_ = false;
    bool io_error_handler_set_ = false;
    XIOErrorHandler previous_io_error_handler_ = nullptr;
    XErrorHandler previous_error_handler_ = nullptr;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<X11Clipboard> x11_clipboard_;
    bool x11_clipboard_tried_ = false;
    SDL_GLContext context_ = nullptr;
    std::uint32_t wake_event_ = 0;
    std::unique_ptr<SDL_Cursor, CursorDeleter> cursors_[CURSOR_KIND_COUNT];
    bool cursor_tried_[CURSOR_KIND_COUNT] = {};
    CursorKind current_cursor_ = CursorKind::ARROW;
    bool swap_waits_ = false;
    int refresh_rate_ = 0;
    std::int64_t last_swap_ns_ = 0;
    Vec2f first_size_{static_cast<float>(FIRST_WINDOW_WIDTH),
                      static_cast<float>(FIRST_WINDOW_HEIGHT)};
};

void SdlBackend::report_legacy_version() {
    SDL_GL_ResetAttributes();
    SDL_Window* probe =
        SDL_CreateWindow("Fake Window", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe) return;
    SDL_GLContext ctx = SDL_GL_CreateContext(probe);
    if (ctx) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = 0;
        int minor = 0;
        if (version && gl_version_parse(version, &major, &minor)) {
            quarn_logf(LogLevel::Debug, "Fake Window GL: %d.%d", major, minor);
            if (!gl_version_acceptable(major, minor)) {
                std::string text = fmt::format(
                    "You need at least OpenGL 3.3 to run this application. Your OpenGL version "
                    "is {}.{}",
                    major, minor);
                quarn_log(LogLevel::Fatal, text);
                SDL_GL_DeleteContext(ctx);
                SDL_DestroyWindow(probe);
                show_error_box("Failed to initialize OpenGL", text.c_str());
                std::exit(1);
            }
        }
        SDL_GL_DeleteContext(ctx);
    }
    SDL_DestroyWindow(probe);
}

bool SdlBackend::start(const char* title) {
    // SIGINT and SIGTERM become SDL_QUIT, the close request; SIGHUP is passed on as SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
    end_signals_to_window(true);
    // The click that gives the window the focus acts as any other click. Otherwise SDL drops
    // a press read within 10 ms of the focus change, which on a busy machine is any click
    // that arrives while the window is still busy with the frames after it was shown.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The game-controller subsystem starts after the first frame (open_late_devices): its
    // device scan need not delay the window.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return fail("Failed to create window");
    }
    sdl_started_ = true;
    tf::startup_mark("SDL init");
    // SDL's video start opened the X connection; SDL itself sets no IO error handler, and
    // Xlib's default one ends the process at once.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "x11") {
        g_display_thread = std::this_thread::get_id();
        previous_io_error_handler_ = XSetIOErrorHandler(&display_connection_lost);
        // SDL's own error handler (it puts the screen mode back) ends in Xlib's default one.
        previous_error_handler_ = XSetErrorHandler(&display_request_refused);
        io_error_handler_set_ = true;
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // Centred at its first size, unless the screen's usable area is smaller: then as large
    // as that area and placed wholly on it.
    WindowRect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FIRST_WINDOW_WIDTH,
                     FIRST_WINDOW_HEIGHT};
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        if (const std::optional<WindowRect> fit =
                first_window_fit({usable.x, usable.y, usable.w, usable.h})) {
            place = *fit;
            quarn_logf(LogLevel::Info, "The screen's usable area is %dx%d: the window is %dx%d",
                       usable.w, usable.h, place.w, place.h);
        }
    }
    first_size_ = {static_cast<float>(place.w), static_cast<float>(place.h)};
    window_.reset(SDL_CreateWindow(title, place.x, place.y, place.w, place.h,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
    if (!window_) return fail("Failed to create window");
    // The smallest window the screens are laid out for, unless the screen is smaller still.
    SDL_SetWindowMinimumSize(window_.get(), std::min(static_cast<int>(MIN_WINDOW_WIDTH), place.w),
                             std::min(static_cast<int>(MIN_WINDOW_HEIGHT), place.h));
    tf::startup_mark("window");

    context_ = SDL_GL_CreateContext(window_.get());
    if (!context_) {
        std::string error = SDL_GetError();
        report_legacy_version();  // ends the process when the driver is older than 3.3
        SDL_SetError("%s", error.c_str());
        return fail("Failed to create WGL context");
    }
    SDL_GL_MakeCurrent(window_.get(), context_);
    tf::startup_mark("GL context");

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    quarn_log(LogLevel::Info, "GL Version:", version ? version : "");
    int major = 0;
    int minor = 0;
    if (version && gl_version_parse(version, &major, &minor) &&
        !gl_version_acceptable(major, minor)) {
        std::string text = fmt::format(
            "You need at least OpenGL 3.3 to run this application. Your OpenGL version is {}.{}",
            major, minor);
        quarn_log(LogLevel::Fatal, text);
        show_error_box("Failed to initialize OpenGL", text.c_str());
        std::exit(1);
    }

    swap_waits_ = SDL_GL_SetSwapInterval(1) == 0;
    if (!swap_waits_) quarn_log(LogLevel::Warning, "Failed to enable v-sync");
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window_.get(), &mode) == 0) refresh_rate_ = mode.refresh_rate;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        engine.screen_size = {static_cast<float>(desktop.w), static_cast<float>(desktop.h)};
    }

    TF_GL(glEnable, GL_BLEND);
    TF_GL(glEnable, GL_MULTISAMPLE);
    TF_GL(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    TF_GL(glViewport, 0, 0, place.w, place.h);

    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == static_cast<std::uint32_t>(-1)) wake_event_ = 0;

    // The other cursors are made when first shown: each one is a search through the
    // cursor themes on disk.
    if (SDL_Cursor* arrow = cursor(static_cast<int>(CursorKind::ARROW))) SDL_SetCursor(arrow);
    tf::startup_mark("GL setup");
    return true;
}

SDL_Cursor* SdlBackend::cursor(int i) {
    if (!window_ || i < 0 || i >= CURSOR_KIND_COUNT) return nullptr;
    if (cursors_[i] || cursor_tried_[i]) return cursors_[i].get();
    cursor_tried_[i] = true;  // one attempt: a cursor the system lacks stays unavailable
    static constexpr SDL_SystemCursor SYSTEM[] = {
        SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_WAITARROW,
    };
    static_assert(std::size(SYSTEM) == static_cast<std::size_t>(CursorKind::HIDDEN));
    if (i == static_cast<int>(CursorKind::HIDDEN)) {
        const Uint8 blank = 0;
        cursors_[i].reset(SDL_CreateCursor(&blank, &blank, 1, 1, 0, 0));
    } else {
        cursors_[i].reset(SDL_CreateSystemCursor(SYSTEM[i]));
    }
    return cursors_[i].get();
}

void SdlBackend::stop() {
    for (auto& c : cursors_) c.reset();
    for (bool& tried : cursor_tried_) tried = false;
    if (context_) {
        SDL_GL_MakeCurrent(window_.get(), nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    x11_clipboard_.reset();
    x11_clipboard_tried_ = false;
    window_.reset();
    if (sdl_started_) {
        // SDL puts back the handler it found when it started: ours goes first.
        if (io_error_handler_set_) XSetErrorHandler(previous_error_handler_);
        SDL_Quit();
        end_signals_to_window(false);
        if (io_error_handler_set_) {
            XSetIOErrorHandler(previous_io_error_handler_);
            io_error_handler_set_ = false;
        }
        sdl_started_ = false;
        controllers_started_ = false;
    }
}

void SdlBackend::swap_buffers() {
    if (!window_) return;
    // Never faster than the display; where the swap does not wait, at most 60 per second. The
    // wait comes before the swap: after it, two frames built back to back (a change and the
    // frame it asks for) reached the screen a few ms apart, and then nothing for a long while.
    const std::int64_t interval = frame_interval_ns(refresh_rate_, swap_waits_);
    const std::int64_t wait = swap_wait_ns(last_swap_ns_, now_ns(), interval);
    engine.last_pace_wait_ns = 0;
    if (wait > 0) {
        const std::int64_t before = now_ns();
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        engine.last_pace_wait_ns = now_ns() - before;
    }
    SDL_GL_SwapWindow(window_.get());
    last_swap_ns_ = now_ns();
}

void SdlBackend::set_cursor(CursorKind kind) {
    if (kind == current_cursor_) return;
    SDL_Cursor* c = cursor(static_cast<int>(kind));
    if (!c) return;
    SDL_SetCursor(c);
    current_cursor_ = kind;
}

}  // namespace

std::unique_ptr<OsBackend> make_sdl_backend() {
    return std::make_unique<SdlBackend>();
}

}  // namespace quarn

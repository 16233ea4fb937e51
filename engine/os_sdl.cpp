// The SDL2 backend (window, OpenGL 3.3 core context, events, cursors, clipboard).
#include "engine/os_backend.h"
#include "engine/quarn_log.h"

namespace tf {
namespace {

// A backend that reports failure from start() and is inert otherwise: the remaining calls do
// nothing or return an empty, false or zero value.
class SdlBackend : public OsBackend {
public:
    bool start(const char*, std::string* fatal_message) override {
        quarn_log(LogLevel::Fatal, "Failed to create window");
        // The message is optional for the caller; the log entry is written either way.
        if (fatal_message) *fatal_message = "Failed to create window";
        return false;
    }
    void show_window() override {}
    void stop() override {}
    bool has_gl() const override { return false; }
    // The clock stands still, so a loop that waits for it to advance would not end.
    std::int64_t now_ns() override { return 0; }
    void wait_events(std::int64_t) override {}
    void pump_events() override {}
    void post_wake() override {}
    void swap_buffers() override {}
    void set_cursor(CursorKind) override {}
    bool clipboard_set(std::string_view) override { return false; }
    std::string clipboard_get() override { return {}; }
    Keycode layout_keycode(Scancode) override { return Keycode::NONE; }
    void show_error_box(const char*, const char*) override {}
};

}  // namespace

// Creation succeeds even though start() will fail, so a non-null result says nothing about a
// window.
std::unique_ptr<OsBackend> make_sdl_backend() {
    return std::make_unique<SdlBackend>();
}

}  // namespace tf

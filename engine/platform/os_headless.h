// The headless backend: no window and no OpenGL; tests script what the OS would deliver and
// drive a fake clock. Install it with init_with_backend(title, std::move(backend)) and keep
// a raw pointer to script it.
//
//   auto owned = std::make_unique<HeadlessBackend>();
//   HeadlessBackend* os = owned.get();
//   init_with_backend("test", std::move(owned));
//   os->script([] { os_event_queue_virt_key_changed(true, Scancode::A, Keycode::A); });
//   while (const OsEvent* e = os_event_queue_poll()) { ... }
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/os_backend.h"

namespace quarn {

class HeadlessBackend : public OsBackend {
public:
    // What the next pump delivers: each action runs once, in order, inside pump_events.
    void script(std::function<void()> action) { script_.push_back(std::move(action)); }
    std::size_t scripted() const { return script_.size(); }

    // Fake clock.
    std::int64_t now = 1'000'000'000;
    void advance(std::int64_t ns) { now += ns; }

    // Record of what the engine asked for.
    std::vector<std::int64_t> waits;  // wait_events time-outs, -1 = no limit
    // Posted from any thread.
    std::atomic<int> wake_posts{0};
    std::atomic<bool> wake_pending{false};
    int swaps = 0;
    bool shown = false;
    bool hidden = false;  // hide_window was called
    CursorKind cursor = CursorKind::ARROW;
    std::string clipboard;
    // Set by tests: a clipboard that announces text but fails to deliver it, or that cannot
    // be taken; the text is the failure's reason.
    std::string clipboard_read_failure;
    std::string clipboard_copy_failure;
    // Set by tests: a paste's read is answered only when the test calls answer_paste_read()
    // (as a clipboard owner that is slow to answer), with what the clipboard then holds.
    bool clipboard_answers_later = false;
    bool paste_read_pending = false;
    void answer_paste_read() {
        paste_read_answered = paste_read_pending;
        request_wake();
    }
    std::string last_error_caption, last_error_text;

    // The layout (scancode -> keycode); identity when unset.
    std::function<Keycode(Scancode)> layout;
    // When false, start() fails like a missing window would.
    bool start_succeeds = true;

    bool start(const char* title) override;
    void show_window() override { shown = true; }
    void hide_window() override { hidden = true; }
    void stop() override {}
    bool has_gl() const override { return false; }
    std::int64_t now_ns() override { return now; }
    void wait_events(std::int64_t timeout_ms) override;
    void pump_events() override;
    void post_wake() override;
    void swap_buffers() override { ++swaps; }
    void set_cursor(CursorKind kind) override { cursor = kind; }
    bool clipboard_set(std::string_view text, std::string* error) override {
        if (!clipboard_copy_failure.empty()) {
            if (error) *error = clipboard_copy_failure;
            return false;
        }
        clipboard.assign(text);
        return true;
    }
    ClipboardRead clipboard_get(std::string* text, std::string* error) override {
        text->clear();
        if (!clipboard_read_failure.empty()) {
            if (error) *error = clipboard_read_failure;
            return ClipboardRead::Failed;
        }
        if (clipboard.empty()) return ClipboardRead::NoText;
        *text = clipboard;
        return ClipboardRead::Text;
    }
    ClipboardRead clipboard_read_begin(std::string* text, std::string* error) override {
        if (!clipboard_answers_later) return clipboard_get(text, error);
        text->clear();
        paste_read_pending = true;
        paste_read_answered = false;
        return ClipboardRead::Pending;
    }
    ClipboardRead clipboard_read_answer(std::string* text, std::string* error) override {
        text->clear();
        if (!paste_read_pending) return ClipboardRead::NoText;
        if (!paste_read_answered) return ClipboardRead::Pending;
        paste_read_pending = paste_read_answered = false;
        return clipboard_get(text, error);
    }
    Keycode layout_keycode(Scancode s) override { return layout ? layout(s) : Keycode::NONE; }
    void show_error_box(const char* caption, const char* text) override {
        last_error_caption = caption;
        last_error_text = text;
    }

    std::string title;

private:
    bool paste_read_answered = false;
    std::deque<std::function<void()>> script_;
};

}  // namespace quarn

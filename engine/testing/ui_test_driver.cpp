/*
 * Runs the engine in-process for a test by installing a counting text engine, the platform hooks,
 * a headless backend and a recording renderer, then feeding scripted input through the event
 * queue. Input calls only store closures in the backend's script; a later frame delivers them, and
 * the queries then search the tree that frame built. The engine and ui_state are global, so the
 * destructor has to undo what the constructor and the test left there, and two drivers must not be
 * alive at once.
 */
#include "engine/testing/ui_test_driver.h"

#include "base/log.h"
#include "engine/platform/keyboard.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui_frame_turn.h"
#include "engine/ui/ui_shortcut.h"

namespace quarn::test {

namespace {
Keycode same_key(Scancode s) {
    return static_cast<Keycode>(static_cast<std::int64_t>(s));
}

// Searches b, its later siblings and everything below them depth first, so a parent wins over its
// children and an earlier sibling's subtree over a later sibling.
Box* find_rec(Box* b, const std::function<bool(const Box*)>& pred) {
    for (Box* c = b; c; c = c->next) {
        if (pred(c)) return c;
        if (c->first) {
            if (Box* f = find_rec(c->first, pred)) return f;
        }
    }
    return nullptr;
}

// Same order as find_rec, but a match does not end the search: boxes below a matching box are
// tested too.
void collect_rec(Box* b, const std::function<bool(const Box*)>& pred, std::vector<Box*>& out) {
    for (Box* c = b; c; c = c->next) {
        if (pred(c)) out.push_back(c);
        if (c->first) collect_rec(c->first, pred, out);
    }
}
}  // namespace

UiDriver::UiDriver(Vec2f window_size, DriverText text) : real_text_(text == DriverText::Real) {
    counting_.inner = real_text_ ? ui_text_engine_instance() : &text_;
    // The text engine must be in place before init_with_backend, which starts it.
    ui_set_text_engine(&counting_);
    os_set_ui_hooks(ui_platform_hooks());
    auto owned = std::make_unique<HeadlessBackend>();
    // The pointer is taken before ownership moves to the engine; os_ only borrows the backend.
    os_ = owned.get();
    init_with_backend("ui test", std::move(owned));  // ui_init starts the text engine
    if (real_text_) {
        const char* failed = nullptr;
        if (!ui_text_register_embedded_fonts(nullptr, &failed)) {
            // A failed font check is logged and the driver carries on, so the test itself does not
            // stop here.
            tf::logf(tf::LogLevel::Error, "UiDriver: embedded font check %s failed",
                     failed ? failed : "");
        }
        ui_text_register_fallback_fonts();  // as the program does
    }
    ui_set_renderer(&renderer_);
    engine.waiting_allowed = true;
    // A new driver owes a frame, so even a first turn() without input has a reason to build.
    engine.frame_due = true;
    engine_set_window_size(window_size[0], window_size[1]);
}

UiDriver::~UiDriver() {
    // The renderer and the counter are members of this driver, so the global settings must let go
    // of them before it is destroyed.
    ui_set_renderer(nullptr);
    // The real engine is a process-wide one: the next driver starts it afresh.
    if (real_text_ && counting_.initialised()) counting_.shutdown();
    ui_shutdown();
    deinit();
    os_set_ui_hooks(UiPlatformHooks{});
    ui_set_text_engine(nullptr);
    // ui_state outlives the driver; an open popup, a focus or a drag left by one test would
    // otherwise carry over into the next.
    ui_state.open_popup_id = ui_state.active_dialog_id = 0;
    ui_state.focus_key = ui_state.text_focus_id = 0;
    ui_state.saved_focus_key = ui_state.saved_text_focus_id = ui_state.popup_saved_focus_key = 0;
    ui_state.drag_state = DragState{};
}

void UiDriver::move_mouse(Vec2f p) {
    // The closure runs in a later frame, so it captures the point by value.
    os_->script([p] { os_event_queue_virt_mouse_moved(p); });
}
void UiDriver::press(MouseButton b, std::uint8_t clicks) {
    os_->script([b, clicks] { os_event_queue_virt_mouse_button(b, true, clicks); });
}
void UiDriver::release(MouseButton b) {
    os_->script([b] { os_event_queue_virt_mouse_button(b, false); });
}
void UiDriver::wheel(Vec2f notches) {
    os_->script([notches] { os_event_queue_virt_mouse_scroll(notches); });
}
void UiDriver::key_down(Scancode s) {
    os_->script([s] { os_event_queue_virt_key_changed(true, s, same_key(s)); });
}
void UiDriver::key_up(Scancode s) {
    os_->script([s] { os_event_queue_virt_key_changed(false, s, same_key(s)); });
}
void UiDriver::key(Scancode s, std::initializer_list<Scancode> modifiers) {
    for (Scancode m : modifiers) key_down(m);
    key_down(s);
    key_up(s);
    // Modifiers come up in reverse order: for {A, B} around S the events are A down, B down, S
    // down, S up, B up, A up.
    for (auto it = modifiers.end(); it != modifiers.begin();) key_up(*--it);
}
void UiDriver::type(std::string_view text) {
    // The view may be dead by the time the script runs, so the closure owns a copy.
    std::string copy(text);
    os_->script([copy] { os_event_queue_virt_key_input_utf8(copy); });
}
void UiDriver::resize(float width, float height) {
    // Fractions are dropped, so 800.9 becomes 800; the sizes must not be negative.
    auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    os_->script([w, h] { os_event_queue_window_resized(w, h); });
}
void UiDriver::click_at(Vec2f p) {
    move_mouse(p);
    press();
    release();
}
void UiDriver::click(const Box* box) {
    // A null box, as from a lookup that found nothing, scripts no input at all.
    if (box) click_at(centre(box));
}
void UiDriver::double_click(const Box* box) {
    if (!box) return;
    click_at(centre(box));
    press(MouseButton::LEFT, 2);
    release();
}
void UiDriver::advance_ms(double ms) {
    // The clock takes nanoseconds: 16.5 ms advances it by 16,500,000.
    os_->advance(static_cast<std::int64_t>(ms * 1e6));
}

void UiDriver::begin_frame() {
    frame_turn_begin({}, FrameTurnKind::Build);
}

bool UiDriver::end_frame(bool draw) {
    FrameTurnResult r = frame_turn_end({}, true, draw);
    last_drawn_ = r.drawn;
    if (r.drawn) ++frames_drawn_;
    ++frames_built_;
    return last_drawn_;
}

namespace {

// Whether the queue holds more than key releases, which change no widget (no input event
// records them) and may wait for the next call, so that the frame a key acted in stays the
// last one built.
bool input_waits() {
    // Keys the UI holds for a later frame (behind a command key, or a paste that has its
    // text), unless they wait for a clipboard's owner.
    if (!ui_state.input_behind_paste.empty() && ui_state.paste_waiting_id == 0) return true;
    const OsEventQueue& q = os_event_queue();
    // Peeking leaves the events in place. A queue holding just a release gives false; a release
    // followed by a press gives true.
    for (std::size_t i = 0; const OsEvent* e = q.peek(i); ++i) {
        if (e->kind != OsEventKind::KEY_RELEASED && e->kind != OsEventKind::RAW_KEY_RELEASED)
            return true;
    }
    return false;
}

}  // namespace

bool UiDriver::frame(const std::function<void()>& build) {
    // The build callback can run many times in one call, so it must be repeatable; the loop adds
    // at most 4096 frames to this first one.
    one_frame(build);
    // Enough for long scripts (each key is a press frame and a release frame), and a stop
    // should input ever stay in the queue.
    for (int i = 0; i < 4096 && input_waits(); ++i) one_frame(build);
    return last_drawn_;
}

bool UiDriver::one_frame(const std::function<void()>& build) {
    FrameTurnHooks hooks;
    hooks.build = build;
    FrameTurnResult r = frame_turn(hooks, FrameTurnKind::Build);
    last_drawn_ = r.drawn;
    if (r.drawn) ++frames_drawn_;
    ++frames_built_;
    return last_drawn_;
}

bool UiDriver::turn(const std::function<void()>& build) {
    FrameTurnHooks hooks;
    hooks.build = build;
    FrameTurnResult r = frame_turn(hooks, FrameTurnKind::Normal);
    last_drawn_ = r.drawn;
    if (r.drawn) ++frames_drawn_;
    // A normal turn may skip the build, so it is counted only when it happened, unlike in
    // one_frame().
    if (r.built) ++frames_built_;
    return r.built;
}

int UiDriver::settle(const std::function<void()>& build, int limit) {
    int drawn = 0;
    for (int i = 0; i < limit; ++i) {
        // If the third frame is the first not drawn, the result is 2. A result equal to limit
        // means the UI was still drawing when the loop gave up.
        if (!frame(build)) break;
        ++drawn;
    }
    return drawn;
}

Box* UiDriver::find_if(const std::function<bool(const Box*)>& pred) const {
    return root() ? find_rec(root(), pred) : nullptr;
}
Box* UiDriver::find_by_key(std::uint32_t key) const {
    return find_if([key](const Box* b) { return b->key == key; });
}
Box* UiDriver::find_by_text(std::string_view text) const {
    return find_if([text](const Box* b) { return b->display_string == text; });
}
std::vector<Box*> UiDriver::find_all_by_text(std::string_view text) const {
    std::vector<Box*> out;
    if (root())
        collect_rec(
            root(), [text](const Box* b) { return b->display_string == text; }, out);
    return out;
}
Vec2f UiDriver::centre(const Box* box) {
    return {(box->rect.x0 + box->rect.x1) * 0.5f, (box->rect.y0 + box->rect.y1) * 0.5f};
}

}  // namespace quarn::test

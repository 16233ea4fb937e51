// The UI test driver: the whole engine on the headless backend with a fake clock, scripted
// input, a recording renderer and either the fixed-advance text engine or the real one
// (embedded fonts, no GPU). Every text call goes through a counter. A test builds frames with
// a callback and then queries the laid-out tree by key or by text.
//
//   test::UiDriver ui;
//   ui.frame([&] { ok = draw_button("OK"); });
//   ui.click(ui.find_by_text("OK"));
//   ui.frame(build);  // the press and release arrive; the click shows in the release's build
//
// The engine takes one change per mouse button in a frame, and either the keys that type into
// a focused input or one command key (os_event_queue_poll): a click scripted for one frame is
// a press frame and then a release frame. frame() runs both, so after it all scripted input
// has arrived; one_frame() runs only the first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/os.h"
#include "engine/platform/os_headless.h"
#include "engine/testing/ui_test_renderer.h"
#include "engine/testing/ui_test_text.h"
#include "engine/ui/ui.h"

namespace quarn::test {

// Which text engine the driver installs: the fixed-advance one, or the real one with the four
// embedded fonts, headless (no GPU).
enum class DriverText { Fixed, Real };

class UiDriver {
public:
    explicit UiDriver(Vec2f window_size = {1000, 600}, DriverText text = DriverText::Fixed);
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    HeadlessBackend& os() { return *os_; }
    // The fixed-advance engine (the one in use unless the driver runs the real engine).
    FixedTextEngine& text() { return text_; }
    bool real_text() const { return real_text_; }
    // The engine the UI uses, and the number of questions the UI has asked it so far.
    UiTextEngine& text_engine() { return *counting_.inner; }
    CountingTextEngine::Counts& text_calls() { return counting_.counts; }
    RecordingRenderer& renderer() { return renderer_; }

    // --- Scripted input: delivered by the event pump of the next frame, in order.
    void move_mouse(Vec2f p);
    // `clicks`: the press's place in a run of quick presses (2: a double click's second).
    void press(MouseButton b = MouseButton::LEFT, std::uint8_t clicks = 1);
    void release(MouseButton b = MouseButton::LEFT);
    void wheel(Vec2f notches);
    void key_down(Scancode s);
    void key_up(Scancode s);
    // A press and release of a key, with modifier keys held around it.
    void key(Scancode s, std::initializer_list<Scancode> modifiers = {});
    void type(std::string_view text);
    void resize(float width, float height);
    // Moves to the centre of the box, presses and releases (scripted for the next frame).
    void click(const Box* box);
    void click_at(Vec2f p);
    // Two clicks at the centre of the box, the second counted as a double click's.
    void double_click(const Box* box);
    // The fake clock.
    void advance_ms(double ms);

    // --- One turn of the program's frame loop (frame_turn) that builds as input would make
    // it: input reset, event drain, frame-due test, shortcut frame, build, draw when the frame
    // is due or the tree changed, frame end. Returns whether the frame was drawn. Afterwards
    // engine.frame_due tells whether the frame asked for another one. While scripted input
    // waits in the queue for a later frame (the release of a click, the next key), it runs
    // such frames too, as the program's loop does at once; the result is the last frame's.
    // Only trailing key releases are left for the next call's first frame, so that the frame
    // a key acted in is the last one built.
    bool frame(const std::function<void()>& build = {});
    // Exactly one such turn, whatever waits in the queue.
    bool one_frame(const std::function<void()>& build = {});
    // A plain turn, building only when the program would (something due, input, a passed
    // deadline, a caret phase). Returns whether it built.
    bool turn(const std::function<void()>& build = {});
    // frame() in two halves, for tests that build between them: begin_frame runs up to and
    // including ui_begin_build, end_frame from ui_end_build on (drawing only when `draw`).
    void begin_frame();
    bool end_frame(bool draw = true);
    // Runs frames until one is not drawn (at most `limit`); returns the number drawn.
    int settle(const std::function<void()>& build = {}, int limit = 10);
    bool last_drawn() const { return last_drawn_; }
    int frames_built() const { return frames_built_; }
    int frames_drawn() const { return frames_drawn_; }

    // --- Queries of the last laid-out tree (valid until the end of the next build).
    Box* root() const { return ui_state.root_box; }
    Box* find_by_key(std::uint32_t key) const;
    Box* find_by_text(std::string_view text) const;
    std::vector<Box*> find_all_by_text(std::string_view text) const;
    Box* find_if(const std::function<bool(const Box*)>& pred) const;
    static Vec2f centre(const Box* box);

private:
    HeadlessBackend* os_ = nullptr;
    FixedTextEngine text_;
    CountingTextEngine counting_;
    bool real_text_ = false;
    RecordingRenderer renderer_;
    bool last_drawn_ = false;
    int frames_built_ = 0;
    int frames_drawn_ = 0;
};

}  // namespace quarn::test

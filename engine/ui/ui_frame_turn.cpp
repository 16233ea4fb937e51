#include "engine/ui/ui_frame_turn.h"

#include <algorithm>

#include "base/startup_marks.h"
#include "engine/platform/quarn_log.h"
#include "engine/ui/ui.h"

namespace quarn {

namespace {

// When the frame being built started to build, and what asked for its time (none: nothing).
std::int64_t g_build_start_ns = 0;
// When this turn's drain ended: its work is timed from here.
std::int64_t g_turn_work_start_ns = 0;
const char* g_timed_what = nullptr;
const char* g_last_timed_what = nullptr;

// The focused text input's caret entered another blink phase since the last built frame.
bool caret_phase_changed() {
    UiState& u = ui_state;
    if (u.text_focus_id == 0) return false;
    TextInputState* s = ui_text_input_state_find(u.text_focus_id);
    if (!s) return false;
    std::int64_t phase = caret_blink_phase(engine_clock() - s->caret_reset_ns);
    if (phase == s->caret_phase) return false;
    s->caret_phase = static_cast<int>(phase);
    return true;
}

// Input after the focused caret stopped blinking starts its blinking again, shown.
void wake_resting_caret() {
    UiState& u = ui_state;
    if (u.text_focus_id == 0) return;
    TextInputState* s = ui_text_input_state_find(u.text_focus_id);
    const std::int64_t now = engine_clock();
    if (s && now - s->caret_reset_ns >= CARET_BLINK_IDLE_NS) s->caret_reset_ns = now;
}

}  // namespace

bool frame_due_test() {
    bool deadline_passed = engine.wake_deadline != 0 && engine_clock() >= engine.wake_deadline;
    bool side_events = side_event_queue_len() > 0;
    // While waiting is not allowed (start-up) every turn builds, as it draws.
    bool due = !engine.waiting_allowed || deadline_passed || engine.frame_due ||
               engine.build_requested || engine.input_arrived || side_events ||
               caret_phase_changed();
    if (!due) return false;
    engine.wake_deadline = 0;
    engine.build_requested = false;
    if ((engine.frame_due || side_events) && !engine.drawing_this_frame) frame_clear();
    return true;
}

bool frame_turn_begin(const FrameTurnHooks& hooks, FrameTurnKind kind) {
    frame_start();
    while (const OsEvent* e = os_event_queue_poll()) {
        if (hooks.on_event) hooks.on_event(*e);
    }
    g_turn_work_start_ns = engine_clock();
    if (hooks.after_drain) hooks.after_drain();
    if (engine.input_arrived) wake_resting_caret();
    if (kind == FrameTurnKind::Build) engine.input_arrived = true;
    if (!frame_due_test()) return false;
    ++engine.frames_built;
    g_build_start_ns = engine_clock();
    g_timed_what = nullptr;
    // A program without a UI (tests of the shell's steps) still runs its build hook.
    if (ui_state.initialised) {
        ui_shortcut_new_frame();
        ui_begin_build();
    }
    return true;
}

FrameTurnResult frame_turn_end(const FrameTurnHooks& hooks, bool built, bool draw) {
    FrameTurnResult r;
    r.built = built;
    const bool first = engine.frames_drawn == 0 && ui_state.initialised;
    if (first && built) tf::startup_mark("first build");
    if (built && ui_state.initialised && ui_state.building) ui_end_build();
    r.drawn = built && engine.drawing_this_frame;
    if (first && built) tf::startup_mark("first layout");
    if (r.drawn && draw && ui_state.initialised) ui_draw();
    if (first && r.drawn) tf::startup_mark("first paint");
    if (hooks.before_frame_end) hooks.before_frame_end();
    frame_end();
    g_last_timed_what = g_timed_what;
    if (g_timed_what) {
        if (r.drawn) {
            // The wait for the display's pace is not the frame's work: it depends only on
            // when the frame before was shown.
            const std::int64_t total = engine_clock() - g_build_start_ns;
            const std::int64_t paced = std::min(engine.last_pace_wait_ns, total);
            quarn_logf(LogLevel::Debug,
                       "Frame timed for %s: %d us of work from its build to its swap (and %d us "
                       "waiting for the display's pace)",
                       g_timed_what, (total - paced) / 1000, paced / 1000);
        }
        g_timed_what = nullptr;
    }
    if (hooks.after_frame_end) hooks.after_frame_end();
    std::int64_t worked = engine_clock() - g_turn_work_start_ns;
    if (r.drawn) worked -= std::min(engine.last_pace_wait_ns, worked);
    if (worked >= LONG_TURN_NS) os_input_wait_one_frame();
    return r;
}

void frame_time_note(const char* what) {
    g_timed_what = what;
}

const char* frame_time_last_noted() {
    return g_last_timed_what;
}

FrameTurnResult frame_turn(const FrameTurnHooks& hooks, FrameTurnKind kind) {
    bool built = frame_turn_begin(hooks, kind);
    if (built && hooks.build) hooks.build();
    return frame_turn_end(hooks, built);
}

}  // namespace quarn

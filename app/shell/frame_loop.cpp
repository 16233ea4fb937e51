#include "app/shell/frame_loop.h"

#include "app/http/cookies.h"
#include "app/model/app_state.h"
#include "app/model/session_schedule.h"
#include "app/model/tabs.h"
#include "engine/platform/os.h"

using quarn::engine;
using quarn::engine_clock;
using quarn::frame_clear;
using quarn::frame_end;
using quarn::frame_start;
using quarn::os_event_queue_poll;
using quarn::side_event_queue_len;

using quarn::Keycode;
using quarn::OsEvent;
using quarn::OsEventKind;
namespace tf {

bool frame_due_test() {
    bool deadline_passed = engine.wake_deadline != 0 && engine_clock() >= engine.wake_deadline;
    bool due = engine.frame_due || engine.input_arrived;
    bool side_events = side_event_queue_len() > 0;
    if (!deadline_passed && !due && !side_events) return false;
    engine.wake_deadline = 0;
    if ((engine.frame_due || side_events) && !engine.drawing_this_frame) frame_clear();
    return true;
}

void frame_loop_run() {
    while (!engine.quit_requested) {
        frame_start();
        while (const OsEvent* e = os_event_queue_poll()) {
            if (e->kind == OsEventKind::WINDOW_CLOSE_REQUESTED) engine.quit_requested = true;
            // Releasing Ctrl commits the tab switcher's choice.
            if (e->kind == OsEventKind::KEY_RELEASED && state.switcher_open &&
                (e->key.keycode == Keycode::LEFT_CTRL || e->key.keycode == Keycode::RIGHT_CTRL)) {
                tab_switcher_end(true);
            }
        }
        // Whatever made a tab active makes it the most recent one.
        if (!state.switcher_open && state.active_tab_index >= 0 &&
            state.active_tab_index < static_cast<std::int64_t>(state.tabs.size())) {
            touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].payload());
        }
        if (frame_due_test()) {
            ++engine.frames_built;
            // Jars the poll thread marked dirty when a transfer ended (each written once
            // however often it was marked).
            cookie_jars_persist_dirty();
            // The screen is built here once the UI exists; until then a drawn frame is the
            // cleared window.
        }
        session_save_check();
        frame_end();
        session_save_after_frame();
    }
}

}  // namespace tf

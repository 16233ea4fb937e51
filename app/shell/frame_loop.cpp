#include "app/shell/frame_loop.h"

#include "engine/os.h"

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
        }
        if (frame_due_test()) {
            ++engine.frames_built;
            // The screen is built here once the UI exists; until then a drawn frame is the
            // cleared window.
        }
        frame_end();
    }
}

}  // namespace tf

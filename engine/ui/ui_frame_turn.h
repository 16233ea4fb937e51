// One turn of the frame loop, the engine's half of it: the program's loop and the UI test
// driver both run their frames through it.
//
//   input reset -> event drain (on_event per event) -> after_drain -> frame-due test
//   -> [built: ui_shortcut_new_frame, ui_begin_build, build, ui_end_build, ui_draw when the
//       frame draws] -> before_frame_end -> frame_end -> after_frame_end
#pragma once

#include <functional>

#include "engine/platform/os.h"

namespace quarn {

// What the program adds to a turn; every hook may be empty.
struct FrameTurnHooks {
    // Each event of the drain, in arrival order, after the engine has taken it in (input
    // state, the UI's input list, the quit request).
    std::function<void(const OsEvent&)> on_event;
    // After the drain, in every turn, before the frame-due test.
    std::function<void()> after_drain;
    // The screen, between ui_begin_build and ui_end_build of a built frame.
    std::function<void()> build;
    // In every turn, after the frame was built and drawn (or not), before frame_end.
    std::function<void()> before_frame_end;
    // In every turn, after frame_end.
    std::function<void()> after_frame_end;
};

enum class FrameTurnKind {
    Normal,  // builds when the frame-due test says so
    Build,   // builds as input would make it build (the test driver's frames)
};

struct FrameTurnResult {
    bool built = false;
    bool drawn = false;
};

// A turn whose work (from the end of its drain to the end of the turn, less the wait for the
// display's pace) takes at least this long holds the input read meanwhile back for one more
// frame (os_input_wait_one_frame): a person notices such a stall and may click on what it is
// about to show.
inline constexpr std::int64_t LONG_TURN_NS = 50'000'000;

// Whether this turn builds a frame, in this order: waiting is not allowed yet; the wake
// deadline has passed; a frame is due or input arrived; the secondary event queue holds
// events; the caret of the focused text input entered another 500 ms phase (the new phase is
// stored). When it builds, the deadline is cleared, and a due frame (or one for the
// secondary queue) starts drawing.
bool frame_due_test();

// A whole turn; counts built frames in engine.frames_built.
FrameTurnResult frame_turn(const FrameTurnHooks& hooks, FrameTurnKind kind = FrameTurnKind::Normal);

// The same in two halves, for the driver's tests that build between them. The first runs up
// to and including ui_begin_build and returns whether the frame is built; the second runs
// from ui_end_build on, drawing only when `draw`.
bool frame_turn_begin(const FrameTurnHooks& hooks, FrameTurnKind kind);
FrameTurnResult frame_turn_end(const FrameTurnHooks& hooks, bool built, bool draw = true);

// Asks for this frame's time to be logged (level Debug) once it reached the screen: "Frame
// timed for WHAT: N us from its build to its swap". Something that changed the frame on
// purpose (a scroll step) notes it, so that its cost is measured inside the program.
// `what` must outlive the frame (a literal).
void frame_time_note(const char* what);

// What the last ended frame was timed for, or none.
const char* frame_time_last_noted();

}  // namespace quarn

// The frame loop: one turn per frame until the window asks to close. A turn resets the
// frame's input, drains the events (sleeping in the pump while nothing is due), builds a
// frame only when something is due, and ends the frame.
#pragma once

namespace tf {

// Whether this turn builds a frame: the wake deadline passed, a frame is due, input arrived
// or the secondary event queue holds events. Clears the deadline and starts drawing (clears
// the back buffer) where needed.
bool frame_due_test();

// Runs until the quit request is set.
void frame_loop_run();

}  // namespace tf

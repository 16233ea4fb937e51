// The frame loop: one turn of the engine's frame turn per frame until the window asks to
// close, with the shell's steps as its hooks.
#pragma once

namespace tf {

// Runs until the quit request is set.
void frame_loop_run();

}  // namespace tf

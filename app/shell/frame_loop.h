// The frame loop: the engine's frame turn, once per frame until the window asks to close,
// with the shell's steps in its hooks. The UI test driver runs the same hooks.
//
//   drain: a pointer move is noted for the switcher; releasing either Ctrl key (by scancode)
//     commits an open switcher; the engine takes the close request (the frame still
//     completes, the loop ends at its next test)
//   after the drain: the saved tabs and the import thread's files are taken; the active tab
//     becomes the most recent one (unless the switcher is open)
//   build: default font weight 500, the shortcut block, dirty cookie jars written, focus
//     ring, key-completion reset, the Text colour pushed, the screen
//   every turn, built or not: the session-save check before the frame ends, a due save after
//     it, then the due tries of saves that failed (app/actions/save_retry)
#pragma once

#include "engine/ui/ui_frame_turn.h"

namespace tf {

// The shell's hooks of one frame turn.
const quarn::FrameTurnHooks& shell_frame_hooks();

// The build step alone (between ui_begin_build and ui_end_build).
void shell_build_frame();

// The first turn alone, which shows the first frame (unless the quit request is set): main
// starts the HTTP layer after it.
void frame_loop_first_turn();

// Runs turns until the quit request is set and no import runs; from the quit request on the
// window is off the screen.
void frame_loop_run();

}  // namespace tf

// The saved tabs at start-up, as the shell's start-up and quit take them (app/shell/startup):
// made before the first frame from the small stored document, their contents read off the
// frame once it is on the screen; a document of an older build, which holds every body, read
// whole off the frame while the window takes no click. The frame loop's steps and the tests'
// are declared in app/shell/startup.h.
#pragma once

namespace tf {

// The records' load begins: a saved session is yet to be opened.
void saved_tabs_expected();
// Before the first frame, once the records are loaded: every saved tab made from a small
// document, or a large one left to be read off the frame.
void saved_tabs_make();
// The quit, before the jobs end: false when the stored document is to stay as it is (a
// document of an older build still unread, and no tab opened meanwhile); with tabs opened
// meanwhile that document is read to its end first, so that the last save holds its tabs.
bool saved_tabs_before_last_save();
// A start-up given up: nothing is pending any more.
void saved_tabs_forget();

}  // namespace tf

// SIGTERM, SIGINT and SIGHUP. While the window runs each one is the close request, as the
// window's close button: the program saves and quits by its own way. Before the window and
// after it (a start-up message box, the last writes of a quit) the signal ends the program as
// it would have, but ends the children it started first (children.h). A signal that was
// ignored when the program started (nohup) stays ignored.
#pragma once

#include <signal.h>

namespace quarn {

// The signals that end the program.
inline constexpr int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Installs the handlers; once, as early as possible.
void end_signals_install();

// Before SDL starts (on): SIGTERM and SIGINT are left to SDL, whose handlers make them the
// close request its event pump delivers (only a signal the system handles by default gets
// them), and SIGHUP is passed on to them as SIGTERM. After SDL has stopped (off): ours again.
void end_signals_to_window(bool on);

}  // namespace quarn

// Every call that the actions make upward into the screens is wired here, in one table
// (ActionHooks), and checked once: a missing one stops the start-up with a message instead of
// failing silently later. The views call what they need (toasts, dialogs, file choosers)
// themselves. The HTTP mediator and the session clock are wired where their threads and
// clock start (startup.cpp).
#pragma once

#include <string>

#include "app/actions/action_hooks.h"

namespace tf {

// The shell's own table.
ActionHooks shell_action_hooks();

// Installs `actions`; when a member is missing, logs a fatal line naming each one, puts the
// message into `error` and returns false (the start-up ends).
bool install_hooks(const ActionHooks& actions, std::string* error);
// install_hooks with the shell's own table (start-up).
bool install_shell_hooks();

}  // namespace tf

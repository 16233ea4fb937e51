// Every call that a lower layer makes upward into the screens is wired here, in one table per
// layer (ActionHooks, ViewHooks), and checked once: a missing one stops the start-up with a
// message instead of failing silently later. The HTTP mediator and the session clock are
// wired where their threads and clock start (startup.cpp).
#pragma once

#include <string>

#include "app/actions/action_hooks.h"
#include "app/views/view_hooks.h"

namespace tf {

// The shell's own tables.
ActionHooks shell_action_hooks();
ViewHooks shell_view_hooks();

// Installs `actions` and `views`; when a member of either is missing, logs a fatal line
// naming each one, puts the message into `error` and returns false (the start-up ends).
bool install_hooks(const ActionHooks& actions, const ViewHooks& views, std::string* error);
// install_hooks with the shell's own tables (start-up).
bool install_shell_hooks();

}  // namespace tf

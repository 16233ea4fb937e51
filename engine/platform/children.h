// The programs this process starts. Those that belong to it (a file chooser, a message box
// shown before the window) each run in a process group of their own and are kept in one
// registry, so that however the program ends (its quit, a signal, a lost display, a crash)
// it ends them with it: SIGTERM to the group, SIGKILL after a short grace, the child reaped.
// A link opener is not one of them: the browser it starts is the user's and outlives us.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarn {

// How long a child may take to end after SIGTERM before its group is killed.
inline constexpr int CHILD_END_GRACE_MS = 500;

// Starts argv[0] (looked up on PATH, no shell) in a group of its own and registers it:
// standard input from /dev/null, standard output to `stdout_fd` (-1: ours). False when it
// could not be started or the registry is full.
bool child_spawn(const std::vector<std::string>& argv, int stdout_fd, pid_t* pid);

// Runs `body` in a forked child of its own group, registered, and waits for its end; its exit
// code, or -1 when it was ended (or killed) instead. False when no child could be made.
// Only where the process holds no connection a forked copy could write to (no window yet).
bool child_run_forked(int (*body)(void*), void* arg, int* exit_code);

// The owner takes its child back from the registry before reaping it (the child's output has
// ended). False when an ending of the program has taken it: that ending reaps it.
bool child_release(pid_t pid);

// Ends one registered child, with its group, and reaps it.
void child_end(pid_t pid);

// Ends every registered child with its group and reaps them. Async-signal-safe: signal and
// crash handlers call it, and so does every ending of the program.
void children_end();

// SIGTERM to every registered group, nothing waited for: the children leave the screen while
// the program still saves. Async-signal-safe.
void children_ask_to_end();

// The number of registered children (tests).
int children_count();

// Starts argv[0] (PATH, no shell) detached from us: a session of its own, so that neither the
// terminal's Ctrl+C nor its hang-up, sent to our group, reaches it or what it starts; not
// registered, and reaped on a background thread when it ends. Its pid; 0 when it could not
// be started, errno saying why.
pid_t spawn_detached(const std::vector<std::string>& argv);

}  // namespace quarn

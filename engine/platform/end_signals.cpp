#include "engine/platform/end_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "engine/platform/children.h"

namespace quarn {
namespace {

constexpr int WINDOW_SIGNALS[] = {SIGTERM, SIGINT};

bool g_installed = false;
bool g_ours[NSIG] = {};  // the signals whose handler is ours (not ignored at start)
std::atomic<bool> g_to_window{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Async-signal-safe only.
void on_end_signal(int sig) {
    const int saved_errno = errno;
    if (g_to_window.load()) {
        // A hang-up while the window runs is its close request, as SIGTERM is.
        kill(getpid(), SIGTERM);
        errno = saved_errno;
        return;
    }
    children_end();
    // The signal then does what it would have done: it is held until this handler returns.
    struct sigaction system_default {};
    system_default.sa_handler = SIG_DFL;
    sigemptyset(&system_default.sa_mask);
    sigaction(sig, &system_default, nullptr);
    raise(sig);
    errno = saved_errno;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : END_SIGNALS) sigaddset(&action.sa_mask, s);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void end_signals_install() {
    if (g_installed) return;
    g_installed = true;
    for (int sig : END_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) != 0) continue;
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
        g_ours[sig] = true;
        set_handler(sig, on_end_signal);
    }
}

void end_signals_to_window(bool on) {
    if (!g_installed) return;
    g_to_window.store(on);
    for (int sig : WINDOW_SIGNALS) {
        if (!g_ours[sig]) continue;
        if (on) {
            set_handler(sig, SIG_DFL);
            continue;
        }
        // SDL puts back the default when it stops; a handler someone else set stays.
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            set_handler(sig, on_end_signal);
    }
}

}  // namespace quarn

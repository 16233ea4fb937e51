#include "engine/platform/children.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "engine/platform/end_signals.h"

extern char** environ;

namespace quarn {
namespace {

// The registry: the pid of each child, which is also its group's id. Fixed slots of lock-free
// atomics, so that a signal handler can read and take them. A slot being filled holds -1.
constexpr int CHILD_SLOTS = 16;
constexpr pid_t RESERVED = -1;
std::atomic<pid_t> g_children[CHILD_SLOTS];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void end_at_exit() {
    children_end();
}

std::atomic<pid_t>* reserve_slot() {
    // An exit from anywhere (a failed start, the end of main) ends them too.
    static const bool at_exit = std::atexit(end_at_exit) == 0;
    (void)at_exit;
    for (auto& slot : g_children) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, RESERVED)) return &slot;
    }
    return nullptr;
}

bool take_slot(pid_t pid) {
    for (auto& slot : g_children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return true;
    }
    return false;
}

// The end signals are held back on this thread while a child is started and registered: one
// that came between the two would end the program and leave the child unknown.
struct EndSignalsHeld {
    sigset_t previous;
    EndSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : END_SIGNALS) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

// Looked at without reaping it: while its leader is unreaped, a group's id cannot be given to
// another process. A leader already reaped by its owner has ended too.
bool leader_ended(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return true;
    }
}

void sleep_ms(long ms) {
    timespec left{0, ms * 1'000'000L};
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// Ends the registered children (only `only` when not 0). Async-signal-safe.
void end_registered(pid_t only) {
    const int saved_errno = errno;
    pid_t groups[CHILD_SLOTS];
    int count = 0;
    for (auto& slot : g_children) {
        const pid_t pid = slot.load();
        if (pid <= 0 || (only != 0 && pid != only)) continue;
        groups[count++] = pid;
        kill(-pid, SIGTERM);
    }
    for (int waited = 0; count > 0 && waited < CHILD_END_GRACE_MS; waited += 10) {
        bool all = true;
        for (int i = 0; i < count && all; ++i) all = leader_ended(groups[i]);
        if (all) break;
        sleep_ms(10);
    }
    for (int i = 0; i < count; ++i) {
        // Taken here, the child is ours to reap: its owner, looking now, leaves it to us.
        if (!take_slot(groups[i])) continue;
        // A child that ignored the request goes now, and so does what it started.
        kill(-groups[i], SIGKILL);
        while (waitpid(groups[i], nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    errno = saved_errno;
}

// What every spawn here shares: the argument vector posix_spawnp takes, pointing into the
// caller's strings, and standard input read from /dev/null (a child never waits on ours).
struct SpawnPlan {
    std::vector<char*> args;
    posix_spawn_file_actions_t actions;

    explicit SpawnPlan(const std::vector<std::string>& argv) {
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnPlan() { posix_spawn_file_actions_destroy(&actions); }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // posix_spawnp's result (0, or the error) with `attributes`; the child's id in `pid`.
    int spawn(pid_t* pid, const posix_spawnattr_t* attributes) {
        return posix_spawnp(pid, args[0], &actions, attributes, args.data(), environ);
    }
};

}  // namespace

bool child_spawn(const std::vector<std::string>& argv, int stdout_fd, pid_t* pid) {
    if (argv.empty()) return false;
    std::atomic<pid_t>* slot = reserve_slot();
    if (!slot) return false;
    SpawnPlan plan(argv);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&plan.actions, stdout_fd, 1);
    EndSignalsHeld held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own (ended as one), the signal mask this thread had before, and the end
    // signals as the system sets them (a nohup's ignoring would keep the child from ending).
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &held.previous);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : END_SIGNALS) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t child = 0;
    const int rc = plan.spawn(&child, &attributes);
    posix_spawnattr_destroy(&attributes);
    slot->store(rc == 0 ? child : 0);
    if (rc != 0) return false;
    *pid = child;
    return true;
}

bool child_run_forked(int (*body)(void*), void* arg, int* exit_code) {
    std::atomic<pid_t>* slot = reserve_slot();
    EndSignalsHeld held;
    const pid_t pid = fork();
    if (pid == 0) {
        // The registry is a copy of the parent's: none of those children are this one's.
        for (auto& s : g_children) s.store(0);
        setpgid(0, 0);
        struct sigaction system_default {};
        system_default.sa_handler = SIG_DFL;
        sigemptyset(&system_default.sa_mask);
        for (int sig : END_SIGNALS) sigaction(sig, &system_default, nullptr);
        pthread_sigmask(SIG_SETMASK, &held.previous, nullptr);
        _exit(body(arg));
    }
    if (pid < 0) {
        if (slot) slot->store(0);
        return false;
    }
    // Either side may come first; both make the same group.
    setpgid(pid, pid);
    if (slot) slot->store(pid);
    pthread_sigmask(SIG_SETMASK, &held.previous, nullptr);

    // Waited for without reaping, then taken back from the registry: an ending that took it
    // first reaps it itself.
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno != EINTR) break;
    }
    if (slot && !take_slot(pid)) {
        *exit_code = -1;
        return true;
    }
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    *exit_code = reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool child_release(pid_t pid) {
    return take_slot(pid);
}

void child_end(pid_t pid) {
    if (pid > 0) end_registered(pid);
}

void children_end() {
    end_registered(0);
}

void children_ask_to_end() {
    const int saved_errno = errno;
    for (auto& slot : g_children) {
        const pid_t pid = slot.load();
        if (pid > 0) kill(-pid, SIGTERM);
    }
    errno = saved_errno;
}

int children_count() {
    int count = 0;
    for (auto& slot : g_children) count += slot.load() > 0 ? 1 : 0;
    return count;
}

pid_t spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return 0;
    SpawnPlan plan(argv);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = plan.spawn(&pid, &attributes);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        errno = rc;
        return 0;
    }
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

}  // namespace quarn

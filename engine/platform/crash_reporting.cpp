/*
 * Turns a fatal signal into a text report on disk and then lets the signal end the process. Setup
 * copies the folder, release and environment texts into the fixed buffers of g_crash, so that the
 * handler reads nothing but memory that is already there. The handler builds its path and header
 * in stack buffers, writes them with plain system calls and adds the backtrace. Closing undoes the
 * setup, and both ends go by the active flag, so a repeated call changes nothing.
 */
#include "engine/platform/crash_reporting.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/platform/children.h"

namespace quarn {
namespace {

// The position in this list is also the index into CrashState::previous, so setup, handler and
// close must all walk the same array.
constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr int SIGNAL_COUNT = sizeof(SIGNALS) / sizeof(SIGNALS[0]);

// Everything the handler needs is prepared here: it may only make async-signal-safe calls.
struct CrashState {
    bool active = false;
    bool debug = false;
    char folder[4096] = {};
    char release[64] = {};
    char environment[64] = {};
    struct sigaction previous[SIGNAL_COUNT];
    stack_t previous_stack{};
    void* alt_stack = nullptr;
} g_crash;

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "signal";
    }
}

// Appends text to a fixed buffer without allocating.
struct Buf {
    char data[4352];
    std::size_t len = 0;
    // Text that doesn't fit is cut off: the loop stops one byte short of the end, which keeps room
    // for the terminator.
    void add(const char* s) {
        while (*s && len + 1 < sizeof data) data[len++] = *s++;
        data[len] = '\0';
    }
    void add_num(long long v) {
        char digits[24];
        int n = 0;
        bool neg = v < 0;
        // Negating in unsigned arithmetic also works for the lowest long long, whose positive
        // counterpart doesn't fit the signed type.
        unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : v;
        // Digits come out last first: 407 is stored as 7, 0, 4 and then read from the back. The
        // body runs at least once, so 0 gives "0".
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 23);
        if (neg) add("-");
        while (n > 0) {
            char c[2] = {digits[--n], '\0'};
            add(c);
        }
    }
};

void write_all(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) {
            // A write may take only part of the bytes or be interrupted by another signal; both go
            // round again. Any other failure gives up quietly, as the handler has nobody to tell.
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void handler(int sig, siginfo_t* info, void*) {
    // When the report file can't be opened, the report is skipped but the steps that end the
    // process still run.
    int saved_errno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Buf path;
    path.add(g_crash.folder);
    path.add("/");
    path.add(CRASH_REPORT_PREFIX);
    path.add_num(getpid());
    path.add("-");
    path.add_num(now.tv_sec);
    path.add(".txt");
    int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Buf head;
        head.add("signal: ");
        head.add_num(sig);
        head.add(" ");
        head.add(signal_name(sig));
        head.add("\naddress: ");
        head.add_num(info ? static_cast<long long>(reinterpret_cast<std::intptr_t>(info->si_addr))
                          : 0);
        head.add("\nrelease: ");
        head.add(g_crash.release);
        head.add("\nenvironment: ");
        head.add(g_crash.environment);
        head.add("\npid: ");
        head.add_num(getpid());
        head.add("\ntime: ");
        head.add_num(now.tv_sec);
        head.add("\nbacktrace:\n");
        // The header goes out before the stack is walked, so it is already in the file should the
        // unwinding get no further.
        write_all(fd, head.data, head.len);
        void* frames[128];
        int n = backtrace(frames, 128);
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
        if (g_crash.debug) {
            Buf msg;
            msg.add("crash report written to ");
            msg.add(path.data);
            msg.add("\n");
            write_all(2, msg.data, msg.len);
        }
    }
    // The file chooser or message box the program started goes with it.
    children_end();
    // Let the signal do what it would have done without us.
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (SIGNALS[i] == sig) sigaction(sig, &g_crash.previous[i], nullptr);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = saved_errno;
    // The signal is blocked while its own handler runs, so this one stays pending and the default
    // action set above takes it once the handler returns.
    raise(sig);
}

// Longer text is cut to size - 1 bytes: a release of 70 bytes keeps its first 63 in the 64-byte
// field. `size` must be at least 1.
void copy_text(char* dst, std::size_t size, const std::string& src) {
    std::size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

bool crash_reporting_init(const CrashReportingOptions& options) {
    if (g_crash.active) return true;
    std::error_code ec;
    std::filesystem::create_directories(options.database_path, ec);
    if (ec || !std::filesystem::is_directory(options.database_path, ec)) return false;
    chmod(options.database_path.c_str(), 0700);
    // The 64 bytes kept free are for the file name the handler appends. A longer path is refused
    // rather than cut, since a cut one would name another folder.
    if (options.database_path.size() >= sizeof g_crash.folder - 64) return false;
    copy_text(g_crash.folder, sizeof g_crash.folder, options.database_path);
    copy_text(g_crash.release, sizeof g_crash.release, options.release);
    copy_text(g_crash.environment, sizeof g_crash.environment, options.environment);
    g_crash.debug = options.debug;

    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warm[2];
    backtrace(warm, 2);

    // A stack of its own, so that a stack overflow can still be reported.
    constexpr std::size_t STACK_SIZE = 1 << 16;
    g_crash.alt_stack = ::operator new(STACK_SIZE);
    stack_t ss{};
    ss.ss_sp = g_crash.alt_stack;
    ss.ss_size = STACK_SIZE;
    sigaltstack(&ss, &g_crash.previous_stack);

    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = handler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGNALS[i], &sa, &g_crash.previous[i]);
    }
    g_crash.active = true;
    return true;
}

void crash_reporting_close() {
    if (!g_crash.active) return;
    // Order matters: the handlers go first, then the alternate stack, and its memory is freed
    // last, so that no handler of ours can start on freed memory.
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], &g_crash.previous[i], nullptr);
    sigaltstack(&g_crash.previous_stack, nullptr);
    ::operator delete(g_crash.alt_stack);
    g_crash.alt_stack = nullptr;
    g_crash.active = false;
}

bool crash_reporting_active() {
    return g_crash.active;
}

}  // namespace quarn

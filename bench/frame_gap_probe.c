/* A library preloaded into the real program (LD_PRELOAD) by bench/import_gap.py: it times
 * how long the frame loop's thread goes without reading input, the stretches a person sees
 * as a frozen window. It wraps SDL's event calls: each SDL_PollEvent is a look at the input,
 * the time spent inside SDL_WaitEvent and SDL_WaitEventTimeout is idle waiting, and a busy
 * stretch is the time between two looks less the waiting in between.
 *
 * Every stretch over 5 ms is appended to the file named by FRAME_GAP_LOG as a line
 * "<end, CLOCK_MONOTONIC ns> <busy ns> <processor time of the thread in it, ns>" (the
 * processor time tells work from waiting for a core on a loaded machine); the file named by FRAME_GAP_LOOK holds the time of
 * the latest look (rewritten at most every 20 ms), so that a reader knows when no stretch is
 * still open. Only the frame loop's thread calls these (SDL requires it), so no lock is
 * needed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

static int64_t clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t now_ns(void) {
    return clock_ns(CLOCK_MONOTONIC);
}

static int64_t g_last_look = 0; /* the last SDL_PollEvent */
static int64_t g_last_cpu = 0;  /* the thread's processor time then */
static int64_t g_waited = 0;    /* idle time since then */
static FILE* g_out = NULL;
static int g_look_fd = -2; /* -2: not opened yet */
static int64_t g_look_written = 0;

static void write_look(int64_t t) {
    if (g_look_fd == -2) {
        const char* path = getenv("FRAME_GAP_LOOK");
        g_look_fd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    }
    if (g_look_fd < 0 || t - g_look_written < 20000000) return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%020lld\n", (long long)t);
    if (pwrite(g_look_fd, text, (size_t)n, 0) == n) g_look_written = t;
}

static void note_look(void) {
    const int64_t t = now_ns();
    const int64_t cpu = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    if (g_last_look != 0) {
        const int64_t busy = t - g_last_look - g_waited;
        if (busy > 5000000) {
            if (!g_out) {
                const char* path = getenv("FRAME_GAP_LOG");
                if (path) g_out = fopen(path, "a");
            }
            if (g_out) {
                fprintf(g_out, "%lld %lld %lld\n", (long long)t, (long long)busy,
                        (long long)(cpu - g_last_cpu));
                fflush(g_out);
            }
        }
    }
    g_last_look = t;
    g_last_cpu = cpu;
    g_waited = 0;
    write_look(t);
}

typedef int (*wait_timeout_fn)(void*, int);
typedef int (*wait_fn)(void*);
typedef int (*poll_fn)(void*);

int SDL_WaitEventTimeout(void* event, int timeout) {
    static wait_timeout_fn real = NULL;
    if (!real) real = (wait_timeout_fn)dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    const int64_t t = now_ns();
    const int r = real(event, timeout);
    g_waited += now_ns() - t;
    return r;
}

int SDL_WaitEvent(void* event) {
    static wait_fn real = NULL;
    if (!real) real = (wait_fn)dlsym(RTLD_NEXT, "SDL_WaitEvent");
    const int64_t t = now_ns();
    const int r = real(event);
    g_waited += now_ns() - t;
    return r;
}

int SDL_PollEvent(void* event) {
    static poll_fn real = NULL;
    if (!real) real = (poll_fn)dlsym(RTLD_NEXT, "SDL_PollEvent");
    note_look();
    return real(event);
}

#include "app/actions/settings_writer.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/worker_thread.h"

namespace tf {

namespace {

// Everything the two threads share, under `mutex`.
struct SettingsWriter {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ConfigSaveText> pending;
    bool busy = false;  // the thread is writing a text it took from the slot
    bool held = false;
    bool stopping = false;
    std::vector<SettingsWriteOutcome> outcomes;
    void (*wake)() = nullptr;
    std::thread thread;
};

// Never destroyed: a thread still running when the process ends (exit() from a library)
// must not meet a destroyed joinable std::thread, which ends the program with an abort.
SettingsWriter& settings_writer() {
    static SettingsWriter* w = new SettingsWriter;
    return *w;
}

void settings_writer_loop() {
    // At the frame's priority: the write is small, and its wait is the disk's, not the
    // cores'.
    pthread_setname_np(pthread_self(), SETTINGS_WRITER_THREAD_NAME);
    SettingsWriter& w = settings_writer();
    for (;;) {
        ConfigSaveText save;
        {
            std::unique_lock lock(w.mutex);
            // Held or not, a stop writes what waits.
            w.changed.wait(lock, [&] { return w.stopping || (w.pending && !w.held); });
            if (!w.pending) break;  // stopping, nothing left
            save = std::move(*w.pending);
            w.pending.reset();
            w.busy = true;
        }
        SettingsWriteOutcome outcome;
        outcome.ok = config_write(save, &outcome.reason);
        void (*wake)() = nullptr;
        {
            std::lock_guard lock(w.mutex);
            w.outcomes.push_back(std::move(outcome));
            wake = w.wake;
        }
        // The frame loop is woken before the write counts as done, so that a flush returns
        // only once the loop has been told.
        if (wake) wake();
        {
            std::lock_guard lock(w.mutex);
            w.busy = false;
        }
        w.changed.notify_all();
    }
}

}  // namespace

void settings_writer_start(void (*wake)()) {
    SettingsWriter& w = settings_writer();
    std::lock_guard lock(w.mutex);
    w.wake = wake;
    if (w.thread.joinable()) return;
    w.stopping = false;
    w.thread = std::thread(settings_writer_loop);
}

bool settings_writer_running() {
    SettingsWriter& w = settings_writer();
    std::lock_guard lock(w.mutex);
    return w.thread.joinable() && !w.stopping;
}

void settings_writer_post(ConfigSaveText save) {
    SettingsWriter& w = settings_writer();
    {
        std::lock_guard lock(w.mutex);
        w.pending = std::move(save);
    }
    w.changed.notify_all();
}

void settings_writer_flush() {
    SettingsWriter& w = settings_writer();
    std::unique_lock lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.changed.wait(lock, [&] { return !w.pending && !w.busy; });
}

void settings_writer_stop() {
    stop_worker_thread(settings_writer());
}

std::vector<SettingsWriteOutcome> settings_writer_take_outcomes() {
    SettingsWriter& w = settings_writer();
    std::lock_guard lock(w.mutex);
    return std::exchange(w.outcomes, {});
}

void settings_writer_hold(bool held) {
    SettingsWriter& w = settings_writer();
    {
        std::lock_guard lock(w.mutex);
        w.held = held;
    }
    w.changed.notify_all();
}

}  // namespace tf

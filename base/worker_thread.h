// Worker threads that give way to the frame loop.
#pragma once

#include <mutex>
#include <thread>

namespace tf {

// Names the calling thread `name` (at most 15 bytes are kept) and makes it `niceness_step`
// nicer than it is (the kernel's niceness, at most 19), so that it takes the cores the frame
// loop and the renderer leave free: its work may end a little later, a frame should not.
// Failing (a sandbox) leaves the thread as it was. Once the priorities are taken back for a
// quit, a thread keeps the priority it has.
void thread_give_way(const char* name, int niceness_step);

// A quit: every thread that gave way and still runs gets the priority it had before again,
// so that the work the quit waits for takes its share of a loaded machine; threads that give
// way later keep theirs. False when the system refused one: raising a priority again needs
// CAP_SYS_NICE or a large enough RLIMIT_NICE, which an ordinary user does not have, so what
// must not wait on a loaded machine (the last saves, the store's last writes) is made by the
// quitting thread itself or by a thread it starts (a thread starts at its creator's niceness).
bool threads_take_back_priority();
// Tests: threads give way again.
void threads_give_way_again();

// Stops the thread of `w`, a worker record whose thread waits on `w.changed` (under `w.mutex`)
// and ends once it sees `w.stopping`: sets it, wakes and joins the thread, then clears it so
// that a later start finds the record as new. False (and nothing done) when no thread runs.
template <class Worker>
bool stop_worker_thread(Worker& w) {
    std::thread thread;
    {
        std::lock_guard lock(w.mutex);
        if (!w.thread.joinable()) return false;
        w.stopping = true;
        thread = std::move(w.thread);
    }
    w.changed.notify_all();
    thread.join();
    std::lock_guard lock(w.mutex);
    w.stopping = false;
    return true;
}

}  // namespace tf

#include "base/worker_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace tf {

namespace {

// A thread that gave way: its id and its niceness before.
struct GaveWay {
    pid_t tid = 0;
    int before = 0;
};

// Never destroyed: threads may still end (and leave the list) while the process exits.
struct GaveWayList {
    std::mutex mutex;
    std::vector<GaveWay> threads;
    bool taken_back = false;
};
GaveWayList& gave_way() {
    static GaveWayList& list = *new GaveWayList;
    return list;
}

// Leaves the list when its thread ends, while its id still names it.
struct GaveWayEntry {
    pid_t tid = 0;
    ~GaveWayEntry() {
        if (tid == 0) return;
        GaveWayList& list = gave_way();
        std::lock_guard lock(list.mutex);
        std::erase_if(list.threads, [&](const GaveWay& g) { return g.tid == tid; });
    }
};
thread_local GaveWayEntry t_entry;

}  // namespace

void thread_give_way(const char* name, int niceness_step) {
    pthread_setname_np(pthread_self(), name);
    // On Linux a thread id names the thread alone, so the rest of the process keeps its
    // priority.
    const auto self = static_cast<pid_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno != 0) return;
    GaveWayList& list = gave_way();
    std::lock_guard lock(list.mutex);
    if (list.taken_back) return;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(current + niceness_step, 19)) !=
        0)
        return;
    // A thread that gives way again keeps the niceness it first had.
    if (t_entry.tid == 0) {
        t_entry.tid = self;
        list.threads.push_back({self, current});
    }
}

bool threads_take_back_priority() {
    GaveWayList& list = gave_way();
    std::lock_guard lock(list.mutex);
    list.taken_back = true;
    bool all = true;
    for (const GaveWay& g : list.threads) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(g.tid), g.before) != 0) all = false;
    }
    return all;
}

void threads_give_way_again() {
    GaveWayList& list = gave_way();
    std::lock_guard lock(list.mutex);
    list.taken_back = false;
}

}  // namespace tf

#include "base/worker_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tf {

void thread_give_way(const char* name, int niceness_step) {
    pthread_setname_np(pthread_self(), name);
    // On Linux a thread id names the thread alone, so the rest of the process keeps its
    // priority.
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, self, std::min(current + niceness_step, 19));
}

}  // namespace tf

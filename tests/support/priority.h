// Priorities as an ordinary user has them: the calling thread may make a thread nicer but
// never less nice again (no CAP_SYS_NICE, RLIMIT_NICE 0), while the tests run as root.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tf::testing {

// The niceness of the calling thread.
inline int own_niceness() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// While it lives, the calling thread has no CAP_SYS_NICE in its effective set (the
// capability sets belong to each thread on Linux; the permitted set keeps it, so that it is
// given back at the end). Without the capability to drop (an ordinary user) nothing changes.
class WithoutSysNice {
public:
    WithoutSysNice() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, before_) != 0) return;
        __user_cap_data_struct after[2] = {before_[0], before_[1]};
        after[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        dropped_ = ::syscall(SYS_capset, &header_, after) == 0;
    }
    ~WithoutSysNice() {
        if (dropped_) ::syscall(SYS_capset, &header_, before_);
    }
    WithoutSysNice(const WithoutSysNice&) = delete;
    WithoutSysNice& operator=(const WithoutSysNice&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct before_[2]{};
    bool dropped_ = false;
};

}  // namespace tf::testing

#include "app/shell/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace tf {
namespace {
int g_lock_fd = -1;
}  // namespace

DataLockResult data_folder_lock(const std::string& dir) {
    data_folder_unlock();
    const std::string path = dir + "/tallowfern.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log(LogLevel::Warning, "Failed to open the data folder lock", path + ":",
            std::strerror(errno));
        return DataLockResult::Unavailable;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return DataLockResult::HeldByAnother;
        log(LogLevel::Warning, "Failed to lock the data folder:", std::strerror(err));
        return DataLockResult::Unavailable;
    }
    g_lock_fd = fd;
    return DataLockResult::Taken;
}

void data_folder_unlock() {
    if (g_lock_fd < 0) return;
    ::flock(g_lock_fd, LOCK_UN);
    ::close(g_lock_fd);
    g_lock_fd = -1;
}

}  // namespace tf

#include "app/shell/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tf {
namespace {

std::vector<int> g_lock_fds;

// 0 when locked, else the error (EWOULDBLOCK: another process holds it).
int lock_now(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

void note(std::string* problem, const std::string& text) {
    if (!problem) return;
    if (!problem->empty()) *problem += "; ";
    *problem += text;
}

// Locks `fd` and keeps it; the result for the caller, with `fd` closed unless kept.
DataLockResult keep_locked(int fd, const char* what, std::string* problem) {
    const int err = lock_now(fd);
    if (err == 0) {
        g_lock_fds.push_back(fd);
        return DataLockResult::Taken;
    }
    ::close(fd);
    if (err == EWOULDBLOCK) return DataLockResult::HeldByAnother;
    note(problem, std::string("failed to lock the ") + what + ": " + std::strerror(err));
    return DataLockResult::Unavailable;
}

}  // namespace

DataLockResult data_folder_lock(const std::string& dir, std::string* problem) {
    data_folder_unlock();
    if (problem) problem->clear();
    const std::string path = dir + "/tallowfern.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return keep_locked(fd, "data folder", problem);
    const int open_error = errno;
    note(problem, "failed to open the data folder lock " + path + ": " + std::strerror(open_error));

    // A folder that cannot be written: the folder itself, and a lock file an earlier run
    // left there (read-only is enough for a lock), so that a program that could write the
    // file and one that cannot still keep each other out.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        note(problem, "failed to open the data folder " + dir + ": " + std::strerror(errno));
        return DataLockResult::Unavailable;
    }
    const DataLockResult on_folder = keep_locked(dir_fd, "data folder itself", problem);
    if (on_folder != DataLockResult::Taken) return on_folder;
    const int old_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (old_fd < 0) return DataLockResult::Taken;
    const DataLockResult on_file = keep_locked(old_fd, "data folder lock", problem);
    if (on_file == DataLockResult::HeldByAnother) {
        data_folder_unlock();
        return on_file;
    }
    return DataLockResult::Taken;
}

void data_folder_unlock() {
    for (int fd : g_lock_fds) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    g_lock_fds.clear();
}

}  // namespace tf

// One program per data folder: an exclusive flock on "tallowfern.lock" in the data folder,
// held for the whole run. The kernel releases it when the process ends in any way, so a
// crash never leaves a stale lock behind. In a folder that cannot be written the lock file
// cannot be made: the folder itself is locked instead (and a lock file left there by an
// earlier run as well), so two programs are kept apart there too.
#pragma once

#include <string>

namespace tf {

enum class DataLockResult {
    Taken,          // this process holds the lock now
    HeldByAnother,  // another process holds it: this one must not touch the data folder
    Unavailable,    // neither the lock file nor the folder can be locked: run without it
};

// Opens "tallowfern.lock" in `dir` (created with mode 0600, never followed through a
// symbolic link, not inherited by programs we start) and tries to lock it without waiting;
// when the file cannot be opened for writing, locks the folder. Logs nothing: what went
// wrong on the way (a lock file that could not be opened, a lock that failed) is put into
// `problem` for the caller to log once its log is open.
DataLockResult data_folder_lock(const std::string& dir, std::string* problem = nullptr);

// Releases the lock and closes the file (at the end of shutdown); nothing when not held.
void data_folder_unlock();

}  // namespace tf

// One program per data folder: an exclusive flock on "tallowfern.lock" in the data folder,
// held for the whole run. The kernel releases it when the process ends in any way, so a
// crash never leaves a stale lock behind.
#pragma once

#include <string>

namespace tf {

enum class DataLockResult {
    Taken,          // this process holds the lock now
    HeldByAnother,  // another process holds it: this one must not touch the data folder
    Unavailable,    // the lock file cannot be opened or locked (logged): run without it
};

// Opens "tallowfern.lock" in `dir` (created with mode 0600, never followed through a
// symbolic link, not inherited by programs we start) and tries to lock it without waiting.
DataLockResult data_folder_lock(const std::string& dir);

// Releases the lock and closes the file (at the end of shutdown); nothing when not held.
void data_folder_unlock();

}  // namespace tf

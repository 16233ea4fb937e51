// Whole-file reading and atomic whole-file writing.
//
//   std::string bytes, error;
//   if (!file_read_all(path, bytes, &error)) log(LogLevel::Error, "read failed:", error);
//   if (!file_write_atomic(path, bytes, {}, &error)) ...
//
// An atomic write never leaves a half-written file behind: the bytes go to a temporary file
// in the same folder, which is synced and then renamed over the target. Until the rename the
// old file stays whole; a failed write leaves it byte for byte.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tf {

// Reads the whole regular file at `path` into `out`. Anything else (a folder, a pipe, a
// device) is refused without blocking. On failure `error` (when given) gets a short reason
// such as "No such file or directory" and `err` (when given) the errno value.
bool file_read_all(const std::string& path, std::string& out, std::string* error = nullptr,
                   int* err = nullptr);

struct AtomicWriteOptions {
    // The mode the file gets. Unset: a replaced file keeps its mode, a new one gets 0666
    // less the umask, as a plainly created file would.
    std::optional<mode_t> mode;
};

// Replaces (or creates) the file at `path` with `bytes`. A symbolic link at `path` is
// followed, so the link stays and its target gets the bytes. On failure nothing at `path`
// changed; `error` and `err` as for file_read_all.
bool file_write_atomic(const std::string& path, std::string_view bytes,
                       const AtomicWriteOptions& options = {}, std::string* error = nullptr,
                       int* err = nullptr);

}  // namespace tf

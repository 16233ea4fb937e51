/*
 * Reads whole regular files, and replaces files by renaming a finished temporary over them. Fd
 * closes descriptors on early returns, and fail_with fills the optional error outputs. In a write
 * the order matters: the data is synced before the rename, so the name does not switch to bytes
 * that have yet to reach the disk.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tf {
namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership, so the destructor does not close the descriptor a second time, when its
    // number may already belong to another file.
    int release() { return std::exchange(fd, -1); }
};

bool fail_with(int code, std::string* error, int* err) {
    if (error) *error = std::strerror(code);
    if (err) *err = code;
    return false;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// "a.txt" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string parent_dir(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t current_umask() {
    // There is no call that only reads it.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

bool file_read_all(const std::string& path, std::string& out, std::string* error, int* err) {
    // Non-blocking open: opening a pipe with no writer must not wait.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (f.fd < 0) return fail_with(errno, error, err);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path changes meanwhile.
    if (::fstat(f.fd, &st) != 0) return fail_with(errno, error, err);
    if (S_ISDIR(st.st_mode)) return fail_with(EISDIR, error, err);
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "Not a regular file";
        if (err) *err = EINVAL;
        return false;
    }
    out.clear();
    // The size is only a hint: reading goes on to the end, so a file that grows or reports size 0
    // is still read in full.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_with(errno, error, err);
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool file_write_atomic(const std::string& path_in, std::string_view bytes,
                       const AtomicWriteOptions& options, std::string* error, int* err) {
    std::string path = path_in;
    struct stat st {};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through the link; a dangling link gets its target created.
        char resolved[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
        if (n < 0) return fail_with(errno, error, err);
        std::string target(resolved, static_cast<std::size_t>(n));
        // A relative target counts from the link's folder: "/d/a" pointing to "b" becomes "/d/b".
        if (!target.empty() && target[0] != '/') target = parent_dir(path) + "/" + target;
        path = std::move(target);
    }
    // A failing stat is no error here; the target then counts as new.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail_with(EISDIR, error, err);
        exists = true;
    }
    // The mask keeps the permission and set-id bits and drops the file type. With a umask of 022 a
    // new file gets 0644.
    const mode_t mode = options.mode ? *options.mode
                        : exists     ? (st.st_mode & 07777)
                                     : (0666 & ~current_umask());

    const std::string dir = parent_dir(path);
    // A sibling of the target, because rename cannot cross file systems. mkostemp fills in the X's
    // in place, so tmp then holds the real name.
    std::string tmp = dir + "/.tf-write.XXXXXX";
    Fd f(::mkostemp(tmp.data(), O_CLOEXEC));
    if (f.fd < 0) return fail_with(errno, error, err);
    bool ok = ::fchmod(f.fd, mode) == 0 && write_all(f.fd, bytes) && ::fsync(f.fd) == 0;
    // Saved at once, since close and unlink may overwrite errno. The chain above stops at its
    // first failure, so this is that step's code.
    int code = errno;
    if (::close(f.release()) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail_with(code, error, err);
    }
    // Make the rename itself durable.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is ignored: the new file is already in place, and reporting failure would wrongly
    // say that nothing changed.
    if (d.fd >= 0) ::fsync(d.fd);
    return true;
}

}  // namespace tf

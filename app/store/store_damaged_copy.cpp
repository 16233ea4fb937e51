// A damaged store file kept aside, byte for byte, beside the store (once per damage).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/model/ulid.h"
#include "app/store/store.h"
#include "base/log.h"

namespace tf {

namespace {

std::uintmax_t size_or_zero(const std::filesystem::path& p) {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

// File descriptors closed when they go.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `n` bytes, going on after short reads; the count read, -1 on an error.
ssize_t read_full(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Whether two files hold the same bytes; a missing file holds none.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (size_or_zero(a) != size_or_zero(b)) return false;
    if (size_or_zero(a) == 0) return true;
    Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (fa.fd < 0 || fb.fd < 0) return false;
    std::string ba(64 * 1024, '\0');
    std::string bb(64 * 1024, '\0');
    for (;;) {
        const ssize_t na = read_full(fa.fd, ba.data(), ba.size());
        const ssize_t nb = read_full(fb.fd, bb.data(), bb.size());
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
    }
}

// Copies `from` to `to` (mode 0600) through a file beside `to` that is renamed onto it once
// it holds every byte, so that `to` never exists half written. "" on success, else why not.
std::string copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return std::strerror(errno);
    const std::filesystem::path part = to.string() + ".partial";
    ::unlink(part.c_str());
    Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.fd < 0) return std::strerror(errno);
    std::string buf(256 * 1024, '\0');
    std::string error;
    for (;;) {
        const ssize_t n = read_full(in.fd, buf.data(), buf.size());
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        std::size_t put = 0;
        while (put < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(out.fd, buf.data() + put, static_cast<std::size_t>(n) - put);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = std::strerror(errno);
                break;
            }
            put += static_cast<std::size_t>(w);
        }
        if (!error.empty()) break;
    }
    if (error.empty() && ::fsync(out.fd) != 0) error = std::strerror(errno);
    if (error.empty() && ::rename(part.c_str(), to.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) ::unlink(part.c_str());
    return error;
}

}  // namespace

std::optional<std::filesystem::path> store_keep_damaged_copy(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const std::string prefix = path.filename().string() + ".damaged-";
    const fs::path wal = path.string() + "-wal";
    // An earlier copy of the same bytes: the same damage, met again.
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 26) continue;
        if (ulid_decode(std::string_view(name).substr(prefix.size())).is_zero()) continue;
        if (same_bytes(path, it->path()) && same_bytes(wal, it->path().string() + "-wal")) {
            logf(LogLevel::Info, "The damaged store was kept as %q already", it->path().string());
            return it->path();
        }
    }
    const fs::path copy = path.string() + ".damaged-" + ulid_encode(ulid_generate());
    // The log first: a copy of the file without its log is never left looking complete.
    if (size_or_zero(wal) > 0) {
        if (std::string error = copy_whole_file(wal, copy.string() + "-wal"); !error.empty()) {
            logf(LogLevel::Error, "Failed to copy the damaged store's log %q aside: %s",
                 wal.string(), error);
            return std::nullopt;
        }
    }
    if (std::string error = copy_whole_file(path, copy); !error.empty()) {
        logf(LogLevel::Error, "Failed to copy the damaged store %q aside: %s", path.string(),
             error);
        ::unlink((copy.string() + "-wal").c_str());
        return std::nullopt;
    }
    logf(LogLevel::Warning, "Kept a copy of the damaged store %q as %q", path.string(),
         copy.string());
    return copy;
}

}  // namespace tf

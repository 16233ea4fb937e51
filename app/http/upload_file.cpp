#include "app/http/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "app/http/http_text.h"
#include "base/log.h"

namespace tf {

UploadFile::~UploadFile() {
    if (fd >= 0) ::close(fd);
}

namespace {

UploadProblem problem_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return UploadProblem::None;
    if (S_ISDIR(mode)) return UploadProblem::Folder;
    if (S_ISFIFO(mode)) return UploadProblem::Pipe;
    if (S_ISSOCK(mode)) return UploadProblem::Socket;
    return UploadProblem::Device;  // character and block devices
}

UploadOpened failed_with(int err) {
    UploadOpened out;
    out.error = err;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            out.problem = UploadProblem::Missing;
            break;
        case EACCES:
        case EPERM:
            out.problem = UploadProblem::Denied;
            break;
        case EISDIR:
            out.problem = UploadProblem::Folder;
            break;
        default:
            out.problem = UploadProblem::Unreadable;
            break;
    }
    return out;
}

}  // namespace

UploadOpened upload_file_open(const std::string& path) {
    // Looked at before it is opened: opening a device may do something, opening a pipe for
    // reading waits for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed_with(errno);
    if (UploadProblem p = problem_of_mode(st.st_mode); p != UploadProblem::None) {
        UploadOpened out;
        out.problem = p;
        return out;
    }
    // Without blocking all the same: the path may name something else by now. The descriptor
    // is what is looked at and read from then on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed_with(errno);
    auto file = std::make_unique<UploadFile>();
    file->fd = fd;
    file->path = path;
    if (::fstat(fd, &st) != 0) {
        UploadOpened out = failed_with(errno);
        out.problem = UploadProblem::Unreadable;
        return out;
    }
    if (UploadProblem p = problem_of_mode(st.st_mode); p != UploadProblem::None) {
        UploadOpened out;
        out.problem = p;
        return out;
    }
    file->size = static_cast<curl_off_t>(st.st_size);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    UploadOpened out;
    out.file = std::move(file);
    return out;
}

void upload_file_put_down(UploadFile& file) {
    file.put_down = true;
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
}

namespace {

// Opens a file that was put down again, as upload_file_open does: without waiting on it, and
// only while it is the file that was looked at. False, with the failure told, otherwise.
bool upload_file_take_up(UploadFile& f) {
    int err = 0;
    bool replaced = false;
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0) {
        err = errno;
    } else if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_dev != f.device || st.st_ino != f.inode) {
        replaced = true;
    } else {
        f.fd = fd;
        return true;
    }
    if (fd >= 0) ::close(fd);
    try {
        if (replaced) {
            logf(LogLevel::Error, "File \"%s\" was replaced before it was sent", f.path);
            if (f.failure) *f.failure = f.replaced_text;
        } else {
            logf(LogLevel::Error, "Failed to open \"%s\": %v", f.path, std::strerror(err));
            if (f.failure) {
                *f.failure =
                    f.field.empty()
                        ? log_sprintf(f.read_error_text, f.path, std::strerror(err))
                        : log_sprintf(f.read_error_text, f.path, f.field, std::strerror(err));
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// A file put down is closed again once its part has been read to its end.
void upload_file_read_to_end(UploadFile& f) {
    if (!f.put_down || f.fd < 0 || f.offset < f.size) return;
    ::close(f.fd);
    f.fd = -1;
}

}  // namespace

size_t upload_file_read(char* buffer, size_t size, size_t count, void* p) {
    auto* f = static_cast<UploadFile*>(p);
    const curl_off_t left = f->size - f->offset;
    if (left <= 0) {
        upload_file_read_to_end(*f);
        return 0;  // the size told: a file grown meanwhile sends no more
    }
    if (f->fd < 0 && !upload_file_take_up(*f)) return CURL_READFUNC_ABORT;
    const std::size_t want = std::min<std::size_t>(size * count, static_cast<std::size_t>(left));
    ssize_t got = -1;
    do {
        got = ::pread(f->fd, buffer, want, static_cast<off_t>(f->offset));
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        f->offset += got;
        upload_file_read_to_end(*f);
        return static_cast<size_t>(got);
    }
    // A failed read, or a file that shrank: the body would be short. The transfer ends here
    // with the file named; nothing is sent as if it were complete.
    try {
        const int err = got < 0 ? errno : 0;
        if (got < 0) {
            logf(LogLevel::Error, "Failed to read from file: %v", std::strerror(err));
            if (f->failure) {
                *f->failure =
                    f->field.empty()
                        ? log_sprintf(f->read_error_text, f->path, std::strerror(err))
                        : log_sprintf(f->read_error_text, f->path, f->field, std::strerror(err));
            }
        } else {
            logf(LogLevel::Error, "File \"%s\" ended after %v of its %v bytes", f->path,
                 static_cast<long long>(f->offset), static_cast<long long>(f->size));
            if (f->failure) *f->failure = f->ended_early_text;
        }
    } catch (const std::bad_alloc&) {
    }
    return CURL_READFUNC_ABORT;
}

int upload_file_seek(void* p, curl_off_t offset, int origin) {
    auto* f = static_cast<UploadFile*>(p);
    curl_off_t to = offset;
    if (origin == SEEK_CUR) to += f->offset;
    if (origin == SEEK_END) to += f->size;
    if (to < 0 || to > f->size) return CURL_SEEKFUNC_FAIL;
    f->offset = to;
    return CURL_SEEKFUNC_OK;
}

const char* upload_file_content_type(const std::string& path) {
    static constexpr struct {
        std::string_view extension;
        const char* type;
    } TYPES[] = {
        {".gif", "image/gif"},       {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
        {".png", "image/png"},       {".svg", "image/svg+xml"}, {".txt", "text/plain"},
        {".htm", "text/html"},       {".html", "text/html"},    {".pdf", "application/pdf"},
        {".xml", "application/xml"},
    };
    const std::string_view name(path);
    for (const auto& t : TYPES) {
        if (name.size() >= t.extension.size() &&
            ascii_iequals(name.substr(name.size() - t.extension.size()), t.extension))
            return t.type;
    }
    return "application/octet-stream";
}

}  // namespace tf

// A file sent as a request body or as a multipart file part. Only a regular file is sent: a
// named pipe, a device or a socket would hold the transfer (and whoever opens it) for as long
// as nobody writes to it, and a folder has no bytes to send. The file is opened once, checked
// on its open descriptor, and read from that descriptor, so the file that was checked is the
// file that goes out; a read that fails, or a file that ends before its size, ends the
// transfer with the file named rather than sending a short body as if it were whole.
//
// A multipart body may name more files than the process may hold open at once (a field of a
// few thousand files): all but its first few are put down once they were looked at
// (upload_file_put_down) and opened again when their part is sent, one at a time; a file that
// is no longer the one looked at by then is not sent.
#pragma once

#include <sys/types.h>

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

namespace tf {

struct UploadFile {
    int fd = -1;
    std::string path;
    curl_off_t size = 0;
    curl_off_t offset = 0;  // of the next read (poll thread)
    std::string field;      // the form field it is sent for; empty for a body
    // Translated at send time: the failure of a read (formatted with the path, the field when
    // there is one, and the system's reason), and the file ending before its size was sent.
    std::string read_error_text;
    std::string ended_early_text;
    // Put down until its part is sent: opened then (and closed once read to its end), and
    // sent only while it is the file looked at, by device and inode. The text of a file found
    // replaced (formatted with the path and the field).
    bool put_down = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string replaced_text;
    // Where a failure's text goes (the transfer's), for the end of the run to show.
    std::string* failure = nullptr;

    UploadFile() = default;
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    ~UploadFile();
};

// Why a file cannot be sent.
enum class UploadProblem { None, Missing, Denied, Folder, Pipe, Device, Socket, Unreadable };

struct UploadOpened {
    std::unique_ptr<UploadFile> file;  // set when `problem` is None
    UploadProblem problem = UploadProblem::None;
    int error = 0;  // errno of an open or stat that failed
};

// Opens `path` for sending. Never waits on the file: its kind is looked at before it is
// opened, and it is opened without blocking and looked at again through the descriptor.
UploadOpened upload_file_open(const std::string& path);

// Closes the file that was opened and looked at, remembering which file it was; the read
// opens it again when its bytes are wanted.
void upload_file_put_down(UploadFile& file);

// libcurl's read and seek callbacks (the user data is the UploadFile); poll thread.
size_t upload_file_read(char* buffer, size_t size, size_t count, void* file);
int upload_file_seek(void* file, curl_off_t offset, int origin);

// The content type libcurl gives a file part by its name's extension when none is set.
const char* upload_file_content_type(const std::string& path);

}  // namespace tf

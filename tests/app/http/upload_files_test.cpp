// Files sent as a body or as multipart parts: only regular files go out; named pipes, devices,
// sockets and folders are refused before anything is sent, naming the file (and the field);
// the file that was looked at is the one read; a file that cannot be read to its end stops
// the transfer with the file named.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/http/upload_file.h"
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

constexpr const char* OK_RESPONSE = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The highest descriptor this process has open.
int highest_open_fd() {
    int highest = 2;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(e.path().filename().c_str()));
    return highest;
}

// While it lives, the process may open only `spare` descriptors more than it has open now (a
// machine's limit may be far higher than a user's 1024); with `spare` 0 every descriptor it may
// have is taken, so that the next open fails as on a process out of open files.
class OpenFilesLimit {
public:
    explicit OpenFilesLimit(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = static_cast<rlim_t>(highest_open_fd() + 1 + spare);
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        if (spare > 0) return;
        // Free numbers below the highest open one would still be given out.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~OpenFilesLimit() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
    std::vector<int> taken_;
};

// A multipart request of one file field `key` with `paths`, to `url`.
Request form_of_files(const std::string& url, const std::vector<std::string>& paths) {
    Request r;
    r.method = HttpMethod::Post;
    r.url = url;
    r.body.type = BodyType::Form;
    FormField f;
    f.key = "doc";
    f.is_file = true;
    f.file_paths = paths;
    r.body.structured = {f};
    return r;
}

class UploadTest : public HttpTest {
protected:
    // A named pipe, a socket bound to a path, a device and a folder: what is not a file.
    struct Special {
        std::string path;
        const char* kind;
    };
    std::vector<Special> special_files() {
        const std::string dir = temp_dir();
        const std::string fifo = dir + "/a-pipe";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string sock = dir + "/a-socket";
        socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        EXPECT_EQ(::bind(socket_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string folder = dir + "/a-folder";
        std::filesystem::create_directories(folder);
        return {{fifo, "a named pipe"},
                {sock, "a socket"},
                {"/dev/null", "a device"},
                {folder, "a folder"}};
    }
    void TearDown() override {
        if (socket_fd_ >= 0) ::close(socket_fd_);
        HttpTest::TearDown();
    }
    int socket_fd_ = -1;
};

// Before anything goes out, and at once: a named pipe without a writer would hold whoever
// opens it. A request sent after each refusal still goes out.
TEST_F(UploadTest, OnlyRegularFilesAreSent) {
    RawServer server([](int fd, const std::string&) { send_all(fd, OK_RESPONSE); });
    const std::string readable = write_temp_file("readable.txt", "ok");
    for (const Special& s : special_files()) {
        SCOPED_TRACE(s.path);
        Request body;
        body.method = HttpMethod::Post;
        body.url = server.base() + "/body";
        body.body.type = BodyType::File;
        body.body.binary_path = s.path;
        send(body);  // ends at once, without a transfer
        EXPECT_EQ(body.status, RequestStatus::Error);
        EXPECT_EQ(body.response.data,
                  "\"" + s.path + "\" specified in the body is " + s.kind + ", not a file");
        EXPECT_FALSE(holds_handles(body));

        Request form;
        form.method = HttpMethod::Post;
        form.url = server.base() + "/form";
        form.body.type = BodyType::Form;
        FormField f;
        f.key = "doc";
        f.is_file = true;
        f.file_paths = {readable, s.path};
        form.body.structured = {f};
        send(form);
        EXPECT_EQ(form.status, RequestStatus::Error);
        EXPECT_EQ(form.response.data,
                  "\"" + s.path + "\" of form field \"doc\" is " + s.kind + ", not a file");
        EXPECT_FALSE(holds_handles(form));
    }
    EXPECT_TRUE(server.requests().empty());
    Request after;
    after.url = server.base() + "/after";
    send_and_wait(after);
    EXPECT_EQ(after.status, RequestStatus::Success) << after.response.data;
    EXPECT_EQ(server.requests().size(), 1u);
}

// The part reads the file that was opened at the send, even when another file takes its name
// before the body goes out (libcurl waits a second for "100 Continue" before a body of more
// than a megabyte, which this server never sends).
TEST_F(UploadTest, TheFileLookedAtIsTheFileSent) {
    RawServer server([](int fd, const std::string&) { send_all(fd, OK_RESPONSE); });
    const std::size_t size = std::size_t(2) << 20;
    const std::string path = write_temp_file("part.bin", std::string(size, 'A'));
    const std::string other = write_temp_file("other.bin", std::string(size, 'B'));
    Request r;
    r.method = HttpMethod::Post;
    r.url = server.base() + "/form";
    r.body.type = BodyType::Form;
    FormField f;
    f.key = "doc";
    f.is_file = true;
    f.file_paths = {path};
    r.body.structured = {f};
    send(r);
    std::filesystem::rename(other, path);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(20)));
    EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const std::vector<std::string> got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(std::string(4096, 'A')), std::string::npos);
    EXPECT_EQ(got[0].find(std::string(64, 'B')), std::string::npos);
    EXPECT_NE(got[0].find("filename=\"part.bin\""), std::string::npos);
    EXPECT_NE(got[0].find("Content-Type: application/octet-stream"), std::string::npos);
}

// A file that shrinks after the send would leave the body short: the transfer stops, naming
// the file, and nothing is taken for a complete body (the server is not left waiting for the
// rest until the time-out).
TEST_F(UploadTest, AFileThatEndsEarlyStopsTheTransfer) {
    RawServer server([](int fd, const std::string&) { send_all(fd, OK_RESPONSE); });
    const std::string body_path = write_temp_file("body.bin", std::string(4000, 'x'));
    const std::string part_path =
        write_temp_file("part.bin", std::string(std::size_t(2) << 20, 'y'));
    struct {
        BodyType type;
        std::string path;
        std::string said;
    } cases[] = {
        {BodyType::File, body_path,
         "\"" + body_path + "\", the file of the body, ended before all of it was sent"},
        {BodyType::Form, part_path,
         "\"" + part_path + "\" of form field \"doc\" ended before all of it was sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Request r;
        r.method = HttpMethod::Post;
        r.url = server.base() + "/upload";
        r.body.type = c.type;
        r.body.binary_path = c.path;
        FormField f;
        f.key = "doc";
        f.is_file = true;
        f.file_paths = {c.path};
        r.body.structured = {f};
        send(r);
        ASSERT_EQ(::truncate(c.path.c_str(), 100), 0);
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(20)));
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, c.said);
        EXPECT_EQ(r.response.failure, c.said);
    }
}

// A read that fails names the file and the reason, and tells libcurl to stop.
TEST_F(UploadTest, AReadErrorStopsWithTheFileNamed) {
    const std::string path = write_temp_file("body.bin", "0123456789");
    UploadOpened opened = upload_file_open(path);
    ASSERT_TRUE(opened.file);
    UploadFile& f = *opened.file;
    std::string failure;
    f.failure = &failure;
    f.read_error_text = "Failed to read \"%v\": %s";
    char buffer[16];
    ASSERT_EQ(upload_file_read(buffer, 1, 4, &f), 4u);
    // The descriptor now reads a folder: every read fails.
    ::close(f.fd);
    f.fd = ::open(temp_dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(f.fd, 0);
    EXPECT_EQ(upload_file_read(buffer, 1, sizeof buffer, &f),
              static_cast<size_t>(CURL_READFUNC_ABORT));
    EXPECT_EQ(failure, "Failed to read \"" + path + "\": Is a directory");
}

// A field of more files than the process may hold open at once: every file goes out, each
// as its own part with its own name and bytes, in order (a file held open from the send on
// would have the 1,000th or so refused as "cannot be read").
TEST_F(UploadTest, AFieldOfMoreFilesThanMayBeOpenAtOnceIsSentWhole) {
    // A raw server: cpp-httplib takes no form of more than 1,024 files.
    RawServer server([](int fd, const std::string&) { send_all(fd, OK_RESPONSE); });
    constexpr int FILES = 1100;
    std::vector<std::string> paths;
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".txt";
        paths.push_back(write_temp_file(name, "bytes of " + name));
    }
    Request r = form_of_files(server.base() + "/files", paths);
    {
        const OpenFilesLimit limit(200);
        ASSERT_TRUE(limit.ok());
        send_and_wait(r, std::chrono::seconds(60));
    }
    EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const std::vector<std::string> got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    const std::string& body = got[0];
    std::size_t at = 0;
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".txt";
        const std::string part = "Content-Disposition: form-data; name=\"doc\"; filename=\"" +
                                 name + "\"\r\nContent-Type: text/plain\r\n\r\nbytes of " + name +
                                 "\r\n--";
        at = body.find(part, at);
        ASSERT_NE(at, std::string::npos) << "part " << i << " (" << name << ")";
    }
    std::size_t parts = 0;
    for (std::size_t p = 0; (p = body.find("Content-Disposition:", p)) != std::string::npos; ++p)
        ++parts;
    EXPECT_EQ(parts, std::size_t(FILES));
}

// A file of the form that cannot be opened at the send is refused with the system's reason:
// a process out of open files is told so, not only the log.
TEST_F(UploadTest, ARefusedFileSaysWhyItCannotBeRead) {
    const std::string path = write_temp_file("one.txt", "1");
    Request r = form_of_files("http://127.0.0.1:9/form", {path});
    {
        const OpenFilesLimit limit(0);
        ASSERT_TRUE(limit.ok());
        send(r);
    }
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data, "File \"" + path + "\" of form field \"doc\" cannot be read: " +
                                   std::strerror(EMFILE));
    EXPECT_FALSE(holds_handles(r));
}

// A file opened again when its part is sent goes out only while it is the file looked at at
// the send: one that another file replaced meanwhile stops the transfer, naming it, and none
// of the other file's bytes are sent (the first part, over a megabyte, holds the body back a
// second for a "100 Continue" this server never sends).
TEST_F(UploadTest, AFileReplacedBeforeItsPartIsSentIsNotSent) {
    RawServer server([](int fd, const std::string&) { send_all(fd, OK_RESPONSE); });
    std::vector<std::string> paths = {
        write_temp_file("big.bin", std::string(std::size_t(2) << 20, 'A'))};
    for (int i = 0; i < 40; ++i)
        paths.push_back(write_temp_file("p" + std::to_string(i) + ".txt", "part"));
    const std::string replaced = paths.back();
    const std::string other = write_temp_file("other.txt", std::string(64, 'B'));
    Request r = form_of_files(server.base() + "/form", paths);
    send(r);
    std::filesystem::rename(other, replaced);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(20)));
    EXPECT_EQ(r.status, RequestStatus::Error);
    const std::string said =
        "\"" + replaced +
        "\" of form field \"doc\" was replaced by another file before it was sent";
    EXPECT_EQ(r.response.data, said);
    EXPECT_EQ(r.response.failure, said);
    for (const std::string& got : server.requests())
        EXPECT_EQ(got.find(std::string(64, 'B')), std::string::npos);
}

}  // namespace
}  // namespace tf::test

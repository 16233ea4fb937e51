// Responses as they land in the request: texts, escapes, pretty text, headers, redirects,
// failures, streams and cancellation.
#include <curl/curl.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/http/sse.h"
#include "tests/app/http/failing_new.h"
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

class ResponseTest : public HttpTest {
protected:
    std::string url(const char* path) { return shared_server().base() + path; }
    // The query of a URL text is never sent: it comes from the rows.
    void sse(Request& r, int n, int ms) {
        r.url = url("/sse");
        QueryParam a, b;
        a.key = "n";
        a.value = std::to_string(n);
        b.key = "ms";
        b.value = std::to_string(ms);
        r.query_params = {a, b};
    }
    const ResponseHeader* find_header(const Request& r, const char* key) {
        for (const auto& h : r.response.headers)
            if (h.key == key) return &h;
        return nullptr;
    }
};

TEST_F(ResponseTest, JsonWithEscapesIsDecodedPrettyAndKeptRaw) {
    Request r;
    r.url = url("/json");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const Response& resp = r.response;
    const std::string raw = R"({"a":[1,2],"s":"caf\u00e9 \u0022q\u0022 cr\u00e8me"})";
    EXPECT_EQ(resp.status_code, 200);
    EXPECT_TRUE(resp.has_escaped_unicode);
    EXPECT_FALSE(resp.show_escaped_unicode);
    EXPECT_EQ(resp.raw_data, raw);
    // The quote stays escaped so that the shown text is still JSON.
    EXPECT_EQ(resp.data, R"({"a":[1,2],"s":"café \u0022q\u0022 crème"})");
    EXPECT_EQ(resp.pretty_data,
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"s\": \"café \\u0022q\\u0022 crème\"\n}");
    EXPECT_EQ(resp.raw_pretty_data,
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"s\": \"caf\\u00e9 \\u0022q\\u0022 "
              "cr\\u00e8me\"\n}");
    EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
    EXPECT_EQ(resp.size, static_cast<std::int64_t>(raw.size()));
    EXPECT_GT(resp.time.total, 0);
    EXPECT_TRUE(resp.over_plaintext);
    ASSERT_NE(find_header(r, "content-type"), nullptr);
    EXPECT_EQ(find_header(r, "content-type")->value, "Application/JSON; charset=UTF-8");
    EXPECT_EQ(response_content_kind(resp.headers), ResponseContentKind::Json);
    HttpLock lock = http_lock();
    EXPECT_FALSE(request_start_time(lock, r.id).has_value());
}

// A JSON body that already is its pretty text is kept once: the Pretty tab shows the body.
TEST_F(ResponseTest, AFormattedJsonBodyIsItsOwnPrettyText) {
    Request r;
    r.url = url("/pretty-json");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.data, "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    EXPECT_TRUE(r.response.pretty_is_data);
    EXPECT_EQ(r.response.pretty_data, "");
    EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
    // A line break after it makes the texts differ: the pretty text is its own, and a new
    // send forgets the old outcome.
    QueryParam nl;
    nl.key = "nl";
    r.query_params = {nl};
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_FALSE(r.response.pretty_is_data);
    EXPECT_EQ(r.response.pretty_data, "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
}

TEST_F(ResponseTest, BodiesByKind) {
    struct Case {
        const char* path;
        std::string data;
        std::string raw;
        bool escaped;
        RequestResponseTab tab;
    };
    const Case cases[] = {
        {"/plain-escapes", "café crème", R"(caf\u00e9 cr\u00e8me)", true, RequestResponseTab::Body},
        {"/ascii-escapes", R"(x\u0041\u0042)", "", false, RequestResponseTab::Body},
        {"/binary-escapes", std::string("\0 caf\\u00e9 cr\\u00e8me", 22), "", false,
         RequestResponseTab::Body},
        {"/empty-json", "", "", false, RequestResponseTab::Body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Request r;
        r.active_response_tab = RequestResponseTab::Headers;
        r.url = url(c.path);
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.data, c.data);
        EXPECT_EQ(r.response.raw_data, c.raw);
        EXPECT_EQ(r.response.has_escaped_unicode, c.escaped);
        EXPECT_EQ(r.response.pretty_data, "");
        EXPECT_EQ(r.response.raw_pretty_data, "");
        EXPECT_EQ(r.active_response_tab, c.tab);
    }
}

TEST_F(ResponseTest, RepeatedHeadersAndCookies) {
    Request r;
    r.url = url("/cookies");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success);
    std::vector<std::string> cookies;
    for (const auto& h : r.response.headers)
        if (h.key == "set-cookie") cookies.push_back(h.value);
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1; Path=/", "b=2"}));
    ASSERT_NE(find_header(r, "vary"), nullptr);
    EXPECT_EQ(find_header(r, "vary")->value, "Accept, Origin");
}

TEST_F(ResponseTest, HugeHeaderArrivesWhole) {
    Request r;
    r.url = url("/huge-header");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    ASSERT_NE(find_header(r, "x-big"), nullptr);
    EXPECT_EQ(find_header(r, "x-big")->value, std::string(60000, 'h'));
    EXPECT_EQ(r.response.data, "big");
}

TEST_F(ResponseTest, RedirectsFollowedOrNot) {
    Request r;
    r.url = url("/redirect");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success);
    EXPECT_EQ(r.response.status_code, 302);
    ASSERT_NE(find_header(r, "location"), nullptr);
    EXPECT_EQ(find_header(r, "location")->value, "/json");

    config_.follow_redirects = true;
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success);
    EXPECT_EQ(r.response.status_code, 200);
    EXPECT_EQ(find_header(r, "x-before"), nullptr);  // only the last response's headers
    EXPECT_EQ(find_header(r, "location"), nullptr);
    EXPECT_TRUE(r.response.has_escaped_unicode);
}

// Header forms that HTTP allows but a ": " split drops: no blank after the colon, and empty
// values. The event stream is recognised although its Content-Type line has no blank, so its
// time-out is lifted and it runs past it.
TEST_F(ResponseTest, HeaderWithoutBlankAndStreamLongerThanTheTimeOut) {
    RawServer raw([](int fd, const std::string&) {
        send_all(fd,
                 "HTTP/1.1 200 OK\r\nContent-Type:text/event-stream\r\nX-Empty:\r\n"
                 "X-Test:value\r\n: leading colon\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            send_all(fd, "data: " + std::to_string(i) + "\n\n");
        }
    });
    // Wide enough for a loaded machine under the thread sanitizer to connect and read the
    // headers, well under the stream's 2.5 s.
    config_.timeout_ms = 1500;
    Request r;
    r.url = raw.base() + "/stream";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    ASSERT_NE(find_header(r, "content-type"), nullptr);
    EXPECT_EQ(find_header(r, "content-type")->value, "text/event-stream");
    ASSERT_NE(find_header(r, "x-empty"), nullptr);
    EXPECT_EQ(find_header(r, "x-empty")->value, "");
    ASSERT_NE(find_header(r, "x-test"), nullptr);
    EXPECT_EQ(find_header(r, "x-test")->value, "value");
    EXPECT_EQ(r.response.headers.size(), 4u);  // content-type, x-empty, x-test, connection
    ASSERT_EQ(r.response.sse_events.size(), 5u);
    EXPECT_EQ(r.response.sse_events[4].data, "4");
    EXPECT_EQ(r.response.pretty_data.str().substr(0, 20), "[event:message]\n4\n\n[");
    EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
}

// The incomplete body goes; the reason is the text.
TEST_F(ResponseTest, TimeOutExplainsAndDropsThePartialBody) {
    config_.timeout_ms = 1000;
    Request r;
    r.id.value = 31;
    r.url = url("/slow");
    http_take_failures();
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Error);
    // Told where the status is, and once to whoever tells the user.
    EXPECT_EQ(r.response.failure, "Timeout was reached");
    const std::vector<TransferFailure> failures = http_take_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].request_id, r.id);
    EXPECT_EQ(failures[0].reason.rfind("Timeout was reached: Operation timed out after", 0), 0u);
    EXPECT_TRUE(http_take_failures().empty());
    EXPECT_EQ(r.response.data.rfind("Timeout was reached: Operation timed out after", 0), 0u)
        << r.response.data;
    EXPECT_EQ(r.response.status_code, 0);
    EXPECT_GT(r.response.time.total, 0);
}

TEST_F(ResponseTest, ClosedConnectionIsAnError) {
    RawServer raw([](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    Request r;
    r.url = raw.base();
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data.rfind("Transferred a partial file: ", 0), 0u) << r.response.data;
}

// Each transfer has its own error buffer: concurrent failures keep their own details.
TEST_F(ResponseTest, ConcurrentFailuresKeepTheirOwnErrorTexts) {
    RawServer raw([](int fd, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial");
    });
    config_.timeout_ms = 1000;
    Request slow, partial;
    slow.url = url("/slow");
    partial.url = raw.base();
    send(slow);
    send(partial);
    ASSERT_TRUE(http_wait_for_request(partial, std::chrono::seconds(5)));
    ASSERT_TRUE(http_wait_for_request(slow, std::chrono::seconds(5)));
    EXPECT_EQ(partial.status, RequestStatus::Error);
    EXPECT_EQ(slow.status, RequestStatus::Error);
    EXPECT_NE(partial.response.data.find("43 bytes remaining"), std::string::npos)
        << partial.response.data;
    EXPECT_EQ(partial.response.data.find("timed out"), std::string::npos) << partial.response.data;
    EXPECT_NE(slow.response.data.find("timed out"), std::string::npos) << slow.response.data;
    EXPECT_EQ(slow.response.data.find("remaining"), std::string::npos) << slow.response.data;
}

TEST_F(ResponseTest, NoTimeOutWhenTheSettingIsZero) {
    RawServer raw([](int fd, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    config_.timeout_ms = 0;
    Request r;
    r.url = raw.base();
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
}

TEST_F(ResponseTest, EventStreamGrowsWhileItRuns) {
    Request r;
    sse(r, 12, 30);
    send(r);
    // The texts grow under the generation the send gave them; the outcome replaces them.
    EXPECT_TRUE(wait_until(r, [](const Request& q) {
        return q.status == RequestStatus::Running && q.response.sse_events.size() >= 3 &&
               q.response.generation == 1;
    }));
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(10)));
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.generation, 2u);
    EXPECT_EQ(r.response.sse_events, sse_parse_events(r.response.data));
    ASSERT_EQ(r.response.sse_events.size(), 12u);
    EXPECT_EQ(r.response.sse_events[11], (SseEvent{"tick", "11"}));
    EXPECT_EQ(r.response.pretty_data.str().rfind("[event:tick]\n11\n\n[event:tick]\n10\n\n", 0),
              0u);
}

TEST_F(ResponseTest, ManySmallChunksGiveTheSameEventsAsAFullParse) {
    Request r;
    sse(r, 500, 0);
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.sse_events.size(), 500u);
    EXPECT_EQ(r.response.sse_events, sse_parse_events(r.response.data));
}

TEST_F(ResponseTest, CancellingAStreamKeepsItsEvents) {
    Request r;
    sse(r, 1000, 20);
    send(r);
    ASSERT_TRUE(wait_until(r, [](const Request& q) { return q.response.sse_events.size() >= 3; }));
    request_cancel(r);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(5)));
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data.find("Request cancelled"), std::string::npos);
    EXPECT_EQ(r.response.data.rfind("event: tick\ndata: 0\n\n", 0), 0u);
    EXPECT_GE(r.response.sse_events.size(), 3u);
    EXPECT_EQ(r.response.pretty_data.str().find("[event:tick]\n0\n\n"),
              r.response.pretty_data.size() - 16);
    EXPECT_FALSE(r.cancel_requested);
    EXPECT_FALSE(holds_handles(r));
}

TEST_F(ResponseTest, CancelMidBody) {
    Request r;
    r.url = url("/slow");
    send(r);
    ASSERT_TRUE(wait_for_bytes(r, 1));
    request_cancel(r);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(5)));
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data, "Request cancelled");
    EXPECT_EQ(r.response.failure, "");     // a cancel is no failure
    EXPECT_EQ(r.response.generation, 2u);  // one for the send, one for the replaced body
    EXPECT_EQ(r.response.status_code, 0);
    // The time and the bytes up to the cancel stay, as they were shown while it ran.
    EXPECT_GT(r.response.time.total, 0);
    EXPECT_GE(r.response.size, 1);
    EXPECT_FALSE(holds_handles(r));
    HttpLock lock = http_lock();
    EXPECT_FALSE(request_start_time(lock, r.id).has_value());
}

TEST_F(ResponseTest, CancelOfAnIdleRequestDoesNothing) {
    Request r;
    r.status = RequestStatus::Success;
    request_cancel(r);
    EXPECT_FALSE(r.cancel_requested);
    EXPECT_EQ(r.status, RequestStatus::Success);
}

TEST_F(ResponseTest, SendingARunningRequestChangesNothing) {
    Request r;
    r.id.value = 42;
    r.url = url("/slow");
    send(r);
    std::optional<std::int64_t> first;
    {
        HttpLock lock = http_lock();
        first = request_start_time(lock, r.id);
    }
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(wait_for_bytes(r, 1));
    send(r);
    {
        HttpLock lock = http_lock();
        EXPECT_EQ(request_start_time(lock, r.id), first);
        EXPECT_EQ(r.status, RequestStatus::Running);
        EXPECT_GT(request_bytes_received(lock, r), 0);
    }
    request_cancel(r);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(5)));
}

// HEAD has no body: sent as a custom request libcurl would wait for one until the time-out.
TEST_F(ResponseTest, HeadAgainstAKeepAliveServer) {
    Request get;
    get.url = url("/json");
    send_and_wait(get);  // leaves a kept-alive connection for the HEAD to reuse
    config_.timeout_ms = 3000;
    Request head;
    head.method = HttpMethod::Head;
    head.url = url("/json");
    const auto t0 = std::chrono::steady_clock::now();
    send_and_wait(head);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_EQ(head.status, RequestStatus::Success) << head.response.data;
    EXPECT_EQ(head.response.status_code, 200);
    EXPECT_EQ(head.response.data, "");
    ASSERT_NE(find_header(head, "content-length"), nullptr);
    // The connection is still good for the next request.
    send_and_wait(get);
    EXPECT_EQ(get.status, RequestStatus::Success);
}

TEST_F(ResponseTest, MissingUploadFiles) {
    Request r;
    r.method = HttpMethod::Post;
    r.url = url("/rec/upload");
    r.body.type = BodyType::File;
    r.body.binary_path = temp_dir() + "/missing.bin";
    shared_server().clear();
    send(r);  // ends at once, without a transfer
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data,
              "File \"" + r.body.binary_path + "\" specified in the body doesn't exist");
    EXPECT_FALSE(holds_handles(r));
    {
        HttpLock lock = http_lock();
        EXPECT_FALSE(request_start_time(lock, r.id).has_value());
    }

    if (geteuid() != 0) {
        r.body.binary_path = write_temp_file("locked.bin", "x");
        ASSERT_EQ(::chmod(r.body.binary_path.c_str(), 0), 0);
        send(r);
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data,
                  "Tallowfern lacks the permissions to access \"" + r.body.binary_path + "\"");
    }

    // A multipart file that cannot be read ends the send the same way, naming the field and
    // the file (libcurl, which opens it only while sending, would name neither). A readable
    // file before it in the same field changes nothing.
    const std::string readable = write_temp_file("readable.txt", "ok");
    const std::string folder = temp_dir() + "/a-folder";
    std::filesystem::create_directories(folder);
    struct {
        std::string path;
        std::string said;
    } cases[] = {
        {temp_dir() + "/missing.txt",
         "File \"" + temp_dir() + "/missing.txt\" of form field \"doc\" doesn't exist"},
        {readable + "/below-a-file",
         "File \"" + readable + "/below-a-file\" of form field \"doc\" doesn't exist"},
        {folder, "\"" + folder + "\" of form field \"doc\" is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        r.body.type = BodyType::Form;
        FormField text;
        text.key = "note";
        text.value = "hi";
        FormField f;
        f.key = "doc";
        f.is_file = true;
        f.file_paths = {readable, c.path};
        r.body.structured = {text, f};
        send(r);  // ends at once, without a transfer
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, c.said);
        EXPECT_FALSE(holds_handles(r));
        HttpLock lock = http_lock();
        EXPECT_FALSE(request_start_time(lock, r.id).has_value());
    }
    if (geteuid() != 0) {
        const std::string locked = write_temp_file("locked.txt", "x");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        r.body.structured[1].file_paths = {locked};
        send(r);
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, "Tallowfern lacks the permissions to access \"" + locked +
                                       "\" (form field \"doc\")");
    }
    EXPECT_TRUE(shared_server().recorded().empty());

    // With every file readable the form goes out.
    r.body.structured[1].file_paths = {readable};
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(shared_server().recorded().size(), 1u);
}

// A server that sends `head`, then `bytes` bytes of `unit` repeated, then either closes at
// once or holds the connection until the client closes it.
RawServer body_server(std::string head, std::size_t bytes, bool hold, std::string unit = "x") {
    return RawServer([head, bytes, hold, unit](int fd, const std::string&) {
        std::string block;
        while (block.size() < (1 << 20)) block += unit;
        bool ok = send_all(fd, head);
        for (std::size_t sent = 0; ok && sent < bytes; sent += block.size())
            ok = send_all(fd, std::string_view(block).substr(0, bytes - sent));
        char c = 0;
        while (ok && hold && ::recv(fd, &c, 1, 0) > 0) {
        }
    });
}

std::string head_with_length(const char* type, std::size_t length) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

long vm_size_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// The announced length is only the server's claim: memory follows what arrives. 1 GiB
// announced and 24 MiB sent take room for about what came, for a stream (whose body is kept
// after the connection broke off) and, while it arrives, for any other body.
TEST_F(ResponseTest, FalseContentLengthReservesOnlyWhatArrives) {
    constexpr std::size_t SENT = std::size_t(24) << 20;
    {
        RawServer raw =
            body_server(head_with_length("text/event-stream", std::size_t(1) << 30), SENT, false);
        Request r;
        r.url = raw.base() + "/stream";
        send_and_wait(r);
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data.rfind(std::string(1000, 'x'), 0), 0u);
        EXPECT_LE(r.response.data.capacity(), 2 * SENT + (std::size_t(1) << 20));
    }
    {
        RawServer raw =
            body_server(head_with_length("text/plain", std::size_t(1) << 30), SENT, true);
        const long before_kb = vm_size_kb();
        Request r;
        r.url = raw.base() + "/big";
        send(r);
        ASSERT_TRUE(wait_for_bytes(r, SENT));
        EXPECT_LT(vm_size_kb() - before_kb, 512 * 1024) << "the announced gibibyte was reserved";
        request_cancel(r);
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(10)));
    }
}

// A server that sends `head` and one `unit`, then, once `go` is set, more units up to `bytes`
// of body in all, and holds the connection until the client closes it (also while it waits).
// The head should announce more than `bytes`: a body that ends lets libcurl keep the
// connection for another transfer, and the server would wait for it to close.
RawServer gated_body_server(std::string head, std::size_t bytes, std::string unit,
                            std::shared_ptr<std::atomic<bool>> go) {
    return RawServer([head, bytes, unit, go](int fd, const std::string&) {
        if (!send_all(fd, head) || !send_all(fd, unit)) return;
        const auto client_closed = [fd] {
            pollfd p{fd, POLLIN, 0};
            char c = 0;
            return ::poll(&p, 1, 5) > 0 && ::recv(fd, &c, 1, 0) <= 0;
        };
        while (!go->load())
            if (client_closed()) return;
        std::string block;
        while (block.size() < (1 << 20)) block += unit;
        bool ok = true;
        for (std::size_t sent = unit.size(); ok && sent < bytes; sent += block.size())
            ok = send_all(fd, std::string_view(block).substr(0, bytes - sent));
        while (ok && !client_closed()) {
        }
    });
}

// The main thread's lock never holds a growing body back: bodies go on arriving while it is
// held (a frame then never waits for a chunk, let alone for a copy of the whole). The server
// sends the rest of the body only once the lock is held, so that all the growth seen arrived
// under the lock; a few chunks of it prove the point however slowly the machine reads them.
// With a transfer that needs the lock for its bytes, the count stays where it was.
TEST_F(ResponseTest, BodiesGrowWhileTheMainThreadHoldsTheLock) {
    constexpr std::size_t SENT = std::size_t(4) << 20;
    constexpr std::int64_t GROWTH = 256 << 10;  // sixteen of libcurl's 16 KiB chunks
    struct Case {
        const char* type;
        const char* unit;
    };
    const Case cases[] = {{"text/plain", "x"}, {"text/event-stream", "data: 12345678\n\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto go = std::make_shared<std::atomic<bool>>(false);
        RawServer raw = gated_body_server(head_with_length(c.type, 2 * SENT), SENT, c.unit, go);
        Request r;
        r.url = raw.base() + "/big";
        send(r);
        ASSERT_TRUE(wait_for_bytes(r, std::strlen(c.unit), std::chrono::seconds(60)));
        {
            HttpLock lock = http_lock();
            const std::int64_t before = request_bytes_received(lock, r);
            go->store(true);
            // Only a bound for a transfer that never grows; no time is measured.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (request_bytes_received(lock, r) < before + GROWTH &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_GE(request_bytes_received(lock, r), before + GROWTH)
                << "the body stopped while the lock was held";
        }
        request_cancel(r);
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(60)));
    }
}

// A cancelled or failed transfer frees what it received: the body's room goes with it.
TEST_F(ResponseTest, CancelledOrFailedTransfersFreeTheirBody) {
    constexpr std::size_t SENT = std::size_t(48) << 20;
    struct Case {
        const char* name;
        bool cancel;
        const char* text_start;
    };
    const Case cases[] = {{"cancelled", true, "Request cancelled"},
                          {"broken off", false, "Transferred a partial file: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer raw = body_server(head_with_length("text/plain", 2 * SENT), SENT, c.cancel);
        Request r;
        r.url = raw.base() + "/big";
        send(r);
        if (c.cancel) {
            ASSERT_TRUE(wait_for_bytes(r, SENT));
            request_cancel(r);
        }
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(20)));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data.rfind(c.text_start, 0), 0u) << r.response.data.substr(0, 80);
        EXPECT_LT(r.response.data.capacity(), std::size_t(64) << 10);
        EXPECT_LT(r.transfer->staged.capacity(), 1024u);
        EXPECT_TRUE(r.transfer->blocks.empty());
        EXPECT_EQ(request_bytes_received(lock, r),
                  static_cast<std::int64_t>(r.response.data.size()));
    }
}

// Memory that runs out while a body arrives fails that transfer, with a text, and nothing
// else: the poll thread goes on with the next one.
TEST_F(ResponseTest, RunningOutOfMemoryFailsOnlyThatTransfer) {
    if (!allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns operator new";
    const std::string body(32 << 20, 'x');  // made before allocations start to fail
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    RawServer raw([&](int fd, const std::string&) {
        if (send_all(fd, head)) send_all(fd, body);
    });
    Request big;
    big.url = raw.base() + "/big";
    fail_allocations_above(std::size_t(4) << 20);  // the body's room cannot be had
    send_and_wait(big);
    fail_allocations_above(0);
    {
        HttpLock lock = http_lock();
        EXPECT_EQ(big.status, RequestStatus::Error);
        EXPECT_EQ(big.response.data, "Not enough memory for the response");
        EXPECT_FALSE(holds_handles(big));
    }
    Request next;
    next.url = url("/json");
    send_and_wait(next);
    EXPECT_EQ(next.status, RequestStatus::Success);
}

TEST_F(ResponseTest, UrlBeyondLibcurlsLimitIsAnError) {
    Request r;
    r.url = url("/rec/") + std::string(8'000'001, 'a');
    send(r);
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data, curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
    EXPECT_FALSE(holds_handles(r));
}

TEST_F(ResponseTest, ConnectionRefused) {
    RawServer* gone = new RawServer([](int, const std::string&) {});
    const std::string base = gone->base();
    delete gone;
    Request r;
    r.url = base;
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data.rfind("Couldn't connect to server: ", 0), 0u) << r.response.data;
}

}  // namespace
}  // namespace tf::test

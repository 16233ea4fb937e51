// What a hostile server cannot make a transfer do: compressed bodies that inflate to far more
// than they weigh stop at the memory limit, at the time-out and at a cancel, whatever the
// encoding, and free what they made; redirects stop after twenty.
#include <curl/curl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/http/sse.h"
#include "base/background_release.h"
#include "bench/bench_proc.h"
#include "tests/app/http/bombs.h"
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;
constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
// Whether the process's memory shows what the program holds: a sanitizer's shadow memory
// grows with it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MEMORY_MEASURABLE = false;
#else
constexpr bool MEMORY_MEASURABLE = true;
#endif

// The bytes the program holds on the heap, whatever stays resident of what it freed.
std::uint64_t heap_bytes_in_use() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// The libcurl feature that decodes an encoding ("gzip, gzip" needs zlib).
int feature_of(std::string_view encoding) {
    if (encoding.rfind("br", 0) == 0) return CURL_VERSION_BROTLI;
    if (encoding.rfind("zstd", 0) == 0) return CURL_VERSION_ZSTD;
    if (encoding.empty()) return 0;
    return CURL_VERSION_LIBZ;
}

bool decodable(std::string_view encoding) {
    const int feature = feature_of(encoding);
    return feature == 0 || (curl_version_info(CURLVERSION_NOW)->features & feature) != 0;
}

std::string head_of(std::string_view content_type, std::string_view encoding) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(content_type) + "\r\n";
    if (!encoding.empty()) head += "Content-Encoding: " + std::string(encoding) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

// A server that sends `body` after the head, its end marked by closing the connection.
std::unique_ptr<RawServer> finite_server(std::string head, std::string body) {
    return std::make_unique<RawServer>(
        [head = std::move(head), body = std::move(body)](int fd, const std::string&) {
            if (send_all(fd, head)) send_all(fd, body);
        });
}

// A server whose body never ends: the bomb's segments, one after another, until the client
// goes (or, bounded, after 1 TiB of units or a minute). `finished` tells whether it got to the
// end by itself.
std::unique_ptr<RawServer> endless_server(std::string head, const RepeatedBomb& bomb,
                                          std::atomic<bool>* finished = nullptr) {
    return std::make_unique<RawServer>(
        [head = std::move(head), &bomb, finished](int fd, const std::string&) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            const std::size_t most = static_cast<std::size_t>(1024 * GiB / bomb.unit_size());
            bool ok = send_all(fd, head) && send_all(fd, bomb.head());
            for (std::size_t i = 1; ok && i < most && std::chrono::steady_clock::now() < until; ++i)
                ok = send_all(fd, bomb.segment());
            if (ok && finished) finished->store(true);
        });
}

// Runs `check` for each encoding whose reads inflate without a pause (gzip, zstd), with an
// endless server of a compressed 16 MiB run of zeros and the flag it sets when it got to the
// end by itself.
void for_each_endless_inflation(
    const std::function<void(const RawServer& server, const std::atomic<bool>& finished)>& check) {
    for (const char* encoding : {"gzip", "zstd"}) {
        SCOPED_TRACE(encoding);
        if (!decodable(encoding)) {
            ADD_FAILURE() << "the linked libcurl cannot decode " << encoding;
            continue;
        }
        const RepeatedBomb bomb(encoding, std::string(16 * MiB, '\0'));
        ASSERT_TRUE(bomb.ok());
        std::atomic<bool> finished{false};
        const auto server =
            endless_server(head_of("application/octet-stream", encoding), bomb, &finished);
        check(*server, finished);
    }
}

// 1 MiB of text/event-stream: "data: x" events.
std::string event_unit() {
    std::string unit;
    const std::string event = "data: x\n\n";
    while (unit.size() + event.size() <= MiB) unit += event;
    return unit;
}

class LimitsTest : public HttpTest {
protected:
    void TearDown() override {
        http_set_response_memory_limit(0);
        HttpTest::TearDown();
    }

    // After a run that did not succeed: nothing of what arrived is kept by the transfer, and
    // the response holds only `text`.
    void expect_freed(const Request& r, const std::string& text) {
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, text);
        EXPECT_LT(r.response.data.capacity(), std::size_t(64) << 10);
        EXPECT_TRUE(r.response.pretty_data.empty());
        EXPECT_TRUE(r.response.sse_events.empty());
        EXPECT_FALSE(holds_handles(r));
        EXPECT_TRUE(r.transfer->blocks.empty());
        EXPECT_LT(r.transfer->staged.capacity(), 1024u);
        EXPECT_LT(r.transfer->room.capacity(), 1024u);
    }

    const std::string zeros_ = std::string(MiB, '\0');
};

// Decoded bytes are body bytes: a body that would pass the limit ends with the reason where
// the status is shown and once for a toast, whatever its encoding (or none); one that stays
// below it arrives whole. Nothing else is touched: the next request goes as usual.
TEST_F(LimitsTest, BodiesPastTheMemoryLimitStopWithTheReason) {
    config_.timeout_ms = 0;  // only the limit ends them
    http_set_response_memory_limit(16 * MiB);
    const std::string too_large = "Response too large to keep in memory: more than 16.0 MB";
    for (const char* encoding : {"gzip", "deflate", "br", "zstd", "gzip, gzip", ""}) {
        SCOPED_TRACE(std::string("encoding: ") + encoding);
        if (!decodable(encoding)) {
            ADD_FAILURE() << "the linked libcurl cannot decode " << encoding;
            continue;
        }
        for (const std::size_t units : {std::size_t(8), std::size_t(24)}) {
            SCOPED_TRACE(std::to_string(units) + " MiB of zeros");
            std::string body = *encoding ? compressed_bomb(encoding, zeros_, units)
                                         : std::string(units * MiB, '\0');
            ASSERT_FALSE(body.empty());
            if (*encoding) {
                ASSERT_LT(body.size(), units * MiB / 100);
            }
            const auto server =
                finite_server(head_of("application/octet-stream", encoding), std::move(body));
            Request r;
            r.id.value = 4200 + units;
            r.url = server->base() + "/bomb";
            http_take_failures();
            send_and_wait(r, std::chrono::seconds(120));
            if (units * MiB < 16 * MiB) {
                HttpLock lock = http_lock();
                ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data.substr(0, 200);
                EXPECT_EQ(r.response.data.size(), units * MiB);
                EXPECT_EQ(r.response.data.find_first_not_of('\0'), std::string::npos);
                continue;
            }
            expect_freed(r, too_large);
            EXPECT_EQ(r.response.failure, too_large);
            const std::vector<TransferFailure> failures = http_take_failures();
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].request_id, r.id);
            EXPECT_EQ(failures[0].reason, too_large);
        }
    }
    Request next;
    next.url = shared_server().base() + "/json";
    send_and_wait(next, std::chrono::seconds(120));
    EXPECT_EQ(next.status, RequestStatus::Success);
}

// An event stream's events count with its body: a gzip'd stream of small events that would
// pass the limit ends with the reason, its body and events freed.
TEST_F(LimitsTest, AGzippedEventStreamPastTheLimitStops) {
    http_set_response_memory_limit(16 * MiB);
    std::string body = compressed_bomb("gzip", event_unit(), 16);
    ASSERT_FALSE(body.empty());
    const auto server = finite_server(head_of("text/event-stream", "gzip"), std::move(body));
    Request r;
    r.url = server->base() + "/events";
    send_and_wait(r, std::chrono::seconds(120));
    expect_freed(r, "Response too large to keep in memory: more than 16.0 MB");
}

// The limit counts what a stream's events really hold, not only their texts' sizes: a gzip'd
// stream of small events, each text just too long to live inside its own object, stops at
// the limit with the reason a body gets, and the process has grown by about the limit at
// most (the list's blocks, each text's allocation and spare room, and the shown body with
// its room count). Counted by sizes alone the same stream completed, holding about twice
// the limit.
TEST_F(LimitsTest, SmallEventsStopWhereTheirMemoryReallyReachesTheLimit) {
    constexpr std::uint64_t LIMIT = 64 * MiB;
    http_set_response_memory_limit(LIMIT);
    const std::string event =
        "event:" + std::string(16, 't') + "\ndata:" + std::string(16, 'd') + "\n\n";
    std::string unit;
    while (unit.size() + event.size() <= MiB) unit += event;
    // 19 MiB of such events: about 430,000 of them.
    std::string body = compressed_bomb("gzip", unit, 19);
    ASSERT_FALSE(body.empty());
    ASSERT_LT(body.size(), 200u * 1024);
    const auto server = finite_server(head_of("text/event-stream", "gzip"), std::move(body));
    Request r;
    r.url = server->base() + "/events";
    const long before_kib = bench::status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak (VmHWM) from here
    send_and_wait(r, std::chrono::seconds(120));
    const long peak_kib = bench::status_kib("VmHWM");
    ASSERT_GT(before_kib, 0);
    ASSERT_GT(peak_kib, 0);
    const std::uint64_t growth = static_cast<std::uint64_t>(peak_kib - before_kib) * 1024;
    if (MEMORY_MEASURABLE) {
        EXPECT_LE(growth, LIMIT + LIMIT / 8) << growth / MiB << " MiB";
    }
    {
        HttpLock lock = http_lock();
        ASSERT_EQ(r.status, RequestStatus::Error)
            << "completed with " << r.response.sse_events.size() << " events";
    }
    expect_freed(r, "Response too large to keep in memory: more than 64.0 MB");
}

// Every shape of stream stops within the limit: one of empty events or of comments lists no
// event and is all body, whose room grows beside the old body; one of small events is mostly
// its list. Each peaks at the limit and a little more, never half as much again, and what it
// held is freed once it stopped (on the releasing thread, which then trims the heap), not kept
// for the rest of the run. Freed is read from the allocator's bytes in use: how much of the
// freed memory stays resident is the allocator's choice, which its history decides (the top
// of a thread's heap is not trimmed once its threshold has grown past the heap's size).
TEST_F(LimitsTest, EveryStreamStopsWithinTheLimitAndGivesItsMemoryBack) {
    constexpr std::uint64_t LIMIT = 64 * MiB;
    http_set_response_memory_limit(LIMIT);
    const struct {
        const char* name;
        std::string event;
    } shapes[] = {
        {"empty events", "event: \ndata: \n\n"},
        {"comments", ": keep-alive\n"},
        {"small events", "data: x\n\n"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string unit;
        while (unit.size() + shape.event.size() <= MiB) unit += shape.event;
        std::string body = compressed_bomb("gzip", unit, 160);  // 160 MiB of stream
        ASSERT_FALSE(body.empty());
        const auto server = finite_server(head_of("text/event-stream", "gzip"), std::move(body));
        Request r;
        r.url = server->base() + "/events";
        background_release_flush();
        const std::uint64_t trims_before = release_counts().trims;
        const std::uint64_t in_use_before = heap_bytes_in_use();
        const long before_kib = bench::status_kib("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak (VmHWM) from here
        send_and_wait(r, std::chrono::seconds(120));
        expect_freed(r, "Response too large to keep in memory: more than 64.0 MB");
        const long peak_kib = bench::status_kib("VmHWM");
        if (MEMORY_MEASURABLE) {
            const std::uint64_t growth = static_cast<std::uint64_t>(peak_kib - before_kib) * 1024;
            EXPECT_LE(growth, LIMIT + LIMIT / 10) << growth / MiB << " MiB";
        }
        // The poll thread hands what the stream held to the releasing thread after the end is
        // published: waited for until freed and trimmed (the time only a guard against a hang).
        const auto kept = [&] {
            const std::uint64_t in_use = heap_bytes_in_use();
            return in_use > in_use_before ? in_use - in_use_before : 0;
        };
        const auto hang_guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < hang_guard) {
            background_release_flush();
            if (release_counts().trims > trims_before && (!MEMORY_MEASURABLE || kept() < LIMIT / 8))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(release_counts().trims, trims_before);
        if (MEMORY_MEASURABLE) {
            EXPECT_LT(kept(), LIMIT / 8) << kept() / MiB << " MiB kept";
        }
    }
}

// A body whose every read inflates for longer than the time-out still ends at the time-out,
// as libcurl words its own: seen while it inflates, not only between reads. Without that the
// limit, reached seconds later, would end it.
TEST_F(LimitsTest, TheTimeOutStopsABodyWhileItInflates) {
    config_.timeout_ms = 100;
    http_set_response_memory_limit(3 * GiB);
    for_each_endless_inflation([&](const RawServer& server, const std::atomic<bool>&) {
        Request r;
        r.url = server.base() + "/endless";
        send_and_wait(r, std::chrono::seconds(120));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.failure, "Timeout was reached");
        EXPECT_EQ(r.response.data.rfind("Timeout was reached: Operation timed out after", 0), 0u)
            << r.response.data.substr(0, 200);
        EXPECT_LT(r.response.data.capacity(), std::size_t(64) << 10);
        EXPECT_TRUE(r.transfer->blocks.empty());
    });
}

// Cancel ends a body that inflates without a pause, before the limit would: the write path
// sees it. What arrived is freed.
TEST_F(LimitsTest, CancelStopsABodyWhileItInflates) {
    config_.timeout_ms = 0;
    http_set_response_memory_limit(3 * GiB);
    for_each_endless_inflation([&](const RawServer& server, const std::atomic<bool>& finished) {
        Request r;
        r.url = server.base() + "/endless";
        send(r);
        // Well inside an inflation that has no pause.
        ASSERT_TRUE(wait_for_bytes(r, 64 * MiB, std::chrono::seconds(60)));
        request_cancel(r);
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(60)));
        expect_freed(r, "Request cancelled");
        EXPECT_FALSE(finished.load());
    });
}

// A gzip'd event stream has no time-out, but a cancel ends it while it inflates, keeping the
// events it received, as any cancelled stream does.
TEST_F(LimitsTest, CancelStopsAGzippedEventStreamWhileItInflates) {
    config_.timeout_ms = 0;
    http_set_response_memory_limit(2 * GiB);
    const RepeatedBomb bomb("gzip", event_unit());
    ASSERT_TRUE(bomb.ok());
    std::atomic<bool> finished{false};
    const auto server = endless_server(head_of("text/event-stream", "gzip"), bomb, &finished);
    Request r;
    r.url = server->base() + "/events";
    send(r);
    ASSERT_TRUE(wait_until(
        r, [](const Request& q) { return q.response.sse_events.size() >= 100'000; },
        std::chrono::seconds(60)));
    request_cancel(r);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(60)));
    EXPECT_FALSE(finished.load());
    HttpLock lock = http_lock();
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data.find("Request cancelled"), std::string::npos);
    ASSERT_GE(r.response.sse_events.size(), 100'000u);
    EXPECT_EQ(r.response.sse_events, sse_parse_events(r.response.data));
    // The time and the bytes up to the cancel, as any cancelled run keeps them.
    EXPECT_GT(r.response.time.total, 0);
    EXPECT_EQ(r.response.size, static_cast<std::int64_t>(r.response.data.size()));
    EXPECT_FALSE(holds_handles(r));
}

// Cancel in the middle of a long line that the server stops sending: the connection closes
// at once even while the main thread holds the lock, as a frame that draws the stream does,
// and the poll thread has nothing to read; once the lock is free the run ends as cancelled,
// a stream keeping what it received. The close does not wait for the lock.
TEST_F(LimitsTest, CancelClosesTheConnectionMidLineWhileTheLockIsHeld) {
    config_.timeout_ms = 0;
    const std::string value(8 * MiB, 'x');
    const std::string sent = "event: " + value;  // no line end: the line goes on
    for (const bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "event stream" : "body");
        std::atomic<bool> gone{false};
        const std::string head =
            stream ? head_of("text/event-stream", "")
                   : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(2 * sent.size()) + "\r\n\r\n";
        RawServer server([&](int fd, const std::string&) {
            if (!send_all(fd, head) || !send_all(fd, sent)) return;
            // Waits for the client to close, a minute at most.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            char buf[256];
            while (std::chrono::steady_clock::now() < until) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) == 1 && ::recv(fd, buf, sizeof buf, 0) <= 0) {
                    gone.store(true);
                    return;
                }
            }
        });
        Request r;
        r.url = server.base() + "/line";
        send(r);
        ASSERT_TRUE(wait_for_bytes(r, sent.size(), std::chrono::seconds(60)));
        request_cancel(r);
        {
            const HttpLock held = http_lock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!gone.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(gone.load());
        }
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(60)));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_FALSE(r.cancel_requested);
        EXPECT_FALSE(holds_handles(r));
        if (stream) {
            EXPECT_EQ(r.response.data, sent);
            ASSERT_EQ(r.response.sse_events.size(), 1u);
            EXPECT_EQ(r.response.sse_events[0], (SseEvent{value, ""}));
            EXPECT_EQ(r.response.pretty_data.str(), "[event:" + value + "]\n\n");
        } else {
            EXPECT_EQ(r.response.data, "Request cancelled");
        }
    }
}

// A server that redirects for ever: libcurl follows twenty redirects and then stops with the
// reason; twenty and a final answer still arrive; not followed, the redirect itself is shown.
TEST_F(LimitsTest, RedirectsStopAfterTwenty) {
    struct Case {
        bool follow;
        int redirects;  // before the final answer; -1: for ever
        std::size_t requests;
        RequestStatus status;
        const char* data;
    };
    const Case cases[] = {
        {true, -1, 21, RequestStatus::Error, "Too many redirects (more than 20)"},
        {true, 20, 21, RequestStatus::Success, "done"},
        {true, 21, 21, RequestStatus::Error, "Too many redirects (more than 20)"},
        {false, -1, 1, RequestStatus::Success, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.redirects) + (c.follow ? " followed" : " not followed"));
        RawServer server([&](int fd, const std::string& request) {
            // "GET /hop/N HTTP/1.1": hop N redirects to hop N + 1.
            const int n = std::atoi(request.c_str() + request.find("/hop/") + 5);
            if (c.redirects >= 0 && n >= c.redirects) {
                send_all(fd,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                         "Connection: close\r\n\r\ndone");
                return;
            }
            send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(n + 1) +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        config_.follow_redirects = c.follow;
        Request r;
        r.id.value = 4300;
        r.url = server.base() + "/hop/0";
        http_take_failures();
        send_and_wait(r, std::chrono::seconds(120));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.response.data, c.data);
        EXPECT_EQ(server.requests().size(), c.requests);
        if (c.status == RequestStatus::Error) {
            EXPECT_EQ(r.response.failure, c.data);
            const std::vector<TransferFailure> failures = http_take_failures();
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].reason, c.data);
        }
    }
}

}  // namespace
}  // namespace tf::test

// Requests freed while their transfer runs, shutdown with transfers running, start-up
// failures.
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/http/cookies.h"
#include "base/background_release.h"
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

class LifecycleTest : public HttpTest {
protected:
    void TearDown() override {
        tabs_.clear();
        HttpTest::TearDown();
    }
    std::string url(const char* path) { return shared_server().base() + path; }
    std::vector<TabItem> tabs_;
};

TEST_F(LifecycleTest, ClosingTheTabMidTransfer) {
    TabItem tab;
    tab.kind = TabKind::Request;
    tab.request = std::make_unique<Request>();
    tab.request->url = url("/slow");
    tabs_.push_back(std::move(tab));
    Request& r = *tabs_[0].request;
    send(r);
    ASSERT_TRUE(wait_for_bytes(r, 1));
    const auto t0 = std::chrono::steady_clock::now();
    tabs_.clear();  // frees the request: its transfer is detached first
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    Request next;
    next.url = url("/json");
    send_and_wait(next);
    EXPECT_EQ(next.status, RequestStatus::Success);
}

TEST_F(LifecycleTest, FreeingRequestsAtEveryMomentOfTheirTransfer) {
    // Freed right after the send (still queued or just added), while the body arrives, and
    // right as the response completes.
    for (int i = 0; i < 30; ++i) {
        auto r = std::make_unique<Request>();
        r->url = url(i % 2 ? "/json" : "/slow");
        send(*r);
        if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300 * i));
        r.reset();
    }
    Request after;
    after.url = url("/json");
    send_and_wait(after);
    EXPECT_EQ(after.status, RequestStatus::Success);
}

// Sending again over a response of many events (a long stream that ended) empties it at
// once and lets the old events go on the releasing thread, not in the frame that sent.
TEST_F(LifecycleTest, SendingAgainLetsTheOldResponseGoOffThisThread) {
    Request r;
    r.url = url("/json");
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success);
    r.response.sse_events.resize(200'000, SseEvent{"message", "x"});
    const std::uint64_t generation = r.response.generation;
    background_release_flush();
    const std::uint64_t before = release_counts().released;
    send(r);
    {
        HttpLock lock = http_lock();
        EXPECT_GT(r.response.generation, generation);
    }
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(10)));
    EXPECT_EQ(r.status, RequestStatus::Success);
    EXPECT_TRUE(r.response.sse_events.empty());
    background_release_flush();
    EXPECT_EQ(release_counts().released - before, 1u);
}

TEST_F(LifecycleTest, MovingAnIdleRequestKeepsItUsable) {
    Request a;
    a.url = url("/json");
    send_and_wait(a);
    Request b(std::move(a));
    send_and_wait(b);
    EXPECT_EQ(b.status, RequestStatus::Success);
}

TEST_F(LifecycleTest, ShutdownWithTransfersRunning) {
    auto slow = std::make_unique<Request>();
    slow->url = url("/slow");
    auto queued = std::make_unique<Request>();
    queued->url = url("/slow");
    send(*slow);
    ASSERT_TRUE(wait_for_bytes(*slow, 1));
    send(*queued);

    const auto t0 = std::chrono::steady_clock::now();
    http_cleanup();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(holds_handles(*slow));
    EXPECT_FALSE(holds_handles(*queued));
    slow.reset();
    queued.reset();

    // Without the poll thread a send ends at once instead of running for ever.
    Request orphan;
    orphan.url = url("/json");
    send(orphan);
    EXPECT_EQ(orphan.status, RequestStatus::Error);
    EXPECT_EQ(orphan.response.data, "HTTP is not started");

    std::string error;
    ASSERT_TRUE(http_start(nullptr, &error)) << error;
    send_and_wait(orphan);
    EXPECT_EQ(orphan.status, RequestStatus::Success);
}

TEST_F(LifecycleTest, StartingTwiceIsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(http_start(nullptr, &error));
    EXPECT_EQ(error, "HTTP is already started");
    Request r;
    r.url = url("/json");
    send_and_wait(r);  // the running poll thread is untouched
    EXPECT_EQ(r.status, RequestStatus::Success);
}

// With nothing running the poll thread sleeps until a send (or a cancel, a detach, the
// shutdown) wakes it: it makes no turns of its own.
TEST_F(LifecycleTest, AnIdlePollThreadMakesNoTurns) {
    bool still = false;
    for (int i = 0; i < 10 && !still; ++i) {  // what earlier tests left may still be ending
        const std::uint64_t before = http_poll_turns();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        still = http_poll_turns() == before;
    }
    EXPECT_TRUE(still);
    const std::uint64_t before = http_poll_turns();
    Request r;
    r.url = url("/json");
    send_and_wait(r);
    EXPECT_GT(http_poll_turns(), before);
}

// The mediator's clock stamps the start times, and every outcome and chunk wakes the main
// thread through it.
class RecordingMediator final : public HttpMediator {
public:
    std::int64_t now_ns() override { return 123456789; }
    void wake_main_thread() override { wakes.fetch_add(1); }
    std::atomic<int> wakes{0};
};

TEST_F(LifecycleTest, StartTimesFollowTheClock) {
    RecordingMediator mediator;
    http_cleanup();
    std::string error;
    ASSERT_TRUE(http_start(&mediator, &error)) << error;
    Request r;
    r.id.value = 9;
    r.url = url("/slow");
    send(r);
    {
        HttpLock lock = http_lock();
        EXPECT_EQ(request_start_time(lock, r.id), 123456789);
    }
    ASSERT_TRUE(wait_for_bytes(r, 1));
    EXPECT_GE(mediator.wakes.load(), 1);  // the body grew
    const int before = mediator.wakes.load();
    request_cancel(r);
    ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(5)));
    http_cleanup();  // the poll thread has ended: every wake it made is counted
    EXPECT_GT(mediator.wakes.load(), before);  // the outcome
    ASSERT_TRUE(http_start(nullptr, &error)) << error;
}

}  // namespace
}  // namespace tf::test

namespace tf::test {
namespace {

// Holds every body's formatter at its start until opened. The formatters keep its state
// alive (through their copy of the gate) for as long as they use it.
class FormatGate {
public:
    FormatGate() : state_(std::make_shared<State>()) {
        http_set_format_gate([state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~FormatGate() {
        open();
        http_set_format_gate(nullptr);
    }
    bool wait_for_waiting(int n) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return state_->waiting >= n; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->waiting;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

// A JSON body of `bytes` bytes.
std::string sized_json_url(std::size_t bytes) {
    return shared_server().base() + "/json-of-size/" + std::to_string(bytes);
}

// A large body is formatted off the poll thread: while one is being formatted, other
// transfers finish, and a cancel or a closed tab takes effect at once; what the formatter
// made is then dropped.
TEST_F(LifecycleTest, FormattingGoesOnBesideOtherTransfersAndCancels) {
    Request held;
    held.url = sized_json_url(FORMAT_THREAD_MIN_BYTES);
    tabs_.emplace_back();
    tabs_[0].kind = TabKind::Request;
    tabs_[0].request = std::make_unique<Request>();
    tabs_[0].request->url = sized_json_url(FORMAT_THREAD_MIN_BYTES);
    {
        FormatGate gate;
        send(held);
        send(*tabs_[0].request);
        ASSERT_TRUE(gate.wait_for_waiting(2));  // both arrived whole, both being formatted
        {
            HttpLock lock = http_lock();
            EXPECT_EQ(held.status, RequestStatus::Running);
        }
        // The poll thread goes on meanwhile: a new transfer runs and ends (its formatter
        // waits at the gate too, so only its arrival can be seen) ...
        Request other;
        other.url = url("/slow");
        config_.timeout_ms = 300;
        send(other);
        ASSERT_TRUE(http_wait_for_request(other, std::chrono::seconds(10)));
        EXPECT_EQ(other.status, RequestStatus::Error);
        // ... and a cancel or a closed tab is not held back by the formatting.
        request_cancel(held);
        ASSERT_TRUE(http_wait_for_request(held, std::chrono::seconds(10)));
        tabs_.clear();
        HttpLock lock = http_lock();
        EXPECT_EQ(held.status, RequestStatus::Error);
        EXPECT_EQ(held.response.data, "Request cancelled");
        EXPECT_FALSE(holds_handles(held));
    }
    // The gate opened: the formatters end and drop what they made.
    Request after;
    after.url = url("/json");
    send_and_wait(after);
    EXPECT_EQ(after.status, RequestStatus::Success);
    HttpLock lock = http_lock();
    EXPECT_EQ(held.status, RequestStatus::Error);
    EXPECT_EQ(held.response.data, "Request cancelled");
    EXPECT_TRUE(held.response.pretty_data.empty());
}

// Only a large body gets a formatter thread: a smaller one is formatted by the poll thread
// at once (a thread's start and hand-over would cost every transfer more than the
// formatting), so a shut gate never holds it.
TEST_F(LifecycleTest, OnlyALargeBodyIsFormattedOnAThreadOfItsOwn) {
    struct Case {
        std::size_t bytes;
        bool own_thread;
    };
    for (const Case c : {Case{2, false}, Case{FORMAT_THREAD_MIN_BYTES - 1, false},
                         Case{FORMAT_THREAD_MIN_BYTES, true}}) {
        SCOPED_TRACE(c.bytes);
        FormatGate gate;
        Request r;
        r.url = sized_json_url(c.bytes);
        send(r);
        if (c.own_thread) {
            ASSERT_TRUE(gate.wait_for_waiting(1));
            {
                HttpLock lock = http_lock();
                EXPECT_EQ(r.status, RequestStatus::Running);
            }
            gate.open();
        }
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(10)));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Success);
        EXPECT_EQ(r.response.data.size(), c.bytes);
        EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
        EXPECT_EQ(gate.waiting(), c.own_thread ? 1 : 0);
    }
}

// Reads one request without a body from `fd` (a minute at most); false when none came.
bool read_request(int fd) {
    std::string request;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        request.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// A cancel closes the connection at once, whatever the poll thread is busy with: here it
// waits for the workspace's cookie jar (held by this thread) to take a cookie of the response,
// and still the server sees the connection go; once the jar is free the run ends as
// cancelled: the close does not wait until the poll thread gets to the cancel. The same for
// a run on a connection kept from an earlier run, for which libcurl opens no socket.
TEST_F(LifecycleTest, ACancelClosesTheConnectionWhileThePollThreadIsBusy) {
    config_.timeout_ms = 0;
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "a kept connection" : "a new connection");
        std::shared_ptr<CookieJar> jar = cookie_jar_create(ulid_generate());
        ASSERT_TRUE(jar);
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        std::atomic<int> connections{0};
        std::atomic<bool> streamed_on_first{false};
        std::atomic<bool> gone{false};
        RawServer server([&](int fd, const std::string&) {
            const int connection = ++connections;
            if (kept) {
                // The first request is answered whole and the connection kept for the next.
                if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") ||
                    !read_request(fd)) {
                    return;
                }
            }
            streamed_on_first.store(connection == 1);
            if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n")) return;
            {
                std::unique_lock lock(m);
                cv.wait_for(lock, std::chrono::seconds(30), [&] { return go; });
            }
            if (!send_all(fd, "Set-Cookie: a=b\r\n\r\nevent: " + std::string(1 << 20, 'x'))) {
                gone.store(true);
                return;
            }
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
        if (kept) {
            Request first;
            first.url = server.base() + "/first";
            send_request(first, SendContext{config_, &env_, jar.get()});
            ASSERT_TRUE(http_wait_for_request(first, std::chrono::seconds(10)));
            ASSERT_EQ(first.status, RequestStatus::Success);
        }
        Request r;
        r.url = server.base() + "/line";
        send_request(r, SendContext{config_, &env_, jar.get()});
        ASSERT_TRUE(wait_until(r, [](const Request& q) { return !q.response.headers.empty(); }));
        ASSERT_TRUE(streamed_on_first.load()) << "the stream did not come on the first connection";
        {
            std::unique_lock jar_held(jar->mutex);
            {
                std::lock_guard lock(m);
                go = true;
            }
            cv.notify_all();
            // The poll thread reads the cookie line and waits for the jar meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            request_cancel(r);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!gone.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(gone.load());
        }
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(60)));
        HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_FALSE(holds_handles(r));
    }
}

}  // namespace
}  // namespace tf::test

// The poll thread that drives libcurl, and the main thread's side of the transfers.
//
// Sections: the shared state and its lock; cancelling and the request queue; the poll
// thread, start and stop; the main thread's side; the transfers' lifetime. The body while it
// arrives and libcurl's body callbacks are in poll_callbacks.cpp, the end of a run in
// poll_finish.cpp, headers in poll_headers.cpp, the sockets of runs in transfer_sockets.cpp;
// what they share in poll_internal.h.

#include "app/http/poll.h"

#include <curl/curl.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/http/curl_library.h"
#include "app/http/poll_internal.h"
#include "app/http/pretty.h"
#include "app/http/transfer.h"
#include "base/background_release.h"
#include "base/held_memory.h"
#include "base/log.h"

namespace tf {

// ---- The shared state and its lock ------------------------------------------------------

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

HttpGlobals& globals() {
    static HttpGlobals* g = new HttpGlobals;
    return *g;
}

namespace {

// The lock as the main thread takes it: announced, so that the poll thread gives way. Once
// announced, the poll thread only finishes a critical section of a few microseconds, so
// the main thread spins for it a little before it sleeps: on a busy machine a thread put
// to sleep may wait many milliseconds to run again.
HttpLock main_thread_lock(HttpGlobals& g) {
    g.main_waiting.fetch_add(1);
    HttpLock lock(g.mutex, std::try_to_lock);
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < spin_until) {
        for (int i = 0; i < 64 && !lock.try_lock(); ++i) {
        }
    }
    if (!lock.owns_lock()) lock.lock();
    g.main_waiting.fetch_sub(1);
    return lock;
}

}  // namespace

bool main_thread_waiting(const HttpGlobals& g) {
    return g.main_waiting.load() > 0;
}

void wake_main_thread(HttpGlobals& g) {
    if (g.mediator) g.mediator->wake_main_thread();
}

// ---- Cancelling and the request queue ---------------------------------------------------

namespace {

// The time and the bytes of a run up to its cancel, as they were shown while it ran. Lock
// held.
void keep_measures_of_cancelled_run(HttpGlobals& g, Transfer* t) {
    Request& r = *t->request;
    if (r.status != RequestStatus::Running) return;
    const auto start = g.request_start_times.find(r.id);
    r.response.time.total =
        start != g.request_start_times.end() && t->cancel_asked_ns >= 0
            ? std::max<std::int64_t>(t->cancel_asked_ns - start->second, 0) / 1000
            : 0;
    r.response.size = std::max<std::int64_t>(t->received.load(),
                                             static_cast<std::int64_t>(r.response.data.size()));
}

// Whether a cancel of `t` is left to end_stream_cancel, after the lock: a running event
// stream, which keeps what it received. Lock held.
bool is_running_stream(const Transfer* t) {
    return t->kind == ResponseContentKind::EventStream && t->phase == Transfer::Phase::Attached &&
           t->request->status == RequestStatus::Running && t->handles.easy;
}

}  // namespace

void cancel_transfer(HttpGlobals& g, Transfer* t, std::vector<std::string>& freed) {
    Request& r = *t->request;
    r.cancel_requested = false;
    keep_measures_of_cancelled_run(g, t);
    if (t->phase == Transfer::Phase::Formatting && r.status == RequestStatus::Running) {
        // The body is being formatted: its formatter is told to stop and drops what it has.
        t->job->abandoned.store(true);
        r.response.over_plaintext = t->job->plaintext;
        t->job.reset();
        freed.push_back(std::exchange(r.response.data, t->cancelled_text));
        r.response.status_code = 0;
        ++r.response.generation;
        r.status = RequestStatus::Error;
        g.request_start_times.erase(r.id);
        transfer_let_go(g, t);
        return;
    }
    if (r.status != RequestStatus::Running || !t->handles.easy) return;
    r.response.over_plaintext = over_plaintext(t->handles.easy.get());
    curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
    const TransferHandles released = transfer_release(*t);
    mark_jar_dirty(released);
    // What arrived goes, with its room: a cancelled body is never shown.
    freed.push_back(std::exchange(r.response.data, t->cancelled_text));
    freed.push_back(std::move(t->staged));
    for (std::string& block : t->blocks) freed.push_back(std::move(block));
    t->blocks.clear();
    t->blocks_size = 0;
    r.response.status_code = 0;
    ++r.response.generation;
    r.status = RequestStatus::Error;
    g.request_start_times.erase(r.id);
    transfer_let_go(g, t);
}

namespace {

// Ends a run still waiting for its body, as cancelled. Main thread, lock held.
void end_waiting_run(HttpGlobals& g, Transfer& t) {
    Request& r = *t.request;
    t.cancel_asked_ns = g.mediator ? g.mediator->now_ns() : steady_now_ns();
    keep_measures_of_cancelled_run(g, &t);
    t.phase = Transfer::Phase::Idle;
    transfer_release(t);  // nothing was handed to libcurl's multi handle
    r.cancel_requested = false;
    r.response.data = t.cancelled_text;
    r.response.status_code = 0;
    ++r.response.generation;
    r.status = RequestStatus::Error;
    g.request_start_times.erase(r.id);
}

}  // namespace

void end_stream_cancel(HttpGlobals& g, Transfer* t) {
    Request& r = *t->request;
    // The connection goes first, before the work on what arrived and without the lock: the
    // server sees the end at once, whatever a frame holds, and nothing more arrives.
    const bool plaintext = over_plaintext(t->handles.easy.get());
    curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
    mark_jar_dirty(transfer_release(*t));
    std::string pretty;
    try {
        publish_staged_body(g, *t);
        // What the feed still holds goes before the text is made, as the old copy of the open
        // event went with the last publish: the text takes that memory rather than fresh
        // pages, each of which costs a fault.
        t->sse.reset();
        prettify_sse_events(r.response.sse_events, pretty);
    } catch (const std::bad_alloc&) {
        std::string().swap(pretty);  // the events stay, without their text
    }
    t->sse.reset();  // freed before the lock, when the text could not be made
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        transfer_let_go(g, t);
        return;
    }
    r.cancel_requested = false;
    keep_measures_of_cancelled_run(g, t);
    r.response.over_plaintext = plaintext;
    r.response.pretty_data = std::move(pretty);
    ++r.response.generation;
    r.status = RequestStatus::Error;
    g.request_start_times.erase(r.id);
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
}

namespace {

// New transfers, detaches of requests being freed, and cancellations. Poll thread. False when
// the main thread was waiting for the lock or held it: the queue is then looked at in the
// next turn, and the transfers run on meanwhile (a cancelled one is stopped by its own
// callbacks, which need no lock).
bool apply_requests(HttpGlobals& g) {
    if (!g.requests_pending.exchange(false)) return true;
    bool cancelled = false;
    std::vector<std::string> freed;
    std::vector<Transfer*> streams;  // cancelled event streams, ended after the lock
    HttpLock lock(g.mutex, std::defer_lock);
    if (main_thread_waiting(g) || !lock.try_lock()) {
        g.requests_pending.store(true);
        return false;
    }
    for (Transfer* t : g.to_add) {
        const CURLMcode mc = curl_multi_add_handle(g.multi_handle.get(), t->handles.easy.get());
        t->phase = Transfer::Phase::Attached;
        // libcurl's time-out runs from here too.
        t->deadline_ns = t->timeout_ms > 0 ? steady_now_ns() + t->timeout_ms * 1'000'000 : 0;
        g.active.push_back(t);
        if (mc != CURLM_OK) {
            // The transfer cannot run: it ends through the cancel path, with libcurl's
            // reason as its text.
            log(LogLevel::Error, "curl_multi_add_handle failed with:", curl_multi_strerror(mc));
            t->cancelled_text = curl_multi_strerror(mc);
            t->request->cancel_requested = true;
        }
    }
    g.to_add.clear();
    for (std::size_t i = 0; i < g.active.size();) {
        Transfer* t = g.active[i];
        if (t->detach_requested) {
            transfer_remove_and_let_go(g, t);  // removes g.active[i]
        } else if (t->request->cancel_requested && is_running_stream(t)) {
            streams.push_back(t);
            ++i;
        } else if (t->request->cancel_requested) {
            cancel_transfer(g, t, freed);
            cancelled = true;
        } else {
            ++i;
        }
    }
    lock.unlock();
    if (cancelled) wake_main_thread(g);
    if (!freed.empty()) release_dropped(std::move(freed));
    for (Transfer* t : streams) end_stream_cancel(g, t);
    return true;
}

}  // namespace

// ---- The poll thread, start and stop ----------------------------------------------------

namespace {

// Every producer wakes the poll thread with curl_multi_wakeup, and libcurl shortens the wait
// to its own next time-out while transfers run: the long wait only bounds an idle sleep.
constexpr int IDLE_POLL_TIMEOUT_MS = 60'000;
// A turn that left its queue to the main thread looks at it again soon.
constexpr int DEFERRED_POLL_TIMEOUT_MS = 1;
// After a failed multi call the loop pauses this long before its next turn, so that a libcurl
// that keeps failing does not spin the poll thread.
constexpr auto FAILURE_PAUSE = std::chrono::milliseconds(10);

// Wakes the poll thread: from curl_multi_poll, and from its pause after a failed multi call.
void wake_poll_thread(HttpGlobals& g) {
    curl_multi_wakeup(g.multi_handle.get());
    g.poll_wake.notify_one();
}

// The pause after a failed multi call; new work, a cancel, a detach or the shutdown ends it at
// once. Poll thread, lock not held.
void pause_after_failure(HttpGlobals& g) {
    HttpLock lock(g.mutex);
    g.poll_wake.wait_for(lock, FAILURE_PAUSE,
                         [&] { return g.requests_pending.load() || g.poll_quit_flag.load() != 0; });
}

}  // namespace

void curl_poll_thread() {
    HttpGlobals& g = globals();
    while (true) {
        if (g.poll_quit_flag.load() != 0) return;
        g.poll_turns.fetch_add(1, std::memory_order_relaxed);
        const bool applied = apply_requests(g);
        reap_formatters(g, false);
        int running = 0;
        CURLMcode mc = curl_multi_perform(g.multi_handle.get(), &running);
        if (mc != CURLM_OK) {
            log(LogLevel::Error, "curl_multi_perform failed with:", curl_multi_strerror(mc));
            pause_after_failure(g);
            continue;
        }
        // Finished transfers are collected before the wait, so an outcome is not held back
        // by it.
        collect_finished(g);
        mc = curl_multi_poll(g.multi_handle.get(), nullptr, 0,
                             applied ? IDLE_POLL_TIMEOUT_MS : DEFERRED_POLL_TIMEOUT_MS, nullptr);
        if (mc != CURLM_OK) {
            log(LogLevel::Error, "curl_multi_poll failed with:", curl_multi_strerror(mc));
            pause_after_failure(g);
            continue;
        }
    }
}

bool http_start(HttpMediator* mediator, std::string* error) {
    HttpGlobals& g = globals();
    const auto fail = [&](std::string why) {
        log(LogLevel::Error, "Failed to start HTTP:", why);
        if (error) *error = std::move(why);
        return false;
    };
    if (g.started) return fail("HTTP is already started");
    std::string why;
    if (!curl_library_load(&why)) return fail(std::move(why));
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        return fail(std::string("curl_global_init failed: ") + curl_easy_strerror(rc));
    g.multi_handle.reset(curl_multi_init());
    if (!g.multi_handle.get()) {
        curl_global_cleanup();
        return fail("curl_multi_init failed");
    }
    g.poll_quit_flag.store(0);
    g.mediator = mediator;
    {
        HttpLock lock(g.mutex);
        g.thread_running = true;
    }
    try {
        g.thread = std::thread(curl_poll_thread);
    } catch (const std::system_error& e) {
        g.mediator = nullptr;
        {
            HttpLock lock(g.mutex);
            g.thread_running = false;
        }
        g.multi_handle.reset();
        curl_global_cleanup();
        return fail(std::string("the poll thread could not be created: ") + e.what());
    }
    g.started = true;
    return true;
}

void http_stop_poll_thread() {
    HttpGlobals& g = globals();
    if (!g.thread.joinable()) return;
    g.poll_quit_flag.exchange(1);
    wake_poll_thread(g);
    g.thread.join();
    reap_formatters(g, true);
    HttpLock lock(g.mutex);
    g.thread_running = false;
}

void http_detach_all_transfers() {
    HttpGlobals& g = globals();
    HttpLock lock(g.mutex);
    if (g.thread_running) return;  // only after the poll thread has ended
    std::vector<Transfer*> all = std::move(g.active);
    all.insert(all.end(), g.to_add.begin(), g.to_add.end());
    g.active.clear();
    g.to_add.clear();
    for (Transfer* t : all) {
        if (t->phase == Transfer::Phase::Attached) {
            curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
            // The cookies it received so far are in the jar, which is written after this.
            mark_jar_dirty(t->handles);
        }
        if (t->job) t->job->abandoned.store(true);
        t->job.reset();
        transfer_release(*t);  // freed at once
        t->phase = Transfer::Phase::Idle;
        g.request_start_times.erase(t->request->id);
    }
    g.changed.notify_all();
}

void http_cleanup() {
    HttpGlobals& g = globals();
    if (!g.started) return;
    http_stop_poll_thread();
    http_detach_all_transfers();
    g.multi_handle.reset();
    g.mediator = nullptr;
    curl_global_cleanup();
    g.started = false;
}

std::int64_t http_poll_thread_cpu_ns() {
    HttpGlobals& g = globals();
    if (!g.thread.joinable()) return 0;
    clockid_t clock = 0;
    timespec ts{};
    if (pthread_getcpuclockid(g.thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::uint64_t http_poll_turns() {
    return globals().poll_turns.load(std::memory_order_relaxed);
}

// ---- The main thread's side -------------------------------------------------------------

HttpLock http_lock() {
    return main_thread_lock(globals());
}

std::int64_t request_bytes_received(const HttpLock& held, const Request& request) {
    (void)held;
    if (request.status == RequestStatus::Running && request.transfer)
        return std::max<std::int64_t>(request.transfer->received.load(),
                                      static_cast<std::int64_t>(request.response.data.size()));
    return static_cast<std::int64_t>(request.response.data.size());
}

std::optional<std::int64_t> request_start_time(const HttpLock& held, const Ulid& request_id) {
    (void)held;
    const auto& times = globals().request_start_times;
    auto it = times.find(request_id);
    if (it == times.end()) return std::nullopt;
    return it->second;
}

void http_set_format_gate(std::function<void()> gate) {
    HttpGlobals& g = globals();
    HttpLock lock = main_thread_lock(g);
    g.format_gate = std::move(gate);
}

std::vector<TransferFailure> http_take_failures() {
    HttpGlobals& g = globals();
    HttpLock lock = main_thread_lock(g);
    return std::exchange(g.failures, {});
}

void request_cancel(Request& request) {
    HttpGlobals& g = globals();
    HttpLock lock = main_thread_lock(g);
    if (request.status != RequestStatus::Running) return;
    if (request.transfer && request.transfer->phase == Transfer::Phase::Waiting) {
        // Its body is still being resolved and the poll thread does not know it: it ends here,
        // and the body, once made, is not sent.
        end_waiting_run(g, *request.transfer);
        g.changed.notify_all();
        return;
    }
    request.cancel_requested = true;
    // Seen at once by a transfer busy in its write callback (a body inflating fast).
    if (request.transfer) {
        Transfer& t = *request.transfer;
        t.cancel_asked.store(true);
        // The connection ends now, not once the poll thread is done with what it is doing:
        // the server sees it go (data it sends after this is answered with a reset), and
        // libcurl's next read finds it closed.
        transfer_shut_socket(t);
    }
    if (request.transfer && request.transfer->cancel_asked_ns < 0)
        request.transfer->cancel_asked_ns = g.mediator ? g.mediator->now_ns() : steady_now_ns();
    g.requests_pending.store(true);
    if (g.multi_handle.get()) wake_poll_thread(g);
}

bool http_wait_for_request(const Request& request, std::chrono::milliseconds timeout) {
    HttpGlobals& g = globals();
    HttpLock lock(g.mutex);
    return g.changed.wait_for(lock, timeout,
                              [&] { return request.status != RequestStatus::Running; });
}

bool http_enqueue_transfer(Request& request) {
    HttpGlobals& g = globals();
    HttpLock lock = main_thread_lock(g);
    if (!g.thread_running) return false;  // the transfer would never run
    Transfer* t = request.transfer.get();
    t->phase = Transfer::Phase::Queued;
    g.to_add.push_back(t);
    g.requests_pending.store(true);
    wake_poll_thread(g);
    return true;
}

void http_record_start_time(const Ulid& id) {
    HttpGlobals& g = globals();
    const std::int64_t now = g.mediator ? g.mediator->now_ns() : steady_now_ns();
    HttpLock lock = main_thread_lock(g);
    g.request_start_times[id] = now;
}

void http_erase_start_time(const Ulid& id) {
    HttpGlobals& g = globals();
    HttpLock lock = main_thread_lock(g);
    g.request_start_times.erase(id);
}

namespace {

// ---- The transfers' lifetime ------------------------------------------------------------

// The request owning `t` is being freed.
void transfer_destroy(Transfer* t) {
    HttpGlobals& g = globals();
    {
        HttpLock lock = main_thread_lock(g);
        if (t->phase == Transfer::Phase::Queued) {
            g.to_add.erase(std::remove(g.to_add.begin(), g.to_add.end(), t), g.to_add.end());
            t->phase = Transfer::Phase::Idle;
        } else if (t->phase == Transfer::Phase::Formatting) {
            // Its formatter drops what it makes; nothing waits for it.
            t->job->abandoned.store(true);
            t->job.reset();
            erase_active(g, t);
            t->phase = Transfer::Phase::Idle;
        } else if (t->phase == Transfer::Phase::Attached) {
            if (g.thread_running) {
                t->detach_requested = true;
                g.requests_pending.store(true);
                wake_poll_thread(g);
                g.changed.wait(lock, [&] { return t->phase != Transfer::Phase::Attached; });
            } else {
                curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
                mark_jar_dirty(t->handles);
                erase_active(g, t);
                t->phase = Transfer::Phase::Idle;
            }
        }
        if (t->request) g.request_start_times.erase(t->request->id);
    }
    delete t;  // with whatever handles it still holds
}

void transfer_rebind(Transfer& transfer, Request& request) {
    HttpLock lock(globals().mutex);
    transfer.request = &request;
}

constexpr TransferOps TRANSFER_OPS{&transfer_destroy, &transfer_rebind};

}  // namespace

std::unique_ptr<Transfer, TransferDeleter> transfer_make(Request& request) {
    std::unique_ptr<Transfer, TransferDeleter> t(new Transfer, TransferDeleter{&TRANSFER_OPS});
    t->request = &request;
    return t;
}

void release_dropped(std::vector<std::string> texts, SseEventList events, SseEventFeed feed) {
    std::uint64_t bytes = feed.memory();
    for (const std::string& text : texts) bytes += text_heap_bytes(text);
    if (!events.empty()) {
        bytes += deque_bytes<SseEvent>(events.size());
        // The texts of events too long to fit in their objects; a few samples tell whether
        // there are many of them without a pass over millions of events.
        bytes += events.size() *
                 (text_heap_bytes(events.front().type) + text_heap_bytes(events.front().data) +
                  text_heap_bytes(events.back().type) + text_heap_bytes(events.back().data)) /
                 2;
    }
    struct Dropped {
        std::vector<std::string> texts;
        SseEventList events;
        SseEventFeed feed;
    };
    release_in_background_value(Dropped{std::move(texts), std::move(events), std::move(feed)},
                                bytes);
}

TransferHandles transfer_release(Transfer& transfer) {
    transfer_forget_socket(transfer);
    return std::exchange(transfer.handles, TransferHandles{});
}

}  // namespace tf

// The poll thread that drives libcurl, and the main thread's side of the transfers.
//
// Sections: the shared state and its lock; bodies while they arrive; the end of a run;
// cancelling and the request queue; formatting a finished body; finished transfers; content
// types; headers and redirects; the body and upload callbacks; the poll thread, start and
// stop; the main thread's side; the transfers' lifetime.

#include "app/http/poll.h"

#include <curl/curl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/http/addresses.h"
#include "app/http/cookies.h"
#include "app/http/curl_library.h"
#include "app/http/http_text.h"
#include "app/http/pretty.h"
#include "app/http/sniff.h"
#include "app/http/transfer.h"
#include "base/large_pages.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

// ---- The shared state and its lock ------------------------------------------------------

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct HttpGlobals {
    std::mutex mutex;
    std::condition_variable changed;  // a transfer ended, was detached or cancelled
    MultiHandle multi_handle;
    std::atomic<std::uint8_t> poll_quit_flag{0};
    std::thread thread;
    bool started = false;           // main thread only: libcurl and the multi handle exist
    bool thread_running = false;    // under mutex
    std::vector<Transfer*> to_add;  // under mutex
    std::vector<Transfer*> active;  // under mutex
    std::unordered_map<Ulid, std::int64_t> request_start_times;  // under mutex
    // Set before the poll thread starts and cleared after it was joined.
    HttpMediator* mediator = nullptr;
    std::atomic<std::uint64_t> poll_turns{0};
    // Main-thread callers waiting for `mutex`. The poll thread, which takes the lock for every
    // chunk, leaves it to them meanwhile (staging chunks, deferring its queue), so that a
    // frame is never starved by a stream of short critical sections.
    std::atomic<int> main_waiting{0};
    // Set (with the lock held) whenever to_add, a detach or a cancel awaits the poll thread,
    // which takes the lock for its queue only then.
    std::atomic<bool> requests_pending{false};
    std::vector<TransferFailure> failures;  // under mutex
    // Threads that format finished bodies (poll thread, and the shutdown after its join).
    struct Formatter {
        std::thread thread;
        std::shared_ptr<FormatJob> job;
    };
    std::vector<Formatter> formatters;
    std::function<void()> format_gate;           // under mutex; tests only
    std::atomic<std::uint64_t> memory_limit{0};  // tests only; 0: the machine's
};

// Failures kept for the main thread at most; older ones are dropped.
constexpr std::size_t MAX_KEPT_FAILURES = 32;

// Every producer wakes the poll thread with curl_multi_wakeup, and libcurl shortens the wait
// to its own next time-out while transfers run: the long wait only bounds an idle sleep.
constexpr int IDLE_POLL_TIMEOUT_MS = 60'000;
// A turn that left its queue to the main thread looks at it again soon.
constexpr int DEFERRED_POLL_TIMEOUT_MS = 1;

// Never destroyed: transfers may be freed during static destruction.
HttpGlobals& globals() {
    static HttpGlobals* g = new HttpGlobals;
    return *g;
}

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

bool main_thread_waiting(const HttpGlobals& g) {
    return g.main_waiting.load() > 0;
}

// ---- Bodies while they arrive -----------------------------------------------------------

// Appends the staged bytes to the response body, which an event stream shows while it runs.
// Only the poll thread writes the body while the transfer runs, so it reads it here without
// the lock: a larger room (a copy of the body) is made beforehand, and the lock is held only
// to swap the buffers and append, never for a copy of the whole. Without `wait` nothing
// happens while the main thread holds the lock (the bytes stay staged, and false is
// returned). Poll thread, lock not held.
bool publish_body(HttpGlobals& g, Transfer& t, bool wait) {
    std::string& body = t.request->response.data;
    const std::size_t needed = body.size() + t.staged.size();
    const bool grow = needed > body.capacity();
    if (grow && t.room.capacity() < needed) {
        // Twice the last room made, too: while the main thread holds the lock the staged bytes
        // grow past the room again and again, and each new room costs a copy of the body.
        std::string grown;
        grown.reserve(body_room_for(std::max(body.capacity(), t.room.capacity()), needed,
                                    t.announced_length));
        advise_large_pages(grown.data(), grown.capacity());
        grown.resize(grown.capacity());  // its pages are touched here, not under the lock
        grown.assign(body);
        t.room.swap(grown);
    }
    {
        HttpLock lock(g.mutex, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return false;
        if (grow) body.swap(t.room);
        body.append(t.staged);
    }
    std::string().swap(t.room);  // the old room, freed after the lock
    if (t.staged.capacity() > BODY_MIN_ROOM)
        std::string().swap(t.staged);
    else
        t.staged.clear();
    return true;
}

// Brings an event stream's event list in step with its body: the new bytes are parsed, and
// every buffer the list needs is made, without the lock; under it the new events are moved
// in and the open one extended, in steps as short as the body's append. Without `wait`
// nothing is moved while the main thread holds the lock (a later chunk moves it). Poll
// thread, lock not held.
void publish_events(HttpGlobals& g, Transfer& t, bool wait) {
    SseEventList& shown = t.request->response.sse_events;
    t.sse.prepare(t.request->response.data, shown);
    if (!t.sse.pending()) return;
    {
        HttpLock lock(g.mutex, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        t.sse.publish(shown);
    }
    t.sse.release();  // what the list let go, freed after the lock
}

// A stream's staged bytes, then the events they complete.
void publish_stream(HttpGlobals& g, Transfer& t, bool wait) {
    if (publish_body(g, t, wait)) publish_events(g, t, wait);
}

// Any other body is not shown before the transfer ends: it is kept in blocks of the
// transfer's own, with no lock and no copy while it arrives (so that nothing holds back the
// transfer's time-out), and only its length is published. Blocks grow with what has arrived,
// capped by the announced length still to come.
void stage_body(Transfer& t, std::string_view chunk) {
    while (!chunk.empty()) {
        if (t.blocks.empty() || t.blocks.back().size() == t.blocks.back().capacity()) {
            std::size_t room = std::clamp(t.blocks_size, BODY_MIN_ROOM, BODY_MAX_BLOCK);
            if (t.announced_length > 0 &&
                static_cast<std::uint64_t>(t.announced_length) > t.blocks_size)
                room = std::min<std::uint64_t>(
                    room, static_cast<std::uint64_t>(t.announced_length) - t.blocks_size);
            std::string block;
            block.reserve(room);
            advise_large_pages(block.data(), block.capacity());
            t.blocks.push_back(std::move(block));
        }
        std::string& block = t.blocks.back();
        const std::size_t take = std::min(chunk.size(), block.capacity() - block.size());
        block.append(chunk.substr(0, take));
        t.blocks_size += take;
        chunk.remove_prefix(take);
    }
}

// Appends the blocks to `body` (which keeps what it holds), reserved at once for the whole,
// each block freed once copied. A lone block into an empty body is moved, not copied.
void append_blocks(std::string& body, std::vector<std::string>& blocks, std::size_t blocks_size) {
    if (body.empty() && blocks.size() == 1) {
        body = std::move(blocks.front());
        if (body.size() < body.capacity() / 2) body.shrink_to_fit();
    } else if (!blocks.empty()) {
        body.reserve(body.size() + blocks_size);
        advise_large_pages(body.data() + body.size(), body.capacity() - body.size());
        for (std::string& block : blocks) {
            body.append(block);
            std::string().swap(block);
        }
    }
    std::vector<std::string>().swap(blocks);
}

// The blocks as one text of exactly their size, each block freed once copied.
std::string join_blocks(Transfer& t) {
    std::string whole;
    append_blocks(whole, t.blocks, t.blocks_size);
    t.blocks_size = 0;
    return whole;
}

// At the end of a run: the whole body into the response (the lock held only for a swap), and
// an event stream's last events.
void publish_staged_body(HttpGlobals& g, Transfer& t) {
    std::string& body = t.request->response.data;
    if (!t.blocks.empty()) {
        std::string whole = join_blocks(t);
        if (body.empty() && t.staged.empty()) {
            HttpLock lock(g.mutex);
            body.swap(whole);
        } else {
            t.staged.insert(0, whole);
        }
    }
    if (!t.staged.empty()) publish_body(g, t, true);
    if (t.kind == ResponseContentKind::EventStream) publish_events(g, t, true);
}

// ---- The end of a run -------------------------------------------------------------------

// The frame loop should show what changed. Poll thread, lock not held.
void wake_main_thread(HttpGlobals& g) {
    if (g.mediator) g.mediator->wake_main_thread();
}

bool over_plaintext(CURL* easy) {
    char* scheme = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) return false;
    return !ascii_iequals(scheme, "https");
}

void erase_active(HttpGlobals& g, Transfer* t) {
    g.active.erase(std::remove(g.active.begin(), g.active.end(), t), g.active.end());
}

// The run has ended: the transfer may have changed its jar's cookies, which the main thread
// then persists.
void mark_jar_dirty(const TransferHandles& handles) {
    if (handles.cookie_jar) handles.cookie_jar->dirty.exchange(true);
}

// The run has ended and everything was read from its easy handle: the handle leaves the multi
// and is freed with the rest of what the run held, its jar marked dirty. Poll thread, lock not
// held, before the end is published: freeing the handle takes the jar's share lock, and once
// the request reads as ended its jar may be freed.
void free_ended_run(HttpGlobals& g, Transfer& t) {
    curl_multi_remove_handle(g.multi_handle.get(), t.handles.easy.get());
    const TransferHandles released = transfer_release(t);
    mark_jar_dirty(released);
}

// The poll thread removed `t` from the multi handle: it leaves the active list and the
// main thread may free it from now on. With the lock held.
void transfer_let_go(HttpGlobals& g, Transfer* t) {
    t->job.reset();
    std::string().swap(t->staged);
    std::string().swap(t->room);
    std::vector<std::string>().swap(t->blocks);
    t->blocks_size = 0;
    t->received.store(0);
    t->cancel_asked_ns = -1;
    t->phase = Transfer::Phase::Idle;
    t->detach_requested = false;
    erase_active(g, t);
    g.changed.notify_all();
}

// The pretty text of `text` into `out`; for JSON, true when it is `text` itself (then `out`
// stays empty). A set `stop` ends the work early, with nothing made.
bool make_pretty(ResponseContentKind kind, const std::string& text, std::string& out,
                 const std::atomic<bool>* stop) {
    if (kind == ResponseContentKind::Json)
        return prettify_json_checked(text, out, "  ", stop) == JsonPretty::Unchanged;
    if (kind == ResponseContentKind::EventStream) prettify_sse(text, out);
    return false;
}

// ---- Cancelling and the request queue ---------------------------------------------------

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

// Cancels a running transfer that is no event stream (end_stream_cancel ends those). Poll
// thread, lock held; what the body received is moved to `freed`, for the caller to free after
// the lock.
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

// Whether a cancel of `t` is left to end_stream_cancel, after the lock: a running event
// stream, which keeps what it received. Lock held.
bool is_running_stream(const Transfer* t) {
    return t->kind == ResponseContentKind::EventStream && t->phase == Transfer::Phase::Attached &&
           t->request->status == RequestStatus::Running && t->handles.easy;
}

// Ends a cancelled event stream, which keeps what it received: its last bytes and events are
// published, and its event list's text made, before the lock is taken to end the run. Poll
// thread, lock not held; the request is not freed meanwhile (a detach waits for the poll
// thread).
void end_stream_cancel(HttpGlobals& g, Transfer* t) {
    Request& r = *t->request;
    std::string pretty;
    try {
        publish_staged_body(g, *t);
        prettify_sse_events(r.response.sse_events, pretty);
    } catch (const std::bad_alloc&) {
        std::string().swap(pretty);  // the events stay, without their text
    }
    t->sse.reset();  // its own copy of the open event, freed before the lock
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
        mark_jar_dirty(t->handles);
        transfer_let_go(g, t);
        return;
    }
    r.cancel_requested = false;
    keep_measures_of_cancelled_run(g, t);
    r.response.over_plaintext = over_plaintext(t->handles.easy.get());
    curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
    const TransferHandles released = transfer_release(*t);
    mark_jar_dirty(released);
    r.response.pretty_data = std::move(pretty);
    ++r.response.generation;
    r.status = RequestStatus::Error;
    g.request_start_times.erase(r.id);
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
}

// New transfers, detaches of requests being freed, and cancellations. Poll thread. False when
// the main thread was waiting for the lock: the queue is then looked at in the next turn.
bool apply_requests(HttpGlobals& g) {
    if (!g.requests_pending.exchange(false)) return true;
    if (main_thread_waiting(g)) {
        g.requests_pending.store(true);
        return false;
    }
    bool cancelled = false;
    std::vector<std::string> freed;
    std::vector<Transfer*> streams;  // cancelled event streams, ended after the lock
    HttpLock lock(g.mutex);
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
            curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
            // Cookies the run received before its request went stay in the jar: written too.
            mark_jar_dirty(t->handles);
            transfer_let_go(g, t);  // removes g.active[i]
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
    for (Transfer* t : streams) end_stream_cancel(g, t);
    return true;
}

// ---- Formatting a finished body ---------------------------------------------------------

template <typename T>
T required_info(CURL* easy, CURLINFO info, const char* name) {
    T value{};
    TF_ENSURE(curl_easy_getinfo(easy, info, &value) == CURLE_OK, name);
    return value;
}

// What formatting a whole body gives: the decoded text, the pretty texts, the events.
struct Formatted {
    bool decoded = false;
    std::string shown;  // decoded body
    std::string pretty;
    std::string raw_pretty;
    bool pretty_is_body = false;  // the pretty text is the body itself (`pretty` stays empty)
    SseEventList decoded_events;
};

// Decodes escaped Unicode and pretty prints `body` (`events`: a stream's events so far). Out
// of memory, the body stays as received, unformatted.
void format_body(const std::string& body, ResponseContentKind kind,
                 const std::optional<std::string>& media, const SseEventList& events, Formatted& f,
                 const std::atomic<bool>* stop = nullptr) {
    try {
        f.decoded = body.size() >= 2 &&
                    response_body_is_text(
                        media ? std::optional<std::string_view>(*media) : std::nullopt, body) &&
                    should_decode_escaped_unicode(body);
        if (f.decoded) {
            decode_escaped_unicode(body, f.shown, kind == ResponseContentKind::Json);
            // The decoded text and the body differ, so each pretty text is made in full.
            if (make_pretty(kind, f.shown, f.pretty, stop)) f.pretty = f.shown;
            if (make_pretty(kind, body, f.raw_pretty, stop)) f.raw_pretty = body;
            if (kind == ResponseContentKind::EventStream)
                f.decoded_events = sse_parse_events(f.shown);
        } else if (kind == ResponseContentKind::EventStream) {
            prettify_sse_events(events, f.pretty);
        } else {
            f.pretty_is_body = make_pretty(kind, body, f.pretty, stop);
        }
    } catch (const std::bad_alloc&) {
        log(LogLevel::Error, "Not enough memory to format the response; shown as received");
        f = Formatted{};
    }
}

// Publishes a success whose body is already in `data`. With the lock held.
void publish_success(Request& r, ResponseContentKind kind, long code, Formatted& f) {
    Response& resp = r.response;
    r.status = RequestStatus::Success;
    resp.status_code = static_cast<std::uint16_t>(code & 0xFFFF);
    resp.has_escaped_unicode = f.decoded;
    resp.show_escaped_unicode = false;
    if (f.decoded) {
        resp.raw_data = std::move(resp.data);
        resp.data = std::move(f.shown);
        resp.raw_pretty_data = std::move(f.raw_pretty);
        // The events of the text as received go with `f`, freed after the lock.
        if (kind == ResponseContentKind::EventStream) resp.sse_events.swap(f.decoded_events);
    } else {
        resp.raw_data.clear();
        resp.raw_pretty_data.clear();
    }
    resp.pretty_data = std::move(f.pretty);
    resp.pretty_is_data = f.pretty_is_body;
    resp.failure.clear();
    r.active_response_tab = resp.pretty_data.empty() && !resp.pretty_is_data
                                ? RequestResponseTab::Body
                                : RequestResponseTab::Pretty;
}

// Joins the body, formats it and publishes the outcome, unless the job was abandoned
// meanwhile: on a formatter's thread (`own_thread`), or on the poll thread for a small body.
// The transfer is touched under the lock only.
void format_job(std::shared_ptr<FormatJob> job, bool own_thread) {
    HttpGlobals& g = globals();
    if (own_thread) {
        std::function<void()> gate;
        {
            HttpLock lock(g.mutex);
            gate = g.format_gate;
        }
        if (gate) gate();
    }
    std::string body = std::move(job->body);
    Formatted f;
    bool failed_memory = false;
    try {
        append_blocks(body, job->blocks, job->blocks_size);
    } catch (const std::bad_alloc&) {
        failed_memory = true;
    }
    if (!failed_memory && !job->abandoned.load())
        format_body(body, job->kind, job->media_type, {}, f, &job->abandoned);

    Formatted dropped;  // declared before the lock: what an abandoned job made goes after it
    std::string dropped_body;
    HttpLock lock(g.mutex);
    if (job->abandoned.load()) {
        dropped = std::move(f);
        dropped_body = std::move(body);
        return;
    }
    Transfer* t = job->transfer;
    Request& r = *t->request;
    Response& resp = r.response;
    ++resp.generation;
    resp.time.total = job->total_us;
    resp.size = job->size;
    resp.over_plaintext = job->plaintext;
    if (failed_memory) {
        r.status = RequestStatus::Error;
        resp.data = t->out_of_memory_text;
        resp.failure = t->out_of_memory_text;
        if (g.failures.size() >= MAX_KEPT_FAILURES) g.failures.erase(g.failures.begin());
        g.failures.push_back({r.id, t->out_of_memory_text});
    } else {
        resp.data = std::move(body);
        publish_success(r, job->kind, job->code, f);
    }
    g.request_start_times.erase(r.id);
    t->job.reset();
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
}

// Joins the formatters that are done (poll thread), or all of them (`all`, at shutdown,
// after telling them to stop).
void reap_formatters(HttpGlobals& g, bool all) {
    for (std::size_t i = 0; i < g.formatters.size();) {
        HttpGlobals::Formatter& f = g.formatters[i];
        // A job that only the formatter still holds is done, or about to be.
        const bool done = f.job.use_count() == 1;
        if (all || done) {
            if (all) f.job->abandoned.store(true);
            f.thread.join();
            g.formatters.erase(g.formatters.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// ---- Finished transfers -----------------------------------------------------------------

// What libcurl measured of a run that ended.
struct RunMeasures {
    curl_off_t total_us = 0;
    curl_off_t size = 0;
    bool plaintext = false;
};

// A large whole body is formatted on a thread of its own: the poll thread goes on with the
// other transfers, and a cancel still works meanwhile. A small one (FORMAT_THREAD_MIN_BYTES)
// is formatted here at once, in less time than a thread takes to start and hand its outcome
// over. True when the body went to its formatter (or the request is being freed); false when
// there was no memory for the job, which `t->out_of_memory` then says. Lock not held.
bool hand_body_to_formatter(HttpGlobals& g, Transfer* t, ResponseContentKind kind,
                            const RunMeasures& m) {
    Request& r = *t->request;
    CURL* easy = t->handles.easy.get();
    const bool own_thread =
        t->blocks_size + t->staged.size() + r.response.data.size() >= FORMAT_THREAD_MIN_BYTES;
    std::shared_ptr<FormatJob> job;
    try {
        job = std::make_shared<FormatJob>();
        job->transfer = t;
        job->kind = kind;
        job->media_type = response_content_type(r.response.headers);
        job->code = required_info<long>(easy, CURLINFO_RESPONSE_CODE, "CURLINFO_RESPONSE_CODE");
        job->total_us = m.total_us;
        job->size = m.size;
        job->plaintext = m.plaintext;
        job->blocks = std::move(t->blocks);
        job->blocks_size = t->blocks_size;
        t->blocks.clear();
        t->blocks_size = 0;
        job->body = std::move(t->staged);  // bytes of a stream that turned into a body
        g.formatters.reserve(g.formatters.size() + 1);
    } catch (const std::bad_alloc&) {
        t->out_of_memory = true;
        return false;
    }
    free_ended_run(g, *t);
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        transfer_let_go(g, t);
        return true;
    }
    // The body already published (none, as a rule) goes first.
    job->body.insert(0, r.response.data);
    r.response.data.clear();
    t->phase = Transfer::Phase::Formatting;
    t->job = job;
    lock.unlock();
    if (!own_thread) {
        format_job(job, false);
        return true;
    }
    try {
        g.formatters.push_back({std::thread(format_job, job, true), job});
    } catch (const std::system_error&) {
        format_job(job, false);  // no thread to be had: formatted here
    }
    return true;
}

// The body of a run that ended without a formatter: an incomplete one is dropped, never
// joined; otherwise what is staged is published, and an event stream's last events are read.
void settle_ended_body(HttpGlobals& g, Transfer* t, CURLcode rc) {
    if ((rc != CURLE_OK && t->kind != ResponseContentKind::EventStream) ||
        t->stopped == Transfer::Stop::TooLarge) {
        std::vector<std::string>().swap(t->blocks);
        t->blocks_size = 0;
        std::string().swap(t->staged);
    } else if (!t->out_of_memory) {
        try {
            publish_staged_body(g, *t);
        } catch (const std::bad_alloc&) {
            t->out_of_memory = true;
        }
    }
    t->sse.reset();  // its own copy of an open event, freed before the lock
}

// How a run ended, made before the lock is taken: the status code and formatted body of a
// success, or the texts of a failure.
struct RunEnd {
    long code = 0;
    Formatted f;
    std::string error_text;
    std::string failure_reason;  // the short form, for where the status is shown
};

RunEnd end_of_run(Transfer* t, CURLcode rc, ResponseContentKind kind) {
    Request& r = *t->request;
    RunEnd e;
    if (t->out_of_memory) {
        // A callback could not store what arrived: the transfer ends with this text alone.
        e.error_text = t->out_of_memory_text;
        e.failure_reason = e.error_text;
    } else if (t->stopped == Transfer::Stop::TooLarge) {
        e.error_text = t->too_large_text;
        e.failure_reason = e.error_text;
    } else if (t->scheme_refused) {
        e.error_text = t->scheme_refused_text;
        e.failure_reason = e.error_text;
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
        e.error_text = t->too_many_redirects_text;
        e.failure_reason = e.error_text;
    } else if (rc == CURLE_OK) {
        e.code = required_info<long>(t->handles.easy.get(), CURLINFO_RESPONSE_CODE,
                                     "CURLINFO_RESPONSE_CODE");
        format_body(r.response.data, kind, response_content_type(r.response.headers),
                    r.response.sse_events, e.f);
    } else {
        e.failure_reason = curl_easy_strerror(rc);
        if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            e.error_text = t->certificate_advice_text;
        } else {
            e.error_text = curl_easy_strerror(rc);
            e.error_text += ": ";
            e.error_text += t->errbuf;
        }
        if (kind == ResponseContentKind::EventStream) {
            try {
                prettify_sse_events(r.response.sse_events, e.f.pretty);
            } catch (const std::bad_alloc&) {
                std::string().swap(e.f.pretty);  // the events stay, without their text
            }
        }
    }
    return e;
}

// Publishes how the run ended, under the lock, lets go of the transfer and wakes the main
// thread; a request being freed gets nothing written.
void publish_end_of_run(HttpGlobals& g, Transfer* t, CURLcode rc, ResponseContentKind kind,
                        const RunMeasures& m, RunEnd& e) {
    Request& r = *t->request;
    // Declared before the lock: freed after it.
    std::string freed;
    SseEventList freed_events;
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        // The request is being freed: nothing is written; its destructor frees the handle.
        transfer_let_go(g, t);
        return;
    }
    Response& resp = r.response;
    ++resp.generation;
    resp.time.total = m.total_us;
    resp.size = m.size;
    resp.over_plaintext = m.plaintext;
    if (t->out_of_memory || t->stopped == Transfer::Stop::TooLarge) {
        // What arrived could not be kept whole: it goes, and its room with it, for the text.
        r.status = RequestStatus::Error;
        freed = std::exchange(resp.data, e.error_text);
        resp.pretty_data.clear();
        freed_events.swap(resp.sse_events);
    } else if (rc == CURLE_OK) {
        publish_success(r, kind, e.code, e.f);
    } else if (kind == ResponseContentKind::EventStream) {
        // A stream that broke off keeps its events, with the reason after them (appended to
        // its body before the lock).
        r.status = RequestStatus::Error;
        resp.pretty_data = std::move(e.f.pretty);
    } else {
        // An incomplete body is not kept: it goes, with its room, and the reason is the text.
        r.status = RequestStatus::Error;
        freed = std::exchange(resp.data, e.error_text);
    }
    if (r.status == RequestStatus::Error) {
        resp.failure = e.failure_reason;
        if (g.failures.size() >= MAX_KEPT_FAILURES) g.failures.erase(g.failures.begin());
        g.failures.push_back({r.id, std::move(e.error_text)});
    }
    g.request_start_times.erase(r.id);
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
}

// A transfer that libcurl reports done with result `rc`. Poll thread, lock not held.
void finish_transfer(HttpGlobals& g, Transfer* t, CURLcode rc) {
    // Until it is published the response is written by this thread alone, and the request
    // is not freed before this thread lets go of it, so it is read here without the lock.
    Request& r = *t->request;
    CURL* easy = t->handles.easy.get();
    if (t->stopped == Transfer::Stop::TimedOut) {
        // Stopped by the write callback: told as libcurl tells its own time-out.
        rc = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(t->errbuf, sizeof t->errbuf,
                      "Operation timed out after %lld milliseconds with %lld bytes received",
                      static_cast<long long>(t->timeout_ms),
                      static_cast<long long>(t->received.load()));
    }
    RunMeasures m;
    m.total_us = required_info<curl_off_t>(easy, CURLINFO_TOTAL_TIME_T, "CURLINFO_TOTAL_TIME_T");
    m.size = required_info<curl_off_t>(easy, CURLINFO_SIZE_DOWNLOAD_T, "CURLINFO_SIZE_DOWNLOAD_T");
    m.plaintext = over_plaintext(easy);
    const ResponseContentKind kind = response_content_kind(r.response.headers);

    if (rc == CURLE_OK && !t->out_of_memory && kind != ResponseContentKind::EventStream &&
        t->kind != ResponseContentKind::EventStream && hand_body_to_formatter(g, t, kind, m)) {
        return;
    }
    settle_ended_body(g, t, rc);
    RunEnd e = end_of_run(t, rc, kind);
    if (rc != CURLE_OK && kind == ResponseContentKind::EventStream && !t->out_of_memory &&
        t->stopped != Transfer::Stop::TooLarge) {
        try {
            t->staged = e.error_text;  // after the body, grown outside the lock
            publish_body(g, *t, true);
        } catch (const std::bad_alloc&) {
            t->out_of_memory = true;
        }
    }
    free_ended_run(g, *t);
    publish_end_of_run(g, t, rc, kind, m, e);
}

// A transfer that its write callback stopped for a cancel: it ends as cancelled, as the
// queue would end it (or is let go, when its request is being freed).
void end_cancelled(HttpGlobals& g, Transfer* t) {
    if (t->kind == ResponseContentKind::EventStream) {
        end_stream_cancel(g, t);
        return;
    }
    std::vector<std::string> freed;  // declared before the lock: freed after it
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
        mark_jar_dirty(t->handles);
        transfer_let_go(g, t);
        return;
    }
    t->request->cancel_requested = true;
    cancel_transfer(g, t, freed);
    lock.unlock();
    wake_main_thread(g);
}

void collect_finished(HttpGlobals& g) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(g.multi_handle.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;  // copied: the message dies with the handle's removal
        const CURLcode rc = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (!t) {
            // No transfer of ours: nobody else will free it.
            curl_multi_remove_handle(g.multi_handle.get(), easy);
            const EasyHandle orphan(easy);
            continue;
        }
        if (t->stopped == Transfer::Stop::Cancelled) {
            end_cancelled(g, t);
            continue;
        }
        finish_transfer(g, t, rc);
    }
}

// ---- Content types ----------------------------------------------------------------------

std::string_view media_type_of(std::string_view value) {
    value = trim(value);
    return trim(value.substr(0, value.find(';')));
}

// The kind of a Content-Type header's value.
ResponseContentKind content_kind_of(std::string_view content_type_value) {
    const std::string type = unicode_lower(media_type_of(content_type_value));
    const std::string_view t = type;
    if (t == "application/json" || t == "text/json" ||
        (t.size() >= 5 && t.substr(t.size() - 5) == "+json"))
        return ResponseContentKind::Json;
    if (t == "text/event-stream") return ResponseContentKind::EventStream;
    return ResponseContentKind::Other;
}

}  // namespace

std::optional<std::string> response_content_type(const std::vector<ResponseHeader>& headers) {
    for (const ResponseHeader& h : headers) {
        if (h.key == "content-type") return unicode_lower(media_type_of(h.value));
    }
    return std::nullopt;
}

ResponseContentKind response_content_kind(const std::vector<ResponseHeader>& headers) {
    for (const ResponseHeader& h : headers) {
        if (h.key == "content-type") return content_kind_of(h.value);
    }
    return ResponseContentKind::Other;
}

namespace {

// ---- Headers and redirects --------------------------------------------------------------

// The status code of a status line ("HTTP/1.1 302 Found"); 0 when it has none.
long status_line_code(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long code = 0;
    std::size_t digits = 0;
    for (std::size_t i = space + 1; i < line.size() && digits < 3; ++i, ++digits) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return digits == 3 ? code : 0;
}

// A Location header of a redirect that libcurl is about to follow: a target that is not
// http or https ends the transfer (false), and a target on another host gets the header
// lines without the credentials from here on. Poll thread, lock not held.
bool take_redirect(Transfer& t, std::string_view location) {
    char* current = nullptr;
    curl_easy_getinfo(t.handles.easy.get(), CURLINFO_EFFECTIVE_URL, &current);
    const std::optional<UrlOrigin> next =
        redirect_origin(current ? current : "", std::string(location));
    if (next && !scheme_is_sendable(next->scheme)) {
        t.scheme_refused = true;
        return false;
    }
    // libcurl reads the header list anew for each request it sends, so the next one (the
    // redirect) goes without the credentials; they stay off for the rest of the transfer.
    const bool same_origin =
        next && t.first_origin && redirect_keeps_credentials(*t.first_origin, *next);
    if (!same_origin && !t.credentials_dropped && t.handles.redirect_headers) {
        curl_easy_setopt(t.handles.easy.get(), CURLOPT_HTTPHEADER,
                         t.handles.redirect_headers.get());
        t.credentials_dropped = true;
    }
    return true;
}

// The header callback's work; n is returned for every line it keeps or ignores, 0 to end
// the transfer.
size_t take_header_line(char* data, size_t n, Transfer& transfer) {
    Transfer* t = &transfer;
    const std::string_view line = trim(std::string_view(data, n));
    if (line.empty()) return n;
    HttpGlobals& g = globals();
    HttpLock lock(g.mutex);
    std::vector<ResponseHeader>& headers = t->request->response.headers;
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after a redirect, a 1xx or a proxy's reply): only the last one's
        // headers stay. A status line is no header.
        headers.clear();
        t->header_index.clear();
        t->kind = ResponseContentKind::Other;
        lock.unlock();
        t->header_status = status_line_code(line);
        t->location_seen = false;
        if (t->decoding_off) {
            curl_easy_setopt(t->handles.easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 1L);
            t->decoding_off = false;
        }
        return n;
    }
    // "name:value" without a blank and empty values are valid HTTP: split at the first ':'
    // and trim the optional white space around the value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string name = ascii_lower(trim(line.substr(0, colon)));
    if (name.empty()) return n;
    const std::string_view value = trim(line.substr(colon + 1));
    const bool content_type = name == "content-type";
    const bool event_stream =
        content_type && ascii_lower(media_type_of(value)) == "text/event-stream";
    const bool location = name == "location";
    const bool content_encoding = name == "content-encoding";
    // A repeated header joins the first one's value; the index finds it at once however
    // many headers came before.
    std::size_t at = headers.size();
    if (name == "set-cookie" || name == "www-authenticate") {
        headers.push_back({std::move(name), std::string(value)});
    } else if (auto same = t->header_index.find(name); same != t->header_index.end()) {
        at = same->second;
        headers[at].value += ", ";
        headers[at].value += value;
    } else {
        t->header_index.emplace(name, at);
        headers.push_back({std::move(name), std::string(value)});
    }
    // The kind follows the first content-type header, as response_content_kind reads it.
    if (content_type) t->kind = content_kind_of(headers[t->header_index.at("content-type")].value);
    lock.unlock();
    // A stream may stay open longer than the configured time-out.
    if (event_stream) {
        curl_easy_setopt(t->handles.easy.get(), CURLOPT_TIMEOUT_MS, 0L);
        t->deadline_ns = 0;
    }
    if (content_encoding && !t->decoding_off && !content_encoding_is_decodable(value)) {
        curl_easy_setopt(t->handles.easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L);
        t->decoding_off = true;
    }
    if (location && t->follow_redirects && !t->location_seen && t->header_status >= 300 &&
        t->header_status < 400) {
        t->location_seen = true;
        if (!take_redirect(*t, value)) return 0;
    }
    wake_main_thread(g);
    return n;
}

}  // namespace

size_t curl_header_callback(char* data, size_t size, size_t count, void* transfer) {
    try {
        return take_header_line(data, size * count, *static_cast<Transfer*>(transfer));
    } catch (const std::bad_alloc&) {
        // Only this transfer fails: libcurl ends it with CURLE_WRITE_ERROR.
        static_cast<Transfer*>(transfer)->out_of_memory = true;
        return 0;
    }
}

// ---- The body and upload callbacks ------------------------------------------------------

namespace {

// What the response holds in memory once `n` more body bytes are in: the body, and for an
// event stream its event list as well (each event's texts, and the event itself).
std::uint64_t response_memory_with(const Transfer& t, std::size_t n) {
    const auto body = static_cast<std::uint64_t>(t.received.load(std::memory_order_relaxed)) + n;
    if (t.kind != ResponseContentKind::EventStream) return body;
    return body + t.sse.memory();
}

// Whether the transfer must end before it takes `n` more body bytes: the user cancelled it,
// its time-out has passed, or the response would grow past what memory can keep. Decoding a
// compressed body calls the write callback for every piece it inflates, inside one libcurl
// read, so this is where a cancel and the time-out are seen in time. Poll thread.
bool must_stop(Transfer& t, std::size_t n) {
    if (t.cancel_asked.load(std::memory_order_relaxed))
        t.stopped = Transfer::Stop::Cancelled;
    else if (t.deadline_ns != 0 && steady_now_ns() >= t.deadline_ns)
        t.stopped = Transfer::Stop::TimedOut;
    else if (response_memory_with(t, n) > t.memory_limit)
        t.stopped = Transfer::Stop::TooLarge;
    return t.stopped != Transfer::Stop::None;
}

}  // namespace

std::uint64_t http_response_memory_limit() {
    const std::uint64_t forced = globals().memory_limit.load();
    if (forced != 0) return forced;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t(4) << 30;  // not known: 4 GiB
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

void http_set_response_memory_limit(std::uint64_t bytes) {
    globals().memory_limit.store(bytes);
}

std::size_t body_room_for(std::size_t capacity, std::size_t needed, curl_off_t announced) {
    std::size_t room = std::max({needed, capacity * 2, BODY_MIN_ROOM});
    if (announced > 0 && static_cast<std::uint64_t>(announced) >= needed)
        room = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(announced));
    return room;
}

size_t curl_write_callback(char* data, size_t size, size_t count, void* transfer) {
    const size_t n = size * count;
    if (n == 0) return 0;
    auto* t = static_cast<Transfer*>(transfer);
    if (must_stop(*t, n)) return CURL_WRITEFUNC_ERROR;
    if (!t->body_reserved) {
        curl_easy_getinfo(t->handles.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &t->announced_length);
        t->body_reserved = true;
    }
    HttpGlobals& g = globals();
    try {
        const std::string_view chunk(data, n);
        if (t->kind != ResponseContentKind::EventStream) {
            stage_body(*t, chunk);
        } else {
            // A frame that waits for the lock, or holds it, goes first: the bytes are then
            // published with a later chunk.
            t->staged.append(chunk);
            if (!main_thread_waiting(g)) publish_stream(g, *t, false);
        }
        t->received.fetch_add(static_cast<std::int64_t>(n));
    } catch (const std::bad_alloc&) {
        // Only this transfer fails: libcurl ends it with CURLE_WRITE_ERROR.
        t->out_of_memory = true;
        return 0;
    }
    wake_main_thread(g);
    return n;
}

size_t curl_read_callback(char* buffer, size_t size, size_t count, void* file) {
    auto* f = static_cast<std::FILE*>(file);
    const size_t got = std::fread(buffer, 1, size * count, f);
    if (got < size * count && std::ferror(f)) {
        try {
            logf(LogLevel::Error, "Failed to read from file: %v", std::strerror(errno));
        } catch (const std::bad_alloc&) {
            return CURL_READFUNC_ABORT;  // only this transfer fails
        }
    }
    return got;
}

// ---- The poll thread, start and stop ----------------------------------------------------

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
            continue;
        }
        // Finished transfers are collected before the wait, so an outcome is not held back
        // by it.
        collect_finished(g);
        mc = curl_multi_poll(g.multi_handle.get(), nullptr, 0,
                             applied ? IDLE_POLL_TIMEOUT_MS : DEFERRED_POLL_TIMEOUT_MS, nullptr);
        if (mc != CURLM_OK) {
            log(LogLevel::Error, "curl_multi_wait failed with:", curl_multi_strerror(mc));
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
    curl_multi_wakeup(g.multi_handle.get());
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
    request.cancel_requested = true;
    // Seen at once by a transfer busy in its write callback (a body inflating fast).
    if (request.transfer) request.transfer->cancel_asked.store(true);
    if (request.transfer && request.transfer->cancel_asked_ns < 0)
        request.transfer->cancel_asked_ns = g.mediator ? g.mediator->now_ns() : steady_now_ns();
    g.requests_pending.store(true);
    if (g.multi_handle.get()) curl_multi_wakeup(g.multi_handle.get());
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
    curl_multi_wakeup(g.multi_handle.get());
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
                curl_multi_wakeup(g.multi_handle.get());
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

TransferHandles transfer_release(Transfer& transfer) {
    return std::exchange(transfer.handles, TransferHandles{});
}

}  // namespace tf

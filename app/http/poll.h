// The poll thread that drives every HTTP transfer, and how the main thread shares requests
// with it.
//
// Hand-over between the main thread and the poll thread:
// - Only the poll thread calls libcurl's multi interface (add, perform, poll, info-read,
//   remove). send_request and request_cancel queue their wish under the HTTP lock and wake
//   the poll thread with curl_multi_wakeup.
// - While a request is Running its status, response, active_response_tab and transfer
//   handles, and request_start_times, change only on the poll thread and only under the HTTP
//   lock. The body of an event stream is appended under it (a larger room is made outside
//   it, so the lock never covers a copy of the whole); any other body grows in the
//   transfer's own buffer with no lock, only its length published (request_bytes_received),
//   and becomes `data` at the end. Headers are added under the lock, and an outcome (status,
//   code, time, size, the four texts, escape flags, headers, events, tab) is published in one
//   critical section, after the heavy work (decoding, pretty printing) was done outside it.
// - The poll thread takes the lock for its queue only when a producer announced something,
//   and gives way while the main thread waits for it, so a frame never queues behind a
//   stream of chunks.
// - The main thread holds http_lock() while it reads a request that may be Running (its
//   status included) and while it writes `Response.show_escaped_unicode` of one; it never
//   writes the other fields of a Running request. Sets of cancel_requested go through
//   request_cancel.
// - Freeing a request (tab closed) first detaches its transfer: the Request's Transfer
//   deleter asks the poll thread to remove the easy handle and waits until it has, so the
//   poll thread never sees a freed request. The tab list is never read by the poll thread.
// - The poll thread wakes the frame loop (HttpMediator::wake_main_thread) after it published
//   an outcome and after every chunk of a running response, so that neither waits for other
//   input. While nothing runs it sleeps in curl_multi_poll until a producer (a send, a
//   cancel, a detach, the shutdown) wakes it with curl_multi_wakeup.
//
// What a running request's response holds:
// - `data`: an event stream's body bytes received so far, empty for any other body (its
//   count is request_bytes_received); `headers`: those of the latest response.
// - An event stream: `Response.sse_events` holds its events, kept in step with `data` as it
//   grows (the last one may still be growing), and `pretty_data` stays empty until the
//   transfer ends, when it gets the event list's text. The response view shows the live
//   events from `sse_events`, never from `pretty_data`.
// - `pretty_data`, `raw_data` and `raw_pretty_data` of any other body stay empty until the
//   outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

enum class ResponseContentKind : std::int64_t { Other = 0, Json = 1, EventStream = 2 };

// The media type of the first "content-type" header: cut at ';', trimmed, lower-cased.
std::optional<std::string> response_content_type(const std::vector<ResponseHeader>& headers);
// Json for application/json, text/json and any "+json"; EventStream for text/event-stream.
ResponseContentKind response_content_kind(const std::vector<ResponseHeader>& headers);

// How the HTTP layer reaches the rest of the program; the shell wires it to the engine.
class HttpMediator {
public:
    virtual ~HttpMediator() = default;
    // Nanoseconds of the clock the start times are on (main thread).
    virtual std::int64_t now_ns() = 0;
    // Asks the main thread's frame loop for a frame (any thread, the poll thread included):
    // called when a transfer ended and whenever a running response grew, so that it shows
    // with no other input. The callee keeps at most one wake pending.
    virtual void wake_main_thread() = 0;
};

// Start-up: libcurl (opened here unless it already is: curl_library_load), the multi handle
// and the poll thread, reaching the main thread through
// `mediator` (kept until http_cleanup; nullptr: the steady clock, and nothing is woken). On
// failure nothing is left running, the reason is logged and returned in `error`, and
// start-up must end.
bool http_start(HttpMediator* mediator, std::string* error);
// Shutdown, in this order: stop and join the poll thread; remove and free the transfers
// still attached (their requests keep status and texts); free the multi handle and libcurl.
void http_stop_poll_thread();
void http_detach_all_transfers();
void http_cleanup();

using HttpLock = std::unique_lock<std::mutex>;
// Held by the main thread while it reads requests that may be Running.
HttpLock http_lock();
// The body bytes a request has received so far (read with the lock held): while it runs,
// most bodies grow out of sight of the main thread and only this count is published.
std::int64_t request_bytes_received(const HttpLock& held, const Request& request);
// The start time of a Running request (read with the lock held), or nullopt.
std::optional<std::int64_t> request_start_time(const HttpLock& held, const Ulid& request_id);

// A transfer that failed (not one that was cancelled): the request's id and its reason.
struct TransferFailure {
    Ulid request_id;
    std::string reason;
};
// The failures since the last call, oldest first (main thread, once a frame), so that each
// is told once; the oldest are dropped when nobody asks for a long time.
std::vector<TransferFailure> http_take_failures();

// Asks the poll thread to cancel the request's transfer; nothing when it is not Running.
void request_cancel(Request& request);

// Waits until the request is no longer Running or the time is up; true when it finished.
// For tools and tests that need an outcome without a frame loop.
bool http_wait_for_request(const Request& request, std::chrono::milliseconds timeout);

// CPU time the poll thread has used so far, in nanoseconds (0 when it is not running); for
// benchmarks.
std::int64_t http_poll_thread_cpu_ns();
// Turns the poll loop has made since the start (it waits while nothing runs); for tests.
std::uint64_t http_poll_turns();

// The most memory one response may hold: half of the machine's physical memory. A transfer
// whose body (decoded or not, with an event stream's event list) would pass it is stopped
// with an error; what it received is freed.
std::uint64_t http_response_memory_limit();
// For tests: the limit of the transfers sent from now on (0: the machine's again).
void http_set_response_memory_limit(std::uint64_t bytes);

// For tests: called on a body's formatter thread before it formats (nullptr: none). Only a
// large body gets a thread of its own (FORMAT_THREAD_MIN_BYTES); a small one is never held.
void http_set_format_gate(std::function<void()> gate);

// The poll thread's procedure: drives the multi handle until the quit flag is set.
void curl_poll_thread();

}  // namespace tf

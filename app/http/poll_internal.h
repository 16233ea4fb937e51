// What the parts of the poll thread share: the HTTP layer's state and its lock, and the
// procedures one part calls in another. Not for use outside app/http.
//
// The parts: poll.cpp, the shared state, the request queue, the poll thread's loop and the
// main thread's side; poll_callbacks.cpp, the body while it arrives and libcurl's body and
// upload callbacks; poll_finish.cpp, the end of a run, formatting a finished body and
// publishing how the run ended; poll_headers.cpp, content types, headers and redirects.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/http/curl_handles.h"
#include "app/http/poll.h"
#include "app/http/transfer.h"

namespace tf {

// ---- The shared state and its lock (poll.cpp) -------------------------------------------

struct HttpGlobals {
    std::mutex mutex;
    std::condition_variable changed;  // a transfer ended, was detached or cancelled
    // Wakes the poll thread from its pause after a failed multi call (wake_poll_thread).
    std::condition_variable poll_wake;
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

// Never destroyed: transfers may be freed during static destruction.
HttpGlobals& globals();

std::int64_t steady_now_ns();

bool main_thread_waiting(const HttpGlobals& g);

// The frame loop should show what changed. Poll thread, lock not held.
void wake_main_thread(HttpGlobals& g);

// ---- Cancelling (poll.cpp) --------------------------------------------------------------

// Cancels a running transfer that is no event stream (end_stream_cancel ends those). Poll
// thread, lock held; what the body received is moved to `freed`, for the caller to free after
// the lock.
void cancel_transfer(HttpGlobals& g, Transfer* t, std::vector<std::string>& freed);

// Ends a cancelled event stream, which keeps what it received: its last bytes and events are
// published, and its event list's text made, before the lock is taken to end the run. Poll
// thread, lock not held; the request is not freed meanwhile (a detach waits for the poll
// thread).
void end_stream_cancel(HttpGlobals& g, Transfer* t);

// ---- Letting go of what a run dropped (poll.cpp) -----------------------------------------

// A body, its blocks and events that a run dropped (stopped as too large, cancelled, failed)
// are freed on the releasing thread, which gives a large amount back to the system after it:
// freed here, the memory would stay with the process. Lock not held.
void release_dropped(std::vector<std::string> texts, SseEventList events = {},
                     SseEventFeed feed = {});

// ---- Bodies while they arrive (poll_callbacks.cpp) --------------------------------------

// Appends the staged bytes to the response body, which an event stream shows while it runs.
// Only the poll thread writes the body while the transfer runs, so it reads it here without
// the lock: a larger room (a copy of the body) is made beforehand, and the lock is held only
// to swap the buffers and append, never for a copy of the whole. Without `wait` nothing
// happens while the main thread holds the lock (the bytes stay staged, and false is
// returned). Poll thread, lock not held.
bool publish_body(HttpGlobals& g, Transfer& t, bool wait);

// The room publish_body makes for a stream's body of `needed` bytes: twice the last room as
// a rule, less near the memory limit (never less than `needed`).
std::size_t stream_room_for(const Transfer& t, std::size_t needed);

// Appends the blocks to `body` (which keeps what it holds), reserved at once for the whole,
// each block freed once copied. A lone block into an empty body is moved, not copied.
void append_blocks(std::string& body, std::vector<std::string>& blocks, std::size_t blocks_size);

// At the end of a run: the whole body into the response (the lock held only for a swap), and
// an event stream's last events, moved from its feed, which is only reset after this.
void publish_staged_body(HttpGlobals& g, Transfer& t);

// ---- The end of a run (poll_finish.cpp) -------------------------------------------------

bool over_plaintext(CURL* easy);

void erase_active(HttpGlobals& g, Transfer* t);

// The run has ended: the transfer may have changed its jar's cookies, which the main thread
// then persists.
void mark_jar_dirty(const TransferHandles& handles);

// The poll thread removed `t` from the multi handle: it leaves the active list and the
// main thread may free it from now on. With the lock held.
void transfer_let_go(HttpGlobals& g, Transfer* t);
// A transfer still in the multi handle whose request is being freed: it leaves the handle,
// the cookies its run received are persisted, and it is let go. With the lock held.
void transfer_remove_and_let_go(HttpGlobals& g, Transfer* t);

// Joins the formatters that are done (poll thread), or all of them (`all`, at shutdown,
// after telling them to stop).
void reap_formatters(HttpGlobals& g, bool all);

// Ends every transfer that libcurl reports done. Poll thread, lock not held.
void collect_finished(HttpGlobals& g);

}  // namespace tf

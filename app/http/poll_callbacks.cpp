// The body while it arrives, and libcurl's body and cancel callbacks, on the poll thread.
//
// Sections: bodies while they arrive (an event stream's published as they come, any other
// kept in blocks of the transfer's own until the end of its run); the body and cancel
// callbacks. The upload callbacks are in upload_file.cpp. The header callback is in
// poll_headers.cpp.

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/http/poll.h"
#include "app/http/poll_internal.h"
#include "app/http/transfer.h"
#include "base/held_memory.h"
#include "base/large_pages.h"
#include "base/log.h"

namespace tf {

// ---- Bodies while they arrive -----------------------------------------------------------

std::size_t stream_room_for(const Transfer& t, std::size_t needed) {
    const std::string& body = t.request->response.data;
    // Twice the last room made, too: while the main thread holds the lock the staged bytes
    // grow past the room again and again, and each new room costs a copy of the body.
    std::size_t room =
        body_room_for(std::max(body.capacity(), t.room.capacity()), needed, t.announced_length);
    // The old body is held while the new room is filled: near the limit the room grows only
    // as far as the limit leaves, so that both together stay within it.
    const std::uint64_t held = text_heap_bytes(body) + text_heap_bytes(t.staged) + t.sse.memory();
    if (room > needed && t.memory_limit > held) {
        const std::uint64_t spare = t.memory_limit - held;
        if (room > spare) room = static_cast<std::size_t>(std::max<std::uint64_t>(needed, spare));
    }
    return room;
}

bool publish_body(HttpGlobals& g, Transfer& t, bool wait) {
    std::string& body = t.request->response.data;
    const std::size_t needed = body.size() + t.staged.size();
    const bool grow = needed > body.capacity();
    if (grow && t.room.capacity() < needed) {
        std::string grown;
        grown.reserve(stream_room_for(t, needed));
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

namespace {

// Brings an event stream's event list in step with its body: the new bytes are parsed, and
// every buffer the list needs is made, without the lock; under it the new events are moved
// in and the open one extended, in steps as short as the body's append. Without `wait`
// nothing is moved while the main thread holds the lock (a later chunk moves it), and a
// cancel stops the work after the parse. `last`: the run has ended, and the feed's own
// events are moved in, nothing copied. Poll thread, lock not held.
void publish_events(HttpGlobals& g, Transfer& t, bool wait, bool last) {
    SseEventList& shown = t.request->response.sse_events;
    t.sse.prepare(t.request->response.data, shown, last, wait ? nullptr : &t.cancel_asked);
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

// Whether the user asked to cancel the run: then what is staged is left to the cancel, which
// publishes it once the connection is closed.
bool cancel_asked(const Transfer& t) {
    return t.cancel_asked.load(std::memory_order_relaxed);
}

// A stream's staged bytes, then the events they complete.
void publish_stream(HttpGlobals& g, Transfer& t, bool wait) {
    if (publish_body(g, t, wait) && !cancel_asked(t)) publish_events(g, t, wait, false);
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

}  // namespace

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

namespace {

// The blocks as one text of exactly their size, each block freed once copied.
std::string join_blocks(Transfer& t) {
    std::string whole;
    append_blocks(whole, t.blocks, t.blocks_size);
    t.blocks_size = 0;
    return whole;
}

}  // namespace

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
    if (t.kind == ResponseContentKind::EventStream) publish_events(g, t, true, true);
}

// ---- The body and cancel callbacks ----------------------------------------------

namespace {

// What the response holds in memory once `n` more body bytes are in: the body, and for an
// event stream its event list as well. A stream's body is shown while it grows, in a text
// with room to grow into (its pages touched), so its texts count with their capacity; its
// events count as their lists and texts really hold them, allocator and spare room included.
std::uint64_t response_memory_with(const Transfer& t, std::size_t n) {
    const auto body = static_cast<std::uint64_t>(t.received.load(std::memory_order_relaxed)) + n;
    if (t.kind != ResponseContentKind::EventStream) return body;
    // The poll thread is the one that changes these texts: reading them here needs no lock.
    const std::string& shown = t.request->response.data;
    std::uint64_t held = text_heap_bytes(shown) + text_heap_bytes(t.staged) + n;
    // Publishing the bytes may need a larger room for the body, made while the old one is
    // still held (a stream that lists no events, of comments or empty ones, is all body): at
    // least room for them all, more only as far as the limit leaves (stream_room_for).
    const std::size_t needed = shown.size() + t.staged.size() + n;
    if (needed > shown.capacity() && t.room.capacity() < needed)
        held += allocation_bytes(std::uint64_t(needed) + 1);
    else
        held += text_heap_bytes(t.room);
    return std::max(body, held) + t.sse.memory();
}

// Whether the transfer must end before it takes `n` more body bytes: the user cancelled it,
// its time-out has passed, or the response would grow past what memory can keep. Decoding a
// compressed body calls the write callback for every piece it inflates, inside one libcurl
// read, so this is where a cancel and the time-out are seen in time. Poll thread.
bool must_stop(Transfer& t, std::size_t n) {
    if (cancel_asked(t))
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
            if (!main_thread_waiting(g) && !cancel_asked(*t)) publish_stream(g, *t, false);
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

int curl_cancel_callback(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(transfer);
    if (!cancel_asked(*t)) return 0;
    if (t->stopped == Transfer::Stop::None) t->stopped = Transfer::Stop::Cancelled;
    return 1;  // libcurl ends the run with CURLE_ABORTED_BY_CALLBACK and closes its connection
}

}  // namespace tf

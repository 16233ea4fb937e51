// The event list of an event-stream response: the newest event first, each with its type
// tag and a one-line preview of its data, expandable into a read-only viewer of the whole
// data; "Connection closed." above them once the stream ended and "Connection established."
// below the oldest.
//
// Only the events in view are built. While the stream runs the events come from the
// response's own list, which the poll thread keeps in step with the body (read with the HTTP
// lock held); with escaped Unicode shown they are parsed from the raw text, once and only
// forward, a few milliseconds of it a frame. What the list works out about its events (which
// have no data) is kept while the list is the same one, also when the stream ends, and is
// made for a new list a few milliseconds a frame, so that no frame walks millions of events.
// An expanded event's viewer reads the event's data where it lies, without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// Draws the list for `request`, shown by the tab with serial `tab_serial`, into the current
// parent. While the request is Running the caller holds http_lock() for the whole call.
void draw_sse_pretty_events(Request& request, std::int64_t tab_serial);

// Flips whether event `index` (0 = oldest) of request `id` shows expanded, and redraws.
void sse_event_toggle_expanded(const Ulid& id, std::int64_t index);
bool sse_event_is_expanded(const Ulid& id, std::int64_t index);

// Frees what the list keeps for the tab with serial `owner` (closed); at shutdown for all.
void sse_events_free_owner(std::int64_t owner);
void sse_events_free_all();

// What the list of the tab with serial `tab_serial` holds, for tests: the events of the list
// shown at its last frame, and how far its search for events without data has come.
struct SseListProbe {
    bool known = false;  // the tab's list was drawn
    std::size_t events = 0;
    std::size_t walked = 0;
    std::uint64_t starts = 0;  // how often that search started over
};
SseListProbe sse_events_probe(std::int64_t tab_serial);

// The box ids of the list, for tests.
std::uint32_t sse_event_box_id(const Ulid& id, std::int64_t index);
std::uint32_t sse_event_preview_id(const Ulid& id, std::int64_t index);
std::uint32_t sse_event_text_id(const Ulid& id, std::int64_t index);

}  // namespace tf

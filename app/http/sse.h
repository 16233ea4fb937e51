// Server-sent events: the full parse of a stream text, and an incremental parser that keeps
// an event list in step with a growing stream in work linear in the stream's length.
//
// Lines end at LF only (one CR before the LF is dropped); an empty line ends a block; the
// text after the last empty line is an event too, so a running stream's open event is listed
// and grows. Fields: "event" sets the type, "data" appends (joined with LF); others ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Every event of `text`, oldest first.
std::vector<SseEvent> sse_parse_events(std::string_view text);

// Keeps `events` equal to sse_parse_events(text) for a text that only grows at its end. Each
// call costs the new bytes plus the length of the open event's "event" line, never the
// length of the stream: completed lines are read once and the open event's data is extended
// in place.
class SseStreamParser {
public:
    void feed(std::string_view text, std::vector<SseEvent>& events);
    void reset() { *this = SseStreamParser(); }

private:
    enum class LineKind { None, Data, Event };
    void apply_line(std::string_view text, std::size_t line_end, bool complete,
                    std::vector<SseEvent>& events);
    void sync_open_event(std::vector<SseEvent>& events, std::string_view raw_type);

    std::size_t line_start_ = 0;             // start of the line not yet complete
    std::size_t scanned_ = 0;                // bytes of that line searched for ':' and LF
    std::size_t colon_ = std::string::npos;  // first ':' of that line
    std::string type_;                       // committed "event" value of the open block
    std::size_t committed_ = 0;              // committed data bytes of the open event
    bool has_open_ = false;                  // events.back() is the open block's event
    // What the partial line currently adds to the open event.
    LineKind tentative_ = LineKind::None;
    std::size_t tentative_value_start_ = 0;
    std::size_t tentative_value_end_ = 0;
};

}  // namespace tf

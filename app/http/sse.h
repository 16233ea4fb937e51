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
// call costs the new bytes, never the length of the stream or of a line: completed lines are
// read once, and the open event's data and type are extended in place while their line
// grows.
class SseStreamParser {
public:
    void feed(std::string_view text, std::vector<SseEvent>& events);
    void reset() { *this = SseStreamParser(); }

private:
    enum class LineKind { None, Data, Event };
    void apply_line(std::string_view text, std::size_t line_end, bool complete,
                    std::vector<SseEvent>& events);
    // Brings the open event in step with `raw_type`, the value of the "event" line being read
    // (`from_event_line`) or else the committed type. `shown_prefix`: how much of an event
    // line's value the open event already shows when that line grew (npos otherwise).
    void sync_open_event(std::vector<SseEvent>& events, std::string_view raw_type,
                         bool from_event_line, std::size_t shown_prefix);
    // What the open event's type holds: not yet known to match anything, the committed type
    // (or "message"), or the value of the event line still being read.
    enum class ShownType { None, Committed, Growing };

    std::size_t line_start_ = 0;             // start of the line not yet complete
    std::size_t scanned_ = 0;                // bytes of that line searched for ':' and LF
    std::size_t colon_ = std::string::npos;  // first ':' of that line
    std::string type_;                       // committed "event" value of the open block
    std::size_t committed_ = 0;              // committed data bytes of the open event
    bool has_open_ = false;                  // events.back() is the open block's event
    ShownType shown_type_ = ShownType::None;
    // What the partial line currently adds to the open event.
    LineKind tentative_ = LineKind::None;
    std::size_t tentative_value_start_ = 0;
    std::size_t tentative_value_end_ = 0;
};

}  // namespace tf

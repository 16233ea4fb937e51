// Server-sent events: the full parse of a stream text, an incremental parser that keeps an
// event list in step with a growing stream in work linear in the stream's length, and a feed
// that keeps a list another thread reads in step with a stream, parsing outside the lock.
//
// Lines end at LF only (one CR before the LF is dropped); an empty line ends a block; the
// text after the last empty line is an event too, so a running stream's open event is listed
// and grows. Fields: "event" sets the type, "data" appends (joined with LF); others ignored.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Every event of `text`, oldest first.
SseEventList sse_parse_events(std::string_view text);

// Keeps `events` equal to sse_parse_events(text) for a text that only grows at its end. Each
// call costs the new bytes, never the length of the stream or of a line: completed lines are
// read once, and the open event's data and type are extended in place while their line
// grows.
class SseStreamParser {
public:
    void feed(std::string_view text, SseEventList& events);
    void reset() { *this = SseStreamParser(); }

    // Whether events.back() is the open event: the block still being read, listed as it
    // stands (it may change or go as more of the stream arrives).
    bool has_open() const { return has_open_; }

    // What became of the open event since mark(), for a copy of it kept elsewhere: still open
    // (its type and data keep their first type_kept() and data_kept() bytes as they were at
    // mark()), completed by an empty line (the list keeps it, no longer the last one as a
    // rule), or dropped from the list; None when no event was open at mark().
    enum class Fate { None, Open, Completed, Dropped };
    Fate fate() const { return fate_; }
    std::size_t type_kept() const { return type_kept_; }
    std::size_t data_kept() const { return data_kept_; }
    void mark(const SseEventList& events);
    // The heap the parser holds of its own (the committed type of the open block).
    std::uint64_t memory() const;

private:
    enum class LineKind { None, Data, Event };
    void apply_line(std::string_view text, std::size_t line_end, bool complete,
                    SseEventList& events);
    // Brings the open event in step with `raw_type`, the value of the "event" line being read
    // (`from_event_line`) or else the committed type. `shown_prefix`: how much of an event
    // line's value the open event already shows when that line grew (npos otherwise).
    void sync_open_event(SseEventList& events, std::string_view raw_type, bool from_event_line,
                         std::size_t shown_prefix);
    // The open event leaves the list's last place: completed, or dropped.
    void open_event_ends(Fate how);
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
    Fate fate_ = Fate::None;
    std::size_t type_kept_ = 0;
    std::size_t data_kept_ = 0;
};

// Keeps an event list that another thread reads under a lock (`shown`) in step with a growing
// stream, for the one thread that feeds it. prepare() parses the new bytes into events of the
// feed's own and makes every buffer the shown list will need, all without the lock (only this
// feed changes the shown list, so reading it there is safe); publish(), under the lock, moves
// the completed events in and brings the open one up to date, in work that grows with the
// events and the bytes that are new, never with the stream or one long line; release(), after
// the lock, frees what publish() let go.
class SseEventFeed {
public:
    // `text` is the whole stream so far (it only grows); `shown` the list as last published.
    // With `last` the stream has ended: nothing is copied, and publish() moves all the feed's
    // events in, the open one too (its old copy goes); after that the feed only serves
    // reset(). A set `stop` ends the work after the parse, with nothing to publish (a later
    // prepare() makes up for it).
    void prepare(std::string_view text, const SseEventList& shown, bool last = false,
                 const std::atomic<bool>* stop = nullptr);
    // Whether publish() has anything to bring.
    bool pending() const { return pending_; }
    void publish(SseEventList& shown);
    void release();
    // The most the events hold in memory, published or not (the open one counted twice: the
    // feed's own and the shown copy): the lists' blocks, each text's whole capacity and the
    // allocator's own bytes, and the copies made for the next publish.
    std::uint64_t memory() const;
    void reset() { *this = SseEventFeed(); }

private:
    // How publish() brings one text of the shown open event up to date: resized to `keep`
    // and extended in place, or swapped with `room`, a full copy made by prepare().
    struct TextUpdate {
        bool use_room = false;
        std::size_t keep = 0;
        std::string room;
    };
    void plan_text(const std::string& shown, const std::string& own, std::size_t kept,
                   std::size_t new_bytes, TextUpdate& update);
    void apply_text(std::string& shown, const std::string& own, TextUpdate& update);
    // Whether the shown list's open event is still the parser's open one, to be updated where
    // it is (else it goes, and what the feed has is moved in behind the others).
    bool open_stays() const {
        return shown_open_ && parser_.fate() == SseStreamParser::Fate::Open && own_.size() == 1;
    }

    SseStreamParser parser_;
    // The parser's list: the completed events not yet published, then the open event.
    SseEventList own_;
    bool shown_open_ = false;  // the shown list's last event is the copy of the open event
    bool pending_ = false;
    bool last_ = false;               // prepare() was told that the stream has ended
    std::size_t published_text_ = 0;  // bytes of the stream the shown list is in step with
    std::size_t prepared_text_ = 0;   // and the bytes prepare() parsed
    // For memory(): the completed events shown and their texts, the texts of the feed's own
    // events, and those of the shown copy of the open event.
    std::uint64_t shown_count_ = 0;
    std::uint64_t shown_bytes_ = 0;
    std::uint64_t own_bytes_ = 0;
    std::uint64_t shown_open_bytes_ = 0;
    // Made by prepare() for publish().
    TextUpdate type_update_;
    TextUpdate data_update_;
    SseEvent open_copy_;  // a new open event's copy
    // What publish() let go, freed by release().
    std::vector<SseEvent> spent_;
};

}  // namespace tf

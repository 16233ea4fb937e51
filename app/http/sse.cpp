#include "app/http/sse.h"

#include <algorithm>
#include <cstring>

#include "base/held_memory.h"
#include "base/large_pages.h"

namespace tf {

namespace {

constexpr std::size_t NPOS = std::string::npos;

std::size_t find_byte(std::string_view text, char ch, std::size_t from, std::size_t to) {
    if (from >= to) return NPOS;
    const void* hit = std::memchr(text.data() + from, ch, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : NPOS;
}

// End of the line content that starts at `pos` (one trailing CR dropped) and the start of the
// next line.
struct LineBounds {
    std::size_t content_end;
    std::size_t next;
};

// Appends `bytes` to a text of an open event, which may grow by pieces to hundreds of
// megabytes: growing, it takes twice its room, in large pages, so that each byte is copied
// about once in all and fresh memory costs few faults.
void append_growing(std::string& text, std::string_view bytes) {
    const std::size_t need = text.size() + bytes.size();
    if (need > text.capacity()) reserve_in_large_pages(text, std::max(need, 2 * text.capacity()));
    text.append(bytes);
}

LineBounds line_at(std::string_view text, std::size_t pos, std::size_t limit) {
    const std::size_t lf = find_byte(text, '\n', pos, limit);
    const std::size_t end = lf == NPOS ? limit : lf;
    std::size_t content_end = end;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    return {content_end, lf == NPOS ? limit : lf + 1};
}

void read_block(std::string_view block, SseEventList& out) {
    std::string type;
    std::string data;
    std::size_t pos = 0;
    while (pos < block.size()) {
        const LineBounds b = line_at(block, pos, block.size());
        const std::string_view line = block.substr(pos, b.content_end - pos);
        pos = b.next;
        if (line.empty() || line[0] == ':') continue;
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        std::string_view value;
        if (colon != NPOS) {
            value = line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        }
        if (name == "event") {
            type.assign(value);
        } else if (name == "data") {
            if (!data.empty()) data.push_back('\n');
            data.append(value);
        }
    }
    if (type.empty() && data.empty()) return;
    out.push_back({type.empty() ? std::string("message") : std::move(type), std::move(data)});
}

}  // namespace

SseEventList sse_parse_events(std::string_view text) {
    SseEventList events;
    std::size_t block_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const LineBounds b = line_at(text, pos, text.size());
        if (b.content_end == pos) {
            if (pos > block_start) read_block(text.substr(block_start, pos - block_start), events);
            block_start = b.next;
        }
        pos = b.next;
    }
    if (block_start < text.size()) read_block(text.substr(block_start), events);
    return events;
}

void SseStreamParser::feed(std::string_view text, SseEventList& events) {
    const std::size_t end = text.size();
    while (true) {
        const std::size_t lf = find_byte(text, '\n', scanned_, end);
        const std::size_t stop = lf == NPOS ? end : lf;
        if (colon_ == NPOS) colon_ = find_byte(text, ':', scanned_, stop);
        if (lf == NPOS) {
            scanned_ = end;
            apply_line(text, end, false, events);
            return;
        }
        apply_line(text, lf, true, events);
        line_start_ = scanned_ = lf + 1;
        colon_ = NPOS;
    }
}

void SseStreamParser::apply_line(std::string_view text, std::size_t line_end, bool complete,
                                 SseEventList& events) {
    std::size_t e = line_end;
    if (e > line_start_ && text[e - 1] == '\r') --e;
    const bool blank = e == line_start_;

    LineKind kind = LineKind::None;
    std::size_t vs = e;
    if (!blank && text[line_start_] != ':') {
        const std::size_t colon = colon_ != NPOS && colon_ < e ? colon_ : NPOS;
        const std::string_view name =
            text.substr(line_start_, (colon == NPOS ? e : colon) - line_start_);
        if (colon != NPOS) {
            vs = colon + 1;
            if (vs < e && text[vs] == ' ') ++vs;
        }
        if (name == "data")
            kind = LineKind::Data;
        else if (name == "event")
            kind = LineKind::Event;
    }
    // The same field line as the last call, longer by the bytes that arrived since.
    const bool same_line_grows =
        kind == tentative_ && tentative_value_start_ == vs && e >= tentative_value_end_;

    const auto append_data = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        if (!has_open_) {
            events.push_back({});
            has_open_ = true;
            shown_type_ = ShownType::None;
        }
        append_growing(events.back().data, bytes);
    };

    // What this line adds to the open event's data, extended in place while the same data
    // line keeps growing.
    if (kind == LineKind::Data && same_line_grows) {
        append_data(text.substr(tentative_value_end_, e - tentative_value_end_));
    } else {
        if (tentative_ == LineKind::Data && has_open_) {
            events.back().data.resize(committed_);
            data_kept_ = std::min(data_kept_, committed_);
        }
        if (kind == LineKind::Data) {
            if (committed_ > 0) append_data("\n");
            append_data(text.substr(vs, e - vs));
        }
    }

    const std::string_view raw_type =
        kind == LineKind::Event ? text.substr(vs, e - vs) : std::string_view(type_);
    sync_open_event(events, raw_type, kind == LineKind::Event,
                    kind == LineKind::Event && same_line_grows ? tentative_value_end_ - vs : NPOS);
    tentative_ = kind;
    tentative_value_start_ = vs;
    tentative_value_end_ = e;

    if (!complete) return;
    tentative_ = LineKind::None;
    if (kind == LineKind::Data) {
        committed_ = has_open_ ? events.back().data.size() : 0;
    } else if (kind == LineKind::Event) {
        type_.assign(raw_type);
        // The open event shows this very value (or "message" for an empty one).
        if (has_open_) shown_type_ = ShownType::Committed;
    } else if (blank) {
        // The block is complete: its event (if any) stays in the list as it is.
        if (has_open_) open_event_ends(Fate::Completed);
        has_open_ = false;
        type_.clear();
        committed_ = 0;
        shown_type_ = ShownType::None;
    }
}

void SseStreamParser::sync_open_event(SseEventList& events, std::string_view raw_type,
                                      bool from_event_line, std::size_t shown_prefix) {
    const bool has_data = has_open_ && !events.back().data.empty();
    const bool wanted = !raw_type.empty() || has_data;
    if (wanted && !has_open_) {
        events.push_back({});
        has_open_ = true;
        shown_type_ = ShownType::None;
    } else if (!wanted && has_open_) {
        open_event_ends(Fate::Dropped);
        events.pop_back();
        has_open_ = false;
        shown_type_ = ShownType::None;
    }
    if (!has_open_) return;
    std::string& type = events.back().type;
    // Each case costs the bytes that are new, never the whole type again: a long "event" line
    // arriving in many chunks is extended in place, and the committed type is set once.
    if (from_event_line) {
        if (shown_type_ == ShownType::Growing && shown_prefix != NPOS &&
            type.size() == shown_prefix && !raw_type.empty()) {
            append_growing(type, raw_type.substr(shown_prefix));
        } else {
            type.assign(raw_type.empty() ? std::string_view("message") : raw_type);
            type_kept_ = 0;
        }
        shown_type_ = raw_type.empty() ? ShownType::None : ShownType::Growing;
    } else if (shown_type_ != ShownType::Committed) {
        type.assign(raw_type.empty() ? std::string_view("message") : raw_type);
        type_kept_ = 0;
        shown_type_ = ShownType::Committed;
    }
}

void SseStreamParser::open_event_ends(Fate how) {
    if (fate_ == Fate::Open) fate_ = how;
}

std::uint64_t SseStreamParser::memory() const {
    return text_heap_bytes(type_);
}

void SseStreamParser::mark(const SseEventList& events) {
    fate_ = has_open_ ? Fate::Open : Fate::None;
    type_kept_ = has_open_ ? events.back().type.size() : 0;
    data_kept_ = has_open_ ? events.back().data.size() : 0;
}

// ---- The feed of a list read under a lock ------------------------------------------------

namespace {

// Bytes of new text below which a text of the shown open event is extended in place even
// when much of it changed (a type replaced whole), rather than copied whole beforehand.
constexpr std::size_t IN_PLACE_BYTES = std::size_t(64) << 10;

// The heap an event's texts hold (the event itself lives in its list).
std::uint64_t text_bytes(const SseEvent& e) {
    return text_heap_bytes(e.type) + text_heap_bytes(e.data);
}

}  // namespace

void SseEventFeed::prepare(std::string_view text, const SseEventList& shown, bool last,
                           const std::atomic<bool>* stop) {
    parser_.feed(text, own_);
    pending_ = text.size() != published_text_;
    prepared_text_ = text.size();
    last_ = last;
    if (!pending_) return;
    if (stop && stop->load(std::memory_order_relaxed)) {
        pending_ = false;
        return;
    }
    own_bytes_ = 0;
    for (const SseEvent& e : own_) own_bytes_ += text_bytes(e);
    // The last publish moves the feed's events: nothing to make for it.
    if (last) return;
    const std::size_t new_bytes = text.size() - published_text_;
    if (open_stays()) {
        // The shown copy of the open event is brought up to date where it is.
        plan_text(shown.back().type, own_.back().type, parser_.type_kept(), new_bytes,
                  type_update_);
        plan_text(shown.back().data, own_.back().data, parser_.data_kept(), new_bytes,
                  data_update_);
    } else if (parser_.has_open()) {
        // A new open event: its copy has no more bytes than arrived since the last publish.
        open_copy_ = own_.back();
    }
}

void SseEventFeed::plan_text(const std::string& shown, const std::string& own, std::size_t kept,
                             std::size_t new_bytes, TextUpdate& update) {
    // The first `kept` bytes of the feed's own text are as they were when the shown copy was
    // made equal to it.
    const std::size_t keep = std::min(kept, shown.size());
    const std::size_t need = own.size();
    update.use_room = need > shown.capacity() || need - keep > std::max(new_bytes, IN_PLACE_BYTES);
    update.keep = keep;
    if (!update.use_room) return;
    // Growing, it takes twice the room, so that a long line is copied about once in all; in
    // large pages, so that fresh memory costs few faults.
    const std::size_t room = need > shown.capacity() ? std::max(need, 2 * shown.capacity()) : need;
    if (update.room.capacity() < room) {
        std::string().swap(update.room);
        reserve_in_large_pages(update.room, room);
    }
    update.room.resize(update.room.capacity());  // its pages are touched here, not under the lock
    update.room.assign(own);
}

void SseEventFeed::apply_text(std::string& shown, const std::string& own, TextUpdate& update) {
    if (update.use_room) {
        shown.swap(update.room);  // the old text goes with the room, freed by release()
        return;
    }
    shown.resize(update.keep);
    shown.append(own, update.keep, std::string::npos);  // within its capacity
}

void SseEventFeed::publish(SseEventList& shown) {
    if (!pending_) return;
    // The open event of an ended stream is moved in like a completed one.
    const bool open = parser_.has_open() && !last_;
    if (!last_ && open_stays()) {
        SseEvent& copy = shown.back();
        apply_text(copy.type, own_.back().type, type_update_);
        apply_text(copy.data, own_.back().data, data_update_);
    } else {
        // The shown open event completed (its final form is the first of the feed's own), was
        // dropped, or the stream ended: its copy goes, and what the feed has comes in behind
        // the others.
        if (shown_open_) {
            spent_.push_back(std::move(shown.back()));
            shown.pop_back();
        }
        const std::size_t completed = own_.size() - (open ? 1 : 0);
        for (std::size_t i = 0; i < completed; ++i) {
            shown_bytes_ += text_bytes(own_.front());
            shown.push_back(std::move(own_.front()));
            own_.pop_front();
        }
        shown_count_ += completed;
        if (open) shown.push_back(std::move(open_copy_));
        shown_open_ = open;
    }
    shown_open_bytes_ = shown_open_ ? text_bytes(shown.back()) : 0;
    own_bytes_ = open ? text_bytes(own_.back()) : 0;
    if (!last_) parser_.mark(own_);
    published_text_ = prepared_text_;
    pending_ = false;
}

void SseEventFeed::release() {
    std::vector<SseEvent>().swap(spent_);
    std::string().swap(type_update_.room);
    std::string().swap(data_update_.room);
    open_copy_ = SseEvent();
}

std::uint64_t SseEventFeed::memory() const {
    const std::uint64_t shown_events = shown_count_ + (shown_open_ ? 1 : 0);
    // Both lists as their blocks hold them, every text with its spare room, and what
    // prepare() made for a publish still to come.
    return deque_bytes<SseEvent>(shown_events) + deque_bytes<SseEvent>(own_.size()) + shown_bytes_ +
           own_bytes_ + shown_open_bytes_ + parser_.memory() + text_heap_bytes(type_update_.room) +
           text_heap_bytes(data_update_.room) + text_bytes(open_copy_);
}

}  // namespace tf

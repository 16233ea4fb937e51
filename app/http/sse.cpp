#include "app/http/sse.h"

#include <cstring>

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

LineBounds line_at(std::string_view text, std::size_t pos, std::size_t limit) {
    const std::size_t lf = find_byte(text, '\n', pos, limit);
    const std::size_t end = lf == NPOS ? limit : lf;
    std::size_t content_end = end;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    return {content_end, lf == NPOS ? limit : lf + 1};
}

void read_block(std::string_view block, std::vector<SseEvent>& out) {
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

std::vector<SseEvent> sse_parse_events(std::string_view text) {
    std::vector<SseEvent> events;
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

void SseStreamParser::feed(std::string_view text, std::vector<SseEvent>& events) {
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
                                 std::vector<SseEvent>& events) {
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
        events.back().data.append(bytes);
    };

    // What this line adds to the open event's data, extended in place while the same data
    // line keeps growing.
    if (kind == LineKind::Data && same_line_grows) {
        append_data(text.substr(tentative_value_end_, e - tentative_value_end_));
    } else {
        if (tentative_ == LineKind::Data && has_open_) events.back().data.resize(committed_);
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
        has_open_ = false;
        type_.clear();
        committed_ = 0;
        shown_type_ = ShownType::None;
    }
}

void SseStreamParser::sync_open_event(std::vector<SseEvent>& events, std::string_view raw_type,
                                      bool from_event_line, std::size_t shown_prefix) {
    const bool has_data = has_open_ && !events.back().data.empty();
    const bool wanted = !raw_type.empty() || has_data;
    if (wanted && !has_open_) {
        events.push_back({});
        has_open_ = true;
        shown_type_ = ShownType::None;
    } else if (!wanted && has_open_) {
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
            type.append(raw_type.substr(shown_prefix));
        } else {
            type.assign(raw_type.empty() ? std::string_view("message") : raw_type);
        }
        shown_type_ = raw_type.empty() ? ShownType::None : ShownType::Growing;
    } else if (shown_type_ != ShownType::Committed) {
        type.assign(raw_type.empty() ? std::string_view("message") : raw_type);
        shown_type_ = ShownType::Committed;
    }
}

}  // namespace tf

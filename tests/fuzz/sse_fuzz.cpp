// libFuzzer target for the server-sent events parsers. The stream is fed to the incremental
// parser in chunks the input chooses, and after every chunk its event list must equal a full
// parse of the text received so far, as when a response grows on the poll thread. The same
// chunks go to the feed of a list read under a lock, whose list must equal a full parse after
// every publish.
//
// Input: one byte N, then N chunk sizes (one byte each, 0 feeds the same text again; a size
// of 128 or more is only prepared by the feed, as when the lock put its publish off), then
// the stream; whatever the sizes leave over is the last chunk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/http/sse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cuts = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::uint8_t* sizes = data + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

    const tf::SseEventList whole = tf::sse_parse_events(text);

    tf::SseStreamParser parser;
    tf::SseEventList events;
    tf::SseEventFeed feed;
    tf::SseEventList shown;
    std::size_t received = 0;
    for (std::size_t i = 0; i <= cuts; ++i) {
        received = i == cuts ? text.size() : std::min(text.size(), received + sizes[i]);
        const std::string_view prefix = text.substr(0, received);
        parser.feed(prefix, events);
        const tf::SseEventList parsed = tf::sse_parse_events(prefix);
        if (events != parsed) std::abort();
        feed.prepare(prefix, shown);
        if (i == cuts || sizes[i] < 128) {
            feed.publish(shown);
            feed.release();
            if (shown != parsed) std::abort();
        }
    }
    if (events != whole || shown != whole) std::abort();

    // A parser reset and fed the whole text at once agrees too.
    parser.reset();
    events.clear();
    parser.feed(text, events);
    if (events != whole) std::abort();
    return 0;
}

/*
 * Gathers the indices of events without data, resuming at the count already walked, so calls for
 * the same growing list look at each event once.
 */
#include "app/logic/sse_empties.h"

#include <algorithm>
#include <utility>

#include "base/background_release.h"

namespace tf {

void sse_settle_empties(SseEmpties& found, const SseEventList& events, std::uint64_t identity,
                        bool complete, std::chrono::steady_clock::time_point deadline) {
    // A count above the list's size means the list shrank, so the indices found may no longer fit
    // it.
    if (found.source != &events || found.identity != identity || found.walked > events.size()) {
        found.source = &events;
        found.identity = identity;
        found.walked = 0;
        ++found.starts;
        // Those of another list go whole (millions of them for a large stream).
        const std::uint64_t bytes = found.indices.capacity() * sizeof(std::uint32_t);
        release_in_background_value(std::exchange(found.indices, {}), bytes);
    }
    // While the stream runs, the last event is held back: of 5 events, 0 to 3 are looked at.
    const std::size_t limit = !complete && !events.empty() ? events.size() - 1 : events.size();
    std::size_t i = found.walked;
    while (i < limit) {
        const std::size_t end = std::min(limit, i + SSE_EMPTIES_SLICE);
        for (auto it = events.begin() + static_cast<std::ptrdiff_t>(i); i < end; ++i, ++it) {
            if (it->data.empty()) found.indices.push_back(static_cast<std::uint32_t>(i));
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    found.walked = std::max(found.walked, i);
}

}  // namespace tf

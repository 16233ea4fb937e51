// Which events of a stream's list have no data (they take less room in the event list than
// the others), found once per event and not again: a list that grows is looked at only where
// it is new, and the one that ends keeps what was found, so a stream of millions of events
// costs nothing more when it ends. Only a list the view has not seen before (another run, the
// raw text's events) is walked from its start, a slice at a time until a deadline, over as
// many frames as it takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/model/records.h"

namespace tf {

struct SseEmpties {
    // The list looked at, and what tells it from every other list at that address: while both
    // stay, the events before the last keep their place and their data.
    const SseEventList* source = nullptr;
    std::uint64_t identity = 0;
    // Events looked at (from the first), and those of them without data, in order.
    std::size_t walked = 0;
    std::vector<std::uint32_t> indices;
    // How often the walk started over at the first event (a new list).
    std::uint64_t starts = 0;
};

// Brings `found` up to date with `events`, listed under `identity`; with `complete` false the
// last event may still change, and is left for later. Stops at `deadline` (after one slice at
// least), leaving the rest for the next call. Another list, or a list under another identity,
// starts over; the indices found for the last are freed off the calling thread when many.
void sse_settle_empties(SseEmpties& found, const SseEventList& events, std::uint64_t identity,
                        bool complete, std::chrono::steady_clock::time_point deadline);

// Events looked at between two looks at the clock.
inline constexpr std::size_t SSE_EMPTIES_SLICE = std::size_t(1) << 16;

}  // namespace tf

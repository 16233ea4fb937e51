#include "app/logic/json_span_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tf {
namespace {

// Spans of `n` tokens from `at` on: each 3 bytes long, one byte apart.
std::vector<JsonSpan> spans_from(std::uint32_t at, std::size_t n, JsonRole role) {
    std::vector<JsonSpan> out;
    for (std::size_t k = 0; k < n; ++k) {
        out.push_back({at, at + 3, role});
        at += 4;
    }
    return out;
}

JsonSpanList list_of(const std::vector<JsonSpan>& spans) {
    JsonSpanList l;
    l.append(spans.data(), spans.size());
    return l;
}

void expect_like(const JsonSpanList& l, const std::vector<JsonSpan>& want, int round) {
    ASSERT_EQ(l.size(), want.size()) << "round " << round;
    EXPECT_EQ(l.all(), want) << "round " << round;
    if (!want.empty()) {
        EXPECT_EQ(l.at(0), want.front()) << "round " << round;
        EXPECT_EQ(l.back(), want.back()) << "round " << round;
        EXPECT_EQ(l.at(want.size() / 2), want[want.size() / 2]) << "round " << round;
    }
}

// The operations the colour cache makes, at random, against one plain array doing the same:
// the spans, the searches and a window read agree after each, and the chunks stay few.
TEST(JsonSpanList, EditsAgreeWithOneArray) {
    std::mt19937 rng(7);
    std::vector<JsonSpan> want = spans_from(0, 5 * JsonSpanList::CHUNK + 123, JsonRole::Key);
    JsonSpanList l = list_of(want);
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = want.size();
        switch (rng() % 4) {
            case 0: {  // a run replaces [from, to): what an edit's new spans do
                const std::size_t from = n ? rng() % n : 0;
                const std::size_t to = std::min(n, from + rng() % 3000);
                const std::uint32_t at = from ? want[from - 1].end + 1 : 0;
                const std::size_t count = rng() % 2 ? rng() % 20 : rng() % 20000;
                std::vector<JsonSpan> middle = spans_from(at, count, JsonRole::Number);
                // The old spans after it move by the change of length.
                const std::int64_t next_start = to < n ? want[to].start : 0;
                const std::int64_t new_end =
                    middle.empty() ? at : static_cast<std::int64_t>(middle.back().end) + 1;
                const std::int64_t d = to < n ? new_end - next_start : 0;
                l.splice(from, to, list_of(middle));
                l.shift_from(from + middle.size(), d);
                std::vector<JsonSpan> next(want.begin(), want.begin() + static_cast<long>(from));
                next.insert(next.end(), middle.begin(), middle.end());
                for (std::size_t k = to; k < n; ++k)
                    next.push_back({static_cast<std::uint32_t>(want[k].start + d),
                                    static_cast<std::uint32_t>(want[k].end + d), want[k].role});
                want = std::move(next);
                break;
            }
            case 1: {  // the run grows
                const std::uint32_t at = want.empty() ? 0 : want.back().end + 1;
                std::vector<JsonSpan> more = spans_from(at, rng() % 10000, JsonRole::String);
                if (rng() % 2) {
                    l.append(more.data(), more.size());
                } else {
                    l.append(list_of(more));
                }
                want.insert(want.end(), more.begin(), more.end());
                break;
            }
            case 2: {  // back to a checkpoint
                const std::size_t keep = n ? n - rng() % std::min<std::size_t>(n, 5000) : 0;
                l.truncate(keep);
                want.resize(keep);
                break;
            }
            case 3: {  // the last span lengthens
                if (want.empty()) break;
                want.back().end += 1;
                l.set_end(want.size() - 1, want.back().end);
                break;
            }
        }
        expect_like(l, want, round);
        // Searches and a window as the editor reads them.
        if (!want.empty()) {
            const std::int64_t pos = rng() % (want.back().end + 2);
            const auto e = std::partition_point(want.begin(), want.end(), [&](const JsonSpan& s) {
                return static_cast<std::int64_t>(s.end) <= pos;
            });
            const auto st = std::partition_point(want.begin(), want.end(), [&](const JsonSpan& s) {
                return static_cast<std::int64_t>(s.start) < pos;
            });
            EXPECT_EQ(l.first_ending_after(pos), static_cast<std::size_t>(e - want.begin()));
            EXPECT_EQ(l.first_starting_at(pos), static_cast<std::size_t>(st - want.begin()));
            std::vector<JsonSpan> got, expected;
            const std::int64_t hi = pos + 500;
            l.take(l.first_ending_after(pos), want.size(), 7, hi, got);
            for (auto it = e; it != want.end() && it->start + 7 < hi; ++it)
                expected.push_back({it->start + 7, it->end + 7, it->role});
            EXPECT_EQ(got, expected) << "round " << round;
        }
        // Edits split chunks; neighbours join again, so their number stays near the least.
        EXPECT_LE(l.chunk_count(), 4 * (want.size() / JsonSpanList::CHUNK) + 8) << round;
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace tf

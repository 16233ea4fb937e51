/*
 * Keeps a long sorted run of colour spans in chunks and edits it by whole chunks. A stored
 * position plus its chunk's shift is the real position, so moving everything after a point mostly
 * changes shifts. A splice cuts chunks at both edges of the change, swaps whole chunks, recounts
 * first_ and size_, and then joins small neighbours. No chunk may be left empty, because the
 * searches read a chunk's last span without asking.
 */
#include "app/logic/json_span_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tf {

namespace {

// The sum is taken in signed 64 bits so that a negative `d` works: a start of 10 moved by -3 gives
// 7. The result must lie in 0..UINT32_MAX, as the cast back would wrap.
JsonSpan moved_span(const JsonSpan& s, std::int64_t d) {
    return {static_cast<std::uint32_t>(static_cast<std::int64_t>(s.start) + d),
            static_cast<std::uint32_t>(static_cast<std::int64_t>(s.end) + d), s.role};
}

}  // namespace

void JsonSpanList::clear() {
    chunks_.clear();
    first_.clear();
    size_ = 0;
}

// upper_bound finds the first chunk that starts past `i`, and the one before it holds `i`: with
// first_ {0, 8192, 9000}, 8192 finds index 2 and gives chunk 1. On an empty list the subtraction
// would wrap.
std::size_t JsonSpanList::chunk_of(std::size_t i) const {
    const auto it = std::upper_bound(first_.begin(), first_.end(), i);
    return static_cast<std::size_t>(it - first_.begin()) - 1;
}

JsonSpan JsonSpanList::at(std::size_t i) const {
    const std::size_t c = chunk_of(i);
    const Chunk& ch = chunks_[c];
    return moved_span(ch.spans[i - first_[c]], ch.shift);
}

void JsonSpanList::set_end(std::size_t i, std::uint32_t end) {
    const std::size_t c = chunk_of(i);
    Chunk& ch = chunks_[c];
    // The stored end is the real one less the shift: an end of 5 in a chunk shifted by 100 would
    // be -95, which 32 unsigned bits cannot hold.
    std::int64_t raw = static_cast<std::int64_t>(end) - ch.shift;
    if (raw < 0 || raw > static_cast<std::int64_t>(UINT32_MAX)) {
        // The chunk's positions are written out with its offset, which it then drops.
        for (JsonSpan& s : ch.spans) s = moved_span(s, ch.shift);
        ch.shift = 0;
        raw = end;
    }
    ch.spans[i - first_[c]].end = static_cast<std::uint32_t>(raw);
}

void JsonSpanList::append(const JsonSpan* spans, std::size_t n) {
    while (n > 0) {
        // Incoming positions are real ones and are copied as they are, so they may only join a
        // chunk whose shift is 0. 10000 spans added to an empty list make chunks of 8192 and 1808.
        if (chunks_.empty() || chunks_.back().spans.size() >= CHUNK || chunks_.back().shift != 0) {
            chunks_.emplace_back();
            chunks_.back().spans.reserve(CHUNK);
            first_.push_back(size_);
        }
        std::vector<JsonSpan>& v = chunks_.back().spans;
        const std::size_t k = std::min(n, CHUNK - v.size());
        v.insert(v.end(), spans, spans + k);
        spans += k;
        n -= k;
        size_ += k;
    }
}

void JsonSpanList::append(JsonSpanList&& other) {
    if (other.empty()) return;
    const std::size_t at = chunks_.size();
    chunks_.insert(chunks_.end(), std::make_move_iterator(other.chunks_.begin()),
                   std::make_move_iterator(other.chunks_.end()));
    other.clear();
    renumber(at);
    merge_around(at);
}

void JsonSpanList::truncate(std::size_t n) {
    if (n >= size_) return;
    if (n == 0) {
        clear();
        return;
    }
    const std::size_t c = chunk_of(n);
    // A chunk whose first span is `n` goes whole, since cutting it would leave it empty. With
    // first_ {0, 8192}, 8192 keeps one chunk and 8200 keeps two, the second with 8 spans.
    std::size_t keep = c;
    if (n > first_[c]) {
        chunks_[c].spans.resize(n - first_[c]);
        keep = c + 1;
    }
    chunks_.resize(keep);
    first_.resize(keep);
    size_ = n;
}

std::size_t JsonSpanList::split_at(std::size_t i) {
    if (i >= size_) return chunks_.size();
    const std::size_t c = chunk_of(i);
    const std::size_t k = i - first_[c];
    if (k == 0) return c;
    Chunk tail;
    tail.shift = chunks_[c].shift;
    std::vector<JsonSpan>& v = chunks_[c].spans;
    tail.spans.assign(v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    v.resize(k);
    // `v` must not be used from here on, as the insertion may move the chunks. size_ stays right,
    // because the spans are only divided: 100 spans cut at 30 become 30 and 70.
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c + 1), std::move(tail));
    first_.insert(first_.begin() + static_cast<std::ptrdiff_t>(c + 1), i);
    return c + 1;
}

void JsonSpanList::merge_around(std::size_t c) {
    // The pairs (c - 2, c - 1), (c - 1, c) and (c, c + 1), right to left so that the
    // indices still to look at stay put.
    const std::size_t hi = std::min(c + 1, chunks_.size() == 0 ? 0 : chunks_.size() - 1);
    // For c = 5 of many chunks, `right` runs 6, 5, 4. A joined pair stands at right - 1 and is the
    // right-hand side of the next pair, so several small chunks can end up in one.
    const std::size_t lo = c >= 2 ? c - 2 : 0;
    bool merged = false;
    for (std::size_t right = hi; right > lo; --right) {
        Chunk& a = chunks_[right - 1];
        Chunk& b = chunks_[right];
        if (a.spans.size() + b.spans.size() > CHUNK) continue;
        // The joined chunk has one shift for both halves, so both are rewritten to real positions
        // with shift 0.
        if (a.shift != 0) {
            for (JsonSpan& s : a.spans) s = moved_span(s, a.shift);
            a.shift = 0;
        }
        for (const JsonSpan& s : b.spans) a.spans.push_back(moved_span(s, b.shift));
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(right));
        merged = true;
    }
    if (merged) renumber(lo);
}

// Trusts first_ below `from_chunk` and counts the rest anew, so it needs the lowest chunk index
// that changed.
void JsonSpanList::renumber(std::size_t from_chunk) {
    first_.resize(chunks_.size());
    std::size_t n =
        from_chunk == 0 ? 0 : first_[from_chunk - 1] + chunks_[from_chunk - 1].spans.size();
    for (std::size_t c = from_chunk; c < chunks_.size(); ++c) {
        first_[c] = n;
        n += chunks_[c].spans.size();
    }
    size_ = n;
}

void JsonSpanList::splice(std::size_t from, std::size_t to, JsonSpanList&& middle) {
    from = std::min(from, size_);
    to = std::clamp(to, from, size_);
    const std::size_t a = split_at(from);
    // `to` is not before `from`, so this cut can only add a chunk after `a`, which stays valid.
    const std::size_t b = split_at(to);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(a),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(b));
    const std::size_t inserted = middle.chunks_.size();
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(a),
                   std::make_move_iterator(middle.chunks_.begin()),
                   std::make_move_iterator(middle.chunks_.end()));
    middle.clear();
    renumber(a);
    // The right seam comes first: joining at `a` could remove chunks and make a + inserted point
    // elsewhere.
    merge_around(a + inserted);
    merge_around(a);
}

void JsonSpanList::shift_from(std::size_t i, std::int64_t d) {
    if (d == 0 || i >= size_) return;
    const std::size_t c = split_at(i);
    for (std::size_t k = c; k < chunks_.size(); ++k) chunks_[k].shift += d;
    merge_around(c);
}

std::size_t JsonSpanList::first_ending_after(std::int64_t pos) const {
    // Spans are sorted and do not overlap: their ends rise too.
    const auto c = static_cast<std::size_t>(
        std::partition_point(chunks_.begin(), chunks_.end(),
                             [pos](const Chunk& ch) {
                                 // A span that ends exactly at `pos` is passed over: a stored end
                                 // of 50 with shift 10 is not after 60.
                                 return static_cast<std::int64_t>(ch.spans.back().end) + ch.shift <=
                                        pos;
                             }) -
        chunks_.begin());
    if (c == chunks_.size()) return size_;
    const Chunk& ch = chunks_[c];
    const auto k = std::partition_point(ch.spans.begin(), ch.spans.end(), [&](const JsonSpan& s) {
        return static_cast<std::int64_t>(s.end) + ch.shift <= pos;
    });
    return first_[c] + static_cast<std::size_t>(k - ch.spans.begin());
}

std::size_t JsonSpanList::first_starting_at(std::int64_t pos) const {
    const auto c = static_cast<std::size_t>(
        std::partition_point(
            chunks_.begin(), chunks_.end(),
            [pos](const Chunk& ch) {
                return static_cast<std::int64_t>(ch.spans.back().start) + ch.shift < pos;
            }) -
        chunks_.begin());
    if (c == chunks_.size()) return size_;
    const Chunk& ch = chunks_[c];
    const auto k = std::partition_point(ch.spans.begin(), ch.spans.end(), [&](const JsonSpan& s) {
        return static_cast<std::int64_t>(s.start) + ch.shift < pos;
    });
    return first_[c] + static_cast<std::size_t>(k - ch.spans.begin());
}

void JsonSpanList::take(std::size_t i, std::size_t limit, std::int64_t d, std::int64_t hi,
                        std::vector<JsonSpan>& out) const {
    limit = std::min(limit, size_);
    if (i >= limit) return;
    for (std::size_t c = chunk_of(i); c < chunks_.size() && i < limit; ++c) {
        const Chunk& ch = chunks_[c];
        const std::int64_t move = ch.shift + d;
        for (std::size_t k = i - first_[c]; k < ch.spans.size() && i < limit; ++k, ++i) {
            const std::int64_t a = static_cast<std::int64_t>(ch.spans[k].start) + move;
            const std::int64_t b = static_cast<std::int64_t>(ch.spans[k].end) + move;
            if (a >= hi) return;
            // A stored span 5..12 moved by -8 in all is -3..4 and comes out as 0..4.
            out.push_back({static_cast<std::uint32_t>(std::max<std::int64_t>(a, 0)),
                           static_cast<std::uint32_t>(b), ch.spans[k].role});
        }
    }
}

std::vector<JsonSpan> JsonSpanList::all() const {
    std::vector<JsonSpan> out;
    out.reserve(size_);
    for (const Chunk& ch : chunks_)
        for (const JsonSpan& s : ch.spans) out.push_back(moved_span(s, ch.shift));
    return out;
}

}  // namespace tf

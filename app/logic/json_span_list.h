// A long list of colour spans kept in chunks of a few thousand, each chunk with an offset
// added to the positions it holds. Growing it never moves what it holds (a new chunk is
// added), and replacing a part of it or moving every span after a point by a change of
// length costs about the chunks it has, not the spans: a text of tens of megabytes has
// millions of spans, which one array would copy whole when it grows or is edited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/logic/json_lex.h"

namespace tf {

class JsonSpanList {
public:
    // Spans a chunk is made for; chunks split by edits may hold fewer.
    static constexpr std::size_t CHUNK = 8192;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

    // The span at `i` (< size()), its offset applied.
    JsonSpan at(std::size_t i) const;
    // Sets the end of the span at `i`.
    void set_end(std::size_t i, std::uint32_t end);
    JsonSpan back() const { return at(size_ - 1); }

    // Appends `n` spans, in order, after the last one.
    void append(const JsonSpan* spans, std::size_t n);
    // Appends every span of `other` (emptied), taking its chunks over.
    void append(JsonSpanList&& other);
    // Keeps the first `n` spans.
    void truncate(std::size_t n);
    // The spans [from, to) are replaced by every span of `middle` (emptied).
    void splice(std::size_t from, std::size_t to, JsonSpanList&& middle);
    // Moves every span from `i` on by `d` bytes.
    void shift_from(std::size_t i, std::int64_t d);

    // The first span whose end lies after `pos`, or size().
    std::size_t first_ending_after(std::int64_t pos) const;
    // The first span that starts at or after `pos`, or size().
    std::size_t first_starting_at(std::int64_t pos) const;
    // Appends to `out` the spans from `i` on, below `limit` (an index), each moved by `d`,
    // until one starts at or after `hi`; a span that would start below 0 starts at 0.
    void take(std::size_t i, std::size_t limit, std::int64_t d, std::int64_t hi,
              std::vector<JsonSpan>& out) const;

    // Every span, in order (tests).
    std::vector<JsonSpan> all() const;
    std::size_t chunk_count() const { return chunks_.size(); }

private:
    struct Chunk {
        std::vector<JsonSpan> spans;  // positions less `shift`
        std::int64_t shift = 0;
    };
    // The chunk holding span `i` (< size()).
    std::size_t chunk_of(std::size_t i) const;
    // Makes `i` (<= size()) the first span of a chunk, or the end; returns that chunk's index.
    std::size_t split_at(std::size_t i);
    // Joins small neighbours around chunk `c` so that edits do not leave many tiny chunks.
    void merge_around(std::size_t c);
    void renumber(std::size_t from_chunk);

    std::vector<Chunk> chunks_;
    std::vector<std::size_t> first_;  // index of each chunk's first span
    std::size_t size_ = 0;
};

}  // namespace tf

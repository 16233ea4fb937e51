// The response viewer's text index, apart from drawing: line starts, per-line column counts
// and flags, sparse column checkpoints inside long lines, the wrap index, the scaled scroll
// extent the engine is shown, and the walks that turn columns into byte ranges (row segments,
// display slices, colour pieces, hit offsets).
// Nothing here needs a frame or the engine; the view keeps one RvIndex per viewer.
//
// Sections: the index and its upkeep; lines, rows and scrolling; segments and display text;
// colour pieces and selection; hit testing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/logic/json_lex.h"

namespace tf {

// ---- The index and its upkeep ----------------------------------------------------------

// Which text an index was built for: an identity the caller picks (the text buffer's address,
// say) and a generation the caller bumps whenever that buffer gets a new text (a new
// transfer). While both stay the same the text may only grow at its end, which extends the
// index instead of rebuilding it.
struct RvTextKey {
    const void* source = nullptr;
    std::uint64_t generation = 0;
    bool operator==(const RvTextKey&) const = default;
};

// A known column inside a line: the column before the code point that starts at `offset`.
struct RvCheckpoint {
    std::uint32_t offset = 0;
    std::int64_t column = 0;
    bool operator==(const RvCheckpoint&) const = default;
};

// One checkpoint per this many bytes of a line, at the first code-point start at or after
// each multiple: a column walk inside a line never starts further back than that.
inline constexpr std::uint32_t RV_CHECKPOINT_BYTES = 4096;

enum RvLineFlag : std::uint8_t {
    RV_LINE_ASCII_NO_TAB = 1,  // every byte is one column: column = byte offset in the line
    RV_LINE_TRAILING_CR = 2,   // the line ends with "\r", which is not shown
};

// The column count of a line that is not all ASCII without TABs.
struct RvLineColumns {
    std::uint32_t line = 0;
    std::uint32_t columns = 0;  // without a trailing "\r"; saturates at 2^32 - 1
    bool operator==(const RvLineColumns&) const = default;
};

// The start offsets of a text's lines, in order, kept small: per group of 64 lines the first
// start in full, and each line's distance from it in 16 bits (2 bytes and a bit a line); a
// group whose lines reach past 64 KiB from its first start keeps its starts in full instead.
class RvLineStarts {
public:
    static constexpr std::uint32_t GROUP_BITS = 6;
    static constexpr std::uint32_t GROUP = 1u << GROUP_BITS;

    std::size_t size() const { return offsets_.size(); }
    bool empty() const { return offsets_.empty(); }
    std::uint32_t operator[](std::size_t line) const {
        const std::size_t g = line >> GROUP_BITS;
        const std::uint32_t wide = wide_at_[g];
        if (wide != NARROW) return wide_[wide + (line & (GROUP - 1))];
        return bases_[g] + offsets_[line];
    }
    std::uint32_t back() const { return (*this)[size() - 1]; }
    // Adds the start of the next line (at or after the last one).
    void push_back(std::uint32_t start) {
        if (narrow_left_ != 0 && start - base_ <= UINT16_MAX) {
            offsets_.push_back(static_cast<std::uint16_t>(start - base_));
            --narrow_left_;
            return;
        }
        push_back_slow(start);
    }
    void clear();
    // The last line that starts at or before `offset` (0 when none is kept).
    std::uint32_t line_of(std::uint64_t offset) const;
    // Room for `lines` lines, in large pages where the system has them.
    void reserve(std::size_t lines);
    std::size_t capacity() const { return offsets_.capacity(); }
    void shrink_to_fit();
    std::size_t bytes() const;
    bool operator==(const RvLineStarts& other) const;
    bool operator==(const std::vector<std::uint32_t>& starts) const;

private:
    static constexpr std::uint32_t NARROW = UINT32_MAX;
    // A group's first line, or a line of a group kept in full or about to be.
    void push_back_slow(std::uint32_t start);
    std::vector<std::uint32_t> bases_;    // per group: its first line's start
    std::vector<std::uint32_t> wide_at_;  // per group: where its full starts are, or NARROW
    std::vector<std::uint16_t> offsets_;  // per line: its start less its group's base
    std::vector<std::uint32_t> wide_;     // the full starts of the wide groups
    // The last group's first start, and how many more lines it takes while it is narrow (0
    // once it is full or wide).
    std::uint32_t base_ = 0;
    std::uint32_t narrow_left_ = 0;
};

// Each line's RvLineFlag bits, two bits a line.
class RvLineFlags {
public:
    std::size_t size() const { return size_; }
    std::uint8_t operator[](std::size_t line) const {
        return static_cast<std::uint8_t>((bits_[line >> 2] >> ((line & 3) * 2)) & 3);
    }
    void push_back(std::uint8_t flags) {
        const auto shift = static_cast<unsigned>((size_ & 3) * 2);
        if (shift == 0) {
            bits_.push_back(static_cast<std::uint8_t>(flags & 3));
        } else {
            bits_.back() = static_cast<std::uint8_t>(bits_.back() | ((flags & 3) << shift));
        }
        ++size_;
    }
    void pop_back();
    void clear();
    void reserve(std::size_t lines) { bits_.reserve((lines + 3) / 4); }
    std::size_t capacity() const { return bits_.capacity() * 4; }
    void shrink_to_fit() { bits_.shrink_to_fit(); }
    std::size_t bytes() const { return bits_.capacity(); }
    bool operator==(const RvLineFlags& other) const;

private:
    std::vector<std::uint8_t> bits_;
    std::size_t size_ = 0;
};

struct RvIndex {
    RvTextKey key;
    int tab_width = 0;
    std::uint32_t length = 0;  // bytes indexed (texts past 4 GiB are cut there)
    RvLineStarts line_starts;  // entry 0 is 0; the line count is its size
    // Column counts of the lines without RV_LINE_ASCII_NO_TAB, in line order; any other line
    // has as many columns as bytes, so long runs of short plain lines cost none here.
    std::vector<RvLineColumns> line_columns;
    RvLineFlags line_flags;
    std::vector<RvCheckpoint> checkpoints;  // in text order
    std::int64_t widest_columns = 0;        // widest line, a trailing "\r" counted
    // Wrap index: entry i is the first visual row of line i, one more entry holds the total.
    std::vector<std::uint64_t> wrap_rows;
    std::int64_t wrap_columns = 0;  // columns per row it was built for
    // Lines already tested for right-to-left text.
    std::unordered_map<std::uint32_t, bool> bidi_lines;

    // Where the walk of the last line stopped, so that a longer text goes on from there.
    struct Tail {
        std::int64_t column = 0;  // the last line's columns so far, "\r" counted
        bool ascii_no_tab = true;
        std::uint64_t next_checkpoint = 0;  // the next checkpoint is due at or after this byte
        std::int64_t widest_before = 0;     // widest of the lines before the last
        bool operator==(const Tail&) const = default;
    } tail;
};

enum class RvSync {
    Kept,      // same text: nothing to do
    Extended,  // the text grew: the new bytes were indexed, the wrap index keeps its valid part
    Rebuilt,   // another text, tab width or a shorter text: indexed from the start
};

// Brings `index` up to date with `text` (tab width raised to at least 1). Indexing a longer
// prefix of the same text under the same key extends the index, so a large text can also be
// indexed in slices.
RvSync rv_index_sync(RvIndex& index, std::string_view text, RvTextKey key, int tab_width);

// ---- Lines, rows and scrolling ---------------------------------------------------------

// A line's bytes [start, end): without its "\n" and without a trailing "\r".
struct RvLine {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

std::uint32_t rv_line_count(const RvIndex& index);
RvLine rv_line(const RvIndex& index, std::uint32_t line);
// The columns `line` takes, without a trailing "\r".
std::uint32_t rv_line_columns(const RvIndex& index, std::uint32_t line);
// The line holding byte `offset` (the last line for offsets at or past the end).
std::uint32_t rv_line_of_offset(const RvIndex& index, std::uint64_t offset);

// The line around `offset` as a triple press selects it: from after the last "\n" before it
// to the first "\n" at or after it (the indexed length when none), a "\r" included.
RvLine rv_line_around(const RvIndex& index, std::uint64_t offset);

// Builds or completes the wrap index for `columns_per_row` (at least 1) from the stored column
// counts, in one pass over the lines; returns false when it was already up to date.
bool rv_build_wrap_index(RvIndex& index, std::int64_t columns_per_row);

// Visual rows: the wrap index's total when wrapping, else the line count; at least 1.
std::uint64_t rv_row_count(const RvIndex& index, bool wrap);

struct RvRowLine {
    std::uint32_t line = 0;
    std::uint64_t sub_row = 0;  // row within the line (0 without wrapping)
};
// The line shown on visual row `row` (binary search of the wrap index when wrapping).
RvRowLine rv_line_of_row(const RvIndex& index, std::uint64_t row, bool wrap);

// Rows [first, last] that a viewport of `viewport_height` px shows at `scroll_y`, with two
// rows of margin.
struct RvRowRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
RvRowRange rv_visible_rows(std::uint64_t rows, double scroll_y, double padding_top,
                           double row_height, double viewport_height);

// Columns [first, end) a row shows without wrapping at `scroll_x`, with two columns of margin.
struct RvColumnRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
RvColumnRange rv_visible_columns(double scroll_x, double padding_left, double column_width,
                                 double viewport_width);

// The engine keeps scroll offsets and positions in f32, which cannot address every pixel of a
// text past 2^24 px. The viewer keeps its own position in whole pixels as a double and shows
// the engine a scaled extent of at most RV_PROXY_EXTENT px (or twice the viewport), whose
// offset drives the scrollbars and takes the wheel.
inline constexpr double RV_PROXY_EXTENT = 1 << 20;

// One scroll axis: the real extent and offset range, and the scaled extent the engine sees.
struct RvScrollAxis {
    double content = 0;  // real extent, px
    double viewport = 1;
    double max = 0;  // largest real offset
    double proxy_extent = 0;
    double ratio = 1;  // engine offset per real px
    double proxy_max = 0;
};
RvScrollAxis rv_scroll_axis(double content, double viewport);

// The engine offset for a real one: whole pixels, and never at an end the real offset has not
// reached, so that the wheel keeps reaching the viewer until it is really at the end.
float rv_scroll_proxy(const RvScrollAxis& axis, double real);
// The real offset for an engine one (a scrollbar's drag): its end is the real end.
double rv_scroll_real(const RvScrollAxis& axis, double proxy);

// Whether line `line` needs right-to-left handling: it holds a Hebrew, Arabic or other
// right-to-left letter, and is at most 65,536 bytes long. Cached per line in the index.
bool rv_line_is_bidi(RvIndex& index, std::string_view text, std::uint32_t line);

// ---- Segments and display text ---------------------------------------------------------

// The bytes of a line that one row shows, and the column where they start (before the wanted
// first column when a TAB straddles it).
struct RvSegment {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::int64_t start_column = 0;
    bool operator==(const RvSegment&) const = default;
};

// Where a column walk stopped, so that the next row of the same line goes on from there.
struct RvWalk {
    std::uint32_t line = UINT32_MAX;
    std::uint32_t offset = 0;
    std::int64_t column = 0;
};

// The segment of `line` for the wanted columns [first_column, end_column): from the first
// code point that ends past first_column to the first code-point boundary at or past
// end_column, or the line end. The walk starts at the nearest checkpoint (or at `walk`, when
// it lies on this line further on) and records where it stopped in `walk`.
RvSegment rv_segment(const RvIndex& index, std::string_view text, std::uint32_t line,
                     std::int64_t first_column, std::int64_t end_column, RvWalk* walk = nullptr);

// The text a row shows for bytes [start, end) starting at `start_column`: the bytes
// themselves when they hold no TAB, else a copy in `scratch` with each TAB as the spaces it
// advances.
std::string_view rv_display_slice(std::string_view text, std::uint32_t start, std::uint32_t end,
                                  std::int64_t start_column, int tab_width, std::string& scratch);

// The length of the display text of [segment.start, pos).
std::size_t rv_display_offset(std::string_view text, const RvSegment& segment, std::uint32_t pos,
                              int tab_width);

// ---- Colour pieces and selection -------------------------------------------------------

// The first span that ends after `offset` (binary search; spans are in text order).
std::size_t rv_first_span_after(const std::vector<JsonSpan>& spans, std::uint32_t offset);

// A coloured piece of a row, in display offsets from the row text's start.
struct RvRowSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    JsonRole role = JsonRole::Punctuation;
    bool operator==(const RvRowSpan&) const = default;
};

// The pieces of `spans` inside the segment, clipped to it. With `expand_tabs` false (a
// right-to-left row, shown as it is) the offsets are plain byte offsets.
void rv_row_spans(const std::vector<JsonSpan>& spans, std::string_view text,
                  const RvSegment& segment, int tab_width, bool expand_tabs,
                  std::vector<RvRowSpan>& out);

// The selected part [start, end) of a row's bytes [row_start, row_end), and whether the row's
// line break counts as selected (the row reaches the line end, the selection covers the break
// and the line is not the last).
struct RvRowSelection {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool line_break = false;
    bool operator==(const RvRowSelection&) const = default;
};
RvRowSelection rv_row_selection(std::uint32_t row_start, std::uint32_t row_end,
                                std::uint32_t line_end, bool last_line, std::uint64_t selection_min,
                                std::uint64_t selection_max);

// ---- Hit testing -----------------------------------------------------------------------

// The byte in a segment under display index `display_index`: the start of the first code
// point whose display text reaches past it, or the segment's end.
std::uint32_t rv_offset_at_display(std::string_view text, const RvSegment& segment,
                                   std::size_t display_index, int tab_width);

// The start of the first code point of `line` that ends past `column`, or the line's end.
std::uint32_t rv_offset_at_column(const RvIndex& index, std::string_view text, std::uint32_t line,
                                  std::int64_t column);

// What the text engine answers for a shaped line: the byte index of the glyph edge nearest
// to `x` px from its left edge (`cached`: through the shaped-line cache).
using RvIndexFromX = std::function<std::size_t(std::string_view text, double x, bool cached)>;

// The viewer's geometry for a hit test: the viewport of the previous frame, the scroll offset
// and the metrics, all in px.
struct RvHitGeometry {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double scroll_x = 0, scroll_y = 0;
    double row_height = 1, column_width = 1;
    double padding_left = 0, padding_top = 0;
    bool wrap = false;
    std::int64_t columns_per_row = 1;
};

// The byte offset in [0, indexed length] under the mouse at (x, y) in window coordinates.
std::uint32_t rv_offset_from_point(RvIndex& index, std::string_view text, double x, double y,
                                   const RvHitGeometry& geometry, const RvIndexFromX& index_from_x,
                                   std::string& scratch);

}  // namespace tf

// Sections: byte rules; the index walk; lines, rows and scrolling; segments and display
// text; colour pieces and selection; hit testing.
#include "app/logic/response_viewer_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/large_pages.h"
#include "base/utf8.h"

namespace tf {

namespace {

// ---- Byte rules ------------------------------------------------------------------------
// Code points are counted by their lead bytes: a continuation byte (0x80-0xBF) counts nothing
// and belongs to the code point before it; every other byte, malformed or not, starts one.

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Columns from `column` to the next tab stop, from 1 to `tab_width`, so a TAB on a stop takes a
// full width. With width 4, column 5 gives 4 - 1 = 3 and the text goes on at column 8. `tab_width`
// must be at least 1, which the callers ensure by clamping it.
std::int64_t tab_advance(std::int64_t column, int tab_width) {
    return tab_width - column % tab_width;
}

// One code point of a line at `b` (before `end`): its length in bytes and the columns it
// takes at `column`. A run of continuation bytes at the line start takes none.
struct Unit {
    std::uint32_t bytes;
    std::int64_t columns;
};

// The continuation bytes after the first byte are taken into the same unit whatever that byte is,
// so a caller stepping by `bytes` never stops inside a code point. The columns depend on `column`
// only for a TAB.
Unit unit_at(std::string_view text, std::uint32_t b, std::uint32_t end, std::int64_t column,
             int tab_width) {
    const auto c = static_cast<unsigned char>(text[b]);
    std::uint32_t n = 1;
    while (b + n < end && is_continuation(static_cast<unsigned char>(text[b + n]))) ++n;
    if (c == '\t') return {n, tab_advance(column, tab_width)};
    return {n, is_continuation(c) ? 0 : 1};
}

// ---- The index walk --------------------------------------------------------------------

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull;
// A word XORed with this has a zero byte exactly where the text had a TAB, so `walk` can look for
// TABs with the usual zero-byte test.
constexpr std::uint64_t TABS = 0x0909090909090909ull;

// Walks text once and appends to the index: line starts, flags, column counts and checkpoints. Its
// state is loaded from the index's tail and stored back there, so a later run can go on in the
// middle of a line without reading its earlier bytes again.
class Walker {
public:
    Walker(RvIndex& index, std::string_view text) : ix_(index), s_(text) {}

    // Indexes bytes [from, to) after the state the index's tail describes.
    void run(std::uint32_t from, std::uint32_t to) {
        // The index must already hold the start of the line being continued; `rv_index_sync`
        // pushes start 0 before a full run.
        ls_ = ix_.line_starts.back();
        col_ = ix_.tail.column;
        ascii_ = ix_.tail.ascii_no_tab;
        next_cp_ = ix_.tail.next_checkpoint;
        widest_ = ix_.tail.widest_before;
        std::uint32_t p = from;
        while (p < to) {
            const void* nl = std::memchr(s_.data() + p, '\n', to - p);
            const std::uint32_t stop =
                nl ? static_cast<std::uint32_t>(static_cast<const char*>(nl) - s_.data()) : to;
            scan(p, stop);
            if (!nl) break;
            finish_line(stop);
            // `widest_` takes in finished lines only. The last line is added to `widest_columns`
            // below but not to the tail, because it may still grow.
            widest_ = std::max(widest_, col_);
            ls_ = stop + 1;
            ix_.line_starts.push_back(ls_);
            col_ = 0;
            ascii_ = true;
            next_cp_ = ls_ + RV_CHECKPOINT_BYTES;
            p = stop + 1;
        }
        // Also runs when the text is empty or ends with "\n", so the empty last line gets its
        // flags too and there is one flag entry for each line start. For "a\n" the starts are 0
        // and 2, with two flag entries.
        finish_line(to);  // the last line, provisional while the text may grow
        ix_.widest_columns = std::max(widest_, col_);
        ix_.tail = {col_, ascii_, next_cp_, widest_};
        ix_.length = to;
    }

private:
    void finish_line(std::uint32_t end) {
        // The test against `ls_` keeps an empty line from looking at the byte before it, which
        // belongs to another line or lies before the text.
        const bool cr = end > ls_ && s_[end - 1] == '\r';
        // Only lines with a TAB or a byte from 0x80 up get a stored count. For the others the
        // columns equal the bytes, and `rv_line_columns` works them out from the line's ends.
        // Lines finish in order, so the entries stay sorted by line for the binary searches.
        if (!ascii_) {
            const std::int64_t cols = col_ - (cr ? 1 : 0);
            ix_.line_columns.push_back(
                {static_cast<std::uint32_t>(ix_.line_starts.size() - 1),
                 static_cast<std::uint32_t>(std::min<std::int64_t>(cols, UINT32_MAX))});
        }
        ix_.line_flags.push_back(static_cast<std::uint8_t>((ascii_ ? RV_LINE_ASCII_NO_TAB : 0) |
                                                           (cr ? RV_LINE_TRAILING_CR : 0)));
    }

    // Bytes [a, b) of the current line, no "\n" among them.
    void scan(std::uint32_t a, std::uint32_t b) {
        std::uint32_t p = a;
        while (p < b) {
            // A checkpoint must stand on the start of a code point. Continuation bytes at the due
            // position are stepped over; they add no columns, so `col_` stays right, but the line
            // is no longer ASCII.
            if (p >= next_cp_) {
                if (is_continuation(static_cast<unsigned char>(s_[p]))) {
                    ascii_ = false;
                    ++p;
                    continue;
                }
                ix_.checkpoints.push_back({p, col_});
                // The next multiple of the interval, counted from the line start and strictly past
                // `p`. A checkpoint that slipped a byte or two past its due place therefore
                // doesn't shift the later ones.
                next_cp_ = ls_ + RV_CHECKPOINT_BYTES * ((p - ls_) / RV_CHECKPOINT_BYTES + 1);
            }
            // Stopping at the due checkpoint makes `col_` exact at that byte; a longer stretch
            // would run past the place where the pair has to be recorded.
            const std::uint32_t e =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(b, next_cp_));
            walk(p, e);
            p = e;
        }
    }

    // Columns of bytes [p, e), eight at a time where no TAB is among them.
    void walk(std::uint32_t p, std::uint32_t e) {
        const int t = ix_.tab_width;
        while (p < e) {
            if (e - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, s_.data() + p, 8);
                const std::uint64_t x = w ^ TABS;
                // Nonzero if some byte of `x` is zero, that is, if the word holds a TAB. A TAB's
                // width depends on the column it starts at, so such a word goes to the byte loop
                // below.
                if (((x - LOW_BITS) & ~x & HIGH_BITS) == 0) {
                    const std::uint64_t high = w & HIGH_BITS;
                    if (high == 0) {
                        col_ += 8;
                    } else {
                        ascii_ = false;
                        // Shifting left by one brings each byte's bit 6 under its bit 7, so the
                        // mask keeps the bytes with bit 7 set and bit 6 clear: the continuation
                        // bytes. Six ASCII letters and a two-byte "é" give 8 - 1 = 7 columns.
                        col_ += 8 - std::popcount(high & ~(w << 1));
                    }
                    p += 8;
                    continue;
                }
            }
            // At most eight bytes go one by one, then the word path is tried again, so a single
            // TAB doesn't slow down the rest of a long line. The last bytes of a stretch, fewer
            // than eight, come here as well.
            const std::uint32_t stop = std::min(e, p + 8);
            for (; p < stop; ++p) {
                const auto c = static_cast<unsigned char>(s_[p]);
                if (c == '\t') {
                    col_ += tab_advance(col_, t);
                    ascii_ = false;
                } else if (c < 0x80) {
                    ++col_;
                } else {
                    ascii_ = false;
                    if (!is_continuation(c)) ++col_;
                }
            }
        }
    }

    RvIndex& ix_;
    std::string_view s_;
    std::uint32_t ls_ = 0;
    // Columns of the current line so far. A trailing "\r" is counted like any other byte and only
    // taken off in `finish_line`, because more text may follow and leave that "\r" inside the
    // line.
    std::int64_t col_ = 0;
    // True while the current line has shown neither a TAB nor a byte from 0x80 up, so that a
    // column number is also a byte distance from the line start.
    bool ascii_ = true;
    std::uint64_t next_cp_ = 0;
    std::int64_t widest_ = 0;
};

// The starting point of a column walk in `line` toward `column`: the last checkpoint of the
// line at or before it, else the line start.
RvWalk walk_start(const RvIndex& ix, std::uint32_t line, const RvLine& bytes, std::int64_t column) {
    RvWalk w{line, bytes.start, 0};
    // Checkpoints of all lines lie in one array sorted by offset. The two searches by offset cut
    // out this line's part, and the third finds the last one in it whose column isn't past the
    // target.
    const auto first =
        std::lower_bound(ix.checkpoints.begin(), ix.checkpoints.end(), bytes.start,
                         [](const RvCheckpoint& c, std::uint32_t o) { return c.offset < o; });
    const auto last =
        std::lower_bound(first, ix.checkpoints.end(), bytes.end,
                         [](const RvCheckpoint& c, std::uint32_t o) { return c.offset < o; });
    // Columns grow with offsets inside a line.
    const auto after = std::upper_bound(
        first, last, column, [](std::int64_t c, const RvCheckpoint& cp) { return c < cp.column; });
    if (after != first) {
        w.offset = std::prev(after)->offset;
        w.column = std::prev(after)->column;
    }
    return w;
}

}  // namespace

// Brings the index in line with `text` at the least cost: nothing when the length is unchanged,
// only the new bytes when the text grew, a full walk otherwise. The bytes already indexed are not
// compared, so a caller must change the key when they change. A shorter text or another tab width
// also leads to a full walk.
RvSync rv_index_sync(RvIndex& ix, std::string_view text, RvTextKey key, int tab_width) {
    tab_width = std::max(tab_width, 1);
    // Offsets are stored in 32 bits, so the text past UINT32_MAX bytes is left out of the index.
    if (text.size() > UINT32_MAX) text = text.substr(0, UINT32_MAX);
    const auto len = static_cast<std::uint32_t>(text.size());
    const bool same =
        !ix.line_starts.empty() && ix.key == key && ix.tab_width == tab_width && len >= ix.length;
    if (same && len == ix.length) return RvSync::Kept;
    if (same) {
        // The last line goes on: its provisional column count, flags and cached right-to-left
        // answer are redone, and the wrap index keeps the rows of the lines before it.
        const auto last = static_cast<std::uint32_t>(ix.line_starts.size() - 1);
        // The last line has an entry only if it wasn't plain ASCII, so the line number is checked
        // first; popping blindly would drop the count of an earlier line.
        if (!ix.line_columns.empty() && ix.line_columns.back().line == last)
            ix.line_columns.pop_back();
        ix.line_flags.pop_back();
        ix.bidi_lines.erase(last);
        // Entry `last` is the first row of the last line and is still right; the entry after it
        // depended on the old length. The array is now shorter than lines + 1, which is how
        // `rv_build_wrap_index` sees that it has work to do. Checkpoints need no such cut, as
        // appended bytes don't change the columns before them.
        if (ix.wrap_rows.size() > last + 1) ix.wrap_rows.resize(last + 1);
        Walker(ix, text).run(ix.length, len);
        return RvSync::Extended;
    }
    ix.key = key;
    ix.tab_width = tab_width;
    ix.line_starts.clear();
    ix.line_starts.push_back(0);
    ix.line_columns.clear();
    ix.line_flags.clear();
    ix.checkpoints.clear();
    ix.wrap_rows.clear();
    ix.wrap_columns = 0;
    ix.bidi_lines.clear();
    // The state at the start of a text: column 0, nothing but ASCII seen, the first checkpoint one
    // interval in, no finished line.
    ix.tail = {0, true, RV_CHECKPOINT_BYTES, 0};
    ix.length = 0;
    Walker(ix, text).run(0, len);
    return RvSync::Rebuilt;
}

// ---- Line starts and flags -------------------------------------------------------------

void RvLineStarts::push_back_slow(std::uint32_t start) {
    const std::size_t line = offsets_.size();
    const std::size_t g = line >> GROUP_BITS;
    // The first line of a group stores its start in full as the group's base, with offset 0; later
    // lines of a narrow group store only their distance from it, in 16 bits.
    if ((line & (GROUP - 1)) == 0) {
        bases_.push_back(start);
        wide_at_.push_back(NARROW);
        offsets_.push_back(0);
        base_ = start;
        narrow_left_ = GROUP - 1;
        return;
    }
    if (wide_at_[g] == NARROW) {
        // Too far from the group's first start: the group keeps its starts in full.
        narrow_left_ = 0;
        // The starts stored so far are rebuilt from base plus offset into `wide_`, and room for a
        // whole group is made at once, so the later lines of the group are written by index
        // without moving anything.
        wide_at_[g] = static_cast<std::uint32_t>(wide_.size());
        for (std::size_t k = g << GROUP_BITS; k < line; ++k)
            wide_.push_back(bases_[g] + offsets_[k]);
        wide_.resize(wide_at_[g] + GROUP);
    }
    wide_[wide_at_[g] + (line & (GROUP - 1))] = start;
    // The offset means nothing in a wide group, but an entry is still needed: the length of
    // `offsets_` gives the number of the next line.
    offsets_.push_back(0);
}

void RvLineStarts::clear() {
    bases_.clear();
    wide_at_.clear();
    offsets_.clear();
    wide_.clear();
    base_ = narrow_left_ = 0;
}

std::uint32_t RvLineStarts::line_of(std::uint64_t offset) const {
    if (empty()) return 0;
    // The last group that starts at or before the offset, then the last line in it.
    const auto g = static_cast<std::size_t>(std::upper_bound(bases_.begin(), bases_.end(), offset) -
                                            bases_.begin());
    if (g == 0) return 0;
    const std::size_t first = (g - 1) << GROUP_BITS;
    // The group was picked because its first line starts at or before the offset, so the search
    // begins one line later, and `lo - 1` is a valid line even when no later one fits.
    std::size_t lo = first + 1;
    std::size_t hi = std::min(size(), first + GROUP);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if ((*this)[mid] <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<std::uint32_t>(lo - 1);
}

void RvLineStarts::reserve(std::size_t lines) {
    offsets_.reserve(lines);
    bases_.reserve((lines >> GROUP_BITS) + 1);
    wide_at_.reserve((lines >> GROUP_BITS) + 1);
    // Has to follow the reservation, since it is given the address and the capacity of the new
    // block.
    advise_large_pages(offsets_.data(), offsets_.capacity() * sizeof(std::uint16_t));
}

void RvLineStarts::shrink_to_fit() {
    bases_.shrink_to_fit();
    wide_at_.shrink_to_fit();
    offsets_.shrink_to_fit();
    wide_.shrink_to_fit();
}

// Counts capacities rather than sizes, so the result is the memory held, including room reserved
// but not yet filled.
std::size_t RvLineStarts::bytes() const {
    return bases_.capacity() * sizeof(std::uint32_t) + wide_at_.capacity() * sizeof(std::uint32_t) +
           offsets_.capacity() * sizeof(std::uint16_t) + wide_.capacity() * sizeof(std::uint32_t);
}

// Compares the starts that the entries stand for, not the tables behind them.
bool RvLineStarts::operator==(const RvLineStarts& other) const {
    if (size() != other.size()) return false;
    for (std::size_t k = 0; k < size(); ++k)
        if ((*this)[k] != other[k]) return false;
    return true;
}

bool RvLineStarts::operator==(const std::vector<std::uint32_t>& starts) const {
    if (size() != starts.size()) return false;
    for (std::size_t k = 0; k < size(); ++k)
        if ((*this)[k] != starts[k]) return false;
    return true;
}

// Each line has two bits, four lines to a byte. When the removed line was the first of its byte
// the byte goes; otherwise its bits are cleared, since `operator==` compares whole bytes and
// leftovers would make equal flags differ. Going from 6 to 5 lines clears bits 2 and 3 of the last
// byte. The list must not be empty.
void RvLineFlags::pop_back() {
    --size_;
    if ((size_ & 3) == 0) {
        bits_.pop_back();
    } else {
        bits_.back() &= static_cast<std::uint8_t>(~(3u << ((size_ & 3) * 2)));
    }
}

void RvLineFlags::clear() {
    bits_.clear();
    size_ = 0;
}

bool RvLineFlags::operator==(const RvLineFlags& other) const {
    return size_ == other.size_ && bits_ == other.bits_;
}

// ---- Lines, rows and scrolling ---------------------------------------------------------

std::uint32_t rv_line_count(const RvIndex& ix) {
    return static_cast<std::uint32_t>(ix.line_starts.size());
}

// The line's bytes without its line break: "\n" is left out by ending one before the next start,
// and a "\r" before it by the flag. "ab\r\ncd" gives [0, 2) and [4, 6). A line number past the end
// gives the last line.
RvLine rv_line(const RvIndex& ix, std::uint32_t line) {
    if (ix.line_starts.empty()) return {};
    line = std::min<std::uint32_t>(line, rv_line_count(ix) - 1);
    RvLine l{ix.line_starts[line],
             line + 1 < rv_line_count(ix) ? ix.line_starts[line + 1] - 1 : ix.length};
    if (ix.line_flags[line] & RV_LINE_TRAILING_CR) --l.end;
    return l;
}

std::uint32_t rv_line_columns(const RvIndex& ix, std::uint32_t line) {
    if (ix.line_starts.empty()) return 0;
    line = std::min<std::uint32_t>(line, rv_line_count(ix) - 1);
    if (ix.line_flags[line] & RV_LINE_ASCII_NO_TAB) {
        const RvLine l = rv_line(ix, line);
        return l.end - l.start;
    }
    const auto it =
        std::lower_bound(ix.line_columns.begin(), ix.line_columns.end(), line,
                         [](const RvLineColumns& c, std::uint32_t l) { return c.line < l; });
    return it != ix.line_columns.end() && it->line == line ? it->columns : 0;
}

std::uint32_t rv_line_of_offset(const RvIndex& ix, std::uint64_t offset) {
    return ix.line_starts.line_of(offset);
}

// Unlike `rv_line`, this keeps a trailing "\r" in the range. An offset past the text is taken as
// its end.
RvLine rv_line_around(const RvIndex& ix, std::uint64_t offset) {
    if (ix.line_starts.empty()) return {};
    const std::uint32_t line = rv_line_of_offset(ix, std::min<std::uint64_t>(offset, ix.length));
    return {ix.line_starts[line],
            line + 1 < rv_line_count(ix) ? ix.line_starts[line + 1] - 1 : ix.length};
}

// Makes `wrap_rows` a running sum: entry k is the first row of line k, and one more entry at the
// end holds the total. Returns false when it was already complete for this width. Another width
// starts over, while an extended index goes on from the entries `rv_index_sync` kept.
bool rv_build_wrap_index(RvIndex& ix, std::int64_t columns_per_row) {
    const std::int64_t c = std::max<std::int64_t>(columns_per_row, 1);
    const std::size_t lines = ix.line_starts.size();
    if (c == ix.wrap_columns && ix.wrap_rows.size() == lines + 1) return false;
    if (c != ix.wrap_columns) ix.wrap_rows.clear();
    if (ix.wrap_rows.empty()) ix.wrap_rows.push_back(0);
    // Grown by half again at least: an index extended a slice a frame (a large text read in
    // place, a growing stream) would otherwise have its wrap rows copied whole every frame.
    if (ix.wrap_rows.capacity() < lines + 1)
        ix.wrap_rows.reserve(std::max(lines + 1, ix.wrap_rows.capacity() * 3 / 2));
    std::uint64_t sum = ix.wrap_rows.back();
    const auto uc = static_cast<std::uint64_t>(c);
    // The last kept entry is the first row of line `from`, so that line is the first whose own
    // rows still have to be added.
    const std::size_t from = ix.wrap_rows.size() - 1;
    // The stored counts are walked in step with the lines.
    auto stored =
        std::lower_bound(ix.line_columns.begin(), ix.line_columns.end(), from,
                         [](const RvLineColumns& c, std::size_t l) { return c.line < l; });
    for (std::size_t line = from; line < lines; ++line) {
        std::uint64_t cols = 0;
        if (ix.line_flags[line] & RV_LINE_ASCII_NO_TAB) {
            const std::uint32_t end = line + 1 < lines ? ix.line_starts[line + 1] - 1 : ix.length;
            cols =
                end - ix.line_starts[line] - ((ix.line_flags[line] & RV_LINE_TRAILING_CR) ? 1 : 0);
        } else if (stored != ix.line_columns.end() && stored->line == line) {
            cols = stored->columns;
            ++stored;
        }
        // Rounded up, with one row for an empty line. At 80 columns, lines of 0, 80 and 81 columns
        // take 1, 1 and 2 rows. As no line takes 0 rows the sums grow strictly, which the search
        // in `rv_line_of_row` relies on.
        sum += cols == 0 ? 1 : (cols + uc - 1) / uc;
        ix.wrap_rows.push_back(sum);
    }
    ix.wrap_columns = c;
    return true;
}

std::uint64_t rv_row_count(const RvIndex& ix, bool wrap) {
    const std::uint64_t rows =
        wrap ? (ix.wrap_rows.empty() ? 0 : ix.wrap_rows.back()) : ix.line_starts.size();
    return std::max<std::uint64_t>(rows, 1);
}

RvRowLine rv_line_of_row(const RvIndex& ix, std::uint64_t row, bool wrap) {
    if (!wrap)
        return {static_cast<std::uint32_t>(std::min<std::uint64_t>(row, rv_line_count(ix) - 1)), 0};
    // Without a built wrap index, every wrapped row is answered with the start of the first line.
    if (ix.wrap_rows.size() < 2) return {0, 0};
    // The largest line whose first row is at or before `row`, among the line entries.
    const auto lines_end = ix.wrap_rows.end() - 1;
    const auto it = std::upper_bound(ix.wrap_rows.begin(), lines_end, row);
    const auto line = static_cast<std::uint32_t>(it - ix.wrap_rows.begin() - 1);
    return {line, row - ix.wrap_rows[line]};
}

RvRowRange rv_visible_rows(std::uint64_t rows, double scroll_y, double padding_top,
                           double row_height, double viewport_height) {
    rows = std::max<std::uint64_t>(rows, 1);
    const double first = std::max(0.0, std::floor((scroll_y - padding_top) / row_height));
    const auto r0 = static_cast<std::uint64_t>(std::min(first, static_cast<double>(rows - 1)));
    // Two rows more than fit whole, to cover rows cut at the top and the bottom. The range
    // includes its last row: with rows 20 high, padding 10, scroll 50 and a viewport of 100 it is
    // rows 2 to 9, if there are that many.
    const auto span =
        static_cast<std::uint64_t>(std::max(0.0, std::trunc(viewport_height / row_height))) + 2;
    return {r0, std::min(rows - 1, r0 + span)};
}

RvColumnRange rv_visible_columns(double scroll_x, double padding_left, double column_width,
                                 double viewport_width) {
    const auto k0 = static_cast<std::int64_t>(
        std::max(0.0, std::trunc((scroll_x - padding_left) / column_width)));
    const auto span =
        static_cast<std::int64_t>(std::max(0.0, std::trunc(viewport_width / column_width)));
    // The end is exclusive and isn't cut to any line's length; `rv_segment` does that for each
    // line.
    return {k0, k0 + span + 2};
}

RvScrollAxis rv_scroll_axis(double content, double viewport) {
    RvScrollAxis a;
    a.content = content;
    a.viewport = std::max(viewport, 1.0);
    a.max = std::max(0.0, std::ceil(content - a.viewport));
    a.proxy_extent = std::min(content, std::max(RV_PROXY_EXTENT, a.viewport * 2));
    a.proxy_max = std::max(0.0, std::ceil(a.proxy_extent - a.viewport));
    // The proxy is never longer than the content, so the ratio is at most 1. It is exactly 1 when
    // the content fits the viewport or is short enough to be its own proxy.
    a.ratio = a.max > 0 ? a.proxy_max / a.max : 1.0;
    return a;
}

float rv_scroll_proxy(const RvScrollAxis& a, double real) {
    if (real <= 0) return 0;
    if (real >= a.max) return static_cast<float>(a.proxy_max);
    double p = std::floor(real * a.ratio);
    p = std::clamp(p, std::min(1.0, a.proxy_max), std::max(0.0, a.proxy_max - 1));
    return static_cast<float>(p);
}

double rv_scroll_real(const RvScrollAxis& a, double proxy) {
    if (a.ratio <= 0) return 0;
    // The proxy's end gives the exact real end, which dividing and rounding might miss. In
    // between, a ratio of 0.1 turns proxy 30 into 300.
    if (proxy >= a.proxy_max) return a.max;
    return std::round(proxy / a.ratio);
}

bool rv_line_is_bidi(RvIndex& ix, std::string_view text, std::uint32_t line) {
    if (const auto it = ix.bidi_lines.find(line); it != ix.bidi_lines.end()) return it->second;
    const RvLine l = rv_line(ix, line);
    // ASCII lines are settled by their flag without reading the text, and lines over 65536 bytes
    // count as not right-to-left, which bounds the cost of one call. The answer is cached by line
    // number; `rv_index_sync` drops it for a last line that grows.
    const bool rtl = !(ix.line_flags[line] & RV_LINE_ASCII_NO_TAB) && l.end - l.start <= 65536 &&
                     utf8_has_rtl_letter(text.substr(l.start, l.end - l.start));
    ix.bidi_lines.emplace(line, rtl);
    return rtl;
}

// ---- Segments and display text ---------------------------------------------------------

RvSegment rv_segment(const RvIndex& ix, std::string_view text, std::uint32_t line,
                     std::int64_t first_column, std::int64_t end_column, RvWalk* walk) {
    const RvLine l = rv_line(ix, line);
    first_column = std::max<std::int64_t>(first_column, 0);
    end_column = std::max(end_column, first_column);
    // Here columns are byte distances, so both ends follow directly and are cut to the line's
    // length.
    if (ix.line_flags[line] & RV_LINE_ASCII_NO_TAB) {
        const std::int64_t n = l.end - l.start;
        const auto s = static_cast<std::uint32_t>(l.start + std::min(first_column, n));
        const auto e = static_cast<std::uint32_t>(l.start + std::min(end_column, n));
        if (walk) *walk = {line, e, e - l.start};
        return {s, e, s - l.start};
    }
    const int t = ix.tab_width;
    RvWalk w = walk_start(ix, line, l, first_column);
    // The caller's walk is used only if it is on this line, not past the wanted column and at
    // least as far along as the checkpoint. After a TAB that crossed a row's edge the walk is
    // already past the next row's first column, so that row starts from the checkpoint or the line
    // start.
    if (walk && walk->line == line && walk->column <= first_column && walk->offset >= w.offset &&
        walk->offset <= l.end) {
        w = *walk;
    }
    std::uint32_t b = w.offset;
    std::int64_t col = w.column;
    // Stops at the code point that covers the first column, so `start_column` can be less than
    // asked: with a TAB of width 4 at the line start and first column 2, the segment starts at the
    // TAB, column 0. For column 0 the loop is skipped, as it would step over continuation bytes at
    // the line start, which take no column.
    if (first_column > 0) {
        while (b < l.end) {
            const Unit u = unit_at(text, b, l.end, col, t);
            if (col + u.columns > first_column) break;
            col += u.columns;
            b += u.bytes;
        }
    }
    const RvSegment seg{b, 0, col};
    // Takes every code point that starts before `end_column`, even a TAB that reaches beyond it. A
    // TAB across the edge of two wrapped rows is thus in the segments of both.
    while (b < l.end && col < end_column) {
        const Unit u = unit_at(text, b, l.end, col, t);
        col += u.columns;
        b += u.bytes;
    }
    if (walk) *walk = {line, b, col};
    return {seg.start, b, seg.start_column};
}

std::string_view rv_display_slice(std::string_view text, std::uint32_t start, std::uint32_t end,
                                  std::int64_t start_column, int tab_width, std::string& scratch) {
    const std::string_view slice = text.substr(start, end - start);
    // Without a TAB the result points into `text`, otherwise into `scratch`, so it must be used
    // before either changes.
    if (slice.find('\t') == std::string_view::npos) return slice;
    tab_width = std::max(tab_width, 1);
    scratch.clear();
    scratch.reserve(static_cast<std::size_t>(tab_width) + slice.size());
    // Tab stops count from the line start, not from the slice. With width 4, a TAB at column 2
    // becomes 2 blanks, while the same TAB taken as column 0 would become 4.
    std::int64_t col = start_column;
    for (std::size_t i = 0; i < slice.size(); ++i) {
        const auto c = static_cast<unsigned char>(slice[i]);
        if (c == '\t') {
            const std::int64_t n = tab_advance(col, tab_width);
            scratch.append(static_cast<std::size_t>(n), ' ');
            col += n;
        } else {
            scratch += slice[i];
            if (!is_continuation(c)) ++col;
        }
    }
    return scratch;
}

// The inverse direction of `rv_offset_at_display`: bytes of the displayed text before byte `pos`,
// with a TAB counted as its blanks. For "a\tb" from column 0 with width 4, position 2 gives 1 + 3
// = 4. Positions outside the segment are moved to its nearer end.
std::size_t rv_display_offset(std::string_view text, const RvSegment& seg, std::uint32_t pos,
                              int tab_width) {
    pos = std::clamp(pos, seg.start, seg.end);
    const std::string_view part = text.substr(seg.start, pos - seg.start);
    if (part.find('\t') == std::string_view::npos) return part.size();
    tab_width = std::max(tab_width, 1);
    std::size_t n = 0;
    std::int64_t col = seg.start_column;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            const std::int64_t adv = tab_advance(col, tab_width);
            n += static_cast<std::size_t>(adv);
            col += adv;
        } else {
            ++n;
            if (!is_continuation(c)) ++col;
        }
    }
    return n;
}

// ---- Colour pieces and selection -------------------------------------------------------

std::size_t rv_first_span_after(const std::vector<JsonSpan>& spans, std::uint32_t offset) {
    return static_cast<std::size_t>(
        std::partition_point(spans.begin(), spans.end(),
                             [&](const JsonSpan& s) { return s.end <= offset; }) -
        spans.begin());
}

void rv_row_spans(const std::vector<JsonSpan>& spans, std::string_view text, const RvSegment& seg,
                  int tab_width, bool expand_tabs, std::vector<RvRowSpan>& out) {
    out.clear();
    if (seg.start >= seg.end) return;
    const bool tabs = expand_tabs && text.substr(seg.start, seg.end - seg.start).find('\t') !=
                                         std::string_view::npos;
    tab_width = std::max(tab_width, 1);
    // One forward walk turns the growing byte positions into display offsets.
    std::uint32_t pos = seg.start;
    std::size_t disp = 0;
    std::int64_t col = seg.start_column;
    // Keeps its place between calls, so the arguments must not go down; the spans have to be
    // sorted and must not overlap. Without TABs to expand, display and byte offsets differ only by
    // the segment's start.
    auto display = [&](std::uint32_t to) -> std::uint32_t {
        if (!tabs) return to - seg.start;
        for (; pos < to; ++pos) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == '\t') {
                const std::int64_t adv = tab_advance(col, tab_width);
                disp += static_cast<std::size_t>(adv);
                col += adv;
            } else {
                ++disp;
                if (!is_continuation(c)) ++col;
            }
        }
        return static_cast<std::uint32_t>(disp);
    };
    for (std::size_t k = rv_first_span_after(spans, seg.start);
         k < spans.size() && spans[k].start < seg.end; ++k) {
        const std::uint32_t a = std::max(spans[k].start, seg.start);
        const std::uint32_t b = std::min(spans[k].end, seg.end);
        if (a >= b) continue;
        // Taken before `display(b)`, since the walk can't go back from the end of a span to its
        // start.
        const std::uint32_t da = display(a);
        out.push_back({da, display(b), spans[k].role});
    }
}

RvRowSelection rv_row_selection(std::uint32_t row_start, std::uint32_t row_end,
                                std::uint32_t line_end, bool last_line, std::uint64_t selection_min,
                                std::uint64_t selection_max) {
    auto clip = [&](std::uint64_t v) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(row_start, v), row_end));
    };
    // A selection that misses the row gives two equal ends, an empty range. The last value tells
    // whether the line's break is selected too: for a row and line of bytes 0 to 5, selection 3 to
    // 6 gives 3, 5 and true, but false on the last line, which has no break.
    return {
        clip(selection_min), clip(selection_max),
        row_end == line_end && selection_min <= line_end && line_end < selection_max && !last_line};
}

// ---- Hit testing -----------------------------------------------------------------------

std::uint32_t rv_offset_at_display(std::string_view text, const RvSegment& seg,
                                   std::size_t display_index, int tab_width) {
    tab_width = std::max(tab_width, 1);
    std::size_t total = 0;
    std::int64_t col = seg.start_column;
    for (std::uint32_t b = seg.start; b < seg.end;) {
        // A TAB's unit may carry stray continuation bytes, which show as themselves; they are the
        // `bytes - 1` added to its blanks. The whole unit answers for each of its display bytes,
        // so for "a\tb" with width 4, indexes 1 to 3 give the TAB at 1, and index 4 gives "b" at
        // 2.
        const Unit u = unit_at(text, b, seg.end, col, tab_width);
        // A TAB shows as its spaces; every other byte as itself.
        total += text[b] == '\t' ? static_cast<std::size_t>(u.columns) + u.bytes - 1 : u.bytes;
        col += u.columns;
        if (total > display_index) return b;
        b += u.bytes;
    }
    return seg.end;
}

std::uint32_t rv_offset_at_column(const RvIndex& ix, std::string_view text, std::uint32_t line,
                                  std::int64_t column) {
    const RvLine l = rv_line(ix, line);
    column = std::max<std::int64_t>(column, 0);
    if (ix.line_flags[line] & RV_LINE_ASCII_NO_TAB) {
        return column < l.end - l.start ? static_cast<std::uint32_t>(l.start + column) : l.end;
    }
    const RvWalk w = walk_start(ix, line, l, column);
    std::int64_t col = w.column;
    for (std::uint32_t b = w.offset; b < l.end;) {
        const Unit u = unit_at(text, b, l.end, col, ix.tab_width);
        col += u.columns;
        // The first code point that reaches past `column` covers it, so a column in the middle of
        // a TAB gives the TAB's own offset. Columns past the line give its end.
        if (col > column) return b;
        b += u.bytes;
    }
    return l.end;
}

// Finds the row from `y`, then the line and its shown segment, and lets `index_from_x` measure the
// text. With wrapping, the wrap index must have been built for the same columns per row, or the
// row is matched to the wrong line.
std::uint32_t rv_offset_from_point(RvIndex& ix, std::string_view text, double x, double y,
                                   const RvHitGeometry& g, const RvIndexFromX& index_from_x,
                                   std::string& scratch) {
    if (ix.line_starts.empty()) return 0;
    const std::uint64_t rows = rv_row_count(ix, g.wrap);
    const double rf = std::trunc((y - g.y0 + g.scroll_y - g.padding_top) / g.row_height);
    // Points above the first row or below the last are taken as being on that row.
    const auto row = static_cast<std::uint64_t>(std::clamp(rf, 0.0, static_cast<double>(rows - 1)));
    const RvRowLine rl = rv_line_of_row(ix, row, g.wrap);
    const RvLine l = rv_line(ix, rl.line);
    const double xl = x - g.x0 + g.scroll_x;

    // In a line with right-to-left letters the columns don't run from left to right on screen, so
    // the whole line is measured instead of a segment cut by columns. The index returned counts
    // bytes of the line as passed, TABs unexpanded, and is held to its length.
    if (!g.wrap && rv_line_is_bidi(ix, text, rl.line)) {
        const std::size_t i =
            index_from_x(text.substr(l.start, l.end - l.start), xl - g.padding_left, true);
        return l.start + static_cast<std::uint32_t>(std::min<std::size_t>(i, l.end - l.start));
    }
    const std::int64_t c = std::max<std::int64_t>(g.columns_per_row, 1);
    const auto q = static_cast<std::int64_t>(rl.sub_row);
    RvColumnRange want{q * c, q * c + c};
    if (!g.wrap)
        want = rv_visible_columns(g.scroll_x, g.padding_left, g.column_width,
                                  std::max(g.x1 - g.x0, 1.0));
    const RvSegment seg = rv_segment(ix, text, rl.line, want.first, want.end);
    if (seg.start < seg.end) {
        const std::string_view shown =
            rv_display_slice(text, seg.start, seg.end, seg.start_column, ix.tab_width, scratch);
        // The segment can start before its row because of a TAB across the edge. With 10 columns
        // per row and tab width 4, a TAB at column 8 starts the second row at 8 - 10 = -2 columns,
        // left of the text area.
        const double row_x =
            g.column_width * static_cast<double>(seg.start_column - (g.wrap ? q * c : 0));
        const std::size_t i = index_from_x(shown, xl - (row_x + g.padding_left), false);
        return rv_offset_at_display(text, seg, i, ix.tab_width);
    }
    // Nothing of the line is shown here, as when it is empty or ends left of the visible columns,
    // so there is no text to measure. The column is worked out from the column width, and
    // `rv_offset_at_column` holds it to the line's end.
    const auto n = static_cast<std::int64_t>(
        std::max(0.0, std::round((xl - g.padding_left) / g.column_width)));
    return rv_offset_at_column(ix, text, rl.line, q * c + n);
}

}  // namespace tf

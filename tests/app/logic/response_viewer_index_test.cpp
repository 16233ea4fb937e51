// The viewer's index against a naive reference that walks every line from its start, on
// random texts; the behaviours the view relies on as tables.
#include "app/logic/response_viewer_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tf {
namespace {

bool cont(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// ---- The naive reference ---------------------------------------------------------------

struct NUnit {
    std::uint32_t start, end;
    std::int64_t c0, c1;
};
struct NLine {
    std::uint32_t start, end;  // without "\n" and a trailing "\r"
    bool cr = false;
    bool ascii_no_tab = true;
    std::vector<NUnit> units;
    std::int64_t cols = 0;
};
struct Naive {
    std::vector<NLine> lines;
    std::int64_t widest = 0;
    int t = 4;
};

Naive naive_index(std::string_view s, int t) {
    Naive n;
    n.t = t;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0;; ++i) {
        if (i < s.size() && s[i] != '\n') continue;
        NLine l;
        l.start = start;
        l.end = i;
        for (std::uint32_t k = start; k < i; ++k) {
            if (static_cast<unsigned char>(s[k]) >= 0x80 || s[k] == '\t') l.ascii_no_tab = false;
        }
        l.cr = l.end > l.start && s[l.end - 1] == '\r';
        if (l.cr) --l.end;
        std::int64_t col = 0;
        for (std::uint32_t b = l.start; b < l.end;) {
            std::uint32_t e = b + 1;
            while (e < l.end && cont(s[e])) ++e;
            const std::int64_t w = s[b] == '\t' ? t - col % t : cont(s[b]) ? 0 : 1;
            l.units.push_back({b, e, col, col + w});
            col += w;
            b = e;
        }
        l.cols = col;
        n.widest = std::max(n.widest, col + (l.cr ? 1 : 0));
        n.lines.push_back(l);
        if (i >= s.size()) break;
        start = i + 1;
    }
    return n;
}

RvSegment naive_segment(const NLine& l, std::int64_t first, std::int64_t end) {
    // From the first code point ending past `first` to the first one starting at `end` or later.
    auto k = l.units.begin();
    if (first > 0)
        k = std::partition_point(l.units.begin(), l.units.end(),
                                 [&](const NUnit& u) { return u.c1 <= first; });
    const auto stop =
        std::partition_point(k, l.units.end(), [&](const NUnit& u) { return u.c0 < end; });
    return {k != l.units.end() ? k->start : l.end, stop != l.units.end() ? stop->start : l.end,
            k != l.units.end() ? k->c0 : l.cols};
}

std::vector<std::uint64_t> naive_wrap(const Naive& n, std::int64_t c) {
    std::vector<std::uint64_t> rows{0};
    for (const NLine& l : n.lines)
        rows.push_back(rows.back() + (l.cols == 0 ? 1 : (l.cols + c - 1) / c));
    return rows;
}

std::string naive_display(std::string_view s, const NLine& l, const RvSegment& seg) {
    std::string out;
    for (const NUnit& u : l.units) {
        if (u.start < seg.start || u.start >= seg.end) continue;
        if (s[u.start] == '\t') {
            out.append(static_cast<std::size_t>(u.c1 - u.c0), ' ');
            out.append(s.substr(u.start + 1, u.end - u.start - 1));
        } else {
            out.append(s.substr(u.start, u.end - u.start));
        }
    }
    return out;
}

// The stand-in text engine: every code point one cell of `cw` px, the nearest glyph edge.
constexpr double CW = 7.0;
constexpr double LH = 16.0;

std::size_t monospace_index_from_x(std::string_view text, double x, bool) {
    std::vector<std::size_t> edges;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!cont(text[i]) || i == 0) edges.push_back(i);
    }
    edges.push_back(text.size());
    const auto k = static_cast<std::size_t>(
        std::clamp(std::round(x / CW), 0.0, static_cast<double>(edges.size() - 1)));
    return edges[k];
}

bool naive_bidi(std::string_view line) {
    if (line.size() > 65536) return false;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        bool ok = len > 0 && i + len <= line.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = cont(line[i + k]);
        if (ok) {
            cp = c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (line[i + k] & 0x3F);
            if ((cp >= 0x590 && cp <= 0x8FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
                (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
                (cp >= 0x1E800 && cp <= 0x1EFFF))
                return true;
        }
        i += ok ? len : 1;
    }
    return false;
}

// The hit test as the viewer's input rules state it, on the naive structures.
std::uint32_t naive_hit(const Naive& n, std::string_view s, double x, double y,
                        const RvHitGeometry& g) {
    const std::int64_t c = std::max<std::int64_t>(g.columns_per_row, 1);
    const std::vector<std::uint64_t> wrap = naive_wrap(n, c);
    const std::uint64_t rows = std::max<std::uint64_t>(1, g.wrap ? wrap.back() : n.lines.size());
    const double rf = std::trunc((y - g.y0 + g.scroll_y - g.padding_top) / g.row_height);
    const auto r = static_cast<std::uint64_t>(std::clamp(rf, 0.0, static_cast<double>(rows - 1)));
    std::size_t line = 0;
    std::int64_t q = 0;
    if (g.wrap) {
        while (line + 1 < n.lines.size() && wrap[line + 1] <= r) ++line;
        q = static_cast<std::int64_t>(r - wrap[line]);
    } else {
        line = static_cast<std::size_t>(r);
    }
    const NLine& l = n.lines[line];
    const double xl = x - g.x0 + g.scroll_x;
    if (!g.wrap && naive_bidi(s.substr(l.start, l.end - l.start))) {
        return l.start + static_cast<std::uint32_t>(monospace_index_from_x(
                             s.substr(l.start, l.end - l.start), xl - g.padding_left, true));
    }
    std::int64_t w0 = q * c, w1 = q * c + c;
    if (!g.wrap) {
        w0 = static_cast<std::int64_t>(
            std::max(0.0, std::trunc((g.scroll_x - g.padding_left) / g.column_width)));
        w1 = w0 +
             static_cast<std::int64_t>(std::trunc(std::max(g.x1 - g.x0, 1.0) / g.column_width)) + 2;
    }
    const RvSegment seg = naive_segment(l, w0, w1);
    if (seg.start < seg.end) {
        const std::string shown = naive_display(s, l, seg);
        const double left =
            g.column_width * static_cast<double>(seg.start_column - (g.wrap ? q * c : 0));
        const std::size_t i = monospace_index_from_x(shown, xl - (left + g.padding_left), false);
        std::size_t total = 0;
        for (const NUnit& u : l.units) {
            if (u.start < seg.start || u.start >= seg.end) continue;
            total += s[u.start] == '\t'
                         ? static_cast<std::size_t>(u.c1 - u.c0) + (u.end - u.start - 1)
                         : u.end - u.start;
            if (total > i) return u.start;
        }
        return seg.end;
    }
    const auto k = static_cast<std::int64_t>(
        std::max(0.0, std::round((xl - g.padding_left) / g.column_width)));
    for (const NUnit& u : l.units) {
        if (u.c1 > q * c + k) return u.start;
    }
    return l.end;
}

// ---- Random texts ----------------------------------------------------------------------

// Short pieces of every kind, and `long_lines` lines of 3,000 to 14,000 pieces (several
// checkpoints each) at random places.
std::string random_text(std::mt19937& rng, std::size_t pieces, int long_lines) {
    static const char* const PIECES[] = {"a",
                                         "b",
                                         "xyz",
                                         " ",
                                         "\t",
                                         "\t\t",
                                         "\n",
                                         "\r\n",
                                         "\r",
                                         "\n",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\x80",
                                         "\xFF",
                                         "\xC3",
                                         "\xD7\xA9\xD7\x9C",
                                         "{",
                                         "\"k\"",
                                         ":",
                                         "\x80\x80\x80",
                                         "0123456789"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(PIECES) - 1);
    std::uniform_int_distribution<std::size_t> where(0, pieces);
    std::vector<std::size_t> long_at;
    for (int k = 0; k < long_lines; ++k) long_at.push_back(where(rng));
    std::string s;
    for (std::size_t k = 0; k <= pieces; ++k) {
        if (std::count(long_at.begin(), long_at.end(), k)) {
            s += '\n';
            std::uniform_int_distribution<std::size_t> len(3000, 14000);
            const std::size_t n = len(rng);
            for (std::size_t j = 0; j < n; ++j) {
                const char* p = PIECES[pick(rng)];
                if (p[0] != '\n' && p[0] != '\r') s += p;
            }
            s += '\n';
        }
        if (k < pieces) s += PIECES[pick(rng)];
    }
    return s;
}

void expect_same_as_naive(RvIndex& ix, const std::string& s, int t, const std::string& what) {
    const Naive n = naive_index(s, t);
    ASSERT_EQ(rv_line_count(ix), n.lines.size()) << what;
    EXPECT_EQ(ix.widest_columns, n.widest) << what;
    for (std::uint32_t L = 0; L < n.lines.size(); ++L) {
        const RvLine l = rv_line(ix, L);
        ASSERT_EQ(l.start, n.lines[L].start) << what << " line " << L;
        ASSERT_EQ(l.end, n.lines[L].end) << what << " line " << L;
        EXPECT_EQ(rv_line_columns(ix, L), n.lines[L].cols) << what << " line " << L;
        EXPECT_EQ((ix.line_flags[L] & RV_LINE_ASCII_NO_TAB) != 0, n.lines[L].ascii_no_tab)
            << what << " line " << L;
        EXPECT_EQ(rv_line_is_bidi(ix, s, L), naive_bidi(s.substr(l.start, l.end - l.start)))
            << what << " line " << L;
    }
    for (std::int64_t c : {1, 3, 10, 80}) {
        rv_build_wrap_index(ix, c);
        ASSERT_EQ(ix.wrap_rows, naive_wrap(n, c)) << what << " c " << c;
    }
}

TEST(RvIndex, MatchesNaiveOnRandomTexts) {
    std::mt19937 rng(20240601);
    std::string scratch;
    for (int round = 0; round < 60; ++round) {
        const std::string s = random_text(rng, 1 + round * 7, round % 4 == 0 ? 1 : 0);
        for (int t : {4, 8}) {
            const std::string what = "round " + std::to_string(round) + " tab " + std::to_string(t);
            RvIndex ix;
            ASSERT_EQ(rv_index_sync(ix, s, {&s, 1}, t), RvSync::Rebuilt);
            expect_same_as_naive(ix, s, t, what);
            const Naive n = naive_index(s, t);

            // Wrapped rows of every line, walked row after row as the view does, and alone.
            for (std::int64_t c : {1, 5, 16, 61}) {
                for (std::uint32_t L = 0; L < n.lines.size(); ++L) {
                    RvWalk walk;
                    const std::int64_t rows =
                        n.lines[L].cols == 0 ? 1 : (n.lines[L].cols + c - 1) / c;
                    for (std::int64_t q = 0; q < rows; ++q) {
                        const RvSegment want = naive_segment(n.lines[L], q * c, q * c + c);
                        ASSERT_EQ(rv_segment(ix, s, L, q * c, q * c + c, &walk), want)
                            << what << " line " << L << " c " << c << " q " << q;
                        // Alone (from the nearest checkpoint): a sample of the rows.
                        if (q % 97 == 0) {
                            ASSERT_EQ(rv_segment(ix, s, L, q * c, q * c + c), want);
                        }
                        ASSERT_EQ(rv_display_slice(s, want.start, want.end, want.start_column, t,
                                                   scratch),
                                  naive_display(s, n.lines[L], want));
                    }
                }
            }
            // Horizontal windows and columns anywhere in each line.
            for (std::uint32_t L = 0; L < n.lines.size(); ++L) {
                std::uniform_int_distribution<std::int64_t> col(0, n.lines[L].cols + 6);
                for (int k = 0; k < 8; ++k) {
                    const std::int64_t k0 = col(rng), k1 = k0 + 1 + col(rng) % 40;
                    ASSERT_EQ(rv_segment(ix, s, L, k0, k1), naive_segment(n.lines[L], k0, k1))
                        << what << " line " << L << " [" << k0 << "," << k1 << ")";
                    const std::int64_t at = col(rng);
                    std::uint32_t want = n.lines[L].end;
                    for (const NUnit& u : n.lines[L].units) {
                        if (u.c1 > at) {
                            want = u.start;
                            break;
                        }
                    }
                    ASSERT_EQ(rv_offset_at_column(ix, s, L, at), want)
                        << what << " line " << L << " col " << at;
                }
            }
            // Hit offsets at random points, wrapped and not, scrolled.
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (int k = 0; k < 200; ++k) {
                RvHitGeometry g;
                g.x0 = 10;
                g.y0 = 30;
                g.x1 = g.x0 + 50 + 600 * unit(rng);
                g.y1 = g.y0 + 300;
                g.row_height = LH;
                g.column_width = CW;
                g.padding_left = 8;
                g.padding_top = 8;
                g.wrap = k % 2 == 0;
                g.columns_per_row =
                    std::max<std::int64_t>(1, static_cast<std::int64_t>((g.x1 - g.x0 - 16) / CW));
                rv_build_wrap_index(ix, g.columns_per_row);
                const double rows = static_cast<double>(rv_row_count(ix, g.wrap));
                g.scroll_y = std::floor(unit(rng) * rows * LH);
                g.scroll_x =
                    g.wrap ? 0 : std::floor(unit(rng) * static_cast<double>(n.widest + 10) * CW);
                const double x = g.x0 - 20 + unit(rng) * (g.x1 - g.x0 + 40);
                const double y = g.y0 - 20 + unit(rng) * (g.y1 - g.y0 + 40);
                ASSERT_EQ(rv_offset_from_point(ix, s, x, y, g, monospace_index_from_x, scratch),
                          naive_hit(n, s, x, y, g))
                    << what << " point " << x << "," << y << " scroll " << g.scroll_x << ","
                    << g.scroll_y << " wrap " << g.wrap;
            }
        }
    }
}

TEST(RvIndex, ExtendedEqualsFresh) {
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        const std::string s = random_text(rng, 20 + round * 11, round % 3 == 0 ? 2 : 0);
        const RvTextKey key{&s, 3};
        RvIndex grown;
        std::uniform_int_distribution<std::size_t> step(0, s.size() / 4 + 2);
        std::size_t len = step(rng);
        EXPECT_EQ(rv_index_sync(grown, std::string_view(s).substr(0, len), key, 4),
                  RvSync::Rebuilt);
        while (len < s.size()) {
            const std::size_t prev = len;
            len = std::min(s.size(), len + step(rng));  // cuts anywhere: inside UTF-8, CR LF, TABs
            EXPECT_EQ(rv_index_sync(grown, std::string_view(s).substr(0, len), key, 4),
                      len == prev ? RvSync::Kept : RvSync::Extended);
            if (round % 2) rv_build_wrap_index(grown, 7);  // completed after each extension
        }
        RvIndex fresh;
        rv_index_sync(fresh, s, key, 4);
        const std::string what = "round " + std::to_string(round);
        EXPECT_EQ(grown.length, fresh.length) << what;
        EXPECT_EQ(grown.line_starts, fresh.line_starts) << what;
        EXPECT_EQ(grown.line_columns, fresh.line_columns) << what;
        EXPECT_EQ(grown.line_flags, fresh.line_flags) << what;
        EXPECT_EQ(grown.checkpoints, fresh.checkpoints) << what;
        EXPECT_EQ(grown.widest_columns, fresh.widest_columns) << what;
        EXPECT_EQ(grown.tail, fresh.tail) << what;
        rv_build_wrap_index(grown, 7);
        rv_build_wrap_index(fresh, 7);
        EXPECT_EQ(grown.wrap_rows, fresh.wrap_rows) << what;
        expect_same_as_naive(grown, s, 4, what);
    }
}

// A text indexed a slice at a time with its wrap index completed after each (a large text
// read in place, a frame at a time): the wrap rows grow geometrically, not copied whole at
// every slice, and end as those of the whole text indexed at once.
TEST(RvIndex, WrapRowsOfAnIndexGrownInSlicesAreNotCopiedAtEverySlice) {
    std::string s;
    for (int i = 0; i < 100'000; ++i) s += "line " + std::to_string(i) + "\n";
    const RvTextKey key{&s, 1};
    RvIndex grown;
    int moves = 0;
    const std::uint64_t* at = nullptr;
    for (std::size_t len = 0; len < s.size();) {
        len = std::min(s.size(), len + 4096);
        rv_index_sync(grown, std::string_view(s).substr(0, len), key, 4);
        rv_build_wrap_index(grown, 5);
        if (grown.wrap_rows.data() != at) ++moves;
        at = grown.wrap_rows.data();
    }
    EXPECT_LT(moves, 40) << "slices: " << s.size() / 4096;
    RvIndex fresh;
    rv_index_sync(fresh, s, key, 4);
    rv_build_wrap_index(fresh, 5);
    EXPECT_EQ(grown.wrap_rows, fresh.wrap_rows);
}

// Only lines that are not plain ASCII without TABs keep a column count; the others count a
// column a byte, a trailing "\r" not counted.
TEST(RvIndex, PlainLinesKeepNoColumnCount) {
    struct Case {
        std::string text;
        std::vector<RvLineColumns> stored;
        std::vector<std::uint32_t> columns;
    };
    const Case cases[] = {
        {"abc\nde\r\n\nf", {}, {3, 2, 0, 1}},
        {"a\tb\nxy\n\xC3\xA9\xC3\xA9\r\nz", {{0, 5}, {2, 2}}, {5, 2, 2, 1}},
        {"plain\n\t", {{1, 4}}, {5, 4}},
    };
    for (const Case& c : cases) {
        RvIndex ix;
        rv_index_sync(ix, c.text, {&c.text, 1}, 4);
        EXPECT_EQ(ix.line_columns, c.stored) << c.text;
        ASSERT_EQ(rv_line_count(ix), c.columns.size()) << c.text;
        for (std::uint32_t L = 0; L < c.columns.size(); ++L)
            EXPECT_EQ(rv_line_columns(ix, L), c.columns[L]) << c.text << " line " << L;
        // Grown a byte at a time, it keeps the same counts.
        RvIndex grown;
        for (std::size_t n = 1; n <= c.text.size(); ++n)
            rv_index_sync(grown, std::string_view(c.text).substr(0, n), {&c.text, 1}, 4);
        EXPECT_EQ(grown.line_columns, c.stored) << c.text;
    }
}

// The compact line starts give back every start pushed and find the line of any offset as a
// plain array does, for short lines, lines past 64 KiB (a group kept in full from its first
// line, its middle or its last), distances of exactly 65,535 and 65,536 bytes, empty lines
// and partial groups; short lines cost a little over two bytes each.
TEST(RvLineStarts, SameAsAPlainArray) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> lengths;  // line lengths, "\n" included, cycled
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {"short lines", {40, 1, 17, 80}, 1000},
        {"one line past 64 KiB in each group", {100, 70000, 3, 9}, 700},
        {"a wide first line", {70000, 5, 5, 5, 5, 5, 5, 5}, 300},
        {"exactly 65,535 then 65,536 from the group's first", {65535, 1, 65536, 1}, 260},
        {"1,025-byte lines: groups just past 64 KiB", {1025}, 640},
        {"one line", {10}, 1},
        {"63, 64 and 65 lines", {3}, 65},
        {"empty lines", {1}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> plain;
        RvLineStarts starts;
        std::uint32_t at = 0;
        for (std::size_t k = 0; k < c.lines; ++k) {
            plain.push_back(at);
            starts.push_back(at);
            at += c.lengths[k % c.lengths.size()];
        }
        ASSERT_EQ(starts.size(), plain.size());
        EXPECT_TRUE(starts == plain);
        for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_EQ(starts[k], plain[k]) << k;
        EXPECT_EQ(starts.back(), plain.back());
        std::mt19937 rng(3);
        std::vector<std::uint64_t> offsets = {0, at, at + 5ull, UINT32_MAX};
        for (const std::uint32_t p : plain) {
            offsets.push_back(p);
            if (p > 0) offsets.push_back(p - 1);
            offsets.push_back(p + 1ull);
        }
        for (int i = 0; i < 500; ++i) offsets.push_back(rng() % (at + 1));
        for (const std::uint64_t off : offsets) {
            const auto want = static_cast<std::uint32_t>(
                std::upper_bound(plain.begin(), plain.end(), off) - plain.begin() - 1);
            ASSERT_EQ(starts.line_of(off), want) << "offset " << off;
        }
        RvLineStarts copy;
        for (const std::uint32_t p : plain) copy.push_back(p);
        EXPECT_TRUE(copy == starts);
        copy.clear();
        EXPECT_TRUE(copy.empty());
        EXPECT_FALSE(copy == starts);
    }
    RvLineStarts many;
    for (std::uint32_t k = 0; k < 100000; ++k) many.push_back(k * 40);
    many.shrink_to_fit();
    EXPECT_LE(many.bytes(), 100000u * 9 / 4);
}

// Line flags, two bits a line, through pushes and pops (the last line is redone as a text
// grows) agree with a plain array.
TEST(RvLineFlags, SameAsAPlainArray) {
    std::vector<std::uint8_t> plain;
    RvLineFlags flags;
    std::mt19937 rng(9);
    for (int i = 0; i < 5000; ++i) {
        if (!plain.empty() && rng() % 3 == 0) {
            plain.pop_back();
            flags.pop_back();
        } else {
            const auto f = static_cast<std::uint8_t>(rng() % 4);
            plain.push_back(f);
            flags.push_back(f);
        }
        ASSERT_EQ(flags.size(), plain.size());
        if (!plain.empty()) {
            ASSERT_EQ(flags[plain.size() - 1], plain.back()) << i;
        }
    }
    for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_EQ(flags[k], plain[k]) << k;
    RvLineFlags again;
    for (const std::uint8_t f : plain) again.push_back(f);
    EXPECT_TRUE(again == flags);
    again.push_back(RV_LINE_TRAILING_CR);
    EXPECT_FALSE(again == flags);
}

TEST(RvIndex, KeyedByTextAndGeneration) {
    const std::string a = "one\ntwo";
    const std::string b = "uno\ndos";  // the same length: a sampled signature would take it for a
    RvIndex ix;
    EXPECT_EQ(rv_index_sync(ix, a, {&a, 1}, 4), RvSync::Rebuilt);
    EXPECT_EQ(rv_index_sync(ix, a, {&a, 1}, 4), RvSync::Kept);
    EXPECT_EQ(rv_index_sync(ix, b, {&a, 2}, 4), RvSync::Rebuilt);  // a new transfer
    EXPECT_EQ(rv_index_sync(ix, b, {&b, 2}, 4), RvSync::Rebuilt);  // another buffer
    EXPECT_EQ(rv_index_sync(ix, b, {&b, 2}, 8), RvSync::Rebuilt);  // another tab width
    EXPECT_EQ(rv_index_sync(ix, "uno\ndos\ntres", {&b, 2}, 8), RvSync::Extended);
    EXPECT_EQ(rv_line_count(ix), 3u);
    EXPECT_EQ(rv_index_sync(ix, "uno", {&b, 2}, 8), RvSync::Rebuilt);  // shorter: not a growth
    EXPECT_EQ(rv_line_count(ix), 1u);
}

TEST(RvIndex, LinesColumnsAndWrapRows) {
    RvIndex ix;
    rv_index_sync(ix, "", {}, 4);  // one empty line
    EXPECT_EQ(rv_line_count(ix), 1u);
    EXPECT_EQ(rv_row_count(ix, false), 1u);
    rv_build_wrap_index(ix, 10);
    EXPECT_EQ(rv_row_count(ix, true), 1u);

    rv_index_sync(ix, "abc\n", {nullptr, 1}, 4);  // an empty last line
    EXPECT_EQ(ix.line_starts, (std::vector<std::uint32_t>{0, 4}));

    std::string scratch;
    const std::string tab = "a\tb";
    rv_index_sync(ix, tab, {&tab, 1}, 4);
    EXPECT_EQ(ix.widest_columns, 5);
    RvSegment seg = rv_segment(ix, tab, 0, 0, 80);
    EXPECT_EQ(rv_display_slice(tab, seg.start, seg.end, seg.start_column, 4, scratch),
              "a" + std::string(3, ' ') + "b");
    EXPECT_EQ(rv_index_sync(ix, tab, {&tab, 1}, 8), RvSync::Rebuilt);
    seg = rv_segment(ix, tab, 0, 0, 80);
    EXPECT_EQ(rv_display_slice(tab, seg.start, seg.end, seg.start_column, 8, scratch),
              "a" + std::string(7, ' ') + "b");
    EXPECT_EQ(ix.widest_columns, 9);
    // A TAB straddling the wanted start begins the row at its own column.
    seg = rv_segment(ix, tab, 0, 3, 80);
    EXPECT_EQ(seg, (RvSegment{1, 3, 1}));
    EXPECT_EQ(rv_display_slice(tab, seg.start, seg.end, seg.start_column, 8, scratch),
              std::string(7, ' ') + "b");

    const std::string cr = "x\r\ny";
    rv_index_sync(ix, cr, {&cr, 1}, 4);
    EXPECT_EQ(rv_line_columns(ix, 0), 1u);
    EXPECT_EQ(ix.widest_columns, 2);
    EXPECT_EQ(rv_line(ix, 0).end, 1u);
    EXPECT_EQ(rv_line_around(ix, 0).end, 2u);  // a triple press takes the "\r" along

    const std::string wrap = std::string(25, 'w') + "\n\n\xC3\xA9";
    rv_index_sync(ix, wrap, {&wrap, 1}, 4);
    EXPECT_EQ(rv_line_columns(ix, 2), 1u);  // e with acute: two bytes, one column
    EXPECT_TRUE(rv_build_wrap_index(ix, 10));
    EXPECT_FALSE(rv_build_wrap_index(ix, 10));
    EXPECT_EQ(ix.wrap_rows, (std::vector<std::uint64_t>{0, 3, 4, 5}));
    EXPECT_EQ(rv_line_of_row(ix, 2, true).line, 0u);
    EXPECT_EQ(rv_line_of_row(ix, 2, true).sub_row, 2u);
    EXPECT_EQ(rv_line_of_row(ix, 3, true).line, 1u);
    EXPECT_TRUE(rv_build_wrap_index(ix, 30));
    EXPECT_EQ(ix.wrap_rows, (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(RvIndex, VisibleRowsAndColumns) {
    // Ten lines in a viewport three rows high: six rows at most get boxes.
    EXPECT_EQ(rv_visible_rows(10, 0, 8, LH, 3 * LH).first, 0u);
    EXPECT_EQ(rv_visible_rows(10, 0, 8, LH, 3 * LH).last, 5u);
    const double bottom = 8 + 10 * LH + 8 - 3 * LH;
    EXPECT_EQ(rv_visible_rows(10, bottom, 8, LH, 3 * LH).last, 9u);
    // Far down a 100 MB body the first row is still exact.
    const std::uint64_t rows = 95'000'000;
    const RvRowRange far = rv_visible_rows(rows, 8 + (rows - 10) * 17.0, 8, 17.0, 170);
    EXPECT_EQ(far.first, rows - 10);
    EXPECT_EQ(far.last, rows - 1);
    EXPECT_EQ(rv_visible_columns(0, 8, CW, 70).first, 0);
    EXPECT_EQ(rv_visible_columns(0, 8, CW, 70).end, 12);
    EXPECT_EQ(rv_visible_columns(8 + 100 * CW, 8, CW, 70).first, 100);
}

// The engine is shown at most RV_PROXY_EXTENT px (or twice the viewport) of a text of any
// height; its offsets map back to whole real pixels, and only the real ends show as its ends.
TEST(RvScroll, ScaledExtentKeepsBothEndsExact) {
    struct Case {
        double content, viewport;
        double proxy_extent, proxy_max, max;
    } cases[] = {
        {100, 400, 100, 0, 0},                // shorter than the viewport
        {10'000, 500, 10'000, 9'500, 9'500},  // small enough to show as it is
        {1e9, 800, RV_PROXY_EXTENT, RV_PROXY_EXTENT - 800, 1e9 - 800},  // far past f32 pixels
        {3e6, 700'000, 1'400'000, 700'000, 2'300'000},  // a tall viewport: twice its height
        {5'000.5, 0, 5'000.5, 5'000, 5'000},            // no viewport yet: 1 px, ends rounded up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << " in " << c.viewport);
        const RvScrollAxis a = rv_scroll_axis(c.content, c.viewport);
        EXPECT_EQ(a.proxy_extent, c.proxy_extent);
        EXPECT_EQ(a.proxy_max, c.proxy_max);
        EXPECT_EQ(a.max, c.max);
        // The ends map to the ends, both ways.
        EXPECT_EQ(rv_scroll_proxy(a, 0), 0.0f);
        EXPECT_EQ(rv_scroll_proxy(a, -5), 0.0f);
        EXPECT_EQ(rv_scroll_proxy(a, a.max), static_cast<float>(a.proxy_max));
        EXPECT_EQ(rv_scroll_proxy(a, a.max + 10), static_cast<float>(a.proxy_max));
        EXPECT_EQ(rv_scroll_real(a, 0), 0.0);
        EXPECT_EQ(rv_scroll_real(a, a.proxy_max), a.max);
        if (a.proxy_max < 2) continue;
        // A pixel off either end is never shown as that end, so the wheel still reaches the
        // viewer there.
        EXPECT_EQ(rv_scroll_proxy(a, 1), 1.0f);
        EXPECT_EQ(rv_scroll_proxy(a, a.max - 1), static_cast<float>(a.proxy_max - 1));
        // Inside, an engine offset and back lands within one engine pixel's worth of real ones.
        for (const double f : {0.25, 0.5, 0.75}) {
            const double real = std::round(a.max * f);
            const double back = rv_scroll_real(a, rv_scroll_proxy(a, real));
            EXPECT_LE(std::abs(back - real), 1 / a.ratio + 1) << f;
            EXPECT_EQ(back, std::round(back));
        }
    }
}

TEST(RvIndex, HitTests) {
    RvHitGeometry g;
    g.x0 = 100;
    g.y0 = 50;
    g.x1 = 500;
    g.y1 = 250;
    g.row_height = LH;
    g.column_width = CW;
    g.padding_left = 8;
    g.padding_top = 8;
    g.columns_per_row = 40;
    std::string scratch;
    auto hit = [&](RvIndex& ix, const std::string& s, double col, double row) {
        return rv_offset_from_point(ix, s, g.x0 + 8 + col * CW, g.y0 + 8 + row * LH, g,
                                    monospace_index_from_x, scratch);
    };
    RvIndex ix;
    const std::string s = "ab\r\n\tc\nlast";
    rv_index_sync(ix, s, {&s, 1}, 4);
    EXPECT_EQ(hit(ix, s, 30, 0.5), 2u);   // right of a short line: its end, before the "\r"
    EXPECT_EQ(hit(ix, s, 1.0, 0.5), 1u);  // the glyph edge nearest the press
    EXPECT_EQ(hit(ix, s, 2, 99), 9u);     // below the last row: the last row
    EXPECT_EQ(hit(ix, s, -3, 0.5), 0u);
    // A press on a TAB's spaces gives the TAB until the display index passes it.
    for (double col : {0.0, 1.0, 2.0, 3.4}) EXPECT_EQ(hit(ix, s, col, 1.5), 4u) << col;
    EXPECT_EQ(hit(ix, s, 3.6, 1.5), 5u);
    EXPECT_EQ(hit(ix, s, 9, 1.5), 6u);
    // Wrapped: the second row of a long line.
    const std::string longline(100, 'z');
    rv_index_sync(ix, longline, {&longline, 1}, 4);
    g.wrap = true;
    rv_build_wrap_index(ix, 40);
    EXPECT_EQ(hit(ix, longline, 3, 1.5), 43u);
    EXPECT_EQ(hit(ix, longline, 39, 2.5), 100u);  // past the end of the short last row
}

TEST(RvIndex, RightToLeftLines) {
    std::string s = "plain\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\nx\t\xD8\xB9\n";
    std::string arabic_long;
    while (arabic_long.size() <= 70000) arabic_long += "\xD8\xB9 ";
    s += arabic_long + "\n\xC3\xA9";
    RvIndex ix;
    rv_index_sync(ix, s, {&s, 1}, 4);
    const bool want[] = {false, true, true, false, false};
    for (std::uint32_t L = 0; L < 5; ++L) EXPECT_EQ(rv_line_is_bidi(ix, s, L), want[L]) << L;
    // The last line grows into Hebrew: its cached answer is dropped.
    const std::string grown = s + "\xD7\xA9";
    rv_index_sync(ix, grown, {&s, 1}, 4);
    EXPECT_TRUE(rv_line_is_bidi(ix, grown, 4));
    EXPECT_TRUE(rv_line_is_bidi(ix, grown, 1));
}

TEST(RvIndex, RowSpans) {
    // {"a":	1} with a TAB after the colon, tab width 4.
    const std::string s = "{\"a\":\t1}";
    std::vector<JsonSpan> spans;
    ASSERT_EQ(lex_json(s, spans).kind, JsonErrorKind::None);
    RvIndex ix;
    rv_index_sync(ix, s, {&s, 1}, 4);
    std::vector<RvRowSpan> out;
    rv_row_spans(spans, s, rv_segment(ix, s, 0, 0, 80), 4, true, out);
    // "{" "\"a\"" ":   " (the TAB as three spaces) "1" "}"
    EXPECT_EQ(out, (std::vector<RvRowSpan>{{0, 1, JsonRole::Punctuation},
                                           {1, 4, JsonRole::Key},
                                           {4, 5, JsonRole::Punctuation},
                                           {8, 9, JsonRole::Number},
                                           {9, 10, JsonRole::Punctuation}}));
    rv_row_spans(spans, s, rv_segment(ix, s, 0, 0, 80), 4, false, out);  // bytes as they are
    EXPECT_EQ(out[3], (RvRowSpan{6, 7, JsonRole::Number}));
    // A window from column 2: the key is cut, the first span found by binary search.
    rv_row_spans(spans, s, rv_segment(ix, s, 0, 2, 6), 4, true, out);
    EXPECT_EQ(out, (std::vector<RvRowSpan>{{0, 2, JsonRole::Key}, {2, 3, JsonRole::Punctuation}}));
    EXPECT_EQ(rv_first_span_after(spans, 0), 0u);
    EXPECT_EQ(rv_first_span_after(spans, 1), 1u);
    EXPECT_EQ(rv_first_span_after(spans, 3), 1u);
    EXPECT_EQ(rv_first_span_after(spans, 8), spans.size());
}

// The colours worked out from the kept lexer states give every visible byte the role the
// lexer gave it, also around the points where states are kept and inside strings running
// across several of them; nothing past the last span (a syntax error) is coloured.
TEST(RvColors, MatchLexerAcrossKeptStatesAndLongStrings) {
    std::string s = "[\n";
    std::mt19937 rng(7);
    for (int i = 0; s.size() < 600000; ++i) {
        const std::size_t n = i % 97 == 0 ? 9000 + rng() % 40000 : rng() % 40;
        s += "  {\"k" + std::to_string(i) + "\": \"" + std::string(n, 'a' + i % 26) +
             "\", \"n\": " + std::to_string(rng()) + ", \"t\": [true, null]},\n";
    }
    s += "  0\n] x";  // the error: text after the document
    std::vector<JsonSpan> ref;
    lex_json(s, ref);
    ASSERT_GT(ref.size(), 4096u * 3);
    // The role of each byte the lexer coloured; white space is never compared.
    std::vector<int> want(s.size(), -1);
    for (const JsonSpan& sp : ref)
        for (std::uint32_t b = sp.start; b < sp.end; ++b) want[b] = static_cast<int>(sp.role);
    JsonLexMarks colors;
    colors.build(s);
    EXPECT_EQ(colors.end(), ref.back().end);
    EXPECT_LT(colors.bytes(), ref.size() * sizeof(JsonSpan) / 2);
    auto check = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<JsonSpan> out;
        colors.spans_in(s, from, to, out);
        std::vector<int> got(to - from, -1);
        std::uint32_t last = from;
        for (const JsonSpan& sp : out) {
            ASSERT_GE(sp.start, last) << from;
            ASSERT_LE(sp.end, to) << from;
            last = sp.end;
            for (std::uint32_t b = sp.start; b < sp.end; ++b)
                got[b - from] = static_cast<int>(sp.role);
        }
        for (std::uint32_t b = from; b < to; ++b) {
            const char c = s[b];
            if (c == ' ' || c == '\n') continue;
            ASSERT_EQ(got[b - from], want[b]) << "byte " << b << " of window " << from;
        }
    };
    for (std::uint32_t block = 1; block < s.size() / JsonLexMarks::STRIDE; ++block) {
        const std::uint32_t edge = block * JsonLexMarks::STRIDE;
        for (std::uint32_t d : {1u, 3u, 17u, 200u}) check(edge - d, edge + d);
    }
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t from = static_cast<std::uint32_t>(rng() % s.size());
        check(from,
              static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), from + rng() % 20000)));
    }
    check(0, static_cast<std::uint32_t>(s.size()));
}

TEST(RvIndex, RowSelection) {
    struct Case {
        std::uint32_t a, b, le;
        bool last;
        std::uint64_t min, max;
        RvRowSelection want;
    };
    const Case cases[] = {
        {0, 10, 10, false, 5, 30, {5, 10, true}},     // the rest of the line and its break
        {11, 20, 20, false, 5, 15, {11, 15, false}},  // the start of the next line
        {0, 10, 10, false, 5, 10, {5, 10, false}},    // ends at the line end: no break
        {0, 10, 10, true, 5, 30, {5, 10, false}},     // the last line has no break
        {0, 10, 12, false, 5, 30, {5, 10, false}},    // a wrapped row short of the line end
        {0, 10, 10, false, 20, 30, {10, 10, false}},  // after the row
        {3, 3, 3, false, 0, 9, {3, 3, true}},         // an empty line inside the selection
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rv_row_selection(c.a, c.b, c.le, c.last, c.min, c.max), c.want)
            << c.a << " " << c.min;
    }
}

}  // namespace
}  // namespace tf

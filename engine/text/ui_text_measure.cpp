// Measuring, word wrapping and hit-testing, all from shaped lines so they agree with what
// is drawn.
#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "engine/text/ui_text_internal.h"

using tf::is_trim_space;

namespace quarn {

namespace {

// The negated test also catches NaN. Such a height, like zero or a negative one, is replaced by
// the pixel size, at least 1, so a line with no usable metrics still takes vertical room.
float line_height_of(const ShapedLine& line, std::uint32_t pixel_size, float weight) {
    float h = line_metrics_of(line, pixel_size, weight).line_height;
    if (!(h > 0)) h = static_cast<float>(std::max<std::uint32_t>(pixel_size, 1));
    return h;
}

// Returns the unrounded width of the widest line and the sum of the line heights. Wholly empty
// text measures 0 by 0, but an empty line inside the text still adds its height: "ab\n" counts as
// two lines, the second of width 0.
std::array<float, 2> measure_lines(std::string_view text, std::uint32_t pixel_size, float weight,
                                   float mult, int slot) {
    if (!ui_text_initialised() || text.empty()) return {0, 0};
    // Zero, negative and NaN multipliers all mean plain line spacing.
    if (!(mult > 0)) mult = 1;
    float width = 0, height = 0;
    std::size_t start = 0;
    // Lines of printable ASCII in a font that lays them out one glyph per character are
    // summed from its advances, exactly as shaping would; they are not shaped or cached.
    const AsciiAdvances* ascii = nullptr;
    // Kept apart from the pointer because null is a valid answer. The advances are asked for at
    // most once per call, at the first line that begins with an ASCII byte.
    bool ascii_known = false;
    float ascii_height = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Only a cheap filter on the first byte; ascii_line_width judges the whole line, and when
        // it returns false the line falls through to shaping below. The empty test comes first
        // because line[0] would not exist.
        if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x80) {
            if (!ascii_known) {
                ascii_known = true;
                ascii = ascii_advances(pixel_size, weight, slot);
                if (ascii) {
                    // One glyph with just its font number set stands in for a whole line, since
                    // this path has no shaped glyphs to take metrics from.
                    ShapedGlyph one;
                    one.font = static_cast<std::uint16_t>(ascii->font);
                    float h = ui_text_resolve_line_metrics(
                                  {&one, 1}, static_cast<FontSize>(pixel_size), weight)
                                  .line_height;
                    // Must stay in step with the fallback in line_height_of, or the same font
                    // would give different heights on the two paths.
                    if (!(h > 0)) h = static_cast<float>(std::max<std::uint32_t>(pixel_size, 1));
                    ascii_height = h;
                }
            }
            float w = 0;
            if (ascii && ascii_line_width(*ascii, line, &w)) {
                height += ascii_height * mult;
                width = std::max(width, w);
                if (nl == std::string_view::npos) break;
                start = nl + 1;
                continue;
            }
        }
        ShapedLine shaped = ui_text_shape_line_cached(line, pixel_size, weight, slot);
        height += line_height_of(shaped, pixel_size, weight) * mult;
        width = std::max(width, shaped.width);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {width, height};
}

// Returns a view of the start of s, so nothing is copied and the bytes must outlive the result. A
// string of white space alone gives an empty view, because keep never leaves 0.
std::string_view trim_right_white(std::string_view s) {
    // Walk forward to find the end of the last non-white rune (UTF-8 is not walkable backwards
    // safely when it holds invalid bytes).
    int n = static_cast<int>(s.size());
    int keep = 0;
    for (int i = 0; i < n;) {
        // For an index inside the string the decoder moves on by at least one byte even on invalid
        // input, which is what ends this loop.
        auto [next, rune] = ui_text_decode_rune_at(s, i);
        if (!is_trim_space(rune)) keep = next;  // Unicode White_Space
        i = next;
    }
    return s.substr(0, static_cast<std::size_t>(keep));
}

}  // namespace

// Rounds only the width up, so 41.2 becomes 42 and a box of that size holds the text; the height
// keeps its fraction.
std::array<float, 2> ui_text_measure_string(std::string_view text, FontSize size_px, float weight,
                                            float line_height_mult, int font_slot) {
    const std::uint32_t pixel_size = text_px(size_px);
    auto size = measure_lines(text, pixel_size, weight, line_height_mult, font_slot);
    return {std::ceil(size[0]), size[1]};
}

// The same measurement without rounding, for callers that add widths together and would otherwise
// gather up to a pixel of error per piece.
std::array<float, 2> ui_text_measure_string_exact(std::string_view text, FontSize size_px,
                                                  float weight, float line_height_mult,
                                                  int font_slot) {
    const std::uint32_t pixel_size = text_px(size_px);
    return measure_lines(text, pixel_size, weight, line_height_mult, font_slot);
}

namespace {

// The x before every byte of a line, in logical order, from one shaping of the whole line:
// each cluster's advance (the glyphs sharing its first byte) counts at that byte, so the
// width of [a, b) is prefix[b] - prefix[a] for cluster-aligned a and b.
void logical_prefix(std::string_view line, const ShapedLine& shaped, std::vector<float>& prefix) {
    const std::size_t n = line.size();
    // One entry more than there are bytes: prefix[0] stays 0 and prefix[n] ends as the sum of the
    // counted advances.
    prefix.assign(n + 1, 0.0f);
    const std::size_t count = shaped.glyphs.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ShapedGlyph& g = shaped.glyphs[i];
        // Glyphs are stored in visual order, so an advance is the distance to the next glyph's x,
        // and the last glyph reaches to the line's width.
        const float next_x = i + 1 < count ? shaped.glyphs[i + 1].x : shaped.width;
        const auto at = static_cast<std::size_t>(std::clamp(g.byte_offset, 0, static_cast<int>(n)));
        // Stored one past the byte, so that prefix[b] covers just the bytes before b. With
        // advances 10 at byte 0 and 6 at byte 2 of a 3-byte line, the entries 0, 10, 0, 6 sum to
        // 0, 10, 10, 16. Clamping at 0 keeps the sums from falling when a glyph is placed left of
        // its predecessor.
        if (at < n) prefix[at + 1] += std::max(next_x - g.x, 0.0f);
    }
    for (std::size_t i = 1; i <= n; ++i) prefix[i] += prefix[i - 1];
}

}  // namespace

// Greedy wrapping that appends to segments without clearing it. The pieces are views into line,
// whose storage must outlive them.
void ui_text_append_wrapped_segments(std::vector<std::string_view>& segments, std::string_view line,
                                     float max_width, FontSize size_px, float weight,
                                     int font_slot) {
    const std::uint32_t pixel_size = text_px(size_px);
    // A width of zero, below zero or NaN turns wrapping off. An empty line still yields one
    // segment, so it keeps its height when the segments are measured.
    if (line.empty() || !(max_width > 0)) {
        segments.push_back(line);
        return;
    }
    std::size_t initial = segments.size();
    int n = static_cast<int>(line.size());
    auto range = [&](int a, int b) {
        return line.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    };
    // One shaping of the line (not through the cache: its prefixes would flood it), then
    // every candidate range is measured from the advances.
    TextState& ts = text_state();
    ShapedLine shaped =
        ui_text_shape_line(line, pixel_size, weight, font_slot, ts.scratch_wrap_glyphs);
    std::vector<float>& prefix = ts.scratch_prefix;
    logical_prefix(line, shaped, prefix);
    // Half a pixel of slack absorbs rounding: with a limit of 100, a range 100.5 wide is still
    // accepted.
    auto fits = [&](int a, int b) {
        return prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)] <=
               max_width + 0.5f;
    };
    // L is where the open segment starts and C is the end of what is known to fit in it. E and N,
    // set in the loop, are the end of the next word and the end of the spaces after it.
    int L = 0, C = 0;
    while (true) {
        int E = C;
        // Only U+0020 splits words, so a tab or a no-break space stays inside its word.
        while (E < n && line[static_cast<std::size_t>(E)] != ' ')
            E = ui_text_decode_rune_at(line, E).first;
        int N = E;
        while (N < n && line[static_cast<std::size_t>(N)] == ' ') ++N;
        // Measured up to E, not N, so the spaces after a word may hang over the limit without
        // forcing a break.
        if (fits(L, E)) {
            C = N;
            if (N >= n) break;
            continue;
        }
        // The next word does not fit but earlier ones did: close the segment and try the same word
        // again from its own start. With 10-pixel characters and a limit of 55, "aa bb cc" closes
        // "aa bb" here and then goes on with "cc".
        if (C > L) {
            segments.push_back(trim_right_white(range(L, C)));
            L = C;
            continue;
        }
        // The word alone is too wide: cut it into chunks of whole runes.
        int S = L;
        // S is the start of the open chunk. With 10-pixel characters and a limit of 25, "abcdef"
        // emits "ab" and "cd" and leaves "ef" open.
        for (int i = L; i < E;) {
            int next = ui_text_decode_rune_at(line, i).first;
            if (next <= i) next = i + 1;
            if (!fits(S, next)) {
                if (i > S) segments.push_back(range(S, i));
                if (fits(i, next)) {
                    S = i;
                } else {
                    // A rune wider than the limit on its own gets a segment to itself, so cutting
                    // moves forward however narrow the limit is.
                    segments.push_back(range(i, next));
                    S = next;
                }
            }
            i = next;
        }
        // The last chunk is not emitted yet, so the words that follow can still join it.
        L = S;
        C = N;
        if (N >= n) break;
    }
    if (L < n) {
        segments.push_back(trim_right_white(range(L, n)));
    } else if (segments.size() == initial) {
        segments.push_back(line.substr(0, 0));
    }
    text_release_scratch();  // the segments view the line, not the scratch
}

// Replaces the contents of segments but only adds to running_width and running_height, so a caller
// can pass the lines of a text one after another and keep a single total.
void ui_text_measure_wrapped_line(std::string_view line, std::vector<std::string_view>& segments,
                                  float max_width, FontSize size_px, float weight,
                                  float line_height_mult, int font_slot, float& running_width,
                                  float& running_height) {
    const std::uint32_t pixel_size = text_px(size_px);
    float mult = line_height_mult > 0 ? line_height_mult : 1.0f;
    segments.clear();
    ui_text_append_wrapped_segments(segments, line, max_width, pixel_size, weight, font_slot);
    for (std::string_view seg : segments) {
        // Each segment is shaped by itself, as it will be when drawn. Kerning or joining across a
        // cut is gone, so this width can differ slightly from the one that chose the break.
        ShapedLine shaped = ui_text_shape_line_cached(seg, pixel_size, weight, font_slot);
        running_width = std::max(running_width, shaped.width);
        running_height += line_height_of(shaped, pixel_size, weight) * mult;
    }
}

std::array<float, 2> ui_text_measure_string_wrapped(std::string_view text, float max_width,
                                                    FontSize size_px, float weight,
                                                    float line_height_mult, int font_slot) {
    const std::uint32_t pixel_size = text_px(size_px);
    if (!ui_text_initialised() || text.empty()) return {0, 0};
    // One vector serves all the lines; each call below clears it and reuses its storage.
    std::vector<std::string_view> segments;
    segments.reserve(8);
    float width = 0, height = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        ui_text_measure_wrapped_line(line, segments, max_width, pixel_size, weight,
                                     line_height_mult, font_slot, width, height);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return {std::ceil(width), height};
}

// Turns shaped glyphs into boxes with a horizontal extent and a byte range, still in visual order,
// which is the form the hit-testing functions work on.
void ui_text_build_visual_glyphs(std::string_view text, const ShapedLine& line,
                                 std::vector<VisualGlyph>& out) {
    out.clear();
    std::size_t n = line.glyphs.size();
    if (n == 0) return;
    std::vector<int>& offsets = text_state().scratch_offsets;
    offsets.clear();
    for (const ShapedGlyph& g : line.glyphs) offsets.push_back(g.byte_offset);
    // In right-to-left text the byte offsets fall from left to right, so the neighbouring glyph
    // cannot tell where a cluster ends; a sorted copy can.
    std::sort(offsets.begin(), offsets.end());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        VisualGlyph v;
        v.x0 = g.x;
        float next_x = (i + 1 < n) ? line.glyphs[i + 1].x : line.width;
        v.x1 = v.x0 + std::max(next_x - v.x0, 0.0f);
        v.start = g.byte_offset;
        // The cluster ends at the next greater offset. With offsets 0, 2, 2, 5 in a 6-byte text,
        // both glyphs at 2 get the range 2 to 5, and the glyph at 5 ends at 6.
        auto it = std::upper_bound(offsets.begin(), offsets.end(), g.byte_offset);
        v.end = it != offsets.end() ? *it : static_cast<int>(text.size());
        v.rtl = g.rtl;
        out.push_back(v);
    }
}

namespace {

// The visual glyphs of a hit-testing line: a cached line keeps them with its glyphs (built by
// its first hit test); an uncached one builds them into scratch.
const std::vector<VisualGlyph>& visual_for_hit(std::string_view text, std::uint32_t pixel_size,
                                               float weight, int slot, bool use_cache,
                                               ShapedLine* out_line) {
    // The reference returned points into either the cache or the shared scratch, so a caller must
    // finish with it before text_release_scratch or another hit test.
    TextState& s = text_state();
    if (use_cache) {
        ShapedLine line = ui_text_shape_line_cached(text, pixel_size, weight, slot);
        *out_line = line;
        if (line.cache_entry) {
            std::vector<VisualGlyph>& memo = line.cache_entry->visual;
            // An empty memo means not built yet. A line without glyphs has nothing to build and is
            // left out.
            if (memo.empty() && !line.glyphs.empty()) ui_text_build_visual_glyphs(text, line, memo);
            return memo;
        }
        ui_text_build_visual_glyphs(text, line, s.scratch_visual);
        return s.scratch_visual;
    }
    *out_line = ui_text_shape_line(text, pixel_size, weight, slot, s.scratch_glyphs);
    ui_text_build_visual_glyphs(text, *out_line, s.scratch_visual);
    return s.scratch_visual;
}

// Picks the cluster edge nearest to x, so the result does not fall inside a cluster. For a box
// from 10 to 20 over bytes 3 to 4, x 14 gives 3 and x 16 gives 4; in a right-to-left box the two
// are swapped, because its text begins at the right edge.
int index_from_visual(const std::vector<VisualGlyph>& vg, float x) {
    if (vg.empty()) return 0;
    if (x <= vg.front().x0) return vg.front().rtl ? vg.front().end : vg.front().start;
    for (const VisualGlyph& g : vg) {
        if (x > g.x1) continue;
        bool left_half = x <= (g.x0 + g.x1) * 0.5f;
        if (g.rtl) return left_half ? g.end : g.start;
        return left_half ? g.start : g.end;
    }
    return vg.back().rtl ? vg.back().start : vg.back().end;
}

// Tries the glyph that starts at the index, then one that ends there, then one that spans it. The
// order matters where directions meet, since the first two can lie at different places.
float x_from_visual(const std::vector<VisualGlyph>& vg, const ShapedLine& line, int index) {
    if (vg.empty()) return 0;
    for (const VisualGlyph& g : vg) {
        if (g.start == index) return g.rtl ? g.x1 : g.x0;
    }
    for (const VisualGlyph& g : vg) {
        if (g.end == index) return g.rtl ? g.x0 : g.x1;
    }
    for (const VisualGlyph& g : vg) {
        if (g.start < index && index < g.end) {
            // Inside a cluster the box is shared out evenly by bytes: for a ligature of 3 bytes
            // that is 30 wide, index 1 lies 10 from its starting edge.
            float d = float(index - g.start) / float(g.end - g.start) * (g.x1 - g.x0);
            return g.rtl ? g.x1 - d : g.x0 + d;
        }
    }
    // Reached when no glyph touches the index, as for index 0 in a text that begins with a tab,
    // because tabs move the pen without making a glyph.
    return index == 0 ? 0.0f : line.width;
}

}  // namespace

int ui_text_index_from_x(std::string_view text, float x, FontSize size_px, float weight,
                         int font_slot, bool use_cache) {
    const std::uint32_t pixel_size = text_px(size_px);
    if (!ui_text_initialised() || text.empty()) return 0;
    ShapedLine line;
    const std::vector<VisualGlyph>& vg =
        visual_for_hit(text, pixel_size, weight, font_slot, use_cache, &line);
    int index = index_from_visual(vg, x);
    // Released only after the index is worked out, since vg may be the scratch itself.
    text_release_scratch();
    return index;
}

float ui_text_x_from_index(std::string_view text, int index, FontSize size_px, float weight,
                           int font_slot, bool use_cache) {
    const std::uint32_t pixel_size = text_px(size_px);
    if (!ui_text_initialised() || text.empty()) return 0;
    ShapedLine line;
    const std::vector<VisualGlyph>& vg =
        visual_for_hit(text, pixel_size, weight, font_slot, use_cache, &line);
    float x = x_from_visual(vg, line, std::clamp(index, 0, static_cast<int>(text.size())));
    text_release_scratch();
    return x;
}

// Appends to out_ranges without clearing it. One logical selection can give several ranges,
// because in mixed-direction text its bytes need not be neighbours on screen.
void ui_text_selection_ranges_visual(std::string_view text, int a, int b,
                                     std::vector<std::array<float, 2>>& out_ranges,
                                     FontSize size_px, float weight, int font_slot,
                                     bool use_cache) {
    const std::uint32_t pixel_size = text_px(size_px);
    if (!ui_text_initialised() || text.empty()) return;
    int len = static_cast<int>(text.size());
    // The two ends may come in either order and outside the text; an empty selection adds no
    // range.
    int lo = std::clamp(std::min(a, b), 0, len);
    int hi = std::clamp(std::max(a, b), 0, len);
    if (lo == hi) return;
    ShapedLine line;
    const std::vector<VisualGlyph>& vg =
        visual_for_hit(text, pixel_size, weight, font_slot, use_cache, &line);
    bool open = false;
    std::array<float, 2> range{};
    for (const VisualGlyph& g : vg) {
        // A cluster that is only partly selected counts whole, so a selection covers entire glyph
        // boxes.
        if (!(g.start < hi && g.end > lo)) continue;
        // Boxes that touch within half a pixel merge: 0 to 10 and 10 to 18 become 0 to 18, while a
        // box starting at 40 opens a new range.
        if (open && g.x0 <= range[1] + 0.5f) {
            range[1] = std::max(range[1], g.x1);
            continue;
        }
        if (open) out_ranges.push_back(range);
        range = {g.x0, g.x1};
        open = true;
    }
    if (open) out_ranges.push_back(range);
    text_release_scratch();
}

}  // namespace quarn

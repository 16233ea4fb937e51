// Text engines for tests. FixedTextEngine: every code point advances a fixed number of pixels
// (8 unless a test changes it), lines are font size x line-height multiplier high, all text
// runs left to right, wrapping follows the real engine's rules on those widths.
// CountingTextEngine: forwards to another engine and counts the calls, so a test can see that
// a settled frame measures nothing.
#pragma once
// Used by the UI test driver and by tests; not by the program.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/ui/ui.h"

namespace quarn::test {

// A text engine whose results can be worked out by hand: width is code points times advance, and
// weight and slot do not change it. The public fields are knobs a test may set and records it may
// read. All byte indices refer to UTF-8 text, and the methods take care not to treat a
// continuation byte as a character of its own.
class FixedTextEngine : public UiTextEngine {
public:
    float advance = 8;  // pixels per code point
    // Set to false before the engine is started, this makes init() report failure and leaves
    // started false.
    bool init_result = true;
    bool started = false;
    int slots = 4;
    int tabs = 4;
    int frames_begun = 0;

    bool init() override {
        started = init_result;
        return init_result;
    }
    void shutdown() override { started = false; }
    bool initialised() const override { return started; }
    int font_slot_count() const override { return slots; }
    int tab_width() const override { return tabs; }
    void begin_frame() override { ++frames_begun; }

    static int code_points(std::string_view s) {
        int n = 0;
        // UTF-8 continuation bytes have the top bits 10 and are skipped, so "aé", three bytes
        // long, counts as 2.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    float width_of(std::string_view s) const {
        return advance * static_cast<float>(code_points(s));
    }
    static float line_height(FontSize size, float mult) {
        // A size below 1 counts as 1 and a multiplier of zero or less as 1, so a line always has
        // some height. Size 10 with multiplier 1.5 gives 15.
        return static_cast<float>(std::max(size, 1)) * (mult > 0 ? mult : 1.0f);
    }

    Vec2f measure(std::string_view text, FontSize size, float weight, float mult,
                  int slot) override {
        Vec2f m = measure_exact(text, size, weight, mult, slot);
        // Only the width is rounded up: three code points at an advance of 7.5 are 22.5 wide and
        // give 23, while the height stays exact.
        return {std::ceil(m[0]), m[1]};
    }
    Vec2f measure_exact(std::string_view text, FontSize size, float, float mult, int) override {
        // Empty text has no height at all, though an empty line within a text has a full line's
        // height.
        if (text.empty()) return {0, 0};
        float widest = 0, height = 0;
        // Width is that of the longest line, height the sum of all lines. A trailing newline opens
        // one more line: "ab\n" at size 10, multiplier 1 and advance 8 gives 16 by 20.
        for_each_line(text, [&](std::string_view line) {
            widest = std::max(widest, width_of(line));
            height += line_height(size, mult);
        });
        return {widest, height};
    }
    Vec2f measure_wrapped(std::string_view text, float max_width, FontSize size, float weight,
                          float mult, int slot) override {
        if (text.empty()) return {0, 0};
        float widest = 0, height = 0;
        std::vector<std::string_view> segments;
        for_each_line(text, [&](std::string_view line) {
            // The buffer is reused for each line, so it must be emptied first or earlier segments
            // would be counted again.
            segments.clear();
            append_wrapped_segments(segments, line, max_width, size, weight, slot);
            for (std::string_view seg : segments) {
                widest = std::max(widest, width_of(seg));
                height += line_height(size, mult);
            }
        });
        return {std::ceil(widest), height};
    }
    // Words break at spaces; a range fits within max_width + 0.5; a word wider than the line
    // is cut between code points; trailing spaces are trimmed.
    void append_wrapped_segments(std::vector<std::string_view>& segments, std::string_view line,
                                 float max_width, FontSize, float, int) override {
        // A width of zero or less, or NaN, turns wrapping off and the line stays whole. An empty
        // line still yields one segment, which keeps its height in measure_wrapped.
        if (line.empty() || !(max_width > 0)) {
            segments.push_back(line);
            return;
        }
        // The caller's vector may already hold segments of other lines; this call only appends to
        // it.
        const std::size_t initial = segments.size();
        const std::size_t n = line.size();
        auto fits = [&](std::size_t a, std::size_t b) {
            return width_of(line.substr(a, b - a)) <= max_width + 0.5f;
        };
        auto next_cp = [&](std::size_t i) {
            // At least one byte is always passed, so the cutting loop moves forward even on
            // malformed text.
            ++i;
            while (i < n && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
            return i;
        };
        auto trimmed = [&](std::size_t a, std::size_t b) {
            while (b > a && line[b - 1] == ' ') --b;
            return line.substr(a, b - a);
        };
        // L is the start of the current segment and C the start of the next word to try; the text
        // from L to C is known to fit, apart from its trailing spaces. With advance 8 and width
        // 32, "aaa bbb" first moves C to 4; then 56 px do not fit, "aaa" is emitted and L becomes
        // 4, and "bbb" is left for the end.
        std::size_t L = 0, C = 0;
        while (true) {
            std::size_t E = line.find(' ', C);
            if (E == std::string_view::npos) E = n;
            std::size_t N = E;
            while (N < n && line[N] == ' ') ++N;
            // The test stops at E, before the spaces, so spaces after a word never push it to the
            // next line.
            if (fits(L, E)) {
                C = N;
                if (N >= n) break;
                continue;
            }
            // Earlier words fit, so they are emitted and the same word is tried again on a line of
            // its own. L now equals C, so the retry either fits or goes on to the cutting below.
            if (C > L) {
                segments.push_back(trimmed(L, C));
                L = C;
                continue;
            }
            // The word alone is too wide and is cut. With advance 8 and width 24, "abcdefg" emits
            // "abc" and "def" and leaves S at "g".
            std::size_t S = L;
            for (std::size_t i = L; i < E;) {
                std::size_t next = next_cp(i);
                if (!fits(S, next)) {
                    if (i > S) segments.push_back(line.substr(S, i - S));
                    // A code point wider than the whole line is still emitted by itself; without
                    // this a very narrow width would make no progress.
                    if (fits(i, next)) {
                        S = i;
                    } else {
                        segments.push_back(line.substr(i, next - i));
                        S = next;
                    }
                }
                i = next;
            }
            // The uncut rest of the word starts the next segment, so following words can still
            // join it on the same line.
            L = S;
            C = N;
            if (N >= n) break;
        }
        if (L < n) {
            segments.push_back(trimmed(L, n));
        } else if (segments.size() == initial) {
            segments.push_back(line.substr(0, 0));
        }
    }
    LineMetrics line_metrics(FontSize size, float, int slot) override {
        // A slot outside 0 to slots - 1 gives default metrics instead of a failure.
        if (slot < 0 || slot >= slots) return {};
        float h = line_height(size, 1);
        // The second and third values add up to the first: size 20 gives 20, 16 and 4.
        return {h, 0.8f * h, 0.2f * h};
    }

    // Hit tests: code point k covers [k x advance, (k + 1) x advance).
    int index_from_x(std::string_view text, float x, FontSize, float, int, bool) override {
        // Positions left of the text, and empty text, map to index 0; positions past the last code
        // point map to the text's length in bytes.
        if (text.empty() || x <= 0) return 0;
        float x0 = 0;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            if (x <= x0 + advance) {
                // The nearer edge wins, and the exact middle goes to the left one. With advance 8,
                // x = 12 lies in the middle of the second code point and gives its start, x = 13
                // its end.
                return static_cast<int>(x <= x0 + advance * 0.5f ? i : next);
            }
            x0 += advance;
            i = next;
        }
        return static_cast<int>(text.size());
    }
    float x_from_index(std::string_view text, int index, FontSize, float, int, bool) override {
        if (text.empty()) return 0;
        // Indices out of range are clamped, so a negative one gives 0 and one past the end the
        // full width.
        std::size_t end = static_cast<std::size_t>(std::clamp(index, 0, int(text.size())));
        // A byte inside a code point lies proportionally between its edges.
        std::size_t start = end;
        // Steps back to the first byte of the code point that holds the index; the end of the text
        // is already an edge and must not be read.
        while (start > 0 && start < text.size() &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        float x = width_of(text.substr(0, start));
        if (start == end) return x;
        std::size_t next = start + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        // Index 1 in a two-byte code point at the start gives 8 * 1 / 2 = 4 with an advance of 8.
        return x + advance * static_cast<float>(end - start) / static_cast<float>(next - start);
    }
    void selection_ranges_visual(std::string_view text, int a, int b, std::vector<Vec2f>& out,
                                 FontSize size, float weight, int slot, bool use_cache) override {
        int len = static_cast<int>(text.size());
        // The ends may come in either order and out of range; after sorting and clamping, an empty
        // selection adds nothing to out.
        int lo = std::clamp(std::min(a, b), 0, len), hi = std::clamp(std::max(a, b), 0, len);
        if (lo == hi) return;
        // Whole code points: the ones that start before hi and end after lo.
        auto at_start = [&](int i) {
            while (i > 0 && i < len && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
            return i;
        };
        float x0 = x_from_index(text, at_start(lo), size, weight, slot, use_cache);
        int end = hi;
        while (end < len && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        // Both ends are widened to whole code points. In "aéb", bytes 2 to 3 select the second
        // half of é, and with advance 8 the range is 8 to 16. One range is enough because the text
        // runs left to right.
        out.push_back({x0, x_from_index(text, end, size, weight, slot, use_cache)});
    }

    // Drawing: records what the UI core asks for.
    struct Queued {
        // An owned copy, so the record can still be read after the box is gone.
        std::string text;
        float clip_x0, clip_x1;
    };
    std::vector<Queued> queue;
    std::vector<std::vector<Queued>> flushes;
    int clears = 0;
    void clear_queue() override {
        ++clears;
        queue.clear();
    }
    void draw_box_string(const Box* box, float x0, float x1) override {
        queue.push_back({std::string(box->display_string), x0, x1});
    }
    void flush(const float*) override {
        // Each flush adds one entry, even when nothing was queued, so the size of flushes is the
        // number of flush calls. The queue then starts empty without adding to clears.
        flushes.push_back(queue);
        queue.clear();
    }

private:
    template <typename F>
    static void for_each_line(std::string_view text, F&& f) {
        std::size_t start = 0;
        while (true) {
            std::size_t nl = text.find('\n', start);
            // The newline is not part of the line passed on, and the callback runs at least once,
            // with an empty line for empty text.
            f(text.substr(start,
                          nl == std::string_view::npos ? std::string_view::npos : nl - start));
            if (nl == std::string_view::npos) return;
            start = nl + 1;
        }
    }
};

// Forwards every call to `inner` and counts the questions asked of it (measuring, wrapping,
// metrics and hit tests), each kind apart.
class CountingTextEngine : public UiTextEngine {
public:
    // The counts only grow; a test resets them by assigning a fresh Counts or compares values from
    // before and after a frame.
    struct Counts {
        int measure = 0, measure_exact = 0, measure_wrapped = 0, wrapped_segments = 0;
        int line_metrics = 0, index_from_x = 0, x_from_index = 0, selection_ranges = 0;
        // The longest text, in bytes, that was measured, hit-tested, or drawn as one box's
        // string.
        std::size_t longest_measured = 0, longest_drawn = 0;
        // Sums the questions alone. The longest lengths are not counts, and drawing, queue and
        // start-up calls are not included.
        int total() const {
            return measure + measure_exact + measure_wrapped + wrapped_segments + line_metrics +
                   index_from_x + x_from_index + selection_ranges;
        }
    };
    Counts counts;
    // Borrowed, not owned. It must be set before the first forwarded call, since no method checks
    // it for null.
    UiTextEngine* inner = nullptr;
    void note(std::string_view t) {
        counts.longest_measured = std::max(counts.longest_measured, t.size());
    }

    bool init() override { return inner->init(); }
    void shutdown() override { inner->shutdown(); }
    bool initialised() const override { return inner->initialised(); }
    int font_slot_count() const override { return inner->font_slot_count(); }
    int tab_width() const override { return inner->tab_width(); }
    void begin_frame() override { inner->begin_frame(); }
    Vec2f measure(std::string_view t, FontSize s, float w, float m, int slot) override {
        ++counts.measure;
        note(t);
        // The inner engine's calls to its own methods do not pass through here:
        // FixedTextEngine::measure uses measure_exact, yet only measure goes up by one.
        return inner->measure(t, s, w, m, slot);
    }
    Vec2f measure_exact(std::string_view t, FontSize s, float w, float m, int slot) override {
        ++counts.measure_exact;
        note(t);
        return inner->measure_exact(t, s, w, m, slot);
    }
    Vec2f measure_wrapped(std::string_view t, float max_w, FontSize s, float w, float m,
                          int slot) override {
        ++counts.measure_wrapped;
        note(t);
        return inner->measure_wrapped(t, max_w, s, w, m, slot);
    }
    void append_wrapped_segments(std::vector<std::string_view>& out, std::string_view line,
                                 float max_w, FontSize s, float w, int slot) override {
        // Wrapping a line raises its own count but does not call note(), so its length does not
        // reach longest_measured.
        ++counts.wrapped_segments;
        inner->append_wrapped_segments(out, line, max_w, s, w, slot);
    }
    LineMetrics line_metrics(FontSize s, float w, int slot) override {
        ++counts.line_metrics;
        return inner->line_metrics(s, w, slot);
    }
    int index_from_x(std::string_view t, float x, FontSize s, float w, int slot,
                     bool cache) override {
        ++counts.index_from_x;
        note(t);
        return inner->index_from_x(t, x, s, w, slot, cache);
    }
    float x_from_index(std::string_view t, int i, FontSize s, float w, int slot,
                       bool cache) override {
        ++counts.x_from_index;
        note(t);
        return inner->x_from_index(t, i, s, w, slot, cache);
    }
    void selection_ranges_visual(std::string_view t, int a, int b, std::vector<Vec2f>& out,
                                 FontSize s, float w, int slot, bool cache) override {
        ++counts.selection_ranges;
        note(t);
        inner->selection_ranges_visual(t, a, b, out, s, w, slot, cache);
    }
    void clear_queue() override { inner->clear_queue(); }
    void draw_box_string(const Box* box, float x0, float x1) override {
        // Drawing is no question, so only the length is kept, in bytes like longest_measured.
        counts.longest_drawn = std::max(counts.longest_drawn, box->display_string.size());
        inner->draw_box_string(box, x0, x1);
    }
    void flush(const float* projection) override { inner->flush(projection); }
    // The base class has its own versions of this and the following queue and glyph methods, as
    // FixedTextEngine does without them. They must be forwarded all the same: a missing one would
    // still compile, but the UI would get the base answer instead of the inner engine's.
    bool draws_queue_ranges() const override { return inner->draws_queue_ranges(); }
    GlyphQueueMark queue_mark() const override { return inner->queue_mark(); }
    void describe_queue_range(GlyphQueueMark from, GlyphQueueMark to,
                              std::vector<GlyphQuadInfo>& out) const override {
        inner->describe_queue_range(from, to, out);
    }
    void draw_queue_range(const float* projection, GlyphQueueMark from,
                          GlyphQueueMark to) override {
        inner->draw_queue_range(projection, from, to);
    }
    std::uint64_t glyph_image_generation() const override {
        return inner->glyph_image_generation();
    }
};

}  // namespace quarn::test

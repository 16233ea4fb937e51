// The text area's layout cache (at most 4000 lines measured or wrapped per frame), the
// content size, the scroll clamp and the visible window; the mouse-to-offset mapping; the
// visible-range query.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "engine/widgets/ui_widget_text.h"

namespace quarn {

namespace {

constexpr int LINES_PER_FRAME = 4000;
// Lines laid out between two looks at the clock.
constexpr int LINES_PER_CLOCK_CHECK = 64;
std::int64_t g_layout_budget_ns = TA_LAYOUT_BUDGET_NS;

std::int64_t layout_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// The largest extent the content box's float offset is given: below it every whole pixel is
// exact; a taller content is scaled down to it.
constexpr double PROXY_EXTENT = 1 << 20;
// The visible range reaches at most this many bytes past what the rows showed.
constexpr int VISIBLE_BYTES_MARGIN = 64 * 1024;

int row_count(const TextInputState* s, int lines, bool wrap) {
    lines = std::max(lines, 1);
    if (!wrap) return lines;
    return (lines - s->layout_lines_done) + s->total_rows;
}

void row_map(const TextInputState* s, int lines, bool wrap, int r, int* line, int* in_line) {
    *in_line = 0;
    if (!wrap) {
        *line = r;
        return;
    }
    if (r >= s->total_rows) {
        *line = std::clamp(r - s->total_rows + s->layout_lines_done, 0, std::max(lines - 1, 0));
        return;
    }
    // The last line j (the final running total left out) with row_starts[j] <= r.
    const std::vector<std::uint32_t>& rs = s->row_starts;
    auto end = rs.end() - 1;
    auto it = std::upper_bound(rs.begin(), end, static_cast<std::uint32_t>(r));
    int j = std::max(static_cast<int>(it - rs.begin()) - 1, 0);
    *line = j;
    *in_line = r - static_cast<int>(rs[static_cast<std::size_t>(j)]);
}

// The scaled offset of a real one: whole pixels, and never at an end the real offset has not
// reached, so that the wheel keeps moving the box until the view is really at the end.
float proxy_of(const TextInputState* s, double real) {
    if (real <= 0) return 0;
    if (real >= s->scroll_y_max) return static_cast<float>(s->scroll_y_proxy_max);
    double p = std::floor(real * s->scroll_y_ratio);
    p = std::clamp(p, std::min(1.0, s->scroll_y_proxy_max),
                   std::max(0.0, s->scroll_y_proxy_max - 1));
    return static_cast<float>(p);
}

// The real offset of a scaled one (a scrollbar's place): its end is the real end.
double real_of(const TextInputState* s, double proxy) {
    if (s->scroll_y_ratio <= 0) return 0;
    if (proxy >= s->scroll_y_proxy_max) return s->scroll_y_max;
    return std::round(proxy / s->scroll_y_ratio);
}

}  // namespace

void ta_take_scroll(TaFrame& f) {
    TextInputState* s = f.s;
    const float offset = f.content->scroll_offset[1];
    if (s->scroll_y_drag >= 0) {
        s->scroll_y = real_of(s, s->scroll_y_drag);
        s->scroll_y_drag = -1;
    } else if (offset != s->scroll_y_proxy) {
        s->scroll_y += static_cast<double>(offset) - static_cast<double>(s->scroll_y_proxy);
    }
    f.sy = s->scroll_y;
    f.proxy_y = s->scroll_y_proxy;
}

void ta_keep_scrollbar_drag(TaFrame& f) {
    if (f.content->scroll_offset[1] == f.proxy_y) return;
    f.s->scroll_y_drag = f.content->scroll_offset[1];
    f.content->scroll_offset[1] = f.proxy_y;
    ui_state.scroll_offsets[f.content->key][1] = f.proxy_y;
    request_redraw();
}

void ta_row_map(const TaFrame& f, int row, int* line, int* row_in_line) {
    row_map(f.s, f.lines, f.wrap, row, line, row_in_line);
}

void ta_layout(TaFrame& f) {
    TextInputState* s = f.s;
    const std::string_view text = f.text();
    const int lines = std::max(static_cast<int>(s->line_starts.size()), 1);
    f.lines = lines;
    // The cache key: a new text, wrap width or tab width lays the text out again.
    const float ww = f.wrap ? ta_wrap_width(f) : -1;
    // Tabs are as wide as the tab width says: a new width measures every line again.
    const int tab_width = ui_text_engine() ? ui_text_engine()->tab_width() : 0;
    if (s->layout_signature != s->index_signature || s->layout_wrap_width != ww ||
        s->layout_tab_width != tab_width) {
        s->layout_signature = s->index_signature;
        s->layout_wrap_width = ww;
        s->layout_tab_width = tab_width;
        s->layout_lines_done = 0;
        s->widest_line = 0;
        s->row_starts.clear();
        if (ww >= 0) s->row_starts.push_back(0);
        s->total_rows = 0;
    }
    // A bounded number of lines per frame, and no more than the frame's time allows; the
    // next frames go on where this one stopped.
    static std::vector<std::string_view> segments;
    const std::int64_t layout_start = s->layout_lines_done < lines ? layout_clock_ns() : 0;
    for (int n = 0; n < LINES_PER_FRAME && s->layout_lines_done < lines; ++n) {
        if (n > 0 && n % LINES_PER_CLOCK_CHECK == 0 &&
            layout_clock_ns() - layout_start >= g_layout_budget_ns)
            break;
        const std::string_view line = ta_line_text(s, text, s->layout_lines_done);
        if (!f.wrap) {
            if (!line.empty()) {
                s->widest_line = std::max(s->widest_line,
                                          ta_line_width(s, text, s->layout_lines_done, f.font()));
            }
        } else {
            int rows = 1;
            if (!line.empty()) {
                segments.clear();
                wt_wrapped_segments(segments, line, ww, f.px, f.weight, f.slot);
                rows = std::max(static_cast<int>(segments.size()), 1);
            }
            s->total_rows += rows;
            s->row_starts.push_back(static_cast<std::uint32_t>(s->total_rows));
        }
        ++s->layout_lines_done;
    }
    if (s->layout_lines_done < lines) {
        request_redraw();
        f.r.layout_pending = true;
    }
    // Content size.
    f.rows = row_count(s, lines, f.wrap);
    const Vec4f& p = f.padding;
    f.content_w = f.wrap ? f.w : std::max(s->widest_line + p[0] + p[2], f.w);
    const double lh = f.line_height;
    f.content_h = static_cast<double>(f.rows) * lh + p[1] + p[3] + ta_hbar_room(f);
    // The vertical extent the engine gets: the real one up to PROXY_EXTENT, else scaled.
    const double view_h = std::max<double>(f.h, 1);
    s->scroll_y_max = std::max(0.0, std::ceil(f.content_h - view_h));
    const double proxy_extent = std::min(f.content_h, std::max(PROXY_EXTENT, view_h * 2));
    s->scroll_y_proxy_max = std::max(0.0, std::ceil(proxy_extent - view_h));
    s->scroll_y_ratio = s->scroll_y_max > 0 ? s->scroll_y_proxy_max / s->scroll_y_max : 1.0;
    f.sizing_h = static_cast<float>(proxy_extent);
    // Scroll clamp; the rows are placed with it this frame and the next frame starts there.
    const float max_x = std::max(f.content_w - f.w, 0.0f);
    f.scroll[0] = std::clamp(f.scroll[0], 0.0f, max_x);
    f.sy = std::clamp(std::round(f.sy), 0.0, s->scroll_y_max);
    s->scroll_y = f.sy;
    f.proxy_y = proxy_of(s, f.sy);
    s->scroll_y_proxy = f.proxy_y;
    f.scroll[1] = f.proxy_y;
    f.content->scroll_offset = f.scroll;
    ui_state.scroll_offsets[f.content->key] = f.scroll;
    // Visible window.
    f.first = static_cast<int>(std::max(0.0, std::floor((f.sy - p[1]) / lh)));
    f.last = std::min(f.first + static_cast<int>(view_h / lh) + 2, f.rows - 1);
    s->visible_first = f.first;
    s->visible_last = f.last;
    s->visible_text_len = f.len();
}

void ui_text_area_set_layout_budget(std::int64_t ns) {
    g_layout_budget_ns = ns;
}

int ui_text_area_mouse_offset(TextInputState* state, std::string_view text, Vec2f mouse,
                              const Rect& content_rect, double scroll_x, double scroll_y,
                              float line_height, FontSize font_size, float weight, int font_slot,
                              bool wrap, float inner_width, Vec2f padding) {
    if (!state || state->line_starts.empty() || line_height <= 0) return 0;
    const int lines = static_cast<int>(state->line_starts.size());
    const int rows = row_count(state, lines, wrap);
    // The row under the pointer.
    // In double: far down a long text a float no longer holds the row.
    const double y = static_cast<double>(mouse[1] - content_rect.y0) + scroll_y - padding[1];
    const int r = static_cast<int>(
        std::clamp(std::floor(y / line_height), 0.0, static_cast<double>(rows - 1)));
    int line = 0, in_line = 0;
    row_map(state, lines, wrap, r, &line, &in_line);
    std::string_view row = ta_line_text(state, text, line);
    int base = 0;
    // The row's part of its line when wrapped.
    if (wrap) {
        static std::vector<std::string_view> segments;
        segments.clear();
        wt_wrapped_segments(segments, row, inner_width, font_size, weight, font_slot);
        if (in_line < static_cast<int>(segments.size())) {
            std::string_view seg = segments[static_cast<std::size_t>(in_line)];
            base = seg.empty() ? 0 : static_cast<int>(seg.data() - row.data());
            row = seg;
        } else {
            row = {};
        }
    }
    if (!wrap) {
        // In double: far into a long line a float sum steps by several pixels.
        const double x = static_cast<double>(mouse[0] - content_rect.x0) + scroll_x - padding[0];
        return ta_line_start(state, line) +
               ta_index_in_line(state, text, line, x, {font_size, weight, font_slot});
    }
    const auto x =
        static_cast<float>(static_cast<double>(mouse[0] - content_rect.x0) + scroll_x - padding[0]);
    return ta_line_start(state, line) + base +
           wt_index_from_x(row, x, font_size, weight, font_slot);
}

TextAreaVisibleRange ui_text_area_visible_range(std::uint32_t id, std::string_view text) {
    const TextInputState* s = ui_text_input_state_find(id);
    if (!s || s->line_starts.empty()) return {};
    const int lines = static_cast<int>(s->line_starts.size());
    const int first = std::clamp(s->visible_first - 200, 0, lines - 1);
    const int last = std::clamp(s->visible_last + 200, 0, lines - 1);
    int start = static_cast<int>(s->line_starts[static_cast<std::size_t>(first)]);
    int end = last + 1 < lines
                  ? static_cast<int>(s->line_starts[static_cast<std::size_t>(last) + 1])
                  : s->visible_text_len;
    // Within a long line only the part around the shown bytes counts.
    if (s->visible_bytes_start >= 0) {
        start = std::max(start, s->visible_bytes_start - VISIBLE_BYTES_MARGIN);
        end = std::min(end, s->visible_bytes_end + VISIBLE_BYTES_MARGIN);
    }
    // The offsets describe the last frame; the caller's text may be shorter by now or cut a
    // code point there.
    start = ui_text_rune_start(text, start);
    end = ui_text_rune_start(text, end);
    if (end < start) end = start;
    return {true, start, end};
}

TextAreaVisibleRange ui_text_area_visible_range(std::uint32_t id) {
    const TextInputState* s = ui_text_input_state_find(id);
    if (!s || !s->edit.builder) return {};
    return ui_text_area_visible_range(id, *s->edit.builder);
}

std::uint64_t ui_text_area_edit_count(std::uint32_t id) {
    const TextInputState* s = ui_text_input_state_find(id);
    return s ? s->edit.edit_count : 0;
}

void ui_text_area_show_last_line(std::uint32_t id) {
    if (TextInputState* s = ui_text_input_state_find(id)) {
        s->show_last_line = true;
        request_redraw();
    }
}

}  // namespace quarn

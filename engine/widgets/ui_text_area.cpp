// Sections: the frame procedure (state, outside changes, boxes, input, layout); the display
// of the visible rows (selection, highlights, coloured text, squiggles, caret), the gutter
// numbers and the scrollbars; the squiggle's draw callback.
#include "engine/widgets/ui_text_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "base/log.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "engine/widgets/ui_widget_text.h"

using tf::log_write;
using tf::LogLevel;
namespace quarn {

Vec2f ta_measure_exact(std::string_view text, FontSize font_size, float weight, int slot) {
    return wt_measure_exact(text, font_size, weight, 1, slot);
}

namespace {

std::uint32_t child_id(std::uint32_t id, std::string_view name) {
    return ui_id_from(id, name);
}

template <typename... Args>
std::uint32_t child_idf(std::uint32_t id, const char* format, Args... args) {
    char name[48];
    int n = std::snprintf(name, sizeof name, format, args...);
    return ui_id_from(id, std::string_view(name, static_cast<std::size_t>(std::max(n, 0))));
}

// A box at a fixed place in the content, px sized. Far into a long line a float no longer
// holds a pixel (at 48 million px it steps by 4): such a box goes inside an anchor box placed
// near it, at the small remaining offset, so that it lands on its pixel once the layout
// takes the scroll off the anchor.
Box* placed(const TaFrame& f, BoxFlags flags, std::uint32_t id, double x, float y, float w,
            float h) {
    constexpr double PRECISE = 1 << 20;
    if (std::abs(x) < PRECISE) {
        ui_set_next_fixed_x(static_cast<float>(x), f.loc);
        ui_set_next_fixed_y(y, f.loc);
        ui_set_next_pref_width(size_px(w), f.loc);
        ui_set_next_pref_height(size_px(h), f.loc);
        return ui_create_box_with_id(flags, id, f.loc);
    }
    const auto anchor_x = static_cast<float>(x - 16);
    const auto inside = static_cast<float>(x - static_cast<double>(anchor_x));
    ui_set_next_fixed_x(anchor_x, f.loc);
    ui_set_next_fixed_y(y, f.loc);
    ui_set_next_pref_width(size_px(inside + w + 16), f.loc);
    ui_set_next_pref_height(size_px(h), f.loc);
    Box* anchor = ui_create_box_with_id({}, ui_id_from(id, "anchor"), f.loc);
    push_parent(anchor, f.loc);
    ui_set_next_fixed_x(inside, f.loc);
    ui_set_next_fixed_y(0, f.loc);
    ui_set_next_pref_width(size_px(w), f.loc);
    ui_set_next_pref_height(size_px(h), f.loc);
    Box* box = ui_create_box_with_id(flags, id, f.loc);
    pop_parent();
    return box;
}

// ---- the squiggle -------------------------------------------------------------------------

struct SquiggleData {
    float offset;  // from the row box's bottom up to the wave's centre line
    Vec4f color;
};

}  // namespace

void ui_text_area_draw_error_squiggle(Box* box, void* data) {
    auto* d = static_cast<SquiggleData*>(data);
    if (!box || !d) return;
    const float y0 = box->rect.y1 - d->offset;
    float x0 = box->rect.x0, x1 = box->rect.x1;
    if (d->color[3] <= 0 || x0 >= x1) return;
    const UiDrawState& ds = ui_state.draw;
    if (ds.scissor_enabled) {
        x0 = std::max(x0, ds.scissor.x0);
        x1 = std::min(x1, ds.scissor.x1);
        if (x0 >= x1) return;
    }
    // A sine of period 6 px and amplitude 1.5 px sampled every 2 px, its phase from x0.
    const int n = static_cast<int>((x1 - x0) * 0.5f);
    constexpr float TWO_PI = 6.28318530718f;
    float px = x0, py = y0;
    for (int i = 1; i <= n + 1; ++i) {
        const float x = std::min(x0 + 2.0f * static_cast<float>(i), x1);
        const float y = y0 + 1.5f * std::sin(TWO_PI * 2.0f * static_cast<float>(i) / 6.0f);
        const float dx = x - px, dy = y - py;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0) {
            const float mx = (px + x) * 0.5f, my = (py + y) * 0.5f;
            const Rect r{mx - len * 0.5f, my - 0.75f, mx + len * 0.5f, my + 0.75f};
            instance_rect(r, d->color, 0, 0, 0.75f, std::atan2(dy, dx));
        }
        px = x;
        py = y;
    }
}

namespace {

// ---- display ------------------------------------------------------------------------------

struct RowCtx {
    int r;
    int line;
    bool last_row_of_line;
    std::string_view text;  // the row's text ("\r" left out); a slice of a long line
    int rs, re;             // its byte range in the buffer
    double x;               // where the text starts in the line (past 0 for a slice)
    float y;                // engine position in the content box (ta_content_y)
};

void row_selection(TaFrame& f, const RowCtx& row, std::vector<Box*>& boxes) {
    int lo, hi;
    text_edit_sorted_selection(f.s->edit, &lo, &hi);
    if (!f.focused || lo >= hi) return;
    const int a = std::clamp(lo, row.rs, row.re), b = std::clamp(hi, row.rs, row.re);
    const int line_end = ta_line_end(f.s, f.len(), row.line);
    const bool brk = lo <= line_end && row.last_row_of_line && hi > line_end &&
                     row.line + 1 < static_cast<int>(f.s->line_starts.size());
    if (!(a < b) && !brk) return;
    static std::vector<Vec2f> ranges;
    ranges.clear();
    if (a < b)
        wt_selection_ranges(row.text, a - row.rs, b - row.rs, ranges, f.px, f.weight, f.slot);
    if (brk) {
        float x_end =
            wt_x_from_index(row.text, static_cast<int>(row.text.size()), f.px, f.weight, f.slot);
        ranges.push_back({x_end, x_end + 0.4f * static_cast<float>(f.px)});
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const float x0 = ranges[k][0], x1 = ranges[k][1];
        if (!(x0 < x1)) continue;
        Box* box = placed(f, Flag::DrawBackground,
                          child_idf(f.id, "ta_sel_%d_%d", row.r, static_cast<int>(k)),
                          f.padding[0] + row.x + x0, row.y, std::max(x1 - x0, 1.0f), f.line_height);
        box->background_color = SELECTION_COLOR;
        boxes.push_back(box);
    }
}

void row_highlights(TaFrame& f, const RowCtx& row, std::uint32_t hovered) {
    const auto& hls = f.o->highlights;
    for (std::size_t i = 0; i < hls.size(); ++i) {
        const TextAreaHighlight& hl = hls[i];
        const std::int64_t a = std::max<std::int64_t>(hl.start, row.rs);
        const std::int64_t b = std::clamp<std::int64_t>(hl.end, row.rs, row.re);
        if (!(a < b)) continue;
        const std::size_t pa = static_cast<std::size_t>(a - row.rs);
        const std::size_t pb = static_cast<std::size_t>(b - row.rs);
        if (pa > row.text.size()) continue;
        const float x0 = wt_measure_exact(row.text.substr(0, pa), f.px, f.weight, 1, f.slot)[0];
        const float x1 = wt_measure_exact(row.text.substr(0, std::min(pb, row.text.size())), f.px,
                                          f.weight, 1, f.slot)[0];
        if (x0 >= x1) continue;
        Box* box = placed(f, Flag::DrawBackground | Flag::DrawBorder | Flag::MouseHoverable,
                          child_idf(f.id, "ta_hl_%d_%d", static_cast<int>(i), row.r),
                          f.padding[0] + row.x + x0, row.y, x1 - x0, f.line_height);
        box->background_color = hl.bg;
        box->border_color = hl.border;
        box->border_thickness = 1;
        box->border_radius = 4;
        if (box->key == hovered) {
            f.r.hovered_highlight = static_cast<int>(i);
            f.r.hovered_highlight_box = box;
        }
    }
}

// The spans of the row, rebased to it. `next` is the running index: the first span that can
// still reach this row.
void row_spans(TaFrame& f, const RowCtx& row, std::size_t& next,
               std::vector<TextAreaSyntaxSpan>& out) {
    out.clear();
    const auto& spans = f.o->spans;
    // Spans are sorted and do not overlap, so their ends are sorted too: a long line's slice
    // finds its first span by binary search instead of walking past the spans before it.
    next = static_cast<std::size_t>(
        std::partition_point(spans.begin() + static_cast<std::ptrdiff_t>(next), spans.end(),
                             [&row](const TextAreaSyntaxSpan& sp) { return sp.end <= row.rs; }) -
        spans.begin());
    for (std::size_t i = next; i < spans.size() && spans[i].start < row.re; ++i) {
        const std::int64_t a = std::max<std::int64_t>(spans[i].start, row.rs);
        const std::int64_t b = std::min<std::int64_t>(spans[i].end, row.re);
        if (a < b) out.push_back({spans[i].start - row.rs, spans[i].end - row.rs, spans[i].fg});
    }
}

void row_squiggle(TaFrame& f, const RowCtx& row, std::uint32_t hovered, float offset) {
    const std::int64_t es = f.o->error_start, ee = f.o->error_end;
    if (!(es < ee)) return;
    const std::int64_t a = std::max<std::int64_t>(es, row.rs);
    const std::int64_t b = std::clamp<std::int64_t>(ee, row.rs, row.re);
    static std::vector<Vec2f> ranges;
    ranges.clear();
    if (a < b) {
        wt_selection_ranges(row.text, static_cast<int>(a - row.rs), static_cast<int>(b - row.rs),
                            ranges, f.px, f.weight, f.slot);
    } else if (es >= row.re && row.r == f.rows - 1 && row.last_row_of_line) {
        // A mark after the end of the text.
        float x_end =
            wt_x_from_index(row.text, static_cast<int>(row.text.size()), f.px, f.weight, f.slot);
        ranges.push_back({x_end, x_end + std::max(0.4f * static_cast<float>(f.px), 3.0f)});
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const float x0 = ranges[k][0], x1 = ranges[k][1];
        if (!(x0 < x1)) continue;
        auto* data = ui_frame_arena().alloc_one<SquiggleData>();
        Box* box = placed(f, Flag::MouseHoverable,
                          child_idf(f.id, "ta_err_%d_%d", row.r, static_cast<int>(k)),
                          f.padding[0] + row.x + x0, row.y, x1 - x0, f.line_height);
        if (data) {
            *data = {offset, f.o->error_color};
            box->custom_draw = ui_text_area_draw_error_squiggle;
            box->custom_draw_data = data;
        }
        if (box->key == hovered) {
            f.r.hovered_error = 0;
            f.r.hovered_error_box = box;
        }
    }
}

// The squiggle's centre line, measured up from the bottom of a row box.
float squiggle_offset(const TaFrame& f) {
    float ascent = 0, descent = 0;
    if (f.slot >= 0) {
        LineMetrics m = wt_line_metrics(f.px, f.weight, f.slot);
        ascent = std::max(m.ascent, 0.0f);
        descent = std::max(m.descent, 0.0f);
    }
    const float baseline = std::max(f.line_height - (ascent + descent), 0.0f) * 0.5f + ascent;
    return f.line_height - (baseline + std::max(descent * 0.5f, 2.0f));
}

void build_content(TaFrame& f) {
    TextInputState* s = f.s;
    const std::string_view text = f.text();
    const Vec4f& p = f.padding;
    // The sizing box gives the scroll range.
    push_parent(f.content, f.loc);
    ui_set_next_pref_width(size_px(f.content_w), f.loc);
    ui_set_next_pref_height(size_px(f.sizing_h), f.loc);
    ui_create_box_with_id({}, child_id(f.id, "ta_sizing"), f.loc);
    // The placeholder of an empty text.
    if (text.empty() && !f.o->placeholder.empty()) {
        Vec4f dim = f.text_color;
        dim[3] *= 0.45f;
        ui_set_next_text_color(dim, f.loc);
        Box* ph =
            placed(f, Flag::DrawText | Flag::DisableTextTrunc, child_id(f.id, "ta_placeholder"),
                   p[0], ta_content_y(f, p[1]), f.content_w, f.line_height);
        ui_box_equip_display_string(ph, f.o->placeholder);
        f.r.placeholder = ph;
    }
    // The visible rows.
    ui_push_text_color(f.text_color, f.loc);
    const std::uint32_t hovered = hover_target_at_point(ui_state.mouse_position);
    const float sq_offset = squiggle_offset(f);
    static std::vector<Box*> selection_boxes;
    static std::vector<std::string_view> segments;
    static std::vector<TextAreaSyntaxSpan> row_span_list;
    selection_boxes.clear();
    // The first span that can reach the first visible row, by binary search (spans are
    // sorted by start and do not overlap, so their ends are sorted too).
    std::size_t next_span = 0;
    if (f.first <= f.last && !f.o->spans.empty()) {
        int line0 = 0, in0 = 0;
        ta_row_map(f, f.first, &line0, &in0);
        const std::int64_t from = ta_line_start(s, line0);
        const auto& spans = f.o->spans;
        next_span = static_cast<std::size_t>(
            std::partition_point(spans.begin(), spans.end(),
                                 [from](const TextAreaSyntaxSpan& sp) { return sp.end <= from; }) -
            spans.begin());
    }
    int seg_line = -1;
    int shown_start = INT32_MAX, shown_end = -1;
    for (int r = f.first; r <= f.last; ++r) {
        RowCtx row{};
        row.r = r;
        int in_line = 0;
        ta_row_map(f, r, &row.line, &in_line);
        const std::string_view line = ta_line_text(s, text, row.line);
        const int ls = ta_line_start(s, row.line);
        row.last_row_of_line = true;
        if (f.wrap) {
            if (seg_line != row.line) {
                segments.clear();
                wt_wrapped_segments(segments, line, ta_wrap_width(f), f.px, f.weight, f.slot);
                seg_line = row.line;
            }
            if (in_line < static_cast<int>(segments.size())) {
                row.text = segments[static_cast<std::size_t>(in_line)];
                row.rs =
                    ls + (row.text.empty() ? 0 : static_cast<int>(row.text.data() - line.data()));
            } else {
                row.text = {};
                row.rs = ls;
            }
            row.last_row_of_line = in_line + 1 >= static_cast<int>(segments.size());
        } else {
            // Only the pieces of a long line around the visible columns, with a margin.
            const float margin = 0.5f * f.w + 64;
            const double x0 = static_cast<double>(f.scroll[0]) - p[0] - margin;
            const double x1 = x0 + f.w + 2 * margin;
            const TaSlice slice = ta_line_slice(s, text, row.line, x0, x1, f.font());
            row.text = line.substr(static_cast<std::size_t>(slice.from),
                                   static_cast<std::size_t>(slice.to - slice.from));
            row.rs = ls + slice.from;
            row.x = slice.x;
            row.last_row_of_line = slice.to >= static_cast<int>(line.size());
        }
        row.re = row.rs + static_cast<int>(row.text.size());
        shown_start = std::min(shown_start, row.rs);
        shown_end = std::max(shown_end, row.re);
        row.y = ta_content_y(f, static_cast<double>(r) * f.line_height + p[1]);
        // The row's selection, highlights, text and squiggle.
        row_selection(f, row, selection_boxes);
        row_highlights(f, row, hovered);
        if (!row.text.empty()) {
            row_spans(f, row, next_span, row_span_list);
            Box* box =
                placed(f, Flag::DrawText | Flag::DisableTextTrunc, child_idf(f.id, "ta_row_%d", r),
                       p[0] + row.x, row.y, std::max(f.content_w - static_cast<float>(row.x), 1.0f),
                       f.line_height);
            ui_box_equip_display_string(box, row.text);
            ui_box_equip_text_color_spans(box, row_span_list);
        }
        row_squiggle(f, row, hovered, sq_offset);
    }
    s->visible_bytes_start = shown_end >= 0 ? shown_start : -1;
    s->visible_bytes_end = shown_end;
    ui_pop_text_color(f.loc);
    // The caret, 500 ms shown and 500 ms hidden until it rests (then shown).
    if (f.focused && !f.o->read_only) {
        const std::int64_t phase = caret_blink_phase(f.now - s->caret_reset_ns);
        s->caret_phase = static_cast<int>(phase);
        if (phase % 2 == 0) {
            const int caret = std::clamp(s->edit.selection[0], 0, f.len());
            const int k = ui_text_area_line_of(s, caret);
            const double x = ta_x_in_line(s, text, k, caret - ta_line_start(s, k), f.font());
            const float cw = std::max(std::trunc(static_cast<float>(f.px) / 10), 1.0f);
            f.r.caret = placed(f, Flag::DrawBackground, child_id(f.id, "ta_caret"), x + p[0],
                               ta_content_y(f, static_cast<double>(k) * f.line_height + p[1]), cw,
                               f.line_height);
            f.r.caret->background_color = CARET_COLOR;
        }
    }
    if (!selection_boxes.empty()) {
        Box** copy = ui_frame_arena().alloc_array<Box*>(selection_boxes.size());
        if (copy) {
            std::copy(selection_boxes.begin(), selection_boxes.end(), copy);
            f.r.selection_boxes = std::span<Box*>(copy, selection_boxes.size());
        }
    }
    pop_parent();
}

void build_gutter_numbers(TaFrame& f) {
    if (!f.gutter) return;
    push_parent(f.gutter, f.loc);
    Vec4f dim = f.text_color;
    dim[3] *= 0.45f;
    ui_push_text_color(dim, f.loc);
    char digits[16];
    for (int r = f.first; r <= f.last; ++r) {
        int line = 0, in_line = 0;
        ta_row_map(f, r, &line, &in_line);
        if (in_line != 0) continue;
        ui_set_next_text_align(TextAlign::Right, f.loc);
        // The gutter does not scroll: the numbers follow the content's offset themselves.
        const double y = static_cast<double>(r) * f.line_height + f.padding[1] - f.sy;
        Box* num = placed(f, Flag::DrawText, child_idf(f.id, "ta_num_%d", r), 8,
                          static_cast<float>(y), f.gutter_w - 16, f.line_height);
        int n = std::snprintf(digits, sizeof digits, "%d", line + 1);
        ui_box_equip_display_string(num, std::string_view(digits, static_cast<std::size_t>(n)));
    }
    ui_pop_text_color(f.loc);
    pop_parent();
}

void build_scrollbars(TaFrame& f) {
    if (!f.rect_known) return;
    const float b = f.border;
    const Vec4f thumb{f.text_color[0], f.text_color[1], f.text_color[2], 0.35f};
    ui_set_next_fixed_x(f.gutter_w + f.w - 8 - b, f.loc);
    ui_set_next_fixed_y(b, f.loc);
    ui_set_next_pref_width(size_px(8), f.loc);
    ui_set_next_pref_height(size_px(f.h - 2 * b), f.loc);
    if (Box* v = ui_scrollbar_y_for(f.content, child_id(f.id, "ta_vbar"), f.loc)) {
        v->background_color = {0, 0, 0, 0};
        v->border_color = thumb;
    }
    ta_keep_scrollbar_drag(f);
    if (f.wrap || !(f.content_w > f.w + 1)) return;
    ui_set_next_fixed_x(f.gutter_w + b, f.loc);
    ui_set_next_fixed_y(f.h - 8 - b, f.loc);
    ui_set_next_pref_width(size_px(f.w - 8 - 2 * b), f.loc);
    ui_set_next_pref_height(size_px(8), f.loc);
    if (Box* hbar = ui_scrollbar_x_for(f.content, child_id(f.id, "ta_hbar"), f.loc)) {
        hbar->background_color = {0, 0, 0, 0};
        hbar->border_color = thumb;
    }
}

// Brings the index up to date at the start of the frame. A change from outside (a new
// buffer version or buffer, or a text whose sampled signature moved) takes the index the
// caller built with the text, or else rebuilds it, and the
// selection is clamped to code-point starts so that typing never splits a code point.
void sync_outside(TaFrame& f) {
    TextInputState* s = f.s;
    const std::uint64_t version = f.o->buffer_version;
    if (version != s->index_version || s->index_buffer != f.buffer) s->index_signature = 0;
    s->index_version = version;
    s->index_buffer = f.buffer;
    const std::uint64_t before = s->index_signature;
    // An index built with the text (on the thread that made it) saves the frame the scan.
    if (f.o->line_index) ui_text_area_take_index(s, *f.o->line_index, f.text(), version);
    f.lines = ui_text_area_sync_index(s, f.text());
    if (s->index_signature != before) {
        TextEditState& ed = s->edit;
        // Undo steps that read the text as the area left it cannot be taken any more.
        text_edit_note_outside_change(ed);
        ed.selection[0] = ui_text_rune_start(f.text(), ed.selection[0]);
        ed.selection[1] = ui_text_rune_start(f.text(), ed.selection[1]);
    }
}

}  // namespace

TextAreaResult ui_text_area(std::uint32_t id, std::string* buffer, const TextAreaOptions& options,
                            UiSrcLoc loc) {
    if (!ui_top_parent()) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_text_area called outside ui_begin_build/ui_end_build scope");
        return {};
    }
    if (!buffer) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_text_area called with nil builder");
        return {};
    }
    TaFrame f;
    f.id = id;
    f.buffer = buffer;
    f.o = &options;
    f.loc = loc;
    f.now = engine_clock_ns();
    // The state kept across frames.
    TextInputState* s = ui_text_input_state_from_id(id, buffer);
    f.s = s;
    s->edit.builder = buffer;
    if (!s->initialised) {
        s->initialised = true;
        s->edit.selection[0] = s->edit.selection[1] = 0;
    }
    text_edit_clamp_selection(s->edit);
    // Changes made to the buffer outside the area since the last frame.
    sync_outside(f);
    // Only a read-only area wraps.
    f.wrap = options.read_only && options.wrap;
    // The outer box; its padding is applied inside the content instead.
    if (!ui_has_next_pref_width()) ui_set_next_pref_width(size_pct(1.0f, 0), loc);
    if (!ui_has_next_pref_height()) ui_set_next_pref_height(size_pct(1.0f, 0), loc);
    ui_set_next_layout_axis(Axis::X, loc);
    Box* outer = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder |
                                           Flag::KeyboardClickable | Flag::ClipToBounds |
                                           Flag::KeyboardFocusEdit | options.extra_flags,
                                       id, loc);
    outer->text_input_id = id;
    f.outer = outer;
    f.px = std::max(outer->font_size, 1);
    f.slot = ui_font_slot_of(outer->font);
    f.weight = std::clamp(outer->font_weight, 1.0f, 1000.0f);
    f.line_mult = std::max(outer->line_height_mult, 0.01f);
    f.text_color = outer->text_color;
    f.padding = outer->padding;
    f.border = outer->border_thickness;
    outer->padding = {0, 0, 0, 0};
    // Everything inside takes the outer box's font.
    push_parent(outer, loc);
    ui_push_font(outer->font, loc);
    ui_push_font_size(f.px, loc);
    ui_push_font_weight(f.weight, loc);
    ui_push_line_height_mult(f.line_mult, loc);
    f.line_height = std::ceil(wt_measure_exact("0", f.px, f.weight, f.line_mult, f.slot)[1]);
    if (f.line_height < 1) f.line_height = static_cast<float>(std::max(f.px, 1));
    // The gutter, as wide as the digits of the line count.
    if (options.line_numbers) {
        char digits[16];
        int nd = std::snprintf(digits, sizeof digits, "%d", f.lines);
        const float zero = wt_measure_exact("0", f.px, f.weight, 1, f.slot)[0];
        f.gutter_w = std::ceil(zero * static_cast<float>(nd) + 16);
        ui_set_next_pref_width(size_px(f.gutter_w), loc);
        ui_set_next_pref_height(size_pct(1.0f, 0), loc);
        f.gutter = ui_create_box_with_id(Flag::ClipToBounds, child_id(id, TA_GUTTER), loc);
    }
    // The content box, which scrolls.
    ui_set_next_pref_width(size_pct(1.0f, 0), loc);
    ui_set_next_pref_height(size_pct(1.0f, 0), loc);
    BoxFlags cflags = Flag::MouseClickable | Flag::ClipToBounds | Flag::ScrollableY;
    if (!f.wrap) cflags |= Flag::ScrollableX;
    f.content = ui_create_box_with_id(cflags, child_id(id, TA_CONTENT), loc);
    f.scroll = f.content->scroll_offset;
    ta_take_scroll(f);
    // The content box as the previous frame laid it out.
    Rect r;
    if (ui_target_rect(f.content->key, &r, false)) {
        f.rect_known = true;
        f.rect = r;
        f.w = std::max(r.x1 - r.x0, 1.0f);
        f.h = std::max(r.y1 - r.y0, 1.0f);
    } else {
        f.rect = {};
        f.w = 1;
        f.h = 20 * f.line_height;
    }
    f.inner_w = std::max(f.w - f.padding[0] - f.padding[2], 1.0f);
    // Input: focus, pointer, keys, and what the edits changed.
    const std::uint64_t edits_before = s->edit.edit_count;
    f.len_at_start = f.len();
    ta_focus(f);
    const int sel_before[2] = {s->edit.selection[0], s->edit.selection[1]};
    ta_pointer(f);
    ta_keyboard(f);
    ta_end_of_input(f, edits_before, sel_before);
    // A line added at the end by the caller shows; the layout clamps the scroll to the end.
    if (std::exchange(s->show_last_line, false)) {
        f.sy = std::numeric_limits<double>::max();
        f.scroll[0] = 0;
    }
    // Sizes, the scroll clamp and the visible rows.
    ta_layout(f);
    // The caret's line shows in the scroll areas around the area too: an area taller than
    // the part of it they show keeps the caret inside its own view only.
    if (f.caret_follow) {
        const int k = ui_text_area_line_of(s, std::clamp(s->edit.selection[0], 0, f.len()));
        const auto y =
            static_cast<float>(static_cast<double>(k) * f.line_height + f.padding[1] - f.sy);
        ui_keep_in_view(f.content, y, y + f.line_height);
    }
    // The children.
    build_content(f);
    build_gutter_numbers(f);
    build_scrollbars(f);
    ui_pop_line_height_mult(loc);
    ui_pop_font_weight(loc);
    ui_pop_font_size(loc);
    ui_pop_font(loc);
    pop_parent();
    f.r.box = f.r.outer = outer;
    f.r.content = f.content;
    f.r.gutter = f.gutter;
    f.r.edit_count = s->edit.edit_count;
    f.r.last_line_room = f.line_height + f.padding[3] + ta_hbar_room(f) + f.border;
    return f.r;
}

}  // namespace quarn

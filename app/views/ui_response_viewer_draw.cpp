// The response viewer's boxes for one frame.
// Sections: small helpers; the outer box, gutter and content box; scrolling; rows and line
// numbers; scrollbars.
#include "app/views/ui_response_viewer_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/logic/json_colors.h"
#include "engine/ui/ui_frame_turn.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"

namespace tf {

using namespace quarn;

namespace {

// ---- Small helpers -------------------------------------------------------------------

int font_slot(FontHandle h) {
    return ui_font_slot_of(h);
}

std::string row_id_text(const char* fmt, std::uint64_t a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned long long>(a));
    return buf;
}

// The colours of a row's bytes, from those of the last frame when it showed then, else worked
// out from the lexer states (going on from where the row before stopped); kept in `rows` for
// the next frame.
const std::vector<JsonSpan>& row_colours(ResponseViewerState* s, std::string_view text,
                                         const RvSegment& seg,
                                         std::vector<ResponseViewerState::ColourRow>& rows) {
    auto& last = s->colour_rows;
    const auto it = std::find_if(last.begin(), last.end(), [&](const auto& r) {
        return r.start == seg.start && r.end == seg.end;
    });
    ResponseViewerState::ColourRow row{seg.start, seg.end, {}};
    if (it != last.end()) {
        row.spans = std::move(it->spans);
    } else {
        s->colors.spans_in(text, seg.start, seg.end, row.spans, &s->colour_cursor);
    }
    rows.push_back(std::move(row));
    return rows.back().spans;
}

}  // namespace

// The outer box and its font, the line height and column width; its padding goes to the
// rows. Everything inside takes the outer box's font.
void rv_open_outer_box(RvDraw& d) {
    RvFrame& f = d.f;
    ui_set_next_layout_axis(Axis::X);
    Box* outer = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds,
                                       f.key, f.loc);
    d.outer = outer;
    f.px = std::max<FontSize>(outer->font_size, 1);
    f.weight = std::clamp(outer->font_weight, 1.0f, 1000.0f);
    f.font = outer->font;
    f.slot = font_slot(outer->font);
    f.line_mult = std::max(outer->line_height_mult, 0.01f);
    d.text_color = outer->text_color;
    f.pad_left = outer->padding[0];
    f.pad_top = outer->padding[1];
    d.pad_right = outer->padding[2];
    d.pad_bottom = outer->padding[3];
    outer->padding = {0, 0, 0, 0};

    f.lh = std::ceil(wt_measure_exact("0", f.px, f.weight, f.line_mult, f.slot)[1]);
    if (f.lh < 1) f.lh = std::max<double>(f.px, 1);
    f.cw = wt_measure_exact("0", f.px, f.weight, 1.0f, f.slot)[0];
    if (f.cw < 1) f.cw = std::max(f.px * 0.5, 1.0);

    push_parent(outer, f.loc);
    ui_push_font(f.font, f.loc);
    ui_push_font_size(f.px, f.loc);
    ui_push_font_weight(f.weight, f.loc);
    ui_push_line_height_mult(f.line_mult, f.loc);
}

void rv_close_outer_box(const RvDraw& d) {
    const UiSrcLoc loc = d.f.loc;
    ui_pop_line_height_mult(loc);
    ui_pop_font_weight(loc);
    ui_pop_font_size(loc);
    ui_pop_font(loc);
    pop_parent();
}

// The line-number gutter's box, wide enough for the largest line number.
void rv_create_gutter(RvDraw& d) {
    const RvFrame& f = d.f;
    const int digits = std::snprintf(nullptr, 0, "%u", rv_line_count(f.s->index));
    d.gutter_width = std::ceil(std::max(digits, 1) * f.cw + 16);
    ui_set_next_pref_width(size_px(static_cast<float>(d.gutter_width)), f.loc);
    ui_set_next_pref_height(size_pct(1.0f, 0), f.loc);
    Vec4f border = d.text_color;
    border[3] *= 0.12f;
    ui_set_next_border_color(border, f.loc);
    ui_set_next_border_thickness(1, f.loc);
    d.gutter = ui_create_box_with_id(Flag::ClipToBounds, rv_child_id(f.key, "rv_gutter"), f.loc);
}

// The content box, the viewport it had in the previous frame, the columns per row and the
// wrap index for them.
void rv_create_content_box(RvDraw& d) {
    RvFrame& f = d.f;
    ui_set_next_pref_width(size_pct(1.0f, 0), f.loc);
    ui_set_next_pref_height(size_pct(1.0f, 0), f.loc);
    BoxFlags cflags = Flag::MouseClickable | Flag::ClipToBounds | Flag::ScrollableY;
    if (!f.wrap) cflags |= Flag::ScrollableX;
    f.content = ui_create_box_with_id(cflags, rv_child_id(f.key, "rv_content"), f.loc);
    f.s->content_key = f.content->key;

    Rect r;
    f.rect_known = ui_target_rect(f.content->key, &r, false);
    if (f.rect_known) {
        f.rect = r;
        f.vw = std::max<double>(r.x1 - r.x0, 1);
        f.vh = std::max<double>(r.y1 - r.y0, 1);
    } else {
        f.rect = {};
        f.vw = 1;
        f.vh = 20 * f.lh;
    }

    f.cols = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::max(f.vw - f.pad_left - d.pad_right, 1.0) / f.cw));
    if (f.wrap) rv_build_wrap_index(f.s->index, f.cols);
}

// The wheel and the last frame's scrollbar drags, taken into the position in real pixels.
void rv_take_scroll_moves(ResponseViewerState* s, const Box* content) {
    for (int a = 0; a < 2; ++a) {
        double& real = a == 0 ? s->scroll_x : s->scroll_y;
        if (s->bar_drag[a] >= 0) {
            const double to = rv_scroll_real(s->axes[a], s->bar_drag[a]);
            s->bar_drag[a] = -1;
            // A held thumb writes its place again each frame; only a move of the view counts
            // as a scrollbar step.
            auto placed = [&](double v) { return std::clamp(std::round(v), 0.0, s->axes[a].max); };
            if (placed(to) != placed(real)) frame_time_note("response viewer scrollbar");
            real = to;
        } else if (content->scroll_offset[a] != s->proxy_written[a]) {
            real += content->scroll_offset[a] - s->proxy_written[a];
            frame_time_note("response viewer wheel");
        }
    }
}

// The content's size, the position clamped to it, the engine's scaled offsets, and the rows
// and columns in view.
void rv_place_scroll(RvDraw& d) {
    RvFrame& f = d.f;
    ResponseViewerState* s = f.s;
    const RvIndex& ix = s->index;
    const std::uint64_t rows = rv_row_count(ix, f.wrap);
    d.content_w = f.wrap
                      ? f.vw
                      : std::max(f.vw, f.pad_left + f.cw * static_cast<double>(ix.widest_columns) +
                                           d.pad_right);
    const double content_h = f.pad_top + f.lh * static_cast<double>(rows) + d.pad_bottom;
    s->axes[0] = rv_scroll_axis(d.content_w, f.vw);
    s->axes[1] = rv_scroll_axis(content_h, f.vh);
    Vec2f proxy{0, 0};
    for (int a = 0; a < 2; ++a) {
        double& real = a == 0 ? s->scroll_x : s->scroll_y;
        real = std::clamp(std::round(real), 0.0, s->axes[a].max);
        proxy[a] = rv_scroll_proxy(s->axes[a], real);
    }
    f.content->scroll_offset = proxy;
    ui_state.scroll_offsets[f.content->key] = proxy;
    s->proxy_written = proxy;
    f.proxy = proxy;
    f.sx = s->scroll_x;
    f.sy = s->scroll_y;
    d.vis = rv_visible_rows(rows, f.sy, f.pad_top, f.lh, f.vh);
    d.columns = rv_visible_columns(f.sx, f.pad_left, f.cw, f.vw);
}

// The rows in view, each with its selection highlight under it and its colours, inside the
// content box after the box that gives the scroll extent.
void rv_draw_rows(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    ResponseViewerState* s = f.s;
    RvIndex& ix = s->index;
    const bool wrap = f.wrap;
    const int t = f.tab_width;
    const std::string_view shown = f.text;
    push_parent(f.content, loc);
    ui_set_next_pref_width(size_px(static_cast<float>(s->axes[0].proxy_extent)), loc);
    ui_set_next_pref_height(size_px(static_cast<float>(s->axes[1].proxy_extent)), loc);
    ui_create_box_with_id(BoxFlags{}, rv_child_id(f.key, "rv_sizing"), loc);
    ui_push_text_color(d.text_color, loc);

    const Theme theme = state.config.theme;
    std::array<std::array<float, 4>, JSON_ROLE_COUNT> palette;
    for (int i = 0; i < JSON_ROLE_COUNT; ++i)
        palette[i] = json_role_color(static_cast<JsonRole>(i), theme);
    RvWalk walk;
    std::string scratch;
    std::vector<RvRowSpan> pieces;
    std::vector<TextAreaSyntaxSpan> colored;
    // The rows' colours of the last frame are taken over by the rows that still show.
    if (s->colour_rows_build != s->colors.build_id()) {
        s->colour_rows.clear();
        s->colour_rows_build = s->colors.build_id();
    }
    std::vector<ResponseViewerState::ColourRow> colour_rows;
    const std::string_view full = f.full;
    const std::uint32_t line_count = rv_line_count(ix);
    for (std::uint64_t row = d.vis.first; row <= d.vis.last; ++row) {
        const RvRowLine rl = rv_line_of_row(ix, row, wrap);
        const RvLine line = rv_line(ix, rl.line);
        // Relative to the viewport's top and left edges; whole pixels plus the column grid.
        const double y = f.pad_top + f.lh * static_cast<double>(row) - f.sy;
        const bool rtl = !wrap && rv_line_is_bidi(ix, shown, rl.line);
        RvSegment seg;
        std::string_view display;
        double x;
        if (rtl) {
            seg = {line.start, line.end, 0};
            display = shown.substr(line.start, line.end - line.start);
            x = f.pad_left - f.sx;
        } else {
            const std::int64_t first =
                wrap ? static_cast<std::int64_t>(rl.sub_row) * f.cols : d.columns.first;
            const std::int64_t end = wrap ? first + f.cols : d.columns.end;
            seg = rv_segment(ix, shown, rl.line, first, end, &walk);
            display = rv_display_slice(shown, seg.start, seg.end, seg.start_column, t, scratch);
            x = wrap ? f.pad_left + f.cw * static_cast<double>(seg.start_column - first)
                     : f.pad_left + f.cw * static_cast<double>(seg.start_column) - f.sx;
        }
        RvRowBox rb{row, rl.line, seg, display, x, y, rtl, line.end, rl.line + 1 == line_count};
        rv_row_highlight(f, rb, *d.o);
        colored.clear();
        if (!s->colors.empty()) {
            const std::vector<JsonSpan>& row_spans = row_colours(s, full, seg, colour_rows);
            rv_row_spans(row_spans, shown, seg, t, !rtl, pieces);
            for (const RvRowSpan& p : pieces)
                colored.push_back({p.start, p.end, palette[static_cast<int>(p.role)]});
        }
        BoxFlags rflags = Flag::DrawText | Flag::DisableTextTrunc;
        if (!rtl) rflags |= Flag::NoTextShapeCache;
        ui_set_next_fixed_x(static_cast<float>(f.proxy[0] + x), loc);
        ui_set_next_fixed_y(static_cast<float>(f.proxy[1] + y), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(1.0, f.vw - x + 2 * f.cw))),
                               loc);
        ui_set_next_pref_height(size_px(static_cast<float>(f.lh)), loc);
        Box* rowbox =
            ui_create_box_with_id(rflags, rv_child_id(f.key, row_id_text("rv_row_%llu", row)), loc);
        ui_box_equip_display_string(rowbox, display);
        if (!colored.empty()) ui_box_equip_text_color_spans(rowbox, colored);
    }
    s->colour_rows = std::move(colour_rows);
    ui_pop_text_color(loc);
    pop_parent();
}

// The numbers of the lines that start in view, in the gutter.
void rv_draw_line_numbers(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    const RvIndex& ix = f.s->index;
    push_parent(d.gutter, loc);
    Vec4f num = d.text_color;
    num[3] *= 0.45f;
    ui_push_text_color(num, loc);
    for (std::uint64_t row = d.vis.first; row <= d.vis.last; ++row) {
        const RvRowLine rl = rv_line_of_row(ix, row, f.wrap);
        if (rl.sub_row != 0) continue;
        const double y = f.pad_top + f.lh * static_cast<double>(row) - f.sy;
        ui_set_next_fixed_x(8, loc);
        ui_set_next_fixed_y(static_cast<float>(y), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(d.gutter_width - 16, 1.0))),
                               loc);
        ui_set_next_pref_height(size_px(static_cast<float>(f.lh)), loc);
        ui_set_next_text_align(TextAlign::Right, loc);
        Box* b = ui_create_box_with_id(Flag::DrawText,
                                       rv_child_id(f.key, row_id_text("rv_num_%llu", row)), loc);
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%u", rl.line + 1);
        ui_box_equip_display_string(b, std::string_view(digits, static_cast<std::size_t>(n)));
    }
    ui_pop_text_color(loc);
    pop_parent();
}

// Scrollbars, scaled by the proxy extent. A drag moves the content box's offset now; the rows
// were placed for the old one, so the drag is taken into the position next frame.
void rv_draw_scrollbars(const RvDraw& d) {
    const RvFrame& f = d.f;
    const UiSrcLoc loc = f.loc;
    Box* content = f.content;
    Vec4f bar_border = d.text_color;
    bar_border[3] = 0.35f;
    ui_set_next_fixed_x(static_cast<float>(d.gutter_width + f.vw - 8), loc);
    ui_set_next_fixed_y(0, loc);
    ui_set_next_pref_width(size_px(8), loc);
    ui_set_next_pref_height(size_px(static_cast<float>(f.vh)), loc);
    Box* vbar = ui_scrollbar_y_for(content, rv_child_id(f.key, "rv_vbar"), loc);
    if (vbar) {
        vbar->background_color = {0, 0, 0, 0};
        vbar->border_color = bar_border;
    }
    if (!f.wrap && d.content_w > f.vw + 1) {
        ui_set_next_fixed_x(static_cast<float>(d.gutter_width), loc);
        ui_set_next_fixed_y(static_cast<float>(f.vh - 8), loc);
        ui_set_next_pref_width(size_px(static_cast<float>(std::max(f.vw - 8, 1.0))), loc);
        ui_set_next_pref_height(size_px(8), loc);
        Box* hbar = ui_scrollbar_x_for(content, rv_child_id(f.key, "rv_hbar"), loc);
        if (hbar) {
            hbar->background_color = {0, 0, 0, 0};
            hbar->border_color = bar_border;
        }
    }
    ResponseViewerState* s = f.s;
    for (int a = 0; a < 2; ++a) {
        if (content->scroll_offset[a] != f.proxy[a]) {
            s->bar_drag[a] = content->scroll_offset[a];
            content->scroll_offset[a] = f.proxy[a];
            request_redraw();
        }
    }
}

}  // namespace tf

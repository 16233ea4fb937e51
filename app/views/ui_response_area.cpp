// Sections: tabs and their visibility; the header row; the body viewer; the headers table;
// the area; freeing.
#include "app/views/ui_response_area.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/actions/app_state.h"
#include "app/http/poll.h"
#include "app/logic/response_text.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/readonly_texts.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/ui_sidebar.h"
#include "app/views/ui_sse_events.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/tab_header.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "app/widgets/tooltips.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

std::string rid(const Ulid& id) {
    return u128_to_decimal(id.value);
}

}  // namespace

std::uint32_t response_tab_id(const Ulid& id, RequestResponseTab tab) {
    return fnv1a32(fmt::format("response_tab_{}_{}", rid(id), static_cast<int>(tab)));
}

std::uint32_t response_view_id(const Ulid& id, RequestResponseTab tab) {
    return fnv1a32(fmt::format("response_view_{}_{}", rid(id), static_cast<int>(tab)));
}

std::string response_headers_table_id(const Ulid& id) {
    return "resp_headers_" + rid(id);
}

// ---- Tabs and their visibility -----------------------------------------------------------

ResponseTabs response_tabs(const Request& request) {
    const Response& r = request.response;
    ResponseTabs t;
    t.event_stream = response_content_kind(r.headers) == ResponseContentKind::EventStream;
    t.first_visible = t.event_stream || !r.pretty_data.empty() || r.pretty_is_data;
    t.effective = request.active_response_tab;
    if (t.effective == RequestResponseTab::Pretty && !t.first_visible)
        t.effective = RequestResponseTab::Body;
    return t;
}

namespace {

void draw_response_tab(Request& request, RequestResponseTab tab, std::string_view label,
                       RequestResponseTab current, bool visible) {
    if (!visible) return;
    if (draw_tab_header(response_tab_id(request.id, tab), label, 35, tab == current).clicked())
        request.active_response_tab = tab;
}

// ---- The header row ----------------------------------------------------------------------

// A pill of its text's width; given a narrower `cut_width`, the text ends in an ellipsis
// there and shows whole as a tooltip.
void draw_response_stat_pill(std::string_view text,
                             ThemeColor text_color = ThemeColor::TextSecondary,
                             float cut_width = 0) {
    const bool cut = cut_width > 0;
    ui_set_next_pref_width(cut ? size_px(cut_width) : size_children());
    ui_set_next_pref_height(size_px(28));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(4);
    ui_set_next_padding({8, 0, 8, 0});
    BoxFlags flags = Flag::DrawBackground | Flag::DrawBorder;
    if (cut) flags = flags | Flag::ClipToBounds | Flag::MouseClickable;
    Box* pill = ui_create_box_with_id(flags, fnv1a32(text));
    push_parent(pill);
    ui_set_next_font_size(12);
    ui_set_next_font_weight(600);
    ui_set_next_text_color(theme_color(text_color));
    if (cut) {
        ui_text_shrinkable(text);
    } else {
        ui_text(text);
    }
    pop_parent();
    if (cut && ui_signal_from_box(pill).hovering()) draw_tooltip(text, 0, pill);
}

struct Elapsed {
    std::int64_t us = 0;
    std::int64_t bytes = 0;
};

Elapsed elapsed_of(const Request& request, const HttpLock& lock) {
    const Response& r = request.response;
    Elapsed e{r.time.total, r.size};
    if (request.status == RequestStatus::Running) {
        e.bytes = request_bytes_received(lock, request);
        if (const auto start = request_start_time(lock, request.id))
            e.us = std::max<std::int64_t>(engine_clock_ns() - *start, 0) / 1000;
    }
    return e;
}

// How much of the header row's right side shows, from everything to the least: the pills
// drop their "Time:" and "Size:", a failure pill shortens its reason (cut with an ellipsis,
// the whole of it in a tooltip), the check boxes drop their labels (shown as tooltips), the
// time pill goes, the failure pill shortens further, the size pill goes, and last the failure
// pill, so that the check boxes keep their place inside the window.
struct HeaderFit {
    bool pill_labels = true;
    bool checkbox_labels = true;
    bool time_pill = true;
    bool size_pill = true;
    // The failure pill's width; 0 with no failure or none shown. Below the pill's whole width
    // its reason ends in an ellipsis.
    float failure_width = 0;
    bool failure_cut = false;
};

float text_width(std::string_view text, FontSize size, float weight) {
    return wt_measure(text, size, weight, 1, ui_font_slot_of(ui_state.stacks.font.value()))[0];
}

// The row spans the main area, which is the window beside the sidebar and its divider.
float header_row_inner_width() {
    return std::max(ui_state.window_size[0] - sidebar_shown_width() - 1 - 24, 0.0f);
}

struct HeaderTexts {
    std::string time_full, time_value, size_full, size_value, code, failure;
    std::vector<std::string_view> tabs, checkboxes;
};

// A pill's width for `text`: the text at 12 px, weight 600, and 8 px on either side.
float pill_width(std::string_view text) {
    return text_width(text, 12, 600) + 16;
}

// A shortened failure pill is at least this wide while the time pill shows, then at least
// this narrow one, which still shows a few letters and the ellipsis.
constexpr float FAILURE_PILL_ROOMY = 160;
constexpr float FAILURE_PILL_LEAST = 64;

HeaderFit fit_header_row(const HeaderTexts& t, float width) {
    float tabs = 0;
    for (std::string_view label : t.tabs)
        tabs += text_width(label, 14, ui_state.stacks.font_weight.value()) + 24;
    const float code = t.code.empty() ? 0 : text_width(t.code, 14, 700) + 16;
    const float failure = t.failure.empty() ? 0 : pill_width(t.failure);
    float labels = 0;
    for (std::string_view label : t.checkboxes)
        labels += 10 + text_width(label, 14, ui_state.stacks.font_weight.value());
    const float boxes = static_cast<float>(t.checkboxes.size()) * (16 + 20);
    // At least this much space between the tabs and the rest.
    const float gap = 16;
    HeaderFit f;
    // Everything but the failure pill.
    auto needed = [&] {
        float w = tabs + gap + code + boxes + (f.checkbox_labels ? labels : 0);
        const float time = pill_width(f.pill_labels ? t.time_full : t.time_value);
        const float size = pill_width(f.pill_labels ? t.size_full : t.size_value);
        if (f.time_pill) w += time;
        if (f.size_pill) w += size + (f.time_pill ? 8 : 0);
        return w;
    };
    // True when the row fits with the failure pill at least `least` wide (or whole, when it
    // is narrower); the pill then takes what is left, up to its whole width.
    auto fits = [&](float least) {
        const float rest = needed();
        if (failure == 0) return rest <= width;
        const float pill_room = width - rest - 8;  // 8: the space after the pill
        if (pill_room < std::min(failure, least)) return false;
        f.failure_width = std::min(failure, pill_room);
        f.failure_cut = f.failure_width < failure;
        return true;
    };
    if (fits(failure)) return f;
    f.pill_labels = false;
    if (fits(failure)) return f;
    if (fits(FAILURE_PILL_ROOMY)) return f;
    f.checkbox_labels = false;
    if (fits(FAILURE_PILL_ROOMY)) return f;
    f.time_pill = false;
    if (fits(FAILURE_PILL_LEAST)) return f;
    f.size_pill = false;
    if (fits(FAILURE_PILL_LEAST)) return f;
    f.failure_width = 0;
    f.failure_cut = false;
    return f;
}

// A check box whose label shows only as a tooltip.
void draw_compact_checkbox(bool* value, std::string_view label, std::string_view id_part) {
    Box* row = ui_top_parent();
    draw_checkbox(value, id_part);
    Box* box = row ? row->last : nullptr;
    if (box && ui_signal_from_box(box).hovering()) draw_tooltip(label, 0, box);
}

void draw_header_row(Request& request, const ResponseTabs& tabs, const Elapsed& elapsed) {
    Response& r = request.response;
    const bool show_code = request.status != RequestStatus::Error && r.status_code != 0;
    const bool show_boxes = tabs.effective != RequestResponseTab::Headers;
    HeaderTexts t;
    t.time_value = response_time_text(elapsed.us);
    t.size_value = response_size_text(elapsed.bytes);
    t.time_full = log_sprintf(i18n_get("Time: %s"), t.time_value);
    t.size_full = log_sprintf(i18n_get("Size: %s"), t.size_value);
    if (show_code) t.code = std::to_string(r.status_code);
    if (request.status == RequestStatus::Error) t.failure = r.failure;
    const std::string_view first_label = i18n_get(tabs.event_stream ? "SSE" : "Pretty");
    if (tabs.first_visible) t.tabs.push_back(first_label);
    t.tabs.push_back(i18n_get("Raw"));
    t.tabs.push_back(i18n_get("Headers"));
    const std::string_view escaped_label = i18n_get("Show escaped unicode");
    const std::string_view wrap_label = i18n_get("Wrap");
    if (show_boxes) {
        if (r.has_escaped_unicode) t.checkboxes.push_back(escaped_label);
        t.checkboxes.push_back(wrap_label);
    }
    const HeaderFit fit = fit_header_row(t, header_row_inner_width());

    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_px(36));
    ui_set_next_align_y(Align::Center);
    ui_set_next_padding({12, 0, 12, 0});
    ui_set_next_flags(Flag::ClipToBounds);
    ui_row(fnv1a32("response_header_row_" + rid(request.id)));
    draw_response_tab(request, RequestResponseTab::Pretty, first_label, tabs.effective,
                      tabs.first_visible);
    draw_response_tab(request, RequestResponseTab::Body, i18n_get("Raw"), tabs.effective, true);
    draw_response_tab(request, RequestResponseTab::Headers, i18n_get("Headers"), tabs.effective,
                      true);
    ui_spacer(size_pct(1));
    if (show_code) {
        const bool ok = r.status_code >= 200 && r.status_code < 400;
        ui_set_next_font_weight(700);
        ui_set_next_text_color(theme_color(ok ? ThemeColor::AccentText : ThemeColor::Error));
        ui_text_sized(t.code, 14);
        ui_spacer(size_px(16));
    }
    if (fit.failure_width > 0) {
        // A failed transfer says why where the status is, not only in the body.
        draw_response_stat_pill(t.failure, ThemeColor::Error,
                                fit.failure_cut ? fit.failure_width : 0);
        ui_spacer(size_px(8));
    }
    if (fit.time_pill) draw_response_stat_pill(fit.pill_labels ? t.time_full : t.time_value);
    if (fit.time_pill && fit.size_pill) ui_spacer(size_px(8));
    if (fit.size_pill) draw_response_stat_pill(fit.pill_labels ? t.size_full : t.size_value);
    if (show_boxes) {
        if (r.has_escaped_unicode) {
            ui_spacer(size_px(16));
            if (fit.checkbox_labels) {
                draw_checkbox(&r.show_escaped_unicode,
                              fmt::format("{}###response_show_escaped_unicode", escaped_label));
            } else {
                draw_compact_checkbox(&r.show_escaped_unicode, escaped_label,
                                      "###response_show_escaped_unicode");
            }
        }
        ui_spacer(size_px(16));
        if (fit.checkbox_labels) {
            draw_checkbox(&r.wrap, fmt::format("{}###response_wrap", wrap_label));
        } else {
            draw_compact_checkbox(&r.wrap, wrap_label, "###response_wrap");
        }
    }
    pop_parent();
}

// ---- The body viewer ---------------------------------------------------------------------

void draw_body_viewer(Request& request, std::int64_t tab_serial, const ResponseTabs& tabs) {
    const Response& r = request.response;
    const bool escaped = r.has_escaped_unicode && r.show_escaped_unicode;
    // The pretty text is shared with the viewer's worker; the others are not.
    const SharedText* shared = nullptr;
    const std::string* text = nullptr;
    if (tabs.effective == RequestResponseTab::Pretty) {
        if (escaped) {
            text = &r.raw_pretty_data;
        } else if (r.pretty_is_data) {
            text = &r.data;
        } else {
            shared = &r.pretty_data;
        }
    } else {
        text = escaped ? &r.raw_data : &r.data;
    }
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_font(editor_mono_font());
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_padding({8, 8, 8, 8});
    ResponseViewerOptions options;
    options.wrap = r.wrap;
    options.show_line_numbers = true;
    options.color_json = tabs.effective == RequestResponseTab::Pretty &&
                         response_content_kind(r.headers) == ResponseContentKind::Json;
    options.highlight_color = theme_color(ThemeColor::Selection);
    options.generation = r.generation;
    options.owner = tab_serial;
    const std::uint32_t key = response_view_id(request.id, tabs.effective);
    if (shared) {
        draw_response_viewer(key, *shared, options);
    } else {
        draw_response_viewer(key, text, options);
    }
}

// ---- The headers table -------------------------------------------------------------------

struct ResponseHeaderCellContext {
    std::string_view table_id;
    const std::vector<ResponseHeader>* headers = nullptr;
    bool over_plaintext = false;
    const Request* request = nullptr;
    std::int64_t tab_serial = 0;
};

void draw_response_header_cell(void* data, std::int64_t row, std::int64_t column, float width,
                               ThemeRgba background) {
    const auto& ctx = *static_cast<const ResponseHeaderCellContext*>(data);
    const ResponseHeader& header = (*ctx.headers)[static_cast<std::size_t>(row)];
    ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_align_y(Align::Center);
    ui_set_next_background_color(background);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({12, 0, 12, 0});
    Box* cell = ui_create_box_with_id(Flag::DrawBackground | Flag::ClipToBounds,
                                      ui_id_parts(fnv1a32(ctx.table_id), "cell", row, column));
    push_parent(cell);
    if (column == 0) {
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        ui_text_sized(sse_event_preview(header.key), 14);
        if (ctx.over_plaintext && header.key == "set-cookie" &&
            set_cookie_is_secure(header.value)) {
            ui_spacer(size_px(4));
            draw_warning_icon(fmt::format("{}_cookiewarn_{}", ctx.table_id, row),
                              i18n_get("This cookie was not stored: it is marked Secure, and the "
                                       "response came over plaintext HTTP. Send the request over "
                                       "https:// to keep it."));
        }
    } else {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        ui_set_next_padding({0, 11, 0, 0});
        ui_set_next_background_color(TRANSPARENT_COLOR);
        const TextAreaResult r =
            draw_readonly_text(ui_id_parts(fnv1a32(ctx.table_id), "value", row), header.value,
                               {ctx.tab_serial, ctx.request->response.generation});
        for (Box* sel : r.selection_boxes)
            sel->background_color = theme_color(ThemeColor::Selection);
    }
    pop_parent();
}

void draw_response_headers(Request& request, std::int64_t tab_serial) {
    const Response& r = request.response;
    const std::string table_id = response_headers_table_id(request.id);
    const std::array<TableColumn, 2> columns = {TableColumn{i18n_get("Header"), 0},
                                                TableColumn{i18n_get("Value"), 0}};
    ResponseHeaderCellContext ctx{table_id, &r.headers, r.over_plaintext, &request, tab_serial};

    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_row();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_layout_axis(Axis::Y);
    Box* scroll = ui_create_box_with_id(Flag::ScrollableY | Flag::ClipToBounds,
                                        fnv1a32(table_id + "_scroll"));
    push_parent(scroll);
    // Only the rows in view (from the last layout's viewport) are built: a response may have
    // many thousands of headers.
    double view_height = ui_state.window_size[1];
    Rect view;
    if (ui_box_rect_by_key(scroll->key, &view)) view_height = view.y1 - view.y0;
    const double top = scroll->scroll_offset[1];
    const TableRowRange range = table_rows_in_view(r.headers.size(), true, top, top + view_height);
    draw_table_rows(table_id, columns, r.headers.size(), range, draw_response_header_cell, &ctx,
                    true);
    if (r.headers.empty()) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_set_next_align_x(Align::Center);
        ui_column();
        ui_spacer(size_px(16));
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_text_sized(i18n_get("No response headers"), 14);
        pop_parent();
    }
    pop_parent();
    ui_spacer(size_px(4));
    SCROLLBAR_V(scroll, fnv1a32(table_id + "_scrollbar"));
    ui_spacer(size_px(2));
    pop_parent();
}

}  // namespace

// ---- The area ----------------------------------------------------------------------------

void draw_request_response(Request& request, std::int64_t tab_serial) {
    // A finished response is the main thread's; a running one (an event stream) is read and
    // drawn with the lock held, so the poll thread appends between frames, never during one.
    HttpLock lock = http_lock();
    const Elapsed elapsed = elapsed_of(request, lock);
    if (request.status != RequestStatus::Running) lock.unlock();

    const ResponseTabs tabs = response_tabs(request);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_column(fnv1a32("response_area_" + rid(request.id)));
    draw_header_row(request, tabs, elapsed);
    BORDER_H();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_column();
    if (tabs.effective == RequestResponseTab::Headers) {
        draw_response_headers(request, tab_serial);
    } else if (tabs.effective == RequestResponseTab::Pretty && tabs.event_stream) {
        draw_sse_pretty_events(request, tab_serial);
    } else {
        draw_body_viewer(request, tab_serial, tabs);
    }
    pop_parent();
    pop_parent();
}

// ---- Freeing -----------------------------------------------------------------------------

void response_views_free_owner(std::int64_t owner) {
    response_viewers_free_owner(owner);
    readonly_texts_free_owner(owner);
    sse_events_free_owner(owner);
}

void response_views_free_all() {
    response_viewers_free_all();
    readonly_texts_free_all();
    sse_events_free_all();
}

}  // namespace tf

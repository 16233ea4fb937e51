#include "app/views/request_tab.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/request_send.h"
#include "app/actions/session_schedule.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/model/i18n.h"
#include "app/views/curl_dialog.h"
#include "app/views/request_auth_tab.h"
#include "app/views/request_body_tab.h"
#include "app/views/request_docs_tab.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_headers_tab.h"
#include "app/views/request_params_tab.h"
#include "app/views/ui_response_area.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/url_input.h"
#include "app/widgets/buttons.h"
#include "app/widgets/spinner.h"
#include "app/widgets/tab_header.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

constexpr std::array<std::string_view, 5> OPTIONS_TABS = {"Parameters", "Body", "Authorization",
                                                          "Headers", "Docs"};

// What the poll thread may change, read under its lock.
struct RunState {
    RequestStatus status = RequestStatus::Initial;
    bool cancel_requested = false;
    bool event_stream = false;
};

RunState read_run_state(const Request& request) {
    const HttpLock lock = http_lock();
    RunState s;
    s.status = request.status;
    s.cancel_requested = request.cancel_requested;
    s.event_stream =
        s.status == RequestStatus::Running &&
        response_content_kind(request.response.headers) == ResponseContentKind::EventStream;
    return s;
}

}  // namespace

void request_tab_send(Request& request) {
    std::string refusal;
    if (send_request_tab(request, &refusal)) {
        sse_event_reset_expanded(request.id);
    } else if (!refusal.empty()) {
        request_editor_error(std::move(refusal));
    }
}

namespace {

void cancel(Request& request) {
    request_cancel(request);
    request_redraw();
}

void draw_action_buttons(Request& request, const RunState& run, const std::string& id) {
    ui_spacer(size_px(16));
    if (run.status == RequestStatus::Running) {
        if (draw_button_with_box(fmt::format("{}###request_cancel_{}", i18n_get("Cancel"), id),
                                 ButtonVariant::SecondaryColored, ButtonSize::Medium,
                                 !run.cancel_requested)
                .clicked)
            cancel(request);
    } else {
        if (draw_button_with_box(fmt::format("{}###request_send_{}", i18n_get("Send"), id),
                                 ButtonVariant::Primary, ButtonSize::Medium, !request.url.empty())
                .clicked)
            request_tab_send(request);
    }
    ui_spacer(size_px(8));
    if (draw_icon_button(ICON::Code, 24, ButtonVariant::SecondaryGrey, IconButtonSize::Small,
                         i18n_get("Show cURL command")))
        open_curl_command_dialog(request);
}

void draw_options_strip(Request& request) {
    const int clicked =
        draw_options_tabs(OPTIONS_TABS, static_cast<std::size_t>(request.active_options_tab));
    ui_keep_whole(ui_top_parent()->last);
    if (clicked >= 0) {
        request.active_options_tab = static_cast<RequestOptionsTab>(clicked);
        request_reveal_controls(request);
    }
}

void draw_options_content(Request& request) {
    switch (request.active_options_tab) {
        case RequestOptionsTab::Parameters:
            draw_request_parameters_tab(request);
            break;
        case RequestOptionsTab::Body:
            draw_request_body_tab(request);
            break;
        case RequestOptionsTab::Authorization:
            draw_request_authorization_tab(request);
            break;
        case RequestOptionsTab::Headers:
            draw_request_headers_tab(request);
            break;
        case RequestOptionsTab::Docs:
            sync_desc_builder(request);
            draw_request_description_tab(request);
            break;
    }
}

void centred_column() {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_column();
}

void draw_waiting() {
    centred_column();
    draw_loading_spinner();
    ui_spacer(size_px(16));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_set_next_text_align(TextAlign::Center);
    ui_text_sized(i18n_get("Waiting for response…"), 14);
    pop_parent();
}

void draw_empty_response() {
    centred_column();
    ui_set_next_pref_width(size_px(56));
    ui_set_next_pref_height(size_px(56));
    ui_set_next_background_color(theme_color(ThemeColor::Panel));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_radius(9999);
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder, fnv1a32("response_badge"));
    push_parent(ui_top_parent()->last);
    ui_set_next_font_weight(700);
    ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    ui_text_sized("{}", 18);
    pop_parent();
    ui_spacer(size_px(16));
    ui_set_next_font_weight(700);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text_sized(i18n_get("Response"), 16);
    ui_spacer(size_px(16));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(i18n_get("Send a request to get a response"), 14);
    pop_parent();
}

void draw_response_half(Request& request, std::int64_t tab_serial, const RunState& run) {
    switch (run.status) {
        case RequestStatus::Success:
        case RequestStatus::Error:
            draw_request_response(request, tab_serial);
            break;
        case RequestStatus::Running:
            // Frames keep coming while the poll thread fills the response.
            request_redraw();
            if (run.event_stream) {
                draw_request_response(request, tab_serial);
            } else {
                draw_waiting();
            }
            break;
        case RequestStatus::Initial:
            draw_empty_response();
            break;
    }
}

// The request half's scroll column keeps this much room above and below its content.
constexpr float REQUEST_HALF_PADDING = 24;
// How often a reveal looks at the layout before it gives up.
constexpr int REVEAL_LOOKS = 4;

// The room below the content a reveal added is of no more use.
void drop_tail(const Request& request) {
    if (request_editor.tail_of != request.id) return;
    request_editor.tail_of.reset();
    request_editor.tail = 0;
}

// Brings the controls a reveal asked for into view before the request half is built: those
// the options tab's content named in the last frame (all of that content when it named none),
// inside the request half's scroll column less its paddings. The request half grows first, as
// far as request_half_most; what is still missing is scrolled, keeping the first control's top
// in view where not all of them fit. It looks again at the layout that shows the change,
// until nothing is left to do.
void reveal_chosen_controls(Request& request) {
    RequestEditorState& ed = request_editor;
    ControlsReveal& r = ed.reveal;
    if (r.of != request.id) return;
    const std::uint64_t frame = ui_state.frame_counter;
    if (frame < r.from_frame || r.drawn_frame + 1 != frame || !r.scroll || !r.content ||
        !r.url_row) {
        request_redraw();  // the next frame looks
        return;
    }
    if (r.looks-- <= 0) {
        r.of.reset();
        return;
    }
    const Rect area = r.scroll->rect;
    float top = r.content->rect.y0;
    float bottom = r.content->rect.y1;
    if (!r.marks.empty()) {
        top = std::numeric_limits<float>::max();
        bottom = std::numeric_limits<float>::lowest();
        for (const RevealMark& m : r.marks) {
            const Rect b = m.box->rect;
            top = std::min(top, m.last > 0 ? std::max(b.y0, b.y1 - m.last) : b.y0);
            bottom = std::max(bottom, m.least > 0 ? std::min(b.y1, b.y0 + m.least) : b.y1);
        }
    }
    // Grows only: a request half the user made taller stays as it is.
    const float shown_bottom = area.y1 - REQUEST_HALF_PADDING;
    const float grow = std::clamp(bottom - shown_bottom, 0.0f,
                                  std::max(ed.request_half_most - request.height, 0.0f));
    // The content moves up by at least `low` to show the bottom, by at most `high` to keep
    // the top; the top wins where both do not fit.
    const float low = bottom - (shown_bottom + grow);
    const float high = top - (area.y0 + REQUEST_HALF_PADDING);
    float by = 0;
    if (low > high) {
        by = high;
    } else if (low > 0) {
        by = low;
    } else if (high < 0) {
        by = high;
    }
    const float offset = r.scroll->scroll_offset[1];
    if (r.opened) {
        by = std::min(by, 0.0f);  // a tab just shown keeps its URL row
    } else {
        // The rows kept whole (the URL row, the options strip, titles, table rows) show whole
        // or not at all, never as a strip with half a Send button, as far as the controls
        // still show (the rule every scroll that follows the focus keeps).
        std::vector<Vec2f> rows;
        ui_kept_whole_rows(r.scroll, rows);
        const float to = ui_whole_rows_offset(rows, offset + by, offset + std::min(low, high),
                                              offset + high, area.y1 - area.y0 + grow);
        if (to > offset + by + 0.5f) {
            // Where the content ends too soon to scroll that far, room below it lets it.
            const float most = std::max(
                r.scroll->content_size[1] - (area.y1 - area.y0 + grow - 2 * REQUEST_HALF_PADDING),
                0.0f);
            if (to > most) {
                ed.tail_of = request.id;
                ed.tail += std::ceil(to - most);
            }
        }
        by = to - offset;
    }
    by = std::max(by, -offset);
    if (grow < 0.5f && std::abs(by) < 0.5f) {
        r.of.reset();
        return;
    }
    request.height += grow;
    ui_state.scroll_offsets[r.scroll->key] = {r.scroll->scroll_offset[0], offset + by};
    r.from_frame = frame + 1;
    request_redraw();
}

// A tab whose content is still being read: only that it is opening, nothing to edit yet.
void draw_opening(const Request& request) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_column(fnv1a32("request_opening_" + u128_to_decimal(request.id.value)));
    draw_loading_spinner();
    ui_spacer(size_px(16));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_set_next_text_align(TextAlign::Center);
    ui_text_sized(i18n_get("Opening request…"), 14);
    pop_parent();
    // The spinner turns until the content is in.
    request_redraw();
}

void draw_main_area(Request& request, std::int64_t tab_serial, float available) {
    if (request.content_loading) {
        draw_opening(request);
        return;
    }
    const std::string id = u128_to_decimal(request.id.value);
    // A tab shown for the first time shows from its URL row down, whatever offset an earlier
    // tab of the same request left.
    const bool first_shown = request.height == 0;
    if (first_shown) {
        request.height = 0.5f * available;
        request_reveal_controls(request);  // what the tab opens with shows, too, if it fits
        request_editor.reveal.opened = true;
    }
    const RunState run = read_run_state(request);
    // A reveal asked for by a request no longer shown is dropped.
    ControlsReveal& reveal = request_editor.reveal;
    if (reveal.of && reveal.of != request.id) reveal.of.reset();
    request_editor.request_half_most = std::max(available - 1 - RESPONSE_HALF_ROOM, 1.0f);
    reveal_chosen_controls(request);
    reveal.marks.clear();
    reveal.drawn_frame = ui_state.frame_counter;

    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_column(fnv1a32("request_area_" + id));
    // The request half.
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(request.height));
    ui_row(fnv1a32("request_half_" + id));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_padding({24, 24, 12, 24});
    Box* scroll = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY,
                                        fnv1a32("request_scroll_" + id));
    reveal.scroll = scroll;
    std::optional<Ulid>& show_url_row = request_editor.show_url_row;
    if (show_url_row && *show_url_row != request.id) show_url_row.reset();
    if (first_shown || (show_url_row && scroll->scroll_offset[1] > REQUEST_HALF_PADDING)) {
        ui_set_scroll_offset_y(scroll, 0);
        drop_tail(request);
    }
    show_url_row.reset();
    push_parent(scroll);
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_set_next_flags(Flag::MouseHoverable);
    Box* url_row = ui_row(fnv1a32("url_row_" + id));
    request_editor.url_row_key = url_row->key;
    reveal.url_row = url_row;
    // A scroll that follows the caret shows the URL row whole or not at all.
    ui_keep_whole(url_row);
    const TextInputResult url = draw_url_text_input(request);
    draw_action_buttons(request, run, id);
    pop_parent();
    if (url.submitted && !run.cancel_requested) {
        if (run.status == RequestStatus::Running) {
            cancel(request);
        } else {
            request_tab_send(request);  // Enter sends even an empty URL, which fails with a message
        }
    }
    ui_spacer(size_px(10));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_column();
    draw_options_strip(request);
    BORDER_H();
    ui_spacer(size_px(10));
    // The options tab's content, in a column of its own: a reveal shows it from its top.
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    reveal.content = ui_column(fnv1a32("request_options_content_" + id));
    draw_options_content(request);
    pop_parent();
    pop_parent();
    if (request_editor.tail_of == request.id) ui_spacer(size_px(request_editor.tail));
    pop_parent();  // scroll column
    ui_spacer(size_px(4));
    ui_set_next_pref_width(size_px(6));
    ui_set_next_pref_height(size_pct(1.0f));
    if (Box* bar = ui_scrollbar_y_for(scroll, REQUEST_SCROLLBAR_ID)) {
        bar->background_color = TRANSPARENT_COLOR;
        bar->border_color = theme_color(ThemeColor::Border);
        bar->border_radius = 8;
    }
    ui_spacer(size_px(2));
    pop_parent();  // request half
    // The divider.
    ui_set_next_background_color(theme_color(ThemeColor::Border));
    const SplitDivider divider = ui_split_divider(Axis::Y, &request.height, 1, available, 5);
    if (divider.grab) {
        ui_box_set_hover_cursor(divider.grab, CursorKind::RESIZE_NS);
        const Signal gs = ui_signal_from_box(divider.grab);
        if (gs.hovering() || gs.active()) {
            if (divider.line) divider.line->background_color = theme_color(ThemeColor::Accent);
        }
        // A drag keeps the resize cursor when the pointer leaves the grab.
        if (gs.active()) engine.cursor_kind = CursorKind::RESIZE_NS;
    }
    // The response half.
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f, 0));
    ui_column(fnv1a32("response_half_" + id));
    draw_response_half(request, tab_serial, run);
    pop_parent();
    pop_parent();
}

}  // namespace

int draw_options_tabs(std::span<const std::string_view> names, std::size_t active) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(40));
    ui_row();
    int clicked = -1;
    for (std::size_t t = 0; t < names.size(); ++t) {
        if (draw_tab_header(fnv1a32(names[t]), names[t], 39, t == active).clicked())
            clicked = static_cast<int>(t);
    }
    pop_parent();
    return clicked;
}

std::optional<float> measure_body_content_height(const Request& request, Box* editor) {
    if (!editor) return std::nullopt;
    for (Box* b = editor->parent; b; b = b->parent) {
        if (b->flags.has(Flag::ScrollableY)) {
            if (b->scroll_offset[1] != 0) return std::nullopt;
            break;
        }
    }
    Rect e, u;
    if (!ui_target_rect(editor->key, &e) || !ui_target_rect(request_editor.url_row_key, &u))
        return std::nullopt;
    return request.height - 48 + (u.y0 - e.y0);
}

void request_reveal_controls(const Request& request, bool later) {
    ControlsReveal& r = request_editor.reveal;
    r.of = request.id;
    r.opened = false;
    r.added_row = false;
    drop_tail(request);
    r.from_frame = ui_state.frame_counter + (later ? 2 : 1);
    r.looks = REVEAL_LOOKS;
    request_redraw();
}

void request_reveal_added_row(const Request& request) {
    request_reveal_controls(request, true);  // the new row shows from the next frame on
    request_editor.reveal.added_row = true;
}

void request_show_url_row(const Request& request) {
    request_editor.show_url_row = request.id;
    if (request_editor.reveal.of == request.id) request_editor.reveal.of.reset();
    request_redraw();
}

void request_reveal_mark(const Request& request, const Box* box, float least) {
    ControlsReveal& r = request_editor.reveal;
    if (box && r.of == request.id) r.marks.push_back({box, least});
}

bool draw_request_add_new(const Request& request, std::string_view id) {
    const ButtonWithBox add =
        draw_button_with_box(fmt::format("{}###{}", i18n_get("Add New"), id),
                             ButtonVariant::LinkColored, ButtonSize::Small, true, ICON::Plus);
    // A scroll that follows the focus shows the button whole or not at all.
    ui_keep_whole(add.box);
    request_reveal_mark(request, add.box);
    if (add.clicked) request_reveal_added_row(request);
    return add.clicked;
}

void request_reveal_bulk_text(const Request& request, const Box* area, float last_line_room) {
    // After "Add New" the row just added is the text's last line, which the area shows at its
    // bottom from then on: that part of it, with the button.
    if (request_editor.reveal.added_row) {
        ControlsReveal& r = request_editor.reveal;
        if (area && r.of == request.id) r.marks.push_back({area, 0, last_line_room});
        return;
    }
    request_reveal_mark(request, area);
}

void request_reveal_table(const Request& request, const Box* table) {
    if (!table) return;
    const Box* mark = table;
    // The row just added is the table's last one: the last child made of cells.
    if (request_editor.reveal.added_row) {
        for (const Box* c = table->last; c; c = c->prev) {
            if (c->first) {
                mark = c;
                break;
            }
        }
    }
    request_reveal_mark(request, mark);
}

void draw_loading_spinner() {
    draw_spinner(SPINNER_ID, 40);
}

void draw_request_main_area(Request& request, std::int64_t tab_serial) {
    draw_main_area(request, tab_serial, ui_state.window_size[1] - REQUEST_AREA_CHROME);
}

void draw_request_tab(Request& request, std::int64_t tab_serial, const Rect& area) {
    ui_set_next_fixed_x(area.x0);
    ui_set_next_fixed_y(area.y0);
    ui_set_next_pref_width(size_px(area.x1 - area.x0));
    ui_set_next_pref_height(size_px(area.y1 - area.y0));
    ui_set_next_layout_axis(Axis::Y);
    Box* box = ui_create_box_with_id(Flag::FloatingX | Flag::FloatingY,
                                     fnv1a32("request_tab_" + u128_to_decimal(request.id.value)));
    push_parent(box);
    draw_main_area(request, tab_serial, area.y1 - area.y0);
    pop_parent();
}

}  // namespace tf

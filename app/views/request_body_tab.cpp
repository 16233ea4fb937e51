/*
 * Draws the Body tab of a request: a wrapping row of type radios, then the message, text editor,
 * form table or file chooser that belongs to the chosen type. The text types share one editor
 * working directly on `request.body.text`. For JSON, a lexer kept per request in a small cache
 * advances within a budget on each frame, requests redraws until it is done, and supplies the
 * colours and the error mark. Edits must be reported to that lexer before it is refreshed, or its
 * progress is thrown away. Measured heights are stored on the request and size the next frame.
 */
#include "app/views/request_body_tab.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/format_body.h"
#include "app/actions/request_edit.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tab_body_texts.h"
#include "app/logic/json_colors.h"
#include "app/model/i18n.h"
#include "app/model/request_body.h"
#include "app/views/env_var_marks.h"
#include "app/views/kv_table.h"
#include "app/views/multipart_table.h"
#include "app/views/request_id_text.h"
#include "app/views/request_tab.h"
#include "app/views/ui_sidebar.h"
#include "app/widgets/buttons.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "base/background_release.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/platform/dialogs.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// How many bodies keep their colours when several request tabs show JSON.
constexpr std::size_t BODY_COLOR_CACHES = 4;
// Before the editor was laid out once, the colours of this much of the text's start.
constexpr std::size_t FIRST_FRAME_BYTES = 64 * 1024;
// The edge of the JSON error tooltip.
constexpr Vec4f JSON_ERROR_EDGE = {0.941176f, 0.266667f, 0.219608f, 1.0f};

// Indexed by the numeric value of BodyType: draw_type_radios casts its loop index to the enum, so
// both must keep the same order. A type without a label here gets no radio.
constexpr std::array<std::string_view, 8> BODY_TYPE_LABELS = {i18n_noop("None"),
                                                              i18n_noop("Text"),
                                                              i18n_noop("JSON"),
                                                              i18n_noop("HTML"),
                                                              i18n_noop("XML"),
                                                              i18n_noop("multipart/form-data"),
                                                              i18n_noop("x-www-form-urlencoded"),
                                                              i18n_noop("File")};

// Indexed by JsonErrorKind through json_error_message; the empty first entry keeps the later
// messages at their kinds' positions.
constexpr std::array<std::string_view, 14> JSON_ERROR_MESSAGES = {
    "",
    "Illegal character",
    "Invalid number",
    "Unterminated string",
    "Invalid string escape",
    "Invalid literal (expected true, false, or null)",
    "Expected a value",
    "Expected a value or \"]\"",
    "Expected a quoted string as the object key",
    "Expected ':' after the object key",
    "Expected ',' or '}'",
    "Expected ',' or ']'",
    "Trailing comma",
    "Unexpected content after the top-level value"};

// The colours' note of the text they were last told about (never 0).
std::uint64_t text_note(std::string_view text) {
    // Setting the lowest bit leaves 0 free to mean "not lexed yet" in `syntax_sig`. It also makes
    // neighbouring signatures equal, 6 and 7 both giving 7, which is one reason `text_version` is
    // compared as well.
    return ui_text_area_signature(text) | 1;
}

// `error.start` is an offset into the whole body text, from which line and column are worked out.
// When ui_tooltip returns false nothing was pushed, hence the return without a pop.
void draw_json_error_tooltip(const Request& request, const JsonErrorRecord& error, Box* anchor) {
    const TextLineColumn at = text_line_column(request.body.text, error.start);
    ui_set_next_background_color(theme_color(ThemeColor::Panel));
    ui_set_next_border_color(JSON_ERROR_EDGE);
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(6);
    ui_set_next_padding({10, 8, 10, 8});
    ui_set_next_flags(Flag::DrawBorder);
    if (!ui_tooltip(fnv1a32("body_json_tip_" + request_id_text(request)), anchor)) return;
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_column();
    ui_set_next_font(editor_mono_font());
    ui_set_next_text_color(theme_color(ThemeColor::Error));
    ui_text_sized(json_error_message(error.kind), 12);
    ui_spacer(size_px(4));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(log_sprintf(i18n_get("Line %d, Column %d"), at.line, at.column), 14);
    pop_parent();
    pop_parent();
}

void draw_type_radios(Request& request) {
    // The width the radios may use: the window less the sidebar and 49 pixels. A window of 1000
    // with a sidebar of 250 leaves 701.
    const float available = ui_state.window_size[0] - sidebar_shown_width() - 1 - 12 - 36;
    UiTextEngine* te = ui_text_engine();
    const int slot = ui_font_slot_of(ui_state.stacks.font.value());
    int row_number = 0;
    // Leaves the new row open as the parent; the caller closes it with pop_parent before the next
    // row and once after the loop. The counter gives each row its own id.
    auto open_row = [&] {
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        // A scroll that follows the caret shows each row of types whole or not at all.
        ui_keep_whole(ui_row(
            fnv1a32(fmt::format("body_type_row_{}_{}", request_id_text(request), row_number++))));
    };
    float x = 0;
    for (std::size_t t = 0; t < BODY_TYPE_LABELS.size(); ++t) {
        const std::string_view label = i18n_get(BODY_TYPE_LABELS[t]);
        // 22 pixels besides the label, whose measured width counts for at most 400. Without a text
        // engine the label counts as nothing.
        float w = 22;
        if (te) w += std::min(te->measure(label, 14, 400, 1, slot)[0], 400.0f);
        if (t == 0) {
            open_row();
        } else {
            x += 24;
            // `x` is where the radio would start, gap included. With 300 available, a row filled
            // to 200 and a radio of 80, 224 + 80 is 304, so it moves to a new row. A radio that
            // starts a row is not tested again, so one wider than the space still gets drawn.
            if (x + w > available) {
                // The row is closed first so that the spacer lands in the column, between the two
                // rows, and not at the end of the old one.
                pop_parent();
                ui_spacer(size_px(16));
                open_row();
                x = 0;
            } else {
                ui_spacer(size_px(24));
            }
        }
        const auto type = static_cast<BodyType>(t);
        if (draw_radio_button(fmt::format("{}###body_type_{}", label, t),
                              request.body.type == type)) {
            // Only the type is assigned; the text, the form rows and the file path are left in
            // place for a switch back. The radios are drawn before the body, so the new type's
            // body appears in this frame.
            request.body.type = type;
            request_mark_edited(request);
            request_reveal_controls(request);
        }
        x += w;
    }
    pop_parent();
}

// Centres the message in a row as high as the last measured content height, but never lower than
// the text itself.
void draw_none_body(Request& request) {
    const std::string_view message = i18n_get("No body will be sent with the request.");
    float h = 16;
    if (UiTextEngine* te = ui_text_engine())
        h = te->measure(message, 12, 400, 1, ui_font_slot_of(ui_state.stacks.font.value()))[1];
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(std::max(request.body_content_height, h)));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_flags(Flag::MouseHoverable);
    Box* row = ui_row(fnv1a32("body_none_" + request_id_text(request)));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(message, 12);
    request_reveal_mark(request, row->last);
    pop_parent();
    // Without a measurement the previous height is kept. The row has already been sized, so a new
    // value shows on the next frame.
    if (auto h2 = measure_body_content_height(request, row)) request.body_content_height = *h2;
}

void draw_add_new_form_field(Request& request) {
    if (draw_request_add_new(request, "body_add_" + request_id_text(request)))
        add_form_field(request);
}

void draw_urlencoded_body(Request& request) {
    auto& rows = request.body.structured;
    if (!rows.empty()) {
        std::vector<KvTableRow> kv;
        kv.reserve(rows.size());
        // The table receives pointers to each key and value and edits the form fields in place.
        // `rows` must therefore not grow or shrink until the table has been drawn.
        for (FormField& f : rows) kv.push_back({f.id, &f.key, &f.value, f.disabled, {}});
        const KvTableResult r =
            draw_kv_table("body_form_" + request_id_text(request), kv, false, {});
        request_reveal_table(request, ui_top_parent()->last);
        if (r.changed) request_mark_edited(request);
        // The result's indices refer to the rows as they were drawn, and a negative one means no
        // such action.
        if (r.toggled_index >= 0) {
            rows[static_cast<std::size_t>(r.toggled_index)].disabled =
                !rows[static_cast<std::size_t>(r.toggled_index)].disabled;
            request_mark_edited(request);
        }
        // Deletion comes last: it shifts the later rows, so a toggle handled after it could hit
        // the wrong one.
        if (r.deleted_index >= 0) remove_form_field(request, r.deleted_index);
        ui_spacer(size_px(10));
    }
    // Outside the check for rows, so an empty form still offers a way to add its first field.
    draw_add_new_form_field(request);
}

// An empty `binary_path` stands for no file chosen. Otherwise the path is shown in a chip whose
// close glyph clears it.
void draw_file_body(Request& request) {
    const std::string id = request_id_text(request);
    if (!request.body.binary_path.empty()) {
        ui_set_next_pref_width(size_children());
        ui_set_next_pref_height(size_children());
        ui_set_next_background_color(theme_color(ThemeColor::Panel));
        ui_set_next_border_radius(4);
        ui_set_next_padding({8, 4, 8, 4});
        ui_set_next_align_y(Align::Center);
        ui_set_next_flags(Flag::DrawBackground);
        ui_row(fnv1a32("file_chip_" + id));
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_set_next_font_weight(600);
        ui_text_sized(request.body.binary_path, 14);
        ui_spacer(size_px(8));
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        ui_set_next_font_size(12);
        ui_set_next_pref_width(size_text());
        ui_set_next_pref_height(size_text());
        const std::string_view glyph = icon_glyph(ICON::Close);
        Box* clear = ui_create_box_with_id(Flag::MouseClickable | Flag::DrawText,
                                           fnv1a32(fmt::format("{}###file_clear_{}", glyph, id)));
        ui_box_equip_display_string(clear, glyph);
        ui_box_set_hover_cursor(clear, CursorKind::HAND);
        const Signal sig = ui_signal_from_box(clear);
        pop_parent();
        // Acted on after the chip is closed, so the path is not changed while its row is being
        // built. An empty path clears the file, and no error text is asked for.
        if (sig.clicked()) set_request_body_file(request, "", nullptr);
    } else {
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_text_sized(i18n_get("No file selected"), 14);
    }
    // Must stay ahead of the spacer, while `last` is still the chip or the message.
    request_reveal_mark(request, ui_top_parent()->last);  // the chosen file, or that there is none
    ui_spacer(size_px(16));
    const ButtonWithBox select =
        draw_button_with_box(fmt::format("{}###body_file_{}", i18n_get("Select file"), id),
                             ButtonVariant::LinkColored, ButtonSize::Small);
    request_reveal_mark(request, select.box);
    if (select.clicked) {
        std::string path;
        // A false result leaves the request's file as it was. A chosen path can still be refused
        // by set_request_body_file, and its error then goes to the editor's error display.
        if (file_dialog_open(i18n_get("Select a file"), {}, &path)) {
            std::string error;
            if (!set_request_body_file(request, path, &error)) request_editor_error(error);
        }
    }
}

}  // namespace

// The visible range query and the text area must both use this id, since the first asks about the
// layout of the second.
std::uint32_t body_editor_id(const Request& request) {
    return fnv1a32("body_editor_" + request_id_text(request));
}

// A kind beyond the table gives an empty view rather than reading past its end.
std::string_view json_error_message(JsonErrorKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    return k < JSON_ERROR_MESSAGES.size() ? JSON_ERROR_MESSAGES[k] : std::string_view{};
}

// Finds or creates the request's colours, keeping the list in order of use with the oldest first.
// From A B C D, asking for B gives A C D B, and then E drops A and gives C D B E. The reference
// points into that list, so it must not be held across a call for another request, which may move
// or erase entries.
BodyColors& body_colors_for(const Request& request) {
    auto& caches = request_editor.body_colors;
    auto it = std::find_if(caches.begin(), caches.end(),
                           [&](const BodyColors& c) { return c.request == request.id; });
    if (it == caches.end()) {
        if (caches.size() >= BODY_COLOR_CACHES) caches.erase(caches.begin());
        caches.emplace_back();
        caches.back().request = request.id;
        return caches.back();
    }
    // Most recently used last.
    std::rotate(it, it + 1, caches.end());
    return caches.back();
}

// Returns true once the whole text is lexed. False means a budget ran out, and the caller has to
// request another frame to continue. The error found so far is copied to the request each time, so
// it may still change until the lexer is done.
bool body_colors_refresh(Request& request, BodyColors& colors, std::size_t budget,
                         std::int64_t time_budget_ns) {
    const std::string& text = request.body.text;
    const std::uint64_t note = text_note(text);
    // A change the editor did not report (a reformat, a reload): lex afresh. The version
    // tells of every such change, even one that keeps the sampled signature.
    if (colors.text_signature != note || colors.text_version != request.body.text_version ||
        request.body.syntax_sig == 0) {
        // Starting over costs the whole text again. The signature and version are stored at once,
        // so the following frames resume instead of resetting each time.
        colors.lex.reset();
        colors.text_signature = note;
        colors.text_version = request.body.text_version;
        request.body.syntax_sig = note;
    }
    const bool done = colors.lex.advance(text, budget, time_budget_ns);
    request.body.json_error = colors.lex.error();
    return done;
}

// Call it after the text has changed, as the signature is taken from the new text, and before the
// next body_colors_refresh, which would otherwise see an unknown signature and start from the
// beginning. The offsets say that start to `old_end` became start to `new_end`: one byte typed at
// 10 is 10, 10, 11.
void body_colors_edited(Request& request, BodyColors& colors, std::size_t start,
                        std::size_t old_end, std::size_t new_end) {
    colors.lex.edited(start, old_end, new_end);
    colors.text_signature = text_note(request.body.text);
    request.body.syntax_sig = colors.text_signature;
}

void body_color_spans(const BodyColors& colors, std::size_t from, std::size_t to,
                      std::vector<TextAreaSyntaxSpan>& out) {
    // Reused between calls to save allocations, which ties this function to a single thread.
    static std::vector<JsonSpan> spans;
    colors.lex.spans_in(from, to, spans);
    out.clear();
    out.reserve(spans.size());
    // Built anew on each call, so a change of theme shows on the next draw.
    std::array<std::array<float, 4>, JSON_ROLE_COUNT> palette;
    for (int r = 0; r < JSON_ROLE_COUNT; ++r)
        palette[static_cast<std::size_t>(r)] =
            json_role_color(static_cast<JsonRole>(r), state.config.theme);
    for (const JsonSpan& s : spans)
        out.push_back({s.start, s.end, palette[static_cast<std::size_t>(s.role)]});
}

// Draws the area in a fixed order: bring the colours up to date, collect marks for the visible
// part, run the text area, then apply the edit it reports. `colors` is null for types other than
// JSON, which then have neither spans nor an error.
void draw_request_body_editor(Request& request) {
    const std::uint32_t id = body_editor_id(request);
    std::string& text = request.body.text;
    const bool json = request.body.type == BodyType::JSON;
    BodyColors* colors = json ? &body_colors_for(request) : nullptr;
    // Keeps frames coming until a long text is fully lexed, even when the user does nothing.
    if (colors && !body_colors_refresh(request, *colors, BODY_LEX_BUDGET, BODY_LEX_TIME_NS))
        request_redraw();

    // Marks and colours only for the lines around the visible window.
    const TextAreaVisibleRange visible = ui_text_area_visible_range(id, text);
    // Static so that their storage is reused from frame to frame. `highlights` and `infos` must
    // come from the same build call, because the hovered highlight's index is used to look up
    // `infos`.
    static std::vector<TextAreaHighlight> highlights;
    static std::vector<EnvVarHighlightInfo> infos;
    static std::vector<TextAreaSyntaxSpan> spans;
    if (visible.ok) {
        const auto a = static_cast<std::size_t>(visible.start);
        const auto b = static_cast<std::size_t>(visible.end);
        // The scan sees just a slice, so the slice's start is passed along to place the marks in
        // the whole text: one found at 12 in a slice from 5000 belongs at 5012.
        build_env_var_highlights(std::string_view(text).substr(a, b - a), visible.start, highlights,
                                 infos);
    } else {
        // No visible range is known yet, so the whole text is scanned for variables, whereas the
        // colours below stop at FIRST_FRAME_BYTES.
        build_env_var_highlights(text, 0, highlights, infos);
    }
    spans.clear();
    JsonErrorRecord error;
    if (colors) {
        const std::size_t from = visible.ok ? static_cast<std::size_t>(visible.start) : 0;
        const std::size_t to = visible.ok ? static_cast<std::size_t>(visible.end)
                                          : std::min(text.size(), FIRST_FRAME_BYTES);
        body_color_spans(*colors, from, to, spans);
        // An empty body is not yet JSON that went wrong: its placeholder shows, unmarked.
        if (!text.empty()) error = colors->lex.error();
    }

    TextAreaOptions options;
    options.placeholder = i18n_get("Enter body");
    options.line_numbers = true;
    options.insert_spaces = state.config.insert_spaces;
    options.highlights = highlights;
    options.spans = spans;
    if (error.kind != JsonErrorKind::None) {
        options.error_start = error.start;
        options.error_end = error.end;
        options.error_color = theme_color(ThemeColor::Error);
    }
    options.extra_flags = Flag::MouseHoverable;
    options.buffer_version = request.body.text_version;
    // A text made off the frame comes with its line index.
    LineIndex& index = request.body.line_index;
    if (!index.starts.empty()) options.line_index = &index;
    ui_set_next_pref_width(size_pct(1.0f));
    // At least 240 high, also before any height has been measured.
    ui_set_next_pref_height(size_px(std::max(request.body_content_height, 240.0f)));
    ui_set_next_font(editor_mono_font());
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(control_outline_color());
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(8);
    ui_set_next_padding({8, 8, 8, 8});
    const TextAreaResult r = ui_text_area(id, &text, options);
    // These boxes are made inside the text area, so their colours can be set only after it
    // returns; the caret and the placeholder may be null.
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    for (Box* sel : r.selection_boxes) sel->background_color = theme_color(ThemeColor::Selection);
    if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
    // The area now has an index of this text: one it did not take is of no more use.
    if (index.starts.capacity() != 0) {
        // The size is read before std::exchange empties the index. Capacity is used, not the
        // element count, since it is what will be freed: room for 1,000,000 entries is 4,000,000
        // bytes. The area was given a pointer to this index, so it may go only after that call.
        const std::uint64_t bytes = index.starts.capacity() * sizeof(std::uint32_t);
        release_in_background_value(std::exchange(index, {}), bytes);
    }

    if (r.changed) {
        // Typed edits have their own counter. Raising `text_version` here instead would make
        // body_colors_refresh lex from the start on every keystroke.
        ++request.body.editor_edits;
        if (colors) {
            body_colors_edited(request, *colors, static_cast<std::size_t>(r.edit_start),
                               static_cast<std::size_t>(r.edit_old_end),
                               static_cast<std::size_t>(r.edit_new_end));
            // The new colours show from the next frame on; they are worked out now.
            body_colors_refresh(request, *colors, BODY_LEX_BUDGET, BODY_LEX_TIME_NS);
            request_redraw();
        }
        request_mark_edited(request);
    }
    // Negative when no mark is hovered.
    if (r.hovered_highlight >= 0 && r.hovered_highlight < static_cast<int>(infos.size())) {
        const EnvVarHighlightInfo& info = infos[static_cast<std::size_t>(r.hovered_highlight)];
        draw_highlight_tooltip(info.resolved, info.label, info.text, r.hovered_highlight_box,
                               fnv1a32(fmt::format("body_env_tip_{}_{}", request_id_text(request),
                                                   r.hovered_highlight)));
    }
    if (r.hovered_error == 0 && error.kind != JsonErrorKind::None)
        draw_json_error_tooltip(request, error, r.hovered_error_box);
    // Takes effect on the next frame; if nothing could be measured the old height stays.
    if (auto h = measure_body_content_height(request, r.box)) request.body_content_height = *h;
    request_reveal_mark(request, r.box, EDITOR_REVEAL_HEIGHT);
}

namespace {

// While the body is re-indented off the frame: a line above the editor says so (it goes when
// the result is in, which wakes the frame loop).
void draw_format_running(const Request& request) {
    // A serial of 0 counts as nothing running, and format_body_running is not asked about it.
    const std::int64_t serial = tab_serial_of(request);
    if (serial == 0 || !format_body_running(serial)) return;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_row(fnv1a32("body_formatting_" + request_id_text(request)));
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_shrinkable(i18n_get("Formatting the body…"));
    pop_parent();
    ui_spacer(size_px(8));
}

}  // namespace

// The radios come before the switch, so the switch already sees a type picked in this frame. It
// has no default: a new BodyType value would show nothing under the radios until it gets a case.
void draw_request_body_tab(Request& request) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_column();
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_column();
    draw_type_radios(request);
    ui_spacer(size_px(10));
    switch (request.body.type) {
        case BodyType::None:
            draw_none_body(request);
            break;
        case BodyType::Text:
        case BodyType::JSON:
        case BodyType::HTML:
        case BodyType::XML:
            draw_format_running(request);
            draw_request_body_editor(request);
            break;
        case BodyType::Form:
            // The same id text as the urlencoded table uses; the switch draws one of the two per
            // frame, so they do not meet.
            draw_multipart_body(request, "body_form_" + request_id_text(request));
            request_reveal_table(request, ui_top_parent()->last);
            ui_spacer(size_px(10));
            draw_add_new_form_field(request);
            break;
        case BodyType::X_WWW_Form_Urlencoded:
            draw_urlencoded_body(request);
            break;
        case BodyType::File:
            draw_file_body(request);
            break;
    }
    pop_parent();
    pop_parent();
}

}  // namespace tf

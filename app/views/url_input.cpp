/*
 * Draws a request's URL field as one bordered box that holds the method button, a divider and the
 * address input, with chips laid over the part of the text that was laid out. The method button is
 * built before the input, so a press on it is seen while the address still has the caret;
 * views_state carries that fact from the press to the click that opens the list. The input edits
 * the request's URL in place, the query rows are then updated from it, and only after that are the
 * chips measured, so they match the text as it now stands.
 */
#include "app/views/url_input.h"

#include <fmt/format.h>

#include "app/actions/app_state.h"
#include "app/actions/request_edit.h"
#include "app/actions/session_schedule.h"
#include "app/http/variables.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_id_text.h"
#include "app/views/views_state.h"
#include "app/widgets/menus.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// The popup casts 0 to 8 to HttpMethod, so the enumerators must run from 0 without gaps. A method
// added to the enum is offered only once this count includes it.
constexpr int METHOD_COUNT = 9;

// The method button and its popup.
void draw_method_selector(Request& request) {
    // Read before this frame's click is handled: a click that arrives while the list is open does
    // not open it a second time. It also keeps the hover colour on the button while the list is
    // open.
    const bool open = ui_state.open_popup_id == METHOD_POPUP_ID;
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_border_radius(8);
    ui_set_next_padding({8, 4, 8, 4});
    ui_set_next_background_color(TRANSPARENT_COLOR);
    Box* button =
        ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable,
                              fnv1a32("url_method_button_" + request_id_text(request)));
    ui_box_set_hover_cursor(button, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(button);
    if (sig.hovering() || open) button->background_color = theme_color(ThemeColor::SurfaceHover);
    push_parent(button);
    ui_set_next_font_weight(700);
    ui_set_next_text_color(method_color(request.method));
    ui_text_sized(method_label(request.method), 12);
    ui_spacer(size_px(16));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(icon_glyph(ICON::Chevron), 16);
    pop_parent();
    // The press on the button takes the caret from the address, which is built after it: the
    // list gives the caret back when the address had it at the press.
    const std::uint32_t input = url_input_id(request);
    // Stores the button's key instead of a plain flag, so a press on one request's button cannot
    // count for another's. A press made while the address has no caret writes 0 and so clears an
    // older record.
    if (sig.pressed()) {
        views_state.method_press_caret_button = ui_state.text_focus_id == input ? button->key : 0;
    }
    if (sig.clicked() && !open) {
        ui_popup_open(METHOD_POPUP_ID);
        if (views_state.method_press_caret_button == button->key) ui_popup_return_text_focus(input);
    }
    // Cleared only after the test above has read it, and also when the list was already open, so
    // that one press serves at most one click.
    if (sig.clicked()) views_state.method_press_caret_button = 0;

    context_menu_style();
    if (ui_popup_begin(METHOD_POPUP_ID, button)) {
        ui_set_next_pref_width(size_px(120));
        ui_set_next_pref_height(size_children());
        ui_set_next_padding({8, 8, 8, 8});
        ui_column();
        for (int m = 0; m < METHOD_COUNT; ++m) {
            if (m > 0) ui_spacer(size_px(2));
            const auto method = static_cast<HttpMethod>(m);
            const PopupChoice choice{method_label(method), method_color(method), 700, true};
            if (draw_popup_choice_row(fnv1a32(fmt::format("url_method_{}", m)), choice,
                                      method == request.method)) {
                // Choosing the method already set does not mark the request as edited, but still
                // closes the list.
                if (request.method != method) {
                    request.method = method;
                    request_mark_edited(request);
                }
                ui_popup_close();
            }
        }
        // Two parents to leave, the column and then the popup. Both pops stay inside the if,
        // because nothing was pushed when ui_popup_begin returned false.
        pop_parent();
        pop_parent();
    }
}

// Over the part of the URL its input laid out, bytes [from, to), whose x 0 is at `from`.
void draw_path_param_chips(const Request& request, Box* text_box, std::size_t from,
                           std::size_t to) {
    if (!text_box || request.path_params.empty()) return;
    const std::string_view url = request.url;
    // The scan ends at whichever comes first, the end of the path region or the last byte laid
    // out, since text outside the laid-out part has no x position in this box.
    const std::size_t region = std::min(url_path_region_end(url), to);
    UiTextEngine* te = ui_text_engine();
    const int slot = ui_font_slot_of(text_box->font);
    const Workspace* ws = active_workspace();
    const Environment* env = ws ? selected_environment(*ws) : nullptr;
    push_parent(text_box);
    // Byte 0 is never tried as the start of a parameter. Indices count from the start of the whole
    // URL, not from `from`, and path_param_at gets the whole URL too.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < region; ++i) {
        std::size_t end = 0;
        if (!path_param_at(url, region, i, &end)) continue;
        // `i` is at the colon and `end` is one past the name. In "/users/:id/x" i is 7 and end is
        // 10, so the name is the 2 bytes from 8, "id".
        const std::string_view name = url.substr(i + 1, end - i - 1);
        std::string tip(i18n_get("No value set"));
        bool resolved = false;
        const auto it = request.path_params.find(std::string(name));
        // A parameter without an entry and one with an empty value look alike: an unresolved chip
        // that says no value is set.
        if (it != request.path_params.end() && !it->second.value.empty()) {
            tip = resolve_or_copy(it->second.value, env);
            resolved = true;
        }
        float x0 = 0, x1 = 0;
        // Both edges are widths of text that starts at `from`, because the box's x 0 lies there.
        // With from = 4 and a parameter at bytes 7 to 10, x0 is the width of 3 bytes and x1 that
        // of 6. The font size, weight and slot must be those of the text box, or the chip drifts
        // off its text.
        if (te) {
            x0 = te->measure_exact(url.substr(from, i - from), text_box->font_size,
                                   text_box->font_weight, 1, slot)[0];
            x1 = te->measure_exact(url.substr(from, end - from), text_box->font_size,
                                   text_box->font_weight, 1, slot)[0];
        }
        // The byte offset in the id keeps the chips apart when the same name occurs twice in one
        // URL.
        draw_input_highlight_chip(
            x0, x1, resolved, fmt::format(":{}", name), tip,
            fmt::format("url_path_param_hl_{}_{}", request_id_text(request), i));
        // The loop's ++i then continues at `end`, the first byte after this parameter.
        i = end - 1;
    }
    pop_parent();
}

}  // namespace

TextInputResult draw_url_text_input(Request& request) {
    const std::uint32_t input = url_input_id(request);
    // The field.
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(44));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(control_outline_color());
    ui_set_next_border_thickness(CONTROL_OUTLINE_THICKNESS);
    ui_set_next_border_radius(8);
    ui_set_next_padding({10, 8, 10, 8});
    Box* field =
        ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable,
                              fnv1a32("url_field_" + request_id_text(request)));
    const Signal fs = ui_signal_from_box(field);
    // A press on the field around the text, such as its padding, focuses the input too. It is
    // skipped when the input already has the focus.
    if (fs.pressed() && ui_state.text_focus_id != input) ui_focus_text_input(input, false);
    push_parent(field);
    // The method selector (its hand cursor is the innermost); the field shows the text cursor
    // elsewhere.
    ui_box_set_hover_cursor(field, CursorKind::IBEAM);
    draw_method_selector(request);
    // A divider between the method and the URL.
    ui_spacer(size_px(6));
    ui_set_next_pref_width(size_px(1));
    ui_set_next_pref_height(size_px(24));
    ui_set_next_background_color(theme_color(ThemeColor::Border));
    ui_create_box_with_id(Flag::DrawBackground, 0);
    ui_spacer(size_px(10));
    // The URL input, in the theme's colours.
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(20));
    TextInputOptions options;
    options.placeholder = i18n_get("Enter URL or paste text");
    const TextInputResult r = ui_text_input(input, &request.url, options);
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
    for (Box* b : r.selection_boxes) b->background_color = theme_color(ThemeColor::Selection);
    // The query rows follow the typed URL.
    if (r.changed) update_query_params_from_url(request);
    // Path parameter chips and variable highlights over the text.
    draw_path_param_chips(request, r.text_box, r.shown_start, r.shown_start + r.shown_bytes);
    // Gets only the slice that was laid out, with its offset in the URL apart, whereas the path
    // chips above take the whole URL and cut it themselves.
    draw_env_var_highlights(r.text_box,
                            std::string_view(request.url).substr(r.shown_start, r.shown_bytes),
                            "url_" + request_id_text(request), r.shown_start);
    pop_parent();
    // The field was built before the input reported its focus, so the accent border is set on the
    // finished box here, replacing the normal outline.
    if (r.focused) {
        field->border_color = control_accent_color();
        field->border_thickness = 1.5f;
    }
    return r;
}

}  // namespace tf

#include "app/widgets/text_input.h"

#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

TextInputResult draw_text_input(std::uint32_t id, std::string* text,
                                const TextInputOptions& options, std::optional<ICON> icon,
                                UiSrcLoc location) {
    UiState& u = ui_state;
    // The frame, which looks like a field.
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_radius(8);
    ui_set_next_border_color(control_outline_color());
    ui_set_next_border_thickness(CONTROL_OUTLINE_THICKNESS);
    ui_set_next_pref_height(size_px(36));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({10, 8, 10, 8});
    // The input inside is keyed by `id`; the frame by a key of its own, since two boxes of
    // one key in a frame answer each other's hits.
    Box* frame =
        ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable,
                              id != 0 ? ui_id_from(id, "###text_input_frame") : 0, location);
    ui_box_set_hover_cursor(frame, CursorKind::IBEAM);
    const Signal sig = ui_signal_from_box(frame);
    push_parent(frame);
    // The leading icon.
    if (icon) {
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        ui_text_sized(icon_glyph(*icon), 14);
        ui_spacer(size_px(8));
    }
    // The input fills the rest.
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_push_font_size(14);
    TextInputResult r = ui_text_input_core(id, text, options);
    ui_pop_font_size();
    pop_parent();
    // After the input is built: the input drops its focus on a press outside its own box,
    // which a press on the frame's padding is; the focus given here takes hold next frame.
    if (sig.clicked()) {
        if (id != 0) {
            if (u.text_focus_id != id) {
                u.text_focus_id = id;
                u.text_focus_changed = true;
                request_redraw();
            }
            u.focus_request = id;
        } else if (u.text_focus_id != 0) {
            u.text_focus_id = 0;
            u.focus_request = 0;
            request_redraw();
        }
    }
    // The theme's colours; an accent border while focused.
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    for (Box* selection : r.selection_boxes) {
        if (selection) selection->background_color = theme_color(ThemeColor::Selection);
    }
    if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
    if (r.focused) {
        frame->border_color = control_accent_color();
        frame->border_thickness = 1.5f;
    }
    return r;
}

}  // namespace tf

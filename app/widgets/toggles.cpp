/*
 * Builds check boxes, radio buttons and bare check marks anew on each call. Both clickable
 * controls open a row with toggle_row, which stays pushed as parent; they add a shape and a label
 * inside it and pop it themselves. The click is read from the row before its children exist but
 * acted on last, so this frame still shows the old value. Each run of ui_set_next_* calls must
 * stand right before the box it styles.
 */
#include "app/widgets/toggles.h"

#include "app/widgets/theme.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// The clickable row both toggles are made of, pushed as parent; hand cursor while hovered.
Signal toggle_row(std::string_view label, UiSrcLoc loc = {}) {
    // The row takes its size from its children, so the shape, the gap and the label all belong to
    // the clickable area.
    ui_set_next_pref_width(size_children(), loc);
    ui_set_next_pref_height(size_children(), loc);
    ui_set_next_align_y(Align::Center, loc);
    ui_set_next_layout_axis(Axis::X, loc);
    Box* row = ui_create_box_with_id(Flag::MouseClickable | Flag::KeyboardClickable,
                                     ui_label_id(label), loc);
    // Left pushed on return: each caller owes exactly one pop_parent() after its last child, or
    // later boxes would land inside this row.
    push_parent(row, loc);
    ui_box_set_hover_cursor(row, CursorKind::HAND);
    return ui_signal_from_box(row);
}

void toggle_label(std::string_view shown, float gap) {
    ui_spacer(size_px(gap));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(shown, 14);
}

}  // namespace

bool draw_checkbox(bool* value, std::string_view label) {
    const Signal sig = toggle_row(label);
    // A null value draws as off, and the check at the end then neither flips nor reports anything.
    const bool on = value && *value;
    // The box, with a check mark when on.
    ui_set_next_pref_width(size_px(20));
    ui_set_next_pref_height(size_px(20));
    ui_set_next_border_thickness(CONTROL_OUTLINE_THICKNESS);
    ui_set_next_border_radius(4);
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(theme_color(on ? ThemeColor::AccentSubtle : ThemeColor::Surface));
    ui_set_next_border_color(on ? control_accent_color() : control_outline_color());
    // Neither clickable flag is set here because the row takes the input. The suffix keeps this id
    // apart from the row's own, which comes from the same label.
    Box* box = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder,
                                     ui_id_from(ui_label_id(label), "###checkbox_box"));
    if (on) {
        push_parent(box);
        ui_set_next_text_color(control_mark_color());
        ui_text(icon_glyph(ICON::Check));
        pop_parent();
    }
    const std::string_view shown = ui_label_display_text(label);
    if (!shown.empty()) toggle_label(shown, 10);
    pop_parent();
    // Flipped only after drawing, so the mark and colours change with the next build.
    if (sig.clicked() && value) {
        *value = !*value;
        return true;
    }
    return false;
}

bool draw_radio_button(std::string_view label, bool selected) {
    const Signal sig = toggle_row(label);
    // The circle: a thick ring round an accent dot when selected.
    ui_set_next_pref_width(size_px(16));
    ui_set_next_pref_height(size_px(16));
    ui_set_next_border_radius(100);
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_background_color(selected ? control_accent_color()
                                          : theme_color(ThemeColor::Surface));
    // When selected, the background is the dot and this border the ring around it, so the accent
    // colour moves from border to background.
    ui_set_next_border_color(selected ? theme_color(ThemeColor::AccentSubtle)
                                      : control_outline_color());
    ui_set_next_border_thickness(selected ? 4.0f : CONTROL_RING_THICKNESS);
    ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder,
                          ui_id_from(ui_label_id(label), "###radio_circle"));
    toggle_label(ui_label_display_text(label), 6);
    pop_parent();
    // Also true for a click on the button already selected, so a caller must accept choosing the
    // same entry again.
    return sig.clicked();
}

void draw_check_indicator(bool on) {
    ui_set_next_pref_width(size_px(20));
    ui_set_next_pref_height(size_px(20));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    // With no flags the box draws nothing itself; it holds the same 20 px whether on or off, which
    // keeps table columns aligned.
    Box* box = ui_create_box_with_id({}, 0);
    if (!on) return;
    push_parent(box);
    ui_set_next_text_color(theme_color(ThemeColor::AccentText));
    ui_text_sized(icon_glyph(ICON::Check), 20);
    pop_parent();
}

}  // namespace tf

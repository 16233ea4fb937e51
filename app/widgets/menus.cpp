#include "app/widgets/menus.h"

#include <algorithm>

#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

void context_menu_style() {
    ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_radius(8);
}

float context_menu_width(std::initializer_list<std::string_view> labels, float least) {
    float widest = 0;
    if (UiTextEngine* te = ui_text_engine()) {
        const int slot = ui_font_slot_of(ui_state.stacks.font.value());
        for (std::string_view label : labels)
            widest = std::max(
                widest, te->measure(label, 14, ui_state.stacks.font_weight.value(), 1, slot)[0]);
    }
    // The row's padding and the column's.
    return std::max(least, widest + 8 + 8 + 8 + 8);
}

bool draw_context_menu_item(std::string_view id, std::string_view label, bool danger) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_set_next_border_radius(8);
    ui_set_next_layout_axis(Axis::X);
    Box* row = ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable, fnv1a32(id));
    // Highlighted under the pointer.
    ui_box_set_hover_cursor(row, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(row);
    if (sig.hovering()) {
        row->background_color = theme_color(ThemeColor::SurfaceHover);
    } else {
        row->background_color = TRANSPARENT_COLOR;
    }
    push_parent(row);
    ui_padding(8, 4, 8, 4);
    ui_set_next_text_color(theme_color(danger ? ThemeColor::Error : ThemeColor::TextSecondary));
    ui_text_sized(label, 14);
    pop_parent();
    return sig.clicked();
}

bool draw_popup_choice_row(std::uint32_t id, const PopupChoice& choice, bool current,
                           UiSrcLoc loc) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_border_radius(8);
    ui_set_next_padding({8, 4, 8, 4});
    ui_set_next_background_color(TRANSPARENT_COLOR);
    Box* item = ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable, id, loc);
    ui_box_set_hover_cursor(item, CursorKind::HAND);
    if (current) ui_nav_prefer(item);  // the list opens at the current choice
    const Signal sig = ui_signal_from_box(item);
    if (sig.hovering()) item->background_color = theme_color(ThemeColor::SurfaceHover);
    push_parent(item);
    if (choice.font_weight > 0) ui_set_next_font_weight(choice.font_weight);
    ui_set_next_text_color(choice.color);
    ui_text_sized(choice.label, 14);
    if (current && choice.check_mark) {
        ui_spacer(size_pct(1.0f));
        ui_set_next_text_color(theme_color(ThemeColor::AccentText));
        ui_text_sized(icon_glyph(ICON::Check), 16);
    }
    pop_parent();
    return sig.clicked();
}

void full_width_row() {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
}

void draw_glyph(ICON icon, std::int32_t size, ThemeColor color) {
    ui_set_next_font_size(size);
    ui_set_next_text_color(theme_color(color));
    ui_text_with_id(icon_glyph(icon), 0);
}

void draw_shrinkable_name(std::string_view name, ThemeColor color) {
    full_width_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(color));
    ui_text_shrinkable(display_name(name));
    pop_parent();
}

Box* draw_dropdown_button(std::uint32_t id, std::string_view name, bool full_width) {
    ui_set_next_pref_width(full_width ? size_pct(1.0f) : BoxSize{SizeKind::ChildrenSum, 0, 0});
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_radius(8);
    ui_set_next_layout_axis(Axis::X);
    BoxFlags flags = Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable;
    if (!full_width) flags = flags | Flag::KeyboardClickable;
    Box* button = ui_create_box_with_id(flags, id);
    ui_box_set_hover_cursor(button, CursorKind::HAND);
    const Signal s = ui_signal_from_box(button);
    push_parent(button);
    ui_padding(12, 6, 12, 6);
    if (full_width) {
        draw_shrinkable_name(name, ThemeColor::TextSecondary);
    } else {
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_text_shrinkable(display_name(name));
    }
    ui_spacer(size_px(12));
    draw_glyph(ICON::Chevron, 16, ThemeColor::TextSecondary);
    pop_parent();
    if (s.hovering()) button->background_color = theme_color(ThemeColor::SurfaceHover);
    return button;
}

Signal draw_menu_row(std::uint32_t id, float pad_x, float pad_y, bool keyboard, bool highlighted) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_set_next_border_radius(8);
    ui_set_next_layout_axis(Axis::X);
    // Hoverable as well, so that it stays hovered while the pointer is on its actions icon.
    BoxFlags flags = Flag::DrawBackground | Flag::MouseClickable | Flag::MouseHoverable;
    if (keyboard) flags = flags | Flag::KeyboardClickable;
    Box* row = ui_create_box_with_id(flags, id);
    ui_box_set_hover_cursor(row, CursorKind::HAND);
    const Signal s = ui_signal_from_box(row);
    row->background_color =
        s.hovering() || highlighted ? theme_color(ThemeColor::SurfaceHover) : TRANSPARENT_COLOR;
    push_parent(row);
    ui_padding(pad_x, pad_y, pad_x, pad_y);
    return s;
}

}  // namespace tf

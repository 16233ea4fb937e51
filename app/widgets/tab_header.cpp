#include "app/widgets/tab_header.h"

#include "app/widgets/theme.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

Signal draw_tab_header(std::uint32_t id, std::string_view label, float height, bool selected,
                       UiSrcLoc loc) {
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_column();
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_px(height));
    ui_set_next_align_x(Align::Center);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({12, 0, 12, 0});
    Box* header = ui_create_box_with_id(Flag::MouseClickable | Flag::KeyboardClickable, id, loc);
    ui_box_set_hover_cursor(header, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(header);
    push_parent(header);
    ui_set_next_text_color(
        theme_color(sig.hovering() || selected ? ThemeColor::Text : ThemeColor::TextSecondary));
    ui_text_sized(label, 14);
    pop_parent();
    if (selected) {
        float w = 24;
        if (UiTextEngine* te = ui_text_engine())
            w += te->measure(label, 14, 400, 1, ui_font_slot_of(ui_state.stacks.font.value()))[0];
        ui_set_next_pref_width(size_px(w));
        ui_set_next_pref_height(size_px(1));
        ui_set_next_background_color(theme_color(ThemeColor::Accent));
        ui_create_box_with_id(Flag::DrawBackground, 0);
    }
    pop_parent();
    return sig;
}

}  // namespace tf

#include "app/widgets/sidebar_row.h"

#include "app/widgets/theme.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

Box* sidebar_row_box(std::uint32_t id, float height, const UiSrcLoc& loc) {
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_align_x(Align::Start);
    ui_set_next_align_y(Align::Center);
    ui_set_next_border_radius(8);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_px(height));
    ui_set_next_padding({6, 4, 12, 4});
    Box* row = ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable, id, loc);
    ui_box_set_hover_cursor(row, CursorKind::HAND);
    return row;
}

void sidebar_row_paint(Box* row, bool lit) {
    row->background_color = lit ? theme_color(ThemeColor::RowSelected) : TRANSPARENT_COLOR;
}

}  // namespace tf

#include "app/widgets/spinner.h"

#include <cmath>

#include "app/widgets/theme.h"
#include "engine/platform/os.h"
#include "engine/ui/ui.h"

using namespace quarn;

namespace tf {

void draw_spinner(std::uint32_t id, float size) {
    ui_set_next_pref_width(size_px(size));
    ui_set_next_pref_height(size_px(size));
    ui_set_next_layout_axis(Axis::X);
    Box* row = ui_create_box_with_id({}, id);
    push_parent(row);
    // Dots of 7 px on a circle of 16.5 px in a box of 40 px, scaled to `size`.
    const double dot = 7.0 * size / 40.0;
    const double radius = (size - dot) / 2.0;
    const double p = static_cast<double>(engine_clock_ns() % 900'000'000) / 900'000'000.0;
    for (int i = 0; i < 8; ++i) {
        const double angle = 2 * M_PI * i / 8;
        const double phase = p - i / 8.0;
        const double frac = phase - std::floor(phase);
        ThemeRgba color = theme_color(ThemeColor::AccentText);
        color[3] = static_cast<float>(0.15 + 0.85 * (1 - frac));
        ui_set_next_fixed_x(static_cast<float>(radius * std::cos(angle) + radius));
        ui_set_next_fixed_y(static_cast<float>(radius * std::sin(angle) + radius));
        ui_set_next_pref_width(size_px(static_cast<float>(dot)));
        ui_set_next_pref_height(size_px(static_cast<float>(dot)));
        ui_set_next_border_radius(9999);
        ui_set_next_background_color(color);
        ui_create_box_with_id(Flag::DrawBackground | Flag::FloatingX | Flag::FloatingY,
                              id + 1 + static_cast<std::uint32_t>(i));
    }
    pop_parent();
}

}  // namespace tf

/*
 * Styles hover tooltips and draws a warning icon that opens one. draw_warning_icon builds the
 * icon, reads its hover signal and, in the same frame, passes the icon to draw_tooltip as anchor.
 */
#include "app/widgets/tooltips.h"

#include <fmt/format.h>

#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

void draw_tooltip(std::string_view text, std::uint32_t id, quarn::Box* anchor) {
    quarn::ui_set_next_font_size(12);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Panel));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_tooltip_text(id, text, anchor);
}

void draw_warning_icon(std::string_view id, std::string_view message) {
    // Left before any ui_set_next_* call, so no pending style reaches the next box.
    if (message.empty()) return;
    quarn::ui_set_next_text_color(rgb_color(WARNING_ICON_COLOR));
    quarn::ui_set_next_flags(quarn::Flag::MouseClickable);
    quarn::ui_set_next_font_size(16);
    quarn::Box* icon = quarn::ui_text_with_id(icon_glyph(ICON::Warning),
                                              fnv1a32(fmt::format("warning_icon_###{}", id)));
    quarn::ui_box_set_hover_cursor(icon, quarn::CursorKind::ARROW);
    if (quarn::ui_signal_from_box(icon).hovering()) {
        // The tooltip's id is hashed from a different text than the icon's: for "a", "a_tip"
        // against "warning_icon_###a".
        draw_tooltip(message, fnv1a32(fmt::format("{}_tip", id)), icon);
    }
}

}  // namespace tf

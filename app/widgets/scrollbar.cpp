#include "app/widgets/scrollbar.h"

#include "app/widgets/theme.h"
#include "engine/widgets/ui_floating.h"

namespace tf {

quarn::Box* SCROLLBAR_V(quarn::Box* target, std::uint32_t id, quarn::UiSrcLoc loc) {
    quarn::ui_set_next_pref_width(quarn::size_px(6), loc);
    quarn::ui_set_next_pref_height(quarn::size_pct(1.0f), loc);
    quarn::Box* bar = quarn::ui_scrollbar_y_for(target, id, loc);
    if (bar) {
        // The bar's background is its track, its border colour its thumb.
        bar->background_color = TRANSPARENT_COLOR;
        bar->border_color = theme_color(ThemeColor::Border);
        bar->border_radius = 8;
    }
    return bar;
}

}  // namespace tf

/*
 * Forwards each text question to whatever engine ui_text_engine() returns at that moment and keeps
 * no result of its own, so a swapped engine answers from the next call on.
 */
#include "engine/widgets/ui_widget_text.h"

namespace quarn {

namespace {
// The text engine in use; a missing one answers zero everywhere.
UiTextEngine* te() {
    return ui_text_engine();
}
}  // namespace

Vec2f wt_measure_exact(std::string_view text, FontSize px, float weight, float line_height,
                       int slot) {
    return te() ? te()->measure_exact(text, px, weight, line_height, slot) : Vec2f{0, 0};
}

Vec2f wt_measure(std::string_view text, FontSize px, float weight, float line_height, int slot) {
    return te() ? te()->measure(text, px, weight, line_height, slot) : Vec2f{0, 0};
}

int wt_index_from_x(std::string_view line, float x, FontSize px, float weight, int slot) {
    return te() ? te()->index_from_x(line, x, px, weight, slot, true) : 0;
}

float wt_x_from_index(std::string_view line, int index, FontSize px, float weight, int slot) {
    return te() ? te()->x_from_index(line, index, px, weight, slot, true) : 0;
}

void wt_selection_ranges(std::string_view line, int a, int b, std::vector<Vec2f>& out, FontSize px,
                         float weight, int slot) {
    // With no engine nothing is appended, and out keeps what it already held.
    if (te()) te()->selection_ranges_visual(line, a, b, out, px, weight, slot, true);
}

// Neither branch clears out, so a caller reusing one vector clears it first, as ta_layout does for
// each line.
void wt_wrapped_segments(std::vector<std::string_view>& out, std::string_view line, float max_width,
                         FontSize px, float weight, int slot) {
    if (te()) {
        te()->append_wrapped_segments(out, line, max_width, px, weight, slot);
    } else {
        // Without an engine the whole line is its single segment, even when empty, so row 0 still
        // exists for hit tests.
        out.push_back(line);
    }
}

LineMetrics wt_line_metrics(FontSize px, float weight, int slot) {
    return te() ? te()->line_metrics(px, weight, slot) : LineMetrics{};
}

int wt_tab_width() {
    // The fallback is 4 here, while ta_layout asks the engine itself and takes 0 when there is
    // none.
    return te() ? te()->tab_width() : 4;
}

}  // namespace quarn

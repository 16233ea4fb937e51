/*
 * Draws the bulk-text editor with variable marks laid over its text, rebuilding the marks at each
 * draw. The id is hashed into one key, which the visible-range query, the text area and the
 * show-last-line request all use, so callers must pass the same id to both functions here. The
 * marks are built before the area is drawn, because the area takes them as an option and reports
 * back the index of the hovered one, from which the tooltip is drawn.
 */
#include "app/views/bulk_edit_view.h"

#include <fmt/format.h>

#include <vector>

#include "app/actions/app_state.h"
#include "app/views/env_var_marks.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_text_area.h"

namespace tf {

using namespace quarn;

BulkEditArea draw_bulk_edit_textarea(std::string_view id, std::string* text,
                                     std::string_view placeholder, std::uint64_t version) {
    const std::uint32_t key = fnv1a32(id);
    // Static, so that both lists keep their capacity from one draw to the next;
    // build_env_var_highlights empties them before filling them.
    static std::vector<TextAreaHighlight> highlights;
    static std::vector<EnvVarHighlightInfo> infos;
    const TextAreaVisibleRange visible = ui_text_area_visible_range(key, *text);
    if (visible.ok) {
        const auto a = static_cast<std::size_t>(visible.start);
        const auto b = static_cast<std::size_t>(visible.end);
        // Only the visible bytes are scanned, so a long text costs no more than what is on screen.
        // The start goes along as the base because the spans must count from the start of the
        // whole text.
        build_env_var_highlights(std::string_view(*text).substr(a, b - a), visible.start,
                                 highlights, infos);
    } else {
        build_env_var_highlights(*text, 0, highlights, infos);
    }
    TextAreaOptions options;
    options.placeholder = placeholder;
    options.line_numbers = true;
    options.insert_spaces = state.config.insert_spaces;
    options.highlights = highlights;
    options.buffer_version = version;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(150));
    ui_set_next_font(editor_mono_font());
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_set_next_background_color(theme_color(ThemeColor::Surface));
    ui_set_next_border_color(control_outline_color());
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(8);
    ui_set_next_padding({16, 16, 16, 16});
    const TextAreaResult r = ui_text_area(key, text, options);
    for (Box* sel : r.selection_boxes) sel->background_color = theme_color(ThemeColor::Selection);
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
    // Spans and infos are pushed in pairs, so the index of a hovered span also finds its info. A
    // negative index matches no mark.
    if (r.hovered_highlight >= 0 && r.hovered_highlight < static_cast<int>(infos.size())) {
        const EnvVarHighlightInfo& info = infos[static_cast<std::size_t>(r.hovered_highlight)];
        draw_highlight_tooltip(info.resolved, info.label, info.text, r.hovered_highlight_box,
                               fnv1a32(fmt::format("{}_env_tip_{}", id, r.hovered_highlight)));
    }
    return {r.changed, r.box, r.last_line_room};
}

void bulk_edit_show_last_row(std::string_view id) {
    ui_text_area_show_last_line(fnv1a32(id));
}

}  // namespace tf

#include "app/views/request_docs_tab.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/actions/session_schedule.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/md_render.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "app/widgets/buttons.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

void sync_desc_builder(const Request& request) {
    if (request_editor.description_buffer != request.description)
        request_editor.description_buffer = request.description;
}

void draw_request_description_tab(Request& request) {
    RequestEditorState& ed = request_editor;
    const std::string id = u128_to_decimal(request.id.value);
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_padding({0, 8, 0, 8});
    ui_column();
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_row();
    if (draw_button_with_box(fmt::format("{}###desc_edit", i18n_get("Edit")),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small,
                             !ed.description_editing)
            .clicked)
        ed.description_editing = true;
    if (draw_button_with_box(fmt::format("{}###desc_preview", i18n_get("Preview")),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small, ed.description_editing)
            .clicked)
        ed.description_editing = false;
    pop_parent();
    ui_spacer(size_px(8));
    if (ed.description_editing) {
        TextAreaOptions options;
        options.placeholder = i18n_get("Enter description (Markdown)");
        options.extra_flags = Flag::MouseHoverable;
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(std::max(request.body_content_height, 240.0f)));
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(theme_color(ThemeColor::Border));
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_padding({8, 8, 8, 8});
        ui_set_next_font(editor_mono_font());
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        const TextAreaResult r =
            ui_text_area(fnv1a32("req_desc_editor_" + id), &ed.description_buffer, options);
        for (Box* sel : r.selection_boxes)
            sel->background_color = theme_color(ThemeColor::Selection);
        if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
        if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
        if (r.changed) {
            request.description = ed.description_buffer;
            request_mark_edited(request);
        }
        if (auto h = measure_body_content_height(request, r.box)) request.body_content_height = *h;
    } else {
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(theme_color(ThemeColor::Border));
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds);
        ui_row(fnv1a32("req_desc_card_" + id));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        ui_set_next_padding({24, 24, 24, 24});
        ui_column();
        if (ed.description_buffer.empty()) {
            ui_set_next_text_color(theme_color(ThemeColor::TextDisabled));
            ui_text_sized(i18n_get("Nothing to preview"), 14);
        } else {
            ui_push_text_color(theme_color(ThemeColor::Text));
            md_render(ed.description_buffer, fnv1a32("req_desc_preview_" + id));
            ui_pop_text_color();
        }
        pop_parent();
        pop_parent();
    }
    pop_parent();
}

}  // namespace tf

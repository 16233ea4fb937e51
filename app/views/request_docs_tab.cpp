/*
 * Shows one description in two modes, as an editable text area or as a rendered Markdown card, and
 * writes edits back to the request. The text lives in the shared editor state: sync_desc_builder
 * loads the buffer from the record, draw_description_docs lets the text area change that buffer,
 * and draw_request_description_tab copies a change back at once. The shared drawing part takes its
 * keys, owner id, buffer and preview renderer from the caller. Loading has to come before drawing,
 * since the drawing code reads the buffer and not the record.
 */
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

// If this were skipped after another request is shown, the first keystroke would copy the former
// request's text into the new one. The comparison avoids a needless copy while the two agree.
void sync_desc_builder(const Request& request) {
    if (request_editor.description_buffer != request.description)
        request_editor.description_buffer = request.description;
}

std::optional<TextAreaResult> draw_description_docs(
    const DescriptionKeys& keys, const std::string& owner_id, bool* editing, std::string* buffer,
    float editor_height, const std::function<void(const std::string&, std::uint32_t)>& preview) {
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_padding({0, 8, 0, 8});
    ui_column();
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_row();
    // A click takes effect within the same frame: the Preview button and the content below already
    // see the new mode, while this button was drawn with the old one.
    if (draw_button_with_box(fmt::format("{}{}", i18n_get("Edit"), keys.edit_button),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small, !*editing)
            .clicked)
        *editing = true;
    if (draw_button_with_box(fmt::format("{}{}", i18n_get("Preview"), keys.preview_button),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small, *editing)
            .clicked)
        *editing = false;
    pop_parent();
    ui_spacer(size_px(8));
    std::optional<TextAreaResult> result;
    if (*editing) {
        TextAreaOptions options;
        options.placeholder = i18n_get("Enter description (Markdown)");
        options.extra_flags = Flag::MouseHoverable;
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_px(editor_height));
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(control_outline_color());
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_padding({8, 8, 8, 8});
        ui_set_next_font(editor_mono_font());
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        // The owner's id is part of the hash, so the text areas of two requests get different keys
        // although both use the same buffer.
        const TextAreaResult r = ui_text_area(fnv1a32(keys.editor + owner_id), buffer, options);
        for (Box* sel : r.selection_boxes)
            sel->background_color = theme_color(ThemeColor::Selection);
        // The caret and the placeholder may be null, so each is tested before it is coloured.
        if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
        if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
        result = r;
    } else {
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(theme_color(ThemeColor::Border));
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds);
        // The outer row draws the border and clips; the column inside it adds the 24 px padding.
        // Both are popped at the end of this branch, and the last pop closes the column opened at
        // the top.
        ui_row(fnv1a32(keys.card + owner_id));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        ui_set_next_padding({24, 24, 24, 24});
        ui_column();
        if (buffer->empty()) {
            ui_set_next_text_color(theme_color(ThemeColor::TextDisabled));
            ui_text_sized(i18n_get("Nothing to preview"), 14);
        } else {
            // Pushed and not set for the next box only, because the renderer may create many
            // boxes; the pop must follow it.
            ui_push_text_color(theme_color(ThemeColor::Text));
            preview(*buffer, fnv1a32(keys.preview + owner_id));
            ui_pop_text_color();
        }
        pop_parent();
        pop_parent();
    }
    pop_parent();
    return result;
}

void draw_request_description_tab(Request& request) {
    static constexpr DescriptionKeys KEYS{"###desc_edit", "###desc_preview", "req_desc_editor_",
                                          "req_desc_card_", "req_desc_preview_"};
    RequestEditorState& ed = request_editor;
    const bool was_editing = ed.description_editing;
    // The editor is at least 240 px high: a stored height of 180 gives 240, one of 400 gives 400.
    const std::optional<TextAreaResult> r = draw_description_docs(
        KEYS, u128_to_decimal(request.id.value), &ed.description_editing, &ed.description_buffer,
        std::max(request.body_content_height, 240.0f),
        [](const std::string& text, std::uint32_t id) { md_render(text, id); });
    // Compared with the mode saved before drawing, because the buttons change the flag during the
    // call.
    if (ed.description_editing != was_editing) request_reveal_controls(request);
    // The editor, or the preview's card (the last box of the description's column): its first
    // lines show.
    const Box* docs = ui_top_parent()->last;
    request_reveal_mark(request, r ? r->box : (docs ? docs->last : nullptr), EDITOR_REVEAL_HEIGHT);
    // In preview mode there is no editor result, so there is nothing to store or measure.
    if (!r) return;
    if (r->changed) {
        request.description = ed.description_buffer;
        request_mark_edited(request);
    }
    // The measured height is used by the next draw; when no measurement comes back, the old height
    // stays.
    if (auto h = measure_body_content_height(request, r->box)) request.body_content_height = *h;
}

}  // namespace tf

#include "app/views/ui_collection_tab.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "app/model/app_state.h"
#include "app/model/i18n.h"
#include "app/store/repository.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_auth_tab.h"
#include "app/views/request_tab.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Shown as written in every language, like the request's options tabs.
constexpr std::array<std::string_view, 2> COLLECTION_TABS = {"Docs", "Authorization"};
// The description editor fills the window less the chrome above and below it.
constexpr float EDITOR_CHROME = 338;

MdPreviewCache preview_cache;

void draw_header(const Collection& collection) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    ui_set_next_font_size(24);
    ui_set_next_text_color(theme_color(ThemeColor::AccentText));
    ui_text(icon_glyph(ICON::Folder));
    ui_spacer(size_px(16));
    ui_set_next_font_size(20);
    ui_set_next_font_weight(700);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text_shrinkable(collection.name);
    pop_parent();
}

void draw_docs(Collection& collection, const std::string& id) {
    ViewsState& v = state.views;
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_padding({0, 8, 0, 8});
    ui_column();
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_row();
    if (draw_button_with_box(fmt::format("{}###coll_desc_edit", i18n_get("Edit")),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small,
                             !v.collection_description_editing)
            .clicked)
        v.collection_description_editing = true;
    if (draw_button_with_box(fmt::format("{}###coll_desc_preview", i18n_get("Preview")),
                             ButtonVariant::TertiaryGrey, ButtonSize::Small,
                             v.collection_description_editing)
            .clicked)
        v.collection_description_editing = false;
    pop_parent();
    ui_spacer(size_px(8));
    if (v.collection_description_editing) {
        TextAreaOptions options;
        options.placeholder = i18n_get("Enter description (Markdown)");
        options.extra_flags = Flag::MouseHoverable;
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(ui_state.window_size[1] - EDITOR_CHROME));
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(theme_color(ThemeColor::Border));
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_padding({8, 8, 8, 8});
        ui_set_next_font(editor_mono_font());
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        const TextAreaResult r = ui_text_area(fnv1a32("coll_desc_editor_" + id),
                                              &v.collection_description_buffer, options);
        for (Box* sel : r.selection_boxes)
            sel->background_color = theme_color(ThemeColor::Selection);
        if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
        if (r.placeholder) r.placeholder->text_color = theme_color(ThemeColor::TextDisabled);
        if (r.changed) {
            collection.description = v.collection_description_buffer;
            save_workspaces();
        }
    } else {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_set_next_background_color(theme_color(ThemeColor::Surface));
        ui_set_next_border_color(theme_color(ThemeColor::Border));
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds);
        ui_row(fnv1a32("coll_desc_card_" + id));
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_set_next_padding({24, 24, 24, 24});
        ui_column();
        if (v.collection_description_buffer.empty()) {
            ui_set_next_text_color(theme_color(ThemeColor::TextDisabled));
            ui_text_sized(i18n_get("Nothing to preview"), 14);
        } else {
            ui_push_text_color(theme_color(ThemeColor::Text));
            md_render_outline(md_preview_outline(preview_cache, v.collection_description_buffer),
                              fnv1a32("coll_desc_preview_" + id));
            ui_pop_text_color();
        }
        pop_parent();
        pop_parent();
    }
    pop_parent();
}

}  // namespace

void sync_desc_builder(const Collection& collection) {
    ViewsState& v = state.views;
    if (v.collection_description_synced_id != collection.id ||
        v.collection_description_buffer != collection.description) {
        v.collection_description_buffer = collection.description;
        v.collection_description_synced_id = collection.id;
    }
}

const MdPreviewCache& collection_description_preview() {
    return preview_cache;
}

void draw_collection_main_area(Collection& collection) {
    const std::string id = u128_to_decimal(collection.id.value);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_row();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_padding({24, 24, 24, 24});
    ui_set_next_layout_axis(Axis::Y);
    // Keyed by the collection, so each collection tab keeps its own scroll position.
    Box* scroll =
        ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY, fnv1a32("coll_scroll_" + id));
    push_parent(scroll);
    draw_header(collection);
    sync_desc_builder(collection);
    ui_spacer(size_px(24));
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_column();
    const int clicked =
        draw_options_tabs(COLLECTION_TABS, static_cast<std::size_t>(collection.active_options_tab));
    if (clicked >= 0) collection.active_options_tab = static_cast<CollectionOptionsTab>(clicked);
    BORDER_H();
    pop_parent();
    ui_spacer(size_px(10));
    if (collection.active_options_tab == CollectionOptionsTab::Docs) {
        draw_docs(collection, id);
    } else if (draw_authorization_editor(collection.auth, collection.id, collection.parent)) {
        save_workspaces();
    }
    pop_parent();
    SCROLLBAR_V(scroll, fnv1a32("coll_desc_scroll_" + id));
    ui_spacer(size_px(2));
    pop_parent();
}

}  // namespace tf

/*
 * Draws the main area of a collection tab: a header, a strip of two options tabs, and below it
 * either the description or the authorization editor. The collection record is the source of what
 * is shown, but the description is typed into a buffer in views_state, which serves whichever
 * collection is being drawn. Each frame therefore syncs that buffer from the record before the
 * content is built, and writes a change back to the record afterwards.
 */
#include "app/views/ui_collection_tab.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "app/actions/app_state.h"
#include "app/actions/record_edits.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_auth_tab.h"
#include "app/views/request_docs_tab.h"
#include "app/views/request_tab.h"
#include "app/views/views_state.h"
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

// One cache for the previews of all collections, kept between frames; other code can read it only
// through the const accessor below.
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
    ui_text_shrinkable(display_name(collection.name));
    pop_parent();
}

void draw_docs(Collection& collection, const std::string& id) {
    static constexpr DescriptionKeys KEYS{"###coll_desc_edit", "###coll_desc_preview",
                                          "coll_desc_editor_", "coll_desc_card_",
                                          "coll_desc_preview_"};
    ViewsState& v = views_state;
    // The editor gets the window height less EDITOR_CHROME: a window 900 high leaves it 562.
    const std::optional<TextAreaResult> r = draw_description_docs(
        KEYS, id, &v.collection_description_editing, &v.collection_description_buffer,
        ui_state.window_size[1] - EDITOR_CHROME, [](const std::string& text, std::uint32_t key) {
            md_render_outline(md_preview_outline(preview_cache, text), key);
        });
    // Without this write-back the next sync would find the buffer different from the record and
    // replace the typed text with the old description.
    if (r && r->changed) set_collection_description(collection, v.collection_description_buffer);
}

}  // namespace

// Copies the description when another collection is drawn or when the record's text changed
// outside the editor; otherwise the buffer stays untouched.
void sync_desc_builder(const Collection& collection) {
    ViewsState& v = views_state;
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
    // The index is cast straight to the enum, so COLLECTION_TABS must keep the order of
    // CollectionOptionsTab. On -1, no click, the tab stays; a click already decides the content
    // drawn below in this frame.
    const int clicked =
        draw_options_tabs(COLLECTION_TABS, static_cast<std::size_t>(collection.active_options_tab));
    if (clicked >= 0) collection.active_options_tab = static_cast<CollectionOptionsTab>(clicked);
    BORDER_H();
    pop_parent();
    ui_spacer(size_px(10));
    if (collection.active_options_tab == CollectionOptionsTab::Docs) {
        draw_docs(collection, id);
    } else if (draw_authorization_editor(collection.auth, collection.id, collection.parent)) {
        collection_auth_edited(collection);
    }
    pop_parent();
    // Comes after the scroll column is popped, so the bar sits beside it in the outer row and does
    // not move with the content.
    SCROLLBAR_V(scroll, fnv1a32("coll_desc_scroll_" + id));
    ui_spacer(size_px(2));
    pop_parent();
}

}  // namespace tf

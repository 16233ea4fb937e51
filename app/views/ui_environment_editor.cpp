#include "app/views/ui_environment_editor.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/env_variables.h"
#include "app/logic/env_overrides.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/kv_table.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Variables read per frame for the override warnings: an environment of a million variables
// is read in about a hundred frames (a couple of seconds), never in one.
constexpr std::size_t OVERRIDES_READ_PER_FRAME = 8192;

// The editor's state for the environment shown last: its override warnings, kept from frame
// to frame and brought up to date by its edits (any other change of the list reads it again),
// and the texts of the rows in view, which the table edits and the editor writes back through
// the environment's own setters.
struct EditorCache {
    Ulid environment_id;
    EnvOverrideIndex overrides;
    std::vector<std::string> texts;  // name and value of each row in view
};

EditorCache& editor_cache() {
    static EditorCache& cache = *new EditorCache;  // never destroyed: freed with the process
    return cache;
}

EnvOverrideIndex& overrides_of(const Environment& e) {
    EditorCache& c = editor_cache();
    if (c.environment_id != e.id || !c.overrides.in_step(e.variables)) {
        c.environment_id = e.id;
        c.overrides.reset(e.variables);
    }
    if (!c.overrides.ready() && !c.overrides.build(e.variables, OVERRIDES_READ_PER_FRAME))
        request_redraw();  // the rest in the next frames
    return c.overrides;
}

// Writes what the table changed in the rows from `first` on, each change through its action
// (which saves the variable it touched), the override warnings following each.
void write_back(Environment& e, std::size_t first, const KvTableResult& r, bool added) {
    EditorCache& c = editor_cache();
    const bool follow = c.environment_id == e.id;
    auto edit = [&](auto&& change, auto&& tell) {
        const std::uint64_t before = e.variables.generation();
        if (change() && follow) tell(before);
    };
    // Every text is compared, not only the row the table reports: nothing typed is lost.
    for (std::size_t k = 0; 2 * k + 1 < c.texts.size(); ++k) {
        const std::size_t i = first + k;
        if (i >= e.variables.size()) break;
        for (const bool name : {true, false}) {
            std::string& text = c.texts[2 * k + (name ? 0 : 1)];
            const std::string& now = name ? e.variables[i].variable : e.variables[i].value;
            if (text == now) continue;
            edit(
                [&] {
                    return name ? set_env_variable_name(e, i, std::move(text))
                                : set_env_variable_value(e, i, std::move(text));
                },
                [&](std::uint64_t before) { c.overrides.changed(e.variables, i, before); });
        }
    }
    if (r.toggled_index >= 0) {
        const auto i = static_cast<std::size_t>(r.toggled_index);
        edit([&] { return toggle_env_variable(e, i); },
             [&](std::uint64_t before) { c.overrides.changed(e.variables, i, before); });
    }
    if (r.deleted_index >= 0) {
        const auto i = static_cast<std::size_t>(r.deleted_index);
        edit([&] { return delete_env_variable(e, i); },
             [&](std::uint64_t before) { c.overrides.removed(e.variables, i, before); });
    }
    if (added) {
        edit(
            [&] {
                add_env_variable(e);
                return true;
            },
            [&](std::uint64_t before) { c.overrides.appended(e.variables, before); });
    }
}

// The environment whose row just added is to show, with "Add New" below it, once built.
std::optional<Ulid>& added_row_reveal() {
    static std::optional<Ulid> of;
    return of;
}

}  // namespace

void draw_environment_main_area(Environment& environment) {
    const std::string ulid = u128_to_decimal(environment.id.value);
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_padding({24, 24, 24, 24});
    ui_set_next_layout_axis(Axis::Y);
    push_parent(ui_create_box_with_id(Flag::DrawBackground, 0));

    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    ui_set_next_font_size(24);
    ui_set_next_text_color(theme_color(ThemeColor::AccentText));
    ui_text(icon_glyph(ICON::Environment));
    ui_spacer(size_px(16));
    ui_set_next_font_weight(700);
    ui_text_shrinkable(display_name(environment.name));
    pop_parent();
    ui_spacer(size_px(24));
    BORDER_H();
    ui_spacer(size_px(24));

    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_row();
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_padding({0, 0, 12, 0});
    ui_set_next_layout_axis(Axis::Y);
    Box* scroll = ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY,
                                        fnv1a32("env_vars_scroll_" + ulid));
    push_parent(scroll);

    // Only the rows in view are built (from the last layout's viewport): an environment may
    // hold a million variables.
    double view_height = ui_state.window_size[1];
    Rect view;
    if (ui_box_rect_by_key(scroll->key, &view)) view_height = view.y1 - view.y0;
    const double top = scroll->scroll_offset[1];
    const std::size_t count = environment.variables.size();
    const TableRowRange range = table_rows_in_view(count, true, top, top + view_height);
    const EnvOverrideIndex& overrides = overrides_of(environment);
    // The table edits copies of the texts in view (the list changes only through its setters);
    // none is made or moved once the rows point at them.
    std::vector<std::string>& texts = editor_cache().texts;
    texts.resize(2 * (range.last - range.first));
    std::vector<KvTableRow> rows;
    rows.reserve(range.last - range.first);
    for (std::size_t i = range.first; i < range.last; ++i) {
        const EnvironmentVariableField& v = environment.variables[i];
        const std::size_t k = i - range.first;
        texts[2 * k] = v.variable;
        texts[2 * k + 1] = v.value;
        KvTableRow row;
        row.id = v.id;
        row.key = &texts[2 * k];
        row.value = &texts[2 * k + 1];
        row.disabled = v.disabled;
        if (overrides.overridden(environment.variables, i)) {
            row.warning = i18n_get(
                "This variable is overridden because the same key appears later and is enabled");
        }
        rows.push_back(std::move(row));
    }
    KvTableResult r;
    {
        // Values go into requests as typed: a {{name}} in one is text, not a variable.
        const LiteralTexts literal;
        r = draw_kv_table_window("env_vars_" + ulid, count, range, rows, true);
    }
    Box* table = ui_top_parent()->last;
    ui_spacer(size_px(16));
    const ButtonWithBox add_button = draw_button_with_box(
        i18n_get("Add New"), ButtonVariant::LinkColored, ButtonSize::Small, true, ICON::Plus);
    const bool add = add_button.clicked;
    // The row added in the last frame is built now: it and the button that added it show.
    std::optional<Ulid>& reveal = added_row_reveal();
    if (reveal == environment.id && !add) {
        reveal.reset();
        if (range.last == count && table && table->last) ui_keep_in_view(table->last, 0, 1e9f);
        if (add_button.box) ui_keep_in_view(add_button.box, 0, 1e9f);
    }
    pop_parent();
    ui_spacer(size_px(4));
    SCROLLBAR_V(scroll, fnv1a32("env_scroll_" + ulid));
    ui_spacer(size_px(2));
    pop_parent();
    pop_parent();

    // Each change saves only the variable it touched.
    write_back(environment, range.first, r, add);
    if (add) {
        reveal = environment.id;
        request_redraw();
    }
}

}  // namespace tf

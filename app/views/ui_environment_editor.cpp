#include "app/views/ui_environment_editor.h"

#include <vector>

#include "app/actions/env_variables.h"
#include "app/logic/env_overrides.h"
#include "app/actions/app_state.h"
#include "app/model/i18n.h"
#include "app/views/kv_table.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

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
    Box* scroll = ui_scroll_column();

    const std::vector<bool> overridden = environment_override_flags(environment.variables);
    std::vector<KvTableRow> rows;
    rows.reserve(environment.variables.size());
    for (std::size_t i = 0; i < environment.variables.size(); ++i) {
        EnvironmentVariableField& v = environment.variables[i];
        KvTableRow row;
        row.id = v.id;
        row.key = &v.variable;
        row.value = &v.value;
        row.disabled = v.disabled;
        if (overridden[i]) {
            row.warning = i18n_get(
                "This variable is overridden because the same key appears later and is enabled");
        }
        rows.push_back(std::move(row));
    }
    const KvTableResult r = draw_kv_table("env_vars_" + ulid, rows, true, {});
    ui_spacer(size_px(16));
    const bool add = draw_button_with_box(i18n_get("Add New"), ButtonVariant::LinkColored,
                                          ButtonSize::Small, true, ICON::Plus)
                         .clicked;
    pop_parent();
    ui_spacer(size_px(4));
    SCROLLBAR_V(scroll, fnv1a32("env_scroll_" + ulid));
    ui_spacer(size_px(2));
    pop_parent();
    pop_parent();

    // The rows point into the variables: change the list only after the table is drawn.
    if (r.changed) env_variables_edited(environment);
    if (r.toggled_index >= 0)
        toggle_env_variable(environment, static_cast<std::size_t>(r.toggled_index));
    if (r.deleted_index >= 0)
        delete_env_variable(environment, static_cast<std::size_t>(r.deleted_index));
    if (add) add_env_variable(environment);
}

}  // namespace tf

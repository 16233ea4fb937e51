#include "app/widgets/dialog_frame.h"

#include <algorithm>

#include "app/model/i18n.h"
#include "app/widgets/buttons.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_stacks.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {
namespace {

// The dialog panel drawn last and the top it was drawn at: a dialog found taller than the
// room below its top is raised, and stays raised while the window keeps its height.
struct DialogPanel {
    std::uint32_t dialog = 0;
    std::uint32_t key = 0;
    float window_height = 0;
    float y = 0;
};
DialogPanel g_last_panel;

}  // namespace

void dialog_frame_reset() {
    g_last_panel = DialogPanel{};
}

void draw_dialog(std::uint32_t id, float width, float top, DialogBody body) {
    quarn::UiState& u = ui_state;
    if (id == 0 || u.active_dialog_id != id) return;
    const float w = u.window_size[0];
    const float h = u.window_size[1];

    // Backdrop and panel go on the dialog layer, above the screen.
    Box* const outer = quarn::ui_top_parent();
    if (u.dialog_root) {
        quarn::pop_parent();
        quarn::push_parent(u.dialog_root);
    }
    quarn::ui_set_next_fixed_x(0);
    quarn::ui_set_next_fixed_y(0);
    quarn::ui_set_next_fixed_width(w);
    quarn::ui_set_next_fixed_height(h);
    quarn::ui_set_next_background_color({0, 0, 0, 0.5f});
    Box* const backdrop = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable |
                                                           Flag::BlocksScrollBelow |
                                                           Flag::FloatingX | Flag::FloatingY,
                                                       fnv1a32_update(id, "###dialog_backdrop"));
    u.dialog_backdrop_key = backdrop->key;

    // Clamped at the left edge: in a window narrower than the dialog the panel would start
    // left of it, its left part out of reach.
    quarn::ui_set_next_fixed_x(std::max(0.0f, (w - width) * 0.5f));
    // Raised when the last layout found it taller than the room below `top`, so that its
    // buttons stay in the window (Save to Collection in the default window, say).
    // Once raised it stays while the window keeps its height, so that a body changing its
    // height (About's licence tabs) does not move the buttons under the pointer.
    DialogPanel& last_panel = g_last_panel;
    float y = top;
    if (last_panel.dialog == id && last_panel.window_height == h) y = last_panel.y;
    quarn::Rect last{};
    if (last_panel.dialog == id && quarn::ui_box_rect_by_key(last_panel.key, &last)) {
        y = std::min(y, std::max(0.0f, h - (last.y1 - last.y0)));
    }
    quarn::ui_set_next_fixed_y(y);
    quarn::ui_set_next_pref_width(quarn::size_children());
    quarn::ui_set_next_pref_height(quarn::size_children());
    // Clickable so that a click on the panel never reaches the backdrop.
    Box* const panel = quarn::ui_create_box_with_id(Flag::MouseClickable, id);
    last_panel = {id, panel->key, h, y};
    if (u.dialog_root) {
        quarn::pop_parent();
        quarn::push_parent(outer);
    }
    quarn::push_parent(panel);

    quarn::ui_set_next_pref_width(quarn::size_px(width));
    quarn::ui_set_next_pref_height(quarn::size_children());
    quarn::ui_set_next_border_radius(12);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Surface));
    quarn::ui_set_next_layout_axis(quarn::Axis::Y);
    Box* const column = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::OccludesBelow, 0);
    quarn::push_parent(column);
    quarn::ui_padding(24, 24, 24, 24);
    if (body) body();
    quarn::pop_parent();
    quarn::pop_parent();
}

void ui_dialog_open(std::uint32_t id) {
    quarn::ui_dialog_open(id);
}

void ui_dialog_close() {
    quarn::ui_dialog_close();
}

std::uint32_t ui_active_dialog() {
    return ui_state.active_dialog_id;
}

void dialog_title(std::string_view text) {
    // Wrapped: a title with a record's name, or in German, can be wider than the panel.
    quarn::ui_set_next_font_size(20);
    quarn::ui_text_wrapped(text);
}

void dialog_muted_wrapped(std::string_view text) {
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_text_wrapped(text);
}

std::string dialog_format_name(std::string_view format, std::string_view name) {
    std::string out(format);
    if (const auto p = out.find("%s"); p != std::string::npos)
        out.replace(p, 2, display_name(name));
    return out;
}

void draw_name_dialog(const NameDialog& d) {
    std::string& buffer = *d.buffer;
    dialog_title(i18n_get(d.title));
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    quarn::TextInputOptions options;
    options.placeholder = i18n_get(d.placeholder);
    options.max_len = 64;
    const quarn::TextInputResult input = draw_text_input(d.input_id, &buffer, options);
    const std::string name(trim(buffer));
    const bool ready = !name.empty() && d.target_set();
    if (input.submitted && (ready || d.enter_on_blank)) {
        if (ready) d.action(name);
        ui_dialog_close();
        return;
    }
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    if (draw_button_with_box(i18n_get(d.button), ButtonVariant::Primary, ButtonSize::Medium, ready)
            .clicked &&
        ready) {
        d.action(name);
        ui_dialog_close();
    }
}

bool dialog_confirm_row(std::string_view confirm, bool enabled) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const bool cancel =
        draw_button_with_box(i18n_get("Cancel"), ButtonVariant::LinkColored, ButtonSize::Medium)
            .clicked;
    quarn::ui_spacer(size_px(24));
    const bool ok =
        draw_button_with_box(confirm, ButtonVariant::Primary, ButtonSize::Medium, enabled).clicked;
    pop_parent();
    if (cancel) ui_dialog_close();
    return ok && enabled && !cancel;
}

void draw_delete_dialog(std::string_view record_name, std::string_view message, void (*action)()) {
    dialog_title(dialog_format_name(i18n_get("Delete \"%s\"?"), record_name));
    quarn::ui_spacer(size_px(16));
    dialog_muted_wrapped(i18n_get(message));
    quarn::ui_spacer(size_px(16));
    if (dialog_confirm_row(i18n_get("Delete"), true)) {
        action();
        ui_dialog_close();
    }
}

}  // namespace tf

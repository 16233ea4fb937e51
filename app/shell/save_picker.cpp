// Save to Collection: the request's name and a tree of the active workspace's collections
// to store it in.
#include <algorithm>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/ui/ui_anim.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::push_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;

namespace tf {

namespace {

// A quarter turn, minus pi/2 in radians: the chevron's rotation for a collapsed collection. An
// expanded one has rotation 0.
constexpr float QUARTER_TURN = -1.5707964f;

// The keys of the Cancel and Save buttons as last drawn: Enter on either presses it.
std::uint32_t g_button_keys[2] = {0, 0};

// An Enter key (main, keypad or the second one) without modifiers in this frame.
bool enter_pressed() {
    // Stops at the first key that matches, so one call consumes at most one Enter. The modifier
    // mask 0 asks for the key alone.
    for (const quarn::Keycode k :
         {quarn::Keycode::ENTER, quarn::Keycode::KP_ENTER, quarn::Keycode::ENTER_2}) {
        if (quarn::shortcut_try_consume({k, 0}, false)) return true;
    }
    return false;
}

// Built from the collection's id, not its name, so collections with equal names keep separate
// rows. The prefix keeps the row and the chevron of one collection apart.
std::uint32_t collection_key(std::string_view prefix, const Collection& c) {
    return quarn::ui_id(std::string(prefix) + u128_to_decimal(c.id.value));
}

// Draws a request for orientation only: the row takes no clicks, as just collections can be
// chosen.
void draw_request_row(const Request& r, std::int64_t depth) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_padding(6, 4, 12, 4);
    // `depth` is that of the collection holding the request, and the row is set one step further
    // in. In a collection at depth 2, itself indented by 40 px, requests start at 60 px, level
    // with its child collections.
    quarn::ui_spacer(size_px(static_cast<float>(depth) * 20 + 20));
    // A column of fixed width for the method, so that the request names line up whatever the
    // length of the label. The spacer inside comes before the label and pushes it to the right.
    quarn::ui_set_next_pref_width(size_px(28));
    quarn::ui_set_next_max_width(28);
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_spacer(size_pct(1.0f));
    ThemeRgba color = method_color(r.method);
    // Changes the alpha of this local colour only, so the method stands back behind the
    // collections.
    color[3] = 0.6f;
    quarn::ui_set_next_font_size(10);
    quarn::ui_set_next_font_weight(700);
    quarn::ui_set_next_text_color(color);
    quarn::ui_text_with_id(method_label(r.method), 0);
    pop_parent();
    quarn::ui_spacer(size_px(8));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_text_shrinkable(display_name(r.name));
    pop_parent();
}

}  // namespace

// Draws one collection and, when it is expanded, everything below it by calling itself. The choice
// and the expanded state live in shell_state, so they outlast the frame.
void draw_save_picker_item(Collection* collection, std::int64_t depth) {
    ShellState& sh = shell_state;
    const auto found = sh.save_picker_expanded.find(collection->id);
    // A collection without an entry in the map counts as collapsed, so the tree starts closed and
    // needs no setting up.
    const bool collapsed = found == sh.save_picker_expanded.end() || !found->second;
    const bool selected = collection == sh.save_dialog_collection;

    quarn::ui_set_next_align_x(quarn::Align::Start);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    Box* row = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable,
                                            collection_key("save_picker_collection_", *collection));
    // The signal is read before the contents are drawn, because the hover state decides the
    // colours of the background, chevron and name.
    const quarn::Signal s = quarn::ui_signal_from_box(row);
    push_parent(row);
    if (selected || s.hovering()) {
        row->background_color = theme_color(ThemeColor::RowSelected);
    } else {
        row->background_color = TRANSPARENT_COLOR;
    }
    // The selected row has no hand cursor, though a click on it still folds or unfolds it.
    if (!selected) quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
    quarn::ui_padding(6, 4, 12, 4);
    const ThemeRgba text =
        theme_color(selected || s.hovering() ? ThemeColor::Text : ThemeColor::TextSecondary);
    quarn::ui_spacer(size_px(static_cast<float>(depth) * 20));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    const float target = collapsed ? QUARTER_TURN : 0.0f;
    const float r =
        quarn::ui_transition(collection_key("save_picker_chevron_", *collection), target, target);
    quarn::ui_set_next_font_size(12);
    quarn::ui_set_next_text_color(text);
    quarn::ui_set_next_rotation(r);
    quarn::ui_text_with_id(icon_glyph(ICON::Chevron), 0);
    quarn::ui_spacer(size_px(4));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(text);
    quarn::ui_text_shrinkable(display_name(collection->name));
    pop_parent();
    // One click both selects the collection and toggles it. `collapsed` holds the state before the
    // click, so storing it as the expanded flag flips it: a collapsed collection stores true and
    // is open from the next frame.
    if (s.clicked()) {
        sh.save_dialog_collection = collection;
        sh.save_picker_expanded[collection->id] = collapsed;
    }
    pop_parent();

    // Still the state from before a click in this frame. The row's parent is already popped, so
    // children become rows of their own below it, not parts of it.
    if (collapsed) return;
    // Child collections form a linked list: `first` is the head and `next` the sibling. They come
    // before the collection's own requests; an empty list draws nothing.
    for (Collection* child = collection->first.get(); child; child = child->next.get()) {
        draw_save_picker_item(child, depth + 1);
    }
    // Passes this collection's own depth, since draw_request_row adds the extra step itself.
    for (const Request& request : collection->requests) draw_request_row(request, depth);
}

// Draws the dialog and handles the ways to finish it: Enter, the name field's submit and the two
// buttons. What the save or cancel action returns goes to show_close_flow_dialog, which may
// replace this dialog, so after an early save the active dialog is checked before drawing goes on.
void draw_save_to_collection_dialog() {
    ShellState& sh = shell_state;
    quarn::ui_set_next_font_size(20);
    quarn::ui_text_with_id(i18n_get("Save to Collection"), 0);
    quarn::ui_spacer(size_px(4));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_text_with_id(i18n_get("Select a collection to save your request to"), 0);
    quarn::ui_spacer(size_px(16));

    // Enter saves wherever the focus is in the dialog (the name, the list of collections),
    // except on a button, which Enter presses. In the name it is the field's own submit.
    const bool can_save = !trim(sh.save_request_name_text).empty() && sh.save_dialog_collection;
    const quarn::UiState& u = quarn::ui_state;
    const bool name_focused = u.text_focus_id == SAVE_REQUEST_NAME_INPUT;
    // The keys are those of the previous frame, as the buttons are drawn further down. They are 0
    // before the first draw, and so is focus_key when nothing has the focus; without the test for
    // 0 that would count as standing on a button.
    const bool on_button =
        u.focus_key != 0 && (u.focus_key == g_button_keys[0] || u.focus_key == g_button_keys[1]);
    // enter_pressed comes last because it consumes the key: when one of the other conditions
    // fails, Enter is left for the name field or the focused button.
    if (can_save && !name_focused && !on_button && enter_pressed()) {
        show_close_flow_dialog(
            add_request_to_collection(*sh.save_dialog_collection, sh.save_request_name_text));
        // The save may have closed this dialog or opened another, and then the rest must not be
        // drawn.
        if (ui_active_dialog() != SAVE_REQUEST_DIALOG) return;
    }

    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::TextInputOptions options;
    options.placeholder = i18n_get("Request name");
    options.max_len = 64;
    const quarn::TextInputResult input =
        draw_text_input(SAVE_REQUEST_NAME_INPUT, &sh.save_request_name_text, options);
    if (input.submitted && sh.save_dialog_collection)
        show_close_flow_dialog(
            add_request_to_collection(*sh.save_dialog_collection, sh.save_request_name_text));
    // Submitting may have finished the flow (and a next dialog may be open already).
    if (ui_active_dialog() != SAVE_REQUEST_DIALOG) return;

    quarn::ui_spacer(size_px(16));
    // The panel around the list. Its height is the window height less 320, held between 120 and
    // 280: a window of 500 px gives 180, one of 700 gives 280 and one of 400 gives 120.
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Panel));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(1);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    // 280 px, less in a low window, so that the buttons below stay on screen.
    quarn::ui_set_next_pref_height(
        size_px(std::clamp(quarn::ui_state.window_size[1] - 320, 120.0f, 280.0f)));
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_row();
    Workspace* w = active_workspace();
    // No active workspace and a workspace without collections look the same: the list is replaced
    // by a centred text.
    if (w && !w->collections.empty()) {
        quarn::ui_set_next_pref_width(size_pct(1.0f));
        quarn::ui_set_next_pref_height(size_pct(1.0f));
        // Kept beyond its pop_parent, since the scrollbar needs the column it belongs to.
        Box* column = quarn::ui_scroll_column();
        bool first = true;
        for (auto& c : w->collections) {
            if (!first) quarn::ui_spacer(size_px(2));
            first = false;
            draw_save_picker_item(c.get(), 0);
        }
        // Leaves the column first, so the gap and the scrollbar stand beside it in the panel's row
        // and do not scroll with the list.
        pop_parent();
        quarn::ui_spacer(size_px(4));
        SCROLLBAR_V(column, SAVE_PICKER_SCROLLBAR);
    } else {
        quarn::ui_set_next_pref_width(size_pct(1.0f));
        quarn::ui_set_next_pref_height(size_pct(1.0f));
        quarn::ui_set_next_align_x(quarn::Align::Center);
        quarn::ui_set_next_align_y(quarn::Align::Center);
        quarn::ui_column();
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        quarn::ui_text_with_id(i18n_get("No collections yet"), 0);
        pop_parent();
    }
    // Closes the panel for both branches; each has already popped its own column.
    pop_parent();

    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    const ButtonWithBox cancel_button = draw_button_with_box(
        i18n_get("Cancel"), ButtonVariant::SecondaryColored, ButtonSize::Medium);
    const bool cancel = cancel_button.clicked;
    quarn::ui_spacer(size_px(16));
    // Worked out again instead of using can_save, because the name field and the list drawn since
    // then may have changed the text or the chosen collection in this frame.
    const bool ready = !trim(sh.save_request_name_text).empty() && sh.save_dialog_collection;
    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    const ButtonWithBox save_button =
        draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary, ButtonSize::Medium, ready);
    const bool save = save_button.clicked;
    pop_parent();
    // Kept for the next frame's test whether Enter belongs to a button; a button without a box
    // stores 0, which that test never matches.
    g_button_keys[0] = cancel_button.box ? cancel_button.box->key : 0;
    g_button_keys[1] = save_button.box ? save_button.box->key : 0;
    // Cancel goes first, so a frame that reports both clicks does not save.
    if (cancel) {
        show_close_flow_dialog(save_to_collection_cancel());
    } else if (save && ready) {
        show_close_flow_dialog(
            add_request_to_collection(*sh.save_dialog_collection, sh.save_request_name_text));
    }
}

}  // namespace tf

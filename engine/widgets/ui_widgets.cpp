/*
 * Builds labels, rows, columns, spacers and buttons out of plain boxes. Each widget first checks
 * that a parent box is on the stack, then sets the pending "next" properties, and only then
 * creates the box that they are meant for. Rows and columns stay pushed as the parent when they
 * return, so the caller adds children and pops them; a button pushes and pops its own boxes. A
 * label string carries both the shown text and the identity, split at "##" and "###".
 */
#include "engine/widgets/ui_widgets.h"

#include "base/log.h"
#include "base/text.h"

using tf::log_write;
using tf::LogLevel;
namespace quarn {

namespace {

// True when a build is running (a box is on the parent stack); else logs "<name> called
// outside ..." at the caller's location.
bool in_build(const char* name, const UiSrcLoc& loc) {
    // On false the callers return before they set a pending size or push a parent, so a misplaced
    // call leaves nothing behind for the next box.
    if (ui_top_parent()) return true;
    log_write(LogLevel::Error, loc.file, loc.line, loc.func,
              std::string(name) + " called outside ui_begin_build/ui_end_build scope");
    return false;
}

// The width and height given here are defaults: a size the caller has already set for the next box
// wins, each axis on its own.
Box* label_box(std::string_view text, std::uint32_t id, const UiSrcLoc& loc, BoxFlags flags,
               BoxSize width, BoxSize height) {
    if (!ui_has_next_pref_width()) ui_set_next_pref_width(width, loc);
    if (!ui_has_next_pref_height()) ui_set_next_pref_height(height, loc);
    Box* box = ui_create_box_with_id(flags, id, loc);
    ui_box_equip_display_string(box, text);
    return box;
}

// The new box is left on the parent stack. Callers of ui_row and ui_column pop it after adding the
// children, but must not pop when they got nullptr, because then nothing was pushed.
Box* stack_box(Axis axis, std::uint32_t id, const UiSrcLoc& loc) {
    ui_set_next_layout_axis(axis, loc);
    Box* box = ui_create_box_with_id({}, id, loc);
    push_parent(box, loc);
    return box;
}

}  // namespace

Box* ui_text_with_id(std::string_view text, std::uint32_t id, UiSrcLoc loc) {
    if (!in_build("ui_text", loc)) return nullptr;
    return label_box(text, id, loc, Flag::DrawText, size_text(), size_text());
}

Box* ui_text(std::string_view text) {
    return ui_text_with_id(text, 0, UiSrcLoc{__builtin_FILE(), __builtin_LINE(), "ui_text"});
}

Box* ui_text_sized(std::string_view text, std::int32_t font_size) {
    // The size is set only during a build; otherwise ui_text logs the error and no pending size
    // lingers.
    if (ui_top_parent()) ui_set_next_font_size(font_size);
    return ui_text(text);
}

void ui_text_shrinkable(std::string_view text, UiSrcLoc loc) {
    if (!in_build("ui_text_shrinkable", loc)) return;
    label_box(text, 0, loc, Flag::DrawText, size_text(0, 0), size_text());
}

void ui_text_wrapped(std::string_view text, UiSrcLoc loc) {
    if (!in_build("ui_text_wrapped", loc)) return;
    // The width is a share instead of the text's own width, since wrapping needs a limit that does
    // not come from the unwrapped text.
    label_box(text, 0, loc, Flag::DrawText | Flag::TextWrap, size_pct(1.0f, 0), size_text());
}

Box* ui_row(std::uint32_t id, UiSrcLoc loc) {
    if (!in_build("ui_row", loc)) return nullptr;
    return stack_box(Axis::X, id, loc);
}

Box* ui_column(std::uint32_t id, UiSrcLoc loc) {
    if (!in_build("ui_column", loc)) return nullptr;
    return stack_box(Axis::Y, id, loc);
}

void ui_spacer(BoxSize size, UiSrcLoc loc) {
    Box* parent = ui_top_parent();
    // The parent may be null up to here; it is read only after this check has passed.
    if (!in_build("ui_spacer", loc)) return;
    const BoxSize across = size_px(0, 0);
    // The size runs along the parent's axis and the other axis gets 0: size_px(8) in a row is 8
    // wide and 0 high. Unlike in a label, sizes set beforehand are overwritten.
    if (parent->layout_axis == Axis::X) {
        ui_set_next_pref_width(size, loc);
        ui_set_next_pref_height(across, loc);
    } else {
        ui_set_next_pref_width(across, loc);
        ui_set_next_pref_height(size, loc);
    }
    ui_create_box_with_id({}, 0, loc);
}

// "Save##a" shows "Save", and so does "Save###a", as the search also matches the first two
// characters of "###". A label that starts with "##" shows nothing.
std::string_view ui_label_display_text(std::string_view label) {
    std::size_t cut = label.find("##");
    return cut == std::string_view::npos ? label : label.substr(0, cut);
}

// With "###" only the part from the marker on is hashed, so "Play###toggle" and "Pause###toggle"
// keep one id while the text changes. Otherwise the whole label counts, which gives "Save##a" and
// "Save##b" different ids.
std::uint32_t ui_label_id(std::string_view label) {
    std::size_t from = label.find("###");
    return tf::fnv1a32(from == std::string_view::npos ? label : label.substr(from));
}

ButtonResult ui_button_styled_with_icons(std::string_view label, const ButtonStyle& style,
                                         std::string_view left_icon, std::string_view right_icon,
                                         bool enabled, UiSrcLoc loc) {
    if (!in_build("ui_button", loc)) return {};
    return ui_button_styled_with_icons_id(ui_label_display_text(label), ui_label_id(label), style,
                                          left_icon, right_icon, enabled, loc);
}

// The text is shown as given, with no cut at "##", and the id comes from the caller.
ButtonResult ui_button_styled_with_icons_id(std::string_view text, std::uint32_t id,
                                            const ButtonStyle& style, std::string_view left_icon,
                                            std::string_view right_icon, bool enabled,
                                            UiSrcLoc loc) {
    if (!in_build("ui_button", loc)) return {};
    // As large as its content and centred, unless the caller sized or aligned it.
    if (!ui_has_next_pref_width()) ui_set_next_pref_width(size_children(), loc);
    if (!ui_has_next_pref_height()) ui_set_next_pref_height(size_children(), loc);
    if (!ui_has_next_align_x()) ui_set_next_align_x(Align::Center, loc);
    if (!ui_has_next_align_y()) ui_set_next_align_y(Align::Center, loc);
    // A disabled button takes no clicks.
    BoxFlags flags = Flag::DrawBackground | Flag::DrawBorder;
    if (enabled) flags |= Flag::MouseClickable | Flag::KeyboardClickable;
    Box* box = ui_create_box_with_id(flags, id, loc);
    // The pressed look wins over the hovered one.
    Signal sig;
    // The disabled colours are the starting choice; an enabled button replaces all three below,
    // once its box exists and can be asked for its signal.
    const Vec4f *bg = &style.background_disabled, *border = &style.border_disabled,
                *fg = &style.text_disabled;
    if (enabled) {
        sig = ui_signal_from_box(box);
        if (sig.active()) {
            bg = &style.background_pressed;
            border = &style.border_pressed;
            fg = &style.text_pressed;
        } else if (sig.hovering()) {
            bg = &style.background_hovered;
            border = &style.border_hovered;
            fg = &style.text_hovered;
        } else {
            bg = &style.background_normal;
            border = &style.border_normal;
            fg = &style.text_normal;
        }
    }
    box->background_color = *bg;
    box->border_color = *border;
    box->border_thickness = style.border_thickness;
    box->border_radius = style.border_radius;
    // Pushed around the whole content so that both icons and the text share the state's colour;
    // popped again below.
    ui_push_text_color(*fg, loc);
    push_parent(box, loc);
    // Negative padding counts as 0.
    const float px = style.padding_x > 0 ? style.padding_x : 0;
    const float py = style.padding_y > 0 ? style.padding_y : 0;
    ui_padding(px, py, px, py);
    // One centred row of icons and text.
    ui_set_next_pref_width(size_children(), loc);
    // Set without asking for pending values: those of the caller were meant for the outer box,
    // which already exists.
    ui_set_next_pref_height(size_children(), loc);
    ui_set_next_align_x(Align::Center, loc);
    ui_set_next_align_y(Align::Center, loc);
    ui_set_next_layout_axis(Axis::X, loc);
    // The ids of the content boxes derive from the button's id, so they differ between buttons and
    // do not depend on the text.
    Box* row = ui_create_box_with_id({}, ui_id_from(id, "###button_content"), loc);
    push_parent(row, loc);
    // The icons on either side of the text, 8 px apart.
    const BoxSize gap = size_px(8);
    if (!left_icon.empty()) {
        ui_text_with_id(left_icon, ui_id_from(id, "###button_icon_left"), loc);
        // A gap is added only when something follows: an icon alone gets none, two icons without
        // text get one, and icons on both sides of a text get two.
        if (!text.empty() || !right_icon.empty()) ui_spacer(gap, loc);
    }
    if (!text.empty()) {
        ui_text_with_id(text, ui_id_from(id, "###button_text"), loc);
        if (!right_icon.empty()) ui_spacer(gap, loc);
    }
    if (!right_icon.empty()) {
        ui_text_with_id(right_icon, ui_id_from(id, "###button_icon_right"), loc);
    }
    // Pops the row, and the second pop the button's box, so the parent is again the one the caller
    // had.
    pop_parent();
    ui_pop_text_color(loc);
    pop_parent();
    // For a disabled button sig was never filled in, and the test of enabled alone makes the click
    // false.
    return {box, enabled && sig.clicked()};
}

}  // namespace quarn

/*
 * Turns a variant and a size into a styled engine button. The variant gives eight theme colours,
 * these are spread over the engine's style, and the draw functions add font size and padding
 * before they build the box. The label form splits its label into shown text and id and passes
 * both to the id form, so text buttons are drawn in one place. An unsupported size is refused
 * before anything is pushed or set, which lets the early return leave the engine's font stack
 * balanced.
 */
#include "app/widgets/buttons.h"

#include "app/widgets/tooltips.h"

#include "base/log.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using quarn::Box;
using quarn::ButtonStyle;

// The lists below fill ButtonColors by position, in the order its fields are declared. All eight
// have the same type, so reordering the fields would swap colours without a compile error.
ButtonColors button_colors(ButtonVariant variant) {
    auto c = [](ThemeColor role) { return theme_color(role); };
    const ThemeRgba none = TRANSPARENT_COLOR;
    switch (variant) {
        case ButtonVariant::SecondaryGrey:
            return {c(ThemeColor::Background),
                    c(ThemeColor::Panel),
                    c(ThemeColor::SurfaceDisabled),
                    c(ThemeColor::Border),
                    c(ThemeColor::Border),
                    c(ThemeColor::TextSecondary),
                    c(ThemeColor::TextSecondaryHover),
                    c(ThemeColor::TextDisabled)};
        // The text keeps its colour on hover here; only the background changes.
        case ButtonVariant::SecondaryColored:
            return {c(ThemeColor::Background),      c(ThemeColor::AccentSubtleHover),
                    c(ThemeColor::SurfaceDisabled), c(ThemeColor::Accent),
                    c(ThemeColor::Border),          c(ThemeColor::AccentText),
                    c(ThemeColor::AccentText),      c(ThemeColor::TextDisabled)};
        case ButtonVariant::TertiaryGrey:
            return {none,
                    c(ThemeColor::Panel),
                    none,
                    none,
                    none,
                    c(ThemeColor::TextMuted),
                    c(ThemeColor::TextSecondary),
                    c(ThemeColor::TextDisabled)};
        case ButtonVariant::TertiaryColored:
            return {none,
                    c(ThemeColor::SurfaceHover),
                    none,
                    none,
                    none,
                    c(ThemeColor::AccentText),
                    c(ThemeColor::AccentText),
                    c(ThemeColor::TextDisabled)};
        // A link has neither background nor border in any state, so the text colour alone shows
        // hover and disabled.
        case ButtonVariant::LinkGrey:
            return {none,
                    none,
                    none,
                    none,
                    none,
                    c(ThemeColor::TextSecondary),
                    c(ThemeColor::TextSecondaryHover),
                    c(ThemeColor::TextDisabled)};
        // The disabled text is a fixed colour instead of a theme role, so unlike the others it
        // does not follow the theme.
        case ButtonVariant::LinkColored:
            return {none,
                    none,
                    none,
                    none,
                    none,
                    c(ThemeColor::AccentText),
                    c(ThemeColor::AccentTextHover),
                    rgb_color(LINK_COLORED_DISABLED_TEXT_COLOR)};
        // An enabled Primary has no border; one appears only when it is disabled, around the
        // disabled background.
        case ButtonVariant::Primary:
        default:
            return {c(ThemeColor::Accent),          c(ThemeColor::AccentHover),
                    c(ThemeColor::SurfaceDisabled), none,
                    c(ThemeColor::Border),          c(ThemeColor::TextOnAccent),
                    c(ThemeColor::TextOnAccent),    c(ThemeColor::TextDisabled)};
    }
}

namespace {

constexpr float BUTTON_RADIUS = 8;
constexpr float BUTTON_BORDER = 0.5f;

// The engine's twelve-colour style from the eight; icon buttons keep their icon colour
// when hovered and pressed.
ButtonStyle button_style(const ButtonColors& c, bool icon_only) {
    // Padding is not set here and keeps the style's default. The draw functions fill it in
    // afterwards, as it depends on the size and, for text buttons, on whether the variant is a
    // link.
    ButtonStyle s{};
    s.background_normal = c.background;
    s.background_hovered = s.background_pressed = c.background_hover;
    s.background_disabled = c.background_disabled;
    s.border_normal = s.border_hovered = s.border_pressed = c.border;
    s.border_disabled = c.border_disabled;
    s.text_normal = c.text;
    // With icon_only the icon shows no hover by itself. For a link variant, whose background and
    // border are transparent, no colour then changes on hover at all.
    s.text_hovered = s.text_pressed = icon_only ? c.text : c.text_hover;
    s.text_disabled = c.text_disabled;
    s.border_radius = BUTTON_RADIUS;
    s.border_thickness = BUTTON_BORDER;
    return s;
}

// Logs with the file, line and function of `caller`, so the warning points at the screen that
// asked for the size and not at this helper.
void refuse(const quarn::UiSrcLoc& caller, std::string_view what, std::int64_t size) {
    log_write(LogLevel::Warning, caller.file, caller.line, caller.func,
              log_sprintf("%s: size %d is not drawn (no screen uses it)", what, size));
}

bool is_link(ButtonVariant v) {
    return v == ButtonVariant::LinkGrey || v == ButtonVariant::LinkColored;
}

// No icon becomes an empty glyph, which lets both sides be passed on without a branch.
std::string_view glyph_of(const std::optional<ICON>& icon) {
    return icon ? icon_glyph(*icon) : std::string_view();
}

}  // namespace

ButtonWithBox draw_button_with_box(std::string_view label, ButtonVariant variant, ButtonSize size,
                                   bool enabled, std::optional<ICON> left_icon,
                                   std::optional<ICON> right_icon, quarn::UiSrcLoc caller) {
    // `caller` is handed on, otherwise a refused size would be reported at this line.
    return draw_button_with_box_id(quarn::ui_label_display_text(label), quarn::ui_label_id(label),
                                   variant, size, enabled, left_icon, right_icon, caller);
}

ButtonWithBox draw_button_with_box_id(std::string_view text, std::uint32_t id,
                                      ButtonVariant variant, ButtonSize size, bool enabled,
                                      std::optional<ICON> left_icon, std::optional<ICON> right_icon,
                                      quarn::UiSrcLoc caller) {
    // Tested before the font size is pushed, so this return needs no pop. The result has clicked
    // false and a null box, which a caller that anchors a popup to the box must expect.
    if (size != ButtonSize::Small && size != ButtonSize::Medium) {
        refuse(caller, "draw_button_with_box", static_cast<std::int64_t>(size));
        return {};
    }
    const bool small = size == ButtonSize::Small;
    // Paired with the pop below; a return added in between would leave this size in force for
    // whatever is drawn next.
    quarn::ui_push_font_size(small ? 14 : 16);
    // The variant's colours; a link has no padding.
    ButtonStyle style = button_style(button_colors(variant), false);
    // Small has font 14 with padding 14 by 4, Medium has font 16 with padding 16 by 10.
    if (!is_link(variant)) {
        style.padding_x = small ? 14 : 16;
        style.padding_y = small ? 4 : 10;
    }
    // One fixed location: the key depends on the label alone.
    quarn::ButtonResult r = quarn::ui_button_styled_with_icons_id(
        text, id, style, glyph_of(left_icon), glyph_of(right_icon), enabled);
    // A disabled button has no clickable flags, so it never hovers.
    if (enabled) quarn::ui_box_set_hover_cursor(r.box, quarn::CursorKind::HAND);
    quarn::ui_pop_font_size();
    return {r.clicked, r.box};
}

bool draw_icon_button(ICON icon, std::int32_t font_size, ButtonVariant variant, IconButtonSize size,
                      std::string_view tooltip, quarn::UiSrcLoc caller) {
    if (size != IconButtonSize::ExtraSmall && size != IconButtonSize::Small) {
        refuse(caller, "draw_icon_button", static_cast<std::int64_t>(size));
        return false;
    }
    // Sizes the button to its icon plus padding, where a text button leaves its width to the
    // caller. These settings apply to the next box built, so they come after the refusal, which
    // builds none.
    quarn::ui_set_next_pref_width(quarn::size_children());
    quarn::ui_set_next_pref_height(quarn::size_children());
    quarn::ui_push_font_size(font_size);
    // The variant's colours, with square padding by size.
    ButtonStyle style = button_style(button_colors(variant), true);
    style.padding_x = style.padding_y = size == IconButtonSize::ExtraSmall ? 6 : 10;
    // Enabled is fixed to true: an icon button has no disabled state, and the disabled colours of
    // its style go unused.
    quarn::ButtonResult r =
        quarn::ui_button_styled_with_icons(icon_glyph(icon), style, {}, {}, true);
    // Every icon button's tooltip has id 0: only one is hovered at a time.
    quarn::ui_box_set_hover_cursor(r.box, quarn::CursorKind::HAND);
    if (quarn::ui_signal_from_box(r.box).hovering()) {
        draw_tooltip(tooltip, 0, r.box);
    }
    quarn::ui_pop_font_size();
    return r.clicked;
}

}  // namespace tf

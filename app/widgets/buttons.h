// Buttons of the application: seven variants in two sizes, coloured from the active theme,
// and icon-only buttons with a tooltip. Every button has radius 8 and a 0.5 px border.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/widgets/theme.h"
#include "engine/ui/ui.h"

namespace tf {

enum class ButtonVariant : std::int64_t {
    Primary = 0,
    SecondaryGrey = 1,
    SecondaryColored = 2,
    TertiaryGrey = 3,
    TertiaryColored = 4,
    LinkGrey = 5,
    LinkColored = 6,
};

// Large has no font size or padding of its own: it is refused.
enum class ButtonSize : std::int64_t { Small = 0, Medium = 1, Large = 2 };
// Medium and Large are refused likewise.
enum class IconButtonSize : std::int64_t { ExtraSmall = 0, Small = 1, Medium = 2, Large = 3 };

struct ButtonColors {
    ThemeRgba background;
    ThemeRgba background_hover;  // also while pressed
    ThemeRgba background_disabled;
    ThemeRgba border;  // every enabled state
    ThemeRgba border_disabled;
    ThemeRgba text;
    ThemeRgba text_hover;  // also while pressed
    ThemeRgba text_disabled;
};

// The eight colours of a variant in the active theme, read afresh on every call. A variant
// outside the enum gets Primary's.
ButtonColors button_colors(ButtonVariant variant);

struct ButtonWithBox {
    bool clicked = false;
    quarn::Box* box = nullptr;  // callers anchor popups to it; nil when refused
};

// A text button with optional icons left and right of the label. Buttons are keyed by their
// label alone, so a label that can repeat within a frame carries a "###" id part. `caller`
// only names the call site in the warning for a refused size.
ButtonWithBox draw_button_with_box(std::string_view label, ButtonVariant variant, ButtonSize size,
                                   bool enabled = true, std::optional<ICON> left_icon = {},
                                   std::optional<ICON> right_icon = {},
                                   quarn::UiSrcLoc caller = {});

// The same with the shown text and the id apart, for a text a person typed (a record's
// name): shown whole, never read for "##" or "###".
ButtonWithBox draw_button_with_box_id(std::string_view text, std::uint32_t id,
                                      ButtonVariant variant, ButtonSize size, bool enabled = true,
                                      std::optional<ICON> left_icon = {},
                                      std::optional<ICON> right_icon = {},
                                      quarn::UiSrcLoc caller = {});

// An icon-only button with a tooltip while hovered; keyed by the icon alone. font_size is
// 16, 20 or 24 in the screens.
bool draw_icon_button(ICON icon, std::int32_t font_size, ButtonVariant variant, IconButtonSize size,
                      std::string_view tooltip, quarn::UiSrcLoc caller = {});

}  // namespace tf

// Themes and icons: every colour the screens use comes from here, as a role of the active
// theme (set by the shell from the settings) or as one of the fixed colours below; icons are glyphs
// of the program's own icon font (the second registered font).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/model/config.h"
#include "app/model/records.h"

namespace tf {

// A colour as the UI engine takes it: red, green, blue, alpha in 0..1 (the engine's Vec4f).
using ThemeRgba = std::array<float, 4>;

// The colour roles; the value is the row of THEME_COLORS.
enum class ThemeColor : std::int64_t {
    Background = 0,
    Surface = 1,
    SurfaceHover = 2,
    SurfaceDisabled = 3,
    Panel = 4,
    RowSelected = 5,
    AccentSubtle = 6,
    AccentSubtleHover = 7,
    AccentHover = 8,
    SuccessBackground = 9,
    ErrorBackground = 10,
    Border = 11,
    Text = 12,
    TextDisabled = 13,
    TextSecondary = 14,
    TextSecondaryHover = 15,
    TextOnAccent = 16,
    TextMuted = 17,
    AccentText = 18,
    AccentTextHover = 19,
    Success = 20,
    Error = 21,
    MethodOther = 22,
    Selection = 23,
    Accent = 24
};
constexpr std::int64_t THEME_COLOR_COUNT = 25;

// 0x00RRGGBB per role (row) and Theme (column, in enum order).
extern const std::uint32_t THEME_COLORS[THEME_COLOR_COUNT][THEME_COUNT];

// An opaque colour from 0x00RRGGBB.
ThemeRgba rgb_color(std::uint32_t rgb);

// The colour of `role` in `theme`, opaque. A theme outside the enum gives Light's colour, a
// role outside it the Background role's.
ThemeRgba theme_color_of(Theme theme, ThemeColor role);
// The theme theme_color draws in: Light until the shell sets the one the settings name, which
// it does whenever they load or change.
void theme_set_active(Theme theme);
Theme theme_active();
// The colour of `role` in the active theme; read afresh on every call, so a theme change
// shows from the next call on.
ThemeRgba theme_color(ThemeColor role);

// The outline of a control that is off (an unchecked check box, an unselected radio button)
// in `theme`: its Border moved toward its Text just far enough to stand at a contrast of 3:1
// at least (WCAG's figure for the parts of a control) against Background, Surface and Panel,
// the backgrounds controls stand on. The Border role alone is too faint for that.
ThemeRgba control_outline_color_of(Theme theme);
// The same in the active theme.
ThemeRgba control_outline_color();
// The outline's thickness, a whole pixel, so that it is drawn in its colour and not blended
// away into the backgrounds beside it.
inline constexpr float CONTROL_OUTLINE_THICKNESS = 1.0f;
// A round outline's thickness: a ring one pixel thick spreads over two pixels and is drawn
// fainter than its colour; two pixels keep a pixel of the colour all around.
inline constexpr float CONTROL_RING_THICKNESS = 2.0f;

// The state of a control that is on (a checked check box's border, a selected radio button's
// dot, a focused text input's frame) in `theme`: its Accent moved toward its Text just far
// enough to stand at 3:1 against Background, Surface and Panel and against AccentSubtle, the
// fill of a checked box and the ring of a selected radio button.
ThemeRgba control_accent_color_of(Theme theme);
ThemeRgba control_accent_color();
// A checked box's check mark in `theme`: its AccentText moved toward its Text just far enough
// to stand at 4.5:1 against AccentSubtle, the box's fill, so that the thin strokes, drawn
// mostly as blends with the fill, stand at 3:1.
ThemeRgba control_mark_color_of(Theme theme);
ThemeRgba control_mark_color();

// Fixed colours, the same in every theme.
inline constexpr std::uint32_t WARNING_ICON_COLOR = 0xF79009;
// The text of a disabled LinkColored button (Light's Border, in every theme).
inline constexpr std::uint32_t LINK_COLORED_DISABLED_TEXT_COLOR = 0xD5D7DA;
inline constexpr ThemeRgba TRANSPARENT_COLOR = {0.0f, 0.0f, 0.0f, 0.0f};

// Method tag colours of Get .. Head; the other methods use the MethodOther role.
inline constexpr std::array<std::uint32_t, 6> METHOD_COLORS = {0x00C853, 0xFFAB00, 0xFF5252,
                                                               0x00BFA5, 0x2979FF, 0xAA00FF};
// The method tag's colour (opaque; callers may lower the alpha): METHOD_COLORS for Get ..
// Head, the active theme's MethodOther for Connect, Options, Trace and values outside the enum.
ThemeRgba method_color(HttpMethod method);
// The method tag's text (METHOD_LABELS, app/model/records.h); empty outside the enum.
std::string_view method_label(HttpMethod method);

// The icons of the icon font, drawn as glyph U+E000 + n.
enum class ICON : std::int64_t {
    Settings = 0,
    Environment = 1,
    Folder = 2,
    Check = 3,
    Chevron = 4,  // points down; collapsed tree rows turn it a quarter turn
    Close = 5,
    Code = 6,
    Copy = 7,
    EmptyState = 8,
    FolderAdd = 9,
    History = 10,
    LinkExternal = 11,
    Lock = 12,
    Plus = 13,
    Search = 14,
    ThreeDots = 15,
    Warning = 16,
    Cookie = 17,
    Info = 18
};
constexpr std::int64_t ICON_COUNT = 19;

// The UTF-8 text of each icon's codepoint U+E000 + n (EE 80 80+n).
inline constexpr std::array<std::string_view, ICON_COUNT> ICON_GLYPHS = {
    "\xEE\x80\x80", "\xEE\x80\x81", "\xEE\x80\x82", "\xEE\x80\x83", "\xEE\x80\x84",
    "\xEE\x80\x85", "\xEE\x80\x86", "\xEE\x80\x87", "\xEE\x80\x88", "\xEE\x80\x89",
    "\xEE\x80\x8A", "\xEE\x80\x8B", "\xEE\x80\x8C", "\xEE\x80\x8D", "\xEE\x80\x8E",
    "\xEE\x80\x8F", "\xEE\x80\x90", "\xEE\x80\x91", "\xEE\x80\x92"};
// The icon's text; empty outside the enum.
std::string_view icon_glyph(ICON icon);

}  // namespace tf

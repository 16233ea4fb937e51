// The basic widgets: text labels, rows and columns, the spacer and the generic button with
// optional icons. Each is called while the frame's tree is built; it reads the style stacks,
// makes one or a few boxes and, for the button, asks the signal what the pointer did.
// Called outside a build, each logs an error with the caller's location and does nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ui/ui.h"

namespace quarn {

// A label with flags DrawText, sized to its text unless the caller set a width or height.
Box* ui_text_with_id(std::string_view text, std::uint32_t id, UiSrcLoc loc = {});
// A label with id 0 at this procedure's own location: all plain labels share one key.
Box* ui_text(std::string_view text);
// ui_text at a font size.
Box* ui_text_sized(std::string_view text, std::int32_t font_size);
// A label that layout may shrink below its text width; the text is then cut when drawn.
void ui_text_shrinkable(std::string_view text, UiSrcLoc loc = {});
// A label that wraps within the parent's width; its height follows the wrapped lines.
void ui_text_wrapped(std::string_view text, UiSrcLoc loc = {});

// A box laid out along X (row) or Y (column), pushed as parent; the caller pops it.
Box* ui_row(std::uint32_t id = 0, UiSrcLoc loc = {});
Box* ui_column(std::uint32_t id = 0, UiSrcLoc loc = {});
// Empty space of `size` along the parent's layout axis, 0 px across it.
void ui_spacer(BoxSize size, UiSrcLoc loc = {});

// How a button looks in its four states (normal, hovered, pressed, disabled).
struct ButtonStyle {
    Vec4f background_normal, background_hovered, background_pressed, background_disabled;
    Vec4f border_normal, border_hovered, border_pressed, border_disabled;
    Vec4f text_normal, text_hovered, text_pressed, text_disabled;
    float border_radius = 0;
    float border_thickness = 0;
    float padding_x = 0;  // added left and right
    float padding_y = 0;  // added top and bottom
};

struct ButtonResult {
    Box* box = nullptr;
    bool clicked = false;
};

// The text a label shows: everything before the first "##".
std::string_view ui_label_display_text(std::string_view label);
// The id of a label: FNV-1a of the label from its first "###" on, else of the whole label.
std::uint32_t ui_label_id(std::string_view label);

// A button sized to its content (icons and text in one centred row) unless the caller set
// sizes. Disabled buttons take no signal: never clicked, not reachable by keyboard.
ButtonResult ui_button_styled_with_icons(std::string_view label, const ButtonStyle& style,
                                         std::string_view left_icon, std::string_view right_icon,
                                         bool enabled, UiSrcLoc loc = {});
// The same with the shown text and the id given apart: for texts a person typed (names),
// which are shown whole and never read for "##" or "###".
ButtonResult ui_button_styled_with_icons_id(std::string_view text, std::uint32_t id,
                                            const ButtonStyle& style, std::string_view left_icon,
                                            std::string_view right_icon, bool enabled,
                                            UiSrcLoc loc = {});

}  // namespace quarn

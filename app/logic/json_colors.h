// The colours of the JSON lexer's roles in a theme: a light and a dark palette.
#pragma once

#include <array>

#include "app/logic/json_lex.h"
#include "app/model/config.h"

namespace tf {

// Opaque RGBA (0 to 1) of `role` in `theme`; themes outside the enum take the light palette.
std::array<float, 4> json_role_color(JsonRole role, Theme theme);

// Whether `theme` uses the dark palette.
bool json_palette_is_dark(Theme theme);

}  // namespace tf

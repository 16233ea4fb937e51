// The framed single-line text input of every form and dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/widgets/theme.h"
#include "engine/widgets/ui_line_input.h"

namespace tf {

// The engine's single-line input inside a 36 px frame with an optional icon before it. A
// click anywhere on the frame, its padding included, focuses the input; with id 0 such a
// click drops the text focus instead. The frame's border turns Accent while focused. The
// frame is keyed by `id` and the caller's location; its width is whatever the caller set
// for the next box.
quarn::TextInputResult draw_text_input(std::uint32_t id, std::string* text,
                                       const quarn::TextInputOptions& options,
                                       std::optional<ICON> icon = {},
                                       quarn::UiSrcLoc location = {});

}  // namespace tf

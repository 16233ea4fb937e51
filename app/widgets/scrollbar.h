// The application's vertical scrollbar: a thin rounded bar beside a scroll column.
#pragma once

#include <cstdint>

#include "engine/ui/ui.h"

namespace tf {

// A 6 px wide, full-height scrollbar for `target`, a scroll column that has just been closed:
// transparent track, Border thumb, radius 8. Callers often add a 2 px spacer after it.
quarn::Box* SCROLLBAR_V(quarn::Box* target, std::uint32_t id, quarn::UiSrcLoc loc = {});

}  // namespace tf

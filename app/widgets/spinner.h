// The busy spinner: eight dots on a circle in the accent text colour, the brightest one going
// round once in 0.9 s on the engine clock. The caller asks for the frames that turn it.
#pragma once

#include <cstdint>

namespace tf {

// A square box of `size` px with the id `id` (its dots take the ids after it).
void draw_spinner(std::uint32_t id, float size);

}  // namespace tf

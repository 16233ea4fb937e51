// A coloured byte range of a text, shared by the records (a JSON body's cached colours) and the
// UI engine (a box's display string).
#pragma once

#include <array>
#include <cstdint>

namespace tf {

struct TextAreaSyntaxSpan {
    std::int64_t start = 0;  // byte offset
    std::int64_t end = 0;    // byte offset, exclusive
    std::array<float, 4> fg{};
};

}  // namespace tf

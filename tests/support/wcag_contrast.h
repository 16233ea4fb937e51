// WCAG's contrast ratio of two opaque colours, worked out here apart from the program's own
// so that a test of a colour does not lean on the code that chose it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace tf::test {

// Red, green, blue in 0..1 (alpha ignored), taken as the 8-bit values the window shows.
inline double wcag_contrast(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    auto luminance = [](const std::array<float, 4>& c) {
        double l = 0;
        const double weights[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            const double v = std::round(c[static_cast<std::size_t>(i)] * 255.0) / 255.0;
            l += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace tf::test

// The fonts built into the executable: the four the program registers at start-up, in their
// registration order. The bytes are static, so they outlive every font slot made from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern const unsigned char tf_font_red_hat_display[];
extern const std::size_t tf_font_red_hat_display_size;
extern const unsigned char tf_font_icons[];
extern const std::size_t tf_font_icons_size;
extern const unsigned char tf_font_tajawal[];
extern const std::size_t tf_font_tajawal_size;
extern const unsigned char tf_font_red_hat_mono[];
extern const std::size_t tf_font_red_hat_mono_size;

namespace quarn {

// Red Hat Display (variable, weight axis): the default UI font, handle 1.
inline std::span<const std::uint8_t> font_bytes_default() {
    return {tf_font_red_hat_display, tf_font_red_hat_display_size};
}
// The program's own icon font (U+E000 + n for ICON n), handle 2.
inline std::span<const std::uint8_t> font_bytes_icons() {
    return {tf_font_icons, tf_font_icons_size};
}
// Tajawal, Arabic, handle 3.
inline std::span<const std::uint8_t> font_bytes_arabic() {
    return {tf_font_tajawal, tf_font_tajawal_size};
}
// Red Hat Mono (variable, weight axis): bodies, code and the cURL text, handle 4.
inline std::span<const std::uint8_t> font_bytes_monospace() {
    return {tf_font_red_hat_mono, tf_font_red_hat_mono_size};
}

}  // namespace quarn

/*
 * Chooses the light or dark palette by theme, takes the role's packed red-green-blue entry and
 * spreads it into four floats.
 */
#include "app/logic/json_colors.h"

#include <cstdint>

namespace tf {

namespace {

// Punctuation, key, string, number, literal.
constexpr std::uint32_t LIGHT[JSON_ROLE_COUNT] = {0x000000, 0x001080, 0xA31515, 0x098658, 0x0000FF};
constexpr std::uint32_t DARK[JSON_ROLE_COUNT] = {0xD4D4D4, 0x9CDCFE, 0xCE9178, 0xB5CEA8, 0x569CD6};

}  // namespace

bool json_palette_is_dark(Theme theme) {
    switch (theme) {
        case Theme::Light:
        case Theme::Sepia:
        case Theme::GitHubLight:
        case Theme::Lavender:
        case Theme::WarmGlow:
            return false;
        default:
            // The light themes have returned above, so the other numbers from 1 to 18 are dark;
            // one outside that range takes the light palette.
            return static_cast<std::int64_t>(theme) >= 1 && static_cast<std::int64_t>(theme) <= 18;
    }
}

std::array<float, 4> json_role_color(JsonRole role, Theme theme) {
    const auto i = static_cast<std::size_t>(role);
    // A role past the table takes entry 0, the punctuation colour. For 0x9CDCFE red is 0x9C, so
    // 156 / 255, about 0.61.
    const std::uint32_t rgb =
        (json_palette_is_dark(theme) ? DARK : LIGHT)[i < JSON_ROLE_COUNT ? i : 0];
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
            1.0f};
}

}  // namespace tf

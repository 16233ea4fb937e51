/*
 * Turns a theme and a role into an opaque colour by indexing one table, and falls back to a valid
 * row or column when either value is out of range. Three control colours are not in the table:
 * they are worked out by moving a role toward the theme's text colour until WCAG contrast is high
 * enough, then kept for every theme. The calls without a theme argument read one shared active
 * theme, so theme_set_active changes what they return from then on. Method and icon lookups check
 * their range in the same way.
 */
#include "app/widgets/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>

namespace tf {

namespace {

// Holds the configuration's default until theme_set_active replaces it. It is a plain variable
// with no lock.
Theme g_active_theme = Config{}.theme;

}  // namespace

// clang-format off
const std::uint32_t THEME_COLORS[THEME_COLOR_COUNT][THEME_COUNT] = {
    // Seven columns to a line, in Theme order:
    //   Light     Dark       Midnight Sepia         Catppuccin  TokyoNight   Gruvbox
    //   Monokai   Everforest SolarizedDark GitHubLight MaterialDark SynthWave84 HighContrast
    //   AyuMirage Matrix     Slate    BloodRed      Sunset      Lavender     WarmGlow
    {  // 0 Background
        0xFFFFFF, 0x071327, 0x050E1A, 0xFAF6F0, 0x1E1E2E, 0x1A1B26, 0x282828,
        0x272822, 0x2D353B, 0x002B36, 0xFFFFFF, 0x212121, 0x262335, 0x000000,
        0x1F2430, 0x000A00, 0x1E1E22, 0x1A0505, 0x1A0E08, 0xF5F0FF, 0xFFF8F0
    },
    {  // 1 Surface
        0xFFFFFF, 0x0B182D, 0x081222, 0xF5F0EA, 0x181825, 0x15161E, 0x1D2021,
        0x1B1D1E, 0x2D353B, 0x00212E, 0xF6F8FA, 0x1C1C1C, 0x1E1C28, 0x1A1A1A,
        0x1A1E2A, 0x001400, 0x16161A, 0x140404, 0x140C08, 0xEEE8F8, 0xF8F0E8
    },
    {  // 2 SurfaceHover
        0xF5F5F5, 0x172135, 0x0F1A2E, 0xF0EBE5, 0x2A2A3A, 0x24253A, 0x32302F,
        0x34352E, 0x37424A, 0x073642, 0xF0F2F4, 0x2E2E2E, 0x343040, 0x2A2A2A,
        0x2A2E3A, 0x001E00, 0x2A2A30, 0x2A0A0A, 0x2A1810, 0xE5E0F0, 0xF0E8D8
    },
    {  // 3 SurfaceDisabled
        0xE9EAEB, 0x162641, 0x0E1E32, 0xE8E0D8, 0x2E2E3E, 0x2A2A3E, 0x363432,
        0x383938, 0x3A4248, 0x0A3A48, 0xE8EAEC, 0x323232, 0x363248, 0x333333,
        0x353A44, 0x002A00, 0x2E2E34, 0x2A1010, 0x2A1A12, 0xD8D0E0, 0xE0D8D0
    },
    {  // 4 Panel
        0xF5F5F5, 0x172135, 0x0C1828, 0xEDE8E0, 0x242438, 0x1E1F32, 0x2D2A28,
        0x2D2E28, 0x333C42, 0x00303E, 0xF3F5F7, 0x282828, 0x2E2A38, 0x222222,
        0x282D38, 0x001A00, 0x242428, 0x200A0A, 0x201410, 0xEEE8F8, 0xF0E8E0
    },
    {  // 5 RowSelected
        0xE9EAEB, 0x2C374E, 0x121E32, 0xE8E0D8, 0x2E2E42, 0x282A40, 0x373432,
        0x3A3B34, 0x3F464C, 0x004A58, 0xEDEFF1, 0x323232, 0x38344A, 0x2A2A2A,
        0x323742, 0x002800, 0x303034, 0x2E1010, 0x2E1A14, 0xE0D8E8, 0xE8E0D0
    },
    {  // 6 AccentSubtle
        0xCDF4E3, 0x13534A, 0x0E2A3E, 0xECE4D8, 0x2A3648, 0x242C40, 0x363430,
        0x363236, 0x34423A, 0x004458, 0xDEE4EE, 0x283432, 0x342E44, 0x242424,
        0x353A48, 0x003A18, 0x303036, 0x2E1418, 0x2E1C18, 0xE0D8F0, 0xEDE8D8
    },
    {  // 7 AccentSubtleHover
        0xB0EDE5, 0x13534A, 0x142E44, 0xE8DCD0, 0x3A4256, 0x2E3650, 0x403E38,
        0x3E3A40, 0x3E4C44, 0x00506A, 0xD0D8E6, 0x30403C, 0x3E3850, 0x2E2E2E,
        0x404860, 0x004E22, 0x3A3A42, 0x3A1E22, 0x3A2620, 0xD0C8E8, 0xE0D8C8
    },
    {  // 8 AccentHover
        0x1E8678, 0x1A7569, 0x3A7AC0, 0xA86214, 0x9A82D0, 0x5288D0, 0xB0781A,
        0x8A66D8, 0x8AA06A, 0x1A68B0, 0x055E9A, 0x2A9AD8, 0xE060B8, 0xCCCC00,
        0xD08228, 0x00CC34, 0x6A7A8A, 0xE02020, 0xE05828, 0x7A1E90, 0xB06858
    },
    {  // 9 SuccessBackground
        0xDCFAE6, 0x053321, 0x081E20, 0xE8E8E0, 0x1E2A28, 0x162A24, 0x282A24,
        0x262A26, 0x2A362E, 0x00302E, 0xE0F0E6, 0x202624, 0x22262A, 0x222222,
        0x1E2E28, 0x002A10, 0x1E2E22, 0x1A1E12, 0x1A2A1A, 0xE8F0E8, 0xEDF0E0
    },
    {  // 10 ErrorBackground
        0xFEE4E2, 0x501911, 0x2A1416, 0xF0E0D8, 0x2E2024, 0x2A1E26, 0x2E2222,
        0x2E2224, 0x362A2A, 0x002E2E, 0xF0E4E4, 0x282022, 0x30242E, 0x242424,
        0x2E1E22, 0x002A18, 0x2A1E1E, 0x2E1210, 0x2A1A14, 0xF8E8F0, 0xF8E8E0
    },
    {  // 11 Border
        0xD5D7DA, 0x2C374E, 0x1A2A3A, 0xE0D8D0, 0x3A3A4E, 0x303248, 0x3A3834,
        0x3A3A36, 0x3F484E, 0x00506A, 0xD8DCDE, 0x383838, 0x3E3A4E, 0x3A3A3A,
        0x353A44, 0x003A1A, 0x2E2E32, 0x2A1414, 0x2A1A14, 0xD0C8E0, 0xD8D0C8
    },
    {  // 12 Text
        0x050609, 0xFFFFFF, 0xD8DCE8, 0x3A322A, 0xC0C0D0, 0xC0C0D0, 0xC8C8C0,
        0xC8C8C0, 0xBCC8C0, 0xC8D8D0, 0x050609, 0xC8C8C8, 0xC8C0D0, 0xFFFFFF,
        0xCBCCC6, 0x00FF41, 0xC8C8CC, 0xFF4040, 0xFF8A5A, 0x3A2E4A, 0x4A3A3A
    },
    {  // 13 TextDisabled
        0xA4A7AE, 0x4F5663, 0x3A4658, 0xAAA2A0, 0x5A5A6A, 0x484A5E, 0x5A5852,
        0x5A5A54, 0x5A6468, 0x3A6A7A, 0xA0A4AA, 0x5A5A5A, 0x5A5A6E, 0x5A5A5A,
        0x5A5E68, 0x004A20, 0x4A4A50, 0x4A2A2A, 0x4A322A, 0x8A82A0, 0x8A8078
    },
    {  // 14 TextSecondary
        0x2C374E, 0xA4A7AE, 0x6A7A8A, 0x6A625A, 0x8A8AA0, 0x7A8A9E, 0x8A887C,
        0x8A887C, 0x7A8A82, 0x6A8A9A, 0x2C374E, 0x8A8A8A, 0x8A8A9E, 0x8A8A8A,
        0x8A8E94, 0x007A30, 0x7A7A80, 0x7A4A4A, 0x7A524A, 0x6A5A82, 0x7A6A60
    },
    {  // 15 TextSecondaryHover
        0x172135, 0xFFFFFF, 0x828E9E, 0x5E564E, 0x9E9EB2, 0x8E9EB2, 0x9E9C90,
        0x9E9C90, 0x8EA090, 0x82A0B0, 0x172135, 0x9E9E9E, 0x9E9EB2, 0x9E9E9E,
        0xA0A4A8, 0x00AA44, 0x96969C, 0x966060, 0x966A60, 0x4A3A62, 0x5A4A42
    },
    {  // 16 TextOnAccent
        0xFFFFFF, 0x050609, 0x1A1E2A, 0xFAF6F0, 0x1E1E2E, 0x1A1B26, 0x282828,
        0x272822, 0x2D353B, 0x002B36, 0xFFFFFF, 0x212121, 0x262335, 0x000000,
        0x1F2430, 0x000A00, 0x1E1E22, 0x1A0505, 0x1A0E08, 0xF5F0FF, 0xFFF8F0
    },
    {  // 17 TextMuted
        0x666E7F, 0xA4A7AE, 0x5A6A7A, 0x8A8278, 0x6A6A7E, 0x5A6A7E, 0x6A685E,
        0x6A685E, 0x66817A, 0x5A7A8A, 0x666E7F, 0x6A6A6A, 0x6A6A7E, 0x6A6A6A,
        0x6E727A, 0x005E28, 0x5E5E64, 0x5E3A38, 0x5E403A, 0x8A7A98, 0x9A8880
    },
    {  // 18 AccentText
        0x1E8678, 0x16BAA4, 0x4A88C8, 0xA86012, 0xA88AD8, 0x588ED8, 0xB07A1A,
        0x906ED8, 0x90A86E, 0x1E70B8, 0x055E9A, 0x36A2D8, 0xE868C0, 0xCCCC00,
        0xF29C38, 0x00FF41, 0x8A9AAA, 0xFF3030, 0xFF6B35, 0x9C27B0, 0xD08770
    },
    {  // 19 AccentTextHover
        0x1A7569, 0x5CDBCA, 0x5E9ED8, 0xB86E1A, 0xBEA0E8, 0x6EA2E8, 0xC8922E,
        0xA082E8, 0xA2BE82, 0x2E82C8, 0x0F6EB0, 0x4AB8E8, 0xEC82CE, 0xDDDD00,
        0xF5B060, 0x55FF77, 0xA0B0BE, 0xFF5555, 0xFF8550, 0xAB47BC, 0xD89A82
    },
    {  // 20 Success
        0x079455, 0x47CD89, 0x5AA06A, 0x5A8A4A, 0x8AB87A, 0x5AA05A, 0x7AA86A,
        0x7AA86A, 0x8AB872, 0x5AAA6A, 0x05884A, 0x5A985A, 0x7AA87A, 0x44CC44,
        0x9CBD70, 0x00FF41, 0x8AC08A, 0x50BB50, 0x6AB86A, 0x66BB6A, 0x6B9B6B
    },
    {  // 21 Error
        0xF04438, 0xF97066, 0xE06A5A, 0xC05030, 0xE06A6A, 0xD05A5A, 0xD06A5A,
        0xD06A5A, 0xC86A5A, 0xC86A5A, 0xE04438, 0xD06050, 0xD06E6E, 0xFF6A5A,
        0xE86A6A, 0xFF3340, 0xE06A6A, 0xFF4040, 0xE86A4A, 0xE06080, 0xE07060
    },
    {  // 22 MethodOther
        0x175CD3, 0x53B1FD, 0x4A90C8, 0x3A6890, 0x6AAAD8, 0x5A8ED8, 0x8AB0D0,
        0x6A9AD0, 0x6AA0C0, 0x3A8EC8, 0x065CB0, 0x3A8AC8, 0x6AA0D8, 0x44AADD,
        0x80B8D8, 0x00AADD, 0x6AAAD0, 0x6A9AC8, 0x6AA0C8, 0x7E57C2, 0x5A8AAA
    },
    {  // 23 Selection
        0xB0EDE5, 0x1A7569, 0x2A4A6A, 0xC8BAA8, 0x4A4A6A, 0x3E4870, 0x4A483E,
        0x3E3C42, 0x3E4E42, 0x2A5A6E, 0xA8DAE6, 0x3A4A52, 0x4A426A, 0x404040,
        0x353A48, 0x003A18, 0x2E2E36, 0x2E1418, 0x2E1C18, 0xD0C8E8, 0xD8D0C0
    },
    {  // 24 Accent
        0x16BAA4, 0x16BAA4, 0x60A5FA, 0xC77826, 0xCBA6F7, 0x7AA2F7, 0xD79921,
        0xAE81FF, 0xA7C080, 0x268BD2, 0x0969DA, 0x4FC3F7, 0xFF7EDB, 0xFFFF00,
        0xF29C38, 0x00FF41, 0x8A9AAA, 0xFF3030, 0xFF6B35, 0x9C27B0, 0xD08770
    },
};
// clang-format on

ThemeRgba rgb_color(std::uint32_t rgb) {
    // Each channel is shifted down to its own byte and scaled, and the top byte is ignored.
    // 0x16BAA4 gives 22, 186 and 164, so about 0.086, 0.729 and 0.643.
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
            1.0f};
}

ThemeRgba theme_color_of(Theme theme, ThemeColor role) {
    auto column = static_cast<std::int64_t>(theme);
    auto row = static_cast<std::int64_t>(role);
    // The settings clamp the theme at load, but the field can be set from anywhere.
    if (column < 0 || column >= THEME_COUNT) column = static_cast<std::int64_t>(Theme::Light);
    // Role and theme are checked separately, so a bad role still gives the background of the theme
    // asked for.
    if (row < 0 || row >= THEME_COLOR_COUNT)
        row = static_cast<std::int64_t>(ThemeColor::Background);
    return rgb_color(THEME_COLORS[row][column]);
}

namespace {

// WCAG's relative luminance of an 8-bit sRGB colour.
double relative_luminance(std::uint32_t rgb) {
    double sum = 0;
    // The weights of red, green and blue add up to 1, so white comes out as 1 and black as 0.
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
        // The shift is 16, 8, then 0 as i grows, which keeps the channels in the order of the
        // weights.
        const double c = static_cast<double>((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        // Undoes the sRGB curve before weighting, since luminance adds up only in linear light.
        // The darkest values use the straight part: channel 10 (0.039) is divided by 12.92, while
        // 11 (0.043) already takes the power.
        sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return sum;
}

double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. Equal
    // colours give 1, and black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `from` moved `step` 64ths of the way to `to`, per 8-bit channel.
std::uint32_t mix_rgb(std::uint32_t from, std::uint32_t to, int step) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        // Signed ints are needed because t - f is negative whenever the target channel is darker.
        const int f = static_cast<int>((from >> shift) & 0xFF);
        const int t = static_cast<int>((to >> shift) & 0xFF);
        // Dividing by 64.0 keeps the fraction for the rounding. From 213 to 5 at step 16 this is
        // 213 - 208 * 16 / 64 = 161. For steps 0 to 64 the result lies between f and t, so it fits
        // its byte without a clamp.
        const int c = static_cast<int>(std::lround(f + (t - f) * step / 64.0));
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

// `from` moved toward `to` just far enough to stand at `ratio` (3:1 unless said) against
// every one of `grounds` (`to` itself when no step before it does).
std::uint32_t toward_contrast(std::uint32_t from, std::uint32_t to,
                              std::initializer_list<std::uint32_t> grounds, double ratio = 3.0) {
    std::uint32_t c = from;
    // Step 0 is `from` itself, so a colour that already passes comes back unchanged, and step 64
    // is exactly `to`. The steps are tried in order because contrast need not rise steadily: it
    // can fall first when the mix passes the luminance of a ground.
    for (int step = 0; step <= 64; ++step) {
        // Mixes from the original colour each time, not from the last result, so rounding does not
        // build up.
        c = mix_rgb(from, to, step);
        if (std::all_of(grounds.begin(), grounds.end(),
                        [c, ratio](std::uint32_t g) { return contrast(c, g) >= ratio; }))
            break;
    }
    return c;
}

std::uint32_t role_rgb(int theme, ThemeColor r) {
    // The role is the first index and the theme the second. Nothing is checked here: the theme
    // must be in 0 to THEME_COUNT - 1, which the loop in per_theme ensures.
    return THEME_COLORS[static_cast<int>(r)][theme];
}

std::uint32_t control_outline_rgb(int theme) {
    const auto role = [theme](ThemeColor r) { return role_rgb(theme, r); };
    // Light shows why Border needs moving: 0xD5D7DA on its white Background reaches only about
    // 1.4:1. All the grounds must pass at the same step, so the hardest one decides how far the
    // colour moves.
    return toward_contrast(
        role(ThemeColor::Border), role(ThemeColor::Text),
        {role(ThemeColor::Background), role(ThemeColor::Surface), role(ThemeColor::Panel)});
}

std::uint32_t control_accent_rgb(int theme) {
    const auto role = [theme](ThemeColor r) { return role_rgb(theme, r); };
    // Light and Dark share the Accent 0x16BAA4 but end up differently. On Light's white it has
    // about 2.4:1 and is moved toward the text, while on Dark's grounds the lowest figure is about
    // 3.6:1, against AccentSubtle, so step 0 is kept.
    return toward_contrast(role(ThemeColor::Accent), role(ThemeColor::Text),
                           {role(ThemeColor::Background), role(ThemeColor::Surface),
                            role(ThemeColor::Panel), role(ThemeColor::AccentSubtle)});
}

std::uint32_t control_mark_rgb(int theme) {
    const auto role = [theme](ThemeColor r) { return role_rgb(theme, r); };
    // A mark's strokes are about a pixel wide and mostly drawn as blends with the fill: at
    // 4.5:1 in its colour, a stroke's pixels still stand at 3:1.
    return toward_contrast(role(ThemeColor::AccentText), role(ThemeColor::Text),
                           {role(ThemeColor::AccentSubtle)}, 4.5);
}

using ThemeColumn = std::array<std::uint32_t, THEME_COUNT>;

// One colour per theme, worked out once.
ThemeColumn per_theme(std::uint32_t (*colour)(int theme)) {
    ThemeColumn all{};
    // Covers exactly the valid theme indexes, which is what lets the colour functions read the
    // table without a check.
    for (int t = 0; t < THEME_COUNT; ++t) all[static_cast<std::size_t>(t)] = colour(t);
    return all;
}

ThemeRgba of_theme(const ThemeColumn& column, Theme theme) {
    auto t = static_cast<std::int64_t>(theme);
    // Uses the same fallback as theme_color_of, so for a bad theme value the derived colours and
    // the table's roles both come from Light.
    if (t < 0 || t >= THEME_COUNT) t = static_cast<std::int64_t>(Theme::Light);
    return rgb_color(column[static_cast<std::size_t>(t)]);
}

}  // namespace

ThemeRgba control_outline_color_of(Theme theme) {
    // Filled on the first call, with up to 65 mixes for each theme, and only read after that.
    // Since it holds all the themes, a theme change needs no new calculation. A function-local
    // static is initialised once even if threads race to it.
    static const ThemeColumn outlines = per_theme(control_outline_rgb);
    return of_theme(outlines, theme);
}

ThemeRgba control_accent_color_of(Theme theme) {
    // A separate static per colour function, so each column is worked out only when its colour is
    // first asked for.
    static const ThemeColumn accents = per_theme(control_accent_rgb);
    return of_theme(accents, theme);
}

ThemeRgba control_mark_color_of(Theme theme) {
    static const ThemeColumn marks = per_theme(control_mark_rgb);
    return of_theme(marks, theme);
}

ThemeRgba control_accent_color() {
    return control_accent_color_of(g_active_theme);
}

ThemeRgba control_mark_color() {
    return control_mark_color_of(g_active_theme);
}

ThemeRgba control_outline_color() {
    return control_outline_color_of(g_active_theme);
}

void theme_set_active(Theme theme) {
    // The value is stored unchecked, as the lookups replace one outside the enum when they read
    // it. No redraw is requested here.
    g_active_theme = theme;
}

Theme theme_active() {
    return g_active_theme;
}

ThemeRgba theme_color(ThemeColor role) {
    return theme_color_of(g_active_theme, role);
}

ThemeRgba method_color(HttpMethod method) {
    auto i = static_cast<std::int64_t>(method);
    // The table holds only the first methods of the enum, so its size is the bound. A negative or
    // larger value falls through to the theme's role.
    if (i >= 0 && i < static_cast<std::int64_t>(METHOD_COLORS.size())) {
        return rgb_color(METHOD_COLORS[static_cast<std::size_t>(i)]);
    }
    // Unlike the fixed colours above, this one follows the active theme, so callers should ask
    // again rather than keep it across a theme change.
    return theme_color(ThemeColor::MethodOther);
}

std::string_view method_label(HttpMethod method) {
    auto i = static_cast<std::int64_t>(method);
    // The bound comes from the label table itself, and the table is indexed only after the check
    // has passed.
    return i >= 0 && i < static_cast<std::int64_t>(std::size(METHOD_LABELS)) ? METHOD_LABELS[i]
                                                                             : std::string_view();
}

std::string_view icon_glyph(ICON icon) {
    auto i = static_cast<std::int64_t>(icon);
    // The enum value is the index, so reordering ICON without ICON_GLYPHS would show wrong icons.
    // Check is 3 and gives the bytes EE 80 83, which is U+E003.
    return i >= 0 && i < ICON_COUNT ? ICON_GLYPHS[static_cast<std::size_t>(i)] : std::string_view();
}

}  // namespace tf

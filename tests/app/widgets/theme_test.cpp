/*
 * Holds the theme colours, theme names, method tags and icon glyphs to values written out here, so
 * that a changed table entry has to be changed in two places. Lookups are also tried with numbers
 * outside their enums, which must give a fallback. Tests that switch the active theme save it
 * first and put it back at the end, since it is shared by the whole process. The icon tests go
 * further: one loads the fonts into the text engine, the other runs the drawing script and
 * compares files.
 */
#include "app/widgets/theme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/actions/app_state.h"
#include "base/log.h"
#include "engine/text/font_data.h"
#include "engine/text/ui_text.h"
#include "tests/support/files.h"

namespace tf {
namespace {

// Turns any number into a role, so tests can loop over the roles and also pass values that name
// none.
constexpr ThemeColor role(int r) {
    return static_cast<ThemeColor>(r);
}
constexpr Theme theme(int t) {
    return static_cast<Theme>(t);
}

// The values as the colour table of the themes gives them.
TEST(ThemeColors, WholeLightColumn) {
    // The order is that of the ThemeColor members. A role added without a value here leaves a 0 at
    // the array's end, which is then compared like the others.
    const std::uint32_t light[THEME_COLOR_COUNT] = {
        0xFFFFFF, 0xFFFFFF, 0xF5F5F5, 0xE9EAEB, 0xF5F5F5, 0xE9EAEB, 0xCDF4E3, 0xB0EDE5, 0x1E8678,
        0xDCFAE6, 0xFEE4E2, 0xD5D7DA, 0x050609, 0xA4A7AE, 0x2C374E, 0x172135, 0xFFFFFF, 0x666E7F,
        0x1E8678, 0x1A7569, 0x079455, 0xF04438, 0x175CD3, 0xB0EDE5, 0x16BAA4};
    for (int r = 0; r < THEME_COLOR_COUNT; ++r) {
        // The table is indexed by role first and theme second, with Light in column 0. The line
        // after checks the same value through the lookup function.
        EXPECT_EQ(THEME_COLORS[r][0], light[r]) << "role " << r;
        EXPECT_EQ(theme_color_of(Theme::Light, role(r)), rgb_color(light[r])) << "role " << r;
    }
}

TEST(ThemeColors, WholeAccentRow) {
    // One accent per theme, in the order of the Theme members, so a theme inserted in the middle
    // shifts all that follow.
    const std::uint32_t accent[THEME_COUNT] = {
        0x16BAA4, 0x16BAA4, 0x60A5FA, 0xC77826, 0xCBA6F7, 0x7AA2F7, 0xD79921,
        0xAE81FF, 0xA7C080, 0x268BD2, 0x0969DA, 0x4FC3F7, 0xFF7EDB, 0xFFFF00,
        0xF29C38, 0x00FF41, 0x8A9AAA, 0xFF3030, 0xFF6B35, 0x9C27B0, 0xD08770};
    for (int t = 0; t < THEME_COUNT; ++t) {
        EXPECT_EQ(theme_color_of(theme(t), ThemeColor::Accent), rgb_color(accent[t]))
            << enum_name(theme(t));
    }
}

// Pairs of roles that agree in one theme and differ in another: Accent and AccentText are equal in
// Dark but not in Light, SurfaceHover and Panel equal in Light but not in Sepia. Merging either
// pair would break a theme.
TEST(ThemeColors, RolesThatMustStayDistinct) {
    EXPECT_EQ(theme_color_of(Theme::Dark, ThemeColor::Accent), rgb_color(0x16BAA4));
    EXPECT_EQ(theme_color_of(Theme::Dark, ThemeColor::AccentText), rgb_color(0x16BAA4));
    EXPECT_EQ(theme_color_of(Theme::Light, ThemeColor::Accent), rgb_color(0x16BAA4));
    EXPECT_EQ(theme_color_of(Theme::Light, ThemeColor::AccentText), rgb_color(0x1E8678));
    EXPECT_EQ(theme_color_of(Theme::Light, ThemeColor::SurfaceHover),
              theme_color_of(Theme::Light, ThemeColor::Panel));
    EXPECT_EQ(theme_color_of(Theme::Sepia, ThemeColor::SurfaceHover), rgb_color(0xF0EBE5));
    EXPECT_EQ(theme_color_of(Theme::Sepia, ThemeColor::Panel), rgb_color(0xEDE8E0));
}

TEST(ThemeColors, SpotValuesOfLaterThemes) {
    struct Case {
        Theme theme;
        ThemeColor role;
        std::uint32_t rgb;
    } cases[] = {
        {Theme::WarmGlow, ThemeColor::Background, 0xFFF8F0},
        {Theme::WarmGlow, ThemeColor::Text, 0x4A3A3A},
        {Theme::WarmGlow, ThemeColor::MethodOther, 0x5A8AAA},
        {Theme::WarmGlow, ThemeColor::Selection, 0xD8D0C0},
        {Theme::Matrix, ThemeColor::Background, 0x000A00},
        {Theme::Matrix, ThemeColor::Text, 0x00FF41},
        {Theme::Matrix, ThemeColor::Error, 0xFF3340},
        {Theme::Matrix, ThemeColor::AccentTextHover, 0x55FF77},
        {Theme::HighContrast, ThemeColor::Surface, 0x1A1A1A},
        {Theme::HighContrast, ThemeColor::AccentHover, 0xCCCC00},
        {Theme::HighContrast, ThemeColor::Success, 0x44CC44},
        {Theme::HighContrast, ThemeColor::Selection, 0x404040},
        {Theme::TokyoNight, ThemeColor::Border, 0x303248},
        {Theme::SolarizedDark, ThemeColor::TextOnAccent, 0x002B36},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_color_of(c.theme, c.role), rgb_color(c.rgb))
            << enum_name(c.theme) << " role " << static_cast<int>(c.role);
    }
}

TEST(ThemeColors, ValuesOutsideTheEnumsNeverIndexOutside) {
    // An unknown theme reads as Light, whose Panel is 0xF5F5F5. With 21 themes, 21 is the first
    // number past the end.
    for (int t : {-1, 21, 1000}) {
        EXPECT_EQ(theme_color_of(theme(t), ThemeColor::Panel), rgb_color(0xF5F5F5)) << t;
    }
    // An unknown role keeps the theme and gives one fixed colour of it, the same above the range
    // as below. With 25 roles, 25 is the first past the end.
    EXPECT_EQ(theme_color_of(Theme::Dark, role(25)), rgb_color(0x071327));
    EXPECT_EQ(theme_color_of(Theme::Dark, role(-3)), rgb_color(0x071327));

    // theme_color reads the active theme afresh on every call.
    Theme saved = theme_active();
    theme_set_active(Theme::Dark);
    EXPECT_EQ(theme_color(ThemeColor::Panel), rgb_color(0x172135));
    theme_set_active(theme(99));
    EXPECT_EQ(theme_color(ThemeColor::Panel), rgb_color(0xF5F5F5));
    theme_set_active(saved);
}

TEST(ThemeColors, ChannelsAreOpaqueFractions) {
    ThemeRgba c = rgb_color(0x16BAA4);
    // Red is the top byte: 0x16 is 22, and 22 / 255 is about 0.086.
    EXPECT_FLOAT_EQ(c[0], 0x16 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 0xBA / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0xA4 / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST(ThemeNames, FormatAsMemberNames) {
    EXPECT_EQ(log_sprintf("%v", Theme::TokyoNight), "TokyoNight");
    EXPECT_EQ(log_sprintf("theme_%v", Theme::SynthWave84), "theme_SynthWave84");
    EXPECT_EQ(log_sprintf("%v", Theme::WarmGlow), "WarmGlow");
}

TEST(MethodTags, LabelsAndColours) {
    Theme saved = theme_active();
    // The tags from CONNECT on take their colour from the theme, so the expected values hold only
    // with Dark active. Numbers outside the methods get an empty label and that same colour.
    theme_set_active(Theme::Dark);
    struct Case {
        int method;
        std::string_view label;
        std::uint32_t rgb;
    } cases[] = {
        {0, "GET", 0x00C853},     {1, "POST", 0xFFAB00},    {2, "DELETE", 0xFF5252},
        {3, "PATCH", 0x00BFA5},   {4, "PUT", 0x2979FF},     {5, "HEAD", 0xAA00FF},
        {6, "CONNECT", 0x53B1FD}, {7, "OPTIONS", 0x53B1FD}, {8, "TRACE", 0x53B1FD},  // Dark's
        {9, "", 0x53B1FD},        {-1, "", 0x53B1FD},
    };
    for (const Case& c : cases) {
        auto m = static_cast<HttpMethod>(c.method);
        EXPECT_EQ(method_label(m), c.label) << c.method;
        EXPECT_EQ(method_color(m), rgb_color(c.rgb)) << c.method;
    }
    theme_set_active(saved);
}

TEST(Icons, GlyphsAreTheFontsPrivateCodepoints) {
    for (int n = 0; n < ICON_COUNT; ++n) {
        std::string_view g = ICON_GLYPHS[static_cast<std::size_t>(n)];
        ASSERT_EQ(g.size(), 3u) << n;
        // Icon n is the codepoint U+E000 + n, which UTF-8 writes as EE 80 and then 80 + n; icon 18
        // ends in 0x92. The pattern holds for the first 64 icons, after which the second byte
        // changes too.
        EXPECT_EQ(static_cast<unsigned char>(g[0]), 0xEE) << n;
        EXPECT_EQ(static_cast<unsigned char>(g[1]), 0x80) << n;
        EXPECT_EQ(static_cast<unsigned char>(g[2]), 0x80 + n) << n;
        EXPECT_EQ(icon_glyph(static_cast<ICON>(n)), g);
    }
    EXPECT_EQ(icon_glyph(static_cast<ICON>(19)), "");
    EXPECT_EQ(icon_glyph(static_cast<ICON>(-1)), "");

    // Drawn in the UI font, each icon falls back to the icon font, registered second.
    ASSERT_TRUE(quarn::ui_text_init({.gpu = false}));
    // The order of registration gives the fonts their index: the default font is 0 and the icon
    // font 1, which the loop below relies on.
    ASSERT_TRUE(quarn::ui_text_register_font_from_bytes(quarn::font_bytes_default()).second);
    ASSERT_TRUE(quarn::ui_text_register_font_from_bytes(quarn::font_bytes_icons()).second);
    for (int n = 0; n < ICON_COUNT; ++n) {
        auto [len, cp] = quarn::ui_text_decode_rune_at(ICON_GLYPHS[static_cast<std::size_t>(n)], 0);
        EXPECT_EQ(len, 3);
        EXPECT_EQ(cp, static_cast<char32_t>(0xE000 + n));
        // The search starts from font 0, so an answer of 1 shows that the UI font lacks the glyph
        // and the icon font has it.
        EXPECT_EQ(quarn::ui_text_pick_font_for_codepoint(cp, 0), 1) << "icon " << n;
    }
    quarn::ui_text_shutdown();
}

// The committed font is what the drawing script makes, byte for byte.
TEST(Icons, CommittedFontMatchesItsScript) {
    namespace fs = std::filesystem;
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tf-icons-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    fs::path out = fs::path(dir) / "icons.ttf";
    // Debian's python3 has fontTools (python3-fonttools); another python3 may not.
    std::string command = "/usr/bin/python3 '" + std::string(TF_SOURCE_DIR) +
                          "/tools/make_icon_font.py' '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The result is read into memory before its directory is removed.
    std::string made = test::read_file(out);
    fs::remove_all(dir);
    // Without this, two files that both read as empty would count as equal.
    ASSERT_FALSE(made.empty());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the binary contents of both fonts
    // on a mismatch.
    EXPECT_TRUE(made == test::read_file(fs::path(TF_SOURCE_DIR) / "assets/icons.ttf"))
        << "assets/icons.ttf differs from what tools/make_icon_font.py draws: run the script";
}

}  // namespace
}  // namespace tf

// The About dialog (version, links, the licences of what the program ships) and the Keyboard
// Shortcuts dialog drawn from KEYBOARD_SHORTCUTS.
//
// Sections: the licence texts compiled in and LICENCE_TABS; KEYBOARD_SHORTCUTS; small drawing
// helpers; the licence tabs and page; a shortcut row and its key caps; the heights; the two
// dialogs.
#include "app/shell/about_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/actions/app_state.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/links.h"
#include "app/shell/shell_state.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/chord_label.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "base/version.h"
#include "engine/ui/ui_text_hooks.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

// The licence texts compiled into the program (licence_data_gen.cpp, from assets/licenses/).
#define TF_LICENCE_TEXT(name)                       \
    extern const unsigned char tf_licence_##name[]; \
    extern const std::size_t tf_licence_##name##_size;
// Each use declares two symbols, for libcurl the array tf_licence_libcurl and its size
// tf_licence_libcurl_size. They stand outside namespace tf, and the generated file has to define
// them under exactly these names or the program does not link. A new licence needs a line here
// before TF_LICENCE can name it in the table below.
TF_LICENCE_TEXT(libcurl)
TF_LICENCE_TEXT(FreeType)
TF_LICENCE_TEXT(HarfBuzz)
TF_LICENCE_TEXT(FriBidi)
TF_LICENCE_TEXT(SDL2)
TF_LICENCE_TEXT(SQLite)
TF_LICENCE_TEXT(cmark)
TF_LICENCE_TEXT(xxHash)
TF_LICENCE_TEXT(utf8proc)
TF_LICENCE_TEXT(libsodium)
TF_LICENCE_TEXT(pugixml)
TF_LICENCE_TEXT(fmt)
TF_LICENCE_TEXT(spdlog)
TF_LICENCE_TEXT(Fonts)
#undef TF_LICENCE_TEXT

using quarn::Box;
using quarn::CHORD_CTRL;
using quarn::CHORD_SHIFT;
using quarn::Flag;
using quarn::Keycode;
using quarn::pop_parent;
using quarn::push_parent;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

namespace {

// A text of the generated file: its bytes and size are constants, in place before any code
// runs, so the list below is whole before anything reads it.
std::string_view licence_text_of(const unsigned char* bytes, std::size_t size) {
    // The view points at the compiled-in bytes and copies nothing, which is fine because arrays of
    // static storage live as long as the program. The length comes from the size symbol, so the
    // bytes need no terminating zero. The cast cannot appear in a constant expression, so this
    // function cannot be made constexpr.
    return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

// Builds both symbol names from one word, so that a table row cannot pair the bytes of one licence
// with the size of another. The word must be one of those declared at the top.
#define TF_LICENCE(name) licence_text_of(tf_licence_##name, tf_licence_##name##_size)

// Every library and data file inside the program, and the libraries it loads. The copyright
// lines are those of the Debian packages it is built from (and of the font packages); the
// whole texts come from assets/licenses/.
const LicenceTab LICENCE_TABS[LICENCE_TAB_COUNT] = {
    {"libcurl", i18n_noop("libcurl is distributed under the curl license."),
     "Copyright © 1997-2022 Daniel Stenberg, <daniel@haxx.se>, et al.",
     "https://curl.se/docs/copyright.html", LicenceLink::Opened, "curl", TF_LICENCE(libcurl)},
    {"FreeType",
     i18n_noop("Portions of this software are copyright © 2022 The FreeType Project "
               "(www.freetype.org). All rights reserved."),
     "Copyright © 1996-2022 David Turner, Robert Wilhelm and Werner Lemberg",
     "https://freetype.org/license.html", LicenceLink::Shared, "freetype", TF_LICENCE(FreeType)},
    {"HarfBuzz", i18n_noop("HarfBuzz is distributed under the MIT license."),
     "Copyright © 2005-2023 Behdad Esfahbod, © 2010-2022 Google, Inc., © 1998-2022 Red Hat, Inc. "
     "and others",
     "https://github.com/harfbuzz/harfbuzz/blob/main/COPYING", LicenceLink::Shared, "harfbuzz",
     TF_LICENCE(HarfBuzz)},
    {"FriBidi",
     i18n_noop("GNU FriBidi is distributed under the GNU Lesser General Public License, version "
               "2.1 or later, and is used as a shared library that you may replace."),
     "Copyright © 2001, 2002, 2004, 2005 Behdad Esfahbod, © 2004 Sharif FarsiWeb, Inc, "
     "© 1999, 2000, 2017 Dov Grobgeld",
     "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html", LicenceLink::Shared, "fribidi",
     TF_LICENCE(FriBidi)},
    {"SDL2", i18n_noop("SDL2 is distributed under the zlib license."),
     "Copyright © 1997-2023 Sam Lantinga and others", "https://www.libsdl.org/license.php",
     LicenceLink::Shared, "SDL2-2.0", TF_LICENCE(SDL2)},
    {"SQLite", i18n_noop("SQLite is in the public domain."), "",
     "https://sqlite.org/copyright.html", LicenceLink::Static, "sqlite3", TF_LICENCE(SQLite)},
    {"cmark",
     i18n_noop("cmark is distributed under the BSD 2-Clause license, parts of it under the MIT "
               "license, its case-folding table under the Unicode license."),
     "Copyright © 2014-2016 John MacFarlane, © 2012 Github, Inc., © 2012 Vicent Martí, © 2009 "
     "Public Software Group e. V., Berlin, Germany; case-folding table © 2019 Unicode, Inc.",
     "https://github.com/commonmark/cmark/blob/master/COPYING", LicenceLink::Static, "cmark",
     TF_LICENCE(cmark)},
    {"xxHash", i18n_noop("xxHash is distributed under the BSD 2-Clause license."),
     "Copyright © 2012-2014 Yann Collet", "https://github.com/Cyan4973/xxHash/blob/dev/LICENSE",
     LicenceLink::Static, "xxhash", TF_LICENCE(xxHash)},
    {"utf8proc",
     i18n_noop("utf8proc is distributed under the MIT license, its Unicode data under the "
               "Unicode license."),
     "Copyright © 2014-2018 Steven G. Johnson, Jiahao Chen, Tony Kelman, Jonas Fonseca and other "
     "contributors, © 2009, 2013 Public Software Group e. V., Berlin, Germany; Unicode data "
     "© 1991-2007 Unicode, Inc.",
     "https://github.com/JuliaStrings/utf8proc/blob/master/LICENSE.md", LicenceLink::Static,
     "utf8proc", TF_LICENCE(utf8proc)},
    {"libsodium",
     i18n_noop("libsodium is distributed under the ISC license; parts of it are in the public "
               "domain or under CC0 1.0."),
     "Copyright © 2013-2017 Frank Denis",
     "https://github.com/jedisct1/libsodium/blob/master/LICENSE", LicenceLink::Static, "sodium",
     TF_LICENCE(libsodium)},
    {"pugixml", i18n_noop("pugixml is distributed under the MIT license."),
     "Copyright © 2006-2022 Arseny Kapoulkine, © 2003 Kristen Wegner",
     "https://pugixml.org/license.html", LicenceLink::Static, "pugixml", TF_LICENCE(pugixml)},
    {"fmt", i18n_noop("fmt is distributed under the MIT license."),
     "Copyright © 2012-2020 Victor Zverovich, © 2018-2020 Remotion (Igor Schulz), © 2019 Paul "
     "Dreik",
     "https://github.com/fmtlib/fmt/blob/master/LICENSE", LicenceLink::Shared, "fmt",
     TF_LICENCE(fmt)},
    {"spdlog", i18n_noop("spdlog is distributed under the MIT license."),
     "Copyright © 2014-2016 Gabi Melman", "https://github.com/gabime/spdlog/blob/v1.x/LICENSE",
     LicenceLink::Shared, "spdlog", TF_LICENCE(spdlog)},
    {i18n_noop("Fonts"),
     i18n_noop("Red Hat Display, Red Hat Mono and Tajawal are distributed under the SIL Open "
               "Font License 1.1."),
     "Red Hat Display, Red Hat Mono: Copyright 2024 The Red Hat Project Authors; Tajawal: © 2017 "
     "Boutros International",
     "https://openfontlicense.org", LicenceLink::Embedded,
     "red-hat-display-latin-wght-normal.woff2 tajawal-arabic-400-normal.woff2 "
     "red-hat-mono-latin-wght-normal.woff2",
     TF_LICENCE(Fonts)},
};
#undef TF_LICENCE

// Rows name only the chords and lines they need; drawing and measuring both skip a chord whose key
// is NONE and a line that is empty. The strings are only marked for translation here and are
// looked up when drawn, so they follow the current language. Keep KEYBOARD_SHORTCUT_COUNT equal to
// the number of rows: a smaller count does not compile, and a larger one adds blank rows to the
// list.
const ShortcutHelpRow KEYBOARD_SHORTCUTS[KEYBOARD_SHORTCUT_COUNT] = {
    {{{Keycode::SLASH, CHORD_CTRL}}, {i18n_noop("Toggle shortcuts dialogs")}},
    {{{Keycode::T, CHORD_CTRL}}, {i18n_noop("New request tab")}},
    {{{Keycode::N, CHORD_CTRL}}, {i18n_noop("New collection or environment")}},
    {{{Keycode::W, CHORD_CTRL}},
     {i18n_noop("Close the active tab"),
      i18n_noop("Close the highlighted tab (tab switcher open)")}},
    {{{Keycode::R, CHORD_CTRL}}, {i18n_noop("Rename the active tab")}},
    {{{Keycode::S, CHORD_CTRL}}, {i18n_noop("Save the active request")}},
    {{{Keycode::L, CHORD_CTRL}}, {i18n_noop("Focus and select the URL field")}},
    {{{Keycode::ENTER, CHORD_CTRL}},
     {i18n_noop("Send the active request (URL field or body editor focused)")}},
    {{{Keycode::I, CHORD_CTRL | CHORD_SHIFT}},
     {i18n_noop("Reformat the body (body editor focused)")}},
    {{{Keycode::TAB, CHORD_CTRL}},
     {i18n_noop("Open the tab switcher"),
      i18n_noop("Move the highlight forward (tab switcher open)")}},
    {{{Keycode::TAB, CHORD_CTRL | CHORD_SHIFT}},
     {i18n_noop("Open the tab switcher in reverse"),
      i18n_noop("Move the highlight backward (tab switcher open)")}},
    {{{Keycode::UP, CHORD_CTRL}, {Keycode::DOWN, CHORD_CTRL}},
     {i18n_noop("Move the tab-switcher highlight (tab switcher open)")}},
    {{{Keycode::ESCAPE, CHORD_CTRL}}, {i18n_noop("Dismiss the tab switcher")}},
    {{{Keycode::ESCAPE, 0}}, {i18n_noop("Cancel an in-flight action")}},
};

namespace {

constexpr std::uint32_t SHORTCUTS_LIST = 0xB4618869;            // "shortcuts_list"
constexpr std::uint32_t SHORTCUTS_LIST_SCROLLBAR = 0x99902F74;  // "shortcuts_list_scrollbar"
// Distance in pixels from the left edge of an info row to its value, so that the values of several
// rows line up.
constexpr float INFO_VALUE_X = 72;
// Upper limit of shortcut_list_height(); a longer list scrolls inside this height.
constexpr float SHORTCUT_LIST_MAX_HEIGHT = 420;
// Comes to 520 - 48 - 24 = 448 px, which leaves 438 px for the licence text. The 2 * 12 is the
// side padding set in boxed_column(), so the two have to change together. licence_tabs() breaks
// its rows at this width.
constexpr float LICENCE_ROW_WIDTH = 520 - 2 * 24 - 2 * 12;  // inside the dialog and its box
// The licence text's wrap width: the row less the gap and the scrollbar beside it.
constexpr float LICENCE_TEXT_WIDTH = LICENCE_ROW_WIDTH - 4 - 6;
constexpr float LICENCE_COPYRIGHT_GAP = 4;
constexpr float LICENCE_FULL_TEXT_GAP = 8;

// Drawing takes a font handle while measuring takes a slot, which is one less: handle 1 is slot 0.
// A handle of 0 would give -1, the value measure() passes when no font is named.
int monospace_slot() {
    return static_cast<int>(views_monospace_font()) - 1;
}

// Width of the text on a single line, without wrapping; element 0 of the result is the width.
// Size, weight and slot have to be those the text is drawn with, or the layout worked out from the
// result will not fit it.
float measure(std::string_view text, float size, float weight, int slot = -1) {
    return quarn::wt_measure(text, static_cast<quarn::FontSize>(size), weight, 1.0f, slot)[0];
}

// Makes a box id from a name with one or two numbers in it: row 11 and key 1 give
// "keyboard_key_11_1". Formats must use %lld, since both numbers arrive as long long; with a
// single %lld the second number is ignored. Text beyond 63 characters is cut, so keep the formats
// short enough for the numbers to survive.
std::uint32_t id_of(const char* format, long long a, long long b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return quarn::ui_id(text);
}

// Opens a row as wide as its parent and as high as its contents, and leaves it as the current
// parent. The caller has to close it with pop_parent(). The settings go before ui_row() because
// they apply to the next box created.
void full_row() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
}

void info_row(std::string_view label, std::string_view value) {
    full_row();
    // The label takes exactly its measured width (at the weight it is drawn in), so that
    // label and gap make 72 px; a longer label pushes the value on rather than being cut.
    const float label_width = measure(label, 14, quarn::ui_state.stacks.font_weight.value());
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_set_next_pref_width(size_px(label_width));
    quarn::ui_text_with_id(label, 0);
    // The gap never falls below 8 px. A 50 px label gets a gap of 22 and its value starts at 72; a
    // 70 px label gets 8 and its value starts at 78.
    quarn::ui_spacer(size_px(std::max(INFO_VALUE_X - label_width, 8.0f)));
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_font(static_cast<quarn::FontHandle>(views_monospace_font()));
    quarn::ui_text_with_id(value, 0);
    pop_parent();
}

// Opens the bordered box that holds the links and the attributions, and leaves it as the current
// parent for the caller to pop. Its height follows its contents.
void boxed_column() {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Background));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_padding({12, 12, 12, 12});
    quarn::ui_column();
}

void box_heading(std::string_view text) {
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    quarn::ui_text_with_id(text, 0);
    quarn::ui_spacer(size_px(8));
}

// The width a Small button takes for `label` (padding and border included).
float small_button_width(std::string_view label) {
    // Has to agree with what the button code really takes for this size, since licence_tabs()
    // decides its row breaks from it before the button exists. A 40 px label gives 40 + 28 + 1 =
    // 69.
    return measure(label, 14, 400) + 2 * 14 + 1;
}

// Lays the tabs out in as many rows as they need, breaking by hand from the measured widths. One
// row is open at any time, and the last is closed after the loop. It also settles which tab is
// selected, so it has to run before anything that indexes LICENCE_TABS with about_dialog_tab.
void licence_tabs() {
    std::int64_t& tab = shell_state.about_dialog_tab;
    // The reference writes straight into the shell state, so both this correction and a click
    // below last beyond this call. An index outside the table falls back to the first tab.
    if (tab < 0 || tab >= LICENCE_TAB_COUNT) tab = 0;
    float used = 0;
    full_row();
    for (std::int64_t i = 0; i < LICENCE_TAB_COUNT; ++i) {
        // A library's name stays as it is; the tab of the fonts is named in the language.
        const std::string_view name = i18n_get(LICENCE_TABS[i].name);
        const float w = small_button_width(name);
        // With 400 px used, a 50 px tab would end at 454, past 448, so it starts a new row. The
        // first tab never breaks, which avoids an empty row at the top, and a tab wider than the
        // whole row simply gets a row to itself.
        if (i > 0 && used + 4 + w > LICENCE_ROW_WIDTH) {
            // The next tab goes to a row of its own below.
            pop_parent();
            // The row has just been closed, so this spacer lies in the column and separates two
            // rows. The one in the other branch lies inside the row, separates two tabs and
            // therefore counts towards the used width.
            quarn::ui_spacer(size_px(4));
            full_row();
            used = 0;
        } else if (i > 0) {
            quarn::ui_spacer(size_px(4));
            used += 4;
        }
        used += w;
        const ButtonVariant v =
            i == tab ? ButtonVariant::SecondaryColored : ButtonVariant::SecondaryGrey;
        // The part from ### on carries the table index, which stays the same whatever language the
        // name is shown in.
        if (draw_button_with_box(std::string(name) + "###licence_tab_" + std::to_string(i), v,
                                 ButtonSize::Small)
                .clicked) {
            // The page drawn after the tabs shows the new choice in the same pass. The tab colours
            // follow at the next drawing, because the variant was picked before the click was
            // known.
            tab = i;
        }
    }
    pop_parent();
}

// The shown page's sentence, copyright line and whole licence text, in a column as tall as
// the tallest page's (up to LICENCE_TEXT_MAX_HEIGHT, scrolling beyond), each page with its
// own scroll offset.
void licence_text(std::int64_t tab) {
    // No range check here: the index must already have gone through licence_tabs().
    const LicenceTab& shown = LICENCE_TABS[tab];
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    // A definite height is needed because the text column inside asks for 100 percent of this row;
    // the contents then scroll within it instead of stretching the dialog.
    quarn::ui_set_next_pref_height(size_px(licence_text_height()));
    quarn::ui_row();
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_layout_axis(quarn::Axis::Y);
    // The page number is part of the id, which is what makes each page a box of its own. The
    // pointer is kept because the scrollbar needs it after the column is closed.
    Box* text = quarn::ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY,
                                             id_of("licence_text_%lld", tab));
    push_parent(text);
    quarn::ui_set_next_font_size(14);
    quarn::ui_text_wrapped(i18n_get(shown.sentence));
    if (!shown.copyright.empty()) {
        quarn::ui_spacer(size_px(LICENCE_COPYRIGHT_GAP));
        quarn::ui_set_next_font_size(12);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        quarn::ui_text_wrapped(shown.copyright);
    }
    // The whole licence as it is written (its own line breaks and indents, hence the
    // monospace font), which several of the licences ask to travel with the program.
    if (!shown.text.empty()) {
        quarn::ui_spacer(size_px(LICENCE_FULL_TEXT_GAP));
        quarn::ui_set_next_font_size(11);
        quarn::ui_set_next_font(static_cast<quarn::FontHandle>(views_monospace_font()));
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        quarn::ui_text_wrapped(shown.text);
    }
    pop_parent();
    quarn::ui_spacer(size_px(4));
    // Drawn after the column is popped, so that it stands beside the text in the row and does not
    // scroll away with it.
    SCROLLBAR_V(text, id_of("licence_text_scrollbar_%lld", tab));
    pop_parent();
}

// Draws one key cap, sized by its label plus 8 px on either side. shortcut_list_height() counts
// those 16 px for each cap, so a change of padding, font or text size here has to be made there
// too.
void draw_keyboard_key(std::int64_t row, std::int64_t index, quarn::ShortcutChord chord) {
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_border_radius(4);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Background));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    Box* cap = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder,
                                            id_of("keyboard_key_%lld_%lld", row, index));
    push_parent(cap);
    quarn::ui_padding(8, 2, 8, 2);
    quarn::ui_set_next_font_size(12);
    quarn::ui_set_next_font(static_cast<quarn::FontHandle>(views_monospace_font()));
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_text_with_id(shortcut_chord_label(chord), 0);
    pop_parent();
}

// The row holds a column with the description lines, which takes the free width, and the key caps
// to its right. The list height is computed separately in shortcut_list_height(), which repeats
// the paddings, sizes and weight used here.
void draw_shortcut_row(std::int64_t t) {
    const ShortcutHelpRow& help = KEYBOARD_SHORTCUTS[t];
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_border_radius(4);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    quarn::ui_set_next_background_color(TRANSPARENT_COLOR);
    Box* row = quarn::ui_create_box_with_id(Flag::DrawBackground | Flag::MouseHoverable,
                                            id_of("shortcut_row_%lld", t));
    push_parent(row);
    quarn::ui_padding(8, 8, 8, 8);
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_column();
    for (const std::string_view line : help.lines) {
        if (line.empty()) continue;
        quarn::ui_set_next_font_size(14);
        quarn::ui_set_next_font_weight(500);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        quarn::ui_text_wrapped(i18n_get(line));
    }
    pop_parent();
    quarn::ui_spacer(size_px(8));
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    std::int64_t k = 0;
    for (const quarn::ShortcutChord chord : help.chords) {
        // Unused slots are passed over without advancing k, so the ids and the gaps depend only on
        // the caps really drawn.
        if (chord.key == Keycode::NONE) continue;
        if (k > 0) quarn::ui_spacer(size_px(4));
        quarn::ui_spacer(size_px(4));
        draw_keyboard_key(t, k, chord);
        ++k;
    }
    pop_parent();
    pop_parent();

    // Highlighted while the pointer is over it.
    const bool top = quarn::ui_signal_from_box(row).mouse_over();
    // Set on the box itself, since the row already exists and a ui_set_next call would colour the
    // next box created. Without the pointer over it the row keeps the transparent background given
    // above.
    if (top) row->background_color = theme_color(ThemeColor::RowSelected);
}

}  // namespace

// Takes the height over all pages, not just the shown one, so that the dialog does not change size
// when another tab is chosen. A single entry with a full licence text is enough to give the
// maximum; the sentences are measured only while no entry before them has one. Without a text
// engine nothing can be measured and the maximum is used.
float licence_text_height() {
    quarn::UiTextEngine* engine = quarn::ui_text_engine();
    if (!engine) return LICENCE_TEXT_MAX_HEIGHT;
    // At the weight the texts are drawn in.
    const float weight = quarn::ui_state.stacks.font_weight.value();
    float tallest = 0;
    for (const LicenceTab& t : LICENCE_TABS) {
        // A whole licence text is longer than the box: no need to measure it.
        if (!t.text.empty()) return LICENCE_TEXT_MAX_HEIGHT;
        float h = engine->measure_wrapped(i18n_get(t.sentence), LICENCE_TEXT_WIDTH, 14, weight,
                                          1.0f, -1)[1];
        if (!t.copyright.empty()) {
            h += LICENCE_COPYRIGHT_GAP +
                 engine->measure_wrapped(t.copyright, LICENCE_TEXT_WIDTH, 12, weight, 1.0f, -1)[1];
        }
        tallest = std::max(tallest, h);
    }
    // Rounding up keeps the box from being a fraction of a pixel shorter than its text: 83.2
    // becomes 84.
    return std::min(std::ceil(tallest), LICENCE_TEXT_MAX_HEIGHT);
}

// The list box needs its height before its rows exist, so this walks the table and adds up what
// draw_shortcut_row() will take up, from the wrapped text and the paddings. The result is capped,
// after which the list scrolls.
float shortcut_list_height() {
    float total = 0;
    for (std::int64_t t = 0; t < KEYBOARD_SHORTCUT_COUNT; ++t) {
        const ShortcutHelpRow& help = KEYBOARD_SHORTCUTS[t];
        float c = 0;
        int chords = 0;
        for (const quarn::ShortcutChord chord : help.chords) {
            if (chord.key == Keycode::NONE) continue;
            if (chords > 0) c += 4;
            // Label width plus the cap's padding of 8 px on both sides. Two caps with 30 px labels
            // make 46 + 4 + 46 = 96, which leaves 638 - 96 = 542 px for the text to wrap in.
            c += measure(shortcut_chord_label(chord), 12, 500, monospace_slot()) + 16;
            ++chords;
        }
        // The row's padding of 8 px above and 8 px below.
        float h = 16;
        for (const std::string_view line : help.lines) {
            if (line.empty()) continue;
            // The lower bound of 1 keeps the wrap width positive however wide the caps are.
            // Without a text engine the lines count as 0 and the row is just its padding.
            h += quarn::ui_text_engine()
                     ? quarn::ui_text_engine()->measure_wrapped(
                           i18n_get(line), std::max(638 - c, 1.0f), 14, 500, 1.0f, -1)[1]
                     : 0;
        }
        if (t > 0) total += 8;
        total += h;
    }
    // The table's 14 rows take 14 * 16 + 13 * 8 = 328 px before any text; their 17 descriptions at
    // 20 px each would add 340, and the resulting 668 is cut to 420.
    return std::min(total, SHORTCUT_LIST_MAX_HEIGHT);
}

void draw_about_dialog() {
    quarn::ui_set_next_font_size(20);
    quarn::ui_text_with_id("Tallowfern", 0);
    quarn::ui_spacer(size_px(16));
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    quarn::ui_text_with_id(i18n_get("A fast, native API client."), 0);
    quarn::ui_spacer(size_px(16));
    BORDER_H();
    quarn::ui_spacer(size_px(16));
    info_row(i18n_get("Version"), VERSION_TEXT);
    info_row(i18n_get("Git SHA"), commit_id());
    quarn::ui_spacer(size_px(16));

    boxed_column();
    box_heading(i18n_get("Links"));
    full_row();
    if (draw_button_with_box(i18n_get("Website"), ButtonVariant::LinkColored, ButtonSize::Small)
            .clicked) {
        open_link(PROJECT_WEBSITE);
    }
    quarn::ui_spacer(size_px(24));
    if (draw_button_with_box(i18n_get("Bug Tracker"), ButtonVariant::LinkColored, ButtonSize::Small)
            .clicked) {
        open_link(PROJECT_BUG_TRACKER);
    }
    // Two parents are open here: the first pop closes the row of links, the second the box around
    // it.
    pop_parent();
    pop_parent();
    quarn::ui_spacer(size_px(16));

    boxed_column();
    box_heading(i18n_get("Third-party attributions"));
    licence_tabs();
    quarn::ui_spacer(size_px(8));
    // Read only after licence_tabs(), which has brought the index into range and taken in a click.
    // The button below then names and opens the licence of the page on view.
    const LicenceTab& shown = LICENCE_TABS[shell_state.about_dialog_tab];
    licence_text(shell_state.about_dialog_tab);
    quarn::ui_spacer(size_px(8));
    std::string link_label(i18n_get("%s License"));
    // Putting the name where %s stands lets each language choose its own word order; "%s License"
    // with FreeType gives "FreeType License". Every translation of this string has to keep the %s.
    link_label.replace(link_label.find("%s"), 2, i18n_get(shown.name));
    if (draw_button_with_box(link_label + "###licence_link", ButtonVariant::LinkColored,
                             ButtonSize::Small)
            .clicked) {
        open_link(shown.url);
    }
    pop_parent();
    quarn::ui_spacer(size_px(16));

    full_row();
    if (draw_button_with_box(i18n_get("Close"), ButtonVariant::LinkGrey, ButtonSize::Medium)
            .clicked) {
        // The rest of the body still runs after this call, so the open row is popped as usual.
        ui_dialog_close();
    }
    // Asks for the whole width of the row and so pushes Close and Report Bug to opposite ends.
    quarn::ui_spacer({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    if (draw_button_with_box(i18n_get("Report Bug"), ButtonVariant::Primary, ButtonSize::Small)
            .clicked) {
        open_link(PROJECT_NEW_BUG_REPORT);
    }
    pop_parent();
}

void draw_shortcuts_dialog() {
    full_row();
    quarn::ui_set_next_font_size(20);
    quarn::ui_text_with_id(i18n_get("Keyboard Shortcuts"), 0);
    pop_parent();
    quarn::ui_spacer(size_px(16));

    quarn::ui_set_next_pref_width(size_pct(1.0f));
    // The list inside takes 100 percent of this height, so it has to be a definite number here.
    quarn::ui_set_next_pref_height(size_px(shortcut_list_height()));
    quarn::ui_row();
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_layout_axis(quarn::Axis::Y);
    Box* list =
        quarn::ui_create_box_with_id(Flag::ClipToBounds | Flag::ScrollableY, SHORTCUTS_LIST);
    push_parent(list);
    for (std::int64_t t = 0; t < KEYBOARD_SHORTCUT_COUNT; ++t) {
        // The same 8 px between rows is counted in shortcut_list_height().
        if (t > 0) quarn::ui_spacer(size_px(8));
        draw_shortcut_row(t);
    }
    pop_parent();
    quarn::ui_spacer(size_px(4));
    // The list is closed first, so the scrollbar becomes its neighbour in the row and stays in
    // place while the rows move.
    SCROLLBAR_V(list, SHORTCUTS_LIST_SCROLLBAR);
    pop_parent();
}

}  // namespace tf

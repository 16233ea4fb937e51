// The tables behind the About and Keyboard Shortcuts dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/ui/ui_shortcut.h"

namespace tf {

// How a library of the About dialog's licence list comes to be in the program.
enum class LicenceLink {
    Shared,    // a shared library loaded with the program, which the user may replace
    Opened,    // a shared library the program opens itself while it runs (libcurl)
    Static,    // linked in from its static archive: it is inside the program
    Embedded,  // data files compiled into the program (the fonts)
};

// One page of the About dialog's attributions: the library's name and its copyright line
// (neither translated; the copyright line empty where none is claimed), the sentence naming
// its licence (translated when drawn) and the address of its licence. `files` says what of it
// the program holds, for the test that reads the program's link: for a library its file name
// without "lib" and suffix ("sqlite3" for libsqlite3.a or libsqlite3.so.0), for embedded
// files their names; several separated by spaces. `text` is the whole licence with every
// copyright notice, compiled into the program from assets/licenses/<name>.txt and shown under
// the copyright line.
struct LicenceTab {
    std::string_view name;
    std::string_view sentence;
    std::string_view copyright;
    std::string_view url;
    LicenceLink link;
    std::string_view files;
    std::string_view text;
};
inline constexpr std::int64_t LICENCE_TAB_COUNT = 14;
extern const LicenceTab LICENCE_TABS[LICENCE_TAB_COUNT];

// Height of the licence text under the tabs: the tallest page's sentence and copyright line,
// at most LICENCE_TEXT_MAX_HEIGHT (a taller page scrolls), so that switching pages never
// changes the dialog's height.
inline constexpr float LICENCE_TEXT_MAX_HEIGHT = 76;
float licence_text_height();

// One row of the shortcuts list: up to two chords (unused ones have the key NONE) and up
// to two description lines (translated when drawn; unused ones empty).
struct ShortcutHelpRow {
    quarn::ShortcutChord chords[2];
    std::string_view lines[2];
};
inline constexpr std::int64_t KEYBOARD_SHORTCUT_COUNT = 14;
extern const ShortcutHelpRow KEYBOARD_SHORTCUTS[KEYBOARD_SHORTCUT_COUNT];

// Height of the shortcuts list: its rows' estimated height, at most 420 px.
float shortcut_list_height();

}  // namespace tf

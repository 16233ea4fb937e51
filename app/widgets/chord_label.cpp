/*
 * Builds the text of a chord from left to right: the modifier names joined by "+", then the key's
 * name. Each return adds to the same prefix, so a key without a name still shows its modifiers.
 */
#include "app/widgets/chord_label.h"

#include <fmt/format.h>

#include "app/model/i18n.h"
#include "base/log.h"

namespace tf {

using quarn::Keycode;

std::string shortcut_chord_label(quarn::ShortcutChord chord) {
    std::string out;
    // The names the keyboards of the language print on their keys (German: "Strg"), as the
    // status bar's "Ctrl+/" hint and the other texts name them.
    static constexpr std::pair<std::uint8_t, std::string_view> MODIFIERS[] = {
        {quarn::CHORD_CTRL, i18n_noop("Ctrl")},
        {quarn::CHORD_SHIFT, i18n_noop("Shift")},
        {quarn::CHORD_ALT, "Alt"},
        {quarn::CHORD_WIN, "Win"},
    };
    // The table's order decides the order shown, whatever the values of the bits.
    for (const auto& [bit, name] : MODIFIERS) {
        if (chord.modifiers & bit) {
            if (!out.empty()) out += '+';
            out += i18n_get(name);
        }
    }
    // Joins the modifiers to the key: "Ctrl" becomes "Ctrl+". Without modifiers the text stays
    // empty and the key stands alone.
    if (!out.empty()) out += '+';
    const auto key = static_cast<std::int64_t>(chord.key);
    switch (chord.key) {
        case Keycode::ENTER:
            return out + std::string(i18n_get("Enter"));
        case Keycode::ESCAPE:
            return out + "Esc";
        case Keycode::TAB:
            return out + "Tab";
        case Keycode::SLASH:
            return out + "/";
        case Keycode::DOWN:
            return out + std::string(i18n_get("Down"));
        case Keycode::UP:
            return out + std::string(i18n_get("Up"));
        default:
            break;
    }
    const auto f1 = static_cast<std::int64_t>(Keycode::F1);
    const auto a = static_cast<std::int64_t>(Keycode::A);
    // Relies on consecutive codes from F1 to F12: F5 is 4 past F1, and 4 + 1 gives "F5".
    if (key >= f1 && key <= static_cast<std::int64_t>(Keycode::F12)) {
        return out + fmt::format("F{}", key - f1 + 1);
    }
    // Letters need consecutive codes too: Q is 16 past A.
    if (key >= a && key <= static_cast<std::int64_t>(Keycode::Z)) {
        return out + static_cast<char>('A' + (key - a));
    }
    logf(LogLevel::Warning, "Unhandled chord key %d in shortcut_chord_label", key);
    return out + "?";
}

}  // namespace tf

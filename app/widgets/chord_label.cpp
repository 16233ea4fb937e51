#include "app/widgets/chord_label.h"

#include <fmt/format.h>

#include "base/log.h"

namespace tf {

using quarn::Keycode;

std::string shortcut_chord_label(quarn::ShortcutChord chord) {
    std::string out;
    static constexpr std::pair<std::uint8_t, const char*> MODIFIERS[] = {
        {quarn::CHORD_CTRL, "Ctrl"},
        {quarn::CHORD_SHIFT, "Shift"},
        {quarn::CHORD_ALT, "Alt"},
        {quarn::CHORD_WIN, "Win"},
    };
    for (const auto& [bit, name] : MODIFIERS) {
        if (chord.modifiers & bit) {
            if (!out.empty()) out += '+';
            out += name;
        }
    }
    if (!out.empty()) out += '+';
    const auto key = static_cast<std::int64_t>(chord.key);
    switch (chord.key) {
        case Keycode::ENTER:
            return out + "Enter";
        case Keycode::ESCAPE:
            return out + "Esc";
        case Keycode::TAB:
            return out + "Tab";
        case Keycode::SLASH:
            return out + "/";
        case Keycode::DOWN:
            return out + "Down";
        case Keycode::UP:
            return out + "Up";
        default:
            break;
    }
    const auto f1 = static_cast<std::int64_t>(Keycode::F1);
    const auto a = static_cast<std::int64_t>(Keycode::A);
    if (key >= f1 && key <= static_cast<std::int64_t>(Keycode::F12)) {
        return out + fmt::format("F{}", key - f1 + 1);
    }
    if (key >= a && key <= static_cast<std::int64_t>(Keycode::Z)) {
        return out + static_cast<char>('A' + (key - a));
    }
    logf(LogLevel::Warning, "Unhandled chord key %d in shortcut_chord_label", key);
    return out + "?";
}

}  // namespace tf

/*
 * Turns a line of text into embedding levels per byte, then turns the levels of consecutive pieces
 * into a drawing order. FriBidi works on decoded characters, so the text is decoded first and each
 * resulting level is spread back over the bytes its character came from. A caller can thus cut the
 * line at byte offsets and read a piece's level at its first byte. The two steps share no state,
 * and both overwrite their output vector.
 */
#include "engine/text/ui_text_bidi_line.h"

#include <fribidi.h>

#include <algorithm>

#include "engine/text/ui_text.h"

namespace quarn {

int ui_text_line_levels(std::string_view text, std::vector<std::uint8_t>& levels) {
    levels.assign(text.size(), 0);
    // ASCII holds no right-to-left or explicit-embedding character: all left to right.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return 0;
    // FriBidi counts characters, `text` counts bytes: starts[c] is the first byte of character c.
    // For "a" and a two-byte Hebrew letter, starts is {0, 1} and the levels become {0, 1, 1}.
    std::vector<FriBidiChar> chars;
    std::vector<int> starts;
    const int size = static_cast<int>(text.size());
    for (int i = 0; i < size;) {
        auto [next, rune] = ui_text_decode_rune_at(text, i);
        chars.push_back(rune);
        starts.push_back(i);
        i = next;
    }
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> char_levels(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_ON;  // from the first strong character
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir,
                                            char_levels.data()) == 0)
        return 0;
    // Any result but right to left counts as left to right, so the return value is 0 or 1.
    if (dir != FRIBIDI_PAR_RTL) dir = FRIBIDI_PAR_LTR;
    // White space at the line's end back to the paragraph's level; no reordering here.
    if (fribidi_reorder_line(0, types.data(), n, 0, dir, char_levels.data(), nullptr, nullptr) == 0)
        return dir == FRIBIDI_PAR_RTL ? 1 : 0;  // levels left as they are: all 0
    for (std::size_t c = 0; c < chars.size(); ++c) {
        const int end = c + 1 < chars.size() ? starts[c + 1] : size;
        std::fill(levels.begin() + starts[c], levels.begin() + end,
                  static_cast<std::uint8_t>(char_levels[c]));
    }
    return dir == FRIBIDI_PAR_RTL ? 1 : 0;
}

void ui_text_visual_order(std::span<const std::uint8_t> levels, std::vector<int>& order) {
    order.resize(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) order[i] = static_cast<int>(i);
    // 256 lies above any byte value, so without an odd level the loop below never runs and the
    // order stays logical.
    int highest = 0, lowest_odd = 256;
    for (const std::uint8_t l : levels) {
        highest = std::max<int>(highest, l);
        if (l & 1) lowest_odd = std::min<int>(lowest_odd, l);
    }
    // Levels {0, 1, 2, 2, 1}: level 2 gives {0, 1, 3, 2, 4}, level 1 then gives {0, 4, 2, 3, 1}.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        std::size_t i = 0;
        while (i < order.size()) {
            // Levels are read through `order`, because earlier passes have already moved the
            // pieces.
            if (levels[static_cast<std::size_t>(order[i])] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && levels[static_cast<std::size_t>(order[j])] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
}

}  // namespace quarn

// The text area's long lines: a line longer than TA_LONG_LINE_BYTES is cut into pieces of
// about TA_PIECE_BYTES with the x of each piece start, so that measuring, drawing and hit
// tests shape only the pieces around the place asked about, and an edit inside the line
// re-measures only the pieces it touched. With a font whose ASCII advances are all equal
// (the editor's monospaced font), a piece of printable ASCII is measured by its length.
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/utf8.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"
#include "engine/widgets/ui_widget_text.h"

namespace quarn {

namespace {

// The font the pieces were measured with. The width of "0" stands in for the text engine,
// which tests swap (a new engine may sit at the address of the old one).
std::uint64_t font_key(const TaFont& font) {
    const float zero = wt_measure_exact("0", font.px, font.weight, 1, font.slot)[0];
    std::uint64_t k = std::bit_cast<std::uint32_t>(zero);
    k ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(font.px)) << 12;
    k ^= static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(font.weight)) << 24;
    k ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(font.slot + 1)) << 56;
    return k | 1;  // never 0, which means "measured with no font yet"
}

// The one advance of every printable ASCII character when they are all equal and a string of
// them measures as their sum (no kerning); 0 otherwise. Kept per font.
double ascii_advance(const TaFont& font) {
    struct Entry {
        std::uint64_t key;
        double advance;
    };
    static std::vector<Entry> known;
    const std::uint64_t key = font_key(font);
    for (const Entry& e : known) {
        if (e.key == key) return e.advance;
    }
    char all[95];
    for (int c = 0; c < 95; ++c) all[c] = static_cast<char>(32 + c);
    const double first = wt_measure_exact("0", font.px, font.weight, 1, font.slot)[0];
    double advance = first > 0 ? first : 0;
    for (int c = 0; c < 95 && advance > 0; ++c) {
        const double a =
            wt_measure_exact(std::string_view(&all[c], 1), font.px, font.weight, 1, font.slot)[0];
        if (std::abs(a - first) > 1e-3) advance = 0;
    }
    if (advance > 0) {
        const double sum =
            wt_measure_exact(std::string_view(all, 95), font.px, font.weight, 1, font.slot)[0];
        if (std::abs(sum - 95 * first) > 0.01) advance = 0;
    }
    if (known.size() >= 16) known.erase(known.begin());
    known.push_back({key, advance});
    return advance;
}

bool printable_ascii(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
}

double piece_width(std::string_view piece, const TaFont& font, double advance) {
    if (advance > 0 && printable_ascii(piece)) return advance * static_cast<double>(piece.size());
    return wt_measure_exact(piece, font.px, font.weight, 1, font.slot)[0];
}

// Cuts line[from, to) into pieces starting at x, appending their starts and xs; returns the
// x at `to`.
double cut_pieces(std::string_view line, std::size_t from, std::size_t to, double x,
                  const TaFont& font, std::vector<std::uint32_t>& offsets,
                  std::vector<double>& xs) {
    const double advance = ascii_advance(font);
    while (from < to) {
        std::size_t e = std::min(from + TA_PIECE_BYTES, to);
        while (e < to && (static_cast<unsigned char>(line[e]) & 0xC0) == 0x80) ++e;
        offsets.push_back(static_cast<std::uint32_t>(from));
        xs.push_back(x);
        x += piece_width(line.substr(from, e - from), font, advance);
        from = e;
    }
    return x;
}

std::vector<TextAreaLongLine>::iterator find_line(TextInputState* s, int k) {
    return std::lower_bound(s->long_lines.begin(), s->long_lines.end(), k,
                            [](const TextAreaLongLine& l, int line) { return l.line < line; });
}

void measure_line(TextAreaLongLine& rec, std::string_view line, const TaFont& font) {
    rec.length = static_cast<std::uint32_t>(line.size());
    rec.offsets.clear();
    rec.xs.clear();
    rec.width = 0;
    rec.whole = line.size() <= static_cast<std::size_t>(TA_BIDI_WHOLE_BYTES) &&
                tf::utf8_has_rtl_letter(line);
    if (!rec.whole) rec.width = cut_pieces(line, 0, line.size(), 0, font, rec.offsets, rec.xs);
}

std::string_view piece_text(const TextAreaLongLine& rec, std::string_view line, std::size_t i) {
    const std::size_t a = rec.offsets[i];
    const std::size_t b = i + 1 < rec.offsets.size() ? rec.offsets[i + 1] : line.size();
    return line.substr(a, b - a);
}

// The piece holding byte `index` of the line (the last one for the line's end).
std::size_t piece_of_index(const TextAreaLongLine& rec, int index) {
    const auto it = std::upper_bound(rec.offsets.begin(), rec.offsets.end(),
                                     static_cast<std::uint32_t>(std::max(index, 0)));
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - rec.offsets.begin() - 1, 0));
}

// The piece under x (the first for x before the line, the last past it).
std::size_t piece_of_x(const TextAreaLongLine& rec, double x) {
    const auto it = std::upper_bound(rec.xs.begin(), rec.xs.end(), x);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - rec.xs.begin() - 1, 0));
}

}  // namespace

const TextAreaLongLine* ta_long_line(TextInputState* s, std::string_view text, int k,
                                     const TaFont& font) {
    const std::string_view line = ta_line_text(s, text, k);
    if (line.size() <= static_cast<std::size_t>(TA_LONG_LINE_BYTES)) return nullptr;
    const std::uint64_t key = font_key(font);
    const int tab_width = ui_text_engine() ? ui_text_engine()->tab_width() : 0;
    if (s->long_lines_font != key || s->long_lines_tab_width != tab_width) {
        s->long_lines.clear();
        s->long_lines_font = key;
        s->long_lines_tab_width = tab_width;
    }
    auto it = find_line(s, k);
    if (it == s->long_lines.end() || it->line != k) {
        it = s->long_lines.insert(it, TextAreaLongLine{});
        it->line = k;
        measure_line(*it, line, font);
    } else if (it->length != line.size()) {
        // Changed without passing through the area's edits (the index was kept by its
        // signature): measured again.
        measure_line(*it, line, font);
    }
    return it->whole ? nullptr : &*it;
}

float ta_line_width(TextInputState* s, std::string_view text, int k, const TaFont& font) {
    if (const TextAreaLongLine* rec = ta_long_line(s, text, k, font))
        return static_cast<float>(rec->width);
    const std::string_view line = ta_line_text(s, text, k);
    return line.empty() ? 0 : wt_measure_exact(line, font.px, font.weight, 1, font.slot)[0];
}

double ta_x_in_line(TextInputState* s, std::string_view text, int k, int index,
                    const TaFont& font) {
    const std::string_view line = ta_line_text(s, text, k);
    const TextAreaLongLine* rec = ta_long_line(s, text, k, font);
    if (!rec) return wt_x_from_index(line, index, font.px, font.weight, font.slot);
    index = std::clamp(index, 0, static_cast<int>(line.size()));
    if (index >= static_cast<int>(line.size())) return rec->width;
    const std::size_t i = piece_of_index(*rec, index);
    const int local = index - static_cast<int>(rec->offsets[i]);
    return rec->xs[i] +
           wt_x_from_index(piece_text(*rec, line, i), local, font.px, font.weight, font.slot);
}

int ta_index_in_line(TextInputState* s, std::string_view text, int k, double x,
                     const TaFont& font) {
    const std::string_view line = ta_line_text(s, text, k);
    const TextAreaLongLine* rec = ta_long_line(s, text, k, font);
    if (!rec) return wt_index_from_x(line, static_cast<float>(x), font.px, font.weight, font.slot);
    if (x >= rec->width) return static_cast<int>(line.size());
    const std::size_t i = piece_of_x(*rec, x);
    return static_cast<int>(rec->offsets[i]) + wt_index_from_x(piece_text(*rec, line, i),
                                                               static_cast<float>(x - rec->xs[i]),
                                                               font.px, font.weight, font.slot);
}

TaSlice ta_line_slice(TextInputState* s, std::string_view text, int k, double x0, double x1,
                      const TaFont& font) {
    const std::string_view line = ta_line_text(s, text, k);
    const TextAreaLongLine* rec = ta_long_line(s, text, k, font);
    if (!rec) return {0, static_cast<int>(line.size()), 0};
    const std::size_t a = piece_of_x(*rec, x0);
    const std::size_t b = piece_of_x(*rec, x1) + 1;
    const int to =
        b < rec->offsets.size() ? static_cast<int>(rec->offsets[b]) : static_cast<int>(line.size());
    return {static_cast<int>(rec->offsets[a]), to, rec->xs[a]};
}

void ta_long_lines_replace(TextInputState* s, std::string_view new_text, int first, int old_last,
                           int new_last, int start, int end, int inserted_len, const TaFont& font) {
    std::vector<TextAreaLongLine>& lines = s->long_lines;
    if (lines.empty()) return;
    if (s->long_lines_font != font_key(font)) {
        lines.clear();
        return;
    }
    first = std::max(first, 0);
    auto lo = find_line(s, first);
    // One line edited without a line break added or removed: its touched pieces are cut and
    // measured again, the later ones move by the change of length and of width.
    if (first == old_last && first == new_last && lo != lines.end() && lo->line == first &&
        !lo->whole) {
        TextAreaLongLine& rec = *lo;
        const std::string_view line = ta_line_text(s, new_text, first);
        const int line_start = ta_line_start(s, first);
        const int a = start - line_start;
        const int b = end - line_start;
        const int delta = inserted_len - (end - start);
        const bool keep =
            line.size() > static_cast<std::size_t>(TA_LONG_LINE_BYTES) && a >= 0 &&
            b <= static_cast<int>(rec.length) &&
            static_cast<int>(rec.length) + delta == static_cast<int>(line.size()) &&
            !(line.size() <= static_cast<std::size_t>(TA_BIDI_WHOLE_BYTES) &&
              tf::utf8_has_rtl_letter(line.substr(static_cast<std::size_t>(a),
                                                  static_cast<std::size_t>(inserted_len))));
        if (keep) {
            const std::size_t i = piece_of_index(rec, a);
            const auto after_b =
                static_cast<std::size_t>(std::lower_bound(rec.offsets.begin(), rec.offsets.end(),
                                                          static_cast<std::uint32_t>(b)) -
                                         rec.offsets.begin());
            const std::size_t j = std::max(i + 1, after_b);
            const std::uint32_t old_region_end =
                j < rec.offsets.size() ? rec.offsets[j] : rec.length;
            const double old_x_end = j < rec.offsets.size() ? rec.xs[j] : rec.width;
            std::vector<std::uint32_t> offsets;
            std::vector<double> xs;
            const double x_end = cut_pieces(
                line, rec.offsets[i],
                static_cast<std::size_t>(static_cast<std::int64_t>(old_region_end) + delta),
                rec.xs[i], font, offsets, xs);
            const double dx = x_end - old_x_end;
            for (std::size_t q = j; q < rec.offsets.size(); ++q) {
                rec.offsets[q] =
                    static_cast<std::uint32_t>(static_cast<std::int64_t>(rec.offsets[q]) + delta);
                rec.xs[q] += dx;
            }
            const auto ii = static_cast<std::ptrdiff_t>(i), jj = static_cast<std::ptrdiff_t>(j);
            rec.offsets.erase(rec.offsets.begin() + ii, rec.offsets.begin() + jj);
            rec.offsets.insert(rec.offsets.begin() + ii, offsets.begin(), offsets.end());
            rec.xs.erase(rec.xs.begin() + ii, rec.xs.begin() + jj);
            rec.xs.insert(rec.xs.begin() + ii, xs.begin(), xs.end());
            rec.width += dx;
            rec.length = static_cast<std::uint32_t>(line.size());
            return;
        }
    }
    // Otherwise the touched lines are measured again on first use; later lines renumber.
    auto hi = std::upper_bound(lo, lines.end(), old_last,
                               [](int line, const TextAreaLongLine& l) { return line < l.line; });
    const int shift = new_last - old_last;
    for (auto it = hi; it != lines.end(); ++it) it->line += shift;
    lines.erase(lo, hi);
}

}  // namespace quarn

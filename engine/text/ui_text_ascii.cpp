// Widths of lines of printable ASCII without shaping: in a font whose layout tables leave such
// text one glyph per character at the character's own advance (no kerning, no ligatures, no
// substitution that changes an advance), shaping a line only adds up those advances. The
// advances are taken once per font, size and weight by shaping each character alone, and the
// line's width is their sum in the order and the float arithmetic the shaper's pen uses, so
// it is the very width shaping gives. Fonts that fail the check keep being shaped.
#include <hb-ot.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>

#include "engine/text/ui_text_internal.h"

namespace quarn {

namespace {

constexpr std::size_t ASCII_TABLES_KEPT = 256;
constexpr std::int8_t LAYOUT_UNREAD = 0, LAYOUT_NOTHING = 1, LAYOUT_ONE_FOR_ONE = 2,
                      LAYOUT_MORE = 3;

// ---- reading the layout tables ------------------------------------------------------------

struct TableBytes {
    hb_blob_t* blob = nullptr;
    const std::uint8_t* data = nullptr;
    unsigned length = 0;
    explicit TableBytes(hb_face_t* face, hb_tag_t tag) {
        blob = hb_face_reference_table(face, tag);
        data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(blob, &length));
    }
    ~TableBytes() { hb_blob_destroy(blob); }
    TableBytes(const TableBytes&) = delete;
    TableBytes& operator=(const TableBytes&) = delete;
    // Big-endian u16 / u32 at `at`; false when it lies outside the table.
    bool u16(std::size_t at, unsigned* out) const {
        if (data == nullptr || at + 2 > length) return false;
        *out = (unsigned(data[at]) << 8) | data[at + 1];
        return true;
    }
    bool u32(std::size_t at, std::uint32_t* out) const {
        unsigned hi = 0, lo = 0;
        if (!u16(at, &hi) || !u16(at + 2, &lo)) return false;
        *out = (std::uint32_t(hi) << 16) | lo;
        return true;
    }
};

// The type of each lookup of a GSUB or GPOS table, an extension lookup read through to the
// type it wraps; 0 where the table cannot be read.
std::vector<unsigned> lookup_types(hb_face_t* face, hb_tag_t tag, unsigned extension_type) {
    const unsigned count = hb_ot_layout_table_get_lookup_count(face, tag);
    std::vector<unsigned> types(count, 0);
    TableBytes t(face, tag);
    unsigned list = 0, listed = 0;
    if (!t.u16(8, &list) || !t.u16(list, &listed)) return types;
    for (unsigned i = 0; i < count && i < listed; ++i) {
        unsigned offset = 0, type = 0;
        if (!t.u16(list + 2 + 2 * std::size_t(i), &offset)) break;
        const std::size_t lookup = std::size_t(list) + offset;
        if (!t.u16(lookup, &type)) break;
        if (type == extension_type) {
            unsigned sub_count = 0, sub = 0, wrapped = 0;
            if (!t.u16(lookup + 4, &sub_count) || sub_count == 0 || !t.u16(lookup + 6, &sub) ||
                !t.u16(lookup + sub + 2, &wrapped)) {
                type = 0;
            } else {
                type = wrapped;
            }
        }
        types[i] = type;
    }
    return types;
}

struct HbSet {
    hb_set_t* set = hb_set_create();
    ~HbSet() { hb_set_destroy(set); }
    HbSet() = default;
    HbSet(const HbSet&) = delete;
    HbSet& operator=(const HbSet&) = delete;
};

bool intersects(hb_set_t* a, hb_set_t* b) {
    hb_codepoint_t g = HB_SET_VALUE_INVALID;
    while (hb_set_next(a, &g)) {
        if (hb_set_has(b, g)) return true;
    }
    return false;
}

// The lookups that shaping a line of printable ASCII can apply: those of the features the
// shaper turns on for every left-to-right horizontal line, in any script and language of the
// font (fractions are formed only around a fraction slash, which is no ASCII), and those no
// feature names, which lookups apply from within others.
void applied_lookups(hb_face_t* face, hb_tag_t table, hb_set_t* out) {
    static constexpr const char* FEATURES[] = {"rvrn", "ltra", "ltrm", "rand", "trak", "Harf",
                                               "HARF", "Buzz", "BUZZ", "abvm", "blwm", "ccmp",
                                               "locl", "mark", "mkmk", "rlig", "calt", "clig",
                                               "curs", "dist", "kern", "liga", "rclt"};
    hb_tag_t tags[std::size(FEATURES) + 1] = {};
    for (std::size_t i = 0; i < std::size(FEATURES); ++i)
        tags[i] = hb_tag_from_string(FEATURES[i], 4);
    hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, tags, out);
    HbSet named;
    hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, nullptr, named.set);
    const unsigned count = hb_ot_layout_table_get_lookup_count(face, table);
    for (unsigned i = 0; i < count; ++i) {
        if (!hb_set_has(named.set, i)) hb_set_add(out, i);
    }
}

// What the font's layout tables do to lines of printable ASCII. The glyphs that can stand in
// such a line are the characters' glyphs and whatever any substitution makes of them; every
// lookup that reads one of those must be a one-for-one substitution (then every glyph of the
// closure must share one advance, checked per size) or a mark attachment (which needs a mark,
// and no such glyph may be one).
std::int8_t read_layout(hb_font_t* font, const std::array<hb_codepoint_t, 95>& glyphs,
                        HbSet& reach) {
    hb_face_t* face = hb_font_get_face(font);
    // Kerning and morphing outside GSUB and GPOS, which HarfBuzz also applies.
    for (const char* tag : {"kern", "kerx", "morx", "mort", "trak"}) {
        TableBytes t(face, hb_tag_from_string(tag, 4));
        if (t.length > 0) return LAYOUT_MORE;
    }
    for (hb_codepoint_t g : glyphs) hb_set_add(reach.set, g);
    const hb_tag_t gsub = HB_OT_TAG_GSUB, gpos = HB_OT_TAG_GPOS;
    HbSet sub_applied, pos_applied;
    applied_lookups(face, gsub, sub_applied.set);
    applied_lookups(face, gpos, pos_applied.set);
    const std::vector<unsigned> sub_types = lookup_types(face, gsub, 7);
    // The closure of the glyphs under every substitution that reads one of them.
    std::vector<char> touches(sub_types.size(), 0);
    for (bool grew = true; grew;) {
        grew = false;
        for (unsigned i = 0; i < sub_types.size(); ++i) {
            if (!hb_set_has(sub_applied.set, i)) continue;
            HbSet input, output;
            hb_ot_layout_lookup_collect_glyphs(face, gsub, i, nullptr, input.set, nullptr,
                                               output.set);
            if (!intersects(input.set, reach.set)) continue;
            touches[i] = 1;
            const unsigned before = hb_set_get_population(reach.set);
            hb_set_union(reach.set, output.set);
            grew = grew || hb_set_get_population(reach.set) != before;
        }
    }
    bool substituted = false;
    for (unsigned i = 0; i < sub_types.size(); ++i) {
        if (!touches[i]) continue;
        substituted = true;
        // Single, alternate, contextual (whose actions are lookups checked here as well) and
        // reverse chaining single substitutions keep one glyph per character.
        const unsigned t = sub_types[i];
        if (t != 1 && t != 3 && t != 5 && t != 6 && t != 8) return LAYOUT_MORE;
    }
    // Positioning: only mark attachments, and no glyph of the closure is a mark.
    const std::vector<unsigned> pos_types = lookup_types(face, gpos, 9);
    for (unsigned i = 0; i < pos_types.size(); ++i) {
        if (!hb_set_has(pos_applied.set, i)) continue;
        HbSet input;
        hb_ot_layout_lookup_collect_glyphs(face, gpos, i, nullptr, input.set, nullptr, nullptr);
        if (!intersects(input.set, reach.set)) continue;
        const unsigned t = pos_types[i];
        if (t != 4 && t != 5 && t != 6) return LAYOUT_MORE;
    }
    hb_codepoint_t g = HB_SET_VALUE_INVALID;
    while (hb_set_next(reach.set, &g)) {
        if (hb_ot_layout_get_glyph_class(face, g) == HB_OT_LAYOUT_GLYPH_CLASS_MARK)
            return LAYOUT_MORE;
    }
    return substituted ? LAYOUT_ONE_FOR_ONE : LAYOUT_NOTHING;
}

// Whether the font, at the size and weight it is set to, keeps printable ASCII at its own
// advances.
bool layout_keeps_advances(int slot, hb_font_t* font,
                           const std::array<hb_codepoint_t, 95>& glyphs) {
    TextState& s = text_state();
    if (s.ascii_layout.size() < s.slots.size())
        s.ascii_layout.resize(s.slots.size(), LAYOUT_UNREAD);
    std::int8_t& verdict = s.ascii_layout[static_cast<std::size_t>(slot)];
    HbSet reach;
    if (verdict == LAYOUT_UNREAD) verdict = read_layout(font, glyphs, reach);
    if (verdict == LAYOUT_NOTHING) return true;
    if (verdict != LAYOUT_ONE_FOR_ONE) return false;
    // A substitution may swap any glyph of the closure for another: all share one advance.
    if (hb_set_is_empty(reach.set)) read_layout(font, glyphs, reach);
    hb_position_t advance = 0;
    bool first = true;
    hb_codepoint_t g = HB_SET_VALUE_INVALID;
    while (hb_set_next(reach.set, &g)) {
        const hb_position_t a = hb_font_get_glyph_h_advance(font, g);
        if (!first && a != advance) return false;
        advance = a;
        first = false;
    }
    return true;
}

// The width shaping gives a line: the pen starts at 0 and adds each glyph's advance.
float shaped_width(std::string_view text, std::uint32_t pixel_size, float weight, int slot) {
    std::vector<ShapedGlyph>& scratch = text_state().scratch_glyphs;
    const float w = ui_text_shape_line(text, pixel_size, weight, slot, scratch).width;
    text_release_scratch();
    return w;
}

void build_table(AsciiAdvances& t, std::uint32_t pixel_size, float weight, int preferred) {
    TextState& s = text_state();
    t.usable = false;
    // One font for every printable character.
    int font = -1;
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        const int f = ui_text_pick_font_for_codepoint(c, preferred);
        if (f < 0 || (font >= 0 && f != font)) return;
        font = f;
    }
    if (!ui_text_font_set_size(font, pixel_size, weight)) return;
    const FontSlot& fs = s.slots[static_cast<std::size_t>(font)];
    std::array<hb_codepoint_t, 95> glyphs{};
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        hb_codepoint_t g = 0;
        if (!hb_font_get_nominal_glyph(fs.hb_font.get(), c, &g)) return;
        glyphs[c - 0x20] = g;
    }
    if (!layout_keeps_advances(font, fs.hb_font.get(), glyphs)) return;
    for (char c = 0x20; c < 0x7F; ++c) {
        t.advance[static_cast<std::size_t>(c - 0x20)] =
            shaped_width(std::string_view(&c, 1), pixel_size, weight, preferred);
    }
    // The space a tab stop counts in, shaped as the shaper shapes it for tabs.
    const int tab_font =
        preferred >= 0 && preferred < static_cast<int>(s.slots.size()) ? preferred : 0;
    t.tab_space = shaped_width(" ", pixel_size, weight, tab_font);
    t.font = font;
    // A last check against the shaper itself: every character in one line, and pairs that
    // coding fonts like to join.
    t.usable = true;
    char all[95];
    for (int c = 0; c < 95; ++c) all[c] = static_cast<char>(0x20 + c);
    for (std::string_view probe :
         {std::string_view(all, 95), std::string_view("->=><=!=== www ff fi //*/ <!-- -->")}) {
        float w = 0;
        if (!ascii_line_width(t, probe, &w) ||
            w != shaped_width(probe, pixel_size, weight, preferred)) {
            t.usable = false;
            return;
        }
    }
}

}  // namespace

bool ascii_line_width(const AsciiAdvances& t, std::string_view line, float* width) {
    if (!t.usable) return false;
    float pen = 0;
    float tab_stop = -1;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            pen += t.advance[c - 0x20];
        } else if (c == '\t') {
            // As the shaper: the first tab of the line fixes the stop from the space's width.
            if (tab_stop < 0) {
                const float space = t.tab_space > 0
                                        ? t.tab_space
                                        : float(std::max<std::uint32_t>(t.pixel_size, 1)) * 0.5f;
                tab_stop = float(std::max(text_state().tab_width, 1)) * space;
            }
            if (tab_stop > 0) pen = (std::floor(pen / tab_stop) + 1.0f) * tab_stop;
        } else {
            return false;
        }
    }
    *width = pen;
    return true;
}

const AsciiAdvances* ascii_advances(std::uint32_t pixel_size, float weight, int preferred_slot) {
    TextState& s = text_state();
    if (!s.initialised || s.slots.empty()) return nullptr;
    const std::uint32_t weight_bits = std::bit_cast<std::uint32_t>(weight);
    for (const AsciiAdvances& t : s.ascii_tables) {
        if (t.pixel_size == pixel_size && t.weight_bits == weight_bits &&
            t.preferred == preferred_slot)
            return t.usable ? &t : nullptr;
    }
    if (s.ascii_tables.size() >= ASCII_TABLES_KEPT) s.ascii_tables.erase(s.ascii_tables.begin());
    AsciiAdvances t;
    t.pixel_size = pixel_size;
    t.weight_bits = weight_bits;
    t.preferred = preferred_slot;
    build_table(t, pixel_size, weight, preferred_slot);
    s.ascii_tables.push_back(t);
    return s.ascii_tables.back().usable ? &s.ascii_tables.back() : nullptr;
}

}  // namespace quarn

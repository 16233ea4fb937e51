// Bidirectional runs (GNU FriBidi), fallback spans, HarfBuzz shaping, tab stops and the
// shaped-line cache.
#include <fribidi.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/utf8.h"
#include "engine/text/ui_text_internal.h"

using tf::utf8_decode_lenient;
using tf::Utf8Rune;

namespace quarn {

// Returns the index after the rune together with the rune. Outside the text the index comes back
// unchanged, so loops must test their bound themselves; inside it the index grows by at least one.
std::pair<int, char32_t> ui_text_decode_rune_at(std::string_view text, int index) {
    if (index < 0 || index >= static_cast<int>(text.size())) return {index, 0};
    // Sloppy sequences still draw; a byte that starts none is one U+FFFD.
    Utf8Rune r = utf8_decode_lenient(text, static_cast<std::size_t>(index));
    if (r.len == 0) return {index + 1, 0xFFFD};
    return {index + static_cast<int>(r.len), r.cp};
}

namespace {

// Three bytes long, which is the length passed where it is shaped.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

// Paragraph separators (bidi class B). They end a paragraph and draw nothing.
bool is_paragraph_separator(char32_t c) {
    // U+2028 is absent because its bidi class is white space, so it does not end a paragraph.
    return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

struct BidiRun {
    int offset = 0;  // bytes into the line
    int length = 0;
    // An odd level means right to left; shape_run_with_fallback reads the direction from the
    // lowest bit.
    int level = 0;
};

// A stretch of the run drawn with one font, or a marker. Tab and replacement markers have length 0
// and use only their offset, plus the font for a replacement.
struct ShapeSpan {
    int offset = 0;  // bytes into the run
    int length = 0;
    int font = 0;
    bool replacement = false;
    bool tab = false;
};

// Where the next glyph goes, in pixels. One pen passes through all the runs of a line, so its
// final x is the line's width. HarfBuzz counts y upwards, and y is subtracted here, so it grows
// downwards.
struct Pen {
    float x = 0;
    float y = 0;
};

// Scratch of the bidi pass, kept between calls.
struct BidiScratch {
    // This array and the next four hold one entry per codepoint and share an index; starts leads
    // from that index back to bytes.
    std::vector<FriBidiChar> chars;
    std::vector<int> starts;  // byte offset of each codepoint
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<BidiRun> logical;
};

// A single shared instance, so uses must not nest or run on two threads at once.
BidiScratch& bidi_scratch() {
    static BidiScratch s;
    return s;
}

// Runs of one paragraph (bytes [p0, p1) of the line, separator excluded), in visual order.
void paragraph_runs(std::string_view line, int p0, int p1, std::vector<BidiRun>& out) {
    // An empty paragraph, such as the one between CR and LF, adds no run.
    if (p1 <= p0) return;
    bool plain = true;
    for (int i = p0; i < p1; ++i) {
        if (static_cast<unsigned char>(line[static_cast<std::size_t>(i)]) >= 0x80) {
            plain = false;
            break;
        }
    }
    // ASCII holds no right-to-left or explicit-embedding character: one left-to-right run.
    if (plain) {
        out.push_back({p0, p1 - p0, 0});
        return;
    }
    BidiScratch& b = bidi_scratch();
    b.chars.clear();
    b.starts.clear();
    for (int i = p0; i < p1;) {
        auto [next, rune] = ui_text_decode_rune_at(line, i);
        b.chars.push_back(rune);
        b.starts.push_back(i);
        i = next;
    }
    auto n = static_cast<FriBidiStrIndex>(b.chars.size());
    b.types.resize(b.chars.size());
    b.brackets.resize(b.chars.size());
    b.levels.resize(b.chars.size());
    fribidi_get_bidi_types(b.chars.data(), n, b.types.data());
    fribidi_get_bracket_types(b.chars.data(), n, b.types.data(), b.brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_ON;  // from the first strong character; LTR when none
    FriBidiLevel max_level = fribidi_get_par_embedding_levels_ex(b.types.data(), b.brackets.data(),
                                                                 n, &dir, b.levels.data());
    // FriBidi returns the highest level plus one, so zero means it failed; the paragraph is then
    // drawn as one left-to-right run instead of being lost.
    if (max_level == 0) {
        out.push_back({p0, p1 - p0, 0});
        return;
    }
    if (dir != FRIBIDI_PAR_RTL) dir = FRIBIDI_PAR_LTR;
    // Rule L1 (white space at the line end back to the paragraph level); no reordering here.
    if (fribidi_reorder_line(0, b.types.data(), n, 0, dir, b.levels.data(), nullptr, nullptr) ==
        0) {
        out.push_back({p0, p1 - p0, 0});
        return;
    }
    b.logical.clear();
    for (FriBidiStrIndex i = 0; i < n; ++i) {
        int level = b.levels[static_cast<std::size_t>(i)];
        int start = b.starts[static_cast<std::size_t>(i)];
        // Ends at the next codepoint's first byte, or at the paragraph's end, so run lengths count
        // bytes although levels are per codepoint.
        int end = (i + 1 < n) ? b.starts[static_cast<std::size_t>(i + 1)] : p1;
        if (!b.logical.empty() && b.logical.back().level == level) {
            b.logical.back().length = end - b.logical.back().offset;
        } else {
            b.logical.push_back({start, end - start, level});
        }
    }
    // Rule L2 on runs: from the highest level down to the lowest odd level, reverse every
    // maximal sequence of runs at that level or above.
    int highest = 0, lowest_odd = 255;
    for (const BidiRun& r : b.logical) {
        highest = std::max(highest, r.level);
        if (r.level & 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    // Runs A B C D with levels 0, 1, 2, 1 show the effect: level 2 reverses C alone, then level 1
    // reverses B C D, giving A D C B. Only whole runs move; the glyphs inside a right-to-left run
    // are put in visual order by HarfBuzz.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        std::size_t i = 0;
        while (i < b.logical.size()) {
            if (b.logical[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < b.logical.size() && b.logical[j].level >= level) ++j;
            std::reverse(b.logical.begin() + static_cast<std::ptrdiff_t>(i),
                         b.logical.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    out.insert(out.end(), b.logical.begin(), b.logical.end());
}

// Shapes bytes [offset, offset + length) of `context` with one font.
void shape_span(std::string_view context, int offset, int length, int slot,
                std::uint32_t pixel_size, float weight, hb_direction_t direction, Pen& pen,
                std::vector<ShapedGlyph>& out, int base_offset, bool replacement) {
    if (length <= 0) return;
    TextState& s = text_state();
    // Must come before shaping, which uses the font at its current size. On failure the span adds
    // no glyphs and the pen stays put.
    if (!ui_text_font_set_size(slot, pixel_size, weight)) return;
    const FontSlot& fs = s.slots[static_cast<std::size_t>(slot)];
    float scale = fs.scale > 0 ? fs.scale : 1.0f;
    hb_buffer_t* buf = s.hb_buffer.get();
    hb_buffer_clear_contents(buf);
    // The run around the span is context (joining across fonts); clusters index `context`.
    hb_buffer_add_utf8(buf, context.data(), static_cast<int>(context.size()),
                       static_cast<unsigned>(offset), length);
    hb_buffer_set_direction(buf, direction);
    // Fills in only what is still unset, such as the script, so the direction set above it is
    // kept.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(fs.hb_font.get(), buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    bool rtl = direction == HB_DIRECTION_RTL;
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.font = static_cast<std::uint16_t>(slot);
        g.glyph_id = infos[i].codepoint;
        // HarfBuzz positions are taken as 64ths and then scaled: an advance of 640 at scale 0.5
        // moves the pen 5 pixels. Offsets shift this glyph alone, while advances move the pen for
        // those after it.
        g.x = pen.x + float(pos[i].x_offset) / 64.0f * scale;
        g.y = pen.y - float(pos[i].y_offset) / 64.0f * scale;
        // Clusters count from the start of the context, so adding the run's offset gives a line
        // offset: cluster 3 in a run at byte 10 is byte 13. For a replacement they would index the
        // substitute text, so the base alone is used.
        g.byte_offset =
            replacement ? base_offset : base_offset + static_cast<int>(infos[i].cluster);
        g.rtl = rtl;
        out.push_back(g);
        pen.x += float(pos[i].x_advance) / 64.0f * scale;
        pen.y -= float(pos[i].y_advance) / 64.0f * scale;
    }
    // The buffer keeps its storage when cleared: after a huge span, start a fresh one.
    if (count * (sizeof(hb_glyph_info_t) + sizeof(hb_glyph_position_t)) > SCRATCH_KEEP_BYTES) {
        s.hb_buffer.reset(hb_buffer_create());
    }
}

int replacement_font() {
    TextState& s = text_state();
    // The value -2 means not looked up yet, while -1 is a remembered answer that there is no font.
    // The search tries U+FFFD, then a question mark, then the first slot.
    if (s.replacement_font == -2) {
        int f = ui_text_pick_font_for_codepoint(0xFFFD, -1);
        if (f < 0) f = ui_text_pick_font_for_codepoint(U'?', -1);
        if (f < 0) f = s.slots.empty() ? -1 : 0;
        s.replacement_font = f;
    }
    return s.replacement_font;
}

std::vector<ShapeSpan>& span_scratch() {
    static std::vector<ShapeSpan> spans;
    return spans;
}

std::vector<BidiRun>& run_scratch() {
    static std::vector<BidiRun> runs;
    return runs;
}

// The line being shaped by the cache: copied into the cache entry, then reused.
std::vector<ShapedGlyph>& cache_scratch() {
    static std::vector<ShapedGlyph> glyphs;
    return glyphs;
}

// Cuts a run into spans that share a font, puts them in visual order and shapes them one after
// another with the caller's pen.
void shape_run_with_fallback(std::string_view line, const BidiRun& run, std::uint32_t pixel_size,
                             float weight, int preferred, Pen& pen, std::vector<ShapedGlyph>& out) {
    TextState& s = text_state();
    std::string_view text =
        line.substr(static_cast<std::size_t>(run.offset), static_cast<std::size_t>(run.length));
    std::vector<ShapeSpan>& spans = span_scratch();
    std::size_t first_span = spans.size();  // spans are appended; this run owns the tail
    int span_font = -1;
    int span_start = 0;
    int n = static_cast<int>(text.size());
    // Ends the open span at a byte, if there is one; a span_font of -1 means none is open.
    auto close_span = [&](int end) {
        if (span_font >= 0 && end > span_start)
            spans.push_back({span_start, end - span_start, span_font});
        span_font = -1;
    };
    for (int i = 0; i < n;) {
        auto [next, rune] = ui_text_decode_rune_at(text, i);
        if (rune == U'\t') {
            // The text before the tab is closed first so that it keeps its place. In "ab\tc" with
            // one font the spans are bytes 0 to 2, the tab at 2, and byte 3.
            close_span(i);
            spans.push_back({i, 0, 0, false, true});
            span_start = next;
        } else if (is_paragraph_separator(rune)) {
            close_span(i);
            span_start = next;
        } else {
            int font = ui_text_pick_font_for_codepoint(rune, preferred);
            if (font >= 0) {
                // Neighbouring runes with the same font stay in one span, so kerning and ligatures
                // between them survive.
                if (span_font < 0) {
                    span_font = font;
                    span_start = i;
                } else if (font != span_font) {
                    close_span(i);
                    span_font = font;
                    span_start = i;
                }
            } else {
                close_span(i);
                int rf = replacement_font();
                // Each rune that no font covers gets its own replacement marker at its own offset,
                // so hit-testing can still tell them apart. With no replacement font either, the
                // rune draws nothing.
                if (rf >= 0) spans.push_back({i, 0, rf, true, false});
                span_start = next;
            }
        }
        i = next;
    }
    close_span(n);
    bool rtl = (run.level & 1) != 0;
    // Spans were collected in logical order but the pen moves left to right, so in a right-to-left
    // run the last span must be shaped first.
    if (rtl) std::reverse(spans.begin() + static_cast<std::ptrdiff_t>(first_span), spans.end());
    hb_direction_t dir = rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    float tab_stop = -1;  // computed at the run's first tab
    for (std::size_t k = first_span; k < spans.size(); ++k) {
        ShapeSpan sp = spans[k];  // a copy: tab shaping below may grow the scratch
        if (sp.tab) {
            if (tab_stop < 0) {
                int font = (preferred >= 0 && preferred < static_cast<int>(s.slots.size()))
                               ? preferred
                               : 0;
                Pen fresh;
                static std::vector<ShapedGlyph> tab_glyphs;
                tab_glyphs.clear();
                // Shapes one space with a separate pen and glyph list, so its advance can be read
                // without touching the line.
                shape_span(" ", 0, 1, font, pixel_size, weight, HB_DIRECTION_LTR, fresh, tab_glyphs,
                           0, false);
                float space = fresh.x > 0 ? fresh.x : float(pixel_size) * 0.5f;
                tab_stop = float(std::max(s.tab_width, 1)) * space;
            }
            // Stops are counted from x 0 of the line, not from the run. With stops every 32
            // pixels, x 40 goes to 64, and x 64 goes on to 96, so a tab at a stop still moves.
            if (tab_stop > 0) pen.x = (std::floor(pen.x / tab_stop) + 1.0f) * tab_stop;
        } else if (sp.replacement) {
            shape_span(REPLACEMENT_UTF8, 0, 3, sp.font, pixel_size, weight, dir, pen, out,
                       run.offset + sp.offset, true);
        } else {
            shape_span(text, sp.offset, sp.length, sp.font, pixel_size, weight, dir, pen, out,
                       run.offset, false);
        }
    }
    // Drops this run's spans and leaves the scratch as it was found.
    spans.resize(first_span);
}

}  // namespace

// The result views storage, so it holds only until storage is changed or destroyed. Its width is
// where the pen stopped.
ShapedLine ui_text_shape_line(std::string_view text, FontSize size_px, float weight, int font_slot,
                              std::vector<ShapedGlyph>& storage) {
    const std::uint32_t pixel_size = text_px(size_px);
    storage.clear();
    TextState& s = text_state();
    if (!s.initialised || text.empty() || s.slots.empty()) return {storage, 0};
    storage.reserve(std::max<std::size_t>(text.size(), 4));
    std::vector<BidiRun>& runs = run_scratch();
    runs.clear();
    // Every paragraph (a separator ends one) gets its own direction; all share one pen.
    int n = static_cast<int>(text.size());
    int p0 = 0;
    for (int i = 0; i < n;) {
        auto [next, rune] = ui_text_decode_rune_at(text, i);
        if (is_paragraph_separator(rune)) {
            paragraph_runs(text, p0, i, runs);
            // The next paragraph starts after the separator, which therefore belongs to no run.
            // Paragraphs are laid side by side on this one line; splitting at newlines is up to
            // the caller.
            p0 = next;
        }
        i = next;
    }
    paragraph_runs(text, p0, n, runs);
    Pen pen;
    for (const BidiRun& run : runs) {
        if (run.length <= 0 || run.offset < 0 || run.offset + run.length > n) continue;
        shape_run_with_fallback(text, run, pixel_size, weight, font_slot, pen, storage);
    }
    s.glyphs_shaped += storage.size();
    // Must wait until the loop over runs is done, because runs is one of the buffers handed over.
    text_release_shaping_scratch();
    return {storage, pen.x};
}

// Packs the parameters into separate fields: size in bits 0 to 15, weight in 16 to 31, slot in 32
// to 47. Size 16, weight 400 and slot 2 give 16 | 400 << 16 | 2 << 32.
std::uint64_t shaped_line_key_params(std::uint32_t pixel_size, float weight, int font_slot) {
    std::uint64_t size = std::clamp<std::uint32_t>(pixel_size, 1, 65535);
    // Weights that round to the same whole number share a cache entry, so 400.2 and 400.4 are one
    // key.
    float w = std::round(weight);
    if (!(w >= 1.0f)) w = 1.0f;  // NaN included
    if (w > 1000.0f) w = 1000.0f;
    std::uint64_t wk = static_cast<std::uint64_t>(w);
    // Every negative slot becomes -1 and shares an entry. The cast to 16 unsigned bits below stops
    // the sign from spilling into the bits above the field.
    std::int16_t slot = font_slot < 0 ? std::int16_t(-1) : std::int16_t(std::min(font_slot, 32767));
    return size | (wk << 16) | (std::uint64_t(std::uint16_t(slot)) << 32);
}

std::size_t LineKeyHash::operator()(const LineKeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    // The parameters differ in few bits, so the multiplication spreads them and the shift folds
    // high bits down before they are mixed with the text's hash.
    std::uint64_t p = k.params * 0x9E3779B97F4A7C15ULL;
    return h ^ static_cast<std::size_t>(p ^ (p >> 29));
}

// The result views glyphs owned by the cache entry, so it ends with that entry. An entry, once
// made, is returned without shaping the text again.
ShapedLine ui_text_shape_line_cached(std::string_view text, FontSize size_px, float weight,
                                     int font_slot) {
    const std::uint32_t pixel_size = text_px(size_px);
    TextState& s = text_state();
    if (!s.initialised) return {};
    LineKeyView key{text, shaped_line_key_params(pixel_size, weight, font_slot)};
    auto it = s.line_cache.find(key);
    if (it != s.line_cache.end()) return {it->second.glyphs, it->second.width, &it->second};
    // The bound is applied at the next frame start (ui_text_begin_frame), never here: a
    // caller may still hold lines from earlier lookups of this frame.
    std::vector<ShapedGlyph>& scratch = cache_scratch();
    ShapedLine shaped = ui_text_shape_line(text, pixel_size, weight, font_slot, scratch);
    CachedLine entry;
    // Copied rather than moved: the scratch was reserved by the byte count of the text, while the
    // entry needs room only for the glyphs it has.
    entry.glyphs.assign(shaped.glyphs.begin(), shaped.glyphs.end());
    entry.width = shaped.width;
    release_scratch_above_bound(scratch);
    // The lookup key only views the caller's text, so the stored key takes a copy that can outlive
    // the call.
    auto [pos, inserted] =
        s.line_cache.emplace(LineKey{std::string(text), key.params}, std::move(entry));
    (void)inserted;
    return {pos->second.glyphs, pos->second.width, &pos->second};
}

void text_release_shaping_scratch() {
    BidiScratch& b = bidi_scratch();
    release_scratch_above_bound(b.chars);
    release_scratch_above_bound(b.starts);
    release_scratch_above_bound(b.types);
    release_scratch_above_bound(b.brackets);
    release_scratch_above_bound(b.levels);
    release_scratch_above_bound(b.logical);
    release_scratch_above_bound(span_scratch());
    release_scratch_above_bound(run_scratch());
}

// Ends every line handed out by ui_text_shape_line_cached, along with the visual glyphs kept in
// the entries, so no such line may still be in use.
void ui_text_clear_shaped_line_cache() {
    text_state().line_cache.clear();
}

std::size_t ui_text_shaped_line_cache_size() {
    return text_state().line_cache.size();
}

// A running total that grows only when ui_text_shape_line does work; a cache hit leaves it
// unchanged.
std::uint64_t ui_text_glyphs_shaped() {
    return text_state().glyphs_shaped;
}

int ui_text_tab_width() {
    return text_state().tab_width;
}

void ui_text_set_tab_width(int spaces) {
    TextState& s = text_state();
    // Setting the same width again keeps the cache.
    if (spaces == s.tab_width) return;
    s.tab_width = spaces;
    // Cached glyph positions include the tab stops, and the cache key does not hold the tab width,
    // so old entries would keep the old stops. A width below 1 is stored as given but acts as 1
    // when shaping.
    ui_text_clear_shaped_line_cache();
}

}  // namespace quarn

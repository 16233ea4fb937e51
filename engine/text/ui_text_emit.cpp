// Glyph emission: shaped lines become quads of the curve or the bitmap atlas; and the
// per-frame upkeep of caches and atlases.
#include <algorithm>
#include <cmath>

#include "engine/text/ui_text_internal.h"

using tf::TextAreaSyntaxSpan;
namespace quarn {

// Must run before any text of the frame is shaped or emitted: it may free cached lines, glyph
// records and atlas space that the frame's quads and ShapedLine values would refer to.
void ui_text_begin_frame() {
    TextState& s = text_state();
    if (!s.initialised) return;
    // Cached lines handed out during a frame stay valid through it; the bound is kept here.
    if (s.line_cache.size() >= SHAPED_LINE_CACHE_LIMIT) ui_text_clear_shaped_line_cache();
    text_release_scratch();
    // Copied before the reset clears `full`. If frame 1 fills the atlas, frame 2 resets it and has
    // reset_this_frame set, so a refusal in frame 2 asks for nothing; in frame 3 the flag is off
    // and a refusal may ask again.
    s.curves.reset_this_frame = s.curves.full;
    if (s.curves.full) curve_atlas_reset();
    s.bitmap.reset_this_frame = s.bitmap.full;
    if (s.bitmap.full) bitmap_atlas_reset();
}

// May be null; both atlases test the pointer before calling it.
void ui_text_set_redraw_callback(void (*request_redraw)()) {
    text_state().request_redraw = request_redraw;
}

void ui_text_clear_queues() {
    TextState& s = text_state();
    s.slug_vertices.clear();
    s.bitmap_vertices.clear();
}

namespace {

float glyph_advance(const ShapedLine& line, std::size_t i) {
    float next = (i + 1 < line.glyphs.size()) ? line.glyphs[i + 1].x : line.width;
    return std::max(next - line.glyphs[i].x, 0.0f);
}

}  // namespace

namespace {

// Prefers the curve atlas and falls back to the bitmap one. A blank glyph is tried in both and
// ends as None, which differs from Unknown and so stops emit_line from asking again. The pointers
// lead into the glyph caches and hold until glyph_epoch changes.
GlyphRef resolve_glyph(const ShapedGlyph& g, std::uint32_t pixel_size, float weight) {
    const SlugGlyph& sg = get_or_build_slug_glyph(g.font, g.glyph_id, pixel_size, weight);
    if (sg.usable && !sg.empty) return {GlyphRef::Slug, &sg};
    const BitmapGlyph& bg = get_or_build_bitmap_glyph(g.font, g.glyph_id, pixel_size, weight);
    if (bg.usable && !bg.empty) return {GlyphRef::Bitmap, &bg};
    return {GlyphRef::None, nullptr};
}

// `kind` is what tells the type behind the untyped record pointer, so the two must be set
// together. None and Unknown draw nothing.
void emit_ref(const GlyphRef& ref, float gx, float gy, const Vec4f& color, float rotation,
              Vec2f pivot) {
    if (ref.kind == GlyphRef::Slug) {
        append_slug_quad(gx, gy, *static_cast<const SlugGlyph*>(ref.record), color, rotation,
                         pivot);
    } else if (ref.kind == GlyphRef::Bitmap) {
        append_bitmap_quad(gx, gy, *static_cast<const BitmapGlyph*>(ref.record), color, rotation,
                           pivot);
    }
}

// Needs spans sorted by start and not overlapping. With spans 0 to 3 and 5 to 8, offset 4 finds
// the first, lies past its end and gets the fallback. The result refers into `spans` or to
// `fallback`, so both must outlive its use.
const Vec4f& span_color(std::span<const TextAreaSyntaxSpan> spans, std::int64_t offset,
                        const Vec4f& fallback) {
    // The last span starting at or before the offset is the only candidate.
    auto it =
        std::upper_bound(spans.begin(), spans.end(), offset,
                         [](std::int64_t o, const TextAreaSyntaxSpan& sp) { return o < sp.start; });
    if (it == spans.begin()) return fallback;
    --it;
    return offset < it->end ? it->fg : fallback;
}

void emit_line(float x, float baseline_y, const ShapedLine& line, int count, const Vec4f& color,
               std::span<const TextAreaSyntaxSpan> spans, bool colored, std::uint32_t pixel_size,
               float weight, float rotation, Vec2f pivot, float clip_x0, float clip_x1) {
    TextState& s = text_state();
    if (!s.initialised) return;
    std::size_t n =
        static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(line.glyphs.size())));
    // A cached line remembers its glyph records for the size and weight it is drawn at.
    GlyphRef* refs = nullptr;
    // The pointers are dropped when the epoch has moved, since their records are gone, and when
    // size or weight differ, since they would show the wrong shape. An entry remembers one size
    // and weight at a time, so drawing a line alternately at two resolves its glyphs each time.
    if (CachedLine* e = line.cache_entry) {
        std::int16_t wk = weight_key(weight);
        if (e->refs_epoch != s.glyph_epoch || e->refs_size != pixel_size || e->refs_weight != wk ||
            e->refs.size() != line.glyphs.size()) {
            e->refs.assign(line.glyphs.size(), GlyphRef{});
            e->refs_epoch = s.glyph_epoch;
            e->refs_size = pixel_size;
            e->refs_weight = wk;
        }
        refs = e->refs.data();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ShapedGlyph& g = line.glyphs[i];
        float gx = x + g.x, gy = baseline_y + g.y;
        // Culling happens before any glyph record is looked up, so long clipped lines are cheap.
        if (rotation == 0) {
            float a = glyph_advance(line, i);
            // A glyph that just touches a clip edge is kept. Rotated text skips this test, because
            // its x before rotation says nothing about where it lands.
            if (clip_x0 > gx + a || clip_x1 < gx) continue;
        }
        // byte_offset counts from the line's start, so the spans must too;
        // ui_text_collect_line_color_spans makes them so.
        const Vec4f& c = colored ? span_color(spans, g.byte_offset, color) : color;
        if (refs != nullptr) {
            // Building a record can clear nothing, so the epoch holds within the loop.
            if (refs[i].kind == GlyphRef::Unknown) refs[i] = resolve_glyph(g, pixel_size, weight);
            emit_ref(refs[i], gx, gy, c, rotation, pivot);
        } else {
            // A line without a cache entry has nowhere to keep its records and looks each glyph up
            // in the caches again.
            emit_ref(resolve_glyph(g, pixel_size, weight), gx, gy, c, rotation, pivot);
        }
    }
}

}  // namespace

// Draws the first `count` glyphs in one colour; a count past the end draws the whole line, and a
// negative one nothing.
void ui_text_emit_glyphs(float x, float baseline_y, const ShapedLine& line, int count,
                         const Vec4f& color, FontSize size_px, float weight, float rotation,
                         Vec2f pivot, float clip_x0, float clip_x1) {
    const std::uint32_t pixel_size = text_px(size_px);
    emit_line(x, baseline_y, line, count, color, {}, false, pixel_size, weight, rotation, pivot,
              clip_x0, clip_x1);
}

void ui_text_emit_glyphs_colored(float x, float baseline_y, const ShapedLine& line, int count,
                                 const Vec4f& color, std::span<const TextAreaSyntaxSpan> spans,
                                 FontSize size_px, float weight, float rotation, Vec2f pivot,
                                 float clip_x0, float clip_x1) {
    const std::uint32_t pixel_size = text_px(size_px);
    // Without spans the search per glyph is skipped and `color` applies throughout.
    emit_line(x, baseline_y, line, count, color, spans, !spans.empty(), pixel_size, weight,
              rotation, pivot, clip_x0, clip_x1);
}

// Cuts the spans of a whole text down to one line and counts them from its start. For a line from
// 10 to 20, span 5 to 12 becomes 0 to 2 and span 18 to 30 becomes 8 to 10. `out` is emptied first,
// even when nothing overlaps.
int ui_text_collect_line_color_spans(std::span<const TextAreaSyntaxSpan> spans,
                                     std::int64_t line_start, std::int64_t line_end,
                                     std::vector<TextAreaSyntaxSpan>& out) {
    out.clear();
    if (line_start >= line_end || spans.empty()) return 0;
    for (const TextAreaSyntaxSpan& sp : spans) {
        if (sp.end <= line_start) continue;
        // The spans are sorted, so none after this one can reach the line.
        if (sp.start >= line_end) break;
        TextAreaSyntaxSpan r = sp;
        r.start = std::max(sp.start, line_start) - line_start;
        r.end = std::min(sp.end, line_end) - line_start;
        if (r.end > r.start) out.push_back(r);
    }
    return static_cast<int>(out.size());
}

namespace {

// What the emission of one box needs, taken from the box once.
struct BoxText {
    // Borrowed, like `spans` below: the box must outlive the drawing.
    const Box* box;
    Rect rect;
    float avail_w;  // -1: none
    float max_h;    // negative: none
    // One point for the whole box, so rotated lines keep their places relative to each other.
    Vec2f pivot;
    int slot;
    std::uint32_t size;
    float weight;
    float rotation;
    float mult;
    TextAlign align;
    Vec4f color;
    std::span<const TextAreaSyntaxSpan> spans;
    float clip_x0, clip_x1;
};

// Never negative: a line wider than its space starts at the left edge whatever its alignment.
float align_offset(TextAlign align, float free_space) {
    switch (align) {
        case TextAlign::Center:
            return std::max(free_space / 2, 0.0f);
        case TextAlign::Right:
            return std::max(free_space, 0.0f);
        default:
            return 0;
    }
}

struct Metrics {
    float ascent, descent, height;
};

// Falls back to the font size when the font gives no line height, so a row always moves y forward.
Metrics line_metrics(const ShapedLine& line, const BoxText& t) {
    LineMetrics m = ui_text_resolve_line_metrics(line.glyphs, t.size, t.weight);
    float h =
        m.line_height > 0 ? m.line_height : static_cast<float>(std::max<std::uint32_t>(t.size, 1));
    return {m.ascent, m.descent, h};
}

// Summed advances of the leading glyphs that stay within `budget`: (count, width).
std::pair<int, float> leading_fit(const ShapedLine& line, float budget) {
    // Stops at the first glyph that does not fit: advances 8, 7 and 9 with a budget of 16 give 2
    // glyphs, 15 wide. The negated test also turns away NaN.
    if (!(budget > 0) || line.glyphs.empty()) return {0, 0};
    float sum = 0;
    int k = 0;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        float a = glyph_advance(line, i);
        if (sum + a > budget) break;
        sum += a;
        ++k;
    }
    return {k, sum};
}

// Draws one row for each newline-separated part, without wrapping. A row that is too wide, or that
// is the last to fit the height, has its tail replaced by dots.
void emit_single_lines(const BoxText& t) {
    const Box* box = t.box;
    TextState& s = text_state();
    bool no_trunc = box->flags.has(Flag::DisableTextTrunc);
    float limit = (t.max_h >= 0 && !no_trunc) ? t.rect.y0 + t.max_h : 1e30f;
    // The cache is only cleared at a frame start, so the ellipsis stays valid while the
    // box's lines are looked up after it.
    ShapedLine ellipsis = ui_text_shape_line_cached("...", t.size, t.weight, t.slot);
    std::string_view text = box->display_string;
    static std::vector<TextAreaSyntaxSpan> line_spans;
    float y = t.rect.y0;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        bool more = nl != std::string_view::npos;
        std::size_t end = more ? nl : text.size();
        // Two newlines in a row give an empty piece, which draws nothing but still takes a row.
        std::string_view piece = text.substr(start, end - start);
        ShapedLine line =
            box->flags.has(Flag::NoTextShapeCache)
                ? ui_text_shape_line(piece, t.size, t.weight, t.slot, s.scratch_glyphs)
                : ui_text_shape_line_cached(piece, t.size, t.weight, t.slot);
        Metrics m = line_metrics(line, t);
        if (y >= limit) return;
        float h = m.height * t.mult;
        // Centres the text in the stretched row: ascent 12, descent 4 and height 16 at a factor of
        // 1.5 give h = 24 and a baseline 16 below y.
        float baseline = y + m.ascent + (h - (m.ascent + m.descent)) / 2;
        // True when this row passes the limit by over half a pixel, or when more text follows and
        // a second row of this height would not fit. With a limit of 40 and h = 16, the row at 16
        // is last if text follows, as 16 + 32 is past 40.
        bool last = y + h > limit + 0.5f || (more && y + 2 * h > limit);
        bool truncate = last || (t.avail_w >= 0 && line.width > t.avail_w + 0.5f);
        if (!t.spans.empty()) {
            ui_text_collect_line_color_spans(t.spans, static_cast<std::int64_t>(start),
                                             static_cast<std::int64_t>(end), line_spans);
        } else {
            line_spans.clear();
        }
        int all = static_cast<int>(line.glyphs.size());
        if (!truncate) {
            float x =
                t.rect.x0 + (t.avail_w < 0 ? 0 : align_offset(t.align, t.avail_w - line.width));
            ui_text_emit_glyphs_colored(x, baseline, line, all, t.color, line_spans, t.size,
                                        t.weight, t.rotation, t.pivot, t.clip_x0, t.clip_x1);
        } else {
            // Without a width limit the line's own width is the budget, so the dots take the place
            // of its last glyphs and do not lengthen it.
            float budget = t.avail_w >= 0 ? t.avail_w : line.width;
            // The dots claim their room first. With a budget of 50 and dots 12 wide, the text gets
            // 38; if its whole glyphs fill 35, alignment has 3 left to share. A very narrow box
            // may show fewer dots and no text.
            auto [e, ew] = leading_fit(ellipsis, budget);
            auto [k, kw] = leading_fit(line, std::max(budget - ew, 0.0f));
            float x = t.rect.x0 + align_offset(t.align, budget - (ew + kw));
            ui_text_emit_glyphs_colored(x, baseline, line, k, t.color, line_spans, t.size, t.weight,
                                        t.rotation, t.pivot, t.clip_x0, t.clip_x1);
            ui_text_emit_glyphs(x + kw, baseline, ellipsis, e, t.color, t.size, t.weight,
                                t.rotation, t.pivot, t.clip_x0, t.clip_x1);
            // A row cut for its width alone does not end the text; the next one may still fit.
            if (last) return;
        }
        if (!more) return;
        y += h;
        start = nl + 1;
    }
}

}  // namespace

// Wraps and draws one line that holds no newline. `y` is advanced past each row drawn, so the
// caller can go on with the next line. True means the height ran out and drawing should stop.
// `segments` is working space.
bool ui_text_layout_line(std::string_view line, const Rect& rect, const Vec4f& color,
                         FontSize size_px, float weight, float line_height_mult, float rotation,
                         Vec2f pivot, float avail_w, float y_limit, TextAlign align, int font_slot,
                         std::vector<std::string_view>& segments, float& y) {
    const std::uint32_t pixel_size = text_px(size_px);
    // The wrapping call appends, so pieces of an earlier line would otherwise be drawn again.
    segments.clear();
    ui_text_append_wrapped_segments(segments, line, avail_w, pixel_size, weight, font_slot);
    float mult = line_height_mult > 0 ? line_height_mult : 1.0f;
    for (std::string_view seg : segments) {
        ShapedLine shaped = ui_text_shape_line_cached(seg, pixel_size, weight, font_slot);
        LineMetrics m = line_metrics_of(shaped, pixel_size, weight);
        if (y >= y_limit) return true;
        float h =
            (m.line_height > 0 ? m.line_height : float(std::max<std::uint32_t>(pixel_size, 1))) *
            mult;
        // A row that would be cut by more than half a pixel is left out whole, and no dots mark
        // the end.
        if (y + h > y_limit + 0.5f) return true;
        float baseline = y + m.ascent + (h - (m.ascent + m.descent)) / 2;
        float x = rect.x0 + (avail_w < 0 ? 0 : align_offset(align, avail_w - shaped.width));
        // Limits this wide switch the horizontal culling off.
        ui_text_emit_glyphs(x, baseline, shaped, static_cast<int>(shaped.glyphs.size()), color,
                            pixel_size, weight, rotation, pivot, -1e30f, 1e30f);
        y += h;
    }
    return false;
}

// Works out width, height limit and style from the box once, then draws its string either as
// single lines or wrapped. Does nothing before initialisation or for an empty string.
void ui_text_draw_box_string(const Box* box, float clip_x0, float clip_x1) {
    if (!text_state().initialised || box == nullptr || box->display_string.empty()) return;
    BoxText t{};
    t.box = box;
    t.rect = box->rect;
    float w = t.rect.x1 - t.rect.x0;
    if (box->flags.has(Flag::FixedWidth)) w = std::max(w, box->size[0]);
    // A box without a real width yet counts as unlimited; otherwise its whole text would be cut
    // away.
    t.avail_w = w > 0.5f ? w : -1.0f;
    if (box->max_size[0] >= 0)
        t.avail_w = t.avail_w < 0 ? box->max_size[0] : std::min(t.avail_w, box->max_size[0]);
    bool wrap = box->flags.has(Flag::TextWrap);
    // No width means neither cutting nor alignment: the text starts at the left edge and runs on.
    if (box->flags.has(Flag::DisableTextTrunc) && !wrap) t.avail_w = -1;
    t.max_h = box->max_size[1];
    // Computed before the padding moves rect.x0, so the text turns about the middle of the box.
    t.pivot = {(t.rect.x0 + t.rect.x1) / 2, (t.rect.y0 + t.rect.y1) / 2};
    t.slot = ui_text_slot_from_handle(box->font);
    t.size = static_cast<std::uint32_t>(std::max(box->font_size, 1));
    t.weight = box->font_weight;
    t.rotation = box->rotation;
    t.mult = box->line_height_mult > 0 ? box->line_height_mult : 1.0f;
    t.align = box->text_align;
    t.color = box->text_color;
    t.spans = box->text_color_spans;
    t.clip_x0 = clip_x0;
    t.clip_x1 = clip_x1;
    if (!wrap) {
        emit_single_lines(t);
        return;
    }
    // Wrapped text breaks at the inner width layout measured it with (the final width minus
    // the left and right padding), and starts inside the left padding; else the lines drawn
    // would not be the lines measured.
    float inner = box->size[0] - box->padding[0] - box->padding[2];
    t.avail_w = inner > 0 ? inner : -1.0f;
    t.rect.x0 += box->padding[0];
    float limit = t.max_h >= 0 ? t.rect.y0 + t.max_h : 1e30f;
    // One shared buffer for all lines; each ui_text_layout_line call empties it first.
    std::vector<std::string_view>& segments = text_state().scratch_segments;
    std::string_view text = box->display_string;
    float y = t.rect.y0;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // `y` carries over from call to call, which stacks the rows of all lines.
        if (ui_text_layout_line(line, t.rect, t.color, t.size, t.weight, t.mult, t.rotation,
                                t.pivot, t.avail_w, limit, t.align, t.slot, segments, y)) {
            return;
        }
        if (nl == std::string_view::npos) return;
        start = nl + 1;
    }
}

}  // namespace quarn

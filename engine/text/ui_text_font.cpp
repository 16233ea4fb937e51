// Font slots: the engine's start and end, registration, sizes and weights, fallback by
// codepoint and line metrics.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ft.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "engine/text/ui_text_internal.h"

using tf::LogLevel;

namespace quarn {

TextState& text_state() {
    static TextState state;
    return state;
}

std::int16_t weight_key(float weight) {
    // Nearest integer, halves away from zero.
    float r = std::round(weight);
    if (!(r > -32768.0f)) r = -32768.0f;  // also catches NaN
    if (r > 32767.0f) r = 32767.0f;
    return static_cast<std::int16_t>(r);
}

GlyphKey make_glyph_key(int slot, std::uint32_t glyph, std::uint32_t pixel_size, float weight) {
    GlyphKey key;
    key.slot = static_cast<std::uint16_t>(slot);
    key.size = static_cast<std::uint16_t>(pixel_size & 0xFFFFu);
    key.weight = weight_key(weight);
    key.glyph = glyph;
    return key;
}

bool ui_text_init(TextInitOptions options) {
    TextState& s = text_state();
    if (s.initialised) return true;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || lib == nullptr) {
        log(LogLevel::Error, "Failed to initialize FreeType");
        return false;
    }
    s.ft.reset(lib);
    s.codepoint_cache.clear();
    s.outline_cache.clear();
    s.stand_in_cache.clear();
    s.line_cache.clear();
    s.slug_cache.clear();
    s.bitmap_cache.clear();
    s.replacement_font = -2;
    s.tab_width = 4;
    s.slug_vertices.clear();
    s.slug_vertices.reserve(4096);
    s.bitmap_vertices.clear();
    s.bitmap_vertices.reserve(4096);
    s.slots.clear();
    s.slots.reserve(4);
    s.hb_buffer.reset(hb_buffer_create());
    s.curves = CurveAtlas{};
    // Zero, in pages not yet touched (ZeroPagesAllocator).
    s.curves.curve_texels = decltype(s.curves.curve_texels)(SLUG_CURVE_TEXELS);
    s.curves.band_texels = decltype(s.curves.band_texels)(SLUG_BAND_TEXELS);
    s.bitmap = BitmapAtlas{};
    s.gpu_enabled = options.gpu;
    // The GPU side (programs, atlas textures, vertex arrays) is made when the first glyph is
    // uploaded or drawn: a frame without text does not wait for its shader builds.
    s.initialised = true;
    return true;
}

bool ui_text_initialised() {
    return text_state().initialised;
}

void text_clear_font_caches() {
    TextState& s = text_state();
    ++s.glyph_epoch;
    s.slug_cache.clear();
    s.bitmap_cache.clear();
    s.outline_cache.clear();
    s.stand_in_cache.clear();
    s.codepoint_cache.clear();
    s.curves.curve_cursor = 0;
    s.curves.band_cursor = 0;
    s.curves.full = false;
    s.replacement_font = -2;
    s.ascii_tables.clear();
    s.ascii_layout.clear();
    ui_text_clear_shaped_line_cache();
}

namespace {

// The face as the next slot; its handle.
std::int64_t add_slot(FT_Face face) {
    TextState& s = text_state();
    (void)FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // fonts without one still shape by index
    FontSlot slot;
    slot.face.reset(face);
    slot.has_variations = (face->face_flags & FT_FACE_FLAG_MULTIPLE_MASTERS) != 0;
    s.slots.push_back(std::move(slot));
    text_clear_font_caches();
    return static_cast<std::int64_t>(s.slots.size());
}

}  // namespace

std::pair<std::int64_t, bool> ui_text_register_font_from_bytes(
    std::span<const std::uint8_t> bytes) {
    TextState& s = text_state();
    if (!s.initialised || !s.ft) {
        log(LogLevel::Error, "ui_text_register_font called before ui_text_init");
        return {0, false};
    }
    if (bytes.empty()) return {0, false};
    FT_Face face = nullptr;
    FT_Error err =
        FT_New_Memory_Face(s.ft.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    if (err != 0 || face == nullptr) {
        log(LogLevel::Error, "Failed to load UI font");
        return {0, false};
    }
    return {add_slot(face), true};
}

namespace {

// A font file read through its descriptor: FreeType asks for the ranges it needs (tables when
// the face opens, a glyph's outline when it is loaded). Each read is a positioned read of the
// file as it is now, so a file cut short gives a short read (an error FreeType reports for
// that glyph), where a mapping of it would end the process.
unsigned long font_file_read(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
    if (count == 0) return offset <= stream->size ? 0 : 1;  // a seek: 0 when it may go there
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

// FreeType closes the stream when the face goes (or when opening it failed).
void font_file_close(FT_Stream stream) {
    ::close(static_cast<int>(stream->descriptor.value));
    delete stream;
}

}  // namespace

std::pair<std::int64_t, bool> ui_text_register_font_from_file(const char* path,
                                                              std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return std::pair<std::int64_t, bool>{0, false};
    };
    TextState& s = text_state();
    if (!s.initialised || !s.ft) {
        log(LogLevel::Error, "ui_text_register_font called before ui_text_init");
        return fail("the text engine has not started");
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = S_ISDIR(st.st_mode) ? "a folder" : std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    if (st.st_size <= 0) {
        ::close(fd);
        return fail("empty file");
    }
    auto* stream = new FT_StreamRec{};
    stream->size = static_cast<unsigned long>(st.st_size);
    stream->descriptor.value = fd;
    stream->read = font_file_read;
    stream->close = font_file_close;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Face face = nullptr;
    // From here on FreeType owns the stream: it closes it with the face, or at once on failure.
    if (FT_Open_Face(s.ft.get(), &args, 0, &face) != 0 || face == nullptr)
        return fail("not a font file FreeType can read");
    return {add_slot(face), true};
}

int ui_text_font_slot_count() {
    return static_cast<int>(text_state().slots.size());
}

int ui_text_slot_from_handle(std::int64_t handle) {
    std::int64_t n = static_cast<std::int64_t>(text_state().slots.size());
    return (handle >= 1 && handle <= n) ? static_cast<int>(handle - 1) : -1;
}

namespace {

// Applies size and weight to the FreeType face; returns false when no size can be set.
bool apply_face_size(FontSlot& slot, std::uint32_t s_px, float weight, float& divisor) {
    FT_Face face = slot.face.get();
    if (slot.has_variations) {
        FT_Fixed coord = static_cast<FT_Fixed>(std::lround(double(weight) * 65536.0));
        (void)FT_Set_Var_Design_Coordinates(face, 1, &coord);  // fonts outside the axis clamp
    }
    if (FT_Set_Pixel_Sizes(face, 0, s_px) == 0) {
        divisor = static_cast<float>(s_px);
        return true;
    }
    // Bitmap strikes only: the strike closest to the size (the earlier one on a tie).
    if (face->num_fixed_sizes <= 0 || face->available_sizes == nullptr) return false;
    int best = -1;
    double best_dist = 0;
    double best_size = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& bs = face->available_sizes[i];
        double size = bs.y_ppem > 0 ? double(bs.y_ppem) / 64.0 : double(bs.height);
        double dist = std::fabs(size - double(s_px));
        if (best < 0 || dist < best_dist) {
            best = i;
            best_dist = dist;
            best_size = size;
        }
    }
    if (FT_Select_Size(face, best) != 0) return false;
    divisor = static_cast<float>(std::max(best_size, 1.0));
    return true;
}

}  // namespace

bool ui_text_font_set_size(int slot_index, FontSize size_px, float weight) {
    // Size 0 is kept as asked: the shaping font records the requested size.
    const auto pixel_size = static_cast<std::uint32_t>(std::max<FontSize>(size_px, 0));
    TextState& s = text_state();
    if (slot_index < 0 || slot_index >= static_cast<int>(s.slots.size())) return false;
    FontSlot& slot = s.slots[static_cast<std::size_t>(slot_index)];
    if (!slot.face) return false;
    std::uint32_t s_px = pixel_size < 2 ? 1 : pixel_size;
    // FreeType keeps the last size and coordinates, and nothing else changes them, so
    // unchanged values need no FreeType call.
    if (!slot.applied || slot.applied_size != s_px ||
        (slot.has_variations && !(slot.applied_weight == weight))) {
        float divisor = 1;
        if (!apply_face_size(slot, s_px, weight, divisor)) {
            slot.applied = false;
            return false;
        }
        slot.applied = true;
        slot.applied_size = s_px;
        slot.applied_weight = weight;
        slot.scale = static_cast<float>(s_px) / divisor;
    }
    if (slot.hb_font) {
        if (slot.pixel_size == pixel_size && slot.weight == weight) return true;
        slot.hb_font.reset();
    }
    hb_font_t* font = hb_ft_font_create_referenced(slot.face.get());
    if (font == nullptr) return false;
    slot.hb_font.reset(font);
    slot.pixel_size = pixel_size;
    slot.weight = weight;
    return true;
}

bool ui_text_font_has_outline_glyph(int slot_index, std::uint32_t glyph_index) {
    TextState& s = text_state();
    if (slot_index < 0 || slot_index >= static_cast<int>(s.slots.size())) return false;
    std::uint64_t key = (std::uint64_t(std::uint16_t(slot_index)) << 32) | glyph_index;
    auto it = s.outline_cache.find(key);
    if (it != s.outline_cache.end()) return it->second;
    FT_Face face = s.slots[static_cast<std::size_t>(slot_index)].face.get();
    bool result = false;
    if (face != nullptr &&
        FT_Load_Glyph(face, glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph != nullptr) {
        result =
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0;
    }
    // The load above left the face unscaled for this glyph slot only; sizes stay as set.
    s.outline_cache.emplace(key, result);
    return result;
}

namespace {

// The glyph's outline in font units: contours, points (from the first one, so that the same
// shape at another bearing compares equal) and their tags.
struct OutlineCopy {
    std::vector<short> contours;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    bool operator==(const OutlineCopy& o) const {
        return contours == o.contours && tags == o.tags &&
               std::equal(
                   points.begin(), points.end(), o.points.begin(), o.points.end(),
                   [](const FT_Vector& a, const FT_Vector& b) { return a.x == b.x && a.y == b.y; });
    }
};

bool load_outline(FT_Face face, std::uint32_t glyph, OutlineCopy& out) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph == nullptr || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    const FT_Outline& o = face->glyph->outline;
    out.contours.assign(o.contours, o.contours + std::max<int>(o.n_contours, 0));
    out.points.assign(o.points, o.points + std::max<int>(o.n_points, 0));
    if (!out.points.empty()) {
        const FT_Vector origin = out.points.front();
        for (FT_Vector& p : out.points) {
            p.x -= origin.x;
            p.y -= origin.y;
        }
    }
    out.tags.assign(o.tags, o.tags + std::max<int>(o.n_points, 0));
    return true;
}

}  // namespace

bool ui_text_font_glyph_is_stand_in(int slot_index, std::uint32_t glyph_index) {
    TextState& s = text_state();
    if (slot_index < 0 || slot_index >= static_cast<int>(s.slots.size()) || glyph_index == 0)
        return false;
    std::uint64_t key = (std::uint64_t(std::uint16_t(slot_index)) << 32) | glyph_index;
    auto it = s.stand_in_cache.find(key);
    if (it != s.stand_in_cache.end()) return it->second;
    FT_Face face = s.slots[static_cast<std::size_t>(slot_index)].face.get();
    OutlineCopy glyph, notdef;
    const bool result = face != nullptr && load_outline(face, glyph_index, glyph) &&
                        !glyph.points.empty() && load_outline(face, 0, notdef) && glyph == notdef;
    s.stand_in_cache.emplace(key, result);
    return result;
}

int ui_text_pick_font_for_codepoint(char32_t codepoint, int preferred) {
    TextState& s = text_state();
    int n = static_cast<int>(s.slots.size());
    // A glyph that is only the face's missing-glyph box under the codepoint's name (the
    // latin subsets of the UI fonts draw U+FFFD so) is left to a later face.
    if (preferred >= 0 && preferred < n) {
        const FT_UInt gid =
            FT_Get_Char_Index(s.slots[static_cast<std::size_t>(preferred)].face.get(), codepoint);
        if (gid != 0 && !ui_text_font_glyph_is_stand_in(preferred, gid)) return preferred;
    }
    auto it = s.codepoint_cache.find(codepoint);
    if (it != s.codepoint_cache.end()) return it->second;
    int first_with_glyph = -1;
    for (int i = 0; i < n; ++i) {
        FT_UInt gid = FT_Get_Char_Index(s.slots[static_cast<std::size_t>(i)].face.get(), codepoint);
        if (gid == 0) continue;
        if (first_with_glyph < 0) first_with_glyph = i;
        if (ui_text_font_has_outline_glyph(i, gid) && !ui_text_font_glyph_is_stand_in(i, gid)) {
            s.codepoint_cache.emplace(codepoint, i);
            return i;
        }
    }
    s.codepoint_cache.emplace(codepoint, first_with_glyph);
    return first_with_glyph;
}

namespace {

bool slot_metrics(int slot_index, std::uint32_t pixel_size, float weight, float c, float& ascent,
                  float& descent, float& height) {
    TextState& s = text_state();
    if (!ui_text_font_set_size(slot_index, pixel_size, weight)) return false;
    const FontSlot& slot = s.slots[static_cast<std::size_t>(slot_index)];
    FT_Face face = slot.face.get();
    if (face->size == nullptr) return false;
    float scale = slot.scale > 0 ? slot.scale : 1.0f;
    float a = float(face->size->metrics.ascender) / 64.0f * scale;
    float d = -float(face->size->metrics.descender) / 64.0f * scale;
    if (std::isnan(a)) a = 0;
    if (std::isnan(d)) d = 0;
    ascent = std::max(0.0f, a);
    descent = std::max(0.0f, d);
    height = ascent + descent;
    if (!(height > 0)) height = c;
    return true;
}

}  // namespace

LineMetrics ui_text_resolve_line_metrics(std::span<const ShapedGlyph> glyphs, FontSize size_px,
                                         float weight) {
    const std::uint32_t pixel_size = text_px(size_px);
    TextState& s = text_state();
    float c = static_cast<float>(std::max<std::uint32_t>(pixel_size, 1));
    LineMetrics m;
    if (s.slots.empty()) return {c, 0.8f * c, 0.2f * c};
    bool any = false;
    // Glyph order, each slot once; lines rarely use more than a few fonts.
    int seen[8];
    int seen_count = 0;
    std::vector<int> seen_more;
    for (const ShapedGlyph& g : glyphs) {
        int slot = g.font;
        bool dup = std::find(seen, seen + seen_count, slot) != seen + seen_count ||
                   std::find(seen_more.begin(), seen_more.end(), slot) != seen_more.end();
        if (dup) continue;
        if (seen_count < 8) {
            seen[seen_count++] = slot;
        } else {
            seen_more.push_back(slot);
        }
        float a = 0, d = 0, h = 0;
        if (!slot_metrics(slot, pixel_size, weight, c, a, d, h)) continue;
        m.ascent = any ? std::max(m.ascent, a) : a;
        m.descent = any ? std::max(m.descent, d) : d;
        m.line_height = any ? std::max(m.line_height, h) : h;
        any = true;
    }
    if (any) return m;
    float a = 0, d = 0, h = 0;
    if (slot_metrics(0, pixel_size, weight, c, a, d, h)) return {h, a, d};
    return {c, 0.8f * c, 0.2f * c};
}

void text_release_scratch() {
    TextState& s = text_state();
    release_scratch_above_bound(s.scratch_curves);
    release_scratch_above_bound(s.scratch_glyphs);
    release_scratch_above_bound(s.scratch_visual);
    release_scratch_above_bound(s.scratch_offsets);
    release_scratch_above_bound(s.scratch_segments);
    release_scratch_above_bound(s.scratch_wrap_glyphs);
    release_scratch_above_bound(s.scratch_prefix);
    release_scratch_above_bound(s.scratch_rgba);
    text_release_shaping_scratch();
}

LineMetrics ui_text_font_metrics(int slot, FontSize size_px, float weight) {
    const std::uint32_t pixel_size = text_px(size_px);
    float a = 0, d = 0, h = 0;
    if (!slot_metrics(slot, pixel_size, weight, static_cast<float>(pixel_size), a, d, h)) return {};
    return {h, a, d};
}

LineMetrics line_metrics_of(const ShapedLine& line, std::uint32_t pixel_size, float weight) {
    CachedLine* e = line.cache_entry;
    if (e == nullptr) return ui_text_resolve_line_metrics(line.glyphs, pixel_size, weight);
    if (!e->has_metrics || e->metrics_size != pixel_size || !(e->metrics_weight == weight)) {
        e->metrics = ui_text_resolve_line_metrics(line.glyphs, pixel_size, weight);
        e->metrics_size = pixel_size;
        e->metrics_weight = weight;
        e->has_metrics = true;
    }
    return e->metrics;
}

void ui_text_shutdown() {
    TextState& s = text_state();
    if (!s.initialised) return;
    for (FontSlot& slot : s.slots) {
        slot.hb_font.reset();
        slot.face.reset();
    }
    s.slots.clear();
    s.hb_buffer.reset();
    s.ft.reset();
    if (s.gpu_enabled) text_gpu_shutdown();
    s.line_cache.clear();
    s = TextState{};
}

}  // namespace quarn

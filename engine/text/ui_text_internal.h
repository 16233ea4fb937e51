// The text engine's state and the pieces its source files share. Not for use outside
// engine/ui_text*.cpp; tests include it to look at atlases and caches.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/text/ui_text.h"

namespace quarn {

// ---- RAII handles ----------------------------------------------------------------------

struct FtLibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buf) const { hb_buffer_destroy(buf); }
};
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;

// The pixel size the engine works with: at least 1.
inline std::uint32_t text_px(FontSize size) {
    return size < 1 ? 1u : static_cast<std::uint32_t>(size);
}

// ---- font slots -------------------------------------------------------------------------

struct FontSlot {
    FtFacePtr face;                // made from the caller's bytes (not copied) or a font file
    HbFontPtr hb_font;             // the shaping font; nil until the first size is set
    std::uint32_t pixel_size = 0;  // requested size the shaping font was made for
    float scale = 0;               // requested size / selected size (bitmap strikes)
    float weight = 400.0f;         // weight the shaping font was made for
    bool has_variations = false;
    // What FreeType was last set to, so repeated calls skip the (costly) FreeType work.
    bool applied = false;
    std::uint32_t applied_size = 0;
    float applied_weight = 0;
};

// ---- the curve glyph atlas --------------------------------------------------------------

inline constexpr std::uint32_t SLUG_TEX_WIDTH = 4096;
inline constexpr std::uint32_t SLUG_CURVE_TEX_HEIGHT = 32;
// The band texture has twice the curve texture's rows: with bands two pixels high a glyph
// of UI text takes about 1.7 times as many band texels as curve texels.
inline constexpr std::uint32_t SLUG_BAND_TEX_HEIGHT = 64;
inline constexpr std::uint32_t SLUG_CURVE_TEXELS = SLUG_TEX_WIDTH * SLUG_CURVE_TEX_HEIGHT;
inline constexpr std::uint32_t SLUG_BAND_TEXELS = SLUG_TEX_WIDTH * SLUG_BAND_TEX_HEIGHT;
inline constexpr int SLUG_MAX_BANDS = 32;
// A glyph's bands are this many pixels high (or wide), up to SLUG_MAX_BANDS a side. A pixel
// casts its rays only against the curves of its band, and the curves a band lists are all
// that can cross a ray inside it, so the size changes no pixel: narrow bands only spare the
// glyph program curves far from the pixel. At 2 px a screen of 14 px text draws about 30 %
// faster on a software renderer than at 8 px.
inline constexpr float SLUG_BAND_PIXELS = 2.0f;
inline constexpr std::uint32_t SLUG_BAND_INFO_EVEN_ODD = 1u << 28;

// One quadratic curve of an outline, pixels, y up; p2 is the control point.
struct SlugCurve {
    std::array<float, 2> p1{}, p2{}, p3{};
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    std::uint16_t tex_x = 0, tex_row = 0;  // first texel in the curve texture
};

struct SlugGlyph {
    bool usable = false;
    bool empty = false;
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    std::array<float, 2> band_scale{};
    std::array<float, 2> band_offset{};
    std::uint32_t location = 0;   // first band texel: x in the low 16 bits, row in the high
    std::uint32_t band_info = 0;  // bits 0-7 vertical bands - 1, 8-15 horizontal - 1, 28 even-odd
};

// Band layout of a glyph before it is written: counts and, per band, the curve indices.
struct SlugBands {
    int h_count = 0, v_count = 0;
    std::vector<std::vector<int>> h_bands, v_bands;
    std::uint32_t texels = 0;  // headers plus references
};

// Curves of an outline (conics as they are, lines as degenerate quadratics, cubics split
// into quadratics). Returns false when the outline cannot be walked.
bool slug_curves_from_outline(const FT_Outline& outline, std::vector<SlugCurve>& out);
// Band counts and the curves listed in each band (sorted for the early exit of the rays).
void slug_build_bands(std::span<const SlugCurve> curves, float min_x, float max_x, float min_y,
                      float max_y, SlugBands& out);

// Storage of trivial values that starts as zero pages the program has not touched: calloc
// takes a large block straight from the kernel, already zero, so a texel costs its page only
// when a glyph is written there. Filling the 2.5 MB of the two atlas copies at start-up cost
// tens of milliseconds in page faults on a virtual machine.
template <class T>
struct ZeroPagesAllocator {
    static_assert(std::is_trivial_v<T>);
    using value_type = T;
    ZeroPagesAllocator() = default;
    template <class U>
    ZeroPagesAllocator(const ZeroPagesAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // A value-initialised element is the zero the block already holds.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroPagesAllocator&, const ZeroPagesAllocator&) { return true; }
};
template <class T>
using ZeroPagesVector = std::vector<T, ZeroPagesAllocator<T>>;

// CPU copies of the curve and band textures; rows that changed are uploaded at the next flush.
struct CurveAtlas {
    ZeroPagesVector<std::array<float, 4>> curve_texels;         // RGBA16F on the GPU
    ZeroPagesVector<std::array<std::uint16_t, 2>> band_texels;  // RG16UI on the GPU
    std::uint32_t curve_cursor = 0;  // next free texel (linear: row * 4096 + x), always even
    std::uint32_t band_cursor = 0;
    std::uint32_t curve_dirty_lo = UINT32_MAX, curve_dirty_hi = 0;  // texel range to upload
    std::uint32_t band_dirty_lo = UINT32_MAX, band_dirty_hi = 0;
    bool warned = false;  // the exhaustion warning was logged in this run of the engine
    bool full = false;    // a glyph did not fit: reset at the next frame start
    // Reset at this frame's start: a glyph that does not fit now, while the atlas refills,
    // goes to the bitmap path without another reset (which would repeat in every frame).
    bool reset_this_frame = false;
};

// ---- the bitmap glyph atlas -------------------------------------------------------------

inline constexpr int BITMAP_ATLAS_SIZE = 2048;
// The highest mip level the atlas is ever sampled at (its texture's max level): a glyph drawn
// at less than 1/16 of its bitmap's size is filtered a little coarsely rather than blending
// its neighbours in.
inline constexpr int BITMAP_MAX_LEVEL = 4;
// The smallest gutter: what bilinear filtering at the first two levels needs.
inline constexpr int BITMAP_GUTTER = 2;
// The empty margin kept around a glyph drawn at `scale` times its bitmap's size, which is also
// the grid its place is aligned to: 2^L texels, L the highest mip level its drawing samples
// (trilinear filtering reads the level of its detail and the next). No texel of those levels
// then holds a neighbour, however far the glyph is shrunk (a 109 px emoji strike drawn at
// 20 px samples levels 2 and 3: 8 texels).
int bitmap_gutter_for_scale(float scale);

struct BitmapGlyph {
    bool usable = false;
    bool empty = false;
    bool color = false;                              // a colour bitmap: drawn in its own colours
    float left = 0, top = 0, width = 0, height = 0;  // pixels, times the slot's scale
    float tex_left = 0, tex_top = 0, tex_right = 0, tex_bottom = 0;
};

struct BitmapAtlas {
    int shelf_x = 0, shelf_y = 0, shelf_height = 0;
    bool dirty = false;             // uploads since the mipmaps were last made
    bool full = false;              // a glyph did not fit: reset at the next frame start
    bool warned = false;            // the full-atlas warning was logged in this run of the engine
    bool reset_this_frame = false;  // as for the curve atlas
};

// Shelf packing: the place of a w x h glyph with `gutter` texels of margin on every side
// (none towards the atlas's left and top edges), its cell aligned to the gutter; false when
// the atlas is full.
bool bitmap_atlas_pack(BitmapAtlas& atlas, int w, int h, int gutter, int& x, int& y);

// ---- glyph records and quads ------------------------------------------------------------

// The records live in the caches: the references stay valid until the caches are cleared
// (font registration or an atlas reset, which advance TextState::glyph_epoch).
const SlugGlyph& get_or_build_slug_glyph(int slot, std::uint32_t glyph_id, std::uint32_t pixel_size,
                                         float weight);
const BitmapGlyph& get_or_build_bitmap_glyph(int slot, std::uint32_t glyph_id,
                                             std::uint32_t pixel_size, float weight);
// Six vertices each onto the queues; rotation in radians about the pivot (window pixels).
void append_slug_quad(float x, float baseline_y, const SlugGlyph& glyph,
                      const std::array<float, 4>& color, float rotation,
                      std::array<float, 2> pivot);
void append_bitmap_quad(float x, float baseline_y, const BitmapGlyph& glyph,
                        const std::array<float, 4>& color, float rotation,
                        std::array<float, 2> pivot);

// ---- glyph cache key --------------------------------------------------------------------

struct GlyphKey {
    std::uint16_t slot = 0;
    std::uint16_t size = 0;   // low 16 bits of the pixel size
    std::int16_t weight = 0;  // nearest integer
    std::uint32_t glyph = 0;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        std::uint64_t v = (std::uint64_t(k.glyph) << 32) ^ (std::uint64_t(k.slot) << 16) ^ k.size ^
                          (std::uint64_t(std::uint16_t(k.weight)) << 48);
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdULL;
        v ^= v >> 33;
        return static_cast<std::size_t>(v);
    }
};
GlyphKey make_glyph_key(int slot, std::uint32_t glyph, std::uint32_t pixel_size, float weight);

// ---- queued vertices --------------------------------------------------------------------

// One vertex of the curve-glyph program (80 bytes). The glyph's band location and band info
// travel as an integer attribute, so no driver can flush them as float denormals.
struct SlugVertex {
    std::array<float, 4> pos;            // window x, y; dilation direction x, y
    std::array<float, 2> tex;            // glyph-space coordinate of the corner (pixels, y up)
    std::array<std::uint32_t, 2> glyph;  // location, band info
    std::array<float, 4> jac;            // window displacement -> glyph space
    std::array<float, 4> bnd;            // band scale x, y, band offset x, y
    std::array<float, 4> col;
};
static_assert(sizeof(SlugVertex) == 80);

struct BitmapVertex {
    std::array<float, 2> pos;
    std::array<float, 2> uv;
    std::array<float, 4> col;
};
static_assert(sizeof(BitmapVertex) == 32);

// ---- shaped-line cache ------------------------------------------------------------------

inline constexpr std::size_t SHAPED_LINE_CACHE_LIMIT = 8192;

struct LineKey {
    std::string text;
    std::uint64_t params = 0;  // size u16 | weight u16 << 16 | slot i16 << 32
};
struct LineKeyView {
    std::string_view text;
    std::uint64_t params = 0;
};
struct LineKeyHash {
    using is_transparent = void;
    std::size_t operator()(const LineKeyView& k) const;
    std::size_t operator()(const LineKey& k) const {
        return (*this)(LineKeyView{k.text, k.params});
    }
};
struct LineKeyEq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return a.params == b.params && std::string_view(a.text) == std::string_view(b.text);
    }
};
// Which atlas draws one glyph of a cached line; resolved on first emission.
struct GlyphRef {
    enum Kind : std::uint8_t { Unknown, None, Slug, Bitmap } kind = Unknown;
    const void* record = nullptr;  // SlugGlyph or BitmapGlyph in its cache
};

struct CachedLine {
    std::vector<ShapedGlyph> glyphs;
    float width = 0;
    // Emission memo: the glyph records for one size and weight, valid while refs_epoch is
    // the current glyph epoch, so drawing an unchanged line skips the glyph caches.
    std::vector<GlyphRef> refs;
    std::uint64_t refs_epoch = 0;
    std::uint32_t refs_size = 0;
    std::int16_t refs_weight = 0;
    // Hit-testing memo: the visual glyphs (cluster ends found once), built by the first hit
    // test of the line.
    std::vector<VisualGlyph> visual;
    // Metrics memo for one size and weight.
    bool has_metrics = false;
    std::uint32_t metrics_size = 0;
    float metrics_weight = 0;
    LineMetrics metrics;
};
std::uint64_t shaped_line_key_params(std::uint32_t pixel_size, float weight, int font_slot);

// ---- lines of printable ASCII measured without shaping (ui_text_ascii.cpp) ----------------

// The advances of the printable ASCII characters for one preferred slot, size and weight, in
// a font whose layout tables leave such text one glyph per character at its own advance.
struct AsciiAdvances {
    std::uint32_t pixel_size = 0;
    std::uint32_t weight_bits = 0;  // the weight's float, bit for bit
    int preferred = -1;
    bool usable = false;              // false: the characters need more than one font, or shaping
    int font = -1;                    // the slot every character is drawn from
    std::array<float, 95> advance{};  // of 0x20 ... 0x7E
    float tab_space = 0;              // the space a tab stop is counted in
};
// The table for the size, weight and preferred slot, made on first use; nil when such lines
// must be shaped.
const AsciiAdvances* ascii_advances(std::uint32_t pixel_size, float weight, int preferred_slot);
// The width shaping gives a line of printable ASCII and tabs; false for any other byte.
bool ascii_line_width(const AsciiAdvances& table, std::string_view line, float* width);

// ---- scratch ------------------------------------------------------------------------------

// Scratch lists keep their storage from one line to the next, but not above this size: one
// huge line (a 5 MB response body) must not pin hundreds of megabytes for the rest of the run.
inline constexpr std::size_t SCRATCH_KEEP_BYTES = std::size_t{1} << 20;
template <typename T>
void release_scratch_above_bound(std::vector<T>& v) {
    if (v.capacity() * sizeof(T) > SCRATCH_KEEP_BYTES) std::vector<T>().swap(v);
}

// ---- the engine state -------------------------------------------------------------------

struct TextGpu;  // GL objects, engine/ui_text_gpu.cpp

struct TextState {
    bool initialised = false;
    bool gpu_enabled = false;
    FtLibraryPtr ft;
    std::vector<FontSlot> slots;
    int tab_width = 4;

    std::unordered_map<char32_t, int> codepoint_cache;
    std::unordered_map<std::uint64_t, bool> outline_cache;   // slot << 32 | glyph
    std::unordered_map<std::uint64_t, bool> stand_in_cache;  // slot << 32 | glyph
    int replacement_font = -2;                               // -2: not yet computed
    std::unordered_map<LineKey, CachedLine, LineKeyHash, LineKeyEq> line_cache;
    std::vector<AsciiAdvances> ascii_tables;  // oldest first, a bounded number kept
    // Per slot, what its layout tables do to printable ASCII: 0 not read yet, 1 nothing, 2
    // only one-for-one substitutions (fine while the glyphs share one advance), 3 more.
    std::vector<std::int8_t> ascii_layout;

    // Advanced whenever the glyph caches are cleared; memos of glyph records compare it.
    std::uint64_t glyph_epoch = 1;
    // Times new curve glyph images went up to the GPU.
    std::uint64_t curve_uploads = 0;
    CurveAtlas curves;
    std::unordered_map<GlyphKey, SlugGlyph, GlyphKeyHash> slug_cache;
    BitmapAtlas bitmap;
    std::unordered_map<GlyphKey, BitmapGlyph, GlyphKeyHash> bitmap_cache;

    std::vector<SlugVertex> slug_vertices;
    std::vector<BitmapVertex> bitmap_vertices;

    // Reused scratch: the HarfBuzz buffer and lists that would otherwise be made per call.
    HbBufferPtr hb_buffer;
    std::vector<SlugCurve> scratch_curves;
    std::vector<ShapedGlyph> scratch_glyphs;
    std::vector<VisualGlyph> scratch_visual;
    std::vector<int> scratch_offsets;  // sorted cluster starts of the visual glyphs
    std::vector<std::string_view> scratch_segments;
    std::vector<ShapedGlyph> scratch_wrap_glyphs;  // wrapping: the whole line, shaped once
    std::vector<float> scratch_prefix;             // wrapping: the x before each byte
    std::uint64_t glyphs_shaped = 0;               // glyphs HarfBuzz has produced since init
    std::vector<std::uint8_t> scratch_rgba;        // one glyph bitmap on its way to the atlas

    // Called when an atlas had to turn a glyph away, so another frame is drawn after the
    // reset (the frame loop's request_redraw).
    void (*request_redraw)() = nullptr;

    TextGpu* gpu = nullptr;
};

TextState& text_state();

// Internals shared between the source files.
void text_clear_font_caches();  // everything that depends on the set of fonts
// Releases the engine's scratch lists above the bound (none may be in use by a caller).
void text_release_scratch();
// The same for the shaping pass's own scratch (bidi, spans, runs, the HarfBuzz buffer).
void text_release_shaping_scratch();
void curve_atlas_reset();
void bitmap_atlas_reset();
void text_gpu_init();
void text_gpu_shutdown();
void text_gpu_upload_bitmap(int x, int y, int w, int h, const std::uint8_t* rgba);
std::int16_t weight_key(float weight);
// Line metrics through the cached line's memo when the line came from the cache.
LineMetrics line_metrics_of(const ShapedLine& line, std::uint32_t pixel_size, float weight);

}  // namespace quarn

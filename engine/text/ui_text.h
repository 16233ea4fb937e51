// The Quarn text engine: font slots with fallback by codepoint, bidirectional runs and
// HarfBuzz shaping with a shaped-line cache, measuring, wrapping and hit-testing, and the
// two glyph atlases (GPU-evaluated curves, and bitmaps for glyphs without outlines).
//
// Everything runs on the main thread. Every procedure returns an empty or zero result while
// the engine is not initialised. Font slots are 0-based indices; -1 means "no preferred
// font" (fallback then starts at slot 0, the default UI font). A FontHandle h names slot
// h - 1 (ui_text_slot_from_handle).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ui/ui_text_hooks.h"
#include "engine/ui/ui_types.h"

namespace quarn {

// One positioned glyph of a shaped line.
struct ShapedGlyph {
    std::uint16_t font = 0;        // slot that shaped it
    std::uint32_t glyph_id = 0;    // the font's glyph index
    float x = 0;                   // pen x plus x offset, pixels from the line start
    float y = 0;                   // pen y minus y offset; positive points down
    std::int32_t byte_offset = 0;  // first byte of the glyph's cluster in the line
    bool rtl = false;              // from a right-to-left run
};

// Glyphs in visual order (left to right) and the pen x after the last run. The glyphs are a
// view: of the cache's storage (valid until the cache is next cleared, which happens only at
// a frame start) or of the caller's storage (ui_text_shape_line).
struct CachedLine;
struct ShapedLine {
    std::span<const ShapedGlyph> glyphs;
    float width = 0;
    CachedLine* cache_entry = nullptr;  // the cache's record of the line (engine internal)
};

// The hit-testing view of one shaped glyph.
struct VisualGlyph {
    float x0 = 0, x1 = 0;
    int start = 0, end = 0;  // byte range of its cluster
    bool rtl = false;
};

// ---- engine lifetime --------------------------------------------------------------------

struct TextInitOptions {
    // Make the GL objects (glyph programs, atlas textures, vertex arrays). Off for headless
    // use: atlases are then built on the CPU only and flushes draw nothing.
    bool gpu = true;
};

// Starts the engine; false (after logging "Failed to initialize FreeType") leaves it
// uninitialised. Does nothing when already initialised.
bool ui_text_init(TextInitOptions options = {});
bool ui_text_initialised();
// Releases every font, texture, buffer, list and cache; the engine is uninitialised after.
void ui_text_shutdown();
// Start of a frame, before any text of it is measured or drawn: clears the shaped-line cache
// when it has reached its bound, and resets an atlas that filled up in the frame before.
void ui_text_begin_frame();

// ---- font slots (font slots and fallback) -----------------------------------------------

// Registers a font from bytes that must outlive the engine. Returns (handle, true) with the
// handle = the new number of slots, or (0, false).
std::pair<std::int64_t, bool> ui_text_register_font_from_bytes(std::span<const std::uint8_t> bytes);
// Registers the font in the file at `path`, read where it lies as glyphs and tables are
// needed instead of whole up front; the file stays open while the slot lives. A file that
// shrinks or changes meanwhile costs the glyphs that can no longer be read, never the run.
// (0, false) with the reason in `error` when it cannot be opened, is empty or is no font.
std::pair<std::int64_t, bool> ui_text_register_font_from_file(const char* path,
                                                              std::string* error = nullptr);
int ui_text_font_slot_count();
// Slot index of a font handle: h - 1 for a registered handle, else -1.
int ui_text_slot_from_handle(std::int64_t handle);
// Prepares a slot for use at a pixel size and variable-font weight.
bool ui_text_font_set_size(int slot, FontSize pixel_size, float weight);
// The slot that renders the codepoint (the preferred slot first), or -1.
int ui_text_pick_font_for_codepoint(char32_t codepoint, int preferred_slot);
bool ui_text_font_has_outline_glyph(int slot, std::uint32_t glyph_index);
// Whether the glyph is the face's missing-glyph box (glyph 0) under another name: the same
// outline, point for point, perhaps at another bearing. The pick leaves such a glyph to a
// later face.
bool ui_text_font_glyph_is_stand_in(int slot, std::uint32_t glyph_index);
// Ascent and descent of the slot's face at the size (its size metrics, times the slot's
// scale), and their sum as the line height; all 0 when the slot cannot take the size.
LineMetrics ui_text_font_metrics(int slot, FontSize pixel_size, float weight);

// Vertical metrics of a shaped line (without the line-height multiplier).
LineMetrics ui_text_resolve_line_metrics(std::span<const ShapedGlyph> glyphs, FontSize pixel_size,
                                         float weight);

// ---- shaping (bidi runs, shaping and the shaped-line cache) -----------------------------

// UTF-8 decoding: (next index, rune). At or past the end: (index, 0). An invalid byte gives
// U+FFFD and advances one byte.
std::pair<int, char32_t> ui_text_decode_rune_at(std::string_view text, int index);

// Shapes one line without the cache; the glyphs are written into `storage` (cleared first),
// which the returned line views.
ShapedLine ui_text_shape_line(std::string_view text, FontSize pixel_size, float weight,
                              int font_slot, std::vector<ShapedGlyph>& storage);
// The same through the cache.
ShapedLine ui_text_shape_line_cached(std::string_view text, FontSize pixel_size, float weight,
                                     int font_slot);
void ui_text_clear_shaped_line_cache();
std::size_t ui_text_shaped_line_cache_size();
// Glyphs shaped since the engine started (a measure of shaping work, for tests).
std::uint64_t ui_text_glyphs_shaped();
int ui_text_tab_width();
// Clears the shaped-line cache when the width changes.
void ui_text_set_tab_width(int spaces);

// ---- measuring, wrapping and hit-testing ------------------------------------------------

// Width (ceiling of the widest line) and height of text split at "\n".
Vec2f ui_text_measure_string(std::string_view text, FontSize pixel_size, float weight,
                             float line_height_mult, int font_slot);
// The same with the exact width.
Vec2f ui_text_measure_string_exact(std::string_view text, FontSize pixel_size, float weight,
                                   float line_height_mult, int font_slot);
// Size of the text word-wrapped to max_width (ceiling of the widest segment).
Vec2f ui_text_measure_string_wrapped(std::string_view text, float max_width, FontSize pixel_size,
                                     float weight, float line_height_mult, int font_slot);
// One logical line's share of ui_text_measure_string_wrapped; `segments` is scratch.
void ui_text_measure_wrapped_line(std::string_view line, std::vector<std::string_view>& segments,
                                  float max_width, FontSize pixel_size, float weight,
                                  float line_height_mult, int font_slot, float& running_width,
                                  float& running_height);
// Appends the visual lines of one logical line (no "\n" inside) as views into `line`.
void ui_text_append_wrapped_segments(std::vector<std::string_view>& segments, std::string_view line,
                                     float max_width, FontSize pixel_size, float weight,
                                     int font_slot);
void ui_text_build_visual_glyphs(std::string_view text, const ShapedLine& line,
                                 std::vector<VisualGlyph>& out);
int ui_text_index_from_x(std::string_view text, float x, FontSize pixel_size, float weight,
                         int font_slot, bool use_cache);
float ui_text_x_from_index(std::string_view text, int index, FontSize pixel_size, float weight,
                           int font_slot, bool use_cache);
// Appends the x ranges covered by the bytes between a and b.
void ui_text_selection_ranges_visual(std::string_view text, int a, int b,
                                     std::vector<Vec2f>& out_ranges, FontSize pixel_size,
                                     float weight, int font_slot, bool use_cache);

// ---- glyph emission and flush -----------------------------------------------------------

// Queues the first `count` glyphs of a line at (x, baseline) in one colour. Unrotated glyphs
// wholly outside [clip_x0, clip_x1] are skipped.
void ui_text_emit_glyphs(float x, float baseline_y, const ShapedLine& line, int count,
                         const Vec4f& color, FontSize pixel_size, float weight, float rotation,
                         Vec2f pivot, float clip_x0, float clip_x1);
// The same with per-glyph colours: spans relative to the line, sorted and not overlapping;
// bytes outside every span take `color`.
void ui_text_emit_glyphs_colored(float x, float baseline_y, const ShapedLine& line, int count,
                                 const Vec4f& color, std::span<const tf::TextAreaSyntaxSpan> spans,
                                 FontSize pixel_size, float weight, float rotation, Vec2f pivot,
                                 float clip_x0, float clip_x1);
// The spans that fall on the line [line_start, line_end), made relative to it (out is
// emptied first). Returns their number.
int ui_text_collect_line_color_spans(std::span<const tf::TextAreaSyntaxSpan> spans,
                                     std::int64_t line_start, std::int64_t line_end,
                                     std::vector<tf::TextAreaSyntaxSpan>& out);
// Queues the glyphs of a box's display string: one line per "\n" piece, truncated with
// "..." to the box's width (or wrapped with TextWrap). The clip range only skips glyphs
// that cannot show.
void ui_text_draw_box_string(const Box* box, float clip_x0, float clip_x1);
// One logical line of wrapped box text from `y` down (y advances per visual line). Returns
// true when the box's drawing must stop (the next line would pass the y limit).
bool ui_text_layout_line(std::string_view line, const Rect& rect, const Vec4f& color,
                         FontSize pixel_size, float weight, float line_height_mult, float rotation,
                         Vec2f pivot, float avail_w, float y_limit, TextAlign align, int font_slot,
                         std::vector<std::string_view>& segments, float& y);

// Draws the queued glyphs with the projection (column-major 4 x 4); the queues stay.
void ui_text_flush(const float* projection);
// Draws the curve glyph vertices [curve_from, curve_to) and the bitmap glyph vertices
// [bitmap_from, bitmap_to) of the queues (whole quads); the queues stay.
void ui_text_flush_range(const float* projection, std::size_t curve_from, std::size_t curve_to,
                         std::size_t bitmap_from, std::size_t bitmap_to);
// Vertices queued now: curve glyphs, bitmap glyphs.
std::size_t ui_text_queued_curve_vertices();
std::size_t ui_text_queued_bitmap_vertices();
// For each queued quad in the ranges (curve glyphs first): the window pixels it can touch,
// whole pixels with the end exclusive, and a hash of its vertices (appended to out).
void ui_text_describe_range(std::size_t curve_from, std::size_t curve_to, std::size_t bitmap_from,
                            std::size_t bitmap_to, std::vector<GlyphQuadInfo>& out);
// Advanced whenever glyph records and atlas places are dropped (fonts registered, an atlas
// reset): glyphs drawn before may then read other texels.
std::uint64_t ui_text_glyph_epoch();
// Times new curve glyph images went up to the GPU since start-up.
std::uint64_t ui_text_curve_uploads();
// Empties both glyph queues.
void ui_text_clear_queues();
// ---- wiring -----------------------------------------------------------------------------

class UiTextEngine;
// The engine for ui_set_text_engine (before ui_init): measuring, queuing and flushing.
UiTextEngine* ui_text_engine_instance();
// Registers the four embedded fonts in start-up order (default UI font, icons, Arabic,
// monospace). On a failure returns false with the name of the check that failed
// ("default_ok", "icons_ok", "arabic_ok", "monospace_ok").
bool ui_text_register_embedded_fonts(std::int64_t* monospace_handle, const char** failed_check);

// Called when an atlas turned a glyph away (so a frame after the reset redraws it).
void ui_text_set_redraw_callback(void (*request_redraw)());

}  // namespace quarn

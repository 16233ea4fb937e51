// The text engine as the UI core sees it (engine/ui/ui_text_hooks.h), and the registration of
// the four embedded fonts at start-up.
#include <string>

#include "base/log.h"
#include "engine/platform/os.h"
#include "engine/platform/os_backend.h"
#include "engine/text/font_data.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_text_hooks.h"

namespace quarn {

namespace {

// Holds no data of its own: each override forwards to a free ui_text_* function, so the state
// lives in the text engine and a const method here promises only that this adapter does not
// change. Within a frame, draw_box_string fills the glyph queues, and their contents are then
// drawn either whole by flush or piece by piece between two queue marks.
class QuarnTextEngine final : public UiTextEngine {
public:
    bool init() override {
        // The headless backend has no GL context: atlases are then built on the CPU only.
        bool gpu = os_backend() != nullptr && os_backend()->has_gl();
        // A failed start returns before the redraw callback is set, so the callback is only handed
        // over to an engine that is running.
        if (!ui_text_init({.gpu = gpu})) return false;
        // An atlas that turns a glyph away is reset at the next frame start; without this request
        // an idle window might not draw that next frame, and the glyph would stay missing.
        ui_text_set_redraw_callback(request_redraw);
        return true;
    }
    void shutdown() override { ui_text_shutdown(); }
    bool initialised() const override { return ui_text_initialised(); }
    int font_slot_count() const override { return ui_text_font_slot_count(); }
    int tab_width() const override { return ui_text_tab_width(); }
    void begin_frame() override { ui_text_begin_frame(); }

    Vec2f measure(std::string_view text, FontSize size, float weight, float line_height_mult,
                  int slot) override {
        return ui_text_measure_string(text, size, weight, line_height_mult, slot);
    }
    Vec2f measure_exact(std::string_view text, FontSize size, float weight, float line_height_mult,
                        int slot) override {
        return ui_text_measure_string_exact(text, size, weight, line_height_mult, slot);
    }
    Vec2f measure_wrapped(std::string_view text, float max_width, FontSize size, float weight,
                          float line_height_mult, int slot) override {
        return ui_text_measure_string_wrapped(text, max_width, size, weight, line_height_mult,
                                              slot);
    }
    void append_wrapped_segments(std::vector<std::string_view>& segments, std::string_view line,
                                 float max_width, FontSize size, float weight, int slot) override {
        ui_text_append_wrapped_segments(segments, line, max_width, size, weight, slot);
    }
    LineMetrics line_metrics(FontSize size, float weight, int slot) override {
        // The slot goes first here, unlike in the neighbouring calls.
        return ui_text_font_metrics(slot, size, weight);
    }

    int index_from_x(std::string_view text, float x, FontSize size, float weight, int slot,
                     bool use_cache) override {
        return ui_text_index_from_x(text, x, size, weight, slot, use_cache);
    }
    float x_from_index(std::string_view text, int index, FontSize size, float weight, int slot,
                       bool use_cache) override {
        return ui_text_x_from_index(text, index, size, weight, slot, use_cache);
    }
    void selection_ranges_visual(std::string_view text, int a, int b,
                                 std::vector<Vec2f>& out_ranges, FontSize size, float weight,
                                 int slot, bool use_cache) override {
        ui_text_selection_ranges_visual(text, a, b, out_ranges, size, weight, slot, use_cache);
    }

    void clear_queue() override { ui_text_clear_queues(); }
    void draw_box_string(const Box* box, float clip_x0, float clip_x1) override {
        ui_text_draw_box_string(box, clip_x0, clip_x1);
    }
    // Draws, then empties both queues, so marks taken before a flush no longer describe what is
    // queued after it.
    void flush(const float* projection) override {
        ui_text_flush(projection);
        ui_text_clear_queues();
    }
    bool draws_queue_ranges() const override { return true; }
    // A mark is the pair of current vertex counts, one for each queue. With six vertices to a
    // glyph quad, marks {12, 0} and {30, 6} enclose three curve glyphs and one bitmap glyph.
    GlyphQueueMark queue_mark() const override {
        return {ui_text_queued_curve_vertices(), ui_text_queued_bitmap_vertices()};
    }
    void describe_queue_range(GlyphQueueMark from, GlyphQueueMark to,
                              std::vector<GlyphQuadInfo>& out) const override {
        ui_text_describe_range(from.curve, to.curve, from.bitmap, to.bitmap, out);
    }
    // Unlike flush, this does not go on to clear the queues, so several ranges can be drawn in
    // turn; emptying them is left to flush or clear_queue.
    void draw_queue_range(const float* projection, GlyphQueueMark from,
                          GlyphQueueMark to) override {
        ui_text_flush_range(projection, from.curve, to.curve, from.bitmap, to.bitmap);
    }
    std::uint64_t glyph_image_generation() const override { return ui_text_glyph_epoch(); }
};

}  // namespace

// The engine object is made on the first call and lasts until the program exits. Callers share
// this one pointer and must not delete it.
UiTextEngine* ui_text_engine_instance() {
    static QuarnTextEngine engine;
    return &engine;
}

// Only connects the parts: the text engine is not started here, but by a later call to its init.
void ui_text_install() {
    os_set_ui_hooks(ui_platform_hooks());
    ui_set_text_engine(ui_text_engine_instance());
}

// Stops at the first font that fails and does not take back those registered before it. If the
// Arabic font fails, failed_check gets "arabic_ok", the monospace font is not tried, and
// monospace_handle is left unwritten. Either pointer may be null.
bool ui_text_register_embedded_fonts(std::int64_t* monospace_handle, const char** failed_check) {
    struct Entry {
        std::span<const std::uint8_t> bytes;
        const char* check;
    } entries[] = {
        {font_bytes_default(), "default_ok"},
        {font_bytes_icons(), "icons_ok"},
        {font_bytes_arabic(), "arabic_ok"},
        {font_bytes_monospace(), "monospace_ok"},
    };
    std::int64_t handle = 0;
    for (const Entry& e : entries) {
        // The font face uses the bytes without copying them, so they must outlive the font slots;
        // the local table holds only views.
        auto [h, ok] = ui_text_register_font_from_bytes(e.bytes);
        if (!ok) {
            if (failed_check) *failed_check = e.check;
            return false;
        }
        // Overwritten on each pass, so after the loop it is the last entry's handle: the monospace
        // font must stay last in the table.
        handle = h;
    }
    if (monospace_handle) *monospace_handle = handle;
    return true;
}

bool ui_text_register_fallback_font(const char* path, const char* package) {
    // The face is read from the file as its glyphs are needed: most runs draw none of them,
    // and reading the whole file would cost every start.
    std::string error;
    const auto [handle, ok] = ui_text_register_font_from_file(path, &error);
    // A handle of zero or below counts as a failure even when ok is set.
    if (!ok || handle <= 0) {
        tf::logf(tf::LogLevel::Warning,
                 "Fallback font %s not loaded (%s): symbols no embedded font has draw as "
                 "boxes; install the %s package",
                 path, error, package ? package : "font");
        return false;
    }
    return true;
}

bool ui_text_register_fallback_fonts() {
    // Both results are stored before they are combined: calling the functions inside the && would
    // skip the CJK font whenever the symbol font is missing.
    const bool symbols = ui_text_register_fallback_font(FALLBACK_FONT_PATH, FALLBACK_FONT_PACKAGE);
    const bool cjk =
        ui_text_register_fallback_font(CJK_FALLBACK_FONT_PATH, CJK_FALLBACK_FONT_PACKAGE);
    return symbols && cjk;
}

// Stops the text engine before the UI core, and skips it if it was never started; ui_shutdown runs
// either way.
void ui_engine_shutdown() {
    if (ui_text_initialised()) ui_text_shutdown();
    ui_shutdown();
}

}  // namespace quarn

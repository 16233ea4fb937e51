// Drawing the box tree: an occlusion walk, a paint walk that turns boxes into draw commands
// (instanced rounded rectangles, images, and interleaved text), and a replay of the commands
// through a renderer: OpenGL in the program, a recording renderer in tests.
//
// A renderer that keeps the window's image between frames (the OpenGL one) is replayed in
// three steps: every command becomes a draw whose geometry is known (rectangle instances, the
// glyph quads of each text flush), the draws are hashed into the tiles they touch, and only
// the tiles that differ from the last frame are cleared and drawn again before the image is
// copied into the window. Each redrawn pixel gets every draw that touches it, in order, so the
// image is the one a whole redraw gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/ui/ui_damage.h"
#include "engine/ui/ui_text_hooks.h"
#include "engine/ui/ui_types.h"

namespace quarn {

// One instance of the UI program, 96 bytes; also its vertex-attribute layout.
struct RectInstance {
    float rect[4];     // x0, y0, x1, y1, window pixels
    float color00[4];  // corner x 0, y 0
    float color01[4];  // corner x 0, y 1
    float color10[4];  // corner x 1, y 0
    float color11[4];  // corner x 1, y 1
    float border[3];   // thickness (0 = filled), smoothness, corner radius
    float rotation;    // radians around the centre
};
static_assert(sizeof(RectInstance) == 96);

struct DrawCommand {
    std::vector<RectInstance> instances;
    bool has_texture = false;
    std::uint32_t texture_id = 0;
    int blur = 0;
    bool scissor_enabled = false;
    Rect scissor{};
    int kind = 0;  // 0 rectangles, 1 the display text of `box`
    const Box* box = nullptr;
};

// Draw data of an image box.
struct ImageDrawData {
    std::uint32_t texture_id;
    Vec4f tint;
    int blur;
};

// Where replayed commands go. Scissor rectangles arrive in window pixels and are turned into
// a GL scissor box by ui_scissor_box.
class UiRenderer {
public:
    virtual ~UiRenderer() = default;
    // Viewport, blend state and the UI program with its projection, vertex array and buffer.
    virtual void begin(Vec2f window_size, const float* projection) = 0;
    // The UI program, projection, vertex array and instance buffer again (after text).
    virtual void bind_ui_program(const float* projection) = 0;
    virtual void set_scissor(bool enabled, const Rect& rect) = 0;
    virtual void draw_instances(const RectInstance* instances, std::size_t count, bool textured,
                                std::uint32_t texture_id, int blur) = 0;
    // Scissor off, vertex array and buffer unbound.
    virtual void unbind() = 0;
    // Scissor off and the depth test on again, at the very end.
    virtual void end() = 0;

    // ---- a kept image of the window, so that a frame redraws only what changed
    // Whether the renderer keeps one. Without it every frame is replayed into the window whole.
    virtual bool keeps_image() const { return false; }
    // Makes the kept image the window's size and the target of the draws that follow (begin
    // binds it). True when its content was lost (just made or resized): draw it whole.
    virtual bool begin_kept_image(int /*width*/, int /*height*/) { return true; }
    // Clears a rectangle of the kept image to the colour.
    virtual void clear_rect(const PixelBox& /*box*/, const Vec4f& /*color*/) {}
    // Copies the kept image into the window's back buffer.
    virtual void present_kept_image() {}
};

// One draw of a frame, known before anything is drawn: a batch of rectangle instances or a
// range of the glyph queues, with what it is clipped to and the pixels it can touch.
struct DrawOp {
    int kind = 0;                      // 0 rectangles, 1 glyphs
    std::size_t first = 0, count = 0;  // rectangles: the range of UiDrawState::op_instances
    bool textured = false;
    std::uint32_t texture_id = 0;
    int blur = 0;
    bool scissor_enabled = false;
    Rect scissor{};  // rectangles: the scissor within the window
    GlyphQueueMark from, to;
    // Glyphs: the range of UiDrawState::op_quads holding the pixels each quad can change
    // (curve glyphs first, as queued), so a redrawn rectangle draws only the quads over it.
    std::size_t first_quad = 0, quad_count = 0;
    PixelBox bounds;  // every pixel the draw can change
};

struct UiDrawState {
    DrawCommand current;                // the batch being filled
    std::vector<DrawCommand> commands;  // closed commands of this frame; storage reused
    std::size_t command_count = 0;
    bool scissor_enabled = false;
    Rect scissor{};
    std::unordered_set<const Box*> occluded;
    Vec4f focus_ring_color{0.086f, 0.729f, 0.643f, 1.0f};
    UiRenderer* renderer = nullptr;
    // Counters of the last replay (tests and the benchmark read them).
    int replay_draw_calls = 0;
    int replay_text_flushes = 0;
    // Texture ids already reported as invalid: each is reported once, not in every frame.
    std::unordered_set<std::uint32_t> reported_textures;

    // Redrawing only what changed (renderers that keep the window's image).
    std::vector<DrawOp> ops;
    std::vector<RectInstance> op_instances;
    std::vector<GlyphQuadInfo> scratch_quads;
    std::vector<PixelBox> op_quads;
    DamageGrid damage_grid;
    // The rectangles the last frame cleared and drew again (the whole window when it was drawn
    // whole), and whether it was.
    std::vector<PixelBox> damage;
    bool drew_whole = false;
    // What a tile's hash cannot see; a change of any draws the whole window.
    Vec4f last_clear_color{-1, -1, -1, -1};
    std::array<float, 16> last_projection{};
    std::uint64_t last_texture_generation = 0;
    std::uint64_t last_glyph_generation = 0;
    bool invalidated = true;
    bool always_whole = false;
};

// The next frame is drawn whole (after drawing outside the command list, for one).
void ui_draw_invalidate();
// Every frame drawn whole (true) or only what changed (false, the default).
void ui_draw_set_always_whole(bool always);

// The GL scissor box (x, y from the bottom, width, height) for a window-space rectangle.
struct ScissorBox {
    int x, y, w, h;
    bool operator==(const ScissorBox&) const = default;
};
ScissorBox ui_scissor_box(const Rect& rect, Vec2f window_size);

void ui_set_renderer(UiRenderer* renderer);

// Appends one rectangle (one colour in all corners) to the current command; nothing for a
// colour with alpha 0 or below.
void instance_rect(const Rect& rect, const Vec4f& color, float border_thickness,
                   float border_smoothness, float border_radius, float rotation);
// Closes the current command when it holds instances.
void ui_flush_curr_draw_cmd();
// The custom draw of image boxes.
void image_draw(Box* box, void* data);
// A box that draws a texture; its size is whatever the caller set for the next box.
Box* ui_image(std::uint32_t texture_id, UiSrcLoc loc = {});

void ui_collect_occluded_boxes_rev(const Box* box, bool clipping, Rect clip,
                                   std::vector<Rect>& occluders);
void iter_children(const Box* box, bool clipping, Rect clip);

// The paint walk alone (steps up to the focus ring): fills the command list.
void ui_draw_build_commands();
// Replays the command list through the renderer and empties it.
void ui_draw_replay(const float* projection);
// Both; only in frames whose drawing flag is set, and never into a window with a zero side.
void ui_draw();

}  // namespace quarn

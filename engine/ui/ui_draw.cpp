#include "engine/ui/ui_draw.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "engine/gpu/texture.h"
#include "engine/ui/ui.h"

using tf::LogLevel;
namespace quarn {

namespace {

UiDrawState& ds() {
    return ui_state.draw;
}

void start_command(DrawCommand& c) {
    c.instances.clear();
    if (c.instances.capacity() < 128) c.instances.reserve(128);
    c.has_texture = false;
    c.texture_id = 0;
    c.blur = 0;
    c.scissor_enabled = false;
    c.scissor = {};
    c.kind = 0;
    c.box = nullptr;
}

// A slot at the end of the command list, reusing the storage of earlier frames.
DrawCommand& append_command() {
    UiDrawState& d = ds();
    if (d.command_count == d.commands.size()) {
        if (d.commands.capacity() == d.commands.size()) {
            d.commands.reserve(d.commands.empty() ? 32 : d.commands.size() * 2);
        }
        d.commands.emplace_back();
    }
    return d.commands[d.command_count++];
}

bool scissor_differs(bool a_on, const Rect& a, bool b_on, const Rect& b) {
    return a_on != b_on || (a_on && b_on && !(a == b));
}

void set_scissor_state(bool clipping, const Rect& clip) {
    UiDrawState& d = ds();
    if (scissor_differs(d.scissor_enabled, d.scissor, clipping, clip)) {
        ui_flush_curr_draw_cmd();
        d.scissor_enabled = clipping;
        d.scissor = clip;
    }
}

Rect window_rect() {
    return {0, 0, ui_state.window_size[0], ui_state.window_size[1]};
}

bool contains_rect(const Rect& outer, const Rect& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

}  // namespace

ScissorBox ui_scissor_box(const Rect& rect, Vec2f window_size) {
    int w = static_cast<int>(window_size[0]);
    int h = static_cast<int>(window_size[1]);
    auto clampi = [](float v, int hi) {
        if (!(v > 0)) return 0;
        if (v > static_cast<float>(hi)) return hi;
        return static_cast<int>(v);
    };
    int x0 = clampi(std::ceil(rect.x0), w);
    int y0 = clampi(std::ceil(rect.y0), h);
    int x1 = clampi(std::floor(rect.x1), w);
    int y1 = clampi(std::floor(rect.y1), h);
    return {x0, h - y1, x1 - x0 > 0 ? x1 - x0 : 0, y1 - y0 > 0 ? y1 - y0 : 0};
}

void ui_set_renderer(UiRenderer* renderer) {
    ds().renderer = renderer;
}

void instance_rect(const Rect& rect, const Vec4f& color, float border_thickness,
                   float border_smoothness, float border_radius, float rotation) {
    if (!(color[3] > 0)) return;
    RectInstance in;
    in.rect[0] = rect.x0;
    in.rect[1] = rect.y0;
    in.rect[2] = rect.x1;
    in.rect[3] = rect.y1;
    for (int i = 0; i < 4; ++i) {
        in.color00[i] = in.color01[i] = in.color10[i] = in.color11[i] = color[i];
    }
    in.border[0] = border_thickness;
    in.border[1] = border_smoothness;
    in.border[2] = border_radius;
    in.rotation = rotation;
    std::vector<RectInstance>& v = ds().current.instances;
    if (v.size() == v.capacity()) v.reserve(v.capacity() < 8 ? 8 : v.capacity() * 2);
    v.push_back(in);
}

void ui_flush_curr_draw_cmd() {
    UiDrawState& d = ds();
    if (d.current.instances.empty()) return;
    d.current.scissor_enabled = d.scissor_enabled;
    d.current.scissor = d.scissor;
    DrawCommand& slot = append_command();
    std::swap(slot, d.current);
    start_command(d.current);
}

void image_draw(Box* box, void* data) {
    const ImageDrawData* img = static_cast<const ImageDrawData*>(data);
    if (!box || !img) return;
    if (img->texture_id == 0) {
        if (ds().reported_textures.insert(img->texture_id).second) {
            log(LogLevel::Error, "Invalid texture ID");
        }
        return;
    }
    if (!(img->tint[3] > 0)) return;
    UiDrawState& d = ds();
    ui_flush_curr_draw_cmd();
    d.current.has_texture = true;
    d.current.texture_id = img->texture_id;
    d.current.blur = img->blur;
    instance_rect(box->rect, img->tint, 0, 0, box->border_radius, 0);
    ui_flush_curr_draw_cmd();
}

Box* ui_image(std::uint32_t texture_id, UiSrcLoc loc) {
    Box* box = ui_create_box_with_id({}, 0, loc);
    ImageDrawData* data = ui_frame_arena().alloc_one<ImageDrawData>();
    if (data) {
        *data = {texture_id, {1, 1, 1, 1}, 0};
        box->custom_draw = image_draw;
        box->custom_draw_data = data;
    }
    return box;
}

void ui_collect_occluded_boxes_rev(const Box* box, bool clipping, Rect clip,
                                   std::vector<Rect>& occluders) {
    for (const Box* c = box->last; c; c = c->prev) {
        bool c_clipping = clipping;
        Rect c_clip = clip;
        if (c->flags.has(Flag::ClipToBounds)) {
            c_clip = clipping ? rect_intersect(c->rect, clip) : c->rect;
            c_clipping = true;
        }
        Rect visible = c_clipping ? rect_intersect(c->rect, c_clip) : c->rect;
        if (rect_empty(visible)) continue;
        bool hidden = false;
        for (auto it = occluders.rbegin(); it != occluders.rend(); ++it) {
            if (contains_rect(*it, visible)) {
                hidden = true;
                break;
            }
        }
        if (hidden) {
            ds().occluded.insert(c);
            continue;
        }
        ui_collect_occluded_boxes_rev(c, c_clipping, c_clip, occluders);
        if (c->flags.has(Flag::OccludesBelow)) occluders.push_back(visible);
    }
}

// The focus ring around the keyboard-focused box, drawn only when moved by the keyboard and
// not around the field that shows its caret. It is painted right after the box and what it
// holds, unclipped around the box's visible rect, so that what lies above it on screen (a
// later sibling, the tab switcher, a popup) covers it as it covers the box.
void draw_focus_ring(const Box* fb) {
    const UiState& u = ui_state;
    const UiDrawState& d = ds();
    if (!u.focus_visible || d.focus_ring_color[3] <= 0) return;
    if (fb->text_input_id != 0 && fb->text_input_id == u.text_focus_id) return;
    const ClickableTarget* target = nullptr;
    for (auto it = u.clickables.rbegin(); it != u.clickables.rend(); ++it) {
        if (it->key == fb->key) {
            target = &*it;
            break;
        }
    }
    if (!target) return;
    set_scissor_state(false, {});
    const Rect r = {target->rect.x0 - 2, target->rect.y0 - 2, target->rect.x1 + 2,
                    target->rect.y1 + 2};
    const float radius = fb->border_radius > 0 ? fb->border_radius + 2 : 3;
    instance_rect(r, d.focus_ring_color, 2, fb->border_smoothness, radius, fb->rotation);
}

void iter_children(const Box* box, bool clipping, Rect clip) {
    UiDrawState& d = ds();
    const bool any_occluded = !d.occluded.empty();
    for (const Box* c = box->first; c; c = c->next) {
        if (any_occluded && d.occluded.count(c)) continue;
        const bool focused = c->key != 0 && c->key == ui_state.focus_key;
        if (focused) ui_state.focus_box = const_cast<Box*>(c);
        bool c_clipping = clipping;
        Rect c_clip = clip;
        if (c->flags.has(Flag::ClipToBounds)) {
            c_clip = clipping ? rect_intersect(c->rect, clip) : c->rect;
            c_clipping = true;
        }
        set_scissor_state(c_clipping, c_clip);
        if (c_clipping && rect_empty(c_clip)) {
            iter_children(c, c_clipping, c_clip);
            if (focused) draw_focus_ring(c);
            continue;
        }
        const bool border = c->flags.has(Flag::DrawBorder);
        if (c->flags.has(Flag::DrawBackground)) {
            Rect r = c->rect;
            if (border) {
                float h = c->border_thickness * 0.5f;
                r = {r.x0 + h, r.y0 + h, r.x1 - h, r.y1 - h};
            }
            instance_rect(r, c->background_color, 0, 0, c->border_radius, c->rotation);
        }
        if (c->flags.has(Flag::DrawText) && !c->display_string.empty()) {
            Rect r = c_clipping ? rect_intersect(c->rect, c_clip) : c->rect;
            r = rect_intersect(r, window_rect());
            if (!rect_empty(r)) {
                ui_flush_curr_draw_cmd();
                DrawCommand& t = append_command();
                start_command(t);
                t.kind = 1;
                t.box = c;
                t.scissor_enabled = c_clipping;
                t.scissor = c_clip;
            }
        }
        if (c->custom_draw) c->custom_draw(const_cast<Box*>(c), c->custom_draw_data);
        iter_children(c, c_clipping, c_clip);
        set_scissor_state(c_clipping, c_clip);
        if (border && c->border_thickness > 0) {
            instance_rect(c->rect, c->border_color, c->border_thickness + 1, c->border_smoothness,
                          c->border_radius, c->rotation);
        }
        if (focused) draw_focus_ring(c);
    }
}

void ui_draw_build_commands() {
    UiDrawState& d = ds();
    UiState& u = ui_state;
    d.scissor_enabled = false;
    d.scissor = {};
    d.occluded.clear();
    if (!u.root_box) return;
    std::vector<Rect>& occluders = u.scratch_rects;
    occluders.clear();
    ui_collect_occluded_boxes_rev(u.root_box, false, {}, occluders);
    iter_children(u.root_box, false, {});

    ui_flush_curr_draw_cmd();
}

namespace {

// Whether a rectangle instance can show inside the clip region: visible colour, and either
// rotated (kept as it is) or a non-empty rect that overlaps the region. Instances are kept
// whole, never cut.
bool instance_can_show(const RectInstance& in, const Rect& region) {
    if (!(in.color00[3] > 0)) return false;
    if (in.rotation != 0) return true;
    return in.rect[0] < in.rect[2] && in.rect[1] < in.rect[3] && in.rect[0] < region.x1 &&
           in.rect[2] > region.x0 && in.rect[1] < region.y1 && in.rect[3] > region.y0;
}

// Queues the glyphs of a text command's box, clipped horizontally to its scissor.
void queue_box_text(UiTextEngine* te, const DrawCommand& c) {
    if (!c.box) return;
    te->draw_box_string(c.box, c.scissor_enabled ? c.scissor.x0 : -1e30f,
                        c.scissor_enabled ? c.scissor.x1 : 1e30f);
}

// The region a rectangle command draws in (its scissor within the window, or the whole
// window); false when it draws nothing (no instances, or a scissor that leaves no room).
bool command_region(const DrawCommand& c, Vec2f win, Rect& region) {
    region = {0, 0, win[0], win[1]};
    if (c.instances.empty()) return false;
    if (!c.scissor_enabled) return true;
    region = rect_intersect(c.scissor, region);
    return !rect_empty(region);
}

// The frame's commands in drawing order, handed to `draw` one draw at a time: a run of text
// commands under one clip, queued into the text engine (when it is ready) and closed when the
// clip changes, a rectangle command comes or the commands end (its queue marks `from` and
// `to`); or a rectangle command's instances that can show, appended to `op_instances`.
template <typename Draw>
void walk_commands(UiTextEngine* te, bool text_ready, Draw&& draw) {
    UiDrawState& d = ds();
    const Vec2f win = ui_state.window_size;
    d.op_instances.clear();
    d.replay_draw_calls = 0;
    d.replay_text_flushes = 0;
    if (text_ready) te->clear_queue();
    bool pending = false;
    DrawOp text;
    auto close_text = [&]() {
        if (text_ready) text.to = te->queue_mark();
        ++d.replay_text_flushes;
        pending = false;
        draw(text);
    };
    for (std::size_t i = 0; i < d.command_count; ++i) {
        DrawCommand& c = d.commands[i];
        if (c.kind == 1) {
            if (pending &&
                scissor_differs(c.scissor_enabled, c.scissor, text.scissor_enabled, text.scissor)) {
                close_text();
            }
            if (!pending) {
                text = DrawOp{};
                text.kind = 1;
                if (text_ready) text.from = te->queue_mark();
            }
            text.scissor_enabled = c.scissor_enabled;
            text.scissor = c.scissor;
            pending = true;
            if (text_ready) queue_box_text(te, c);
        } else {
            Rect region;
            if (command_region(c, win, region)) {
                if (pending) close_text();
                DrawOp op;
                op.first = d.op_instances.size();
                for (const RectInstance& in : c.instances) {
                    if (instance_can_show(in, region)) d.op_instances.push_back(in);
                }
                op.count = d.op_instances.size() - op.first;
                if (op.count > 0) {
                    op.textured = c.has_texture;
                    op.texture_id = c.texture_id;
                    op.blur = c.blur;
                    op.scissor_enabled = c.scissor_enabled;
                    op.scissor = region;
                    ++d.replay_draw_calls;
                    draw(op);
                }
            }
        }
        c.instances.clear();
    }
    if (pending) close_text();
}

// Every command replayed into the window as it comes (renderers that keep no image, text
// engines that cannot draw part of their queue): each text run is drawn by flushing the queue.
void replay_direct(const float* projection) {
    UiDrawState& d = ds();
    UiRenderer* r = d.renderer;
    UiTextEngine* te = ui_text_engine();
    const bool text_ready = te && te->initialised();
    if (r) r->begin(ui_state.window_size, projection);
    bool program_bound = true;
    walk_commands(te, text_ready, [&](const DrawOp& op) {
        if (op.kind == 1) {
            if (r) r->set_scissor(op.scissor_enabled, op.scissor);
            if (text_ready) te->flush(projection);
            program_bound = false;
            return;
        }
        if (!r) return;
        if (!program_bound) r->bind_ui_program(projection);
        program_bound = true;
        r->set_scissor(op.scissor_enabled, op.scissor);
        r->draw_instances(d.op_instances.data() + op.first, op.count, op.textured, op.texture_id,
                          op.blur);
    });
    if (r) {
        r->unbind();
        r->end();
    }
}

// The whole pixels a rectangle instance can change (rotated: its circumscribed square).
PixelBox instance_pixels(const RectInstance& in) {
    float x0 = in.rect[0], y0 = in.rect[1], x1 = in.rect[2], y1 = in.rect[3];
    if (in.rotation != 0) {
        const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
        const float r = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0)) * 0.5f;
        x0 = cx - r;
        x1 = cx + r;
        y0 = cy - r;
        y1 = cy + r;
    }
    auto clampi = [](float f) { return static_cast<int>(std::clamp(f, -1e8f, 1e8f)); };
    return {clampi(std::floor(x0) - 1), clampi(std::floor(y0) - 1), clampi(std::ceil(x1) + 1),
            clampi(std::ceil(y1) + 1)};
}

// The pixels a scissor lets through (the GL scissor box, top-left origin).
PixelBox scissor_pixels(bool enabled, const Rect& scissor, int w, int h) {
    if (!enabled) return {0, 0, w, h};
    ScissorBox b = ui_scissor_box(scissor, {static_cast<float>(w), static_cast<float>(h)});
    return {b.x, h - b.y - b.h, b.x + b.w, h - b.y};
}

PixelBox box_union(const PixelBox& a, const PixelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The commands turned into draws with all their geometry (rectangles and queued glyphs).
void record_ops(UiTextEngine* te, bool text_ready) {
    UiDrawState& d = ds();
    d.ops.clear();
    walk_commands(te, text_ready, [&d](const DrawOp& op) { d.ops.push_back(op); });
}

// Mixes every draw into the tiles it touches, in drawing order, and finds each draw's bounds.
void hash_ops(UiTextEngine* te, bool text_ready, int w, int h) {
    UiDrawState& d = ds();
    d.damage_grid.begin(w, h);
    d.op_quads.clear();
    for (DrawOp& op : d.ops) {
        const PixelBox clip = scissor_pixels(op.scissor_enabled, op.scissor, w, h);
        std::uint64_t state = damage_hash_mix(static_cast<std::uint64_t>(op.kind) + 1,
                                              op.textured ? op.texture_id + 1ULL : 0ULL);
        state = damage_hash_mix(state, static_cast<std::uint64_t>(op.blur));
        state = damage_hash_bytes(&clip, sizeof clip, state);
        op.bounds = {};
        if (clip.empty()) continue;
        if (op.kind == 0) {
            for (std::size_t i = op.first; i < op.first + op.count; ++i) {
                const RectInstance& in = d.op_instances[i];
                PixelBox b = pixel_box_intersect(instance_pixels(in), clip);
                if (b.empty()) continue;
                d.damage_grid.add(b, damage_hash_bytes(&in, sizeof in, state));
                op.bounds = box_union(op.bounds, b);
            }
        } else if (text_ready) {
            d.scratch_quads.clear();
            te->describe_queue_range(op.from, op.to, d.scratch_quads);
            op.first_quad = d.op_quads.size();
            op.quad_count = d.scratch_quads.size();
            for (const GlyphQuadInfo& q : d.scratch_quads) {
                PixelBox b = pixel_box_intersect({q.x0, q.y0, q.x1, q.y1}, clip);
                d.op_quads.push_back(b);
                if (b.empty()) continue;
                d.damage_grid.add(b, damage_hash_mix(state, q.hash));
                op.bounds = box_union(op.bounds, b);
            }
        }
    }
}

// The part of a glyph draw's queue from its first to its last quad over `area`; false when
// none is. Curve glyph quads come first, then bitmap glyph quads, six vertices each.
bool glyphs_over(const DrawOp& op, const PixelBox& area, GlyphQueueMark& from, GlyphQueueMark& to) {
    const UiDrawState& d = ds();
    std::size_t lo = op.quad_count, hi = 0;
    for (std::size_t i = 0; i < op.quad_count; ++i) {
        if (pixel_box_intersect(d.op_quads[op.first_quad + i], area).empty()) continue;
        lo = std::min(lo, i);
        hi = i + 1;
    }
    if (lo >= hi) return false;
    const std::size_t curves = (op.to.curve - op.from.curve) / 6;
    from.curve = op.from.curve + 6 * std::min(lo, curves);
    to.curve = op.from.curve + 6 * std::min(hi, curves);
    from.bitmap = op.from.bitmap + 6 * (lo > curves ? lo - curves : 0);
    to.bitmap = op.from.bitmap + 6 * (hi > curves ? hi - curves : 0);
    return true;
}

// Draws a recorded draw under the scissor (clip_on, clip): its rectangles, or the glyph quads
// [from, to) of the queue. `program_bound` says whether the UI program is bound, and is kept.
void draw_op(const DrawOp& op, const float* projection, bool clip_on, const Rect& clip,
             GlyphQueueMark from, GlyphQueueMark to, bool& program_bound) {
    UiDrawState& d = ds();
    UiRenderer* r = d.renderer;
    r->set_scissor(clip_on, clip);
    if (op.kind == 0) {
        if (!program_bound) r->bind_ui_program(projection);
        program_bound = true;
        r->draw_instances(d.op_instances.data() + op.first, op.count, op.textured, op.texture_id,
                          op.blur);
    } else {
        ui_text_engine()->draw_queue_range(projection, from, to);
        program_bound = false;
    }
}

// The whole frame drawn straight into the window from its recorded draws. Every glyph is
// queued before the first draw, so the glyph images new in this frame go up in one upload
// before any draw reads them: an upload between draws that read the images would make a
// software renderer finish all the draws before it first.
void replay_recorded(const float* projection) {
    UiDrawState& d = ds();
    UiRenderer* r = d.renderer;
    record_ops(ui_text_engine(), true);
    r->begin(ui_state.window_size, projection);
    bool program_bound = true;
    for (const DrawOp& op : d.ops) {
        if (op.kind == 1 && op.from.curve == op.to.curve && op.from.bitmap == op.to.bitmap)
            continue;
        draw_op(op, projection, op.scissor_enabled, op.scissor, op.from, op.to, program_bound);
    }
    r->unbind();
    r->end();
    ui_text_engine()->clear_queue();
}

// Clears and draws the damaged rectangles of the kept image, then shows it.
void replay_damaged(const float* projection) {
    UiDrawState& d = ds();
    UiRenderer* r = d.renderer;
    UiTextEngine* te = ui_text_engine();
    const bool text_ready = te && te->initialised();
    const Vec2f win = ui_state.window_size;
    const int w = static_cast<int>(win[0]), h = static_cast<int>(win[1]);

    record_ops(te, text_ready);
    const bool lost = r->begin_kept_image(w, h);
    hash_ops(te, text_ready, w, h);

    std::array<float, 16> proj{};
    for (int i = 0; i < 16; ++i) proj[static_cast<std::size_t>(i)] = projection[i];
    const std::uint64_t tex_gen = texture_generation();
    const std::uint64_t glyph_gen = text_ready ? te->glyph_image_generation() : 0;
    const Vec4f clear = engine.clear_color;
    const bool whole = d.always_whole || d.invalidated || lost || !(clear == d.last_clear_color) ||
                       proj != d.last_projection || tex_gen != d.last_texture_generation ||
                       glyph_gen != d.last_glyph_generation;
    d.last_clear_color = clear;
    d.last_projection = proj;
    d.last_texture_generation = tex_gen;
    d.last_glyph_generation = glyph_gen;
    d.invalidated = false;
    d.damage_grid.finish(whole, d.damage);
    d.drew_whole = whole;

    r->begin(win, projection);
    for (const PixelBox& area : d.damage) {
        r->clear_rect(area, clear);
        const Rect area_rect = {static_cast<float>(area.x0), static_cast<float>(area.y0),
                                static_cast<float>(area.x1), static_cast<float>(area.y1)};
        bool program_bound = true;
        for (const DrawOp& op : d.ops) {
            if (pixel_box_intersect(op.bounds, area).empty()) continue;
            const Rect clip =
                op.scissor_enabled ? rect_intersect(op.scissor, area_rect) : area_rect;
            GlyphQueueMark from, to;
            if (op.kind == 1 && (!text_ready || !glyphs_over(op, area, from, to))) continue;
            draw_op(op, projection, true, clip, from, to, program_bound);
        }
        if (!program_bound) r->bind_ui_program(projection);
    }
    r->unbind();
    r->end();
    r->present_kept_image();
    if (text_ready) te->clear_queue();
    // The window's back buffer is whole now; the frame's start need not clear it.
    engine.ui_paints_window = r->keeps_image();
    engine.window_painted = true;
}

}  // namespace

void ui_draw_invalidate() {
    ds().invalidated = true;
}

void ui_draw_set_always_whole(bool always) {
    ds().always_whole = always;
}

void ui_draw_replay(const float* projection) {
    UiDrawState& d = ds();
    UiRenderer* r = d.renderer;
    UiTextEngine* te = ui_text_engine();
    const bool text_ready = te && te->initialised();
    // The first frame goes straight into the window: copying a kept image into it costs a
    // software renderer a program build of its own, which would hold the first frame back.
    const bool first_frame = engine.frames_drawn == 0;
    if (r && r->keeps_image() && !first_frame && (!text_ready || te->draws_queue_ranges())) {
        replay_damaged(projection);
    } else {
        engine.ui_paints_window = false;
        if (r && text_ready && te->draws_queue_ranges()) {
            replay_recorded(projection);
        } else {
            replay_direct(projection);
        }
        // Drawn whole, and not into the kept image: the next kept frame is drawn whole too.
        d.invalidated = true;
        d.drew_whole = true;
        d.damage.clear();
        const int w = static_cast<int>(ui_state.window_size[0]);
        const int h = static_cast<int>(ui_state.window_size[1]);
        if (w > 0 && h > 0) d.damage.push_back({0, 0, w, h});
    }
    start_command(d.current);
    d.command_count = 0;
}

}  // namespace quarn

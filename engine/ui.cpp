/*
 * Builds a tree of UI boxes whose nodes live in a per-frame arena, and reduces a finished tree to
 * one 32-bit hash. A box gets its key first, is linked under the parent on top of the parent
 * stack, and then takes its style from the tops of the other stacks; text and colour spans are
 * attached afterwards as arena copies. The stacks, both arenas, the frame counter and the saved
 * scroll offsets are shared through ui_state. The hash reads rects as well as style, so it
 * describes a laid-out tree only when taken after layout.
 */
#include "engine/ui.h"

#include <cstring>

#include "base/log.h"

namespace tf {

UiState ui_state;

namespace {
UiTextEngine* g_text_engine = nullptr;

inline std::uint32_t fnv_u32(std::uint32_t hash, std::uint32_t v) {
    // Shifting fixes the byte order whatever the host's is: 0x01020304 is hashed as 04 03 02 01.
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    return fnv1a32_update(hash, std::string_view(b, 4));
}
}  // namespace

void ui_set_text_engine(UiTextEngine* engine) {
    g_text_engine = engine;
}
UiTextEngine* ui_text_engine() {
    return g_text_engine;
}

int ui_font_slot_of(FontHandle font) {
    int count = g_text_engine ? g_text_engine->font_slot_count() : 0;
    // Handles start at 1 and slots at 0: with four slots, handle 4 gives slot 3, while 0 and 5
    // give -1. Without an engine the count is 0, so no handle is valid.
    return (font >= 1 && font <= count) ? static_cast<int>(font - 1) : -1;
}

FrameArena& ui_frame_arena() {
    // Frame 7 allocates from arena 1 and frame 8 from arena 0, so a new frame does not fill the
    // arena that holds the previous frame's boxes.
    return ui_state.frame_arenas[ui_state.frame_counter % 2];
}

// Two boxes made on the same source line with the same id get the same key and so share a scroll
// offset; a loop has to vary the id.
std::uint32_t ui_box_key(std::uint32_t id, const char* file, int line) {
    std::uint32_t h = fnv_u32(FNV1A32_OFFSET, id);
    if (file) h = fnv1a32_update(h, file);
    return fnv_u32(h, static_cast<std::uint32_t>(line));
}

Box* ui_create_box_with_id(BoxFlags flags, std::uint32_t id, UiSrcLoc loc) {
    std::uint32_t key = ui_box_key(id, loc.file, loc.line);
    Box* box = ui_frame_arena().alloc_one<Box>();
    if (!box) {
        // Out of frame memory: hand out a detached scratch box so the caller never sees nil;
        // it is not linked, laid out or drawn.
        static Box scratch;
        // All failed allocations share this one object, so it is reset each time to drop what an
        // earlier caller wrote into it.
        scratch = Box{};
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_create_box_with_id: out of frame memory");
        box = &scratch;
        // The stacks are popped on this path too, so a failed box leaves them as a successful one
        // would.
        auto_pop_stacks();
        return box;
    }
    UiStacks& s = ui_state.stacks;
    if (Box* parent = s.parent.value()) {
        box->prev = parent->last;
        box->next = nullptr;
        if (parent->last) {
            parent->last->next = box;
        } else {
            parent->first = box;
        }
        parent->last = box;
        ++parent->child_count;
        box->parent = parent;
    }
    box->key = key;
    // The stack can add flags to those the caller passed but cannot take any away.
    box->flags = flags | s.flags.value();

    if (!ui_state.scroll_offsets.empty()) {
        auto it = ui_state.scroll_offsets.find(key);
        if (it != ui_state.scroll_offsets.end()) box->scroll_offset = it->second;
    }

    // Presence is tested rather than the value, so a fixed position of 0 still counts as set.
    if (s.fixed_x.has_value()) {
        box->flags |= Flag::FloatingX;
        box->position[0] = s.fixed_x.value();
    }
    if (s.fixed_y.has_value()) {
        box->flags |= Flag::FloatingY;
        box->position[1] = s.fixed_y.value();
    }
    if (s.fixed_width.has_value()) {
        box->flags |= Flag::FixedWidth;
        box->size[0] = s.fixed_width.value();
    } else {
        box->pref_size[0] = s.pref_width.value();
    }
    box->max_size[0] = s.max_width.value();
    if (s.fixed_height.has_value()) {
        box->flags |= Flag::FixedHeight;
        box->size[1] = s.fixed_height.value();
    } else {
        box->pref_size[1] = s.pref_height.value();
    }
    box->max_size[1] = s.max_height.value();

    box->text_align = s.text_align.value();
    box->layout_axis = s.layout_axis.value();
    box->align_x = s.align_x.value();
    box->align_y = s.align_y.value();
    box->background_color = s.background_color.value();
    box->text_color = s.text_color.value();
    // A size of 0 or below becomes 1.
    box->font_size = s.font_size.value() < 1 ? 1 : s.font_size.value();
    box->font = s.font.value();
    box->font_weight = s.font_weight.value();
    box->rotation = s.rotation.value();
    box->line_height_mult = s.line_height_mult.value();
    box->padding = s.padding.value();
    box->border_color = s.border_color.value();
    box->border_thickness = s.border_thickness.value();
    box->border_smoothness = s.border_smoothness.value();
    box->border_radius = s.border_radius.value();
    box->custom_draw = nullptr;

    auto_pop_stacks();
    return box;
}

void ui_box_equip_display_string(Box* box, std::string_view text) {
    if (!box) return;
    box->display_string = ui_frame_arena().copy_string(text);
}

void ui_box_equip_text_color_spans(Box* box, std::span<const TextAreaSyntaxSpan> spans) {
    if (!box || spans.empty()) return;
    TextAreaSyntaxSpan* copy = ui_frame_arena().alloc_array<TextAreaSyntaxSpan>(spans.size());
    if (!copy) {
        // A failed copy leaves the box with no spans, whereas an empty input list returns earlier
        // and keeps the spans it had.
        box->text_color_spans = {};
        return;
    }
    std::memcpy(copy, spans.data(), spans.size_bytes());
    box->text_color_spans = std::span<const TextAreaSyntaxSpan>(copy, spans.size());
}

namespace {
// Mixes fixed-size fields in the declared order; floats by their stored bits.
template <typename T>
inline std::uint32_t mix(std::uint32_t h, const T& v) {
    // Equality here is equality of bytes: 0.0f and -0.0f compare equal as floats but hash
    // differently.
    return fnv1a32_update(h, std::string_view(reinterpret_cast<const char*>(&v), sizeof(T)));
}
}  // namespace

// Walks depth first, a box before its children, with the running hash passed through each call; a
// null box returns it unchanged. A new field that affects how a box looks has to be mixed in here,
// or changing it alone leaves the hash as it was.
std::uint32_t ui_box_tree_hash(const Box* box, std::uint32_t hash) {
    if (!box) return hash;
    std::uint32_t h = hash;
    h = mix(h, box->key);
    h = mix(h, box->flags.bits);
    float rect[4] = {box->rect.x0, box->rect.y0, box->rect.x1, box->rect.y1};
    h = mix(h, rect);
    h = mix(h, box->background_color);
    h = mix(h, box->border_color);
    h = mix(h, box->text_color);
    h = mix(h, box->text_align);
    h = mix(h, box->font_size);
    h = mix(h, box->font);
    h = mix(h, box->font_weight);
    h = mix(h, box->line_height_mult);
    h = mix(h, box->rotation);
    h = mix(h, box->border_thickness);
    h = mix(h, box->border_smoothness);
    h = mix(h, box->border_radius);
    h = mix(h, box->scroll_offset);
    h = fnv1a32_update(h, box->display_string);
    for (const TextAreaSyntaxSpan& sp : box->text_color_spans) {
        h = mix(h, sp.start);
        h = mix(h, sp.end);
        h = mix(h, sp.color);
    }
    for (const Box* c = box->first; c; c = c->next) h = ui_box_tree_hash(c, h);
    return h;
}

}  // namespace tf

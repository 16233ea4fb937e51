/*
 * Creates the boxes of the immediate-mode tree in the current frame's arena and computes the hash
 * that tells whether the tree changed. Creation derives a key from id and source location, appends
 * the box to the current parent, restores its scroll offset by that key and copies the style stack
 * tops, popping the stacks last. Text and spans are added to the returned box as arena copies, so
 * they live no longer than the box does. Keys use FNV-1a, while the tree hash chains seeded XXH3
 * calls over packed records. Everything works on the global ui_state, which the main thread owns.
 */
#include "engine/ui/ui.h"

#include <bit>
#include <cstring>

#include <xxhash.h>

#include "base/log.h"

using tf::fnv1a32;
using tf::FNV1A32_OFFSET;
using tf::fnv1a32_update;
using tf::log_write;
using tf::LogLevel;
using tf::TextAreaSyntaxSpan;
namespace quarn {

UiState ui_state;

namespace {
UiTextEngine* g_text_engine = nullptr;

inline std::uint32_t fnv_u32(std::uint32_t hash, std::uint32_t v) {
    char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                 static_cast<char>(v >> 24)};
    return fnv1a32_update(hash, std::string_view(b, 4));
}
}  // namespace

// Only the pointer is kept, and nothing here deletes the engine, so it must outlive its use or be
// replaced with null first.
void ui_set_text_engine(UiTextEngine* engine) {
    g_text_engine = engine;
}
UiTextEngine* ui_text_engine() {
    return g_text_engine;
}

int ui_font_slot_of(FontHandle font) {
    int count = g_text_engine ? g_text_engine->font_slot_count() : 0;
    // The range is checked on the handle before it is narrowed to int, so an oversized handle
    // gives -1 and not a wrapped slot.
    return (font >= 1 && font <= count) ? static_cast<int>(font - 1) : -1;
}

FrameArena& ui_frame_arena() {
    // The choice depends on the counter alone, so advancing it in the middle of a build would send
    // the rest of the tree to the other arena.
    return ui_state.frame_arenas[ui_state.frame_counter % 2];
}

std::uint32_t ui_box_key(std::uint32_t id, const char* file, int line) {
    // Id, path and line as one byte string, hashed in one call (the path is usually short).
    char buf[256];
    std::size_t path_len = file ? std::strlen(file) : 0;
    // Four bytes each for id and line leave room for a path of up to 248 bytes; at 249 the total
    // is 257 and the stepwise route below is taken. A null file counts as length 0 and so stays in
    // this branch.
    if (path_len + 8 <= sizeof buf) {
        std::memcpy(buf, &id, 4);
        if (path_len) std::memcpy(buf + 4, file, path_len);
        auto l = static_cast<std::uint32_t>(line);
        std::memcpy(buf + 4 + path_len, &l, 4);
        return fnv1a32(std::string_view(buf, path_len + 8));
    }
    // FNV-1a consumes one byte at a time, so hashing the same bytes in three steps gives the key a
    // single call would. The key therefore does not depend on which branch ran.
    std::uint32_t h = fnv_u32(FNV1A32_OFFSET, id);
    h = fnv1a32_update(h, std::string_view(file, path_len));
    return fnv_u32(h, static_cast<std::uint32_t>(line));
}

Box* ui_create_box_with_id(BoxFlags flags, std::uint32_t id, UiSrcLoc loc) {
    std::uint32_t key = ui_box_key(id, loc.file, loc.line);
    Box* box = ui_frame_arena().alloc_one<Box>();
    if (!box) {
        // Out of frame memory: hand out a detached scratch box so the caller never sees nil;
        // it is not linked, laid out or drawn.
        static Box scratch;
        // The object is static, so a pointer kept from an earlier failure refers to the same box
        // and sees it cleared here.
        scratch = Box{};
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_create_box_with_id: out of frame memory");
        box = &scratch;
        auto_pop_stacks();
        return box;
    }
    UiStacks& s = ui_state.stacks;
    if (Box* parent = s.parent.value()) {
        // With children A and B, a new box C gets prev = B, B's next becomes C, last becomes C and
        // child_count goes from 2 to 3. The old last must be read before it is overwritten. With
        // no parent on the stack the box stays unlinked, as a root does.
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
    box->flags = flags | s.flags.value();

    // Uses find, so looking up a box that never scrolled adds no entry to the map; such a box
    // keeps its default offset.
    if (!ui_state.scroll_offsets.empty()) {
        auto it = ui_state.scroll_offsets.find(key);
        if (it != ui_state.scroll_offsets.end()) box->scroll_offset = it->second;
    }

    if (s.fixed_x.has_value()) {
        box->flags |= Flag::FloatingX;
        box->position[0] = s.fixed_x.value();
    }
    if (s.fixed_y.has_value()) {
        box->flags |= Flag::FloatingY;
        box->position[1] = s.fixed_y.value();
    }
    // A fixed width is written straight to size and flagged, and pref_size then keeps its default;
    // otherwise only pref_size is set. The height below follows the same rule, independently of
    // the width.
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

    // Comes after the last stack read: popping earlier could replace values meant for this box.
    auto_pop_stacks();
    return box;
}

void ui_box_equip_display_string(Box* box, std::string_view text) {
    if (!box) return;
    // The copy lets the caller pass a temporary string, since the box never refers to the caller's
    // buffer.
    box->display_string = ui_frame_arena().copy_string(text);
}

void ui_box_equip_text_color_spans(Box* box, std::span<const TextAreaSyntaxSpan> spans) {
    if (!box || spans.empty()) return;
    TextAreaSyntaxSpan* copy = ui_frame_arena().alloc_array<TextAreaSyntaxSpan>(spans.size());
    if (!copy) {
        box->text_color_spans = {};
        return;
    }
    // Copies raw bytes, which requires the span type to stay trivially copyable.
    std::memcpy(copy, spans.data(), spans.size_bytes());
    box->text_color_spans = std::span<const TextAreaSyntaxSpan>(copy, spans.size());
}

// ui_box_key and put copy integers with memcpy in host order, while fnv_u32 always emits the low
// byte first; the two agree only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "keys and hashes use little-endian bytes");

namespace {
// Appends a field's bytes to the record that is hashed in one pass.
template <typename T>
inline char* put(char* p, const T& v) {
    // Copying with memcpy allows fields to land at unaligned positions in the record. There is no
    // bounds check, so the caller's buffer must be large enough.
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}
}  // namespace

namespace {
// One step of the tree hash: the running hash seeds XXH3 over the next bytes. Any change of
// a hashed byte changes the result; the value is only ever compared with itself.
inline std::uint32_t tree_mix(std::uint32_t h, const void* data, std::size_t n) {
    // Only the low 32 bits of the 64-bit result are kept, and they become the seed of the next
    // step, which makes the order of the steps count.
    return static_cast<std::uint32_t>(XXH3_64bits_withSeed(data, n, h));
}
}  // namespace

std::uint32_t ui_box_tree_hash(const Box* box, std::uint32_t hash) {
    if (!box) return hash;
    // The fixed fields, in order, as one 124-byte record. Floats go in as their stored bits,
    // integers little-endian.
    char rec[124];
    char* p = rec;
    p = put(p, box->key);
    p = put(p, box->flags.bits);
    p = put(p, box->rect.x0);
    p = put(p, box->rect.y0);
    p = put(p, box->rect.x1);
    p = put(p, box->rect.y1);
    p = put(p, box->background_color);
    p = put(p, box->border_color);
    p = put(p, box->text_color);
    p = put(p, box->text_align);
    p = put(p, box->font_size);
    p = put(p, box->font);
    p = put(p, box->font_weight);
    p = put(p, box->line_height_mult);
    p = put(p, box->rotation);
    p = put(p, box->border_thickness);
    p = put(p, box->border_smoothness);
    p = put(p, box->border_radius);
    p = put(p, box->scroll_offset);
    std::uint32_t h = tree_mix(hash, rec, static_cast<std::size_t>(p - rec));
    // The text's length goes in too, so that text and spans cannot trade bytes.
    std::uint64_t len = box->display_string.size();
    // Hashed even when it is 0, so an empty text still contributes a step; the text "ab"
    // contributes the length 2 and then its two bytes.
    h = tree_mix(h, &len, sizeof len);
    if (len) h = tree_mix(h, box->display_string.data(), len);
    for (const TextAreaSyntaxSpan& sp : box->text_color_spans) {
        char span_rec[32];
        char* q = span_rec;
        q = put(q, sp.start);
        q = put(q, sp.end);
        q = put(q, sp.fg);
        h = tree_mix(h, span_rec, sizeof span_rec);
    }
    // Each child's result seeds its next sibling, so sibling order affects the hash. The recursion
    // goes as deep as the tree is nested.
    for (const Box* c = box->first; c; c = c->next) h = ui_box_tree_hash(c, h);
    return h;
}

}  // namespace quarn

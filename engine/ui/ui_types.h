// The plain types of the Quarn UI core: boxes, sizes, flags, rectangles, signals.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/text.h"
#include "base/text_span.h"
#include "engine/platform/os.h"

namespace quarn {

// The caller's source location, captured through default arguments (box keys, stack records).
struct UiSrcLoc {
    const char* file;
    int line;
    const char* func;
    // NOLINTNEXTLINE(google-explicit-constructor)
    UiSrcLoc(const char* f = __builtin_FILE(), int l = __builtin_LINE(),
             const char* fn = __builtin_FUNCTION())
        : file(f), line(l), func(fn) {}
};

enum class Axis : std::int64_t { X = 0, Y = 1 };
inline int axis_index(Axis a) {
    return a == Axis::Y ? 1 : 0;
}

enum class TextAlign : std::int64_t { Left = 0, Center = 1, Right = 2 };
enum class Align : std::int64_t { Start = 0, Center = 1, End = 2 };

// 1-based index of a registered font; 0 = the default font.
using FontHandle = std::int64_t;
// Pixel size of a font, the one type boxes, the font-size stack, the text interface and the
// text engine use; a size below 1 counts as 1.
using FontSize = std::int32_t;

enum class SizeKind : std::int64_t {
    None = 0,             // layout does not compute the size
    Pixels = 1,           // size = value
    TextContent = 2,      // measured display string plus value
    PercentOfParent = 3,  // value x the size of the nearest ancestor with a known size
    ChildrenSum = 4,      // children's extent plus padding
};

struct BoxSize {
    SizeKind kind = SizeKind::None;
    float value = 0;
    float strictness = 0;  // 1: may not shrink on overflow; 0: may give up everything
};
inline constexpr BoxSize size_px(float v, float strictness = 1) {
    return {SizeKind::Pixels, v, strictness};
}
inline constexpr BoxSize size_pct(float fraction, float strictness = 0) {
    return {SizeKind::PercentOfParent, fraction, strictness};
}
inline constexpr BoxSize size_text(float extra = 0, float strictness = 1) {
    return {SizeKind::TextContent, extra, strictness};
}
inline constexpr BoxSize size_children(float strictness = 1) {
    return {SizeKind::ChildrenSum, 0, strictness};
}

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float min(int axis) const { return axis == 0 ? x0 : y0; }
    float max(int axis) const { return axis == 0 ? x1 : y1; }
    bool operator==(const Rect&) const = default;
};
inline Rect rect_intersect(const Rect& a, const Rect& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}
inline bool rect_empty(const Rect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}
inline bool rect_contains(const Rect& r, Vec2f p) {
    return p[0] >= r.x0 && p[0] <= r.x1 && p[1] >= r.y0 && p[1] <= r.y1;
}

// Box flags, by bit number.
enum class Flag : std::uint32_t {
    DrawBackground = 0,      // fill the rect with background_color
    DrawBorder = 1,          // draw a border ring
    DrawText = 2,            // draw the display string
    DisableTextTrunc = 3,    // do not cut the display string to the width
    NoTextShapeCache = 4,    // shape without the shaped-line cache
    TextWrap = 5,            // wrap at the inner width; TextContent height measured wrapped
    MouseClickable = 6,      // can become hot, active and clicked
    KeyboardClickable = 7,   // activation keys click it while focused; a navigation target
    MouseHoverable = 8,      // a hoverable target
    ClipToBounds = 9,        // the subtree is clipped to the rect
    ScrollableX = 10,        // content scrolls horizontally
    ScrollableY = 11,        // content scrolls vertically
    OccludesBelow = 12,      // hides and blocks what lies below
    BlocksScrollBelow = 13,  // the wheel does not reach scrollers below
    FloatingX = 14,          // x from the fixed position, not the parent's flow
    FloatingY = 15,          // y likewise
    FixedWidth = 16,         // width fixed at creation
    FixedHeight = 17,        // height fixed at creation
    AllowOverflowX = 18,     // horizontally overflowing children are not shrunk
    ClampToWindow = 19,      // a floating box is moved back inside the window
    FocusNavSkip = 20,       // keyboard navigation passes over it
    DefaultFocusNavX = 21,   // scope of Left/Right navigation outside popups and dialogs
    DefaultFocusNavY = 22,   // scope of Up/Down navigation
    KeyboardFocusEdit = 23,  // navigation to it gives its text input the text focus
};

struct BoxFlags {
    std::uint32_t bits = 0;
    constexpr BoxFlags() = default;
    // NOLINTNEXTLINE(google-explicit-constructor)
    constexpr BoxFlags(Flag f) : bits(1u << static_cast<std::uint32_t>(f)) {}
    static constexpr BoxFlags from_bits(std::uint32_t b) {
        BoxFlags f;
        f.bits = b;
        return f;
    }
    constexpr bool has(Flag f) const { return (bits >> static_cast<std::uint32_t>(f)) & 1u; }
    constexpr bool has_any(BoxFlags o) const { return (bits & o.bits) != 0; }
    friend constexpr BoxFlags operator|(BoxFlags a, BoxFlags b) {
        return from_bits(a.bits | b.bits);
    }
    constexpr BoxFlags& operator|=(BoxFlags o) {
        bits |= o.bits;
        return *this;
    }
    constexpr bool operator==(const BoxFlags&) const = default;
};
inline constexpr BoxFlags operator|(Flag a, Flag b) {
    return BoxFlags(a) | BoxFlags(b);
}

struct Box;
using BoxCustomDraw = void (*)(Box* box, void* data);

struct Box {
    Box* first;
    Box* last;
    Box* next;
    Box* prev;
    Box* parent;  // nil when created while the parent stack held no box
    int child_count;
    std::uint32_t key;  // identity across frames
    BoxFlags flags;
    std::string_view display_string;
    std::span<const tf::TextAreaSyntaxSpan> text_color_spans;
    TextAlign text_align;
    Vec2f position;  // relative to the parent's top-left, before its scrolling
    Vec2f size;
    Vec2f max_size;  // negative: no limit
    BoxSize pref_size[2];
    Axis layout_axis;
    Align align_x, align_y;
    Vec4f padding;  // left, top, right, bottom
    BoxCustomDraw custom_draw;
    void* custom_draw_data;
    Vec4f background_color;
    Vec4f text_color;
    FontSize font_size;
    FontHandle font;
    float font_weight;
    float rotation;  // radians
    float line_height_mult;
    Vec4f border_color;
    float border_thickness;
    float border_smoothness;
    float border_radius;
    Rect rect;  // window pixels, whole pixels after layout
    Vec2f scroll_offset;
    Vec2f content_size;
    // The id of the text input or text area this box edits; 0 for none.
    std::uint32_t text_input_id;
    // The mouse cursor while the box is hot or hovered, when has_hover_cursor (set through
    // ui_box_set_hover_cursor).
    bool has_hover_cursor;
    CursorKind hover_cursor;
};

enum class SignalFlag : std::uint8_t {
    Pressed = 0,
    Released = 1,
    Clicked = 2,
    Hovering = 3,
    MouseOver = 4,
    Active = 5,
};

struct Signal {
    Box* box = nullptr;
    std::uint8_t flags = 0;
    bool has(SignalFlag f) const { return (flags >> static_cast<unsigned>(f)) & 1u; }
    bool pressed() const { return has(SignalFlag::Pressed); }
    bool released() const { return has(SignalFlag::Released); }
    bool clicked() const { return has(SignalFlag::Clicked); }
    bool hovering() const { return has(SignalFlag::Hovering); }
    bool mouse_over() const { return has(SignalFlag::MouseOver); }
    bool active() const { return has(SignalFlag::Active); }
};

// A UI id from a name ("settings_dialog") or, continued from a widget id, an inner name.
inline std::uint32_t ui_id(std::string_view name) {
    return tf::fnv1a32(name);
}
inline std::uint32_t ui_id_from(std::uint32_t parent_id, std::string_view inner_name) {
    return tf::fnv1a32_update(parent_id, inner_name);
}

// One more part of a key, as an id stack pushes it: a text is hashed after its length, a
// number as its eight bytes, each after a byte that tells which. ui_id_from continues one
// hash over its text, so that a parent "ab" with the inner name "c" gives the key of "a"
// with "bc"; parts pushed here never run into each other.
template <typename Part>
constexpr std::uint32_t ui_id_push(std::uint32_t seed, const Part& part) {
    auto byte = [&seed](std::uint64_t b) {
        seed ^= static_cast<std::uint32_t>(b & 0xFF);
        seed *= 16777619u;
    };
    auto word = [&byte](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(v >> (8 * i));
    };
    if constexpr (std::is_integral_v<Part> || std::is_enum_v<Part>) {
        byte('n');
        word(static_cast<std::uint64_t>(part));
        return seed;
    } else {
        const std::string_view text(part);
        byte('t');
        word(text.size());
        return tf::fnv1a32_update(seed, text);
    }
}

// The key of `parts` (texts and numbers) under `seed` (a parent's key, or ui_id of a name),
// each pushed in turn: ui_id_parts(table, "cell", row, column).
template <typename... Parts>
constexpr std::uint32_t ui_id_parts(std::uint32_t seed, const Parts&... parts) {
    ((seed = ui_id_push(seed, parts)), ...);
    return seed;
}

}  // namespace quarn

// The 26 stacks every box takes its properties from: the parent stack and 25 style stacks,
// all generated from one table. A value is given for the next box only (set-next) or until
// the matching pop (push/pop); misuse is logged with the caller's location, never fatal.
#pragma once

#include <vector>

#include "engine/ui/ui_types.h"

namespace quarn {

// The table: name (also the name printed in messages), value type, default value, whether a
// set-next procedure exists (Y/N), whether push and pop procedures exist (Y/N). Rows are in
// validation order. The parent stack has its own push_parent/pop_parent.
#define TF_UI_STACK_TABLE(ROW)                                             \
    ROW(parent, BoxPtr, nullptr, N, N)                                     \
    ROW(layout_axis, Axis, Axis::X, Y, N)                                  \
    ROW(align_x, Align, Align::Start, Y, N)                                \
    ROW(align_y, Align, Align::Start, Y, N)                                \
    ROW(text_align, TextAlign, TextAlign::Left, Y, N)                      \
    ROW(fixed_x, float, 0.0f, Y, N)                                        \
    ROW(fixed_y, float, 0.0f, Y, N)                                        \
    ROW(fixed_width, float, 0.0f, Y, N)                                    \
    ROW(fixed_height, float, 0.0f, Y, N)                                   \
    ROW(max_width, float, -1.0f, Y, N)                                     \
    ROW(max_height, float, -1.0f, N, N)                                    \
    ROW(pref_width, BoxSize, (BoxSize{SizeKind::Pixels, 250, 1.0f}), Y, Y) \
    ROW(pref_height, BoxSize, (BoxSize{SizeKind::Pixels, 30, 1.0f}), Y, N) \
    ROW(background_color, Vec4f, (Vec4f{1, 0, 1, 1}), Y, Y)                \
    ROW(text_color, Vec4f, (Vec4f{1, 0, 1, 1}), Y, Y)                      \
    ROW(font_size, FontSize, 16, Y, Y)                                     \
    ROW(font, FontHandle, 0, Y, Y)                                         \
    ROW(font_weight, float, 400.0f, Y, Y)                                  \
    ROW(rotation, float, 0.0f, Y, N)                                       \
    ROW(line_height_mult, float, 1.0f, N, Y)                               \
    ROW(padding, Vec4f, (Vec4f{0, 0, 0, 0}), Y, N)                         \
    ROW(border_color, Vec4f, (Vec4f{1, 0, 1, 1}), Y, N)                    \
    ROW(border_thickness, float, 0.0f, Y, N)                               \
    ROW(border_smoothness, float, 0.0f, N, N)                              \
    ROW(border_radius, float, 0.0f, Y, N)                                  \
    ROW(flags, BoxFlags, BoxFlags{}, Y, N)

inline constexpr int UI_STACK_COUNT = 26;
using BoxPtr = Box*;

template <typename T>
struct StyleStackNode {
    StyleStackNode* next;
    T value;
};

template <typename T>
struct StyleStack {
    StyleStackNode<T>* top = &default_node;
    StyleStackNode<T>* free = nullptr;
    bool auto_pop = false;
    int base_depth = 0;
    std::vector<UiSrcLoc> debug_records;  // locations of the values still on the stack
    StyleStackNode<T> default_node{nullptr, T{}};

    StyleStack() = default;
    StyleStack(const StyleStack&) = delete;
    StyleStack& operator=(const StyleStack&) = delete;

    const T& value() const { return top->value; }
    bool has_value() const { return top != &default_node; }
};

struct UiStacks {
#define TF_UI_STACK_MEMBER(name, T, def, sn, pp) StyleStack<T> name;
    TF_UI_STACK_TABLE(TF_UI_STACK_MEMBER)
#undef TF_UI_STACK_MEMBER
};

// The engine setting copied into the font_weight default at every ui_begin_build.
extern float default_font_weight;

// Generic operations, exposed so that tests can drive a stack directly.
template <typename T>
void stack_set(StyleStack<T>& stack, const T& value, const UiSrcLoc& loc);
template <typename T>
void stack_push(StyleStack<T>& stack, const T& value, const UiSrcLoc& loc);
template <typename T>
void stack_pop(StyleStack<T>& stack, const UiSrcLoc& loc);
template <typename T>
void stack_validate(const char* name, const StyleStack<T>& stack, const UiSrcLoc& build_end);

// Pops every stack whose top was given with set-next (called after each box is made).
void auto_pop_stacks();
// Resets every stack and writes the per-frame defaults (ui_begin_build).
void ui_stacks_reset();
// base_depth of every stack := its number of debug records.
void ui_stacks_mark_base_depth();
// Checks every stack in table order and logs misuse (ui_end_build).
void ui_stacks_validate(const UiSrcLoc& build_end);

// The per-stack procedures.
#define TF_UI_DECL_SET_NEXT_Y(name, T) void ui_set_next_##name(T value, UiSrcLoc loc = {});
#define TF_UI_DECL_SET_NEXT_N(name, T)
#define TF_UI_DECL_PUSH_Y(name, T)                   \
    void ui_push_##name(T value, UiSrcLoc loc = {}); \
    void ui_pop_##name(UiSrcLoc loc = {});
#define TF_UI_DECL_PUSH_N(name, T)
#define TF_UI_DECL_STACK_PROCS(name, T, def, sn, pp) \
    TF_UI_DECL_SET_NEXT_##sn(name, T) TF_UI_DECL_PUSH_##pp(name, T)
TF_UI_STACK_TABLE(TF_UI_DECL_STACK_PROCS)
#undef TF_UI_DECL_STACK_PROCS

void push_parent(Box* box, UiSrcLoc loc = {});
void pop_parent();
// The box on top of the parent stack, or nil.
Box* ui_top_parent();

// Adds the four values to the padding of the box on top of the parent stack; misuse is
// reported at the caller's location.
void ui_padding(float left, float top, float right, float bottom, UiSrcLoc loc = {});

// Whether a stack holds a value of its own (its top is not the default node).
bool ui_has_next_pref_width();
bool ui_has_next_pref_height();
bool ui_has_next_align_x();
bool ui_has_next_align_y();

}  // namespace quarn

/*
 * Keeps one stack of values per style property, from which boxes take their layout and look. A
 * value is either pushed and popped by hand or set for the next box only, in which case auto_pop
 * marks it and auto_pop_stacks removes it. Nodes come from the frame arena and are recycled
 * through a free list, so ui_stacks_reset has to forget them before that memory is reused. The
 * debug records grow and shrink with the nodes, which lets ui_stacks_validate name the source line
 * of each push left over since ui_stacks_mark_base_depth.
 */
#include "engine/ui/ui_stacks.h"

#include <fmt/format.h>

#include "base/log.h"
#include "engine/ui/ui.h"

using tf::log_write;
using tf::LogLevel;
namespace quarn {

// Replaces the table's default for font_weight in ui_stacks_reset, so a change takes effect at the
// next reset and not in the middle of a build.
float default_font_weight = 400.0f;

namespace {

// Locations may carry null strings, which fmt refuses to format as text.
const char* loc_file(const UiSrcLoc& l) {
    return l.file ? l.file : "?";
}
const char* loc_func(const UiSrcLoc& l) {
    return l.func ? l.func : "?";
}

void record_location(std::vector<UiSrcLoc>& records, const UiSrcLoc& loc) {
    if (records.capacity() == 0) records.reserve(8);
    records.push_back(loc);
}

// Prefers a node popped earlier over new arena memory. A recycled node still holds its old value
// and link, so the caller must set both; the result is null when the arena is exhausted.
template <typename T>
StyleStackNode<T>* take_node(StyleStack<T>& stack) {
    if (stack.free) {
        StyleStackNode<T>* n = stack.free;
        stack.free = n->next;
        return n;
    }
    return ui_frame_arena().alloc_one<StyleStackNode<T>>();
}

}  // namespace

template <typename T>
void stack_set(StyleStack<T>& stack, const T& value, const UiSrcLoc& loc) {
    // The flag still being set means no box took the previous value. The new one goes on top of it
    // rather than replacing it, and one flag covers only one pop: after setting 10 and then 20,
    // the next box reads 20, and the automatic pop leaves 10 as the current value.
    if (stack.auto_pop && !stack.debug_records.empty()) {
        const UiSrcLoc& prev = stack.debug_records.back();
        log_write(LogLevel::Warning, loc.file, loc.line, loc.func,
                  fmt::format("[ui-stack] STRANDED set_next: value set at {}({}) in {}() was never "
                              "consumed by a box before another set_next at {}({}) in {}(); the "
                              "first value will leak onto later widgets this frame. Compute the "
                              "value first and call set_next once.",
                              loc_file(prev), prev.line, loc_func(prev), loc_file(loc), loc.line,
                              loc_func(loc)));
    }
    StyleStackNode<T>* node = take_node(stack);
    if (!node) {
        // Out of frame memory: the value is dropped, the box gets what is on the stack.
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "[ui-stack] out of frame memory; value dropped");
        return;
    }
    node->value = value;
    node->next = stack.top;
    stack.top = node;
    stack.auto_pop = true;
    record_location(stack.debug_records, loc);
}

template <typename T>
void stack_push(StyleStack<T>& stack, const T& value, const UiSrcLoc& loc) {
    StyleStackNode<T>* node = take_node(stack);
    if (!node) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "[ui-stack] out of frame memory; value dropped");
        return;
    }
    node->value = value;
    node->next = stack.top;
    stack.top = node;
    // Cleared so that auto_pop_stacks leaves a pushed value alone; it has to last until its own
    // pop.
    stack.auto_pop = false;
    record_location(stack.debug_records, loc);
}

template <typename T>
void stack_pop(StyleStack<T>& stack, const UiSrcLoc& loc) {
    // The default node is part of the stack itself and marks its bottom. Popping it would leave
    // top null and put a node that is not from the arena on the free list.
    if (stack.top == &stack.default_node) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  fmt::format("[ui-stack] OVER-POP at {}({}) in {}(): popped a stack that was "
                              "already empty (extra ui_pop_* / pop_parent).",
                              loc_file(loc), loc.line, loc_func(loc)));
        return;
    }
    StyleStackNode<T>* node = stack.top;
    stack.top = node->next;
    node->next = stack.free;
    stack.free = node;
    // The flag spoke for the node just removed; left set, it would make the next automatic pop
    // take the value below as well.
    stack.auto_pop = false;
    if (!stack.debug_records.empty()) stack.debug_records.pop_back();
}

template <typename T>
void stack_validate(const char* name, const StyleStack<T>& stack, const UiSrcLoc& build_end) {
    // Counts only what changed since the base was marked. With a base of 2 and 5 records the depth
    // is 3 and records 2 to 4 are listed; with 1 record left it is -1, meaning a pop reached into
    // the base entries.
    int depth = static_cast<int>(stack.debug_records.size()) - stack.base_depth;
    if (depth > 0) {
        log_write(LogLevel::Error, build_end.file, build_end.line, build_end.func,
                  fmt::format("[ui-stack] LEAK: '{}' stack ended the frame {} level(s) too deep — "
                              "{} push(es) this frame had no matching pop. Build finished at "
                              "{}({}).",
                              name, depth, depth, loc_file(build_end), build_end.line));
        for (std::size_t i = static_cast<std::size_t>(stack.base_depth);
             i < stack.debug_records.size(); ++i) {
            const UiSrcLoc& r = stack.debug_records[i];
            log_write(LogLevel::Error, build_end.file, build_end.line, build_end.func,
                      fmt::format("[ui-stack]     unpopped ui_push at {}({}) in {}()", loc_file(r),
                                  r.line, loc_func(r)));
        }
        log_write(LogLevel::Error, build_end.file, build_end.line, build_end.func,
                  "[ui-stack]   fix: add the matching pop (a `defer` right after the push is the "
                  "safe pattern).");
    } else if (depth < 0) {
        log_write(LogLevel::Error, build_end.file, build_end.line, build_end.func,
                  fmt::format("[ui-stack] UNDERFLOW: '{}' stack was popped {} more time(s) than "
                              "pushed this frame. Build finished at {}({}).",
                              name, -depth, loc_file(build_end), build_end.line));
    }
}

// The template bodies live only in this file, so these lines emit the code that callers elsewhere
// link to. Only T matters here; stacks of the same type share one line, as instantiating a type
// twice is an error.
#define TF_UI_INSTANTIATE(name, T, def, sn, pp)                             \
    template void stack_set<T>(StyleStack<T>&, const T&, const UiSrcLoc&);  \
    template void stack_push<T>(StyleStack<T>&, const T&, const UiSrcLoc&); \
    template void stack_pop<T>(StyleStack<T>&, const UiSrcLoc&);            \
    template void stack_validate<T>(const char*, const StyleStack<T>&, const UiSrcLoc&);
// One instantiation per distinct type.
TF_UI_INSTANTIATE(parent, BoxPtr, 0, N, N)
TF_UI_INSTANTIATE(axis, Axis, 0, N, N)
TF_UI_INSTANTIATE(align, Align, 0, N, N)
TF_UI_INSTANTIATE(text_align, TextAlign, 0, N, N)
TF_UI_INSTANTIATE(f32, float, 0, N, N)
TF_UI_INSTANTIATE(size, BoxSize, 0, N, N)
TF_UI_INSTANTIATE(color, Vec4f, 0, N, N)
TF_UI_INSTANTIATE(i32, std::int32_t, 0, N, N)
TF_UI_INSTANTIATE(font, FontHandle, 0, N, N)
TF_UI_INSTANTIATE(flags, BoxFlags, 0, N, N)
#undef TF_UI_INSTANTIATE

void auto_pop_stacks() {
    UiStacks& s = ui_state.stacks;
    static const UiSrcLoc here{__builtin_FILE(), __builtin_LINE(), "auto_pop_stacks"};
    auto pop = [&](auto& stack) {
        if (stack.auto_pop) {
            stack_pop(stack, here);
            // stack_pop returns early on an empty stack without touching the flag, so it is
            // cleared here in either case.
            stack.auto_pop = false;
        }
    };
    // The flags stack is popped right after the sizes, as boxes read it with them.
    pop(s.parent);
    pop(s.layout_axis);
    pop(s.align_x);
    pop(s.align_y);
    pop(s.text_align);
    pop(s.fixed_x);
    pop(s.fixed_y);
    pop(s.fixed_width);
    pop(s.fixed_height);
    pop(s.max_width);
    pop(s.max_height);
    pop(s.pref_width);
    pop(s.pref_height);
    pop(s.flags);
    pop(s.background_color);
    pop(s.text_color);
    pop(s.font_size);
    pop(s.font);
    pop(s.font_weight);
    pop(s.rotation);
    pop(s.line_height_mult);
    pop(s.padding);
    pop(s.border_color);
    pop(s.border_thickness);
    pop(s.border_smoothness);
    pop(s.border_radius);
}

// Drops the free list along with the live nodes, since both point into frame memory. Clearing the
// records keeps their capacity, so later frames seldom allocate for them.
void ui_stacks_reset() {
    UiStacks& s = ui_state.stacks;
#define TF_UI_RESET(name, T, def, sn, pp) \
    s.name.debug_records.clear();         \
    s.name.base_depth = 0;                \
    s.name.top = &s.name.default_node;    \
    s.name.free = nullptr;                \
    s.name.auto_pop = false;              \
    s.name.default_node.next = nullptr;   \
    s.name.default_node.value = def;
    TF_UI_STACK_TABLE(TF_UI_RESET)
#undef TF_UI_RESET
    s.font_weight.default_node.value = default_font_weight;
}

// Whatever is on the stacks at this call counts as the base and is not reported as a leak, so it
// belongs after the build's own pushes and before widget code.
void ui_stacks_mark_base_depth() {
    UiStacks& s = ui_state.stacks;
#define TF_UI_MARK(name, T, def, sn, pp) \
    s.name.base_depth = static_cast<int>(s.name.debug_records.size());
    TF_UI_STACK_TABLE(TF_UI_MARK)
#undef TF_UI_MARK
}

// Reads the debug records, so it must run before ui_stacks_reset clears them.
void ui_stacks_validate(const UiSrcLoc& build_end) {
    UiStacks& s = ui_state.stacks;
#define TF_UI_VALIDATE(name, T, def, sn, pp) stack_validate(#name, s.name, build_end);
    TF_UI_STACK_TABLE(TF_UI_VALIDATE)
#undef TF_UI_VALIDATE
}

// The sn and pp columns of the stack table hold Y or N, and pasting that letter onto the macro
// name picks the variant that defines functions or the empty one. A row with N and Y gets ui_push_
// and ui_pop_ but no ui_set_next_.
#define TF_UI_DEF_SET_NEXT_Y(name, T)                \
    void ui_set_next_##name(T value, UiSrcLoc loc) { \
        stack_set(ui_state.stacks.name, value, loc); \
    }
#define TF_UI_DEF_SET_NEXT_N(name, T)
#define TF_UI_DEF_PUSH_Y(name, T)                     \
    void ui_push_##name(T value, UiSrcLoc loc) {      \
        stack_push(ui_state.stacks.name, value, loc); \
    }                                                 \
    void ui_pop_##name(UiSrcLoc loc) {                \
        stack_pop(ui_state.stacks.name, loc);         \
    }
#define TF_UI_DEF_PUSH_N(name, T)
#define TF_UI_DEF_STACK_PROCS(name, T, def, sn, pp) \
    TF_UI_DEF_SET_NEXT_##sn(name, T) TF_UI_DEF_PUSH_##pp(name, T)
TF_UI_STACK_TABLE(TF_UI_DEF_STACK_PROCS)
#undef TF_UI_DEF_STACK_PROCS

void push_parent(Box* box, UiSrcLoc loc) {
    stack_push(ui_state.stacks.parent, box, loc);
}

// Takes no location, so an extra pop is logged against this function and not its caller.
void pop_parent() {
    static const UiSrcLoc here{__builtin_FILE(), __builtin_LINE(), "pop_parent"};
    stack_pop(ui_state.stacks.parent, here);
}

Box* ui_top_parent() {
    return ui_state.stacks.parent.value();
}

void ui_padding(float left, float top, float right, float bottom, UiSrcLoc loc) {
    Box* b = ui_top_parent();
    if (!b) {
        log_write(LogLevel::Error, loc.file, loc.line, loc.func,
                  "ui_padding called outside ui_begin_build/ui_end_build scope");
        return;
    }
    // Adds to the parent's padding instead of setting it: calls with a left of 4 and then 2 widen
    // it by 6.
    b->padding[0] += left;
    b->padding[1] += top;
    b->padding[2] += right;
    b->padding[3] += bottom;
}

bool ui_has_next_pref_width() {
    return ui_state.stacks.pref_width.has_value();
}
bool ui_has_next_pref_height() {
    return ui_state.stacks.pref_height.has_value();
}
bool ui_has_next_align_x() {
    return ui_state.stacks.align_x.has_value();
}
bool ui_has_next_align_y() {
    return ui_state.stacks.align_y.has_value();
}

}  // namespace quarn

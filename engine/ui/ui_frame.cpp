// The frame protocol: ui_init, ui_begin_build (input -> interaction state, stacks, roots),
// ui_end_build (layout, navigation, hit lists, redraw detection), signals, the input list,
// the text input registry and the hooks the platform calls.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/startup_marks.h"
#include "engine/gpu/shader.h"
#include "engine/platform/os.h"
#include "engine/platform/os_backend.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw_gl.h"

using tf::LogLevel;
namespace quarn {

namespace {

constexpr std::uint32_t LEFT_BIT = mouse_button_bit(MouseButton::LEFT);

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t k) {
    for (std::uint32_t x : v) {
        if (x == k) return true;
    }
    return false;
}

// Moves a child of the root to the end of its children.
void move_to_end(Box* parent, Box* child) {
    if (!parent || !child || child->parent != parent || parent->last == child) return;
    if (child->prev) {
        child->prev->next = child->next;
    } else {
        parent->first = child->next;
    }
    if (child->next) child->next->prev = child->prev;
    child->prev = parent->last;
    child->next = nullptr;
    parent->last->next = child;
    parent->last = child;
}

bool any_key_event(std::initializer_list<Scancode> codes) {
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind != UiInputEventKind::Key) continue;
        for (Scancode s : codes) {
            if (e.scancode == s) return true;
        }
    }
    return false;
}

// A press of one of the keys with no Ctrl, Alt or Win held: Ctrl+Enter is a shortcut (it
// sends), not a press of the focused button.
bool any_plain_key_event(std::initializer_list<Scancode> codes) {
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind != UiInputEventKind::Key ||
            any(e.modifiers & (MODIFIERS_CTRL | MODIFIERS_ALT | MODIFIERS_META))) {
            continue;
        }
        for (Scancode s : codes) {
            if (e.scancode == s) return true;
        }
    }
    return false;
}

bool any_keycode_event(Keycode k) {
    for (const UiInputEvent& e : ui_state.input_events) {
        if (e.kind == UiInputEventKind::Key && e.keycode == k) return true;
    }
    return false;
}

// The clickable under the pointer. While a press is on a box (held, or let go in this frame),
// a clickable nested in it counts as the pressed box: one that appeared under the press (a
// close button shown while its tab is hovered) takes neither the release nor the hover, so
// the press ends where it began, as the user saw it, and the box does not flicker.
std::uint32_t pointer_target(Vec2f point) {
    UiState& u = ui_state;
    const std::uint32_t hit = clickable_target_at_point(point);
    if (u.active_key == 0 || hit == u.active_key) return hit;
    const auto it = std::find(u.hovered_keys.begin(), u.hovered_keys.end(), u.active_key);
    if (it == u.hovered_keys.end()) return hit;
    u.hovered_keys.erase(u.hovered_keys.begin(), it + 1);
    return u.active_key;
}

std::unique_ptr<GlUiRenderer> g_gl_renderer;

}  // namespace

void ui_restore_saved_focus() {
    UiState& u = ui_state;
    std::uint32_t key = u.saved_focus_key;
    bool visible = u.saved_focus_visible;
    const std::uint32_t text = u.saved_text_focus_id;
    u.saved_focus_key = 0;
    u.saved_focus_visible = false;
    u.saved_text_focus_id = 0;
    if (key != 0) {
        u.focus_key = key;
        u.focus_visible = visible;
        request_redraw();
    }
    // The field that had the caret takes it back when it is next built (its box becomes the
    // keyboard focus then); one that is gone by then drops it.
    if (text != 0) ui_focus_text_input(text);
}

void ui_popup_focus_back() {
    UiState& u = ui_state;
    if (u.active_dialog_id == 0) {
        ui_restore_saved_focus();
        return;
    }
    const std::uint32_t key = u.popup_saved_focus_key;
    const bool visible = u.popup_saved_focus_visible;
    u.popup_saved_focus_key = 0;
    u.popup_saved_focus_visible = false;
    if (key != 0) {
        u.focus_key = key;
        u.focus_visible = visible;
        request_redraw();
    }
}

bool ui_init(const UiInitOptions& options) {
    UiState& u = ui_state;
    u.initialised = false;
    // The frame arenas: without them nothing below can work.
    if (!u.frame_arenas[0].init(options.arena_block_size) ||
        !u.frame_arenas[1].init(options.arena_block_size)) {
        u.frame_arenas[0].release();
        u.frame_arenas[1].release();
        log(LogLevel::Error, "Failed to allocate memory for UI");
        return false;
    }
    u.frame_counter = 0;
    u.last_tree_hash = 0;
    u.has_built = false;
    // Lists with their initial room.
    u.draw.commands.reserve(32);
    u.draw.current.instances.reserve(128);
    u.clickables.reserve(64);
    u.clickables_building.reserve(64);
    u.hoverables.reserve(16);
    u.hoverables_building.reserve(16);
    u.scroll_targets.reserve(32);
    u.scroll_targets_building.reserve(32);
    u.clicked_keys.reserve(16);
    u.hovered_keys.reserve(8);
    u.input_events.reserve(16);
    u.shortcuts.scopes.reserve(8);
    // Scrolling and the focus ring's colour.
    u.scroll_step = 40;
    u.draw.focus_ring_color = {0.086f, 0.729f, 0.643f, 1.0f};
    ui_stacks_reset();
    // The UI program and the instanced-rectangle renderer, when there is a GL context.
    if (OsBackend* b = os_backend(); b && b->has_gl() && !options.headless) {
        g_gl_renderer = std::make_unique<GlUiRenderer>();
        if (!g_gl_renderer->init()) {
            g_gl_renderer.reset();
            log(LogLevel::Error, "Failed to set up the UI renderer");
            return false;
        }
        ui_set_renderer(g_gl_renderer.get());
        tf::startup_mark("UI renderer");
    }
    // The text engine.
    if (UiTextEngine* te = ui_text_engine(); te && !te->initialised() && !te->init()) return false;
    tf::startup_mark("text engine");
    u.initialised = true;
    return true;
}

void ui_shutdown() {
    UiState& u = ui_state;
    ui_clear_text_input_events();
    u.text_input_states.clear();
    u.draw.commands = {};
    u.draw.command_count = 0;
    u.draw.current = DrawCommand{};
    u.draw.occluded = {};
    u.draw.reported_textures = {};
    if (u.draw.renderer == g_gl_renderer.get()) ui_set_renderer(nullptr);
    g_gl_renderer.reset();
    shader_list_free();
    u.clickables = {};
    u.clickables_building = {};
    u.hoverables = {};
    u.hoverables_building = {};
    u.scroll_targets = {};
    u.scroll_targets_building = {};
    u.box_rects = {};
    u.box_rects_building = {};
    u.hovered_keys = {};
    u.clicked_keys = {};
    u.scroll_offsets = {};
    u.keep_in_view = {};
    u.keep_whole = {};
    u.kept_whole = {};
    u.scroll_room = {};
    u.scrollbars = {};
    u.tooltips = {};
    u.scrollbar_grab_offset = 0;
    u.divider_drag = {0, 0};
    u.popup_anchor = {0, 0};
    u.text_input_companion_area = {};
    u.input_events = {};
    u.anim = {};
    u.shortcuts = {};
    u.root_box = u.tooltip_root = u.popup_root = u.dialog_root = u.notice_root = nullptr;
    // Interaction and focus state refer to keys of this run only.
    u.hot_key = u.active_key = 0;
    u.focus_key = u.saved_focus_key = u.saved_text_focus_id = u.popup_saved_focus_key = 0;
    u.focus_visible = u.saved_focus_visible = u.popup_saved_focus_visible = false;
    u.text_focus_id = u.focus_request = u.select_all_request = 0;
    u.paste_waiting_id = u.paste_ready_id = 0;
    u.paste_ready_text = {};
    u.input_after_opener = {};
    u.press_gesture = u.last_press_gesture = 0;
    u.dialog_opened_gesture = 0;
    u.input_behind_paste = {};
    u.paste_forfeited = u.paste_drop_told = false;
    u.open_popup_id = u.active_dialog_id = u.dialog_backdrop_key = u.click_catcher_key = 0;
    u.drag_state = DragState{};
    u.building = false;
    u.initialised = false;
}

void ui_record_input_event(UiInputEvent&& event) {
    if (event.kind == UiInputEventKind::Text && event.text.empty()) return;
    ui_state.input_events.push_back(std::move(event));
}

void ui_clear_text_input_events() {
    ui_state.input_events.clear();
}

void ui_input_spent_by_opener() {
    UiState& u = ui_state;
    if (!u.building) return;
    // Activation keys were commands only when no text widget took the keys.
    const bool activation_keys_command = u.activation_key_pressed;
    u.activation_key_pressed = false;
    auto is_command = [&](const UiInputEvent& e) {
        if (e.kind != UiInputEventKind::Key || any(modifier_of_keycode(e.keycode))) return false;
        if (any(e.modifiers & (MODIFIERS_CTRL | MODIFIERS_ALT | MODIFIERS_META))) return true;
        switch (e.scancode) {
            case Scancode::ENTER:
            case Scancode::KP_ENTER:
            case Scancode::ENTER_2:
                return true;
            case Scancode::SPACE:
            case Scancode::KP_SPACE:
                return activation_keys_command;
            default:
                return false;
        }
    };
    std::vector<UiInputEvent>& events = u.input_events;
    std::size_t after = 0;  // the first event typed after the opening key
    for (std::size_t i = events.size(); i-- > 0;) {
        if (!is_command(events[i])) continue;
        after = i + 1;
        // Space's blank comes right after it.
        const bool space =
            events[i].scancode == Scancode::SPACE || events[i].scancode == Scancode::KP_SPACE;
        if (space && after < events.size() && events[after].kind == UiInputEventKind::Text) ++after;
        break;
    }
    // Opened by a click or by a program step: every key of the frame came before it.
    if (after == 0) after = events.size();
    u.input_after_opener.insert(u.input_after_opener.end(),
                                std::make_move_iterator(events.begin() + after),
                                std::make_move_iterator(events.end()));
    events.clear();
}

void ui_begin_build() {
    UiState& u = ui_state;
    if (!u.initialised) {
        log(LogLevel::Error, "ui_begin_build called before a successful ui_init");
        return;
    }
    // The text engine's frame-start upkeep comes before anything of this frame is measured,
    // and runs whether or not the frame is drawn.
    if (UiTextEngine* te = ui_text_engine(); te && te->initialised()) te->begin_frame();
    const InputState& in = engine.input;
    std::int64_t now = engine_clock_ns();
    u.dt = u.has_built ? static_cast<float>(static_cast<double>(now - u.last_build_ns) / 1e9) : 0;
    if (u.dt < 0) u.dt = 0;
    u.last_build_ns = now;
    u.has_built = true;
    u.window_size = engine.window_size;
    u.mouse_position = in.mouse_position;
    // Typed after the key that opened a dialog in the last build: before what waited since
    // and this frame's keys.
    if (!u.input_after_opener.empty()) {
        u.input_behind_paste.insert(u.input_behind_paste.begin(),
                                    std::make_move_iterator(u.input_after_opener.begin()),
                                    std::make_move_iterator(u.input_after_opener.end()));
        u.input_after_opener.clear();
    }

    // A paste's late text, and the keys that wait behind a paste.
    ui_paste_begin_build();
    // What the last frame's input left behind.
    u.clicked_keys.clear();
    u.text_focus_changed = false;
    u.activation_key_pressed = false;
    u.tab_captured = false;
    u.focus_box = nullptr;
    u.nav_confine_box = u.nav_confine_back = u.nav_enter_box = nullptr;
    u.nav_confine_popup = u.nav_enter_popup = u.nav_prefer_key = 0;
    // Activation keys click the focused box only while no text widget takes the keys.
    if (u.text_focus_id == 0) {
        u.activation_key_pressed =
            any_plain_key_event({Scancode::ENTER, Scancode::SPACE, Scancode::KP_ENTER,
                                 Scancode::KP_SPACE, Scancode::ENTER_2});
    }
    // Every frame starts with the arrow cursor, no hovered box's cursor and no clip.
    engine.cursor_kind = CursorKind::ARROW;
    u.hover_cursor = CursorKind::ARROW;
    u.hover_cursor_depth = -1;
    u.draw.scissor_enabled = false;
    u.draw.scissor = {};
    // The hot box: the clickable under the pointer.
    u.hot_key = pointer_target(u.mouse_position);
    // The wheel; Shift turns a vertical turn into a horizontal one.
    Vec2f wheel = in.mouse_wheel;
    if (wheel[0] == 0 && (in.keys_held.get(static_cast<std::int64_t>(Scancode::LEFT_SHIFT)) ||
                          in.keys_held.get(static_cast<std::int64_t>(Scancode::RIGHT_SHIFT)))) {
        wheel = {wheel[1], 0};
    }
    for (int axis = 0; axis < 2; ++axis) {
        if (wheel[axis] == 0) continue;
        std::uint32_t target = ui_scroll_target_at_point(u.mouse_position, axis, wheel[axis]);
        if (target == 0) continue;
        Vec2f stored{0, 0};
        if (auto it = u.scroll_offsets.find(target); it != u.scroll_offsets.end())
            stored = it->second;
        float off = stored[axis] - wheel[axis] * u.scroll_step;
        stored[axis] = off > 0 ? off : 0;
        u.scroll_offsets[target] = stored;
    }
    // While a press is held on one box, no other box is hot or hovered.
    const bool held = (in.mouse_buttons_held & LEFT_BIT) != 0;
    const bool pressed = (in.mouse_buttons_pressed & LEFT_BIT) != 0;
    const bool released = (in.mouse_buttons_released & LEFT_BIT) != 0;
    if (pressed) {
        u.active_key = u.hot_key;
        if (in.left_press_clicks <= 1) ++u.press_gesture;
        u.last_press_gesture = u.press_gesture;
    }
    if (u.active_key != 0 && held && u.hot_key != u.active_key) {
        u.hot_key = 0;
        u.hovered_keys.clear();
    }
    // A release over the pressed box clicks it.
    if (released && u.active_key != 0 && u.active_key == u.hot_key) {
        u.clicked_keys.push_back(u.active_key);
        request_redraw();
    }
    if (released || !held) u.active_key = 0;
    // Drag and drop.
    DragState& d = u.drag_state;
    if (d.clear_pending) {
        d = DragState{};
    } else {
        d.dropped = false;
        // A press that went past the threshold drags, also when its release came in the same
        // frame as the moves (a busy frame, a quick hand): the drag then drops at once, where
        // the pointer let go (the moves after a release wait for the next frame).
        if (d.phase == 1) {
            float dist = std::fabs(u.mouse_position[0] - d.start_position[0]) +
                         std::fabs(u.mouse_position[1] - d.start_position[1]);
            if (dist > d.threshold) d.phase = 2;
        }
        if (d.phase == 2 && !held) {
            d.dropped = true;
            d.clear_pending = true;
            request_redraw();
        } else if (d.phase == 1 && !held) {
            d = DragState{};
        }
    }
    u.press_in_dialog_opener =
        pressed && u.active_dialog_id != 0 && u.last_press_gesture <= u.dialog_opened_gesture;
    // Popups and dialogs close on a click outside them or on Escape.
    const bool esc_keycode = any_keycode_event(Keycode::ESCAPE);
    const bool esc_scancode = any_key_event({Scancode::ESCAPE});
    const bool was_open = u.open_popup_id != 0 || u.active_dialog_id != 0;
    // A click on the backdrop counts only when its press began after the dialog opened.
    const bool dialog_outside_click = u.dialog_backdrop_key != 0 &&
                                      contains(u.clicked_keys, u.dialog_backdrop_key) &&
                                      u.last_press_gesture > u.dialog_opened_gesture;
    // Escape gives the focus back to what opened the popup or the dialog, as every other way
    // of closing them does.
    if (u.open_popup_id != 0) {
        if ((u.click_catcher_key != 0 && contains(u.clicked_keys, u.click_catcher_key)) ||
            esc_keycode) {
            u.open_popup_id = 0;
            ui_popup_focus_back();
        }
    }
    if (u.active_dialog_id != 0) {
        if (dialog_outside_click || esc_keycode) {
            u.active_dialog_id = 0;
            if (u.open_popup_id == 0) ui_restore_saved_focus();
        }
    }
    if (esc_scancode) {
        if (u.open_popup_id != 0) {
            u.open_popup_id = 0;
            ui_popup_focus_back();
        } else if (u.active_dialog_id != 0) {
            u.active_dialog_id = 0;
            ui_restore_saved_focus();
        }
    }
    // An Escape that closed a popup or a dialog is spent: the field given the focus back
    // does not give it up again for it.
    if (was_open && (esc_keycode || esc_scancode)) {
        std::erase_if(u.input_events, [](const UiInputEvent& e) {
            return e.kind == UiInputEventKind::Key &&
                   (e.keycode == Keycode::ESCAPE || e.scancode == Scancode::ESCAPE);
        });
    }
    ui_stacks_reset();
    // The root and the four layers.
    ui_set_next_fixed_width(u.window_size[0]);
    ui_set_next_fixed_height(u.window_size[1]);
    ui_set_next_layout_axis(Axis::X);
    u.root_box = ui_create_box_with_id({}, ROOT_BOX_ID);
    push_parent(u.root_box);
    const BoxFlags layer = Flag::FloatingX | Flag::FloatingY;
    ui_set_next_flags(layer);
    u.tooltip_root = ui_create_box_with_id({}, TOOLTIP_ROOT_ID);
    ui_set_next_flags(layer);
    u.popup_root = ui_create_box_with_id({}, POPUP_ROOT_ID);
    ui_set_next_flags(layer);
    u.notice_root = ui_create_box_with_id({}, NOTICE_ROOT_ID);
    ui_set_next_flags(layer);
    u.dialog_root = ui_create_box_with_id({}, DIALOG_ROOT_ID);
    // The click catcher lies below any popup content.
    if (u.open_popup_id != 0) {
        pop_parent();
        push_parent(u.popup_root);
        ui_set_next_flags(Flag::MouseClickable | Flag::BlocksScrollBelow | Flag::FloatingX |
                          Flag::FloatingY);
        ui_set_next_fixed_x(0);
        ui_set_next_fixed_y(0);
        ui_set_next_fixed_width(u.window_size[0]);
        ui_set_next_fixed_height(u.window_size[1]);
        u.click_catcher_key = ui_create_box_with_id({}, CLICK_CATCHER_ID)->key;
        pop_parent();
        push_parent(u.root_box);
    }
    // Widgets push above this depth; the end of the build checks that they popped.
    ui_stacks_mark_base_depth();
    u.keep_in_view.clear();
    u.keep_whole.clear();
    u.building = true;
}

void ui_end_build(UiSrcLoc loc) {
    UiState& u = ui_state;
    if (!u.initialised || !u.building) {
        log(LogLevel::Error, "ui_end_build called outside ui_begin_build/ui_end_build scope");
        return;
    }
    u.building = false;
    ui_stacks_validate(loc);
    // The cursor of the innermost hovered box that asks for one.
    if (u.hover_cursor_depth >= 0) engine.cursor_kind = u.hover_cursor;
    // The layers go last, so they are laid out, hit-tested and painted above the rest.
    move_to_end(u.root_box, u.dialog_root);
    move_to_end(u.root_box, u.notice_root);
    move_to_end(u.root_box, u.popup_root);
    move_to_end(u.root_box, u.tooltip_root);
    // Layout, navigation and the hit lists of the next frame.
    ui_layout_root(u.root_box);
    // The rows of this layout are those the scrolls that follow the focus keep whole, until
    // the next one.
    std::swap(u.kept_whole, u.keep_whole);
    u.keep_whole.clear();
    ui_apply_keep_in_view();
    ui_nav_update();
    ui_rebuild_hit_lists(u.root_box);
    // A change of the box under the pointer needs one more frame.
    std::uint32_t hot = pointer_target(u.mouse_position);
    if (u.active_key != 0 && (engine.input.mouse_buttons_held & LEFT_BIT) && hot != u.active_key) {
        hot = 0;
    }
    if (hot != u.hot_key) request_redraw();
    // Redraw detection.
    std::uint32_t hash = ui_box_tree_hash(u.root_box, 0);
    if (hash != u.last_tree_hash) {
        if (!engine.drawing_this_frame) frame_clear();
        request_redraw();
    }
    u.last_tree_hash = hash;
    // The text focus does not outlive its widget.
    if (u.text_focus_id != 0 && !u.text_focus_changed) u.text_focus_id = 0;
    ui_paste_end_build();
    u.focus_request = 0;
    ui_clear_text_input_events();
    ui_anim_prune();
    // The next frame builds into the other arena.
    ++u.frame_counter;
    ui_frame_arena().reset();
}

void ui_draw() {
    // A minimised window has a zero side: there is nothing to draw into.
    if (!engine.drawing_this_frame || !window_drawable()) return;
    ui_state.projection = engine.projection;
    ui_draw_build_commands();
    ui_draw_replay(ui_state.projection.data());
}

Signal ui_signal_from_box(Box* box) {
    Signal s;
    if (!box) return s;
    UiState& u = ui_state;
    s.box = box;
    const std::uint32_t k = box->key;
    auto set = [&](SignalFlag f) {
        s.flags |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(f));
    };
    if (k == u.hot_key || contains(u.hovered_keys, k)) {
        set(SignalFlag::Hovering);
        set(SignalFlag::MouseOver);
    }
    if (k == u.active_key) {
        if (engine.input.mouse_buttons_pressed & LEFT_BIT) {
            set(SignalFlag::Pressed);
            set(SignalFlag::Active);
        } else if (engine.input.mouse_buttons_held & LEFT_BIT) {
            set(SignalFlag::Active);
        }
    }
    const bool clicked = contains(u.clicked_keys, k);
    if (clicked) {
        set(SignalFlag::Released);
        set(SignalFlag::Clicked);
    }
    if (box->flags.has(Flag::KeyboardClickable) && k != 0) {
        if (u.activation_key_pressed && k == u.focus_key) {
            set(SignalFlag::Pressed);
            set(SignalFlag::Released);
            set(SignalFlag::Clicked);
        }
        if (clicked) {
            u.focus_key = k;
            u.focus_visible = false;
        }
    }
    return s;
}

void ui_box_set_hover_cursor(Box* box, CursorKind kind) {
    if (!box) return;
    box->has_hover_cursor = true;
    box->hover_cursor = kind;
    UiState& u = ui_state;
    const std::uint32_t k = box->key;
    // Nothing hovers while no box is hot.
    if (u.hot_key == 0 || (k != u.hot_key && !contains(u.hovered_keys, k))) return;
    // The hovered boxes are the hot box and its chain of ancestors: the deepest one wins, and
    // of equal depths the later call.
    int depth = 0;
    for (const Box* p = box->parent; p; p = p->parent) ++depth;
    if (depth >= u.hover_cursor_depth) {
        u.hover_cursor = kind;
        u.hover_cursor_depth = depth;
    }
}

void ui_text_focus_confirm(std::uint32_t id) {
    UiState& u = ui_state;
    if (id != 0 && u.text_focus_id == id) u.text_focus_changed = true;
}

void ui_focus_text_input(std::uint32_t id, bool select_all) {
    UiState& u = ui_state;
    if (u.text_focus_id != id) {
        u.text_focus_id = id;
        u.text_focus_changed = id != 0;
    }
    u.focus_request = id;
    if (select_all) u.select_all_request = id;
    request_redraw();
}

TextInputState* ui_text_input_state_from_id(std::uint32_t id, std::string* buffer) {
    auto& states = ui_state.text_input_states;
    if (auto it = states.find(id); it != states.end()) return it->second.get();
    auto state = std::make_unique<TextInputState>();
    TextEditState& e = state->edit;
    e.undo_timeout = TEXT_EDIT_UNDO_TIMEOUT_NS;
    e.set_clipboard = backend_clipboard_copy;
    e.get_clipboard = backend_clipboard_paste;
    e.builder = buffer;
    e.selection[0] = buffer ? static_cast<int>(buffer->size()) : 0;
    e.selection[1] = 0;
    state->caret_reset_ns = engine_clock_ns();
    state->caret_phase = 0;
    TextInputState* raw = state.get();
    states.emplace(id, std::move(state));
    return raw;
}

TextInputState* ui_text_input_state_find(std::uint32_t id) {
    auto& states = ui_state.text_input_states;
    auto it = states.find(id);
    return it == states.end() ? nullptr : it->second.get();
}

UiPlatformHooks ui_platform_hooks() {
    UiPlatformHooks h;
    h.record_input_event = [](UiInputEvent&& e) { ui_record_input_event(std::move(e)); };
    h.clickable_target_at_point = [](Vec2f p) { return clickable_target_at_point(p); };
    h.hover_target_at_point = [](Vec2f p) { return hover_target_at_point(p); };
    h.focused_caret_reset_time = [](std::int64_t* reset_ns) {
        if (ui_state.text_focus_id == 0) return false;
        TextInputState* s = ui_text_input_state_find(ui_state.text_focus_id);
        if (!s) return false;
        *reset_ns = s->caret_reset_ns;
        return true;
    };
    h.ui_init = [] { return ui_init(); };
    return h;
}

}  // namespace quarn

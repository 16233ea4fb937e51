// The Quarn UI core: an immediate-mode box tree rebuilt every frame between ui_begin_build
// and ui_end_build, laid out per axis, hit-tested, navigated and drawn only when it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/platform/os.h"
#include "engine/ui/ui_anim.h"
#include "engine/ui/ui_arena.h"
#include "engine/ui/ui_draw.h"
#include "engine/ui/ui_nav.h"
#include "engine/ui/ui_shortcut.h"
#include "engine/ui/ui_stacks.h"
#include "engine/ui/ui_text_hooks.h"
#include "engine/ui/ui_text_input.h"
#include "engine/ui/ui_types.h"

namespace quarn {

// Ids of the boxes every frame begins with.
inline constexpr std::uint32_t ROOT_BOX_ID = 0x034910B7u;
inline constexpr std::uint32_t TOOLTIP_ROOT_ID = 0x034910B8u;
inline constexpr std::uint32_t POPUP_ROOT_ID = 0x034910B9u;
inline constexpr std::uint32_t CLICK_CATCHER_ID = 0x034910BAu;
inline constexpr std::uint32_t DIALOG_ROOT_ID = 0x034910BBu;
inline constexpr std::uint32_t NOTICE_ROOT_ID = 0x034910BCu;

// The engine's drag-and-drop record. The application arms it on a press (phase 1, source
// key, kind, payload, start position, threshold); ui_begin_build advances it.
struct DragState {
    int phase = 0;  // 0 idle, 1 pressed, 2 dragging
    std::uint32_t source_key = 0;
    std::uint32_t kind = 0;
    void* payload = nullptr;
    Vec2f start_position{};
    float threshold = 0;
    bool dropped = false;        // the drag ended this frame
    bool clear_pending = false;  // clear the record at the next ui_begin_build
};

// Geometry of a scrollbar, measured when it is drawn and used by the next frame's drag; all 0
// when its target cannot scroll.
struct ScrollbarGeometry {
    float track_start = 0;  // the bar's top (vertical) or left (horizontal) edge
    float track_length = 0;
    float thumb_length = 0;
    float max_scroll = 0;  // the target's largest scroll offset on the bar's axis
};

// When a tooltip's owner began asking for it without a break.
struct TooltipHoverState {
    std::int64_t hover_start_ns = 0;  // engine clock
    std::uint64_t last_frame = 0;     // frame_counter of the last build that asked
};

// A box that belongs to a text input although it lies outside it (its dropdown of
// suggestions): while that input has the text focus, a press inside the rect keeps it.
struct TextInputCompanionArea {
    std::uint32_t owner = 0;  // text-input id; 0 = none
    Rect rect{};
};

// One UI state, owned by the main thread.
struct UiState {
    bool initialised = false;
    bool building = false;  // between ui_begin_build and ui_end_build
    FrameArena frame_arenas[2];
    std::uint64_t frame_counter = 0;
    std::uint32_t last_tree_hash = 0;

    Box* root_box = nullptr;
    Box* tooltip_root = nullptr;
    Box* popup_root = nullptr;
    Box* dialog_root = nullptr;
    // Short messages to the user: above the dialog layer and its backdrop (a message must be
    // readable while a dialog is open), below popups and tooltips.
    Box* notice_root = nullptr;
    std::uint32_t click_catcher_key = 0;
    std::uint32_t open_popup_id = 0;
    std::uint32_t active_dialog_id = 0;
    std::uint32_t dialog_backdrop_key = 0;
    // Press gestures: a count of the left presses that began one (the later presses of a
    // double or triple click continue the first's), the gesture of the last press, and the
    // count when the open dialog opened. A click on its backdrop closes it only when its
    // press began a gesture after it opened: the second click of a double click that opened
    // the dialog does not close it again.
    std::uint64_t press_gesture = 0;
    std::uint64_t last_press_gesture = 0;
    std::uint64_t dialog_opened_gesture = 0;
    // This build's press continues the gesture that opened the open dialog (the second press
    // of the double click that opened it): it takes no focus from the dialog's field.
    bool press_in_dialog_opener = false;

    // Interaction.
    std::uint32_t hot_key = 0;
    std::vector<std::uint32_t> hovered_keys;
    std::uint32_t active_key = 0;
    std::vector<std::uint32_t> clicked_keys;
    bool activation_key_pressed = false;
    // The hover cursor of the innermost hot or hovered box of this build that has one
    // (depth -1: none yet); ui_end_build applies it.
    CursorKind hover_cursor = CursorKind::ARROW;
    int hover_cursor_depth = -1;

    // Focus.
    std::uint32_t focus_key = 0;
    bool focus_visible = false;
    std::uint32_t saved_focus_key = 0;
    bool saved_focus_visible = false;
    // The text input that had the text focus then: it takes it back when the focus is put back.
    std::uint32_t saved_text_focus_id = 0;
    // The keyboard focus inside a dialog when a popup opened over it (a dropdown's list): put
    // back when the popup closes, the dialog's own slot staying as it was.
    std::uint32_t popup_saved_focus_key = 0;
    bool popup_saved_focus_visible = false;
    std::uint32_t text_focus_id = 0;
    bool text_focus_changed = false;
    std::uint32_t focus_request = 0;
    std::uint32_t select_all_request = 0;
    bool tab_captured = false;
    Box* focus_box = nullptr;
    // The box the keyboard stays in while the focus is on one of its targets
    // (ui_nav_confine), the box an arrow key away from it gives the focus back to, and the
    // popup that was open when they were drawn: they hold only while that popup stays open.
    Box* nav_confine_box = nullptr;
    Box* nav_confine_back = nullptr;
    std::uint32_t nav_confine_popup = 0;
    // The box whose first target takes the focus in this build (ui_nav_enter), and the popup
    // open then.
    Box* nav_enter_box = nullptr;
    std::uint32_t nav_enter_popup = 0;
    // The target that takes the focus when a popup or dialog layer is entered, in place of
    // its first (ui_nav_prefer): the current choice of a list; 0 for none.
    std::uint32_t nav_prefer_key = 0;
    // A paste whose clipboard owner has not answered yet: the text widget that asked (0:
    // none), and the text that came for it in this build (while `paste_ready_id` is set).
    std::uint32_t paste_waiting_id = 0;
    std::uint32_t paste_ready_id = 0;
    std::string paste_ready_text;
    // Keys and typed text that wait for a later frame: those after a paste key (one frame,
    // as long as the paste waits for its clipboard's owner, and the frame its text lands
    // in), so that they act after the pasted text; and those after a command key, which has
    // a frame of its own (ui_paste_begin_build hands them out as the event pump would).
    std::vector<UiInputEvent> input_behind_paste;
    // The waiting paste's field lost the focus: later keys no longer wait behind it; and
    // the user was already told that it and the keys behind it were dropped.
    bool paste_forfeited = false;
    bool paste_drop_told = false;

    // Scrolling.
    std::unordered_map<std::uint32_t, Vec2f> scroll_offsets;
    float scroll_step = 40;
    // Rows of boxes built this frame that their scrolling ancestors are to show (a text
    // area's caret line): ui_keep_in_view, applied right after the frame's layout.
    struct KeepInView {
        Box* box;
        float y0, y1;  // from the box's top
        bool clear_padding;
    };
    std::vector<KeepInView> keep_in_view;
    // Rows built this frame that a scroll following the focus keeps whole (ui_keep_whole:
    // `edges`, at both edges of the view; ui_keep_whole_with_focus: while the focus is in
    // them), and those of the frame laid out last, which the scrolls read: the caret's and the
    // focus move's at the end of that frame, a screen's own in the next build.
    struct KeptRow {
        Box* box;
        bool edges;
    };
    std::vector<KeptRow> keep_whole;
    std::vector<KeptRow> kept_whole;
    // Room below the content of a scroll area (by its key), added so that such a scroll can
    // take a whole row out of view near the content's end; dropped once the offset no longer
    // needs it.
    std::unordered_map<std::uint32_t, float> scroll_room;
    // Scrollbar geometry by the scrollbar box's key, and tooltip timers by tooltip id; kept
    // across frames until ui_shutdown.
    std::unordered_map<std::uint32_t, ScrollbarGeometry> scrollbars;
    std::unordered_map<std::uint32_t, TooltipHoverState> tooltips;

    DragState drag_state;
    UiStacks stacks;

    // Key presses and typed text of the frame, cleared by ui_end_build.
    std::vector<UiInputEvent> input_events;
    // What was typed after the key that opened a dialog, in that key's frame: a dialog takes
    // nothing of the frame that opened it, so this waits for the next build.
    std::vector<UiInputEvent> input_after_opener;
    // Per-widget editing states, kept until ui_shutdown.
    std::unordered_map<std::uint32_t, std::unique_ptr<TextInputState>> text_input_states;

    // The engine-clock time of the last build's start and the delta to it, in seconds
    // (0 in the first frame).
    std::int64_t last_build_ns = 0;
    bool has_built = false;
    float dt = 0;
    Vec2f mouse_position{-1, -1};

    UiAnimState anim;
    UiShortcutState shortcuts;
    std::vector<NavTarget> nav_targets;

    // Hit testing: the lists of the last layout and the ones being built.
    std::vector<ClickableTarget> clickables, clickables_building;
    std::vector<HoverTarget> hoverables, hoverables_building;
    std::vector<ScrollTarget> scroll_targets, scroll_targets_building;
    // Every laid-out box's rect by key, of the last layout and of the one being collected:
    // ui_box_rect_by_key answers from it in constant time.
    std::unordered_map<std::uint32_t, Rect> box_rects, box_rects_building;

    UiDrawState draw;

    // The window size the frame is built for (copied from the engine by ui_begin_build) and
    // the projection it is drawn with.
    Vec2f window_size{0, 0};
    std::array<float, 16> projection{};

    // Widget state kept across frames (engine/widgets), freed by ui_shutdown.
    float scrollbar_grab_offset = 0;  // where in the thumb the pointer took hold
    Vec2f divider_drag{0, 0};         // pointer coordinate and dragged value at the press
    Vec2f popup_anchor{0, 0};         // pointer position when the open popup was opened
    TextInputCompanionArea text_input_companion_area;

    // Scratch storage reused across frames.
    std::vector<Rect> scratch_rects;
};

extern UiState ui_state;

struct UiInitOptions {
    // Smallest block of each frame arena (tests ask for an impossible size to see the
    // failure path).
    std::size_t arena_block_size = FrameArena::MIN_BLOCK;
    // No GL renderer even when the backend has a context.
    bool headless = false;
};

// Sets the UI up once, after the GL context exists. False after logging the reason; the
// caller must then stop start-up.
bool ui_init(const UiInitOptions& options = {});
// Frees the UI's storage at exit (the frame arenas stay mapped).
void ui_shutdown();

// The frame protocol.
void ui_begin_build();
void ui_end_build(UiSrcLoc loc = {});
// Draws the frame when the drawing flag is set.
void ui_draw();
// Appends a key press or a non-empty text event of this frame (called by the event pump).
void ui_record_input_event(UiInputEvent&& event);
void ui_clear_text_input_events();
// Called when a dialog opens or a popup closes during a build: what takes the keys now (the
// dialog, or the field given the focus back) takes no key or text of this frame. The keys up
// to and including the one that did it (the frame's last chord or activation key) are spent;
// what was typed after that key waits for the next build.
void ui_input_spent_by_opener();
// Puts back the keyboard focus saved when a popup or dialog opened (when one was saved), and
// the text focus to the input that had it then, and empties the saved slot.
void ui_restore_saved_focus();
// A popup closed: the focus goes back to where it was when the popup opened (inside the open
// dialog, or where the saved slot names when no dialog is open).
void ui_popup_focus_back();
// What the user did to a box, from the interaction state of this build.
Signal ui_signal_from_box(Box* box);
// The mouse cursor shown while the box is hot or hovered (when its signal is hovering()). The
// end of the build applies the cursor of the innermost such box under the pointer, over any
// cursor the build set by hand; with none under the pointer the hand-set one stays.
void ui_box_set_hover_cursor(Box* box, CursorKind kind);

// Called by the text widget `id` while it is built and holds the text focus: the focus stays
// with it past this build's end (a text focus no widget confirms is dropped there).
void ui_text_focus_confirm(std::uint32_t id);
// Ctrl+V in the text widget `id`: true with the clipboard's text when it is there now.
// Otherwise nothing is pasted now; when the clipboard's owner answers later, the text lands
// in this widget through ui_text_input_take_late_paste, if the widget still holds the text
// focus then; if not, it is dropped and the drop reported as a clipboard problem (a Ctrl+V
// in another field while it waits moves it to that field). The frame never waits for the
// owner; the keys typed after the paste do.
bool ui_text_input_paste(std::uint32_t id, std::string* text);
// The text of an earlier paste of `id` that came in this frame, once; the widget inserts it
// at its caret before it reads the frame's keys, which were typed after it. False when none
// came.
bool ui_text_input_take_late_paste(std::uint32_t id, std::string* text);
// The build's part in pastes (ui_begin_build and ui_end_build call them): the late text of
// a paste for its widget, alone in its frame; the keys and text after a paste key held back
// to the next frame and, while the paste waits for its clipboard's owner, until it has
// answered or failed, then handed out a command key per frame; dropped, and the user told,
// when the paste's field loses the focus first.
void ui_paste_begin_build();
void ui_paste_end_build();
// Makes `id` the focused text input: it takes the text focus now and the keyboard focus when
// its widget is next built (with select_all, its whole text selected, caret at the end).
// Requests a redraw.
void ui_focus_text_input(std::uint32_t id, bool select_all = false);
// The hooks the platform calls (input recording, hit testing, caret timing, ui_init).
UiPlatformHooks ui_platform_hooks();

// The arena of the build in progress.
FrameArena& ui_frame_arena();

// Creates a box as the last child of the current parent, from the style stacks. The key is
// made from the id and the caller's file and line.
Box* ui_create_box_with_id(BoxFlags flags, std::uint32_t id, UiSrcLoc loc = {});
// The key a box created at (file, line) with this id gets.
std::uint32_t ui_box_key(std::uint32_t id, const char* file, int line);
// Copies the text into the frame arena as the box's display string.
void ui_box_equip_display_string(Box* box, std::string_view text);
// Copies a non-empty span list into the frame arena as the box's colour spans.
void ui_box_equip_text_color_spans(Box* box, std::span<const tf::TextAreaSyntaxSpan> spans);

// The rect the last layout gave the box with this key (false when no such box was laid out).
// Later boxes of one key win, as the newest in the box list would.
bool ui_box_rect_by_key(std::uint32_t key, Rect* out);

// The hash over everything visible in a subtree; the root call starts from 0.
std::uint32_t ui_box_tree_hash(const Box* box, std::uint32_t hash);

// The five layout passes of one axis (0 = X, 1 = Y), each callable alone.
void layout_standalone_sizes_in_place_rec(Box* box, int axis);
void layout_upward_dependent_sizes_in_place_rec(Box* box, int axis);
void layout_downward_dependent_sizes_in_place_rec(Box* box, int axis);
void layout_enforce_constraints_in_place_rec(Box* box, int axis);
void layout_position_in_place_rec(Box* box, int axis);
// All five passes for X, then for Y.
void ui_layout_root(Box* root);

// Asks that the rows y0..y1 of `box` (from its top as laid out this frame, clamped to it) show
// inside every scrolling ancestor of it: each one, innermost first, scrolls as little as that
// takes, keeping the rows clear of its padding where there is room when `clear_padding`. The
// layout of this frame is moved at once, so the frame that asked already shows them.
void ui_keep_in_view(Box* box, float y0, float y1, bool clear_padding = true);
// Marks `box`, built this frame, as a row that its scrolling ancestor shows whole or not at
// all when it scrolls to follow the focus (the caret, a focus move by the keyboard, a screen's
// own reveal): neither edge of the view cuts it where some offset that still shows what must
// show spares it (a title, a row of tabs). A control inside such a row, focused or typed
// into, is brought into view with the whole row.
void ui_keep_whole(Box* box);
// Marks `box`, built this frame, as a row that a control inside it, focused or typed into, is
// brought into view with (a table's row around its cells, a card around its buttons); the
// edges of the view may cut it otherwise, as they cut rows of a list scrolled by the wheel.
void ui_keep_whole_with_focus(Box* box);
// The offset nearest `to` at which the edges of a view `view` high cut none of `rows`, among
// the offsets from `least` to `most` (those at which what must show still shows); each row is
// given as the offsets at which its top and its bottom meet the view's top edge. Where no
// such offset exists, only the top edge is spared: a row `to` would cut there is scrolled past
// when its bottom is at most `most`, else shown whole. Shared by every scroll that follows
// the focus.
float ui_whole_rows_offset(std::span<const Vec2f> rows, float to, float least, float most,
                           float view);
// The rows kept whole in the scroll area `area` in the frame laid out last, as
// ui_whole_rows_offset takes them (from the area as laid out, at its offset then).
void ui_kept_whole_rows(const Box* area, std::vector<Vec2f>& out);
// Applies this frame's requests (ui_end_build, after the layout) and forgets them.
void ui_apply_keep_in_view();

}  // namespace quarn

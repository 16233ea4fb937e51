/*
 * Queues short messages and draws them as a stack that grows upward from the bottom of the window.
 * show_toast appends to the shared toast_state on the main thread, and draw_toasts, run for each
 * frame, lays out the boxes and removes the finished ones. While drawing, each toast also moves
 * through its phases from Entering to Shown to Leaving, driven by tweens, its expiry time,
 * hovering and clicks. A click can skip straight to Leaving.
 */
#include "app/widgets/toast.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/model/i18n.h"
#include "app/widgets/theme.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/ui/ui.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

// Not locked, which is why show_toast refuses calls from other threads.
ToastState toast_state;

namespace {

// Static initialisation runs on the thread that runs main.
const std::thread::id g_main_thread = std::this_thread::get_id();

constexpr quarn::FontSize MESSAGE_SIZE = 14;
constexpr quarn::FontSize ICON_SIZE = 20;
constexpr float MESSAGE_WEIGHT = 500;
// The borders are fixed, the same in every theme.
constexpr std::uint32_t SUCCESS_BORDER = 0x079455;
constexpr std::uint32_t ERROR_BORDER = 0xFDA29B;

std::uint32_t id_of(const char* format, std::int64_t toast_id) {
    char text[48];
    // The format must hold exactly one %lld. The longest in use, "toast_enter_" with a
    // 20-character number, takes 33 bytes with its terminator, so it fits.
    std::snprintf(text, sizeof text, format, static_cast<long long>(toast_id));
    return quarn::ui_id(text);
}

const quarn::TweenState* tween_state(std::uint32_t id) {
    const auto& tweens = ui_state.anim.tweens;
    auto it = tweens.find(id);
    // The pointer leads into the engine's own container, so use it at once and do not keep it.
    // Null means that no tween with this id exists yet.
    return it == tweens.end() ? nullptr : &it->second;
}

bool tween_finished(std::uint32_t id) {
    const quarn::TweenState* t = tween_state(id);
    // A missing tween counts as unfinished. The duration test keeps one with no duration set from
    // passing as 0 >= 0.
    return t && t->duration > 0 && t->elapsed >= t->duration;
}

void lower_wake_deadline(std::int64_t t) {
    // Zero stands for no deadline. Only an earlier time replaces a set one, so with toasts
    // expiring at 5 s and 3 s the wake stays at 3 s.
    if (quarn::engine.wake_deadline == 0 || quarn::engine.wake_deadline > t) {
        quarn::request_wake_at(t);
    }
}

quarn::Vec4f with_alpha(ThemeRgba c, float a) {
    c[3] = a;
    return c;
}

// One toast with its bottom edge at `bottom`; returns its height.
float draw_toast_box(Toast& t, float window_width, float bottom, std::int64_t now,
                     std::int64_t new_expiry) {
    // Opacity and slide.
    float a = 1, slide = 0;
    if (t.phase == ToastPhase::Leaving) {
        // The exit tween has its own id, so it starts afresh here instead of continuing the
        // finished enter tween.
        a = 1 - quarn::ui_tween(toast_exit_id(t.id), TOAST_LEAVE_NS, 2);
    } else if (t.phase == ToastPhase::Entering) {
        const float p = quarn::ui_tween(toast_enter_id(t.id), TOAST_ENTER_NS, 1);
        a = p;
        // At p = 0.25 the toast is a quarter opaque and still three quarters of TOAST_SLIDE away
        // from its place.
        slide = (1 - p) * TOAST_SLIDE;
    }
    // Whole steps of 1/255, as the colour is stored.
    const float alpha = std::trunc(std::clamp(a, 0.0f, 1.0f) * 255) / 255;

    // Size: one line, or wrapped at the maximum width.
    quarn::UiTextEngine* text = quarn::ui_text_engine();
    // Without a text engine the size stays zero, so the wrapping branch below, which uses the
    // pointer unchecked, is not entered.
    quarn::Vec2f size =
        text ? text->measure(t.message, MESSAGE_SIZE, MESSAGE_WEIGHT, 1.0f, -1) : quarn::Vec2f{};
    if (size[0] > TOAST_MAX_TEXT_WIDTH) {
        size[1] = text->measure_wrapped(t.message, TOAST_MAX_TEXT_WIDTH, MESSAGE_SIZE,
                                        MESSAGE_WEIGHT, 1.0f, -1)[1];
        size[0] = TOAST_MAX_TEXT_WIDTH;
    }
    // The 56 is the padding of 12 and 16, the icon's 20 and the spacer's 8; change it together
    // with them.
    const float box_width = size[0] + 56;
    // At least the icon's height, plus 20 of space: a text 17 high gives 40, one 34 high gives 54.
    const float box_height = std::max(size[1], 20.0f) + 20;

    // The box.
    const bool error = t.kind == ToastKind::Error;
    const ThemeRgba background =
        theme_color(error ? ThemeColor::ErrorBackground : ThemeColor::SuccessBackground);
    const ThemeRgba foreground = theme_color(error ? ThemeColor::Error : ThemeColor::Success);
    const ThemeRgba border = rgb_color(error ? ERROR_BORDER : SUCCESS_BORDER);
    // The ui_set_next calls apply to the next box built, so they must all come before ui_row.
    quarn::ui_set_next_flags(Flag::FloatingX | Flag::FloatingY | Flag::MouseClickable |
                             Flag::DrawBorder | Flag::DrawBackground);
    quarn::ui_set_next_fixed_x((window_width - box_width) * 0.5f);
    // The slide shifts only the drawn box. The returned height leaves it out, so the toasts above
    // do not move with it.
    quarn::ui_set_next_fixed_y(bottom - box_height + slide);
    quarn::ui_set_next_fixed_width(box_width);
    quarn::ui_set_next_fixed_height(box_height);
    quarn::ui_set_next_background_color(with_alpha(background, alpha));
    quarn::ui_set_next_border_color(with_alpha(border, alpha));
    quarn::ui_set_next_border_thickness(1);
    quarn::ui_set_next_border_radius(12);
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_padding({12, 0, 16, 0});
    Box* row = quarn::ui_row(toast_box_id(t.id));
    quarn::ui_push_text_color(with_alpha(foreground, alpha));
    quarn::ui_set_next_font_size(ICON_SIZE);
    quarn::ui_text_with_id(icon_glyph(error ? ICON::Close : ICON::Check), 0);
    quarn::ui_spacer(size_px(8));
    quarn::ui_set_next_font_size(MESSAGE_SIZE);
    quarn::ui_set_next_font_weight(MESSAGE_WEIGHT);
    // The same width as was measured, so that the text wraps into the height reserved for it.
    quarn::ui_set_next_pref_width(size_px(size[0]));
    quarn::ui_text_wrapped(t.message);
    quarn::ui_pop_text_color();
    // Closes the row, which became the parent when it was built.
    quarn::pop_parent();

    // Interaction.
    quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
    const quarn::Signal s = quarn::ui_signal_from_box(row);
    // A toast that is already leaving ignores clicks.
    if (s.clicked() && t.phase != ToastPhase::Leaving) {
        t.phase = ToastPhase::Leaving;
        quarn::request_redraw();
    } else if (t.phase == ToastPhase::Entering) {
        // Its life starts when it has fully entered; hovering before that pauses nothing.
        if (tween_finished(toast_enter_id(t.id))) {
            t.phase = ToastPhase::Shown;
            // Counted from this frame, so the time spent entering is not taken from its life.
            t.expiry = new_expiry;
            t.hovered = false;
            lower_wake_deadline(t.expiry);
        }
    } else if (t.phase == ToastPhase::Shown) {
        if (s.hovering()) {
            if (!t.hovered) {
                // Saved once, when hovering begins. With expiry at 10 s and hovering from 7 s, 3 s
                // remain; if the pointer leaves at 20 s, the new expiry is 23 s. Nothing expires
                // in between.
                t.remaining = std::max<std::int64_t>(t.expiry - now, 0);
                t.hovered = true;
            }
        } else {
            if (t.hovered) {
                // Must come before the expiry test, or a toast hovered past its old expiry would
                // leave at once.
                t.expiry = now + t.remaining;
                t.hovered = false;
            }
            if (now >= t.expiry) {
                t.phase = ToastPhase::Leaving;
                quarn::request_redraw();
            } else {
                lower_wake_deadline(t.expiry);
            }
        }
    }
    return box_height;
}

}  // namespace

std::uint32_t toast_box_id(std::int64_t toast_id) {
    // The box, enter and exit formats must stay different, as the ids made from them are used
    // separately for each toast.
    return id_of("toast_%lld", toast_id);
}
std::uint32_t toast_enter_id(std::int64_t toast_id) {
    return id_of("toast_enter_%lld", toast_id);
}
std::uint32_t toast_exit_id(std::int64_t toast_id) {
    return id_of("toast_exit_%lld", toast_id);
}

void show_clipboard_problem(quarn::ClipboardProblem problem, std::string_view detail_in) {
    // The engine says why in English; its fixed reasons have entries in the catalogue, and a
    // reason made of a system's own words (a count, an error of the display) stays as given.
    const std::string_view detail = i18n_get(detail_in);
    // Two of the cases use no detail. A translation of the other two must keep its %s.
    switch (problem) {
        case quarn::ClipboardProblem::ReadFailed:
            show_toast(ToastKind::Error,
                       log_sprintf(i18n_get("Nothing was pasted: the clipboard's text could not "
                                            "be read (%s)"),
                                   std::string(detail)));
            break;
        case quarn::ClipboardProblem::CopyFailed:
            show_toast(ToastKind::Error,
                       log_sprintf(i18n_get("The text could not be copied to the clipboard: %s"),
                                   std::string(detail)));
            break;
        case quarn::ClipboardProblem::PasteDropped:
            show_toast(ToastKind::Error,
                       std::string(i18n_get("Nothing was pasted: the clipboard's text came after "
                                            "the field had lost the focus")));
            break;
        case quarn::ClipboardProblem::TypingDropped:
            show_toast(ToastKind::Error,
                       std::string(i18n_get("Nothing was pasted, and what was typed after it was "
                                            "left out: the field lost the focus before the "
                                            "clipboard's text came")));
            break;
    }
}

void show_toast(ToastKind kind, std::string message) {
    if (std::this_thread::get_id() != g_main_thread) {
        logf(LogLevel::Error, "show_toast called off the main thread; dropped: %s", message);
        return;
    }
    Toast t;
    // The counter only goes up, so a new toast does not pick up the tweens of an earlier one. The
    // length test below counts bytes, which are never fewer than the code points, so no overlong
    // message slips past it.
    t.id = toast_state.next_toast_id++;
    // A message naming a record carries the whole name; the toast shows one line of it.
    t.message =
        message.size() > DISPLAY_NAME_MAX_CODE_POINTS ? display_name(message) : std::move(message);
    t.kind = kind;
    toast_state.toasts.push_back(std::move(t));
    quarn::request_redraw();
}

void draw_toasts() {
    auto& toasts = toast_state.toasts;
    if (toasts.empty()) return;
    const float window_width = ui_state.window_size[0];
    const std::int64_t now = quarn::engine_clock();
    // Shared by every toast that finishes entering in this frame.
    const std::int64_t new_expiry = now + TOAST_LIFETIME;
    float bottom = ui_state.window_size[1] - TOAST_BOTTOM_MARGIN;
    // On the notice layer, above an open dialog and its backdrop: a message the user cannot
    // read is not told, and a click on it must not reach the backdrop below.
    if (ui_state.notice_root) quarn::push_parent(ui_state.notice_root);
    // Runs from the newest toast, at the bottom, to the oldest. Testing before the decrement lets
    // the unsigned index stop at 0 without wrapping round.
    for (std::size_t i = toasts.size(); i-- > 0;) {
        bottom -= draw_toast_box(toasts[i], window_width, bottom, now, new_expiry) + TOAST_GAP;
    }
    if (ui_state.notice_root) quarn::pop_parent();
    // A leaving toast keeps its place until it has faded out.
    std::erase_if(toasts, [](const Toast& t) {
        // Runs after the loop, so no toast is removed while being drawn. One that began leaving in
        // this frame has no exit tween yet and therefore stays.
        return t.phase == ToastPhase::Leaving && tween_finished(toast_exit_id(t.id));
    });
}

}  // namespace tf

// Toasts: short success or error messages at the bottom centre of the window. Any main-thread
// code adds one with show_toast; the screen draws them last on every built frame. A toast
// slides in (200 ms), stays 4 s (paused while the pointer rests on it), fades out (300 ms)
// and is removed; a click sends it away at once. No timer runs: a shown toast lowers the
// engine's wake deadline to the moment it must leave.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/os.h"

namespace tf {

enum class ToastKind : std::int64_t { Success = 0, Error = 1 };
enum class ToastPhase : std::int64_t { Entering = 0, Shown = 1, Leaving = 2 };
struct Toast {
    std::int64_t id = 0;
    std::string message;
    ToastKind kind = ToastKind::Success;
    ToastPhase phase = ToastPhase::Entering;
    std::int64_t expiry = 0;     // engine clock ns at which a shown toast starts leaving
    std::int64_t remaining = 0;  // ns of life left when the pointer began to rest on it
    bool hovered = false;        // life paused
};

// The toasts' own state across frames, owned by the main thread (tests reset it by
// assigning a fresh one).
struct ToastState {
    std::vector<Toast> toasts;  // oldest first
    std::int64_t next_toast_id = 0;
};
extern ToastState toast_state;

inline constexpr std::int64_t TOAST_LIFETIME = 4'000'000'000;  // ns shown
inline constexpr std::int64_t TOAST_ENTER_NS = 200'000'000;
inline constexpr std::int64_t TOAST_LEAVE_NS = 300'000'000;
inline constexpr float TOAST_SLIDE = 20;            // px the entering toast rises
inline constexpr float TOAST_BOTTOM_MARGIN = 48;    // px below the lowest toast
inline constexpr float TOAST_GAP = 8;               // px between stacked toasts
inline constexpr float TOAST_MAX_TEXT_WIDTH = 544;  // px; longer messages wrap

// Adds a toast (the message is copied) and asks for a frame. Main thread only: a call from
// another thread is logged and dropped.
void show_toast(ToastKind kind, std::string message);

// The engine's clipboard problems as Error toasts (the start-up installs it): a paste that
// found text announced but got none, a copy that could not be offered.
void show_clipboard_problem(quarn::ClipboardProblem problem, std::string_view detail);

// Builds every toast (newest lowest) on the notice layer, above dialogs and their backdrop,
// and removes those that finished leaving.
void draw_toasts();

// The ids of a toast's box and of its two animations.
std::uint32_t toast_box_id(std::int64_t toast_id);
std::uint32_t toast_enter_id(std::int64_t toast_id);
std::uint32_t toast_exit_id(std::int64_t toast_id);

}  // namespace tf

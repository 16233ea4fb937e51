// Keyed animations on the engine clock. Each is asked for its value every frame and advances
// by the frame delta; while running it requests the next frame. States not asked for during
// a build are dropped at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace quarn {

struct TweenState {
    std::int64_t elapsed;   // ns
    std::int64_t duration;  // ns
    std::uint64_t last_frame;
};

struct TransitionState {
    float from;
    float to;
    std::int64_t elapsed;   // ns
    std::int64_t duration;  // ns, always 180 ms
    std::int64_t easing;    // always 1
    std::uint64_t last_frame;
};

struct AnimF32State {
    float value;
    std::uint64_t last_frame;
};

struct UiAnimState {
    std::unordered_map<std::uint32_t, TweenState> tweens;
    std::unordered_map<std::uint32_t, TransitionState> transitions;
    std::unordered_map<std::uint32_t, AnimF32State> anims;
};

inline constexpr std::int64_t UI_TRANSITION_NS = 180'000'000;

// Easing kinds: 1 ease-out cubic, 2 ease-in cubic, 3 ease-in-out cubic; t clamped to 0..1.
// Any other kind eases out.
float ui_ease(std::int64_t kind, float t);

// Eased progress 0..1 of a timed run.
float ui_tween(std::uint32_t key, std::int64_t duration_ns, std::int64_t easing);
// A value gliding towards the target over 180 ms; continues smoothly when the target changes.
float ui_transition(std::uint32_t key, float target, std::optional<float> initial = std::nullopt);
// A value approaching the target exponentially; snaps within 0.5.
float ui_anim_f32(std::uint32_t key, float target, float initial);

// Drops every state whose last frame is not the current frame counter.
void ui_anim_prune();

}  // namespace quarn

/*
 * Steps keyed animations by the frame's dt, with one map per kind of animation in ui_state.anim. A
 * call looks up its key, advances the stored state, stamps it with frame_counter, writes it back
 * and returns the value; a first call creates the state. Calls whose value is still moving request
 * a redraw, which keeps frames coming until it settles. ui_anim_prune has to run after the frame's
 * calls and before frame_counter changes, because it erases entries with any other stamp.
 */
#include "engine/ui/ui_anim.h"

#include <cmath>

#include "engine/platform/os.h"
#include "engine/ui/ui.h"

namespace quarn {

namespace {
std::int64_t dt_ns() {
    return static_cast<std::int64_t>(ui_state.dt * 1e9);
}

float progress(std::int64_t elapsed, std::int64_t duration) {
    // A zero or negative duration counts as finished, which also keeps the division below away
    // from zero.
    if (duration <= 0) return 1;
    float t = static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(duration));
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

template <typename Map>
void prune(Map& m, std::uint64_t frame) {
    for (auto it = m.begin(); it != m.end();) {
        if (it->second.last_frame != frame) {
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}
}  // namespace

float ui_ease(std::int64_t kind, float t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    switch (kind) {
        case 2:
            return t * t * t;
        case 3: {
            // The two halves meet at t = 0.5: here 4 * 0.125 = 0.5, and below u = 1 gives 1 - 1/2
            // = 0.5.
            if (t < 0.5f) return 4 * t * t * t;
            float u = 2 - 2 * t;
            return 1 - u * u * u / 2;
        }
        default: {
            float u = 1 - t;
            return 1 - u * u * u;
        }
    }
}

float ui_tween(std::uint32_t key, std::int64_t duration_ns, std::int64_t easing) {
    auto& tweens = ui_state.anim.tweens;
    std::int64_t elapsed = 0;
    if (auto it = tweens.find(key); it != tweens.end()) {
        elapsed = it->second.elapsed + dt_ns();
        if (elapsed >= duration_ns) {
            // Held at the duration rather than restarted; a later call with a longer duration
            // resumes from here.
            elapsed = duration_ns;
        } else {
            request_redraw();
        }
    } else {
        request_redraw();
    }
    tweens[key] = {elapsed, duration_ns, ui_state.frame_counter};
    return ui_ease(easing, progress(elapsed, duration_ns));
}

float ui_transition(std::uint32_t key, float target, std::optional<float> initial) {
    auto& map = ui_state.anim.transitions;
    auto it = map.find(key);
    TransitionState s;
    if (it == map.end()) {
        // Without an initial value a new key glides from 0, not from the target.
        s = {initial.value_or(0.0f), target, 0, UI_TRANSITION_NS, 1, 0};
        request_redraw();
    } else {
        s = it->second;
        if (s.to == target) {
            if (s.elapsed < UI_TRANSITION_NS) {
                s.elapsed += dt_ns();
                if (s.elapsed > UI_TRANSITION_NS) s.elapsed = UI_TRANSITION_NS;
                if (s.elapsed < UI_TRANSITION_NS) request_redraw();
            } else {
                s.elapsed = UI_TRANSITION_NS;
            }
        } else {
            // The value reached so far becomes the new start, so a changed target causes no jump.
            // Going 0 to 100 and retargeted at 90 ms, t = 0.5 eases to 0.875 and the new run
            // starts at 87.5.
            float v = s.from + (s.to - s.from) * ui_ease(s.easing, progress(s.elapsed, s.duration));
            s = {v, target, 0, UI_TRANSITION_NS, 1, 0};
            request_redraw();
        }
    }
    s.last_frame = ui_state.frame_counter;
    map[key] = s;
    return s.from + (s.to - s.from) * ui_ease(1, progress(s.elapsed, s.duration));
}

float ui_anim_f32(std::uint32_t key, float target, float initial) {
    auto& map = ui_state.anim.anims;
    auto it = map.find(key);
    float current = it != map.end() ? it->second.value : initial;
    // The remaining gap halves every 1/20 s whatever the frame rate: from 0 towards 100, a dt of
    // 0.05 gives 50.
    float value = current + (target - current) * (1.0f - std::exp2(-20.0f * ui_state.dt));
    // The exponential only nears its target, so without this snap the redraw requests would go on
    // long after the motion stops being visible.
    if (std::fabs(target - value) <= 0.5f) {
        value = target;
    } else {
        request_redraw();
    }
    map[key] = {value, ui_state.frame_counter};
    return value;
}

void ui_anim_prune() {
    std::uint64_t f = ui_state.frame_counter;
    prune(ui_state.anim.tweens, f);
    prune(ui_state.anim.transitions, f);
    prune(ui_state.anim.anims, f);
}

}  // namespace quarn

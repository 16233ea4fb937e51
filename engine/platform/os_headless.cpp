/*
 * Stands in for the OS without blocking: a wait returns at once, and a pump runs the scripted
 * actions.
 */
#include "engine/platform/os_headless.h"

#include "engine/platform/quarn_log.h"

namespace quarn {

bool HeadlessBackend::start(const char* t) {
    title = t;
    if (!start_succeeds) {
        quarn_log(LogLevel::Fatal, "Failed to create window");
        return false;
    }
    return true;
}

void HeadlessBackend::wait_events(std::int64_t timeout_ms) {
    waits.push_back(timeout_ms);
    // Nothing would arrive: the time-out passes on the fake clock.
    if (script_.empty() && !wake_pending && timeout_ms > 0) now += timeout_ms * 1'000'000;
}

void HeadlessBackend::pump_events() {
    // Cleared before the actions run, so a wake posted by one outlasts this pump.
    wake_pending = false;
    while (!script_.empty()) {
        // Taken off the queue before it runs: an action may script more, which this same loop
        // runs.
        auto action = std::move(script_.front());
        script_.pop_front();
        action();
    }
}

void HeadlessBackend::post_wake() {
    ++wake_posts;
    wake_pending = true;
}

}  // namespace quarn

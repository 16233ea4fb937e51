// A headless engine per test: init with the scripted backend, deinit at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/platform/os.h"
#include "engine/platform/os_headless.h"

namespace quarn::test {

class HeadlessEngine : public ::testing::Test {
protected:
    void SetUp() override {
        os_set_ui_hooks(UiPlatformHooks{});
        engine = EngineState{};
        auto owned = std::make_unique<HeadlessBackend>();
        os = owned.get();
        init_with_backend("test", std::move(owned));
    }
    void TearDown() override {
        deinit();
        os_set_ui_hooks(UiPlatformHooks{});
    }

    // Every event the pump hands out now, copied.
    std::vector<OsEvent> drain() {
        std::vector<OsEvent> out;
        while (const OsEvent* e = os_event_queue_poll()) out.push_back(*e);
        return out;
    }
    // The same over as many frames as the queue takes (a frame takes one change per button
    // and per key).
    std::vector<OsEvent> drain_frames() {
        std::vector<OsEvent> out = drain();
        for (int i = 0; i < 1000 && os_event_queue().size() > 0; ++i) {
            frame_start();
            for (const OsEvent& e : drain()) out.push_back(e);
        }
        return out;
    }

    HeadlessBackend* os = nullptr;
};

}  // namespace quarn::test

// A fixture for tests that build one tree at a time and look at it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/log.h"
#include "engine/ui.h"
#include "engine/ui_test_text.h"

namespace tf {

// Starts the UI with a fixed text engine for each test and shuts it down afterwards. A test calls
// begin, builds boxes under the root, then calls end to validate the stacks, lay out the tree and
// rebuild the hit lists. Both work on the global ui_state; begin reads width and height, so change
// them before it.
class UiFrameTest : public ::testing::Test {
public:
    // Runs fn and returns what it logged.
    static std::string capture(const std::function<void()>& fn) {
        std::string out;
        log_set_observer([&out](LogLevel, std::string_view msg) {
            out.append(msg);
            out.push_back('\n');
        });
        fn();
        // The observer refers to the local `out`, so it is removed before returning.
        log_set_observer({});
        return out;
    }

protected:
    test::FixedTextEngine text;
    float width = 800, height = 600;

    void SetUp() override {
        ui_set_text_engine(&text);
        ASSERT_TRUE(ui_init());
    }
    void TearDown() override {
        ui_shutdown();
        // Cleared only after shutdown, the reverse of SetUp.
        ui_set_text_engine(nullptr);
    }

    void begin() {
        ui_state.window_size = {width, height};
        ui_stacks_reset();
        ui_set_next_fixed_width(width);
        ui_set_next_fixed_height(height);
        ui_set_next_layout_axis(Axis::X);
        ui_state.root_box = ui_create_box_with_id({}, ROOT_BOX_ID);
        push_parent(ui_state.root_box);
        // Marked after the root is pushed, so the root counts as part of the base depth.
        ui_stacks_mark_base_depth();
    }
    void end(UiSrcLoc loc = {}) {
        ui_stacks_validate(loc);
        ui_layout_root(ui_state.root_box);
        ui_rebuild_hit_lists(ui_state.root_box);
        ++ui_state.frame_counter;
        ui_frame_arena().reset();
    }
    std::string end_capturing() {
        return capture([this] { end(); });
    }
};

}  // namespace tf

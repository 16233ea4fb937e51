// Application widgets through the UI test driver, on a freshly reset application state
// (default settings: the Light theme).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/actions/app_state.h"
#include "app/widgets/theme.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf {

class WidgetTest : public ::testing::Test {
protected:
    std::unique_ptr<quarn::test::UiDriver> ui;

    void SetUp() override {
        testing::reset_app_state();
        ui = std::make_unique<quarn::test::UiDriver>(quarn::Vec2f{1000, 600});
    }
    void TearDown() override {
        ui.reset();
        testing::reset_app_state();
    }

    // Builds one frame; the boxes it made stay valid through the next build.
    void frame(const std::function<void()>& build) { ui->frame(build); }

    // Moves the pointer onto the box and builds twice, so the second build sees it hot.
    void hover(const quarn::Box* box, const std::function<void()>& build) {
        ui->move_mouse(quarn::test::UiDriver::centre(box));
        frame(build);
        frame(build);
    }

    // Past the tooltip delay, with a frame built as input would build it.
    void wait_for_tooltip(const std::function<void()>& build) {
        ui->advance_ms(500);
        quarn::engine.frame_due = true;
        frame(build);
    }
};

inline ThemeRgba role(ThemeColor c) {
    return theme_color(c);
}

}  // namespace tf

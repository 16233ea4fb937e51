// A fixture for tests that build one tree at a time between two halves of a frame of the
// test driver and look at it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/log.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"

namespace quarn {

class UiFrameTest : public ::testing::Test {
public:
    // Runs fn and returns what it logged, one message a line.
    static std::string capture(const std::function<void()>& fn) {
        std::string out;
        tf::log_set_observer([&out](tf::LogLevel, std::string_view msg) {
            out.append(msg);
            out.push_back('\n');
        });
        fn();
        tf::log_set_observer({});
        return out;
    }

protected:
    std::unique_ptr<test::UiDriver> driver;
    float width = 800, height = 600;

    void SetUp() override { driver = std::make_unique<test::UiDriver>(Vec2f{width, height}); }
    void TearDown() override { driver.reset(); }

    test::FixedTextEngine& text() { return driver->text(); }
    void begin() { driver->begin_frame(); }
    // Ends the build without drawing, so tests can run the paint walk themselves.
    void end() { driver->end_frame(false); }
    std::string end_capturing() {
        return capture([this] { end(); });
    }
};

}  // namespace quarn

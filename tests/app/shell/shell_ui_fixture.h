// The real screen on the UI driver's headless engine, over a loaded store: the tests of the
// tab bar, the top bar and the dialogs build frames with the program's own frame turn.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/model/i18n.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/shell/startup.h"
#include "engine/platform/os.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {

class ShellUiTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        ui_ = std::make_unique<quarn::test::UiDriver>(quarn::Vec2f{1000, 600},
                                                      quarn::test::DriverText::Real);
        session_schedule_set_clock(&engine_session_clock());
        init_localization();
    }
    void TearDown() override {
        ui_.reset();
        i18n_use_language(Language::English);
        TabsTest::TearDown();
    }
    bool turn() { return quarn::frame_turn(shell_frame_hooks()).built; }
    // Turns until one builds nothing; the number that built.
    int settle(int limit = 40) {
        int built = 0;
        for (int i = 0; i < limit && turn(); ++i) ++built;
        return built;
    }
    // Turns 16 ms apart until one builds nothing (animations run on the engine clock).
    int settle_timed(int limit = 120) {
        int built = 0;
        for (int i = 0; i < limit && turn(); ++i) {
            ++built;
            ui_->advance_ms(16);
        }
        return built;
    }
    // After a change made behind the screen's back (the program's own changes come with input
    // or ask for a frame themselves).
    int redraw() {
        quarn::request_redraw();
        return settle();
    }
    // The last box showing `text` (overlays and dialogs come after the screen).
    quarn::Box* text(std::string_view t) const {
        const std::vector<quarn::Box*> all = ui_->find_all_by_text(t);
        return all.empty() ? nullptr : all.back();
    }
    void click(const quarn::Box* b) {
        ASSERT_NE(b, nullptr);
        ui_->move_mouse(quarn::test::UiDriver::centre(b));
        turn();
        ui_->press();
        turn();
        ui_->release();
        settle();
    }
    void click_text(std::string_view t) { click(text(t)); }

    std::unique_ptr<quarn::test::UiDriver> ui_;
};

}  // namespace tf::testing

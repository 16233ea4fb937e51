// The request editor through the UI test driver with the real text engine, on a freshly
// reset application state; one request tab fills the window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/actions/app_state.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/views/kv_table.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"
#include "tests/support/data_folder.h"

namespace tf {

class EditorTest : public ::testing::Test {
protected:
    std::unique_ptr<quarn::test::UiDriver> ui;
    std::unique_ptr<Request> request;
    std::int64_t tab_serial = next_tab_serial();  // of the tab that shows `request`
    quarn::Rect area{0, 0, 1400, 900};

    void SetUp() override {
        testing::reset_app_state();
        ui = std::make_unique<quarn::test::UiDriver>(quarn::Vec2f{1400, 900},
                                                     quarn::test::DriverText::Real);
        request = make_default_request();
        request->modification_hash = hash_request(*request);
        request->is_modified = false;
    }
    void TearDown() override {
        ui.reset();
        testing::reset_app_state();
    }
    std::function<void()> build() {
        return [this] {
            // What the frame turn does before each build.
            request_editor_completion_keys(false);
            draw_request_tab(*request, tab_serial, area);
        };
    }
    void frame() { ui->frame(build()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    std::string id() const { return u128_to_decimal(request->id.value); }
    // The box of the text input or text area made with this id text.
    quarn::Box* input(std::string_view id_text) const {
        const std::uint32_t key = fnv1a32(id_text);
        return ui->find_if([key](const quarn::Box* b) { return b->text_input_id == key; });
    }
    void click(quarn::Box* b) {
        ASSERT_NE(b, nullptr);
        ui->click(b);
        frame();
        frame();
    }
    void click_text(std::string_view text) { click(ui->find_by_text(text)); }
    void focus(std::uint32_t input) {
        quarn::ui_focus_text_input(input, false);
        frames(2);
    }
    void type(std::string_view text) {
        ui->type(text);
        frame();
    }
};

}  // namespace tf

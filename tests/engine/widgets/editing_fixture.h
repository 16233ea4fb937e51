// Shared by the tests of the single-line input and the text area: the driver with either text
// engine, key events as the current keyboard layout gives them, and hit positions asked of
// the engine in use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/keyboard.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/ui/ui.h"
#include "engine/widgets/ui_text_area.h"

namespace quarn {

// The monospace font (handle 4, slot 3), so that columns line up with the real engine too.
constexpr FontHandle MONO = 4;
constexpr int MONO_SLOT = 3;

inline bool digits_only(char32_t c) {
    return c >= '0' && c <= '9';
}

// The line starts of a text, counted afresh: what an index kept up to date must equal.
inline std::vector<std::uint32_t> fresh_scan(std::string_view text) {
    std::vector<std::uint32_t> out{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') out.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return out;
}

inline const char* engine_name(const ::testing::TestParamInfo<test::DriverText>& info) {
    return info.param == test::DriverText::Real ? "Real" : "Fixed";
}

// The German layout as the system reports it per scancode: Y and Z trade places; the
// punctuation keys and both Alt keys keep their meaning (AltGr is Right Alt).
inline Keycode german_layout(Scancode s, void*) {
    switch (s) {
        case Scancode::Y:
            return Keycode::Z;
        case Scancode::Z:
            return Keycode::Y;
        default:
            return static_cast<Keycode>(static_cast<std::int64_t>(s));
    }
}

class EditingTest : public ::testing::TestWithParam<test::DriverText> {
protected:
    std::unique_ptr<test::UiDriver> ui;
    void SetUp() override {
        ui = std::make_unique<test::UiDriver>(Vec2f{800, 600}, GetParam());
        keyboard_map_update_from(nullptr, nullptr);
        // The text area's layout goes by lines only, as fast or slow as the machine is; the
        // tests of its time budget set one.
        ui_text_area_set_layout_budget(INT64_MAX);
    }
    void TearDown() override {
        ui.reset();
        keyboard_map_update_from(nullptr, nullptr);
        ui_text_area_set_layout_budget(TA_LAYOUT_BUDGET_NS);
    }
    UiTextEngine& te() { return ui->text_engine(); }
    std::int64_t now() { return engine_clock_ns(); }

    // A key press and release as the layout maps the scancode, modifiers held around it.
    void key(Scancode s, std::initializer_list<Scancode> mods = {}) {
        for (Scancode m : mods) layout_key(m, true);
        layout_key(s, true);
        layout_key(s, false);
        for (auto it = mods.end(); it != mods.begin();) layout_key(*--it, false);
    }
    void layout_key(Scancode s, bool down) {
        ui->os().script(
            [s, down] { os_event_queue_virt_key_changed(down, s, scancode_to_keycode(s)); });
    }
    // Text typed while modifier keys are held (AltGr characters).
    void type_with(std::string_view text, std::initializer_list<Scancode> mods) {
        for (Scancode m : mods) layout_key(m, true);
        ui->type(text);
        for (auto it = mods.end(); it != mods.begin();) layout_key(*--it, false);
    }
    void ctrl(Scancode s) { key(s, {Scancode::LEFT_CTRL}); }
    // A press at p seen by one build and its release by the next (a press and release that
    // reach one build are a tap, which the editing widgets take as a press as well).
    void press_release(Vec2f p, const std::function<void()>& build) {
        ui->move_mouse(p);
        ui->press();
        ui->frame(build);
        ui->release();
        ui->frame(build);
    }
};

}  // namespace quarn

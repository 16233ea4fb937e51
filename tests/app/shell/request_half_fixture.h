// The request half of a request tab on the real screen and the real text engine, in the
// windows the program opens: the fixture of the tests of what it shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "engine/platform/keyboard.h"
#include "engine/ui/ui.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {

using quarn::Box;
using quarn::Flag;
using quarn::Scancode;

struct HalfWindow {
    float w, h, sidebar;
};
// The first window, the smallest the program allows on a small screen, and a wide sidebar.
inline const HalfWindow HALF_WINDOWS[] = {
    {1000, 600, 350}, {1000, 600, 600}, {800, 560, 350}, {800, 600, 350}};

inline std::string half_window_name(const HalfWindow& w) {
    return std::to_string(static_cast<int>(w.w)) + "x" + std::to_string(static_cast<int>(w.h)) +
           ", sidebar " + std::to_string(static_cast<int>(w.sidebar));
}

class RequestHalfTest : public ShellUiTest {
protected:
    Collection* coll = nullptr;

    void SetUp() override {
        ShellUiTest::SetUp();
        coll = add_collection("Accounts");
        coll->is_expanded = true;
    }

    void use(const HalfWindow& w) {
        ui_->resize(w.w, w.h);
        state.config.sidebar_width = w.sidebar;
    }
    // A request tab opened now and made the active one.
    Request& open_active(std::string_view name, const Request* stored = nullptr) {
        Request& r = open_request(name, stored);
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        return r;
    }
    void close_active() {
        free_tab(state.active_tab_index);
        redraw();
    }
    // The request half's scroll column around `b`.
    static const Box* half_of(const Box* b) {
        for (; b; b = b->parent) {
            if (b->flags.has(Flag::ScrollableY) && b->padding[0] == 24 && b->padding[2] == 12)
                return b;
        }
        return nullptr;
    }
    const Box* url_row() const { return ui_->find_by_key(request_editor.url_row_key); }
    const Box* editor_of(std::uint32_t id) const {
        return ui_->find_if([id](const Box* b) { return b->text_input_id == id; });
    }
    // The caret drawn inside the text area `area`: a thin box of a line's height.
    const Box* caret_in(const Box* area) const {
        return ui_->find_if([area](const Box* b) {
            if (!b->flags.has(Flag::DrawBackground)) return false;
            const float w = b->rect.x1 - b->rect.x0, h = b->rect.y1 - b->rect.y0;
            if (w > 3 || h < 10 || h > 40) return false;
            for (const Box* p = b->parent; p; p = p->parent)
                if (p == area) return true;
            return false;
        });
    }
    // Whole (1), partly (0) or not at all (-1) inside the request half's view.
    static int shown(const Box* b, const Box* half) {
        if (b->rect.y0 >= half->rect.y0 && b->rect.y1 <= half->rect.y1) return 1;
        if (b->rect.y1 <= half->rect.y0 || b->rect.y0 >= half->rect.y1) return -1;
        return 0;
    }
    // The strip of the options tabs (Parameters, Body, ...): the 40 px row around their labels.
    const Box* options_strip() const {
        const Box* b = text("Parameters");
        while (b && (b->rect.y1 - b->rect.y0 < 39.5f || b->rect.x1 - b->rect.x0 < 300))
            b = b->parent;
        return b;
    }
    // The row across the half that holds the label `t`, when one is drawn.
    const Box* row_of(std::string_view t) const {
        const Box* b = text(t);
        while (b && b->rect.x1 - b->rect.x0 < 300) b = b->parent;
        return b;
    }
    // The URL row, the options strip and the rows of body types each show whole or not at
    // all.
    void expect_whole_rows(const std::string& when) const {
        const Box* half = half_of(url_row());
        ASSERT_NE(half, nullptr) << when;
        ASSERT_NE(options_strip(), nullptr) << when;
        EXPECT_NE(shown(url_row(), half), 0) << "a strip of the URL row, " << when;
        EXPECT_NE(shown(options_strip(), half), 0) << "a strip of the options tabs, " << when;
        for (const char* type : {"JSON", "x-www-form-urlencoded"}) {
            if (const Box* row = row_of(i18n_get(type))) {
                EXPECT_NE(shown(row, half), 0) << "a strip of the row of " << type << ", " << when;
            }
        }
    }
    // The "Add New" button under the table of the options tab shown.
    const Box* add_new_button() const {
        const Box* add = text(i18n_get("Add New"));
        while (add && !add->flags.has(Flag::KeyboardClickable)) add = add->parent;
        return add;
    }
    // After a row was added: "Add New" shows whole below it, and the rows kept whole are.
    void expect_add_new_shown(const Box* half, const std::string& when) const {
        const Box* again = text(i18n_get("Add New"));
        ASSERT_NE(again, nullptr) << when;
        EXPECT_EQ(shown(again, half), 1) << "and Add New below it, " << when;
        expect_whole_rows(when);
    }
    void key(Scancode s, std::initializer_list<Scancode> held = {}) {
        for (Scancode m : held) ui_->key_down(m);
        ui_->key(s);
        for (Scancode m : held) ui_->key_up(m);
        settle();
    }
};

}  // namespace tf::testing

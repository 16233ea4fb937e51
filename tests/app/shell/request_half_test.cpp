// What the request half shows of a request tab on the real screen and the real text engine, in
// the windows the program opens: the caret of an editor the user types into, and the URL row
// of a tab just opened, after Ctrl+L and after a reveal scrolled past it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "app/views/curl_dialog.h"
#include "app/views/request_body_tab.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "app/views/url_input.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/platform/keyboard.h"
#include "engine/ui/ui.h"
#include "tests/app/shell/request_half_fixture.h"

namespace tf::testing {
namespace {

// Fifteen short lines typed into each text editor of the request half: the caret stays in the
// part of the half that shows, and so does every line typed, in each window, in both languages;
// the scroll that follows the caret leaves the URL row and the options tabs whole or takes them
// wholly out of view.
TEST_F(RequestHalfTest, TypingIntoABodyOrTheDescriptionKeepsTheCaretInView) {
    struct Case {
        const char* tab;
        const char* choice;  // a body type's radio, the description's Edit, or Bulk edit
    } cases[] = {{"Body", "JSON"},        {"Body", "Text"}, {"Body", "HTML"},
                 {"Body", "XML"},         {"Docs", "Edit"}, {"Parameters", "Bulk edit"},
                 {"Headers", "Bulk edit"}};
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const HalfWindow& w : HALF_WINDOWS) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.tab) + " " + c.choice + ", " + half_window_name(w) +
                             (language == Language::German ? ", German" : ", English"));
                use(w);
                request_editor.description_editing = false;
                Request& r = open_active("Create user");
                redraw();
                click_text(c.tab);
                click_text(i18n_get(c.choice));
                const std::string_view tab = c.tab;
                const bool docs = tab == "Docs";
                const std::string rid = u128_to_decimal(r.id.value);
                const std::uint32_t id = docs                  ? fnv1a32("req_desc_editor_" + rid)
                                         : tab == "Parameters" ? fnv1a32("query_params_bulk_" + rid)
                                         : tab == "Headers"    ? fnv1a32("headers_bulk_" + rid)
                                                               : body_editor_id(r);
                const Box* area = editor_of(id);
                ASSERT_NE(area, nullptr);
                const Box* half = half_of(area);
                ASSERT_NE(half, nullptr);
                // A click on the part of the editor that shows.
                const float top = std::max(area->rect.y0, half->rect.y0);
                ui_->move_mouse({(area->rect.x0 + area->rect.x1) / 2, top + 12});
                turn();
                ui_->press();
                turn();
                ui_->release();
                settle();
                for (int i = 1; i <= 15; ++i) {
                    ui_->type("l" + std::to_string(i));
                    key(Scancode::ENTER);
                    area = editor_of(id);
                    half = half_of(area);
                    const Box* caret = caret_in(area);
                    ASSERT_NE(caret, nullptr) << "line " << i;
                    EXPECT_EQ(shown(caret, half), 1) << "line " << i;
                    EXPECT_GE(caret->rect.y0, area->rect.y0) << "line " << i;
                    EXPECT_LE(caret->rect.y1, area->rect.y1) << "line " << i;
                    expect_whole_rows("line " + std::to_string(i));
                }
                const std::string& typed = docs                  ? r.description
                                           : tab == "Parameters" ? r.query_params_bulk_text
                                           : tab == "Headers"    ? r.headers_bulk_text
                                                                 : r.body.text;
                EXPECT_NE(typed.find("l15\n"), std::string::npos);
                close_active();
                if (HasFatalFailure()) return;
            }
        }
    }
    i18n_use_language(Language::English);
}

// A stored request with several query rows opens from the tree, and again as the restored
// active tab of a restart (a tab drawn for the first time), from its URL row down: the URL row
// and the options tabs show, nothing moves in the frames after, and a click on "Bulk edit"
// lands on it, not on a row that scrolled under the pointer.
TEST_F(RequestHalfTest, AStoredRequestOpensWithItsUrlRowAndTabsInView) {
    for (const HalfWindow& w : HALF_WINDOWS) {
        for (int rows : {4, 5, 8}) {
            SCOPED_TRACE(half_window_name(w) + ", " + std::to_string(rows) + " query rows");
            use(w);
            std::string url = "https://example.test/users";
            for (int i = 0; i < rows; ++i) url += (i ? "&q" : "?q") + std::to_string(i) + "=v";
            Request& stored = add_stored(*coll, "Rows " + std::to_string(rows), url);
            update_query_rows_from_url(stored);
            ASSERT_EQ(stored.query_params.size(), static_cast<std::size_t>(rows));
            // An earlier tab of the same request left its half scrolled down.
            open_active(stored.name, &stored);
            redraw();
            ui_->move_mouse(quarn::test::UiDriver::centre(url_row()));
            for (int i = 0; i < 6; ++i) {
                ui_->wheel({0, -1});
                settle();
            }
            EXPECT_GT(half_of(url_row())->scroll_offset[1], 0);
            close_active();
            Request& r = open_active(stored.name, &stored);
            redraw();
            const Box* row = url_row();
            ASSERT_NE(row, nullptr);
            const Box* half = half_of(row);
            ASSERT_NE(half, nullptr);
            EXPECT_EQ(half->scroll_offset[1], 0);
            EXPECT_EQ(shown(row, half), 1) << "the URL row shows whole";
            const Box* tab = text("Parameters");
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(shown(tab, half), 1) << "and the options tabs";
            const quarn::Rect before = row->rect;
            for (int i = 0; i < 6; ++i) {
                ui_->advance_ms(100);
                quarn::request_redraw();
                settle();
            }
            EXPECT_EQ(url_row()->rect.y0, before.y0) << "it stays where it opened";
            const Box* bulk = text(i18n_get("Bulk edit"));
            if (bulk && shown(bulk, half_of(bulk)) == 1) {
                click(bulk);
                EXPECT_TRUE(r.query_params_bulk_edit);
                EXPECT_FALSE(r.is_modified);
                for (const QueryParam& q : r.query_params) EXPECT_FALSE(q.disabled);
            }
            close_active();
            if (HasFatalFailure()) return;
        }
    }
}

// A reveal that scrolls the request half (a body type chosen in a low window) takes the URL
// row wholly out of view or leaves it whole, never a strip of it; Ctrl+L then brings it back
// whole and its field takes the focus; with the row in view, Ctrl+L moves nothing.
TEST_F(RequestHalfTest, TheUrlRowIsNeverAStripAndCtrlLBringsItBack) {
    const char* choices[] = {"JSON", "Text", "multipart/form-data", "x-www-form-urlencoded",
                             "File"};
    bool scrolled_past = false;
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const HalfWindow& w : HALF_WINDOWS) {
            for (const char* choice : choices) {
                SCOPED_TRACE(std::string(choice) + ", " + half_window_name(w) +
                             (language == Language::German ? ", German" : ", English"));
                use(w);
                Request& r = open_active("Create user");
                r.url = "https://example.test/users";
                redraw();
                click_text("Body");
                click_text(i18n_get(choice));
                const Box* half = half_of(url_row());
                ASSERT_NE(half, nullptr);
                const int before = shown(url_row(), half);
                EXPECT_NE(before, 0) << "no strip of the URL row";
                scrolled_past = scrolled_past || before == -1;
                const float offset = half->scroll_offset[1];
                key(Scancode::L, {Scancode::LEFT_CTRL});
                half = half_of(url_row());
                EXPECT_EQ(shown(url_row(), half), 1) << "Ctrl+L shows it whole";
                if (before == 1) {
                    EXPECT_EQ(half->scroll_offset[1], offset) << "nothing moved";
                }
                EXPECT_EQ(quarn::ui_state.text_focus_id, url_input_id(r));
                close_active();
                if (HasFatalFailure()) return;
            }
        }
    }
    i18n_use_language(Language::English);
    EXPECT_TRUE(scrolled_past) << "some reveal scrolled past the URL row";
}

// The cURL dialog of a request with long and many body lines: with the caret moved to the end
// the last line shows above the area's horizontal scrollbar, not under it, and stays there
// when the wheel turns on to the end.
TEST_F(RequestHalfTest, TheCurlDialogsLastLineShowsAboveItsScrollbar) {
    for (const HalfWindow& w : HALF_WINDOWS) {
        SCOPED_TRACE(half_window_name(w));
        use(w);
        Request& r = open_active("Create user");
        r.url = "https://example.test/users";
        r.body.type = BodyType::JSON;
        r.body.text.clear();
        for (int i = 0; i < 30; ++i)
            r.body.text += "{\"line\": " + std::to_string(i) + ", \"text\": \"" +
                           std::string(160, 'x') + "\"}\n";
        redraw();
        click(ui_->find_by_text(icon_glyph(ICON::Code)));
        for (int i = 0; i < 3000 && views_state.curl_command_building; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            settle();
        }
        ASSERT_FALSE(views_state.curl_command_building);
        redraw();
        const std::uint32_t id = fnv1a32("curl_command_text");
        const Box* area = editor_of(id);
        ASSERT_NE(area, nullptr);
        ui_->move_mouse({area->rect.x0 + 40, area->rect.y0 + 30});
        turn();
        ui_->press();
        turn();
        ui_->release();
        settle();
        key(Scancode::END, {Scancode::LEFT_CTRL});
        for (int wheel = 0; wheel < 2; ++wheel) {
            area = editor_of(id);
            const Box* caret = caret_in(area);
            ASSERT_NE(caret, nullptr);
            // The horizontal scrollbar: a bar 8 px high along the area's bottom.
            const Box* bar = ui_->find_if([area](const Box* b) {
                const float bw = b->rect.x1 - b->rect.x0, bh = b->rect.y1 - b->rect.y0;
                if (bh < 7 || bh > 9 || bw < 100 || b->rect.y1 < area->rect.y1 - 4) return false;
                for (const Box* p = b->parent; p; p = p->parent)
                    if (p == area) return true;
                return false;
            });
            ASSERT_NE(bar, nullptr) << "the lines are wider than the area";
            EXPECT_LE(caret->rect.y1, bar->rect.y0) << (wheel ? "after the wheel" : "at once");
            ui_->move_mouse(quarn::test::UiDriver::centre(area));
            for (int i = 0; i < 10; ++i) {
                ui_->wheel({0, -1});
                settle();
            }
        }
        quarn::ui_dialog_close();
        close_active();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tf::testing

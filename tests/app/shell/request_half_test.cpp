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
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Flag;
using quarn::Scancode;

struct HalfWindow {
    float w, h, sidebar;
};
// The first window, the smallest the program allows on a small screen, and a wide sidebar.
const HalfWindow HALF_WINDOWS[] = {
    {1000, 600, 350}, {1000, 600, 600}, {800, 560, 350}, {800, 600, 350}};

std::string half_window_name(const HalfWindow& w) {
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
    void key(Scancode s, std::initializer_list<Scancode> held = {}) {
        for (Scancode m : held) ui_->key_down(m);
        ui_->key(s);
        for (Scancode m : held) ui_->key_up(m);
        settle();
    }
};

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

// The tables of the request half with their "Add New": the options tab, the body type that
// shows the table (none), the start of the table's id and the rows.
struct RowTable {
    const char* tab;
    const char* body_type;
    const char* id;
    std::size_t (*count)(const Request&);
    std::int64_t (*last_id)(const Request&);
};
const RowTable ROW_TABLES[] = {
    {"Parameters", nullptr, "query_params_", [](const Request& r) { return r.query_params.size(); },
     [](const Request& r) { return r.query_params.back().id; }},
    {"Headers", nullptr, "headers_", [](const Request& r) { return r.headers.size(); },
     [](const Request& r) { return r.headers.back().id; }},
    {"Body", "x-www-form-urlencoded", "body_form_",
     [](const Request& r) { return r.body.structured.size(); },
     [](const Request& r) { return r.body.structured.back().id; }},
    {"Body", "multipart/form-data", "body_form_",
     [](const Request& r) { return r.body.structured.size(); },
     [](const Request& r) { return r.body.structured.back().id; }},
};

std::string row_table_name(const RowTable& t) {
    return t.body_type ? std::string(t.tab) + " " + t.body_type : std::string(t.tab);
}

// "Add New" in every table of the request half, clicked again and again (or pressed with
// Return once it has the focus) on past the height of the request half: each new row shows
// whole with the button below it, where the next click finds it, and the URL row, the options
// tabs and the rows of body types show whole or not at all.
TEST_F(RequestHalfTest, AddingRowsNeverLeavesAStripOfTheUrlRowOrTheOptionsTabs) {
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const HalfWindow& w : HALF_WINDOWS) {
            for (const RowTable& table : ROW_TABLES) {
                for (bool by_return : {false, true}) {
                    SCOPED_TRACE(row_table_name(table) + (by_return ? ", Return" : ", clicks") +
                                 ", " + half_window_name(w) +
                                 (language == Language::German ? ", German" : ", English"));
                    use(w);
                    Request& r = open_active("Create user");
                    r.url = "https://example.test/users";
                    redraw();
                    click_text(table.tab);
                    if (table.body_type) click_text(i18n_get(table.body_type));
                    const std::size_t before = table.count(r);
                    const std::string prefix = table.id + u128_to_decimal(r.id.value);
                    for (int i = 1; i <= 14; ++i) {
                        const std::string when = "row " + std::to_string(i);
                        const Box* add = text(i18n_get("Add New"));
                        ASSERT_NE(add, nullptr) << when;
                        while (add && !add->flags.has(Flag::KeyboardClickable)) add = add->parent;
                        ASSERT_NE(add, nullptr) << when;
                        ASSERT_EQ(shown(add, half_of(add)), 1) << "Add New shows, " << when;
                        if (by_return && i > 1) {
                            EXPECT_EQ(quarn::ui_state.focus_key, add->key) << when;
                            key(Scancode::ENTER);
                        } else {
                            click(add);
                        }
                        settle_timed();
                        ASSERT_EQ(table.count(r), before + static_cast<std::size_t>(i)) << when;
                        const Box* input =
                            editor_of(fnv1a32(prefix + "_key_" + std::to_string(table.last_id(r))));
                        ASSERT_NE(input, nullptr) << when;
                        const Box* row = input;
                        while (row && row->rect.y1 - row->rect.y0 < 39.5f) row = row->parent;
                        ASSERT_NE(row, nullptr) << when;
                        const Box* half = half_of(row);
                        ASSERT_NE(half, nullptr) << when;
                        EXPECT_EQ(shown(row, half), 1) << "the new row shows whole, " << when;
                        const Box* again = text(i18n_get("Add New"));
                        ASSERT_NE(again, nullptr) << when;
                        EXPECT_EQ(shown(again, half), 1) << "and Add New below it, " << when;
                        expect_whole_rows(when);
                    }
                    close_active();
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    i18n_use_language(Language::English);
}

// Tab through every table of the request half from its first key cell to "Add New", then
// Shift+Tab back to the URL row: after each move the focused control and its table row show
// whole in the request half, and the URL row, the options tabs, the rows of body types, the
// table's title and its "Bulk edit" row show whole or not at all.
TEST_F(RequestHalfTest, TabKeepsTheFocusedControlAndTheRowsAroundItWhole) {
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const HalfWindow& w : HALF_WINDOWS) {
            for (const RowTable& table : ROW_TABLES) {
                SCOPED_TRACE(row_table_name(table) + ", " + half_window_name(w) +
                             (language == Language::German ? ", German" : ", English"));
                use(w);
                Request& r = open_active("Liste");
                const std::string_view tab = table.tab;
                r.url = "https://example.test/users";
                r.headers.clear();
                for (int i = 0; i < 6; ++i) {
                    const std::string name = "field" + std::to_string(i);
                    if (tab == "Parameters") {
                        r.url += (i ? "&" : "?") + name + "=v";
                    } else if (tab == "Headers") {
                        r.headers.push_back({100 + i, name, "v"});
                    } else {
                        FormField f;
                        f.id = 100 + i;
                        f.key = name;
                        f.value = "v";
                        r.body.structured.push_back(std::move(f));
                    }
                }
                update_query_rows_from_url(r);
                // The tab opens on the table, as a stored request reopens: from its URL row.
                r.active_options_tab = tab == "Parameters" ? RequestOptionsTab::Parameters
                                       : tab == "Headers"  ? RequestOptionsTab::Headers
                                                           : RequestOptionsTab::Body;
                r.body.type = std::string_view(table.body_type ? table.body_type : "") ==
                                      "multipart/form-data"
                                  ? BodyType::Form
                                  : BodyType::X_WWW_Form_Urlencoded;
                redraw();
                const std::string prefix = table.id + u128_to_decimal(r.id.value);
                const std::int64_t first = tab == "Headers"      ? r.headers.front().id
                                           : tab == "Parameters" ? r.query_params.front().id
                                                                 : r.body.structured.front().id;
                click(editor_of(fnv1a32(prefix + "_key_" + std::to_string(first))));
                const std::uint32_t url = url_input_id(r);
                const std::string_view title = table.body_type    ? ""
                                               : tab == "Headers" ? "Headers"
                                                                  : "Query Parameters";
                auto check = [&](const std::string& when) {
                    const Box* focused = ui_->find_by_key(quarn::ui_state.focus_key);
                    ASSERT_NE(focused, nullptr) << when;
                    const Box* half = half_of(url_row());
                    ASSERT_NE(half, nullptr) << when;
                    if (half_of(focused) == half) {
                        EXPECT_EQ(shown(focused, half), 1) << "the focused control, " << when;
                        // A table's cell, 40 px high, around a field.
                        const Box* b = focused;
                        for (int up = 0; b && up < 3; ++up, b = b->parent) {
                            const float h = b->rect.y1 - b->rect.y0;
                            if (h > 39.5f && h < 42.5f) {
                                EXPECT_EQ(shown(b, half), 1) << "its cell, " << when;
                                break;
                            }
                        }
                    }
                    expect_whole_rows(when);
                    if (!title.empty()) {
                        const Box* t = text(i18n_get(title));
                        ASSERT_NE(t, nullptr) << when;
                        EXPECT_NE(shown(t, half), 0) << "a strip of the title, " << when;
                        // The toggle row around the label of "Bulk edit".
                        const Box* bulk = text(i18n_get("Bulk edit"));
                        ASSERT_NE(bulk, nullptr) << when;
                        EXPECT_NE(shown(bulk->parent, half), 0) << "a strip of Bulk edit, " << when;
                    }
                };
                // Forward through the cells to "Add New".
                const Box* add = text(i18n_get("Add New"));
                while (add && !add->flags.has(Flag::KeyboardClickable)) add = add->parent;
                ASSERT_NE(add, nullptr);
                const std::uint32_t add_key = add->key;
                for (int i = 1; i <= 60 && quarn::ui_state.focus_key != add_key; ++i) {
                    ui_->key(Scancode::TAB);
                    settle_timed();  // the focus ring's tween runs on the engine clock
                    check("Tab " + std::to_string(i));
                    if (HasFatalFailure()) return;
                }
                EXPECT_EQ(quarn::ui_state.focus_key, add_key) << "Tab reached Add New";
                // Back up to the URL field.
                for (int i = 1; i <= 60 && quarn::ui_state.text_focus_id != url; ++i) {
                    ui_->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
                    settle_timed();
                    check("Shift+Tab " + std::to_string(i));
                    if (HasFatalFailure()) return;
                }
                EXPECT_EQ(quarn::ui_state.text_focus_id, url) << "Shift+Tab reached the URL";
                close_active();
                if (HasFatalFailure()) return;
            }
        }
    }
    i18n_use_language(Language::English);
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

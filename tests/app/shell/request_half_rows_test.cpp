// "Add New" and Tab in the tables of the request half (query and header rows, the URL-encoded
// and multipart bodies, the bulk texts of the rows): what they add or focus shows whole, and so
// do the URL row and the options tabs, or they leave the view whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "base/text.h"
#include "tests/app/shell/request_half_fixture.h"

namespace tf::testing {
namespace {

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
                        const Box* add = add_new_button();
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
                        expect_add_new_shown(half, when);
                    }
                    close_active();
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    i18n_use_language(Language::English);
}

// "Add New" under the query and header rows while their bulk text is edited, clicked again and
// again (or pressed with Return): the new row, the text's last line, shows in the text area and
// in the request half, with the button whole below it, and the URL row and the options tabs
// show whole or not at all.
TEST_F(RequestHalfTest, AddingRowsToABulkTextShowsTheNewLineAndTheButton) {
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const HalfWindow& w : HALF_WINDOWS) {
            for (const std::string_view tab : {"Parameters", "Headers"}) {
                for (bool by_return : {false, true}) {
                    SCOPED_TRACE(std::string(tab) + (by_return ? ", Return" : ", clicks") + ", " +
                                 half_window_name(w) +
                                 (language == Language::German ? ", German" : ", English"));
                    use(w);
                    Request& r = open_active("Create user");
                    r.url = "https://example.test/users";
                    redraw();
                    click_text(tab);
                    click_text(i18n_get("Bulk edit"));
                    const bool query = tab == "Parameters";
                    const std::uint32_t id =
                        fnv1a32((query ? "query_params_bulk_" : "headers_bulk_") +
                                u128_to_decimal(r.id.value));
                    for (int i = 1; i <= 12; ++i) {
                        const std::string when = "row " + std::to_string(i);
                        const Box* add = add_new_button();
                        ASSERT_NE(add, nullptr) << when;
                        if (by_return && i > 1) {
                            EXPECT_EQ(quarn::ui_state.focus_key, add->key) << when;
                            key(Scancode::ENTER);
                        } else {
                            if (shown(add, half_of(add)) != 1) {  // the bulk text pushed it out
                                ui_->move_mouse(quarn::test::UiDriver::centre(url_row()));
                                ui_->wheel({0, -10});
                                settle();
                                add = add_new_button();
                                ASSERT_NE(add, nullptr) << when;
                            }
                            click(add);
                        }
                        settle_timed();
                        const std::size_t rows = query ? r.query_params.size() : r.headers.size();
                        const std::string& bulk =
                            query ? r.query_params_bulk_text : r.headers_bulk_text;
                        ASSERT_EQ(
                            static_cast<std::size_t>(std::count(bulk.begin(), bulk.end(), '\n')) +
                                1,
                            rows)
                            << when;
                        const Box* area = editor_of(id);
                        ASSERT_NE(area, nullptr) << when;
                        const Box* half = half_of(area);
                        ASSERT_NE(half, nullptr) << when;
                        // The last line's number in the area's gutter.
                        const std::string last = std::to_string(rows);
                        const Box* number = ui_->find_if([&](const Box* b) {
                            if (b->display_string != last) return false;
                            for (const Box* p = b->parent; p; p = p->parent)
                                if (p == area) return true;
                            return false;
                        });
                        ASSERT_NE(number, nullptr) << "the new line is drawn, " << when;
                        EXPECT_GE(number->rect.y0, area->rect.y0) << "in the area, " << when;
                        EXPECT_LE(number->rect.y1, area->rect.y1) << "in the area, " << when;
                        EXPECT_EQ(shown(number, half), 1) << "the new line shows, " << when;
                        expect_add_new_shown(half, when);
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

}  // namespace
}  // namespace tf::testing

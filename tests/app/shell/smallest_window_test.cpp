// The request tab in narrow windows, on the real screen and the real text engine: with any
// sidebar width the URL row keeps its method, a usable URL field and Send, the editor's tabs
// stay in the window and a successful response's header row keeps its status code and both
// check boxes; the sidebar gives way for that and its chosen width comes back in a wider
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "app/shell/dialog.h"
#include "app/shell/screen.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "app/views/ui_sidebar.h"
#include "app/views/url_input.h"
#include "app/widgets/dialog_frame.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/testing/ui_fit_check.h"
#include "tests/app/shell/shell_ui_fixture.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Flag;

// Narrow windows and sidebars a user can choose.
const float WIDTHS[] = {quarn::MIN_WINDOW_WIDTH, 900, 1000};
const float SIDEBARS[] = {350, 475, 600};

// A URL field narrower than this holds too few letters to read or edit a URL.
constexpr float USABLE_URL_WIDTH = 120;

class SmallestWindowTest : public ShellUiTest {
protected:
    Request* request = nullptr;

    void SetUp() override {
        ShellUiTest::SetUp();
        Collection* coll = add_collection("Accounts");
        coll->is_expanded = true;
        Request& stored = add_stored(*coll, "List users", "https://example.test/users?page=1");
        request = &open_request("List users", &stored);
        state.active_tab_index = 0;
    }
    // A successful JSON answer with escaped code points, so both check boxes show.
    void answer() {
        request->status = RequestStatus::Success;
        Response& resp = request->response;
        resp.status_code = 200;
        resp.time.total = 1234567;
        resp.size = 123456;
        resp.data = "{\"name\":\"\\u00e4\"}";
        resp.pretty_data = "{\n  \"name\": \"\\u00e4\"\n}";
        resp.raw_data = resp.data;
        resp.raw_pretty_data = resp.pretty_data.str();
        resp.has_escaped_unicode = true;
        resp.headers.push_back({"content-type", "application/json"});
    }

    // Every combination of language, window width and sidebar width, in turn.
    template <class Check>
    void each_window(Check check) {
        for (Language language : {Language::English, Language::German}) {
            i18n_use_language(language);
            for (float width : WIDTHS) {
                for (float sidebar : SIDEBARS) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(width)) + " wide, sidebar " +
                                 std::to_string(static_cast<int>(sidebar)) +
                                 (language == Language::German ? ", German" : ", English"));
                    ui_->resize(width, 600);
                    state.config.sidebar_width = sidebar;
                    redraw();
                    check(width, sidebar);
                    EXPECT_EQ(state.config.sidebar_width, sidebar) << "the chosen width is kept";
                }
            }
        }
    }
};

TEST_F(SmallestWindowTest, TheUrlRowKeepsItsMethodFieldAndSendWithAnySidebar) {
    each_window([&](float width, float) {
        const Box* row = ui_->find_by_key(request_editor.url_row_key);
        ASSERT_NE(row, nullptr);
        const Box* field = row->first;
        ASSERT_NE(field, nullptr);
        const Box* method = field->first;
        const Box* input = field->last;
        ASSERT_TRUE(method && input);
        const float main_left = sidebar_shown_width() + 1;
        EXPECT_GE(method->rect.x0, main_left) << "the method selector is beside the sidebar";
        EXPECT_LE(method->rect.x1, input->rect.x0) << "the method stands before the URL";
        EXPECT_GE(input->rect.x1 - input->rect.x0, USABLE_URL_WIDTH) << "a usable URL field";
        const Box* send = text(i18n_get("Send"));
        ASSERT_NE(send, nullptr);
        EXPECT_GE(send->rect.x0, field->rect.x1) << "Send follows the field";
        EXPECT_LE(row->rect.x1, width) << "the whole row, cURL button included, is in the window";
        EXPECT_LE(row->last->rect.x1, row->rect.x1 + 0.5f);
        for (const char* tab : {"Parameters", "Body", "Authorization", "Headers", "Docs"}) {
            const Box* b = text(tab);
            ASSERT_NE(b, nullptr) << tab;
            EXPECT_LE(b->rect.x1, width - 12) << tab << " stays inside the window";
        }
    });
}

TEST_F(SmallestWindowTest, TheSidebarGivesWayInANarrowWindowAndItsChosenWidthComesBack) {
    // The sidebar's width as shown: the URL row starts past it, its divider line and the
    // request half's padding of 24 px.
    auto shown = [&] {
        const Box* row = ui_->find_by_key(request_editor.url_row_key);
        return row ? row->rect.x0 - 24 - 1 : -1.0f;
    };
    struct Case {
        float window, chosen, expected;
    } cases[] = {
        {800, 600, 350},  {800, 350, 350},  {900, 600, 450},  {900, 400, 400},
        {1000, 600, 550}, {1050, 600, 600}, {1400, 600, 600}, {1400, 475, 475},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + " wide, chosen " + std::to_string(c.chosen));
        ui_->resize(c.window, 600);
        state.config.sidebar_width = c.chosen;
        redraw();
        EXPECT_EQ(shown(), c.expected);
        EXPECT_EQ(state.config.sidebar_width, c.chosen);
    }
    // A drag in a narrow window starts from the width shown and sets the chosen width; it
    // stops where the main area's room begins.
    ui_->resize(1000, 600);
    state.config.sidebar_width = 600;
    redraw();
    ASSERT_EQ(shown(), 550);
    ui_->move_mouse({550.5f, 300});
    turn();
    ui_->press();
    turn();
    ui_->move_mouse({480.5f, 300});
    turn();
    ui_->release();
    settle();
    EXPECT_EQ(state.config.sidebar_width, 480);
    EXPECT_EQ(shown(), 480);
    ui_->move_mouse({480.5f, 300});
    turn();
    ui_->press();
    turn();
    ui_->move_mouse({700.5f, 300});
    turn();
    ui_->release();
    settle();
    EXPECT_EQ(state.config.sidebar_width, 550) << "no further than the window leaves";
}

TEST_F(SmallestWindowTest, ASuccessfulResponsesHeaderRowKeepsItsStatusAndBothCheckBoxes) {
    answer();
    each_window([&](float width, float) {
        const Box* row = text(i18n_get("Raw"));
        while (row && !(row->flags.has(Flag::ClipToBounds) && row->size[1] == 36))
            row = row->parent;
        ASSERT_NE(row, nullptr);
        const float inner_right = std::min(row->rect.x1 - 12, width) + 0.5f;
        const Box* code = text("200");
        ASSERT_NE(code, nullptr);
        EXPECT_GE(code->rect.x0, row->rect.x0);
        EXPECT_LE(code->rect.x1, inner_right) << "the status code shows";
        // The two check boxes are the row's last clickable children.
        std::vector<const Box*> boxes;
        for (const Box* b = row->first; b; b = b->next) {
            if (b->flags.has(Flag::MouseClickable) && b->first && b->first->size[0] == 20)
                boxes.push_back(b);
        }
        ASSERT_EQ(boxes.size(), 2u) << "Show escaped unicode and Wrap";
        for (const Box* b : boxes) {
            EXPECT_GE(b->rect.x0, code->rect.x1);
            EXPECT_LE(b->rect.x1, inner_right) << "a check box is whole and inside the row";
        }
        for (const char* tab : {"Pretty", "Raw", "Headers"}) {
            const Box* t = text(i18n_get(tab));
            ASSERT_NE(t, nullptr) << tab;
            EXPECT_LE(t->rect.x1, code->rect.x0) << tab;
        }
    });
}

TEST_F(SmallestWindowTest, AChosenBodyOrDescriptionEditorShowsAFewLinesInTheRequestHalf) {
    struct Case {
        const char* tab;
        const char* choice;  // a body type's radio, or the description's Edit
    } cases[] = {{"Body", "JSON"}, {"Body", "Text"}, {"Body", "XML"}, {"Docs", "Edit"}};
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (float width : {quarn::MIN_WINDOW_WIDTH, 1000.0f}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.tab) + " " + c.choice + ", " +
                             std::to_string(static_cast<int>(width)) +
                             (language == Language::German ? ", German" : ", English"));
                ui_->resize(width, 600);
                state.config.sidebar_width = 600;
                request_editor.description_editing = false;
                // Every new request starts with the halves split as they are by default.
                Request& fresh = open_request("Create user");
                state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
                redraw();
                click_text(c.tab);
                click_text(i18n_get(c.choice));
                settle();
                const Box* editor = ui_->find_if([&](const Box* b) {
                    return b->text_input_id != 0 && b->text_input_id != url_input_id(fresh) &&
                           b->font_size == 14 && b->rect.y1 - b->rect.y0 >= 100;
                });
                ASSERT_NE(editor, nullptr);
                const Box* half = editor->parent;
                while (half && !half->flags.has(Flag::ScrollableY)) half = half->parent;
                ASSERT_NE(half, nullptr);
                const float shown = std::min(editor->rect.y1, half->rect.y1) - editor->rect.y0;
                EXPECT_GE(shown, 80) << "a few lines of the editor show";
                const float response = 600 - STATUS_BAR_HEIGHT - 1 - half->rect.y1 - 1;
                EXPECT_GE(response, RESPONSE_HALF_ROOM - 1) << "the response keeps its room";
            }
        }
    }
}

// What a choice is made on, and the control it names: an options tab (and a body type, an
// authorization type or the description's Edit in it) on a request with `rows` rows of the
// kind the choice edits.
struct ChosenControl {
    const char* name;
    const char* tab;
    const char* pick;       // a text clicked after the tab (translated), or nullptr
    const char* control;    // what must show: "add" (its Add New), "path", "editor", "none",
                            // "file", "password", "token", "preview"
    std::vector<int> rows;  // the row counts tried (one pass with none when empty)
};

// Windows the program opens: the first size, the smallest it allows, and what it takes on a
// small screen (a 40 px panel on an 800 x 600 screen; 1000 x 576).
const quarn::Vec2f OPENED_WINDOWS[] = {{800, 600}, {1000, 600}, {800, 560}, {1000, 576}};

class ChosenControlsTest : public SmallestWindowTest {
protected:
    // The request half's scroll column: the scrolling ancestor with the half's paddings.
    static const Box* request_half(const Box* b) {
        for (; b; b = b->parent) {
            if (b->flags.has(Flag::ScrollableY) && b->padding[0] == 24 && b->padding[2] == 12)
                return b;
        }
        return nullptr;
    }
    static const Box* clickable(const Box* b) {
        while (b && !b->flags.has(Flag::MouseClickable)) b = b->parent;
        return b;
    }
    const Box* input(std::string_view id_text) const {
        const std::uint32_t id = fnv1a32(id_text);
        return ui_->find_if([id](const Box* b) { return b->text_input_id == id; });
    }

    // Gives the fresh request `n` rows of what `c` edits.
    static void give_rows(Request& r, const ChosenControl& c, int n) {
        const std::string control = c.control;
        const std::string pick = c.pick ? c.pick : "";
        if (std::string(c.tab) == "Parameters" && control == "add") {
            r.url = "https://example.test/users";
            for (int i = 0; i < n; ++i) r.url += (i ? "&q" : "?q") + std::to_string(i) + "=v";
            update_query_rows_from_url(r);
        } else if (control == "path") {
            r.url = "https://example.test";
            for (int i = 0; i < n; ++i) r.url += "/:p" + std::to_string(i);
            parse_path_params_from_url(r);
        } else if (std::string(c.tab) == "Headers") {
            r.headers.clear();
            for (int i = 0; i < n; ++i)
                r.headers.push_back({i + 1, "X-Row-" + std::to_string(i), "v", false});
        } else if (pick == "multipart/form-data" || pick == "x-www-form-urlencoded") {
            for (int i = 0; i < n; ++i)
                r.body.structured.push_back(
                    {i + 1, "field" + std::to_string(i), "v", {}, false, false, {}});
        } else if (control == "file" && n > 0) {
            r.body.binary_path = "/home/user/upload/report.pdf";
        } else if (control == "token") {
            r.auth.type = AuthType::Token;
        }
    }

    // The box that must show whole, or (`least` > 0) whose first `least` pixels must show.
    const Box* control_of(const ChosenControl& c, const Request& r, float* least) {
        const std::string id = u128_to_decimal(r.id.value);
        const std::string_view control = c.control;
        *least = 0;
        if (control == "add") return clickable(text(i18n_get("Add New")));
        if (control == "path") {
            const Box* name = text(":p" + std::to_string(r.path_params.size() - 1));
            if (!name) name = text("p" + std::to_string(r.path_params.size() - 1));
            return name ? name->parent : nullptr;
        }
        if (control == "none") return text(i18n_get("No body will be sent with the request."));
        if (control == "file") return clickable(text(i18n_get("Select file")));
        if (control == "password") return input("auth_basic_password_" + id);
        if (control == "token") return input("auth_bearer_token_" + id);
        *least = EDITOR_REVEAL_HEIGHT - 20;  // a few lines
        if (control == "editor") {
            const Box* body = input("body_editor_" + id);
            return body ? body : input("req_desc_editor_" + id);
        }
        if (control == "preview") {
            *least = 0;
            return text(i18n_get("Nothing to preview"));
        }
        return nullptr;
    }

    // Every window, sidebar, language and row count for each choice: the named control lies
    // inside the request half's visible area, and the response keeps its room.
    void check(std::initializer_list<ChosenControl> choices) {
        for (Language language : {Language::English, Language::German}) {
            i18n_use_language(language);
            for (const quarn::Vec2f window : OPENED_WINDOWS) {
                for (float sidebar : SIDEBARS) {
                    // An 800 px window shows every sidebar 350 px wide (the sidebar gives way,
                    // as tested above): one of them stands for all.
                    if (window[0] <= quarn::MIN_WINDOW_WIDTH && sidebar != SIDEBARS[0]) continue;
                    for (const ChosenControl& c : choices) {
                        const std::vector<int> counts =
                            c.rows.empty() ? std::vector<int>{0} : c.rows;
                        for (int n : counts) {
                            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) +
                                         " rows, " + std::to_string(static_cast<int>(window[0])) +
                                         "x" + std::to_string(static_cast<int>(window[1])) +
                                         ", sidebar " + std::to_string(static_cast<int>(sidebar)) +
                                         (language == Language::German ? ", German" : ", English"));
                            check_one(c, n, window, sidebar);
                            if (HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }

    void check_one(const ChosenControl& c, int n, quarn::Vec2f window, float sidebar) {
        ui_->resize(window[0], window[1]);
        state.config.sidebar_width = sidebar;
        request_editor.description_editing = false;
        // A request opened now, with the halves split as they are by default.
        Request& fresh = open_request("Create user");
        give_rows(fresh, c, n);
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        redraw();
        // The user chooses the tab, even the one the request opens with.
        click_text(c.tab);
        if (c.pick) {
            if (std::string_view(c.control) == "password") {
                click_text(i18n_get("Inherit from parent"));  // the type's button
            }
            click_text(i18n_get(c.pick));
        }
        settle();
        float least = 0;
        const Box* control = control_of(c, fresh, &least);
        ASSERT_NE(control, nullptr);
        const Box* half = request_half(control);
        ASSERT_NE(half, nullptr);
        const quarn::Rect b = control->rect;
        EXPECT_GE(b.y0, half->rect.y0) << "its top shows";
        if (least > 0) {
            EXPECT_GE(std::min(b.y1, half->rect.y1) - b.y0, least) << "a few lines show";
        } else {
            EXPECT_LE(b.y1, half->rect.y1) << "it shows whole";
        }
        EXPECT_GE(b.x0, half->rect.x0);
        EXPECT_LE(std::min(b.x1, b.x0 + 40), half->rect.x1);
        const float response = window[1] - STATUS_BAR_HEIGHT - 1 - half->rect.y1 - 1;
        EXPECT_GE(response, RESPONSE_HALF_ROOM - 1) << "the response keeps its room";
        const Box* url_row = ui_->find_by_key(request_editor.url_row_key);
        ASSERT_NE(url_row, nullptr);
        EXPECT_TRUE((url_row->rect.y0 >= half->rect.y0 && url_row->rect.y1 <= half->rect.y1) ||
                    url_row->rect.y1 <= half->rect.y0)
            << "the URL row shows whole or not at all";
        free_tab(state.active_tab_index);
        redraw();
    }
};

// The body types run as a suite of their own, beside the other tabs.
class ChosenBodyControlsTest : public ChosenControlsTest {};

TEST_F(ChosenControlsTest, ParametersAndHeadersShowTheirTableWithAddNew) {
    check({{"Parameters", "Parameters", nullptr, "add", {0, 1, 3}},
           {"Path Parameters", "Parameters", nullptr, "path", {1, 3}},
           {"Headers", "Headers", nullptr, "add", {0, 1, 3}}});
}

TEST_F(ChosenBodyControlsTest, NoBodyAndEachTextBodyShowTheirMessageOrAFewLines) {
    check({{"None", "Body", "None", "none", {}},
           {"Text", "Body", "Text", "editor", {}},
           {"JSON", "Body", "JSON", "editor", {}},
           {"HTML", "Body", "HTML", "editor", {}},
           {"XML", "Body", "XML", "editor", {}}});
}

TEST_F(ChosenBodyControlsTest, FormBodiesShowTheirTableWithAddNewAndAFileBodyItsButton) {
    check({{"multipart", "Body", "multipart/form-data", "add", {0, 1, 3}},
           {"urlencoded", "Body", "x-www-form-urlencoded", "add", {0, 1, 3}},
           {"File", "Body", "File", "file", {0, 1}}});
}

TEST_F(ChosenControlsTest, AuthorizationAndDocsShowTheirFields) {
    check({{"Basic", "Authorization", "Basic", "password", {}},
           {"Prefixed Token", "Authorization", nullptr, "token", {}},
           {"Docs preview", "Docs", nullptr, "preview", {}},
           {"Docs editor", "Docs", "Edit", "editor", {}}});
}

// Add New keeps itself in view however many rows it adds, in the smallest window the program
// opens; once shown, the request half scrolls only as the user turns the wheel.
TEST_F(ChosenControlsTest, AddNewStaysInViewAndTheWheelIsLeftAlone) {
    for (const char* tab : {"Parameters", "Headers"}) {
        SCOPED_TRACE(tab);
        ui_->resize(800, 560);
        state.config.sidebar_width = 350;
        Request& fresh = open_request("Create user");
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        redraw();
        click_text(tab);
        const auto rows = [&] {
            return std::string(tab) == "Headers" ? fresh.headers.size() : fresh.query_params.size();
        };
        const std::size_t before = rows();
        for (int i = 0; i < 6; ++i) {
            click(clickable(text(i18n_get("Add New"))));
            const Box* add = clickable(text(i18n_get("Add New")));
            ASSERT_NE(add, nullptr);
            const Box* half = request_half(add);
            ASSERT_NE(half, nullptr);
            EXPECT_GE(add->rect.y0, half->rect.y0) << i;
            EXPECT_LE(add->rect.y1, half->rect.y1) << i;
        }
        EXPECT_EQ(rows(), before + 6);
        // The wheel takes the content back to its top, and it stays there.
        const Box* half = request_half(clickable(text(i18n_get("Add New"))));
        ASSERT_GT(half->scroll_offset[1], 0);
        ui_->move_mouse(quarn::test::UiDriver::centre(half));
        for (int i = 0; i < 20; ++i) {
            ui_->wheel({0, 1});
            settle();
        }
        settle();
        EXPECT_EQ(request_half(clickable(text(i18n_get("Add New"))))->scroll_offset[1], 0);
        free_tab(state.active_tab_index);
        redraw();
    }
}

TEST_F(SmallestWindowTest, TheUnsavedChangesDialogsTitleIsNeverCut) {
    const std::string long_name = "Monatliche Abrechnung aller Kunden";
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (float width : {quarn::MIN_WINDOW_WIDTH, 1000.0f}) {
            for (const std::string& name : {std::string("Neue Anfrage"), long_name}) {
                SCOPED_TRACE(name + ", " + std::to_string(static_cast<int>(width)) +
                             (language == Language::German ? ", German" : ", English"));
                ui_->resize(width, 600);
                request->name = name;
                state.close_flow.tabs_to_save = {state.tabs[0].serial};
                ui_dialog_open(CLOSE_TAB_CONFIRM_DIALOG);
                redraw();
                const std::string title =
                    dialog_format_name(i18n_get("Save changes to \"%s\"?"), name);
                const Box* shown = text(title);
                ASSERT_NE(shown, nullptr);
                EXPECT_LE(shown->rect.x1, width);
                // Nothing of the dialog is cut (what the screen behind it cuts is its own).
                std::vector<quarn::test::CutLabel> in_dialog;
                for (const quarn::test::CutLabel& c : quarn::test::find_cut_labels(*ui_)) {
                    for (const Box* a = c.box; a; a = a->parent) {
                        if (a == shown->parent) in_dialog.push_back(c);
                    }
                }
                EXPECT_EQ(quarn::test::describe(in_dialog), "");
                ui_dialog_close();
                state.close_flow.tabs_to_save.clear();
            }
        }
    }
}

}  // namespace
}  // namespace tf::testing

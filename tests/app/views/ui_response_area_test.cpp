// The response area of a request tab through the UI test driver with the real text engine:
// which tabs show and what the effective tab draws, the header row's texts and colours, the
// headers table with and without the Secure-cookie warning, and what is freed with the tab.
// The event list has tests of its own (ui_sse_events_test.cpp).
#include "app/views/ui_response_area.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/actions/action_hooks.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/shell/localization.h"
#include "app/views/readonly_texts.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/ui_sse_events.h"
#include "app/widgets/theme.h"
#include "engine/ui/ui_text_input.h"
#include "tests/app/views/response_area_fixture.h"

namespace tf {
namespace {

using namespace quarn;

// Cases put a response into the fixture's request with respond(), change its fields where needed,
// run frames and then look at what was built: texts, colours, places, and the viewer states and
// text copies kept between frames. The last two tests make request tabs of their own and draw them
// with draw_request_tab under the tab's serial, because the views free what they keep by that
// serial. They set response_views_free_owner as the hook that closing a tab runs, and clear the
// hooks at the end.
TEST_F(ResponseAreaTest, TabVisibilityAndThePrettyFallback) {
    struct Case {
        const char* name;
        RequestStatus status;
        const char* content_type;
        const char* pretty;
        RequestResponseTab stored;
        const char* first_label;  // nullptr: the first tab is hidden
        RequestResponseTab drawn;
    };
    // In "plain text" and "error" the stored tab is Pretty but there is no pretty text, so the raw
    // body is drawn instead. "stream" has no pretty text either, yet its first tab stays, labelled
    // SSE, and draws the event list.
    const Case cases[] = {
        {"json", RequestStatus::Success, "application/json", "{\n  \"a\": 1\n}",
         RequestResponseTab::Pretty, "Pretty", RequestResponseTab::Pretty},
        {"json raw", RequestStatus::Success, "application/json", "{\n  \"a\": 1\n}",
         RequestResponseTab::Body, "Pretty", RequestResponseTab::Body},
        {"plain text", RequestStatus::Success, "text/plain", "", RequestResponseTab::Pretty,
         nullptr, RequestResponseTab::Body},
        {"error", RequestStatus::Error, "", "", RequestResponseTab::Pretty, nullptr,
         RequestResponseTab::Body},
        {"stream", RequestStatus::Success, "text/event-stream", "", RequestResponseTab::Pretty,
         "SSE", RequestResponseTab::Pretty},
        {"headers", RequestStatus::Success, "text/plain", "", RequestResponseTab::Headers, nullptr,
         RequestResponseTab::Headers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The viewer ids come from the request's id and the tab, so without this the Pretty viewer
        // made for "json" would still be found in "json raw", where none is expected.
        response_views_free_all();
        respond(c.status, c.content_type, "{\"a\":1}", c.pretty);
        request->active_response_tab = c.stored;
        frames(2);
        // The null test must come first: a string_view may not be built from a null pointer.
        EXPECT_EQ(shown("Pretty"), c.first_label && std::string_view(c.first_label) == "Pretty");
        EXPECT_EQ(shown("SSE"), c.first_label && std::string_view(c.first_label) == "SSE");
        EXPECT_TRUE(shown("Raw"));
        EXPECT_TRUE(shown("Headers"));
        EXPECT_EQ(request->active_response_tab, c.stored) << "the stored choice is kept";
        const bool stream = std::string_view(c.content_type) == "text/event-stream";
        for (const auto tab : {RequestResponseTab::Pretty, RequestResponseTab::Body}) {
            // Only the drawn tab has a viewer state, and a stream's first tab has none, as it
            // draws events and no body. For "headers" neither of the two tabs may have one.
            const bool viewer = tab == c.drawn && !(stream && tab == RequestResponseTab::Pretty);
            EXPECT_EQ(rv_state_find(response_view_id(request->id, tab)) != nullptr, viewer)
                << static_cast<int>(tab);
        }
        EXPECT_EQ(shown("Header") && shown("Value"), c.drawn == RequestResponseTab::Headers);
        EXPECT_EQ(shown("Connection established."),
                  stream && c.drawn == RequestResponseTab::Pretty);
        // The status code shows for a response that did not fail.
        EXPECT_EQ(shown("200"), c.status != RequestStatus::Error);
    }
}

TEST_F(ResponseAreaTest, ErrorTextShowsInTheRawViewer) {
    respond(RequestStatus::Error, "", "Could not connect: refused");
    resp().status_code = 0;
    frames(2);
    EXPECT_NE(ui->find_by_text("Could not connect: refused"), nullptr);
    EXPECT_TRUE(shown("Time: <1 ms"));
    // The error text has 26 bytes, yet the size reads 0 B: the label does not count the text that
    // is shown.
    EXPECT_TRUE(shown("Size: 0 B"));
}

TEST_F(ResponseAreaTest, StatusColoursTimeAndSize) {
    struct Case {
        std::uint16_t code;
        ThemeColor color;
    };
    // The codes sit on both sides of each edge: 200 to 399 take the accent colour, 199 and 400 the
    // error colour.
    for (const Case& c : {Case{199, ThemeColor::Error}, Case{200, ThemeColor::AccentText},
                          Case{399, ThemeColor::AccentText}, Case{400, ThemeColor::Error}}) {
        respond(RequestStatus::Success, "text/plain", "x");
        resp().status_code = c.code;
        // Microseconds: 1,000,000 of them show as 1.00 s. The size is in bytes and divided by
        // 1024, so 1536 shows as 1.50 KB.
        resp().time.total = 1'000'000;
        resp().size = 1536;
        frames(2);
        const Box* code = ui->find_by_text(std::to_string(c.code));
        ASSERT_NE(code, nullptr) << c.code;
        EXPECT_EQ(code->text_color, theme_color(c.color)) << c.code;
        EXPECT_TRUE(shown("Time: 1.00 s"));
        EXPECT_TRUE(shown("Size: 1.50 KB"));
    }
}

TEST_F(ResponseAreaTest, EscapedUnicodeSwitchShowsOnlyWhenEscapesWereDecodedAndSwapsTheText) {
    respond(RequestStatus::Success, "text/plain", "caf\xC3\xA9");
    frames(2);
    EXPECT_FALSE(shown("Show escaped unicode"));
    EXPECT_TRUE(shown("Wrap"));
    resp().has_escaped_unicode = true;
    // The double backslash puts the six characters of the escape itself into the raw text. The
    // viewer goes on showing the decoded text until the switch is pressed.
    resp().raw_data = "caf\\u00e9";
    frames(2);
    EXPECT_NE(ui->find_by_text("caf\xC3\xA9"), nullptr);
    click_text("Show escaped unicode");
    EXPECT_TRUE(resp().show_escaped_unicode);
    frames(2);
    EXPECT_NE(ui->find_by_text("caf\\u00e9"), nullptr);
    EXPECT_EQ(ui->find_by_text("caf\xC3\xA9"), nullptr);
    // Neither switch is offered on the headers tab.
    request->active_response_tab = RequestResponseTab::Headers;
    frames(2);
    EXPECT_FALSE(shown("Show escaped unicode"));
    EXPECT_FALSE(shown("Wrap"));
}

TEST_F(ResponseAreaTest, ManyHeadersBuildOnlyThoseInView) {
    respond(RequestStatus::Success, "", "x");
    for (int i = 0; i < 5000; ++i)
        resp().headers.push_back({"h" + std::to_string(i), "v" + std::to_string(i)});
    request->active_response_tab = RequestResponseTab::Headers;
    frames(3);
    // Collects the numbers of the header names among the built boxes. The predicate returns false
    // for each box so that the search goes on through all of them instead of ending at the first
    // match.
    const auto built_rows = [&] {
        std::vector<int> out;
        ui->find_if([&](const Box* b) {
            const std::string_view t = b->display_string;
            // Takes "h12" but not "v12" or a word such as "headers". The size test keeps a lone
            // "h" out, since std::stoi throws on an empty string.
            if (t.size() > 1 && t[0] == 'h' && t.find_first_not_of("0123456789", 1) == t.npos)
                out.push_back(std::stoi(std::string(t.substr(1))));
            return false;
        });
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<int> rows = built_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 0);
    EXPECT_LT(rows.size(), 40u);
    EXPECT_FALSE(shown("h4999"));

    // Scrolled far down: the rows in view are built, in their places, and no others.
    const Box* first_row = ui->find_by_text("h0");
    ASSERT_NE(first_row, nullptr);
    const float top0 = first_row->rect.y0;
    ui->move_mouse(quarn::test::UiDriver::centre(first_row));
    for (int i = 0; i < 20; ++i) {
        ui->wheel({0, -30});
        frames(1);
    }
    frames(2);
    rows = built_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front(), 10);
    EXPECT_LT(rows.size(), 40u);
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(rows[k], rows[k - 1] + 1);
    const Box* a = ui->find_by_text("h" + std::to_string(rows.front()));
    const Box* b = ui->find_by_text("h" + std::to_string(rows.back()));
    ASSERT_TRUE(a && b);
    // Rows are 41 pixels apart: if rows 100 and 110 were the first and last built, their tops
    // would differ by 410. The boxes are compared with each other, so the amount scrolled does not
    // matter.
    EXPECT_EQ(b->rect.y0 - a->rect.y0, 41.0f * static_cast<float>(rows.back() - rows.front()));
    EXPECT_LT(a->rect.y0, top0);
}

TEST_F(ResponseAreaTest, HeadersEmptyAndWithASecureCookieOverHttp) {
    respond(RequestStatus::Success, "", "x");
    request->active_response_tab = RequestResponseTab::Headers;
    frames(2);
    EXPECT_TRUE(shown("Header"));
    EXPECT_TRUE(shown("Value"));
    EXPECT_TRUE(shown("No response headers"));

    const std::string_view warning = icon_glyph(ICON::Warning);
    struct Case {
        const char* value;
        bool plaintext;
        bool warned;
    };
    // The warning needs both a Secure attribute and a response that came over plain HTTP. Case and
    // the spaces around the attribute do not count, as in "  SECURE  ". In the fourth case
    // "secure" stands before any semicolon, where a cookie has its name and value, so it is no
    // attribute.
    const Case cases[] = {
        {"id=1; Path=/; Secure", true, true},   {"id=1; path=/ ;  SECURE  ; HttpOnly", true, true},
        {"id=1; Path=/; Secure", false, false}, {"secure", true, false},
        {"id=1; Path=/", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        resp().headers = {{"content-type", "text/plain"}, {"set-cookie", c.value}};
        resp().over_plaintext = c.plaintext;
        frames(2);
        EXPECT_FALSE(shown("No response headers"));
        EXPECT_TRUE(shown("set-cookie"));
        EXPECT_EQ(ui->find_by_text(warning) != nullptr, c.warned);
        // The value is a read-only text area over a copy of the header.
        EXPECT_NE(ui->find_by_text(c.value), nullptr);
    }
}

TEST_F(ResponseAreaTest, GermanLabels) {
    init_localization();
    i18n_use_language(Language::German);
    respond(RequestStatus::Success, "application/json", "{}", "{}");
    frames(2);
    // Set back before the checks, with no frame in between: the boxes already built still hold the
    // German texts, and later tests start in English.
    i18n_use_language(Language::English);
    EXPECT_TRUE(shown("Formatiert"));
    EXPECT_TRUE(shown("Roh"));
    EXPECT_TRUE(shown("Umbrechen"));
}

// Closing a request tab frees its viewers, header and event copies and event list; another
// tab's stay.
TEST_F(ResponseAreaTest, ClosingATabFreesWhatItsResponseKept) {
    // Closing a tab reaches the response views through this hook, so it has to be set before
    // free_tab and tabs_reset run.
    set_action_hooks({response_views_free_owner});
    new_request_tab();
    new_request_tab();
    Request* first = state.tabs[0].request.get();
    Request* second = state.tabs[1].request.get();
    for (const TabItem* t : {&state.tabs[0], &state.tabs[1]}) {
        Request* r = t->request.get();
        const std::int64_t serial = t->serial;
        r->status = RequestStatus::Success;
        r->response.headers = {{"content-type", "text/event-stream"}, {"x-a", "1"}};
        r->response.sse_events = {{"message", "one\ntwo"}};
        sse_event_toggle_expanded(r->id, 0);
        // Both tabs are drawn because each keeps its own things: Pretty the expanded event's copy,
        // Headers the copies of the two header values.
        for (const auto tab : {RequestResponseTab::Pretty, RequestResponseTab::Headers}) {
            r->active_response_tab = tab;
            ui->frame([&] { draw_request_tab(*r, serial, area); });
            ui->frame([&] { draw_request_tab(*r, serial, area); });
        }
    }
    // Both ids are taken now, as first no longer points to a live request after free_tab(0).
    const std::uint32_t first_event = sse_event_text_id(first->id, 0);
    const std::uint32_t second_event = sse_event_text_id(second->id, 0);
    ASSERT_TRUE(readonly_text_kept(first_event));
    const std::size_t copies = readonly_texts_count();
    const std::size_t viewers = response_viewers_count();
    EXPECT_EQ(copies, 6u) << "per tab: two header values and the expanded event";
    free_tab(0);
    EXPECT_EQ(readonly_texts_count(), copies / 2);
    EXPECT_EQ(response_viewers_count(), viewers / 2);
    EXPECT_FALSE(readonly_text_kept(first_event));
    EXPECT_TRUE(readonly_text_kept(second_event));
    tabs_reset();
    EXPECT_EQ(readonly_texts_count(), 0u);
    EXPECT_EQ(response_viewers_count(), 0u);
    set_action_hooks({});
}

// What the response views keep belongs to the tab, not to the address of its record: a
// record at a closed tab's address (here the same record, moved into a new tab) starts with
// none of the closed tab's viewers, copies or event list, and they go with the new tab.
TEST_F(ResponseAreaTest, ARecordAtAClosedTabsAddressKeepsNothingOfThatTab) {
    set_action_hooks({response_views_free_owner});
    new_request_tab();
    // Moving the smart pointer later hands on the same record, so r stays valid through both tabs.
    Request* r = state.tabs[0].request.get();
    r->status = RequestStatus::Success;
    r->response.headers = {{"content-type", "text/event-stream"}, {"x-a", "1"}};
    r->response.sse_events = {{"message", "one\ntwo"}};
    sse_event_toggle_expanded(r->id, 0);
    auto draw = [&](std::int64_t serial) {
        for (const auto tab : {RequestResponseTab::Pretty, RequestResponseTab::Headers}) {
            r->active_response_tab = tab;
            ui->frame([&] { draw_request_tab(*r, serial, area); });
            ui->frame([&] { draw_request_tab(*r, serial, area); });
        }
    };
    draw(state.tabs[0].serial);
    const std::size_t copies = readonly_texts_count();
    ASSERT_EQ(copies, 3u) << "two header values and the expanded event";
    ASSERT_GT(response_viewers_count(), 0u);

    TabItem next;
    next.kind = TabKind::Request;
    // The record leaves the tab before remove_tab, so it lives on while what the closed tab's
    // serial owned is freed. Only the kind and the request are set here; the old serial is not
    // carried over.
    next.request = std::move(state.tabs[0].request);
    remove_tab(0);
    // The record is still alive at this point, so the counts fall to zero because the tab was
    // closed, not because the request went away.
    EXPECT_EQ(readonly_texts_count(), 0u);
    EXPECT_EQ(response_viewers_count(), 0u);

    state.tabs.push_back(std::move(next));
    state.active_tab_index = 0;
    draw(state.tabs[0].serial);
    // Three copies again without a second toggle: the expanded mark goes by the request's id, not
    // by the tab.
    EXPECT_EQ(readonly_texts_count(), copies);
    free_tab(0);
    EXPECT_EQ(readonly_texts_count(), 0u);
    EXPECT_EQ(response_viewers_count(), 0u);
    set_action_hooks({});
}

}  // namespace
}  // namespace tf

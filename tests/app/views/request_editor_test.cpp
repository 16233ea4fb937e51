// The request editor's tabs through the UI test driver with the real text engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "app/actions/format_body.h"
#include "app/actions/request_edit.h"
#include "app/http/variables.h"
#include "app/logic/json_colors.h"
#include "app/logic/json_lex.h"
#include "app/model/lifecycle.h"
#include "app/views/curl_dialog.h"
#include "app/views/request_auth_tab.h"
#include "app/views/request_body_tab.h"
#include "app/views/request_docs_tab.h"
#include "app/views/request_headers_tab.h"
#include "app/views/request_params_tab.h"
#include "app/views/url_input.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/utf8.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/app/views/editor_fixture.h"

namespace tf {
namespace {

using quarn::Scancode;

// The floating box of the open popup that holds `inner`: drawn opaque, so what lies under it
// does not show through.
::testing::AssertionResult popup_is_opaque(const quarn::Box* inner) {
    while (inner && !inner->flags.has(quarn::Flag::FloatingX)) inner = inner->parent;
    if (!inner) return ::testing::AssertionFailure() << "no popup";
    if (!inner->flags.has(quarn::Flag::DrawBackground))
        return ::testing::AssertionFailure() << "the popup draws no background";
    return ::testing::AssertionSuccess();
}

// A JSON body of about 1,000 bytes with a number at byte 300 or later.
std::string thousand_byte_json() {
    std::string s = "{\n";
    for (int i = 0; s.size() < 950; ++i) s += "  \"key" + std::to_string(i) + "\": 12345,\n";
    s += "  \"last\": true\n}";
    return s;
}

TEST_F(EditorTest, RequestHalfIsHalfTheHeightAndTabsAndDividerNeverMarkEdited) {
    frame();
    EXPECT_FLOAT_EQ(request->height, 450);
    for (const char* tab : {"Body", "Authorization", "Headers", "Docs", "Parameters"}) {
        click_text(tab);
        EXPECT_FALSE(request->is_modified) << tab;
    }
    EXPECT_EQ(request->active_options_tab, RequestOptionsTab::Parameters);
    // The divider: dragged far past either end it stops at 1 and at the full height.
    const float y = 450;
    for (float to : {-500.0f, 5000.0f}) {
        ui->move_mouse({700, y});
        frame();
        ui->press();
        frame();
        ui->move_mouse({700, to});
        frame();
        ui->release();
        frame();
        frame();
        EXPECT_GE(request->height, 1);
        EXPECT_LE(request->height, 900);
    }
    EXPECT_FALSE(request->is_modified);
}

TEST_F(EditorTest, SameLengthEditFarFromTheEndsRelexesTheBody) {
    request->body.type = BodyType::JSON;
    request->body.text = thousand_byte_json();
    request->active_options_tab = RequestOptionsTab::Body;
    frames(3);
    ASSERT_EQ(request->body.json_error.kind, JsonErrorKind::None);
    // One digit of a number around byte 500 becomes a letter: the length stays the same.
    const std::size_t at = request->body.text.find("12345", 480) + 2;
    const std::size_t before = request->body.text.size();
    focus(body_editor_id(*request));
    quarn::TextInputState* s = quarn::ui_text_input_state_find(body_editor_id(*request));
    ASSERT_NE(s, nullptr);
    s->edit.selection[0] = static_cast<int>(at + 1);
    s->edit.selection[1] = static_cast<int>(at);
    type("x");
    frame();
    ASSERT_EQ(request->body.text.size(), before);
    EXPECT_NE(request->body.json_error.kind, JsonErrorKind::None);
    EXPECT_EQ(request->body.json_error.start, static_cast<std::int64_t>(at));
    EXPECT_TRUE(request->is_modified);
    // And back: the error goes.
    s->edit.selection[0] = static_cast<int>(at + 1);
    s->edit.selection[1] = static_cast<int>(at);
    type("3");
    frame();
    EXPECT_EQ(request->body.json_error.kind, JsonErrorKind::None);
}

TEST_F(EditorTest, OutsideChangeOfTheBodyIsColouredAfresh) {
    request->body.type = BodyType::JSON;
    request->body.text = "{\"a\": 1}";
    request->active_options_tab = RequestOptionsTab::Body;
    frames(2);
    ASSERT_EQ(request->body.json_error.kind, JsonErrorKind::None);
    request->body.text = "{\"a\": 1,}";  // as a reload would
    frames(2);
    EXPECT_EQ(request->body.json_error.kind, JsonErrorKind::Trailing_Comma);
}

// Ctrl+Shift+I on a tab-indented body whose one misplaced tab makes the formatted text just
// as long, with the change away from the bytes the editor samples: the editor takes the new
// text (the caret, which now falls inside a character, moves to its start), and typing then
// leaves valid UTF-8 where the caret shows.
TEST_F(EditorTest, SameLengthReformatIsTakenByTheEditorBeforeTheNextKey) {
    state.config.insert_spaces = false;
    std::string compact = "{";
    for (int i = 0; i < 24; ++i) {
        compact += "\"key" + std::to_string(i) + "\": " + (i == 6 ? "\"\u20ac\"" : "12345") + ",";
    }
    compact += "\"last\": true}";
    request->body.type = BodyType::JSON;
    request->body.text = compact;
    format_request_body(*request);
    const std::string formatted = request->body.text;
    // The euro sign's line loses its tab to the next line: same length, other bytes.
    const std::size_t euro = formatted.find("\xE2\x82\xAC");
    ASSERT_NE(euro, std::string::npos);
    const std::size_t line = formatted.rfind('\n', euro) + 1;
    const std::size_t next = formatted.find('\n', euro) + 1;
    ASSERT_EQ(formatted[line], '\t');
    std::string misplaced = formatted;
    misplaced.erase(line, 1);
    misplaced.insert(next - 1, "\t");
    ASSERT_EQ(misplaced.size(), formatted.size());
    ASSERT_NE(misplaced, formatted);
    ASSERT_EQ(quarn::ui_text_area_signature(misplaced), quarn::ui_text_area_signature(formatted));

    request->body.text = misplaced;
    body_text_replaced(request->body);
    request->active_options_tab = RequestOptionsTab::Body;
    frames(2);
    focus(body_editor_id(*request));
    quarn::TextInputState* s = quarn::ui_text_input_state_find(body_editor_id(*request));
    ASSERT_NE(s, nullptr);
    const int after_euro = static_cast<int>(euro - 1 + 3);  // just after it, in the misplaced text
    s->edit.selection[0] = s->edit.selection[1] = after_euro;
    frame();

    format_request_body(*request);
    ASSERT_EQ(request->body.text, formatted);
    frame();
    type("x");
    frame();
    EXPECT_TRUE(utf8_valid(request->body.text));
    std::string want = formatted;
    want.insert(euro, "x");
    EXPECT_EQ(request->body.text, want);
    EXPECT_EQ(request->body.json_error.kind, JsonErrorKind::None);
}

// The colour of each byte of [from, from + n) as `spans` (offsets from `base`) give it; none
// is {0, 0, 0, 0}.
std::vector<std::array<float, 4>> byte_colors(std::span<const TextAreaSyntaxSpan> spans,
                                              std::int64_t base, std::int64_t from, std::size_t n) {
    std::vector<std::array<float, 4>> out(n, {0, 0, 0, 0});
    for (const TextAreaSyntaxSpan& sp : spans) {
        const std::int64_t a = std::max(sp.start + base, from);
        const std::int64_t b = std::min(sp.end + base, from + static_cast<std::int64_t>(n));
        for (std::int64_t i = a; i < b; ++i) out[static_cast<std::size_t>(i - from)] = sp.fg;
    }
    return out;
}

// A minified 10 MB body on one line, edited at byte 5,000,000: the row draws only the part in
// view, coloured as a fresh lex of the whole text colours it, and an error there is marked
// where it is.
TEST_F(EditorTest, OneLineTenMegabyteBodyIsColouredAndMarkedWhereItIsEdited) {
    request->body.type = BodyType::JSON;
    std::string& body = request->body.text;
    body = "[";
    for (int i = 0; body.size() < 10'000'000; ++i)
        body += "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"Customer " +
                std::to_string(i) + "\",\"tags\":[true,null,1.5]},";
    body.back() = ']';
    request->active_options_tab = RequestOptionsTab::Body;
    const std::uint32_t editor = body_editor_id(*request);
    for (int i = 0; i < 200 && body_colors_for(*request).lex.pending(); ++i) frame();
    ASSERT_EQ(request->body.json_error.kind, JsonErrorKind::None);
    focus(editor);
    quarn::TextInputState* s = quarn::ui_text_input_state_find(editor);
    // Into the digits of an id past byte 5,000,000: the body stays valid.
    const std::size_t at = body.find("\"id\":", 5'000'000) + 7;
    s->edit.selection[0] = s->edit.selection[1] = static_cast<int>(at);
    type("7");
    frames(2);
    ASSERT_EQ(body[at], '7');
    EXPECT_EQ(request->body.json_error.kind, JsonErrorKind::None);
    EXPECT_TRUE(request->is_modified);
    const quarn::Box* row = ui->find_if([](const quarn::Box* b) {
        return !b->text_color_spans.empty() && !b->display_string.empty();
    });
    ASSERT_NE(row, nullptr);
    const std::string_view shown = row->display_string;
    EXPECT_LT(shown.size(), 16u * 1024);
    const std::size_t from = body.find(shown, at > 20'000 ? at - 20'000 : 0);
    ASSERT_NE(from, std::string::npos);
    ASSERT_LE(from, at);
    ASSERT_GT(from + shown.size(), at);
    std::vector<JsonSpan> fresh;
    ASSERT_EQ(lex_json(body, fresh).kind, JsonErrorKind::None);
    std::vector<TextAreaSyntaxSpan> want;
    for (const JsonSpan& sp : fresh)
        want.push_back({sp.start, sp.end, json_role_color(sp.role, state.config.theme)});
    EXPECT_EQ(byte_colors(row->text_color_spans, static_cast<std::int64_t>(from),
                          static_cast<std::int64_t>(from), shown.size()),
              byte_colors(want, 0, static_cast<std::int64_t>(from), shown.size()));
    // A stray quote there: the error is found at once and its squiggle is in view.
    type("\"");
    frames(2);
    EXPECT_NE(request->body.json_error.kind, JsonErrorKind::None);
    EXPECT_GE(request->body.json_error.start, static_cast<std::int64_t>(at));
    EXPECT_LE(request->body.json_error.start, static_cast<std::int64_t>(at) + 2);
    const quarn::Box* squiggle = ui->find_if([](const quarn::Box* b) {
        return b->custom_draw == quarn::ui_text_area_draw_error_squiggle;
    });
    ASSERT_NE(squiggle, nullptr);
    EXPECT_GT(squiggle->rect.x0, 0);
    EXPECT_LT(squiggle->rect.x0, area.x1);
}

TEST_F(EditorTest, UrlAndQueryRowsFollowEachOther) {
    frame();
    focus(url_input_id(*request));
    type("https://x.test/p?a=1&b=2");
    ASSERT_EQ(request->query_params.size(), 2u);
    EXPECT_EQ(request->query_params[1].key, "b");
    EXPECT_TRUE(request->is_modified);
    // A value edited in the table: '&' goes into the URL escaped, so the rows read back.
    const std::string cell =
        "query_params_" + id() + "_value_" + std::to_string(request->query_params[0].id);
    ASSERT_NE(input(cell), nullptr);
    focus(fnv1a32(cell));
    ui->key(Scancode::END);
    type("&c");
    EXPECT_EQ(request->url, "https://x.test/p?a=1%26c&b=2");
    ASSERT_EQ(request->query_params.size(), 2u);
    EXPECT_EQ(request->query_params[0].value, "1&c");
}

TEST_F(EditorTest, HeaderKeyCompletionWrapsBothWaysAndTakesTheListSpelling) {
    request->active_options_tab = RequestOptionsTab::Headers;
    request->headers.clear();
    add_header(*request);
    frame();
    const std::string key_id = "headers_" + id() + "_key_" + std::to_string(request->headers[0].id);
    focus(fnv1a32(key_id));
    type("cont");
    frame();
    ASSERT_EQ(request->headers[0].key, "cont");
    KeyAutocompleteState& ac = request_editor.completion;
    // Cache-Control, Content-Length, Content-Range, Content-Type.
    EXPECT_EQ(ac.owner_id, fnv1a32(key_id));
    EXPECT_NE(ui->find_by_text("Content-Range"), nullptr);
    EXPECT_EQ(ac.highlight, 0);
    ui->key(Scancode::UP);
    frame();
    EXPECT_EQ(ac.highlight, 3);  // from the first to the last
    ui->key(Scancode::DOWN);
    frame();
    EXPECT_EQ(ac.highlight, 0);  // and round again
    ui->key(Scancode::DOWN);
    frame();
    EXPECT_EQ(ac.highlight, 1);
    ui->key(Scancode::ENTER);
    frame();
    frame();
    EXPECT_EQ(request->headers[0].key, "Content-Length");
    EXPECT_TRUE(request->is_modified);
    // Typing goes on after the completed text, taken by Enter or by a click.
    type("Z");
    EXPECT_EQ(request->headers[0].key, "Content-LengthZ");
    request->headers[0].key = "";
    frame();
    type("Cont");
    frame();
    ASSERT_NE(ui->find_by_text("Content-Type"), nullptr);
    click(ui->find_by_text("Content-Type"));
    frame();
    type("Z");
    EXPECT_EQ(request->headers[0].key, "Content-TypeZ");
}

TEST_F(EditorTest, HeaderWarningsFollowTheAuthorization) {
    request->active_options_tab = RequestOptionsTab::Headers;
    request->headers = {{1, "AUTHORIZATION", "x", false},
                        {2, "x-key", "v", false},
                        {3, "Authorization", "y", true}};
    request->auth.type = AuthType::Token;
    frame();
    const std::string token_warning =
        "This header is overridden by the Authorization tab settings.";
    const Authorization a = effective_authorization(*request);
    EXPECT_EQ(header_warning(*request, request->headers[0], a, nullptr, nullptr), token_warning);
    EXPECT_EQ(header_warning(*request, request->headers[2], a, nullptr, nullptr), "");
    Authorization key;
    key.type = AuthType::ApiKey;
    key.api_key_key = "  X-Key ";
    key.api_key_add_to = ApiKeyAddTo::Header;
    EXPECT_NE(
        header_warning(*request, request->headers[1], trim_authorization(key), nullptr, nullptr),
        "");
    key.api_key_add_to = ApiKeyAddTo::QueryParam;
    EXPECT_EQ(
        header_warning(*request, request->headers[1], trim_authorization(key), nullptr, nullptr),
        "");
    // The query warning compares case-sensitively.
    QueryParam q{9, "X-Key", "v", false};
    EXPECT_NE(query_param_warning(q, trim_authorization(key), nullptr), "");
    q.key = "x-key";
    EXPECT_EQ(query_param_warning(q, trim_authorization(key), nullptr), "");
}

// The popup box holding `item`: its nearest floating ancestor.
const quarn::Box* popup_of(const quarn::Box* item) {
    while (item && !item->flags.has(quarn::Flag::FloatingX)) item = item->parent;
    return item;
}

TEST_F(EditorTest, MethodPopupChangesTheMethodOnlyWhenItDiffers) {
    frame();
    click_text("GET");
    ASSERT_EQ(quarn::ui_state.open_popup_id, METHOD_POPUP_ID);
    EXPECT_TRUE(popup_is_opaque(ui->find_by_text("TRACE")));
    // The current method: the popup closes, nothing is marked.
    auto items = ui->find_all_by_text("GET");
    ASSERT_GE(items.size(), 2u);
    // The list is drawn on its own background, not over the tabs below.
    ASSERT_NE(popup_of(items.back()), nullptr);
    EXPECT_TRUE(popup_of(items.back())->flags.has(quarn::Flag::DrawBackground));
    click(items.back());
    EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
    EXPECT_FALSE(request->is_modified);
    click_text("GET");
    click_text("PATCH");
    EXPECT_EQ(request->method, HttpMethod::Patch);
    EXPECT_TRUE(request->is_modified);
}

TEST_F(EditorTest, AuthAndDescriptionBuffersFollowTheirRecord) {
    request->active_options_tab = RequestOptionsTab::Authorization;
    request->auth.type = AuthType::Basic;
    request->auth.basic_username = "alice";
    frame();
    EXPECT_EQ(request_editor.auth_buffers[0], "alice");
    // The same request with its edits discarded elsewhere: the record wins.
    request->auth.basic_username = "bob";
    frame();
    EXPECT_EQ(request_editor.auth_buffers[0], "bob");
    request->description = "first";
    request->active_options_tab = RequestOptionsTab::Docs;
    frame();
    EXPECT_EQ(request_editor.description_buffer, "first");
    request->description = "reloaded";
    frame();
    EXPECT_EQ(request_editor.description_buffer, "reloaded");
    EXPECT_NE(ui->find_by_text("reloaded"), nullptr);  // the preview
}

TEST_F(EditorTest, InheritedAuthorizationNote) {
    Collection parent, child;
    parent.auth.type = AuthType::Basic;
    child.parent = &parent;
    request->collection = &child;
    EXPECT_EQ(inherited_auth_note(*request),
              "Inherits Basic authorization from a parent collection.");
    child.auth.type = AuthType::NoAuth;
    parent.auth.type = AuthType::Token;
    EXPECT_EQ(inherited_auth_note(*request),
              "No authorization is inherited from a parent collection.");
    request->collection = nullptr;
    EXPECT_EQ(inherited_auth_note(*request),
              "No authorization is inherited from a parent collection.");
}

TEST_F(EditorTest, FileAddressOfAnotherHostIsRefusedWithAMessage) {
    request->body.binary_path = "/kept";
    std::string error;
    EXPECT_FALSE(set_request_body_file(*request, "file://other/x", &error));
    EXPECT_FALSE(error.empty());
    request_editor_error(error);
    EXPECT_EQ(request->body.binary_path, "/kept");
    ASSERT_EQ(toast_state.toasts.size(), 1u);
    EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(toast_state.toasts[0].message, error);
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// The cURL button puts the request's command, as a send would make it now, into the dialog's
// text and opens the dialog; a changed request gives the changed command at the next click.
TEST_F(EditorTest, TheCurlButtonOpensTheDialogWithTheRequestsCommand) {
    state.config.follow_redirects = false;
    state.config.timeout_ms = 0;
    const struct {
        HttpMethod method;
        const char* url;
        const char* command;
    } cases[] = {
        {HttpMethod::Get, "http://x.test/a",
         "curl --request 'GET' --header 'User-Agent:' --url 'http://x.test/a'"},
        {HttpMethod::Delete, "http://x.test/b",
         "curl --request 'DELETE' --header 'User-Agent:' --url 'http://x.test/b'"},
    };
    request->headers.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        request->method = c.method;
        request->url = c.url;
        quarn::ui_dialog_close();
        frame();
        click(ui->find_by_text(icon_glyph(ICON::Code)));
        EXPECT_EQ(quarn::ui_state.active_dialog_id, CURL_COMMAND_DIALOG);
        EXPECT_EQ(views_state.curl_command_text, c.command);
    }
}

// An open cURL Command dialog idles like any other, with a 1 MB body too; typing into its
// area does not last, and a new command shows at once.
TEST_F(EditorTest, TheCurlDialogLetsTheProgramIdle) {
    std::string body;
    while (body.size() < (1u << 20)) body += "  \"field\": \"value\",\n";
    set_curl_command_text("curl --request 'POST' --data-binary '" + body + "' --url 'u'");
    const auto dialog = [] { draw_curl_command_dialog(); };
    ui->settle(dialog, 50);
    int built = 0;
    for (int i = 0; i < 20; ++i) built += ui->turn(dialog) ? 1 : 0;
    EXPECT_EQ(built, 0);
    const std::string command = "curl --request 'GET' --url 'http://x.test/'";
    set_curl_command_text(command);
    quarn::engine.frame_due = true;
    ui->settle(dialog, 50);
    EXPECT_NE(ui->find_by_text(command), nullptr);
    built = 0;
    for (int i = 0; i < 20; ++i) built += ui->turn(dialog) ? 1 : 0;
    EXPECT_EQ(built, 0);
}

TEST_F(EditorTest, CurlDialogCopiesTheTextAndSaysSoForTwoSecondsAfterTheLastClick) {
    set_curl_command_text("curl --request 'GET' --url 'http://x.test/'");
    const auto dialog = [] { draw_curl_command_dialog(); };
    ui->frame(dialog);
    ui->click(ui->find_by_text("Copy"));
    ui->frame(dialog);
    EXPECT_EQ(ui->os().clipboard, views_state.curl_command_text);
    ui->frame(dialog);
    EXPECT_NE(ui->find_by_text("Copied!"), nullptr);
    ui->advance_ms(1500);
    ui->click(ui->find_by_text("Copied!"));  // restarts the two seconds
    ui->frame(dialog);
    ui->advance_ms(1000);
    ui->frame(dialog);
    EXPECT_NE(ui->find_by_text("Copied!"), nullptr);
    ui->advance_ms(1100);
    ui->frame(dialog);
    ui->frame(dialog);
    EXPECT_NE(ui->find_by_text("Copy"), nullptr);
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

TEST_F(EditorTest, BulkEditOfTheQueryRewritesTheUrl) {
    request->url = "http://x.test/?a=1";
    request->query_params = {{5, "a", "1", false}, {6, "off", "2", true}};
    frame();
    click_text("Bulk edit");
    EXPECT_TRUE(request->query_params_bulk_edit);
    EXPECT_EQ(request->query_params_bulk_text, "a:1\n//off:2");
    const std::uint32_t area = fnv1a32("query_params_bulk_" + id());
    focus(area);
    ui->key(Scancode::END, {Scancode::LEFT_CTRL});
    ui->key(Scancode::ENTER);
    type("b: 3");
    EXPECT_EQ(request->url, "http://x.test/?a=1&b= 3");
    ASSERT_EQ(request->query_params.size(), 3u);
    EXPECT_TRUE(request->query_params[1].disabled);
    EXPECT_TRUE(request->is_modified);
}

TEST_F(EditorTest, BodyTypeRadiosWrapOnlyWhenTheWindowIsNarrow) {
    request->active_options_tab = RequestOptionsTab::Body;
    auto same_row = [&] {
        frames(2);
        const quarn::Box* none = ui->find_by_text("None");
        const quarn::Box* file = ui->find_by_text("File");
        EXPECT_NE(none, nullptr);
        EXPECT_NE(file, nullptr);
        return none && file && none->rect.y0 == file->rect.y0;
    };
    state.config.sidebar_width = 250;  // 1400 - 250 - 49 px for the radios
    EXPECT_TRUE(same_row());
    state.config.sidebar_width = 900;
    EXPECT_FALSE(same_row());
    click_text("JSON");
    EXPECT_EQ(request->body.type, BodyType::JSON);
    EXPECT_TRUE(request->is_modified);
}

TEST_F(EditorTest, JsonErrorTooltipGivesLineAndColumn) {
    request->active_options_tab = RequestOptionsTab::Body;
    request->body.type = BodyType::JSON;
    request->body.text = "{\n  \"a\": 1\n\t}x";  // the error at byte 13: line 3, column 3
    frames(3);
    ASSERT_EQ(request->body.json_error.kind, JsonErrorKind::Trailing_Content);
    const quarn::Box* squiggle = ui->find_if([](const quarn::Box* b) {
        return b->custom_draw == quarn::ui_text_area_draw_error_squiggle;
    });
    ASSERT_NE(squiggle, nullptr);
    ui->move_mouse(quarn::test::UiDriver::centre(squiggle));
    frames(2);
    ui->advance_ms(600);
    frames(2);
    EXPECT_NE(ui->find_by_text("Line 3, Column 3"), nullptr);
    EXPECT_NE(ui->find_by_text("Unexpected content after the top-level value"), nullptr);
}

// An empty JSON body shows its placeholder and no error mark; the first character typed that is
// not JSON yet is marked, and removing it takes the mark away again.
TEST_F(EditorTest, AnEmptyJsonBodyHasNoErrorMark) {
    request->active_options_tab = RequestOptionsTab::Body;
    request->body.type = BodyType::JSON;
    const auto squiggle = [this] {
        return ui->find_if([](const quarn::Box* b) {
            return b->custom_draw == quarn::ui_text_area_draw_error_squiggle;
        });
    };
    frames(3);
    EXPECT_NE(ui->find_by_text("Enter body"), nullptr);
    EXPECT_EQ(squiggle(), nullptr);
    focus(body_editor_id(*request));
    type("{");
    frames(2);
    EXPECT_NE(squiggle(), nullptr);
    ui->key(quarn::Scancode::BACKSPACE);
    frames(2);
    ASSERT_TRUE(request->body.text.empty());
    EXPECT_EQ(squiggle(), nullptr);
}

TEST_F(EditorTest, DocsEditAndPreview) {
    request->active_options_tab = RequestOptionsTab::Docs;
    frame();
    EXPECT_NE(ui->find_by_text("Nothing to preview"), nullptr);
    click_text("Edit");
    EXPECT_TRUE(request_editor.description_editing);
    focus(fnv1a32("req_desc_editor_" + id()));
    type("Hello");
    EXPECT_EQ(request->description, "Hello");
    EXPECT_TRUE(request->is_modified);
    click_text("Preview");
    EXPECT_NE(ui->find_by_text("Hello"), nullptr);
}

// A file chooser on a private PATH that picks two files.
class MultipartTest : public EditorTest {
protected:
    std::string dir_, old_path_;
    void SetUp() override {
        EditorTest::SetUp();
        char tmpl[] = "/tmp/tf-chooser-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string script = dir_ + "/zenity";
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\nprintf '/data/a b.png\\n/home/u/.ssh/id_rsa\\n'\n", f);
        std::fclose(f);
        chmod(script.c_str(), 0755);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::remove((dir_ + "/zenity").c_str());
        rmdir(dir_.c_str());
        EditorTest::TearDown();
    }
};

TEST_F(MultipartTest, FileRowsPickFilesAndShowTheirFullPaths) {
    request->active_options_tab = RequestOptionsTab::Body;
    request->body.type = BodyType::Form;
    FormField f;
    f.id = 77;
    f.key = "upload";
    f.is_file = true;
    request->body.structured.push_back(f);
    frame();
    click_text("Upload file");
    ASSERT_EQ(request->body.structured[0].file_paths.size(), 2u);
    EXPECT_EQ(request->body.structured[0].file_paths[1], "/home/u/.ssh/id_rsa");
    EXPECT_TRUE(request->is_modified);
    frame();
    click_text("2 files");  // opens the list, which shows every path whole
    EXPECT_NE(ui->find_by_text("/home/u/.ssh/id_rsa"), nullptr);
    EXPECT_NE(ui->find_by_text("/data/a b.png"), nullptr);
    EXPECT_TRUE(popup_is_opaque(ui->find_by_text("/data/a b.png")));
    quarn::ui_popup_close();
    frame();
    click(ui->find_all_by_text("File").back());  // the row's Text/File switch
    ASSERT_NE(quarn::ui_state.open_popup_id, 0u);
    EXPECT_TRUE(popup_is_opaque(ui->find_all_by_text("Text").back()));
}

// The lowest box showing `text` (the radios above use the same words as the type cell).
quarn::Box* lowest_text(quarn::test::UiDriver& ui, std::string_view text) {
    quarn::Box* best = nullptr;
    for (quarn::Box* b : ui.find_all_by_text(text)) {
        if (!best || b->rect.y0 > best->rect.y0) best = b;
    }
    return best;
}

TEST_F(EditorTest, MultipartRowTypeSwitchesThroughItsPopup) {
    request->active_options_tab = RequestOptionsTab::Body;
    request->body.type = BodyType::Form;
    FormField f;
    f.id = 41;
    f.key = "name";
    f.value = "plain value";
    request->body.structured.push_back(f);
    request->modification_hash = hash_request(*request);
    request->is_modified = false;
    frame();
    frame();
    ASSERT_NE(ui->find_by_text("plain value"), nullptr);
    const std::size_t texts = ui->find_all_by_text("Text").size();
    // The current type again: nothing changes.
    click(lowest_text(*ui, "Text"));
    ASSERT_EQ(ui->find_all_by_text("Text").size(), texts + 1);  // the popup's option
    click(lowest_text(*ui, "Text"));
    EXPECT_FALSE(request->body.structured[0].is_file);
    EXPECT_FALSE(request->is_modified);
    EXPECT_EQ(ui->find_all_by_text("Text").size(), texts);  // closed
    // To File: the row offers the upload and the popup closes.
    click(lowest_text(*ui, "Text"));
    ASSERT_NE(popup_of(lowest_text(*ui, "File")), nullptr);
    EXPECT_TRUE(popup_of(lowest_text(*ui, "File"))->flags.has(quarn::Flag::DrawBackground));
    click(lowest_text(*ui, "File"));
    EXPECT_TRUE(request->body.structured[0].is_file);
    EXPECT_TRUE(request->is_modified);
    EXPECT_NE(ui->find_by_text("Upload file"), nullptr);
    EXPECT_EQ(ui->find_by_text("plain value"), nullptr);
    // And back to Text: the value was kept.
    click(lowest_text(*ui, "File"));
    click(lowest_text(*ui, "Text"));
    EXPECT_FALSE(request->body.structured[0].is_file);
    EXPECT_EQ(ui->find_by_text("Upload file"), nullptr);
    EXPECT_NE(ui->find_by_text("plain value"), nullptr);
    EXPECT_FALSE(request->is_modified);  // the record is as it was saved
}

}  // namespace
}  // namespace tf

namespace tf {
namespace {

// Twelve suggestions: a 280 px list that scrolls the highlighted row into view.
TEST_F(EditorTest, LongSuggestionListScrollsTheHighlightIntoView) {
    static const std::string_view twelve[] = {"k00", "k01", "k02", "k03", "k04", "k05",
                                              "k06", "k07", "k08", "k09", "k10", "k11"};
    std::string text;
    const auto build = [&] {
        request_editor_completion_keys(false);
        quarn::ui_set_next_fixed_x(20);
        quarn::ui_set_next_fixed_y(20);
        quarn::ui_set_next_pref_width(quarn::size_px(300));
        quarn::ui_set_next_pref_height(quarn::size_px(40));
        quarn::ui_set_next_flags(quarn::Flag::FloatingX | quarn::Flag::FloatingY);
        quarn::Box* holder = quarn::ui_row();
        (void)holder;
        draw_kv_cell_input("long_list_key", &text, "Key", false, {1, 1, 1, 1}, {}, twelve);
        quarn::pop_parent();
    };
    ui->frame(build);
    quarn::ui_focus_text_input(fnv1a32("long_list_key"), false);
    for (int i = 0; i < 3; ++i) ui->frame(build);
    const quarn::Box* scroll = ui->find_if([](const quarn::Box* b) {
        return b->flags.has(quarn::Flag::ScrollableY) && b->parent &&
               b->parent->flags.has(quarn::Flag::ClampToWindow);
    });
    ASSERT_NE(scroll, nullptr);
    EXPECT_FLOAT_EQ(scroll->parent->rect.y1 - scroll->parent->rect.y0, 280);
    const std::uint32_t scroll_key = scroll->key;
    for (int i = 0; i < 8; ++i) {
        ui->key(Scancode::DOWN);
        ui->frame(build);
    }
    ui->frame(build);
    EXPECT_EQ(request_editor.completion.highlight, 8);
    // Row 8 ends at 8 x 34 + 30 px; 264 px of the list show.
    EXPECT_FLOAT_EQ(quarn::ui_state.scroll_offsets[scroll_key][1], 8 * 34 + 30 - 264);
}

}  // namespace
}  // namespace tf

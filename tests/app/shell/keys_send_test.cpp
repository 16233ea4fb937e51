// Keys that send and save on the real screen, a loopback server recording the sends: after
// Ctrl+V with a clipboard owner that answers late, shortcuts, Tab and Escape act after the
// pasted text is in, in the order pressed, and what is sent or saved is what the field then
// shows; a method picked gives the focus back where it was, and only Ctrl+Enter sends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/request_edit.h"
#include "app/http/poll.h"
#include "app/model/lifecycle.h"
#include "app/shell/transfers.h"
#include "app/views/request_body_tab.h"
#include "app/views/url_input.h"
#include "base/text.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/loopback.h"

namespace tf::testing {
namespace {

using namespace std::chrono_literals;
using quarn::Scancode;

class KeysSendTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        for (const char* route : {R"(/.*)"}) {
            auto record = [this](const httplib::Request& req, httplib::Response& res) {
                server_.record(req);
                res.set_content("ok", "text/plain");
            };
            server_.server().Get(route, record);
            server_.server().Post(route, record);
        }
        ASSERT_TRUE(server_.start());
        std::string error;
        ASSERT_TRUE(http_start(&shell_http_mediator(), &error)) << error;
        collection_ = add_collection("C");
        Request& stored = add_stored(*collection_, "r", server_.base_url() + "/old");
        request_ = &open_request("r", &stored);
        state.active_tab_index = 0;
        ui_->os().clipboard_answers_later = true;
        settle();
    }
    void TearDown() override {
        ui_->os().clipboard_answers_later = false;
        http_stop_poll_thread();
        http_detach_all_transfers();
        http_cleanup();
        server_.stop();
        ShellUiTest::TearDown();
    }
    void ctrl(Scancode s) { ui_->key(s, {Scancode::LEFT_CTRL}); }
    // The keys reach the program, the owner answers `pasted` a few frames later, and
    // everything that waited for it runs.
    void answer(const std::string& pasted) {
        settle();
        EXPECT_NE(quarn::ui_state.paste_waiting_id, 0u) << "the paste waits for its owner";
        ui_->os().clipboard = pasted;
        ui_->os().answer_paste_read();
        settle();
    }
    // What the server received, once `n` requests came (at most 10 s).
    std::vector<test::Recorded> received(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (server_.recorded().size() < n && std::chrono::steady_clock::now() < until) {
            turn();
            std::this_thread::sleep_for(5ms);
        }
        return server_.recorded();
    }
    std::uint32_t header_key_id(const RequestHeader& h) const {
        return fnv1a32("headers_" + u128_to_decimal(request_->id.value) + "_key_" +
                       std::to_string(h.id));
    }

    test::LoopbackServer server_;
    Collection* collection_ = nullptr;
    Request* request_ = nullptr;
};

// Ctrl+L, Ctrl+V, Ctrl+Enter sends the pasted address; Escape and a letter after Ctrl+V
// leave the letter after the pasted text.
TEST_F(KeysSendTest, TheUrlSentIsThePastedOne) {
    Request& r = *request_;
    ctrl(Scancode::L);
    ctrl(Scancode::V);
    ctrl(Scancode::ENTER);
    answer(server_.base_url() + "/new");
    EXPECT_EQ(r.url, server_.base_url() + "/new");
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/new");

    ctrl(Scancode::L);
    ctrl(Scancode::V);
    ui_->key(Scancode::ESCAPE);
    ui_->type("z");
    answer(server_.base_url() + "/other");
    EXPECT_EQ(r.url, server_.base_url() + "/otherz");
    EXPECT_EQ(quarn::ui_state.text_focus_id, url_input_id(r)) << "the letter took the focus back";
}

// In the body, Ctrl+V, Ctrl+Enter sends the body with the pasted text.
TEST_F(KeysSendTest, TheBodySentHasThePastedText) {
    Request& r = *request_;
    r.method = HttpMethod::Post;
    r.body.type = BodyType::Text;
    r.body.text.clear();
    r.active_options_tab = RequestOptionsTab::Body;
    redraw();
    quarn::ui_focus_text_input(body_editor_id(r));
    settle();
    ASSERT_EQ(quarn::ui_state.text_focus_id, body_editor_id(r));
    ctrl(Scancode::V);
    ctrl(Scancode::ENTER);
    answer("pasted body");
    EXPECT_EQ(r.body.text, "pasted body");
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "pasted body");
}

// Ctrl+V, Ctrl+S on a saved request stores the pasted address.
TEST_F(KeysSendTest, TheUrlSavedIsThePastedOne) {
    ctrl(Scancode::L);
    ctrl(Scancode::V);
    ctrl(Scancode::S);
    answer(server_.base_url() + "/saved");
    EXPECT_EQ(request_->url, server_.base_url() + "/saved");
    EXPECT_FALSE(request_->is_modified);
    ASSERT_EQ(collection_->requests.size(), 1u);
    EXPECT_EQ(collection_->requests[0].url, server_.base_url() + "/saved");
}

// In a header row's Key field, Ctrl+V, Tab, "val1" gives the pasted key and the value typed,
// and the header goes out with the request.
TEST_F(KeysSendTest, TabAfterAPasteMovesOnBeforeTheNextLetters) {
    Request& r = *request_;
    r.active_options_tab = RequestOptionsTab::Headers;
    r.headers.clear();
    add_header(r);
    redraw();
    quarn::ui_focus_text_input(header_key_id(r.headers[0]));
    settle();
    ASSERT_EQ(quarn::ui_state.text_focus_id, header_key_id(r.headers[0]));
    ctrl(Scancode::V);
    ui_->key(Scancode::TAB);
    ui_->type("val1");
    answer("X-Pasted");
    ASSERT_GE(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].key, "X-Pasted");
    EXPECT_EQ(r.headers[0].value, "val1");
    ctrl(Scancode::L);
    ctrl(Scancode::ENTER);
    settle();
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    const auto header = got[0].headers.find("X-Pasted");
    ASSERT_NE(header, got[0].headers.end());
    EXPECT_EQ(header->second, "val1");
}

// The method button's box: the rightmost box labelled with the request's method (the
// sidebar's tags lie left of it).
const quarn::Box* method_button(const quarn::test::UiDriver& ui, const Request& r) {
    const quarn::Box* label = nullptr;
    for (const quarn::Box* b : ui.find_all_by_text(enum_name(r.method))) {
        if (!label || b->rect.x0 > label->rect.x0) label = b;
    }
    return label ? label->parent : nullptr;
}

// With the caret in the URL, click the method and pick POST, by a click or by Down and
// Return: the caret is back in the URL where it was, nothing selected, so that a letter typed
// then goes after the address and Ctrl+Enter sends it as a POST (the method list does not
// open again).
TEST_F(KeysSendTest, AMethodPickedWithTheCaretInTheUrlGivesTheCaretBack) {
    Request& r = *request_;
    // With a body (a POST without one carries no length, and the test server waits for it).
    r.body.type = BodyType::Text;
    r.body.text = "b";
    for (const bool by_keys : {false, true}) {
        SCOPED_TRACE(by_keys ? "picked by Down and Return" : "picked by a click");
        r.method = HttpMethod::Get;
        redraw();
        ctrl(Scancode::L);
        ui_->key(Scancode::END);  // the caret after the address, nothing selected
        settle();
        ASSERT_EQ(quarn::ui_state.text_focus_id, url_input_id(r));
        click(method_button(*ui_, r));
        ASSERT_EQ(quarn::ui_state.open_popup_id, METHOD_POPUP_ID);
        if (by_keys) {
            ui_->key(Scancode::DOWN);
            ui_->key(Scancode::ENTER);
            settle();
        } else {
            click(text("POST"));
        }
        ASSERT_EQ(quarn::ui_state.open_popup_id, 0u);
        EXPECT_EQ(r.method, HttpMethod::Post);
        EXPECT_EQ(quarn::ui_state.text_focus_id, url_input_id(r)) << "the URL has the caret";
        const std::string url = r.url;
        ui_->type("z");
        settle();
        EXPECT_EQ(r.url, url + "z") << "the letter went after the address";
        r.url = url;
        update_query_params_from_url(r);
    }
    ctrl(Scancode::ENTER);
    settle();
    EXPECT_EQ(quarn::ui_state.open_popup_id, 0u) << "the method list stays closed";
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/old");
    EXPECT_EQ(got[0].body, "b");
}

// The method list by keys: Shift+Tab from the URL to the method button, Space opens the list
// at the current method, Down and Return pick the next one. The focus goes back to the
// method button, where it was when the list opened: the Return that picked sends nothing, nor
// do a second Return (which opens the list again) and letters typed after it, alone or in
// one burst with the Down and the Return; the URL and its five query rows stay as they were.
// Ctrl+L then gives the URL the caret and Ctrl+Enter sends with the method picked.
TEST_F(KeysSendTest, PickingAMethodWithTheKeyboardGivesTheFocusBackToTheButton) {
    Request& r = *request_;
    r.body.type = BodyType::Text;
    r.body.text = "b";
    r.url = server_.base_url() + "/anlegen?a=1&b=2&c=3&d=4&e=5";
    update_query_params_from_url(r);
    ASSERT_EQ(r.query_params.size(), 5u);
    const std::string url = r.url;
    struct Case {
        const char* name;
        HttpMethod start;
        bool one_frame;  // Down, Return, Return and the letters arrive together
        HttpMethod picked;
    } cases[] = {
        {"from POST, all in one burst", HttpMethod::Post, true, HttpMethod::Delete},
        {"from PATCH, a frame per key", HttpMethod::Patch, false, HttpMethod::Put},
        {"from GET, a frame per key", HttpMethod::Get, false, HttpMethod::Post},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.method = c.start;
        redraw();
        ctrl(Scancode::L);
        ui_->key(Scancode::END);
        settle();
        ui_->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
        settle();
        const quarn::Box* button = method_button(*ui_, r);
        ASSERT_NE(button, nullptr);
        const std::uint32_t button_key = button->key;  // the box lives for one frame
        ASSERT_EQ(quarn::ui_state.focus_key, button_key);
        ui_->key(Scancode::SPACE);
        settle();
        ASSERT_EQ(quarn::ui_state.open_popup_id, METHOD_POPUP_ID);
        // The list opens at the current method.
        const quarn::Box* current = text(enum_name(c.start));
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(quarn::ui_state.focus_key, current->parent->key);
        ui_->key(Scancode::DOWN);
        if (!c.one_frame) settle();
        ui_->key(Scancode::ENTER);
        if (!c.one_frame) {
            settle();
            EXPECT_EQ(r.method, c.picked);
            EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
            EXPECT_EQ(quarn::ui_state.focus_key, button_key) << "the method button has the focus";
            EXPECT_TRUE(quarn::ui_state.focus_visible);
            EXPECT_EQ(quarn::ui_state.text_focus_id, 0u) << "the URL has no caret";
        }
        ui_->key(Scancode::ENTER);
        ui_->type("abc");
        settle();
        EXPECT_EQ(r.method, c.picked);
        EXPECT_EQ(r.url, url) << "the letters replaced the URL";
        EXPECT_EQ(r.query_params.size(), 5u);
        // Nothing went out (a send would reach the server within this time).
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            turn();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(server_.recorded().size(), 0u) << "a Return after the pick sent the request";
        // The second Return opened the list again; Escape gives the button the focus back.
        EXPECT_EQ(quarn::ui_state.open_popup_id, METHOD_POPUP_ID);
        ui_->key(Scancode::ESCAPE);
        settle();
        EXPECT_EQ(quarn::ui_state.focus_key, button_key);
    }
    ctrl(Scancode::L);
    ui_->key(Scancode::END);
    ctrl(Scancode::ENTER);
    settle();
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/anlegen?a=1&b=2&c=3&d=4&e=5");
}

}  // namespace
}  // namespace tf::testing

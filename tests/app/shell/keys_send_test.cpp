// Keys that send and save on the real screen, a loopback server recording the sends: after
// Ctrl+V with a clipboard owner that answers late, shortcuts, Tab and Escape act after the
// pasted text is in, in the order pressed, and what is sent or saved is what the field then
// shows; Ctrl+Enter sends after a method was chosen with the mouse.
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

// Click the method, click POST, Ctrl+Enter: the request goes out as a POST (the method list
// does not open again).
TEST_F(KeysSendTest, CtrlEnterSendsAfterAMethodWasChosen) {
    Request& r = *request_;
    // With a body (a POST without one carries no length, and the test server waits for it).
    r.body.type = BodyType::Text;
    r.body.text = "b";
    // The method button's label: the rightmost "GET" (the sidebar's tags lie left of it).
    quarn::Box* method = nullptr;
    for (quarn::Box* b : ui_->find_all_by_text("GET")) {
        if (!method || b->rect.x0 > method->rect.x0) method = b;
    }
    click(method);
    ASSERT_EQ(quarn::ui_state.open_popup_id, METHOD_POPUP_ID);
    click(text("POST"));
    ASSERT_EQ(quarn::ui_state.open_popup_id, 0u);
    EXPECT_EQ(r.method, HttpMethod::Post);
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
// at the current method, Down and Enter pick the next one. The Enter that picked sends
// nothing (the URL field takes the caret back in that frame and must not take it as its
// submit), also when it comes in one frame with the Down and with letters typed after it,
// which go into the URL; Ctrl+Enter then sends with the method picked.
TEST_F(KeysSendTest, PickingAMethodWithTheKeyboardSendsNothing) {
    Request& r = *request_;
    r.body.type = BodyType::Text;
    r.body.text = "b";
    struct Case {
        const char* name;
        HttpMethod start;
        bool one_frame;  // Down, Enter and the letters arrive together
        HttpMethod picked;
    } cases[] = {
        {"from POST, all in one frame", HttpMethod::Post, true, HttpMethod::Delete},
        {"from PATCH, a frame per key", HttpMethod::Patch, false, HttpMethod::Put},
        {"from GET, a frame per key", HttpMethod::Get, false, HttpMethod::Post},
    };
    std::string url = r.url;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.method = c.start;
        redraw();
        ctrl(Scancode::L);
        ui_->key(Scancode::END);  // the caret after the address, nothing selected
        settle();
        ASSERT_EQ(quarn::ui_state.text_focus_id, url_input_id(r));
        ui_->key(Scancode::TAB, {Scancode::LEFT_SHIFT});
        settle();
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
        if (c.one_frame) {
            ui_->type("z");
            url += "z";
        }
        settle();
        EXPECT_EQ(r.method, c.picked);
        EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
        EXPECT_EQ(quarn::ui_state.text_focus_id, url_input_id(r)) << "the URL has the caret";
        EXPECT_EQ(r.url, url);
        // Nothing went out (a send would reach the server within this time).
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            turn();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(server_.recorded().size(), 0u) << "the Enter that picked sent the request";
    }
    ctrl(Scancode::ENTER);
    settle();
    std::vector<test::Recorded> got = received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/oldz");
}

}  // namespace
}  // namespace tf::testing

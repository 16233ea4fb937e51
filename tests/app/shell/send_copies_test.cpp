// Sending a large body holds no frame: the frame's thread neither copies the body nor resolves
// its placeholders, nor copies the selected environment. A thread resolves the tab's shared
// copy of the body with the variables as they were at the click, and libcurl sends what it
// made (the shared copy itself when nothing was resolved) without a copy. On the real screen,
// a loopback server recording what arrives: the server receives exactly the body as it was at
// the click, resolved, for a body opened from the sidebar and for one restored at a start, sent
// with the Send button, Ctrl+Enter in the body and Enter in the address.
//
// Every allocation this thread makes of at least half the body's size is counted from the key
// or click that sends until the response is shown: a copy of the body needs one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/env_variables.h"
#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/session_schedule.h"
#include "app/actions/session_startup.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/http/variables.h"
#include "app/model/lifecycle.h"
#include "app/shell/transfers.h"
#include "app/views/request_body_tab.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/large_allocations.h"
#include "tests/support/loopback.h"

namespace tf::testing {
namespace {

using namespace std::chrono_literals;
using quarn::Scancode;

// Large enough to be resolved off the frame.
constexpr std::size_t BODY_BYTES = std::size_t(3) << 20;
constexpr std::size_t COUNTED_BYTES = BODY_BYTES / 2;

// A JSON body of BODY_BYTES in lines of about 100 characters, naming variables at its start,
// in its middle and at its end, one of them defined nowhere.
std::string big_body() {
    std::string body = "{\"who\": \"{{who}}\", \"k7\": \"{{ k7 }}\", \"none\": \"{{missing}}\",\n";
    while (body.size() < BODY_BYTES / 2)
        body += "  \"field\": \"a value of about a hundred bytes, in a body sent as it is\",\n";
    body += "  \"middle\": \"{{k59999}}\",\n";
    while (body.size() < BODY_BYTES)
        body += "  \"field\": \"a value of about a hundred bytes, in a body sent as it is\",\n";
    body += "  \"end\": \"{{who}}\"}";
    return body;
}

enum class SendBy { Button, CtrlEnterInBody, EnterInAddress };

const char* name_of(SendBy by) {
    switch (by) {
        case SendBy::Button:
            return "the Send button";
        case SendBy::CtrlEnterInBody:
            return "Ctrl+Enter in the body";
        case SendBy::EnterInAddress:
            return "Enter in the address";
    }
    return "";
}

class SendCopiesTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            server_.record(req);
            res.set_content("ok", "text/plain");
        };
        server_.server().Post(R"(/.*)", record);
        server_.server().Put(R"(/.*)", record);
        ASSERT_TRUE(server_.start());
        std::string error;
        ASSERT_TRUE(http_start(&shell_http_mediator(), &error)) << error;
        // The selected environment, in the store: enough variables that a copy of them all is
        // a large allocation.
        env_ = add_environment("Vars");
        for (std::int64_t i = 0; i < 60'000; ++i)
            env_->variables.push_back(
                {100 + i, "k" + std::to_string(i), "v" + std::to_string(i), false});
        env_->variables.push_back({1, "who", "first", false});
        env_->variables.push_back({2, "who", "o'neil", false});
        env_->variables.push_back({3, "who", "disabled", true});
        env_->variables.push_back({4, " k7 ", "last k7", false});
        note_environment_row(ws(), *env_);
        ws().selected_environment_id = env_->id;
        note_workspace_row(ws());
        collection_ = add_collection("C");
        save_workspaces();
    }
    void TearDown() override {
        store_writer_set_hook(nullptr);
        gate_.open();
        http_stop_poll_thread();
        http_detach_all_transfers();
        http_cleanup();
        server_.stop();
        ShellUiTest::TearDown();
    }

    // The stored request "big" of collection "C" with a large body, opened from the sidebar
    // as a person does (its content read off the frame); the tab's request, active.
    Request& opened(BodyType type, const std::string& body = big_body()) {
        Request& stored = add_stored(*collection_, "big", server_.base_url() + "/big");
        stored.method = HttpMethod::Post;
        stored.body.type = type;
        stored.body.text = body;
        const Ulid id = stored.id;
        reload_stored(*collection_, stored);
        refresh();
        open_stored_request(*find_request_anywhere(id));
        request_opens_finish();
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        redraw();
        Request& r = *state.tabs.back().request;
        EXPECT_FALSE(r.content_loading);
        EXPECT_EQ(r.body.text.size(), body.size());
        return r;
    }
    // The same tab saved in the session, and restored at a start as the program makes it.
    Request& restored(BodyType type) {
        opened(type);
        save_session_now();
        restart_state();
        load_workspaces();
        EXPECT_TRUE(session_restore_at_startup());
        EXPECT_EQ(state.tabs.size(), 1u);
        refresh();
        state.active_tab_index = 0;
        redraw();
        return *state.tabs.back().request;
    }
    // The frame turns of the fixture, the test driver's record of draw calls let go before
    // each (it grows over many frames, which the count would take for the program's).
    bool turn() {
        ui_->renderer().calls.clear();
        return ShellUiTest::turn();
    }
    int settle(int limit = 40) {
        int built = 0;
        for (int i = 0; i < limit && turn(); ++i) ++built;
        return built;
    }
    int redraw() {
        quarn::request_redraw();
        return settle();
    }
    void click(const quarn::Box* b) {
        ASSERT_NE(b, nullptr);
        ui_->move_mouse(quarn::test::UiDriver::centre(b));
        turn();
        ui_->press();
        turn();
        ui_->release();
        settle();
    }
    // The records after a start again on the store.
    void refresh() {
        env_ = ws().environments.back().get();
        ASSERT_EQ(ws().selected_environment_id, env_->id);
        collection_ = ws().collections.back().get();
        ASSERT_EQ(collection_->name, "C");
    }
    // Gives the input `id` the focus, the request's body shown.
    void focus(Request& r, std::uint32_t id) {
        r.active_options_tab = RequestOptionsTab::Body;
        redraw();
        quarn::ui_focus_text_input(id);
        settle();
        ASSERT_EQ(quarn::ui_state.text_focus_id, id);
    }
    // Sends as `by` says: the click or key reaches the program (focus given before).
    void press_send(SendBy by) {
        switch (by) {
            case SendBy::Button:
                click(text("Send"));
                break;
            case SendBy::CtrlEnterInBody:
                ui_->key(Scancode::ENTER, {Scancode::LEFT_CTRL});
                break;
            case SendBy::EnterInAddress:
                ui_->key(Scancode::ENTER);
                break;
        }
    }
    void prepare(Request& r, SendBy by) {
        if (by == SendBy::CtrlEnterInBody) focus(r, body_editor_id(r));
        if (by == SendBy::EnterInAddress) focus(r, url_input_id(r));
    }
    // Turns frames until `done` holds (at most 30 s); whether it does.
    bool turn_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            turn();
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    static bool running(const Request& r) {
        const HttpLock lock = http_lock();
        return r.status == RequestStatus::Running;
    }
    // Turns frames until the request's run has ended and its response is shown.
    void until_answered(const Request& r) {
        turn();  // the click or key that sends
        EXPECT_TRUE(turn_until([&] { return !running(r); }));
        settle();
    }

    test::LoopbackServer server_;
    Environment* env_ = nullptr;
    Collection* collection_ = nullptr;
    Gate gate_;
};

// The body a send of `text` with the environment as it is now puts on the wire.
std::string resolved(const std::string& text, const Environment* env) {
    return resolve_or_copy(text, env);
}

TEST_F(SendCopiesTest, TheServerReceivesTheBodyResolvedAndTheFrameCopiesNothing) {
    struct Case {
        BodyType type;
        bool restart;  // restored at a start, else opened from the sidebar
        SendBy by;
    };
    const std::vector<Case> cases = {
        {BodyType::JSON, false, SendBy::Button},
        {BodyType::JSON, false, SendBy::CtrlEnterInBody},
        {BodyType::Text, false, SendBy::EnterInAddress},
        {BodyType::XML, true, SendBy::Button},
        {BodyType::JSON, true, SendBy::CtrlEnterInBody},
        {BodyType::HTML, true, SendBy::EnterInAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.restart ? "restored, " : "opened, ") + name_of(c.by) + ", " +
                     std::string(enum_name(c.type)));
        server_.clear();
        Request& r = c.restart ? restored(c.type) : opened(c.type);
        const std::string expected = resolved(r.body.text, env_);
        ASSERT_NE(
            expected.find("\"who\": \"o'neil\", \"k7\": \"last k7\", \"none\": \"{{missing}}\""),
            std::string::npos)
            << expected.substr(0, 100);
        ASSERT_NE(expected.find("\"middle\": \"v59999\""), std::string::npos);
        prepare(r, c.by);
        const int large = large_allocations_during(COUNTED_BYTES, [&] {
            press_send(c.by);
            until_answered(r);
        });
        EXPECT_EQ(large, 0) << "the frame's thread copied the body or the environment";
        const std::vector<test::Recorded> got = server_.recorded();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].target, "/big");
        EXPECT_EQ(got[0].body.size(), expected.size());
        EXPECT_TRUE(got[0].body == expected) << "the body sent is not the one resolved";
        {
            const HttpLock lock = http_lock();
            EXPECT_EQ(r.status, RequestStatus::Success);
            EXPECT_EQ(r.response.data, "ok");
        }
        tabs_reset();
    }
}

// What is sent is what was there at the click: a letter typed into the body right after
// Ctrl+Enter, and a variable's value changed then, are not in the body sent. A body without a
// placeholder goes out as the tab's shared copy itself.
TEST_F(SendCopiesTest, WhatIsSentIsTheBodyAndTheVariablesAsTheyWereAtTheClick) {
    for (const bool placeholders : {true, false}) {
        SCOPED_TRACE(placeholders ? "with placeholders" : "without a placeholder");
        server_.clear();
        std::string body = big_body();
        if (!placeholders) {
            for (std::size_t at = body.find("{{"); at != std::string::npos; at = body.find("{{"))
                body.replace(at, 2, "((");
        }
        Request& tab = opened(BodyType::JSON, body);
        const std::string expected = resolved(tab.body.text, env_);
        focus(tab, body_editor_id(tab));
        ui_->key(Scancode::ENTER, {Scancode::LEFT_CTRL});
        ui_->type("x");
        turn();
        set_env_variable_value(*env_, env_->variables.size() - 1, "changed after the click");
        until_answered(tab);
        EXPECT_NE(tab.body.text.find('x'), std::string::npos) << "the letter was not typed";
        const std::vector<test::Recorded> got = server_.recorded();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].body.size(), expected.size());
        EXPECT_TRUE(got[0].body == expected) << "the body sent is not the one of the click";
        set_env_variable_value(*env_, env_->variables.size() - 1, "last k7");
        tabs_reset();
    }
}

// Cancel while the body is being resolved (its variables wait for the store's writer) ends the
// run at once: nothing reaches the server, then or once the body is made.
TEST_F(SendCopiesTest, ACancelWhileTheBodyIsResolvedEndsTheRunAtOnce) {
    Request& r = opened(BodyType::JSON);
    start_store_writer(nullptr);
    store_writer_set_hook([this] { gate_.hold(); });
    set_env_variable_value(*env_, env_->variables.size() - 1, "held");
    gate_.wait_until_held();  // the store's writer is busy: the read the send waits for too
    click(text("Send"));
    EXPECT_TRUE(running(r));
    EXPECT_TRUE(send_body_pending());
    click(text("Cancel"));
    {
        const HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
        EXPECT_EQ(r.response.data, "Request cancelled");
    }
    EXPECT_NE(text("Send"), nullptr);
    store_writer_set_hook(nullptr);
    gate_.open();
    EXPECT_TRUE(turn_until([] { return !send_body_pending(); }));
    settle();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server_.recorded().empty());
    {
        const HttpLock lock = http_lock();
        EXPECT_EQ(r.status, RequestStatus::Error);
    }
    store_writer_flush();
}

}  // namespace
}  // namespace tf::testing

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
//
// A URL-encoded or multipart body holding a value of a megabyte or more is sent the same way:
// its rows as they were at the click, the large values shared with the tab's saves, resolved
// (and for the URL-encoded body encoded) on the send's thread.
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
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/http/variables.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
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
        // The form bodies are read as they stream in: the server's own reading refuses a
        // URL-encoded body over 8 KB.
        server_.server().Post("/form", [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& content) {
            httplib::Request got = req;
            if (req.is_multipart_form_data()) {
                std::vector<httplib::MultipartFormData> parts;
                content(
                    [&](const httplib::MultipartFormData& part) {
                        parts.push_back(part);
                        return true;
                    },
                    [&](const char* data, std::size_t n) {
                        parts.back().content.append(data, n);
                        return true;
                    });
                for (const httplib::MultipartFormData& part : parts)
                    got.files.emplace(part.name, part);
            } else {
                content([&](const char* data, std::size_t n) {
                    got.body.append(data, n);
                    return true;
                });
            }
            server_.record(got);
            res.set_content("ok", "text/plain");
        });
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
        jobs_set_start_hook(JobKind::SendBody, nullptr);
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
        Request& r = open_active(stored_big("/big", type, [&](Request& q) { q.body.text = body; }));
        EXPECT_EQ(r.body.text.size(), body.size());
        return r;
    }
    // The stored request `id` opened from the sidebar (its content read off the frame); the
    // tab's request, active.
    Request& open_active(Ulid id) {
        open_stored_request(*find_request_anywhere(id));
        request_opens_finish();
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        redraw();
        Request& r = *state.tabs.back().request;
        EXPECT_FALSE(r.content_loading);
        return r;
    }
    // The stored request "big" of collection "C" with a form body of `rows`, opened from the
    // sidebar; the tab's request, active.
    Request& opened_form(BodyType type, const std::vector<FormField>& rows) {
        return open_stored_form(stored_form(type, rows), rows.size());
    }
    // The stored request "big" with a form body of `rows`; its id.
    Ulid stored_form(BodyType type, const std::vector<FormField>& rows) {
        return stored_big("/form", type, [&](Request& q) { q.body.structured = rows; });
    }
    // The stored request "big" of collection "C", a POST to `path` with a body of `type` that
    // `fill` writes; its id.
    Ulid stored_big(const char* path, BodyType type, const std::function<void(Request&)>& fill) {
        Request& stored = add_stored(*collection_, "big", server_.base_url() + path);
        stored.method = HttpMethod::Post;
        stored.body.type = type;
        fill(stored);
        const Ulid id = stored.id;
        reload_stored(*collection_, stored);
        refresh();
        return id;
    }
    Request& open_stored_form(Ulid id, std::size_t rows) {
        Request& r = open_active(id);
        EXPECT_EQ(r.body.structured.size(), rows);
        return r;
    }
    // The tab `open` made, saved in the session and restored at a start as the program makes it.
    Request& restored_as(const std::function<void()>& open) {
        open();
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
    // The same tab saved in the session, and restored at a start as the program makes it.
    Request& restored(BodyType type) {
        return restored_as([&] { opened(type); });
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

// A form value of BODY_BYTES between two placeholders, with blanks and punctuation that the
// URL-encoded body escapes.
std::string big_value() {
    std::string v = "{{who}} & {{ k7 }}=";
    while (v.size() < BODY_BYTES)
        v += "a value of about a hundred bytes: sent as it is, 100% & more ";
    v += "{{k59999}}";
    return v;
}

// The rows of the form: the large value, a small one naming a variable, a disabled row and a
// row whose key is a placeholder.
std::vector<FormField> form_rows() {
    return {{1, "data", big_value(), {}, false, false, ""},
            {2, "small", "{{who}} said", {}, false, false, ""},
            {3, "off", "not sent", {}, true, false, ""},
            {4, "{{who}}", "key resolved", {}, false, false, "text/plain"}};
}

// What the server received of part `name` of a multipart body.
std::string part_of(const test::Recorded& got, const std::string& name) {
    auto it = got.files.find(name);
    return it == got.files.end() ? std::string("<none>") : it->second.content;
}

TEST_F(SendCopiesTest, AFormWithALargeValueIsSentResolvedAndTheFrameCopiesNothing) {
    struct Case {
        BodyType type;
        bool restart;
    };
    const std::vector<Case> cases = {
        {BodyType::X_WWW_Form_Urlencoded, false},
        {BodyType::Form, false},
        {BodyType::X_WWW_Form_Urlencoded, true},
        {BodyType::Form, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.restart ? "restored, " : "opened, ") +
                     std::string(enum_name(c.type)));
        server_.clear();
        const auto open = [&]() -> Request& { return opened_form(c.type, form_rows()); };
        Request& r = c.restart ? restored_as([&] { open(); }) : open();
        ASSERT_EQ(r.body.structured.size(), 4u);
        EXPECT_TRUE(r.body.structured[0].value == big_value()) << "the value did not come back";
        const std::string urlencoded = build_urlencoded_body(r, env_);
        const std::string value = resolved(r.body.structured[0].value, env_);
        ASSERT_EQ(value.substr(0, 19), "o'neil & last k7=a ");
        ASSERT_EQ(value.substr(value.size() - 6), "v59999");
        const int large = large_allocations_during(COUNTED_BYTES, [&] {
            click(text("Send"));
            until_answered(r);
        });
        EXPECT_EQ(large, 0) << "the frame's thread copied or resolved the value";
        const std::vector<test::Recorded> got = server_.recorded();
        ASSERT_EQ(got.size(), 1u) << enum_name(r.status) << ": " << r.response.data;
        EXPECT_EQ(got[0].method, "POST");
        if (c.type == BodyType::X_WWW_Form_Urlencoded) {
            EXPECT_EQ(got[0].body.size(), urlencoded.size());
            EXPECT_TRUE(got[0].body == urlencoded) << "the body sent is not the one resolved";
        } else {
            EXPECT_EQ(got[0].files.size(), 3u);
            EXPECT_EQ(part_of(got[0], "data").size(), value.size());
            EXPECT_TRUE(part_of(got[0], "data") == value)
                << "the part sent is not the one resolved";
            EXPECT_EQ(part_of(got[0], "small"), "o'neil said");
            EXPECT_EQ(part_of(got[0], "o'neil"), "key resolved");
            EXPECT_EQ(got[0].files.count("off"), 0u);
        }
        {
            const HttpLock lock = http_lock();
            EXPECT_EQ(r.status, RequestStatus::Success);
            EXPECT_EQ(r.response.data, "ok");
        }
        tabs_reset();
    }
}

// The rows and the variables as they were at the click: the large value edited and a variable
// changed while the send's thread has not begun are not what is sent; the send's thread, not
// the frame's, resolved it.
TEST_F(SendCopiesTest, AFormIsSentWithItsRowsAndVariablesAsTheyWereAtTheClick) {
    for (const BodyType type : {BodyType::X_WWW_Form_Urlencoded, BodyType::Form}) {
        SCOPED_TRACE(std::string(enum_name(type)));
        server_.clear();
        Request& r = opened_form(type, form_rows());
        const std::string urlencoded = build_urlencoded_body(r, env_);
        const std::string value = resolved(r.body.structured[0].value, env_);
        Gate gate;
        jobs_set_start_hook(JobKind::SendBody, [&gate](const Job&) { gate.hold(); });
        click(text("Send"));
        ASSERT_TRUE(send_body_pending()) << "the frame resolved the body itself";
        gate.wait_until_held();
        r.body.structured[0].value.replace(0, 7, "edited!");
        r.body.structured[1].value = "edited";
        request_mark_edited(r);
        set_env_variable_value(*env_, env_->variables.size() - 1, "changed after the click");
        gate.open();
        until_answered(r);
        jobs_set_start_hook(JobKind::SendBody, nullptr);
        const std::vector<test::Recorded> got = server_.recorded();
        ASSERT_EQ(got.size(), 1u);
        if (type == BodyType::X_WWW_Form_Urlencoded) {
            EXPECT_TRUE(got[0].body == urlencoded) << "the body sent is not the one of the click";
        } else {
            EXPECT_TRUE(part_of(got[0], "data") == value)
                << "the part sent is not the one of the click";
            EXPECT_EQ(part_of(got[0], "small"), "o'neil said");
        }
        set_env_variable_value(*env_, env_->variables.size() - 1, "last k7");
        tabs_reset();
    }
}

// Opening such a tab, and the copy of its request that a save of the session hands its thread,
// copy no value on the frame's thread: the copies the saves share were made where the tab was
// read. An edit of the request lets them go: the next copy is made anew, with the edit.
TEST_F(SendCopiesTest, OpeningAndSavingAFormWithALargeValueCopiesItOffTheFrame) {
    for (const BodyType type : {BodyType::X_WWW_Form_Urlencoded, BodyType::Form}) {
        SCOPED_TRACE(std::string(enum_name(type)));
        Request* r = nullptr;
        std::shared_ptr<const RequestCopy> copy;
        const Ulid id = stored_form(type, form_rows());
        // The save that follows the open is written here in the test, not by its thread: it
        // is left out, and the copy it hands its thread is made below.
        state.session.save_enabled = false;
        const int large = large_allocations_during(COUNTED_BYTES, [&] {
            r = &open_stored_form(id, 4);
            copy = tab_request_copy(state.tabs.back().serial, *r);
        });
        state.session.save_enabled = true;
        EXPECT_EQ(large, 0) << "the frame's thread copied the value";
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->body.structured[0].value == big_value());
        EXPECT_TRUE(marshal_request_copy(*copy) == marshal_request(*r)) << "the copy differs";
        r->body.structured[0].value.replace(0, 7, "edited!");
        request_mark_edited(*r);
        copy = tab_request_copy(state.tabs.back().serial, *r);
        EXPECT_TRUE(marshal_request_copy(*copy) == marshal_request(*r))
            << "the edit was not copied";
        tabs_reset();
    }
}

}  // namespace
}  // namespace tf::testing

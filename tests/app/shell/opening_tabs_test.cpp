// A tab still being opened (a stored request read off the frame, a large duplicate's body
// being made) on the real screen, a loopback server recording what arrives: Ctrl+Enter and
// Ctrl+S are refused with a word and send or save nothing, the close question's Save waits
// for the request and then saves it, and Format of a large body shows that it runs and says
// when an edit made meanwhile overtook it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/format_body.h"
#include "app/actions/jobs.h"
#include "app/actions/request_edit.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/shell/dialog.h"
#include "app/shell/hooks.h"
#include "app/shell/transfers.h"
#include "app/store/repository.h"
#include "app/views/request_body_tab.h"
#include "app/widgets/toast.h"
#include "tests/app/shell/shell_ui_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/loopback.h"

namespace tf::testing {
namespace {

using namespace std::chrono_literals;
using quarn::Scancode;

// Large enough to be made and formatted off the frame.
constexpr std::size_t LARGE = std::size_t(3) << 19;

class OpeningTabsTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            server_.record(req);
            res.set_content("ok", "text/plain");
        };
        server_.server().Get(R"(/.*)", record);
        server_.server().Post(R"(/.*)", record);
        ASSERT_TRUE(server_.start());
        std::string error;
        ASSERT_TRUE(http_start(&shell_http_mediator(), &error)) << error;
        ASSERT_TRUE(install_shell_hooks());  // refusals reach the toasts, as in the program
        toast_state = ToastState{};
    }
    void TearDown() override {
        for (const JobKind kind : {JobKind::RequestOpen, JobKind::Duplicate, JobKind::Format})
            jobs_set_start_hook(kind, nullptr);
        gate_->open();
        set_action_hooks({});
        http_stop_poll_thread();
        http_detach_all_transfers();
        http_cleanup();
        server_.stop();
        toast_state = ToastState{};
        ShellUiTest::TearDown();
    }

    void ctrl(Scancode s) {
        ui_->key(s, {Scancode::LEFT_CTRL});
        settle();
    }
    // Every read and duplicate of a request tab stops on its thread until gate_ opens.
    void hold_opens() {
        for (const JobKind kind : {JobKind::RequestOpen, JobKind::Duplicate})
            jobs_set_start_hook(kind, [this](const Job&) { gate_->hold(); });
    }
    // Turns frames until `done` holds (at most 10 s); whether it does.
    bool turn_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            turn();
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    Request& active() {
        return *state.tabs[static_cast<std::size_t>(state.active_tab_index)].request;
    }
    bool told(std::string_view message) const {
        for (const Toast& t : toast_state.toasts) {
            if (t.message == message) return true;
        }
        return false;
    }
    // Sends the active tab with Ctrl+L, Ctrl+Enter and waits for its answer; what the server
    // received in all.
    std::vector<test::Recorded> send_active() {
        ctrl(Scancode::L);
        ctrl(Scancode::ENTER);
        Request& r = active();
        EXPECT_TRUE(http_wait_for_request(r, 15s));
        settle();
        return server_.recorded();
    }
    // A stored POST with a header and a body, read back from the store as after a restart:
    // the sidebar's record holds its name, method and URL, not its content.
    const Request& stored_post() {
        Collection* c = add_collection("C");
        Request& r = add_stored(*c, "post", server_.base_url() + "/stored");
        r.method = HttpMethod::Post;
        r.headers.push_back({1, "X-One", "1", false});
        r.body.type = BodyType::Text;
        r.body.text = "the stored body";
        return reload_stored(*c, r);
    }
    // An unsaved POST tab with a large body and a header, active; its serial.
    std::int64_t large_tab(BodyType type = BodyType::Text) {
        Request& r = open_request("big");
        r.url = server_.base_url() + "/big";
        r.method = HttpMethod::Post;
        r.headers.push_back({1, "X-One", "1", false});
        r.body.type = type;
        r.body.text = "[";
        while (r.body.text.size() < LARGE) r.body.text += "{\"k\":[1,\"v\"]},";
        r.body.text += "0]";
        request_mark_edited(r);
        state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
        redraw();
        return state.tabs.back().serial;
    }

    test::LoopbackServer server_;
    std::unique_ptr<Gate> gate_ = std::make_unique<Gate>();
};

// Ctrl+L, Ctrl+Enter and Ctrl+S on a tab still opening send and save nothing and say so;
// once the request is in, Ctrl+Enter sends it whole, and only it reached the server.
TEST_F(OpeningTabsTest, ATabStillOpeningSendsAndSavesNothing) {
    struct Case {
        const char* name;
        bool duplicate;  // else a stored request read from the store
        std::string target;
        std::size_t body_size;
    };
    const std::vector<Case> cases = {
        {"a stored request being read", false, "/stored", std::string("the stored body").size()},
        {"a large duplicate being made", true, "/big", 0},  // the source's size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate_ = std::make_unique<Gate>();
        server_.clear();
        toast_state = ToastState{};
        hold_opens();
        std::size_t body_size = c.body_size;
        if (c.duplicate) {
            const std::int64_t source = large_tab();
            body_size = request_of_tab(source)->body.text.size();
            duplicate_request_tab(find_tab_by_serial(source));
        } else {
            open_stored_request(stored_post());
        }
        gate_->wait_until_held();
        settle();
        Request& opening = active();
        ASSERT_TRUE(opening.content_loading);
        EXPECT_NE(text("Opening request…"), nullptr);
        // In one frame: the address field is not shown, and the focus would not outlive one.
        ui_->key(Scancode::L, {Scancode::LEFT_CTRL});
        ui_->key(Scancode::ENTER, {Scancode::LEFT_CTRL});
        settle();
        EXPECT_TRUE(told(i18n_get(TAB_STILL_OPENING)));
        {
            const HttpLock lock = http_lock();
            EXPECT_EQ(opening.status, RequestStatus::Initial) << "no transfer started";
        }
        const std::size_t stored_before =
            ws().collections.empty() ? 0 : ws().collections.back()->requests.size();
        if (opening.is_modified) {
            ctrl(Scancode::S);
            EXPECT_TRUE(told(log_sprintf(
                i18n_get("\"%s\" is still opening and was not saved. Try again once it is open."),
                opening.name)));
            EXPECT_EQ(ui_active_dialog(), 0u) << "no Save to Collection for a stand-in";
        }
        EXPECT_EQ(ws().collections.empty() ? 0 : ws().collections.back()->requests.size(),
                  stored_before);

        gate_->open();
        ASSERT_TRUE(turn_until([] { return !request_opens_pending(); }));
        ASSERT_FALSE(active().content_loading);
        const std::vector<test::Recorded> got = send_active();
        ASSERT_EQ(got.size(), 1u) << "the stand-in was sent too";
        EXPECT_EQ(got[0].method, "POST");
        EXPECT_EQ(got[0].target, c.target);
        EXPECT_EQ(got[0].body.size(), body_size);
        EXPECT_EQ(got[0].headers.count("X-One"), 1u);
        jobs_set_start_hook(JobKind::RequestOpen, nullptr);
        jobs_set_start_hook(JobKind::Duplicate, nullptr);
        tabs_reset();
    }
}

// The close question's Save for a copy still being made keeps the question up, saying it
// waits, closes nothing and saves nothing; once the copy is in, the save goes on (Save to
// Collection, since a copy is in none) and stores the whole body.
TEST_F(OpeningTabsTest, TheCloseQuestionsSaveWaitsForACopyBeingMade) {
    Collection* target = add_collection("Target");
    const std::int64_t source = large_tab();
    const std::string body = request_of_tab(source)->body.text;
    hold_opens();
    duplicate_request_tab(find_tab_by_serial(source));
    const std::int64_t copy = state.tabs.back().serial;
    gate_->wait_until_held();
    settle();
    ctrl(Scancode::W);
    ASSERT_EQ(ui_active_dialog(), CLOSE_TAB_CONFIRM_DIALOG);
    click_text("Save");
    EXPECT_EQ(ui_active_dialog(), CLOSE_TAB_CONFIRM_DIALOG) << "the question stays";
    ASSERT_NE(request_of_tab(copy), nullptr) << "closed without being saved";
    EXPECT_TRUE(request_of_tab(copy)->content_loading);
    EXPECT_NE(text("Saving once \"big (Copy)\" has opened…"), nullptr);
    EXPECT_TRUE(target->requests.empty());

    gate_->open();
    ASSERT_TRUE(turn_until([] { return ui_active_dialog() == SAVE_REQUEST_DIALOG; }));
    ASSERT_NE(request_of_tab(copy), nullptr);
    EXPECT_EQ(request_of_tab(copy)->body.text, body);
    EXPECT_EQ(add_request_to_collection(*target, "kept copy"), CloseFlowDialog::Closed);
    EXPECT_EQ(request_of_tab(copy), nullptr) << "closed once saved";
    ASSERT_EQ(target->requests.size(), 1u);
    store_writer_flush();
    Request read;
    ASSERT_EQ(store_read_request_content(state.records.store.get(), target->requests[0].id, nullptr,
                                         read),
              ContentRead::Loaded);
    EXPECT_EQ(read.body.text, body);
}

// Format of a large body shows that it runs while its thread works; its result is taken when
// nothing was typed meanwhile, and dropped with a word when a letter was (the letter stays).
TEST_F(OpeningTabsTest, AFormatOffTheFrameShowsItRunsAndSaysWhenAnEditOvertookIt) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "a letter typed meanwhile" : "nothing typed meanwhile");
        gate_ = std::make_unique<Gate>();
        toast_state = ToastState{};
        const std::int64_t serial = large_tab(BodyType::JSON);
        Request& r = *request_of_tab(serial);
        const std::string before = r.body.text;
        r.active_options_tab = RequestOptionsTab::Body;
        redraw();
        quarn::ui_focus_text_input(body_editor_id(r));
        settle();
        ASSERT_EQ(quarn::ui_state.text_focus_id, body_editor_id(r));
        EXPECT_EQ(text("Formatting the body…"), nullptr);
        jobs_set_start_hook(JobKind::Format, [this](const Job&) { gate_->hold(); });
        ui_->key(Scancode::I, {Scancode::LEFT_CTRL, Scancode::LEFT_SHIFT});
        turn();
        gate_->wait_until_held();
        settle();
        EXPECT_NE(text("Formatting the body…"), nullptr) << "nothing shows that it runs";
        if (typed) {
            ui_->type("x");
            settle();
        }
        gate_->open();
        ASSERT_TRUE(turn_until([] { return !format_body_pending(); }));
        settle();
        EXPECT_EQ(text("Formatting the body…"), nullptr);
        const bool dropped_told =
            told(i18n_get("Format was not applied: the body was edited while it ran."));
        if (typed) {
            EXPECT_TRUE(dropped_told);
            EXPECT_EQ(r.body.text.size(), before.size() + 1);
            EXPECT_NE(r.body.text.find('x'), std::string::npos);
        } else {
            EXPECT_FALSE(dropped_told);
            EXPECT_GT(r.body.text.size(), before.size());
        }
        jobs_set_start_hook(JobKind::Format, nullptr);
        tabs_reset();
    }
}

}  // namespace
}  // namespace tf::testing

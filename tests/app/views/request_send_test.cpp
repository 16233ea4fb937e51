// Send and Cancel of the request tab against a loopback server, the poll thread running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/http/poll.h"
#include "app/model/i18n.h"
#include "app/shell/localization.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "tests/app/views/editor_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/proxy_environment.h"

namespace tf {
namespace {

using namespace std::chrono_literals;
using quarn::Scancode;

std::atomic<bool> response_drawn{false};
// The stalling route: how many requests reached it, and the flag that lets them answer.
std::atomic<int> stall_hits{0};
std::atomic<bool> stall_release{false};

// Start times on the engine's (fake) clock, as the program keeps them.
class EngineClockMediator final : public HttpMediator {
public:
    std::int64_t now_ns() override { return quarn::engine_clock(); }
    void wake_main_thread() override {}
};
EngineClockMediator engine_clock_mediator;

class RequestSendTest : public EditorTest {
protected:
    test::LoopbackServer server_;
    void SetUp() override {
        EditorTest::SetUp();
        // 1500 bytes at once, then nothing until the test lets it end.
        server_.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string first(1500, 'b');
                        return sink.write(first.data(), first.size());
                    }
                    const auto until = std::chrono::steady_clock::now() + 20s;
                    while (!stall_release && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(10ms);
                    sink.done();
                    return true;
                });
        });
        server_.server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "file:///etc/hostname");
        });
        server_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        stall_hits = 0;
        stall_release = false;
        server_.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            ++stall_hits;
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (!stall_release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        server_.server().Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            auto sent = std::make_shared<int>(0);
            res.set_chunked_content_provider(
                "text/event-stream", [sent](std::size_t, httplib::DataSink& sink) {
                    if (*sent == 20) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(100ms);
                    const std::string event = "data: " + std::to_string((*sent)++) + "\n\n";
                    return sink.write(event.data(), event.size());
                });
        });
        server_.server().Get("/rec", [this](const httplib::Request& req, httplib::Response& res) {
            server_.record(req);
            res.set_content("ok", "text/plain");
        });
        ASSERT_TRUE(server_.start());
        std::string error;
        ASSERT_TRUE(http_start(&engine_clock_mediator, &error)) << error;
    }
    void TearDown() override {
        stall_release = true;
        http_stop_poll_thread();
        http_detach_all_transfers();
        http_cleanup();
        server_.stop();
        EditorTest::TearDown();
    }
    RequestStatus status() {
        const HttpLock lock = http_lock();
        return request->status;
    }
    // Frames until `done` holds, for at most 10 s.
    template <typename Done>
    bool frames_until(Done done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string url(const char* path) {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
};

TEST_F(RequestSendTest, SendIsDisabledForAnEmptyUrlWhileEnterSendsIt) {
    frame();
    click_text("Send");
    EXPECT_EQ(status(), RequestStatus::Initial);
    focus(url_input_id(*request));
    ui->key(Scancode::ENTER);
    frame();
    EXPECT_NE(status(), RequestStatus::Initial);
    EXPECT_TRUE(frames_until([&] { return status() == RequestStatus::Error; }));
}

// A header that cannot go on the wire as shown (a line break or a NUL in its value, a name
// that is no HTTP token): Send shows why it refuses, and nothing reaches the server.
TEST_F(RequestSendTest, HeadersThatCannotBeSentAreRefusedWithAnError) {
    const struct {
        RequestHeader header;
        const char* error;
    } cases[] = {
        {{1, "X-A", "v1\r\nX-Injected: x", false}, "Header \"X-A\" contains a line break"},
        {{1, "X-Nul", std::string("v1\0X-Injected: nul", 18), false},
         "Header \"X-Nul\" contains a NUL character"},
        {{1, "X-Col: on", "c", false},
         "Header name \"X-Col: on\" contains a character that is not allowed in header names"},
    };
    request->url = url("/rec");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        toast_state = ToastState{};
        request->headers = {c.header};
        frame();
        click_text("Send");
        frame();
        ASSERT_EQ(toast_state.toasts.size(), 1u);
        EXPECT_EQ(toast_state.toasts[0].kind, ToastKind::Error);
        EXPECT_EQ(toast_state.toasts[0].message, c.error);
        EXPECT_EQ(status(), RequestStatus::Initial);
    }
    EXPECT_TRUE(server_.recorded().empty());
}

// After Cancel the header row shows the time and the bytes up to the cancel (as they counted
// while the request ran), not "<1 ms" and "0 B".
TEST_F(RequestSendTest, CancelKeepsTheTimeAndTheBytesUpToTheCancel) {
    request->url = url("/trickle");
    frame();
    click_text("Send");
    ASSERT_TRUE(frames_until([&] {
        const HttpLock lock = http_lock();
        return request_bytes_received(lock, *request) >= 1500;
    }));
    ui->advance_ms(2500);
    frame();
    click_text("Cancel");
    ASSERT_TRUE(frames_until([&] { return status() != RequestStatus::Running; }));
    frames(2);
    EXPECT_NE(ui->find_by_text("Time: 2.50 s"), nullptr);
    EXPECT_NE(ui->find_by_text("Size: 1.46 KB"), nullptr);
    const HttpLock lock = http_lock();
    EXPECT_EQ(request->response.data, "Request cancelled");
}

// An address of another scheme says why where the status is, in red, whether it was typed or a
// redirect led there.
TEST_F(RequestSendTest, ARefusedSchemeShowsItsReasonWhereTheStatusIs) {
    state.config.follow_redirects = true;
    for (const std::string& address : {std::string("file:///etc/hostname"), url("/to-file")}) {
        SCOPED_TRACE(address);
        request->url = address;
        frame();
        click_text("Send");
        ASSERT_TRUE(frames_until([&] { return status() != RequestStatus::Running; }));
        frames(2);
        const quarn::Box* pill = ui->find_if([](const quarn::Box* b) {
            return b->display_string == "Only http and https addresses can be sent" &&
                   b->text_color == theme_color(ThemeColor::Error);
        });
        EXPECT_NE(pill, nullptr);
    }
}

// A send through a proxy from the environment that does not answer: the reason where the
// status is and the text below name the variable, in either language.
TEST_F(RequestSendTest, AFailureThroughAnEnvironmentProxyNamesTheVariableInEitherLanguage) {
    init_localization();
    test::ProxyEnvironment environment;
    const std::string dead_at = "127.0.0.1:" + std::to_string(test::dead_port());
    environment.set({{"http_proxy", "http://" + dead_at}});
    const struct {
        Language language;
        const char* reason;
        const char* note;
    } cases[] = {
        {Language::English, " (proxy from http_proxy)",
         "The request went through the proxy %s, set in the environment variable http_proxy."},
        {Language::German, " (Proxy aus http_proxy)",
         "Die Anfrage ging über den Proxy %s aus der Umgebungsvariable http_proxy."},
    };
    request->url = url("/rec");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        i18n_use_language(c.language);
        frame();
        click_text(i18n_get("Send"));
        ASSERT_TRUE(frames_until([&] { return status() == RequestStatus::Error; }));
        frames(2);
        const std::string reason = std::string("Couldn't connect to server") + c.reason;
        const quarn::Box* pill = ui->find_if([&](const quarn::Box* b) {
            return b->display_string == reason && b->text_color == theme_color(ThemeColor::Error);
        });
        EXPECT_NE(pill, nullptr) << "the reason where the status is";
        const HttpLock lock = http_lock();
        EXPECT_TRUE(request->response.data.ends_with("\n" + log_sprintf(c.note, dead_at)))
            << request->response.data;
    }
    i18n_use_language(Language::English);
    EXPECT_TRUE(server_.recorded().empty());
}

TEST_F(RequestSendTest, CancelEndsARunningRequest) {
    request->url = url("/slow");
    frame();
    click_text("Send");
    ASSERT_EQ(status(), RequestStatus::Running);
    EXPECT_NE(ui->find_by_text("Waiting for response…"), nullptr);
    click_text("Cancel");
    ASSERT_TRUE(frames_until([&] { return status() != RequestStatus::Running; }));
    EXPECT_EQ(status(), RequestStatus::Error);
    const HttpLock lock = http_lock();
    EXPECT_EQ(request->response.data, "Request cancelled");
}

// The cancel is held pending: the poll thread, which would carry it out at once, is stopped
// once the server has the request.
TEST_F(RequestSendTest, PendingCancelDisablesCancelAndEnterDoesNothing) {
    request->url = url("/stall");
    frame();
    click_text("Send");
    ASSERT_EQ(status(), RequestStatus::Running);
    ASSERT_TRUE(frames_until([] { return stall_hits.load() == 1; }));
    http_stop_poll_thread();
    quarn::Box* cancel = ui->find_by_text("Cancel");
    ASSERT_NE(cancel, nullptr);
    const auto clickable = [](const quarn::Box* b) {
        for (; b; b = b->parent) {
            if (b->flags.has(quarn::Flag::MouseClickable)) return true;
        }
        return false;
    };
    EXPECT_TRUE(clickable(cancel));
    click(cancel);
    {
        const HttpLock lock = http_lock();
        EXPECT_TRUE(request->cancel_requested);
        EXPECT_EQ(request->status, RequestStatus::Running);
    }
    cancel = ui->find_by_text("Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(clickable(cancel));
    // Enter in the address field neither cancels again nor sends.
    focus(url_input_id(*request));
    ui->key(Scancode::ENTER);
    frames(3);
    const HttpLock lock = http_lock();
    EXPECT_EQ(request->status, RequestStatus::Running);
    EXPECT_TRUE(request->cancel_requested);
    EXPECT_EQ(stall_hits.load(), 1);
}

TEST_F(RequestSendTest, RunningEventStreamShowsTheResponseArea) {
    request->url = url("/stream");
    frame();
    click_text("Send");
    // The response area's "Raw" tab: the live events are shown, not the waiting note.
    EXPECT_TRUE(frames_until([&] { return ui->find_by_text("Raw") != nullptr; }));
    {
        const HttpLock lock = http_lock();
        EXPECT_EQ(request->status, RequestStatus::Running);
    }
    EXPECT_EQ(ui->find_by_text("Waiting for response…"), nullptr);
    click_text("Cancel");
    EXPECT_TRUE(frames_until([&] { return status() != RequestStatus::Running; }));
}

}  // namespace
}  // namespace tf

// A large text made off the frame (a body re-indented, restored from the session or copied
// for a duplicate tab, a cURL command) comes to its text area with its line index: the frames
// that show it build none, and the index the area holds is the text's. A re-indent whose
// body was edited meanwhile is not taken, nor is its index.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/format_body.h"
#include "app/actions/jobs.h"
#include "app/actions/session_reopen.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/model/record_json.h"
#include "app/views/curl_dialog.h"
#include "app/views/request_body_tab.h"
#include "app/views/views_state.h"
#include "engine/platform/keyboard.h"
#include "engine/widgets/ui_text_area.h"
#include "tests/app/views/editor_fixture.h"

namespace tf {
namespace {

constexpr std::size_t BODY_BYTES = std::size_t(8) << 20;

// A JSON body of `bytes` in lines of about 100 characters, indented so that Format changes it.
std::string big_json(std::size_t bytes) {
    std::string body = "[\n";
    while (body.size() < bytes)
        body +=
            " {\"field\": \"a value of about a hundred bytes in one line of a large body\","
            " \"n\": 12345},\n";
    body += " {\"last\": true}\n]";
    return body;
}

std::vector<std::uint32_t> scanned(std::string_view text) {
    std::vector<std::uint32_t> out{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') out.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return out;
}

class BodyLineIndexTest : public EditorTest {
public:
    // Frames of tab `serial` with its Body tab shown.
    void show(std::int64_t serial, int n = 2) {
        request_of_tab(serial)->active_options_tab = RequestOptionsTab::Body;
        for (int i = 0; i < n; ++i)
            ui->frame([&] { draw_request_tab(*request_of_tab(serial), serial, area); });
    }
    // The line starts the body editor of `r` holds.
    static const std::vector<std::uint32_t>& editor_index(const Request& r) {
        static const std::vector<std::uint32_t> none;
        const quarn::TextInputState* s = quarn::ui_text_input_state_find(body_editor_id(r));
        return s ? s->line_starts : none;
    }
    static std::uint64_t builds() { return quarn::ui_text_area_index_builds(); }
};

TEST_F(BodyLineIndexTest, ALargeBodyMadeOffTheFrameBringsItsLineIndexToTheEditor) {
    struct Case {
        const char* name;
        // Makes the body off the frame and returns the serial of the tab that shows it; the
        // frames that showed a tab before are drawn here too (their builds are not counted).
        std::function<std::int64_t(BodyLineIndexTest&)> make;
    };
    const Case cases[] = {
        {"re-indented",
         [](BodyLineIndexTest& t) {
             Request& r = new_request_tab();
             r.body.type = BodyType::JSON;
             r.body.text = big_json(BODY_BYTES);
             const std::int64_t serial = tab_serial_of(r);
             t.show(serial);
             format_request_body(r);
             EXPECT_TRUE(format_body_pending());
             format_body_finish();
             return serial;
         }},
        {"restored from the session",
         [](BodyLineIndexTest&) {
             Request made;
             made.body.type = BodyType::Text;
             made.body.text = big_json(BODY_BYTES);
             SessionTab tab;
             tab.kind = "request";
             tab.id = ulid_encode(ulid_generate());
             tab.content = marshal_request(made);
             // Read on a thread of its own, as the start-up reads the session.
             SessionRequestRead read;
             std::thread([&] { read = session_read_request_tab(tab); }).join();
             EXPECT_TRUE(restore_request_tab(tab, std::move(read)));
             return state.tabs.back().serial;
         }},
        {"duplicated",
         [](BodyLineIndexTest& t) {
             Request& source = new_request_tab();
             source.body.type = BodyType::Text;
             source.body.text = big_json(BODY_BYTES);
             t.show(tab_serial_of(source));
             duplicate_request_tab(static_cast<std::int64_t>(state.tabs.size()) - 1);
             request_opens_finish();
             return state.tabs.back().serial;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t serial = c.make(*this);
        const Request& r = *request_of_tab(serial);
        ASSERT_FALSE(r.content_loading);
        ASSERT_GT(r.body.text.size(), BODY_BYTES);
        const std::uint64_t before = builds();
        show(serial, 3);
        EXPECT_EQ(builds(), before) << "a frame scanned the text for its lines";
        EXPECT_TRUE(editor_index(r) == scanned(r.body.text));
        // The editor holds the index; the body keeps none.
        EXPECT_EQ(r.body.line_index.starts.capacity(), 0u);
        tabs_reset();
    }
}

// An edit made while Format runs, one that keeps the length and the sampled bytes, keeps the
// body as edited: neither the re-indented text nor its index is taken.
TEST_F(BodyLineIndexTest, AReindentOfABodyEditedMeanwhileIsNotTaken) {
    Request& r = new_request_tab();
    r.body.type = BodyType::JSON;
    r.body.text = big_json(BODY_BYTES);
    const std::int64_t serial = tab_serial_of(r);
    show(serial);
    format_request_body(r);
    // Far from the sampled bytes, one letter takes another's place.
    const std::size_t at = r.body.text.find("field", r.body.text.size() / 4);
    quarn::ui_focus_text_input(body_editor_id(r), false);
    show(serial, 2);
    quarn::TextInputState* s = quarn::ui_text_input_state_find(body_editor_id(r));
    ASSERT_NE(s, nullptr);
    s->edit.selection[0] = static_cast<int>(at) + 1;
    s->edit.selection[1] = static_cast<int>(at);
    ui->type("F");
    show(serial, 1);
    std::string want = big_json(BODY_BYTES);
    want[at] = 'F';
    ASSERT_TRUE(r.body.text == want);
    format_body_finish();
    show(serial, 2);
    EXPECT_TRUE(r.body.text == want) << "the re-indented text replaced the edit";
    EXPECT_TRUE(editor_index(r) == scanned(r.body.text));
}

// The cURL Command dialog of a large body takes the command with its line index, and a letter
// typed into it and put back builds none either.
TEST_F(BodyLineIndexTest, TheCommandOfALargeBodyBringsItsLineIndexToTheDialog) {
    Request& r = new_request_tab();
    r.method = HttpMethod::Post;
    r.url = "http://127.0.0.1:9/";
    r.body.type = BodyType::Text;
    r.body.text = big_json(BODY_BYTES);
    const auto dialog = [] { draw_curl_command_dialog(); };
    open_curl_command_dialog(r);
    ui->frame(dialog);
    // From the first frame on, the dialog shows an empty area until the command is in.
    const std::uint64_t before = builds();
    // The frame turn's poll takes the command once its build has ended.
    ASSERT_TRUE(jobs_wait_ended(JobKind::CurlCommand, std::chrono::seconds(60)));
    jobs_poll();
    ui->frame(dialog);
    ASSERT_FALSE(views_state.curl_command_building);
    ui->frame(dialog);
    ui->frame(dialog);
    const std::uint32_t id = fnv1a32("curl_command_text");
    const quarn::TextInputState* s = quarn::ui_text_input_state_find(id);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->line_starts == scanned(views_state.curl_command_text));
    ui->click(ui->find_if([id](const quarn::Box* b) { return b->text_input_id == id; }));
    ui->frame(dialog);
    ui->type("q");
    ui->frame(dialog);
    ui->key(quarn::Scancode::ENTER);
    ui->frame(dialog);
    ui->key(quarn::Scancode::BACKSPACE);
    ui->frame(dialog);
    ui->frame(dialog);
    EXPECT_EQ(builds(), before) << "a frame scanned the command for its lines";
    EXPECT_TRUE(s->line_starts == scanned(views_state.curl_command_text));
    quarn::ui_dialog_close();
}

}  // namespace
}  // namespace tf

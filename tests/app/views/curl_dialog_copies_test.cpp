// The cURL Command dialog of a large body copies nothing of the command on the frame's
// thread: the command is built on a thread of its own from the tab's shared copy of its body,
// the dialog waits for it, and no frame compares or copies it while the dialog stays open or
// when a letter typed into it is put back. The command is the one built on the frame.
//
// Every allocation this thread makes of at least half the body's size is counted while the
// dialog opens and its frames are drawn: a copy of the body or the command needs one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/curl_command_build.h"
#include "app/actions/env_variables.h"
#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/views/curl_dialog.h"
#include "app/views/views_state.h"
#include "engine/platform/keyboard.h"
#include "tests/app/views/editor_fixture.h"
#include "tests/support/data_folder.h"
#include "tests/support/gate.h"
#include "tests/support/large_allocations.h"
#include "tests/support/store_damage.h"
#include "tests/support/trees.h"

constexpr std::size_t BODY_BYTES = std::size_t(8) << 20;
constexpr std::size_t COUNTED_BYTES = BODY_BYTES / 2;

namespace tf {
namespace {

void dialog() {
    draw_curl_command_dialog();
}

int counted(const std::function<void()>& act) {
    return testing::large_allocations_during(COUNTED_BYTES, act);
}

// How long a test waits for a command being built: a guard against a hang, never a speed
// (the thread sanitizer on a loaded machine builds slowly). The build's speed with many
// placeholders is held by bench/run curl_build.
constexpr auto BUILD_HANG_GUARD = std::chrono::minutes(10);

// Frames of the open dialog, each after the frame turn's poll of the jobs, until the command
// is in, with the large allocations they made on this thread.
int frames_until_built(quarn::test::UiDriver& ui, int* large) {
    const auto deadline = std::chrono::steady_clock::now() + BUILD_HANG_GUARD;
    int n = 0;
    while (views_state.curl_command_building && std::chrono::steady_clock::now() < deadline) {
        jobs_wait_ended(JobKind::CurlCommand, std::chrono::milliseconds(20));
        *large += counted([&] {
            jobs_poll();
            ui.frame(dialog);
        });
        ++n;
    }
    return n;
}

class CurlDialogCopiesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A workspace whose selected environment defines the body's placeholder.
        Workspace& ws = state.records.workspaces.emplace_back();
        ws.id = ulid_generate();
        auto env = std::make_unique<Environment>();
        env->id = ulid_generate();
        env->variables.push_back({1, "who", "first", false});
        env->variables.push_back({2, "who", "o'neil", false});
        env->variables.push_back({3, "who", "disabled", true});
        ws.selected_environment_id = env->id;
        ws.environments.push_back(std::move(env));
        state.records.active_workspace_index = 0;
    }
    int frames_until_built(int* large) { return tf::frames_until_built(*ui, large); }
};

// A body of `bytes` in lines of about 100 characters, with apostrophes to quote and a
// placeholder to resolve.
std::string big_body(std::size_t bytes) {
    std::string body = "{\"a\": \"{{who}}\",\n";
    while (body.size() < bytes)
        body +=
            "  \"field\": \"it's a value of about a hundred bytes, quoted for the shell as it "
            "is\",\n";
    body += "  \"z\": \"{{ who }}\"}";
    return body;
}

TEST_F(CurlDialogCopiesTest, ALargeBodysCommandIsBuiltOffTheFrameAndEqualsTheOneBuiltOnIt) {
    struct Case {
        const char* name;
        BodyType type;
        HttpMethod method;
        bool shared;  // a save of the tab has shared its body since its last change
    };
    for (const Case c :
         {Case{"JSON", BodyType::JSON, HttpMethod::Post, true},
          Case{"Text", BodyType::Text, HttpMethod::Put, true},
          Case{"edited since its last save", BodyType::JSON, HttpMethod::Post, false}}) {
        SCOPED_TRACE(c.name);
        Request& r = new_request_tab();
        r.method = c.method;
        r.url = "http://127.0.0.1:9/{{who}}";
        r.body.type = c.type;
        r.body.text = big_body(BODY_BYTES);
        const std::string expected = curl_command_for(r);
        ASSERT_NE(expected.find("o'\"'\"'neil"), std::string::npos);
        ASSERT_EQ(expected.find("{{who}}"), std::string::npos);
        if (c.shared) tab_body_text(tab_serial_of(r), r);

        int large = counted([&] { open_curl_command_dialog(r); });
        EXPECT_TRUE(views_state.curl_command_building);
        large += counted([&] { ui->frame(dialog); });
        if (views_state.curl_command_building) {
            // Waiting: no command to copy yet.
            EXPECT_NE(ui->find_by_text("Building the command…"), nullptr);
        }
        const int taken = frames_until_built(&large);
        EXPECT_FALSE(views_state.curl_command_building) << "after " << taken << " frames";
        // The dialog stays open.
        large += counted([&] {
            for (int i = 0; i < 20; ++i) ui->frame(dialog);
        });
        // A body changed since the tab's last save is copied once, into the copy its next
        // save shares.
        EXPECT_EQ(large, c.shared ? 0 : 1) << "the frame's thread copied the body or the command";
        EXPECT_TRUE(views_state.curl_command_text == expected);
        EXPECT_EQ(ui->find_by_text("Building the command…"), nullptr);

        // A letter typed into the area is put back without a copy of the command.
        ui->click(ui->find_if(
            [](const quarn::Box* b) { return b->text_input_id == fnv1a32("curl_command_text"); }));
        EXPECT_EQ(counted([&] {
                      ui->frame(dialog);
                      ui->type("q");
                      ui->frame(dialog);
                      ui->key(quarn::Scancode::BACKSPACE);
                      ui->frame(dialog);
                      ui->frame(dialog);
                  }),
                  0);
        EXPECT_TRUE(views_state.curl_command_text == expected);
        // An edit of the request after the command was asked for does not change it.
        r.body.text.insert(0, "x");
        ui->frame(dialog);
        EXPECT_TRUE(views_state.curl_command_text == expected);
        quarn::ui_dialog_close();
    }
}

// A URL-encoded or multipart body holding a large value: its command is built off the frame
// too, from the rows as they were when the dialog opened and the large value the tab's saves
// share, and it is the command built on the frame.
TEST_F(CurlDialogCopiesTest, ALargeFormValuesCommandIsBuiltOffTheFrameAndEqualsTheOneBuiltOnIt) {
    for (const BodyType type : {BodyType::X_WWW_Form_Urlencoded, BodyType::Form}) {
        SCOPED_TRACE(std::string(enum_name(type)));
        Request& r = new_request_tab();
        r.method = HttpMethod::Post;
        r.url = "http://127.0.0.1:9/form";
        r.body.type = type;
        r.body.structured.push_back({1, "data", big_body(BODY_BYTES), {}, false, false, ""});
        r.body.structured.push_back({2, "{{who}}", "it's {{who}}", {}, false, false, ""});
        r.body.structured.push_back({3, "off", "not sent", {}, true, false, ""});
        const std::string expected = curl_command_for(r);
        ASSERT_NE(expected.find(type == BodyType::Form ? "o'\"'\"'neil" : "o%27neil"),
                  std::string::npos);
        ASSERT_EQ(expected.find("{{who}}"), std::string::npos);
        ASSERT_EQ(expected.find("%7B%7Bwho"), std::string::npos);
        ASSERT_GT(expected.size(), BODY_BYTES);
        tab_request_copy(tab_serial_of(r), r);  // a save of the tab, which shares the value
        int large = counted([&] { open_curl_command_dialog(r); });
        EXPECT_TRUE(views_state.curl_command_building) << "the command was built on the frame";
        large += counted([&] { ui->frame(dialog); });
        const int taken = frames_until_built(&large);
        EXPECT_FALSE(views_state.curl_command_building) << "after " << taken << " frames";
        large += counted([&] {
            for (int i = 0; i < 20; ++i) ui->frame(dialog);
        });
        EXPECT_EQ(large, 0) << "the frame's thread copied the value or the command";
        EXPECT_TRUE(views_state.curl_command_text == expected);
        quarn::ui_dialog_close();
    }
}

// With an environment of many variables selected, the frame's thread copies none of them to
// the thread that builds a large body's command: only those the body's placeholders name
// (none for a body without one). The command still equals the one built on the frame.
TEST_F(CurlDialogCopiesTest, ALargeEnvironmentIsNotCopiedOnTheFrame) {
    Environment& env = *state.records.workspaces[0].environments[0];
    for (std::int64_t i = 0; i < 300'000; ++i)
        env.variables.push_back({100 + i, "k" + std::to_string(i), "v" + std::to_string(i), false});
    env.variables.push_back({9, " k7 ", "last k7", false});
    struct Case {
        const char* name;
        std::string body;
    };
    std::string lines;
    while (lines.size() < BODY_BYTES) lines += "a line of text without any placeholder in it\n";
    for (const Case& c :
         {Case{"no placeholder", lines},
          Case{"placeholders", "{{k7}} {{who}} {{k299999}} {{missing}}\n" + lines}}) {
        SCOPED_TRACE(c.name);
        Request& r = new_request_tab();
        r.method = HttpMethod::Post;
        r.url = "http://127.0.0.1:9/{{who}}";
        r.body.type = BodyType::Text;
        r.body.text = c.body;
        const std::string expected = curl_command_for(r);
        if (c.body != lines) {
            // The last row of a name wins, matched trimmed; a name defined nowhere stays.
            EXPECT_NE(expected.find("last k7 o'\"'\"'neil v299999 {{missing}}"), std::string::npos);
        }
        tab_body_text(tab_serial_of(r), r);
        int large = counted([&] { open_curl_command_dialog(r); });
        EXPECT_TRUE(views_state.curl_command_building);
        frames_until_built(&large);
        EXPECT_FALSE(views_state.curl_command_building);
        EXPECT_EQ(large, 0) << "the frame's thread copied the environment, the body or the command";
        EXPECT_TRUE(views_state.curl_command_text == expected);
        quarn::ui_dialog_close();
    }
}

// A small body's command is built at once, as it always was; so is a large body's when the
// body is not written into the command (a file body, a HEAD request).
TEST_F(CurlDialogCopiesTest, OtherCommandsAreBuiltAtOnce) {
    struct Case {
        const char* name;
        std::size_t bytes;
        HttpMethod method;
    };
    for (const Case c : {Case{"small", 1000, HttpMethod::Post},
                         Case{"just under 1 MiB", (std::size_t(1) << 20) - 200, HttpMethod::Post},
                         Case{"HEAD", BODY_BYTES, HttpMethod::Head}}) {
        SCOPED_TRACE(c.name);
        Request& r = new_request_tab();
        r.method = c.method;
        r.url = "http://127.0.0.1:9/";
        r.body.type = BodyType::JSON;
        r.body.text = big_body(c.bytes);
        const std::string expected = curl_command_for(r);
        open_curl_command_dialog(r);
        EXPECT_FALSE(views_state.curl_command_building);
        EXPECT_FALSE(curl_command_pending());
        EXPECT_TRUE(views_state.curl_command_text == expected);
        ui->frame(dialog);
        ui->frame(dialog);
        quarn::ui_dialog_close();
    }
}

// A second opening while the first command is being built shows the second request's; a
// reset of all tabs meanwhile drops the build, and the dialog, which no command will come for,
// closes without showing the command it held before.
TEST_F(CurlDialogCopiesTest, TheLastOpeningWinsAndAResetDropsTheBuild) {
    Request& a = new_request_tab();
    a.method = HttpMethod::Post;
    a.url = "http://127.0.0.1:9/a";
    a.body.type = BodyType::Text;
    a.body.text = big_body(BODY_BYTES);
    Request& b = new_request_tab();
    b.method = HttpMethod::Post;
    b.url = "http://127.0.0.1:9/b";
    b.body.type = BodyType::Text;
    b.body.text = big_body(BODY_BYTES) + "b";
    const std::string expected = curl_command_for(b);
    open_curl_command_dialog(a);
    open_curl_command_dialog(b);
    int large = 0;
    frames_until_built(&large);
    EXPECT_TRUE(views_state.curl_command_text == expected);

    set_curl_command_text("curl --url 'before'");
    open_curl_command_dialog(a);
    EXPECT_TRUE(views_state.curl_command_building);
    EXPECT_EQ(views_state.curl_command_text, "");
    tabs_reset();
    ui->frame(dialog);
    EXPECT_EQ(quarn::ui_state.active_dialog_id, 0u);
    EXPECT_EQ(ui->find_by_text("curl --url 'before'"), nullptr);
    EXPECT_EQ(views_state.curl_command_text.find("before"), std::string::npos);
}

// With the selected environment in the store, the variables the body names are read there
// by the thread that builds the command, where the writes handed over at the opening end.
class CurlDialogStoreTest : public testing::DataFolderTest {
protected:
    std::unique_ptr<quarn::test::UiDriver> ui;
    Environment* env = nullptr;

    void SetUp() override {
        DataFolderTest::SetUp();
        ui = std::make_unique<quarn::test::UiDriver>(quarn::Vec2f{1400, 900},
                                                     quarn::test::DriverText::Real);
        testing::open_store_with_one_workspace("Work");
        Workspace& ws = state.records.workspaces.back();
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = "Many";
        // Enough that a copy of them all is a large allocation.
        for (std::int64_t i = 0; i < 60'000; ++i)
            e->variables.push_back(
                {100 + i, "k" + std::to_string(i), "v" + std::to_string(i), false});
        e->variables.push_back({9, " k7 ", "last k7", false});
        e->variables.push_back({10, "k8", "disabled k8", true});
        ws.selected_environment_id = e->id;
        env = e.get();
        ws.environments.push_back(std::move(e));
        state.records.active_workspace_index =
            static_cast<std::int64_t>(state.records.workspaces.size()) - 1;
        save_workspaces();
        ASSERT_FALSE(store_writer_busy());
    }
    void TearDown() override {
        curl_command_forget();
        ui.reset();
        DataFolderTest::TearDown();
    }
    // A request tab of a large text body starting with `head`.
    static Request& large_request(const std::string& head) {
        Request& r = new_request_tab();
        r.method = HttpMethod::Post;
        r.url = "http://127.0.0.1:9/";
        r.body.type = BodyType::Text;
        r.body.text = head;
        while (r.body.text.size() < BODY_BYTES)
            r.body.text += "a line of text without any placeholder in it\n";
        tab_body_text(tab_serial_of(r), r);
        return r;
    }
    // The command the dialog shows once built, and the large allocations of the frame's
    // thread meanwhile.
    std::string built(Request& r, int* large) {
        *large = counted([&] { open_curl_command_dialog(r); });
        EXPECT_TRUE(views_state.curl_command_building);
        frames_until_built(*ui, large);
        EXPECT_FALSE(views_state.curl_command_building);
        std::string text = views_state.curl_command_text;
        quarn::ui_dialog_close();
        return text;
    }
};

// The command equals the one built on the frame from the records, and the frame's thread
// copies nothing of the environment: also for a body naming more variables than are picked by
// name (the whole environment was copied on the frame for it).
TEST_F(CurlDialogStoreTest, TheVariablesAreReadFromTheStoreOffTheFrame) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "{{k" + std::to_string(i * 7) + "}}";
    struct Case {
        const char* name;
        std::string head;
    };
    for (const Case& c : {Case{"no placeholder", ""},
                          Case{"placeholders", "{{k7}} {{k8}} {{k59999}} {{missing}}\n"},
                          Case{"more names than picked by name", many + "\n"}}) {
        SCOPED_TRACE(c.name);
        Request& r = large_request(c.head);
        const std::string expected = curl_command_for(r);
        if (c.head.starts_with("{{k7}}")) {
            // The last enabled row of a name wins, matched trimmed; a name defined nowhere
            // stays.
            EXPECT_NE(expected.find("last k7 v8 v59999 {{missing}}"), std::string::npos);
        }
        int large = 0;
        EXPECT_TRUE(built(r, &large) == expected);
        EXPECT_EQ(large, 0) << "the frame's thread copied the environment, the body or the command";
    }
}

// A store that cannot give the environment (its row removed behind the program's back) does
// not leave the placeholders unresolved: the variables are then taken from the records.
TEST_F(CurlDialogStoreTest, AnEnvironmentTheStoreCannotGiveIsTakenFromTheRecords) {
    ASSERT_EQ(sqlite3_exec(state.records.store.get(), "DELETE FROM environments", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    Request& r = large_request("{{k7}} {{k59999}}\n");
    const std::string expected = curl_command_for(r);
    ASSERT_NE(expected.find("last k7 v59999"), std::string::npos);
    int large = 0;
    EXPECT_TRUE(built(r, &large) == expected);
}

// The store is read where the writes handed over at the opening end: an edit handed over
// before the opening and still waiting for the store's writer is in the command, one made
// after the opening is not.
TEST_F(CurlDialogStoreTest, TheCommandHoldsTheEditsMadeBeforeTheOpeningOnly) {
    start_store_writer(nullptr);
    testing::Gate gate;
    store_writer_set_hook([&] { gate.hold(); });
    toggle_env_variable(*env, env->variables.size() - 1);  // "k8", enabled
    set_env_variable_value(*env, env->variables.size() - 1, "before the opening");
    gate.wait_until_held();  // its write is in hand, not made
    Request& r = large_request("{{k8}}\n");
    open_curl_command_dialog(r);
    EXPECT_TRUE(views_state.curl_command_building);
    set_env_variable_value(*env, env->variables.size() - 1, "after the opening");
    gate.open();
    int large = 0;
    frames_until_built(*ui, &large);
    ASSERT_FALSE(views_state.curl_command_building);
    EXPECT_NE(views_state.curl_command_text.find("before the opening"), std::string::npos);
    EXPECT_EQ(views_state.curl_command_text.find("after the opening"), std::string::npos);
    store_writer_set_hook(nullptr);
    store_writer_flush();
}

// A rebuild of the store while a large body's command is built (a read of another request met
// a damaged page) drops the build, which is made again for the new store: the dialog shows
// that request's command, never the one it showed for the request opened before, and offers
// no Copy until it has it.
TEST_F(CurlDialogStoreTest, ARebuildWhileTheCommandIsBuiltBuildsItAgain) {
    // Stored requests whose contents span many pages of the store.
    Workspace& ws = state.records.workspaces.back();
    Collection& stored = *testing::add_top(ws, "Stored");
    for (int i = 0; i < 40; ++i) {
        Request& r = testing::add_request(stored, "s" + std::to_string(i));
        r.body.type = BodyType::Text;
        r.body.text = std::string(3000, static_cast<char>('A' + i % 26));
    }
    save_workspaces();
    ASSERT_TRUE(store_write_collection_contents(state.records.store.get(), stored));
    const std::filesystem::path db = data_ / std::string(STORE_FILE_NAME);
    store_close();
    const std::vector<std::int64_t> leaves = testing::store_pages(db, "request_contents", "leaf");
    ASSERT_GE(leaves.size(), 3u);
    testing::damage_page(db, leaves.at(leaves.size() / 2));
    ASSERT_TRUE(ensure_store_open());
    store_mark_loaded(state.records.store.get());
    state.records.store_loaded = true;

    // Request A's command, with its URL, header and authorization, built at once.
    Request& a = new_request_tab();
    a.url = "http://127.0.0.1:9/only-a";
    a.headers.push_back({1, "X-Only-A", "a", false});
    a.auth.type = AuthType::Basic;
    a.auth.basic_username = "user-a";
    open_curl_command_dialog(a);
    ASSERT_FALSE(views_state.curl_command_building);
    ASSERT_NE(views_state.curl_command_text.find("only-a"), std::string::npos);
    ui->frame(dialog);
    quarn::ui_dialog_close();

    // Request B's, built off the frame, held before it reads the store.
    Request& b = large_request("{{k7}} {{k59999}}\n");
    const std::string expected = curl_command_for(b);
    ASSERT_NE(expected.find("last k7 v59999"), std::string::npos);
    testing::Gate gate;
    jobs_set_start_hook(JobKind::CurlCommand, [&](const Job&) { gate.hold(); });
    open_curl_command_dialog(b);
    jobs_set_start_hook(JobKind::CurlCommand, nullptr);
    ASSERT_TRUE(views_state.curl_command_building);
    gate.wait_until_held();

    // Meanwhile the read of a third request meets the damaged page: the store is rebuilt.
    const std::uint64_t serial = state.records.store_serial;
    for (const Request& r : stored.requests) {
        open_stored_request(r);
        request_opens_finish();
        if (state.records.store_serial != serial) break;
    }
    ASSERT_NE(state.records.store_serial, serial) << "no read met the damaged page";
    gate.open();

    // Every frame until the command is in shows none of A's (Copy copies what is shown).
    const auto deadline = std::chrono::steady_clock::now() + BUILD_HANG_GUARD;
    while (views_state.curl_command_building && std::chrono::steady_clock::now() < deadline) {
        jobs_wait_ended(JobKind::CurlCommand, std::chrono::milliseconds(20));
        jobs_poll();
        ui->frame(dialog);
        EXPECT_EQ(views_state.curl_command_text.find("only-a"), std::string::npos);
        ASSERT_EQ(quarn::ui_state.active_dialog_id, CURL_COMMAND_DIALOG) << "the dialog closed";
    }
    ASSERT_FALSE(views_state.curl_command_building) << "the command never came";
    EXPECT_TRUE(views_state.curl_command_text == expected) << "the dialog shows another command";
    EXPECT_EQ(views_state.curl_command_text.find("only-a"), std::string::npos);
}

}  // namespace
}  // namespace tf

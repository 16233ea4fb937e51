// The program's quit with a job of every kind under way, each held at its start until the quit
// has begun: app_shutdown (and the quit after a lost display) returns with every job ended as
// its kind's row says (the saved tabs read and kept, the opens, the duplicate and the Format
// made, the import and the collection's copy stored, the export, the cURL build and the send
// stopped unseen), over a real store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/curl_command_build.h"
#include "app/actions/exports.h"
#include "app/actions/format_body.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/interop/exporter.h"
#include "app/model/hash.h"
#include "app/shell/startup.h"
#include "app/store/repository.h"
#include "tests/support/data_folder.h"
#include "tests/support/trees.h"

namespace tf::quit_jobs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t BIG = std::size_t(3) << 19;  // a body each large job takes off the frame

// The jobs' start hooks: a job of a row the quit stops waits until it is cancelled and then
// says the quit has begun; every other job waits until then. A job still held after a minute
// goes on, noted: the quit did not end it.
class QuitBegun {
public:
    JobStartHook hook(const JobKindRow& row) {
        if (row.quit == JobQuit::Stop) {
            return [this](const Job& job) {
                entered();
                while (!job.cancelled()) std::this_thread::sleep_for(1ms);
                std::lock_guard lock(mutex_);
                begun_ = true;
                changed_.notify_all();
            };
        }
        return [this, kind = row.thread_name](const Job&) {
            entered();
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, 60s, [this] { return begun_; })) {
                held_too_long_.push_back(kind);
            }
        };
    }
    // Waits until `count` jobs in all have reached their hook.
    void wait_entered(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    std::vector<std::string> held_too_long() {
        std::lock_guard lock(mutex_);
        return held_too_long_;
    }

private:
    void entered() {
        std::lock_guard lock(mutex_);
        ++entered_;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool begun_ = false;
    std::vector<std::string> held_too_long_;
};

class QuitJobsTest : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        use_real_clock_and_no_dialogs();
        // A run that leaves collection C with the stored request R, and the tab of an unsaved
        // request "saved tab" in the saved session.
        restart_state();
        ASSERT_TRUE(app_startup());
        Collection& collection = *testing::add_top(state.records.workspaces[0], "C");
        Request& r = testing::add_request(collection, "R");
        r.modification_hash = hash_request(r);
        note_collection_row(collection);
        note_request_row(collection, r);
        save_workspaces();
        ASSERT_EQ(store_write_request_content(state.records.store.get(), r), Result_Code::Ok);
        Request& saved = new_request_tab();
        saved.name = "saved tab";
        request_mark_edited(saved);
        app_shutdown();
    }
    void TearDown() override {
        for (const JobKindRow& row : JOB_KINDS) jobs_set_start_hook(row.kind, nullptr);
        collection_copies_set_off_frame_requests(old_copy_threshold_);
        DataFolderTest::TearDown();
    }

    // A tab of a JSON body large enough for every job to take it off the frame; its serial.
    static std::int64_t big_tab(const std::string& name) {
        Request& r = new_request_tab();
        r.name = name;
        r.url = "http://127.0.0.1:9/" + name;
        r.body.type = BodyType::JSON;
        r.body.text = "[";
        while (r.body.text.size() < BIG) r.body.text += "{\"k\":[1,\"v\"]},";
        r.body.text += "0]";
        request_mark_edited(r);
        return state.tabs.back().serial;
    }
    // A tab whose form body of `type` holds one value large enough to be sent off the frame;
    // its serial.
    static std::int64_t big_form_tab(const std::string& name, BodyType type) {
        Request& r = new_request_tab();
        r.name = name;
        r.url = "http://127.0.0.1:9/" + name;
        r.body.type = type;
        r.body.structured.push_back({1, "data", std::string(BIG, 'v'), {}, false, false, ""});
        request_mark_edited(r);
        return state.tabs.back().serial;
    }
    static Collection& collection_c() { return *state.records.workspaces[0].collections[0]; }

    std::size_t old_copy_threshold_ = collection_copies_set_off_frame_requests(1);
};

// The window's quit, or the quit after the display connection broke (no engine to shut down).
class QuitPathsTest : public QuitJobsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitPathsTest, TheQuitEndsAJobOfEveryKindAsItsRowSays) {
    QuitBegun quit;
    for (const JobKindRow& row : JOB_KINDS) jobs_set_start_hook(row.kind, quit.hook(row));

    // main's order up to the first frame: the saved tabs are being read.
    restart_state();
    ASSERT_TRUE(app_startup_begin());
    startup_records_begin();
    app_startup_finish();
    ASSERT_TRUE(startup_http());
    startup_session_read();

    // Meanwhile a job of every other kind is started.
    open_stored_request(collection_c().requests[0]);
    const std::int64_t formatted = big_tab("formatted");
    format_request_body(*request_of_tab(formatted));
    const std::int64_t source = big_tab("source");
    duplicate_request_tab(static_cast<std::int64_t>(state.tabs.size()) - 1);
    const std::string source_body = request_of_tab(source)->body.text;
    ASSERT_TRUE(import_start(ImportKind::Collection, {"imported.json"}, [](const std::string&) {
        ImportedFile file;
        file.collection = std::make_unique<Collection>();
        file.collection->id = ulid_generate();
        file.collection->name = "Imported";
        file.report = [](ImportOutcome) {};
        return file;
    }));
    EXPECT_EQ(duplicate_collection(collection_c()), nullptr);  // made off the frame
    const fs::path exported = root_ / "C.postman_collection.json";
    std::atomic<bool> export_told{false};
    export_collection_start(
        collection_c(),
        [&](const Collection& shape, const ExportRequestRead& read) -> ExportTell {
            export_collection_file(shape, exported.string(), read);
            return [&export_told] { export_told = true; };
        },
        [&export_told]() -> ExportTell { return [&export_told] { export_told = true; }; });
    EXPECT_EQ(curl_command_start(*request_of_tab(big_tab("curl"))), std::nullopt);
    std::string refusal;
    ASSERT_TRUE(send_request_tab(*request_of_tab(big_tab("sent")), &refusal)) << refusal;
    quit.wait_entered(static_cast<int>(std::size(JOB_KINDS)));
    for (const JobKindRow& row : JOB_KINDS) {
        SCOPED_TRACE(row.thread_name);
        EXPECT_TRUE(jobs_live(row.kind));
    }

    if (GetParam()) {
        app_shutdown_without_display();
    } else {
        app_shutdown();
    }
    EXPECT_EQ(quit.held_too_long(), std::vector<std::string>{});
    EXPECT_FALSE(jobs_any_live());
    EXPECT_FALSE(export_told);
    EXPECT_FALSE(fs::exists(exported));

    // The next run finds what the finished jobs made.
    restart_state();
    for (const JobKindRow& row : JOB_KINDS) jobs_set_start_hook(row.kind, nullptr);
    ASSERT_TRUE(app_startup());
    std::vector<std::string> collections;
    for (const auto& c : state.records.workspaces[0].collections) collections.push_back(c->name);
    // The import is finished before the copy (the order of the rows).
    EXPECT_EQ(collections, (std::vector<std::string>{"C", "Imported", "C"}));
    std::vector<std::string> tabs;
    for (const TabItem& t : state.tabs) {
        if (t.request) tabs.push_back(t.request->name);
    }
    std::sort(tabs.begin(), tabs.end());
    EXPECT_EQ(tabs, (std::vector<std::string>{"R", "curl", "formatted", "saved tab", "sent",
                                              "source", "source (Copy)"}));
    auto body_of = [](const std::string& name) -> std::string {
        for (const TabItem& t : state.tabs) {
            if (t.request && t.request->name == name) return t.request->body.text;
        }
        return "(no tab)";
    };
    EXPECT_EQ(body_of("R"), "{\"name\":\"R\"}");
    EXPECT_EQ(body_of("source (Copy)"), source_body);
    EXPECT_NE(body_of("formatted").find('\n'), std::string::npos) << "not re-indented";
    app_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitPathsTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "DisplayLost" : "Window");
});

// A send whose large body is still being resolved when the quit stops its job ends as
// cancelled there, before the cookie jars go: its handle shares the workspace's jar, and
// freed with the tabs after the jars it took the freed jar's lock (the thread sanitizer's
// heap-use-after-free).
TEST_F(QuitJobsTest, ASendWhoseBodyIsStillResolvedEndsWhenTheQuitStopsItsJob) {
    // A text-type body, and a URL-encoded and a multipart one holding a large value.
    for (const BodyType type : {BodyType::JSON, BodyType::X_WWW_Form_Urlencoded, BodyType::Form}) {
        SCOPED_TRACE(std::string(enum_name(type)));
        jobs_set_start_hook(JobKind::SendBody, [](const Job& job) {
            while (!job.cancelled()) std::this_thread::sleep_for(1ms);
        });
        restart_state();
        ASSERT_TRUE(app_startup());
        ASSERT_TRUE(startup_http());
        Request& sent =
            *request_of_tab(type == BodyType::JSON ? big_tab("sent") : big_form_tab("sent", type));
        std::string refusal;
        ASSERT_TRUE(send_request_tab(sent, &refusal)) << refusal;
        ASSERT_TRUE(jobs_live(JobKind::SendBody));
        // The quit's steps up to its last session save, which ends the jobs.
        shutdown_take_back_priority();
        shutdown_stop_poll_thread();
        shutdown_save_session();
        EXPECT_FALSE(jobs_any_live());
        EXPECT_EQ(sent.status, RequestStatus::Error);
        EXPECT_EQ(sent.response.data, "Request cancelled");
        // The rest of the quit, in its order: the jars go before the tabs are freed.
        shutdown_save_tree();
        shutdown_detach_transfers();
        shutdown_cookie_jars();
        shutdown_save_settings();
        shutdown_http();
        shutdown_records();
        shutdown_release();
    }
}

}  // namespace
}  // namespace tf::quit_jobs

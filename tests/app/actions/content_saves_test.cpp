// A request's content (body, headers, authorization, description) saved while the disk is
// full, against a real store on a small filesystem that the test fills: every way a content
// document is written (a save of a request tab, an edit of a stored body, Save to
// Collection, a new request in a collection, Duplicate of a request or of a collection) is
// told, keeps its tab marked modified, waits, reaches the store on the save timer once
// there is room and is read back after a restart.
#include "app/actions/content_saves.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "tests/app/actions/small_disk_fixture.h"

namespace tf {
namespace {

class ContentSavesTest : public testing::SmallDiskTest {
protected:
    // A collection with a stored request whose body "BASE" is in the store, saved through
    // its tab (still open).
    Request& stored_with_base_body() {
        collection_ = add_collection("Users");
        save_workspaces();
        create_collection_request(*collection_);
        Request& tab = *state.tabs.back().request;
        tab.name = "List users";
        tab.body.type = BodyType::Text;
        tab.body.text = "BASE";
        request_mark_edited(tab);
        EXPECT_TRUE(save_request_tab(tab));
        EXPECT_FALSE(tab.is_modified);
        EXPECT_EQ(body_after_restart_of(tab.id, /*restart=*/false), "BASE");
        return tab;
    }
    // The body the store holds for request `id`, read as the sidebar opens it; nullopt when
    // the request or its content is missing. With `restart`, read by the next process.
    std::optional<std::string> body_after_restart_of(Ulid id, bool restart = true) {
        if (restart) {
            restart_state();
            load_workspaces();
        }
        const Request* stored = find_request_anywhere(id);
        if (!stored) return std::nullopt;
        Request read;
        if (store_read_request_content(state.records.store.get(), id, nullptr, read) !=
            ContentRead::Loaded)
            return std::nullopt;
        return read.body.text;
    }
    // The notices about request contents since the last call.
    static std::vector<SaveNotice> contents_notices() {
        std::vector<SaveNotice> out;
        for (SaveNotice& n : save_health_take_notices()) {
            if (n.target == SaveTarget::Contents) out.push_back(std::move(n));
        }
        return out;
    }

    Collection* collection_ = nullptr;
};

// What one case did on the full disk: the request whose content must land, the tab that
// shows it (if any) and the body it must have.
struct Saved {
    Ulid id;
    Request* tab = nullptr;
    std::string body;
};

TEST_F(ContentSavesTest, ContentSavedOnAFullDiskIsToldKeptModifiedAndStoredOnceThereIsRoom) {
    const struct Case {
        const char* name;
        std::function<Saved()> act;  // runs on the full disk
    } cases[] = {
        {"an edit of a stored body",
         [this] {
             Request& tab = stored_with_base_body();
             tab.body.text = "BASE_EDIT2";
             request_mark_edited(tab);
             fill_disk();
             save_request_tab(tab);
             return Saved{tab.id, &tab, "BASE_EDIT2"};
         }},
        {"a new request saved into a collection",
         [this] {
             Collection* c = add_collection("Inbox");
             save_workspaces();
             Request& tab = open_request("typed");
             tab.body.type = BodyType::JSON;
             tab.body.text = "{\"saved\": \"on a full disk\"}";
             request_mark_edited(tab);
             fill_disk();
             open_save_request_dialog(state.tabs.back().serial, false);
             add_request_to_collection(*c, "Kept");
             return Saved{tab.id, &tab, "{\"saved\": \"on a full disk\"}"};
         }},
        {"a new request made in a collection",
         [this] {
             Collection* c = add_collection("Fresh");
             save_workspaces();
             fill_disk();
             create_collection_request(*c);
             Request& tab = *state.tabs.back().request;
             return Saved{tab.id, &tab, ""};
         }},
        {"a duplicate of a stored request",
         [this] {
             Request& tab = stored_with_base_body();
             fill_disk();
             Request* copy = duplicate_collection_request(*collection_, tab.id);
             return Saved{copy ? copy->id : Ulid(), nullptr, "BASE"};
         }},
        {"a duplicate of a collection",
         [this] {
             stored_with_base_body();
             fill_disk();
             Collection* copy = duplicate_collection(*collection_);
             const bool one = copy && copy->requests.size() == 1;
             return Saved{one ? copy->requests[0].id : Ulid(), nullptr, "BASE"};
         }},
        {"a duplicate of a request whose own content still waits",
         [this] {
             Request& tab = stored_with_base_body();
             tab.body.text = "WAITING";
             request_mark_edited(tab);
             fill_disk();
             save_request_tab(tab);
             Request* copy = duplicate_collection_request(*collection_, tab.id);
             return Saved{copy ? copy->id : Ulid(), nullptr, "WAITING"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SKIP_WITHOUT_SMALL_DISK();
        const Saved saved = c.act();
        ASSERT_FALSE(saved.id.is_zero());
        const std::vector<SaveNotice> failed = {
            {SaveTarget::Contents, SaveNoticeKind::Failed, "database or disk is full"}};
        EXPECT_EQ(contents_notices(), failed);
        EXPECT_TRUE(request_content_waiting(saved.id));
        if (saved.tab) {
            EXPECT_TRUE(saved.tab->is_modified) << "the tab is shown as saved";
            // An edit check of the unchanged tab keeps the mark too.
            request_mark_edited(*saved.tab);
            EXPECT_TRUE(saved.tab->is_modified);
        }

        // Due, and still full: tried, nothing more told, nothing said to be saved again.
        after(SAVE_RETRY_FIRST_DELAY);
        EXPECT_TRUE(contents_notices().empty());
        EXPECT_TRUE(request_content_waiting(saved.id));

        // Room again: the next try stores it without another change, and says so once.
        disk_->make_room();
        after(2 * SAVE_RETRY_FIRST_DELAY);
        const std::vector<SaveNotice> back = {
            {SaveTarget::Contents, SaveNoticeKind::Recovered, ""}};
        EXPECT_EQ(contents_notices(), back);
        EXPECT_FALSE(request_content_waiting(saved.id));
        if (saved.tab) {
            EXPECT_FALSE(saved.tab->is_modified);
        }
        EXPECT_FALSE(save_retry_pending(SaveTarget::Contents));
        EXPECT_FALSE(save_retry_pending(SaveTarget::Tree));

        EXPECT_EQ(body_after_restart_of(saved.id), saved.body);
    }
}

// On the store's writer thread as in the program: a save that fails on the full disk while
// the one before it has failed and not been told yet says why, and the tab stays modified
// until the write lands.
TEST_F(ContentSavesTest, AContentSaveThatFailsOnTheWriterThreadSaysWhy) {
    SKIP_WITHOUT_SMALL_DISK();
    Request& tab = stored_with_base_body();
    start_store_writer(nullptr);
    fill_disk();
    tab.body.text = "FIRST";
    request_mark_edited(tab);
    save_request_tab(tab);
    store_writer_flush();  // failed; told in the next frame
    tab.body.text = "SECOND";
    request_mark_edited(tab);
    save_request_tab(tab);
    store_writer_flush();
    store_writer_report();
    const std::vector<SaveNotice> failed = {
        {SaveTarget::Contents, SaveNoticeKind::Failed, "database or disk is full"}};
    EXPECT_EQ(contents_notices(), failed);
    EXPECT_TRUE(tab.is_modified);

    disk_->make_room();
    after(SAVE_RETRY_MAX_DELAY);  // every try that is due by then
    store_writer_flush();
    store_writer_report();
    EXPECT_FALSE(request_content_waiting(tab.id));
    EXPECT_FALSE(tab.is_modified);
    stop_store_writer();
    EXPECT_EQ(body_after_restart_of(tab.id), "SECOND");
}

// A content that waits is written with the next content save, before its timer: both land
// in one go, and the one notice that they are saved again comes only then.
TEST_F(ContentSavesTest, TheNextContentSaveTakesWhatWaitsAlong) {
    SKIP_WITHOUT_SMALL_DISK();
    Request& first = stored_with_base_body();
    first.body.text = "FIRST_EDIT";
    request_mark_edited(first);
    fill_disk();
    save_request_tab(first);
    ASSERT_EQ(contents_notices().size(), 1u);

    disk_->make_room();
    Request& second = open_request("second", &collection_->requests[0]);
    second.body.text = "SECOND_EDIT";
    request_mark_edited(second);
    save_request_tab(second);
    const std::vector<SaveNotice> back = {{SaveTarget::Contents, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(contents_notices(), back);
    EXPECT_FALSE(request_content_waiting(first.id));
    EXPECT_FALSE(save_retry_pending(SaveTarget::Contents));
    // The newer save of the same request is what the store keeps.
    EXPECT_EQ(body_after_restart_of(first.id), "SECOND_EDIT");
}

// A request's document goes after its row: behind a save of the tree that failed it fails
// with it (told, kept modified), and it is written right after that save works, by its own
// commit, which alone ends its failure.
TEST_F(ContentSavesTest, AContentBehindAFailedTreeSaveIsWrittenOnceTheTreeIs) {
    SKIP_WITHOUT_SMALL_DISK();
    Request& tab = stored_with_base_body();
    tab.body.text = "STILL_WAITING";
    request_mark_edited(tab);
    fill_disk();
    save_request_tab(tab);
    EXPECT_EQ(save_health_failure(SaveTarget::Tree), "database or disk is full");
    EXPECT_EQ(save_health_failure(SaveTarget::Contents), "database or disk is full");
    EXPECT_TRUE(tab.is_modified);
    EXPECT_TRUE(request_content_waiting(tab.id));

    // Quitting while the tree still fails names the contents too.
    save_retry_at_exit();
    EXPECT_EQ(save_health_failure(SaveTarget::Contents), "database or disk is full");
    EXPECT_TRUE(tab.is_modified);

    disk_->make_room();
    add_collection("Another");
    save_workspaces();
    EXPECT_FALSE(save_health_failure(SaveTarget::Tree));
    EXPECT_FALSE(save_health_failure(SaveTarget::Contents));
    EXPECT_FALSE(request_content_waiting(tab.id));
    EXPECT_FALSE(tab.is_modified);
    EXPECT_EQ(body_after_restart_of(tab.id), "STILL_WAITING");
}

// A request opened from the sidebar while its saved content waits shows that content, not
// the older one the store still holds, and is marked unsaved until the content commits.
TEST_F(ContentSavesTest, ARequestOpenedWhileItsContentWaitsShowsThatContentUnsaved) {
    SKIP_WITHOUT_SMALL_DISK();
    Request& tab = stored_with_base_body();
    tab.body.text = "BASE_EDIT2";
    request_mark_edited(tab);
    fill_disk();
    save_request_tab(tab);
    const Ulid id = tab.id;
    remove_tab(0);

    open_stored_request(collection_->requests[0]);

    request_opens_finish();
    ASSERT_EQ(state.tabs.size(), 1u);
    Request& opened = *state.tabs[0].request;
    EXPECT_EQ(opened.body.text, "BASE_EDIT2");
    EXPECT_TRUE(opened.is_modified);
    const std::unique_ptr<Request> exported = read_stored_request(collection_->requests[0]);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->body.text, "BASE_EDIT2");

    disk_->make_room();
    after(SAVE_RETRY_FIRST_DELAY);
    EXPECT_FALSE(request_content_waiting(id));
    EXPECT_FALSE(opened.is_modified);
}

// A legacy collections file whose bodies do not fit on the disk beside it: the tree is not stored
// without them, so the next start reads the file again and nothing of it is lost; in the
// run, the bodies wait for the save timer, and their failure is told when it tries.
TEST_F(ContentSavesTest, ALegacyFileWhoseBodiesDoNotFitIsReadAgainAndItsBodiesWait) {
    if (!start_on_small_disk(false)) GTEST_SKIP() << "no small filesystem: " << disk_->why();
    // Its file fits on the disk, the file and its store copy together do not.
    const std::string body(DISK_BYTES * 6 / 10, 'b');
    const std::filesystem::path legacy = data_ / "collections.json";
    testing::write_file(legacy,
                        "{schema_version: 3, active_workspace_id: 1, workspaces: [{id: 1, name: "
                        "'Home', collections: [{id: 4, name: 'Users', requests: [{id: 10, name: "
                        "'List users', method: 'GET', url: 'http://legacy.test', "
                        "collection_id: 4, body: {type: 1, text: '" +
                            body +
                            "', structured: [], file: ''}}], children: []}], environments: "
                            "[]}]}");
    load_workspaces();
    ASSERT_EQ(ws().collections.size(), 1u);
    ASSERT_EQ(ws().collections[0]->requests.size(), 1u);
    const Ulid id = ws().collections[0]->requests[0].id;
    EXPECT_EQ(ws().collections[0]->requests[0].body.text, body);
    EXPECT_TRUE(std::filesystem::exists(legacy)) << "the file is read again next time";
    EXPECT_TRUE(request_content_waiting(id));
    after(SAVE_RETRY_FIRST_DELAY);
    ASSERT_EQ(contents_notices().size(), 1u);
    EXPECT_TRUE(request_content_waiting(id));

    restart_state();
    load_workspaces();
    ASSERT_EQ(ws().collections.size(), 1u);
    ASSERT_EQ(ws().collections[0]->requests.size(), 1u);
    EXPECT_EQ(ws().collections[0]->requests[0].body.text, body);
}

}  // namespace
}  // namespace tf

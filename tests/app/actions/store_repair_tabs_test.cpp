// What a rebuild of a damaged store does with what the program holds besides the tree: the
// open tabs of requests whose stored content could not be read, and the saves made while the
// rebuild waits for an import to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/actions/collection_copies.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/exports.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/http/cookies.h"
#include "app/interop/exporter.h"
#include "app/model/hash.h"
#include "app/store/save_health.h"
#include "base/json.h"
#include "tests/app/actions/store_repair_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using RepairTabsTest = repair::StoreRepairTest;

// The open request tab of stored request `id`; null when none.
Request* tab_of(Ulid id) {
    for (TabItem& tab : state.tabs) {
        if (tab.kind == TabKind::Request && tab.request->id == id && tab.request->collection)
            return tab.request.get();
    }
    return nullptr;
}

// The body the store gives request `id` when it is opened; "(unreadable)" when its content
// row does not read.
std::string stored_body(Ulid id) {
    Request read;
    switch (store_read_request_content(state.records.store.get(), id, nullptr, read)) {
        case ContentRead::Loaded:
            return read.body.text;
        case ContentRead::Missing:
            return "";
        case ContentRead::Unreadable:
            break;
    }
    return "(unreadable)";
}

// Requests whose content is on a damaged page keep, in the new store, what an open tab holds
// of them as stored: whether the tab was opened from the tree or reopened from the saved
// session, and whether the damage is met by a save of the tree, a duplicate or the start-up
// load (which finds the held content in the session's own document). A tab with unsaved
// edits keeps them and stays marked unsaved, also after a restart, so that closing it asks;
// the user is told that its stored content was left out. A tab shown as saved while the
// store holds none of its body would close without a question and reopen empty.
TEST_F(RepairTabsTest, ARebuildKeepsTheContentsOpenTabsHoldAsStored) {
    struct Case {
        const char* name;
        bool restart_before;  // the tabs are reopened from the saved session
        // Meets the damage; `on_page` is a request whose content is on the damaged page.
        std::function<void(Collection& users, Ulid on_page)> meet;
    };
    const Case cases[] = {
        {"tabs opened from the tree, Ctrl+S of one of them meets the damage", false,
         [](Collection&, Ulid on_page) { EXPECT_TRUE(save_request_tab(*tab_of(on_page))); }},
        {"tabs reopened from the session, a duplicate meets the damage", true,
         [](Collection& users, Ulid on_page) {
             EXPECT_NE(duplicate_collection_request(users, on_page), nullptr);
         }},
        {"tabs reopened from the session, the start-up load meets the damage", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        testing::reset_app_state();
        seed();
        if (HasFatalFailure()) return;
        start();
        open_every_users_tab();
        damage_middle_leaf("request_contents");
        if (HasFatalFailure()) return;
        // The requests whose content is on the damaged page, with the bodies their tabs show.
        std::map<Ulid, std::string> on_page;
        for (const TabItem& tab : state.tabs) {
            const std::string id = ulid_encode(tab.request->id);
            if (repair::column(db(), "SELECT count(*) FROM request_contents WHERE request_id='" +
                                         id + "' AND length(content_json) > 0") != "1\n")
                on_page.emplace(tab.request->id, tab.request->body.text);
        }
        ASSERT_GE(on_page.size(), 3u);
        ASSERT_TRUE(ensure_store_open());
        store_mark_loaded(state.records.store.get());
        state.records.store_loaded = true;
        // One of them has an edit that was not saved.
        const Ulid edited = std::prev(on_page.end())->first;
        on_page.erase(edited);
        Request* edited_tab = tab_of(edited);
        ASSERT_NE(edited_tab, nullptr);
        edited_tab->body.text = "not saved";
        request_mark_edited(*edited_tab);
        ASSERT_TRUE(edited_tab->is_modified);
        persist_session(SessionWrite::Complete);

        if (!c.meet) {
            // Damage the load reads through too: the store is rebuilt at the start.
            store_close();
            testing::damage_page(
                db(), testing::store_pages(db(), "idx_requests_collection", "leaf").front());
            start();
        } else {
            if (c.restart_before) start();
            ASSERT_EQ(state.tabs.size(), std::size_t(repair::REQUESTS));
            c.meet(*state.records.workspaces.at(0).collections.at(0), on_page.begin()->first);
        }
        const std::optional<StoreRepairState> notice = take_repair_notice();
        ASSERT_TRUE(notice.has_value());
        ASSERT_TRUE(notice->rebuilt);
        EXPECT_EQ(notice->collections_missing_contents, std::vector<std::string>{"Users"});
        EXPECT_EQ(state.contents_left_out, std::vector<Ulid>{edited});

        // The new store holds what the unmodified tabs show; the edited tab keeps its edit,
        // marked unsaved.
        auto expect_tabs_and_store = [&] {
            ASSERT_EQ(state.tabs.size(), std::size_t(repair::REQUESTS));
            for (const auto& [id, body] : on_page) {
                EXPECT_EQ(stored_body(id), body);
                const Request* tab = tab_of(id);
                ASSERT_NE(tab, nullptr);
                EXPECT_EQ(tab->body.text, body);
                EXPECT_FALSE(tab->is_modified);
            }
            const Request* tab = tab_of(edited);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->body.text, "not saved");
            EXPECT_TRUE(tab->is_modified);
            EXPECT_NE(hash_request(*tab), tab->modification_hash);
            EXPECT_EQ(stored_body(edited), "");
        };
        expect_tabs_and_store();
        if (HasFatalFailure()) return;
        persist_session(SessionWrite::Complete);

        // The next start: the same, and closing asks only for the edited tab.
        start();
        EXPECT_FALSE(take_repair_notice().has_value());
        expect_tabs_and_store();
        if (HasFatalFailure()) return;
        for (const auto& [id, body] : on_page) {
            const std::int64_t index = find_tab_by_payload(tab_of(id));
            EXPECT_EQ(begin_close_tabs(std::span(&index, 1), 0), CloseFlowDialog::Closed);
        }
        const std::int64_t index = find_tab_by_payload(tab_of(edited));
        EXPECT_EQ(begin_close_tabs(std::span(&index, 1), 0), CloseFlowDialog::UnsavedChanges);
        unsaved_changes_cancel();
        // A closed tab reopens with its body.
        for (const Request& r : state.records.workspaces.at(0).collections.at(0)->requests) {
            if (!on_page.count(r.id)) continue;
            open_stored_request(r);
            request_opens_finish();
            const Request* reopened = tab_of(r.id);
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(reopened->body.text, on_page.at(r.id));
        }
        EXPECT_EQ(repair::column(db(), "PRAGMA integrity_check"), "ok\n");
        restart_state();
    }
}

// A damaged page of the requests table at the start: the rebuild leaves its rows out, and the
// reopened tabs of those requests hold the only copy of them. They show unsaved, closing one
// asks (Ctrl+W must not close it unasked, or the request would exist nowhere), and saving it
// into a collection stores it again; the tabs of requests that were kept look saved.
TEST_F(RepairTabsTest, TabsOfRequestRowsTheStartsRebuildLeftOutShowUnsaved) {
    seed();
    if (HasFatalFailure()) return;
    start();
    open_every_users_tab();
    damage_middle_leaf("requests");
    if (HasFatalFailure()) return;

    start();
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    ASSERT_EQ(state.tabs.size(), std::size_t(repair::REQUESTS));
    const Collection& users = *state.records.workspaces.at(0).collections.at(0);
    ASSERT_LT(users.requests.size(), std::size_t(repair::REQUESTS));
    ASSERT_GT(users.requests.size(), 0u);
    // Whether "Users" holds request `id` (as the records stand after each start).
    auto kept = [](Ulid id) {
        const Collection& c = *state.records.workspaces.at(0).collections.at(0);
        return std::any_of(c.requests.begin(), c.requests.end(),
                           [id](const Request& r) { return r.id == id; });
    };
    // The tabs as they stand, and again after the next start.
    auto expect_tabs = [&] {
        ASSERT_EQ(state.tabs.size(), std::size_t(repair::REQUESTS));
        for (const TabItem& tab : state.tabs) {
            SCOPED_TRACE(tab.request->name);
            const bool stored = kept(tab.request->id);
            EXPECT_EQ(tab.request->is_modified, !stored);
            EXPECT_EQ(tab.request->collection != nullptr, stored);
            EXPECT_FALSE(tab.request->body.text.empty());
        }
    };
    expect_tabs();
    if (HasFatalFailure()) return;
    persist_session(SessionWrite::Complete);
    start();
    expect_tabs();
    if (HasFatalFailure()) return;

    // Closing asks for each left-out one alone; saved into "Users", it is stored again.
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const std::int64_t index = static_cast<std::int64_t>(i);
        const bool stored = kept(state.tabs[i].request->id);
        EXPECT_EQ(begin_close_tabs(std::span(&index, 1), 0),
                  stored ? CloseFlowDialog::Closed : CloseFlowDialog::UnsavedChanges);
        if (stored) {
            // Closed: the list shifted. Check the same place again.
            --i;
            continue;
        }
        unsaved_changes_cancel();
        ++left_out;
    }
    ASSERT_GT(left_out, 0u);
    ASSERT_EQ(state.tabs.size(), left_out);
    const std::string body = state.tabs.front().request->body.text;
    const std::string name = state.tabs.front().request->name;
    EXPECT_EQ(save_request_tab_or_ask(state.tabs.front().serial),
              CloseFlowDialog::SaveToCollection);
    EXPECT_EQ(add_request_to_collection(*state.records.workspaces.at(0).collections.at(0), name),
              CloseFlowDialog::Closed);
    EXPECT_FALSE(state.tabs.front().request->is_modified);
    EXPECT_EQ(repair::column(db(), "SELECT count(*) FROM requests WHERE name='" + name + "'"),
              "1\n");
    EXPECT_EQ(stored_body(state.tabs.front().request->id), body);
}

// While the damaged store's rebuild waits for an import, the saves refused meanwhile say that
// they wait for it (not that nothing is saved in the run), and once the import has ended the
// store is rebuilt and they are told as saved again.
TEST_F(RepairTabsTest, SavesRefusedWhileTheRebuildWaitsForAnImportSayTheyWait) {
    seed();
    if (HasFatalFailure()) return;
    start();
    ASSERT_TRUE(take_repair_notice() == std::nullopt);
    damage_contents_while_running();
    if (HasFatalFailure()) return;

    testing::Gate gate;
    import_set_step_hook([&gate](ImportStep step) {
        if (step == ImportStep::Convert) gate.hold();
    });
    const ImportConverter convert = [](const std::string&) {
        ImportedFile file;
        file.collection = std::make_unique<Collection>();
        file.collection->id = ulid_generate();
        file.collection->name = "Imported";
        file.report = [](ImportOutcome) {};
        return file;
    };
    ASSERT_TRUE(import_start(ImportKind::Collection, {"a.json"}, convert));
    gate.wait_until_held();

    // Every request is opened: one of them meets the damaged page while the import holds the
    // store, so its rebuild waits.
    save_health_take_notices();
    for (const Request& r : state.records.workspaces.at(0).collections.at(0)->requests)
        open_stored_request(r);
    request_opens_finish();
    ASSERT_EQ(store_save_gate(), StoreGate::RebuildWaits);
    persist_session(SessionWrite::Complete);
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces.at(0));
    ASSERT_NE(jar, nullptr);
    ASSERT_TRUE(cookie_jar_add_line(jar, "127.0.0.1\tFALSE\t/\tFALSE\t0\tnew\tv"));
    cookie_jar_persist(jar);
    const std::string waits = store_rebuild_waits_reason();
    EXPECT_NE(waits, store_saves_nothing_reason());
    EXPECT_EQ(save_health_failure(SaveTarget::Session), waits);
    EXPECT_EQ(save_health_failure(SaveTarget::Cookies), waits);
    const std::vector<SaveNotice> while_waiting = save_health_take_notices();
    EXPECT_EQ(while_waiting,
              (std::vector<SaveNotice>{{SaveTarget::Session, SaveNoticeKind::Failed, waits},
                                       {SaveTarget::Cookies, SaveNoticeKind::Failed, waits}}));

    // The import ends: the store is rebuilt without waiting for another save of the tree.
    gate.open();
    import_finish();
    import_set_step_hook(nullptr);
    EXPECT_EQ(store_save_gate(), StoreGate::Open);
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    // The jar's write that waited is made by its next try.
    clock_.now += 60'000'000'000;
    save_retry_run_due();
    EXPECT_FALSE(save_health_failure(SaveTarget::Session).has_value());
    EXPECT_FALSE(save_health_failure(SaveTarget::Cookies).has_value());
    const std::vector<SaveNotice> after = save_health_take_notices();
    for (const SaveTarget target : {SaveTarget::Session, SaveTarget::Cookies}) {
        EXPECT_NE(std::find(after.begin(), after.end(),
                            SaveNotice{target, SaveNoticeKind::Recovered, {}}),
                  after.end())
            << static_cast<int>(target);
    }
    EXPECT_EQ(repair::column(db(), "SELECT count(*) FROM cookies WHERE line LIKE '%\tnew\t%'"),
              "1\n");
    EXPECT_EQ(repair::column(db(), "PRAGMA integrity_check"), "ok\n");
}

// A rebuild while an export holds a connection to the damaged file (opened at the choice):
// the connection is closed before the file is replaced, and the export reads on from the new
// store and writes its file whole. A connection left on the replaced file would, closed at
// the export's end as the last one on it, remove the new store's write-ahead log by its name,
// losing the saves made since the rebuild to any other reader and to a crash.
TEST_F(RepairTabsTest, ARebuildReleasesTheStoreConnectionOfAnExport) {
    seed();
    if (HasFatalFailure()) return;
    start();
    state.tabs.clear();
    state.active_tab_index = -1;
    damage_contents_while_running();
    if (HasFatalFailure()) return;

    testing::Gate gate;
    jobs_set_start_hook(JobKind::Export, [&gate](const Job&) { gate.hold(); });
    Collection& users = *state.records.workspaces.at(0).collections.at(0);
    const fs::path file = root_ / "users.postman_collection.json";
    std::optional<InteropReport> reported;
    const std::string path = file.string();
    export_collection_start(
        users,
        [&reported, path](const Collection& shape, const ExportRequestRead& read) -> ExportTell {
            FileExport written = export_collection_file(shape, path, read);
            return [&reported, report = std::move(written.report)] { reported = report; };
        },
        [] { return ExportTell{}; });
    gate.wait_until_held();

    // Opening the requests meets the damaged page: the store is rebuilt under the export.
    for (const Request& r : users.requests) open_stored_request(r);
    request_opens_finish();
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    EXPECT_EQ(testing::descriptors_of_replaced_stores(), std::vector<std::string>{});
    // A save after the rebuild, in the new store's write-ahead log.
    state.records.workspaces.at(0).name = "Renamed";
    save_workspaces();
    const fs::path wal = db().string() + "-wal";
    struct stat before {};
    ASSERT_EQ(::stat(wal.c_str(), &before), 0);

    gate.open();
    export_finish();
    jobs_set_start_hook(JobKind::Export, nullptr);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->error_toast(), "");
    JsonValue doc;
    JsonError err;
    ASSERT_TRUE(json_parse(test::read_file(file), doc, err)) << err.message();
    const JsonValue* items = doc.find("item");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->elements.size(), std::size_t(repair::REQUESTS));
    // The new store's log is where it was, and another reader sees the save.
    struct stat after {};
    ASSERT_EQ(::stat(wal.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(repair::column(db(), "SELECT name FROM workspaces"), "Renamed\n");
    EXPECT_EQ(testing::descriptors_of_replaced_stores(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tf

/*
 * Runs tests on a real store in a scratch folder and blanks the process-wide state around each of
 * them. SetUp makes the folder, resets the state and then installs the fake clock; TearDown undoes
 * this in the opposite order. In between, a test opens the store either with the tree found in it
 * or with one new workspace, and can read the saved session back with its tab contents folded in.
 */
#include "tests/support/data_folder.h"

#include <map>

#include "app/actions/tree_saves.h"
#include "app/logic/cookie_editor_state.h"

#include "app/actions/collection_copies.h"
#include "app/actions/content_saves.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/imports.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_notes.h"
#include "app/model/ulid.h"
#include "app/shell/shell_state.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "app/views/record_dialogs.h"
#include "app/views/request_editor_state.h"
#include "app/views/views_state.h"
#include "app/widgets/dialog_frame.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "base/worker_thread.h"

namespace tf::testing {

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void reset_app_state() {
    // The saving and import threads end first: nothing they hold may reach the next test's
    // store.
    session_saver_stop();
    // Hooks go once the saver has stopped; one left behind could call into objects of a finished
    // test.
    session_saver_set_hook(nullptr);
    session_set_commit_hook(nullptr);
    store_writer_reset();
    collection_copies_forget();
    tree_notes_reset();
    import_reset();
    save_health_reset();
    save_retry_reset();
    store_repair_reset();
    // Jars are dropped unwritten: nothing of a test's state may reach the next one's store.
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
    tabs_reset();
    records_reset();
    session_schedule_reset();
    state.config = Config{};
    // The active theme is set separately from the config, so the default one is applied after the
    // config is replaced.
    theme_set_active(state.config.theme);
    shell_state = ShellState{};
    toast_state = ToastState{};
    dialog_frame_reset();
    request_editor_reset();
    views_state = ViewsState{};
    record_dialogs_state = RecordDialogsState{};
    cookie_editor_reset();
    // A quit of the last test took the threads' priority back: the next ones give way again.
    threads_give_way_again();
}

void DataFolderTest::SetUp() {
    ScratchFolderTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the setup would go on without its folder.
    if (HasFatalFailure()) return;
    reset_app_state();
    clock_ = FakeClock{};
    clock_.install();
}
void DataFolderTest::TearDown() {
    // The schedule was given the address of `clock_`, a member of this fixture, so it is detached
    // before the fixture dies. The reset then ends the threads and closes the store before the
    // base class deals with the folder.
    session_schedule_set_clock(nullptr);
    reset_app_state();
    ScratchFolderTest::TearDown();
}

void DataFolderTest::use_real_clock_and_no_dialogs() {
    session_schedule_set_clock(nullptr);
}

void DataFolderTest::open_loaded_store() {
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(ensure_store_open());
    std::vector<Workspace> loaded;
    Ulid active;
    ASSERT_TRUE(store_load(state.records.store.get(), loaded, active));
    state.records.workspaces = std::move(loaded);
    if (!state.records.workspaces.empty()) {
        // Turns the stored active id into an index: for workspaces A, B, C and active B it gives
        // 1. If no id matches, the index keeps its earlier value.
        for (std::size_t i = 0; i < state.records.workspaces.size(); ++i) {
            if (state.records.workspaces[i].id == active)
                state.records.active_workspace_index = static_cast<std::int64_t>(i);
        }
    }
    state.records.store_loaded = true;
}

void DataFolderTest::restart_state() {
    reset_app_state();
}

int DataFolderTest::store_changes() const {
    // SQLite counts from the opening of the connection, so compare two readings from the same
    // connection; a reopened store starts again at 0.
    return state.records.store.get() ? sqlite3_total_changes(state.records.store.get()) : 0;
}

std::string DataFolderTest::stored_session() const {
    if (!state.records.store.get()) return "";
    return whole_stored_session(state.records.store.get());
}

std::string whole_stored_session(sqlite3* db) {
    const std::optional<std::string> document = store_load_session(db);
    if (!document) return "";
    Session session;
    std::string error;
    // A document that does not parse, or whose content rows cannot be read, is returned as stored,
    // so a test still sees what is there.
    if (!session_from_json(*document, session, error)) return *document;
    std::vector<SessionContentRow> rows;
    if (store_read_session_contents(db, rows) != Result_Code::Ok) return *document;
    std::map<std::string, std::string> contents;
    for (SessionContentRow& row : rows) {
        if (row.content) contents.emplace(row.key, std::move(*row.content));
    }
    for (SessionTab& tab : session.tabs) {
        // A tab without a key keeps the content it has in the document. One with key "k1" and a
        // row k1 holding "abc" ends with content "abc" and no key.
        if (tab.content_key.empty()) continue;
        if (const auto it = contents.find(tab.content_key); it != contents.end())
            tab.content = it->second;
        tab.content_key.clear();
    }
    return session_to_json(session);
}

void open_store_with_one_workspace(const std::string& name) {
    ASSERT_TRUE(ensure_store_open());
    std::vector<Workspace> loaded;
    Ulid active;
    // The load must succeed, but the tree it reads is dropped: state.records gains only the new
    // workspace, which suits a fresh store.
    ASSERT_TRUE(store_load(state.records.store.get(), loaded, active));
    state.records.store_loaded = true;
    Workspace& ws = state.records.workspaces.emplace_back();
    ws.id = ulid_generate();
    ws.name = name;
    save_workspaces();
}

}  // namespace tf::testing

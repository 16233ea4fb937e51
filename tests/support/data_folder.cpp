#include "tests/support/data_folder.h"

#include "app/logic/cookie_editor_state.h"

#include "app/actions/cookie_jars.h"
#include "app/actions/session.h"
#include "app/actions/session_saver.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/store.h"
#include "app/views/request_editor_state.h"
#include "app/widgets/theme.h"

namespace tf::testing {

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void reset_app_state() {
    // The saving thread ends first: nothing it holds may reach the next test's store.
    session_saver_stop();
    save_health_reset();
    // Jars are dropped unwritten: nothing of a test's state may reach the next one's store.
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
    tabs_reset();
    records_reset();
    session_schedule_reset();
    state.config = Config{};
    theme_set_active(state.config.theme);
    state.shell = ShellState{};
    request_editor_reset();
    state.views = ViewsState{};
    cookie_editor_reset();
}

void DataFolderTest::SetUp() {
    char tmpl[] = "/tmp/tf-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg_ = x;
    xdg_ = root_ / "data";
    setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    data_ = xdg_ / "tallowfern";
    reset_app_state();
    clock_ = FakeClock{};
    clock_.install();
}
void DataFolderTest::TearDown() {
    session_schedule_set_clock(nullptr);
    reset_app_state();
    fs::current_path(old_cwd_);
    if (old_xdg_) {
        setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root_);
}

void DataFolderTest::use_real_clock_and_no_dialogs() {
    session_schedule_set_clock(nullptr);
}

void DataFolderTest::open_loaded_store() {
    ASSERT_TRUE(ensure_store_open());
    std::vector<Workspace> loaded;
    Ulid active;
    ASSERT_TRUE(store_load(state.records.store.get(), loaded, active));
    state.records.workspaces = std::move(loaded);
    if (!state.records.workspaces.empty()) {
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
    return state.records.store.get() ? sqlite3_total_changes(state.records.store.get()) : 0;
}

std::string DataFolderTest::stored_session() const {
    if (!state.records.store.get()) return "";
    return store_load_session(state.records.store.get()).value_or("");
}

}  // namespace tf::testing

#include "tests/support/data_folder.h"

#include "app/actions/session.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/store/store.h"

namespace tf::testing {

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void FakeClock::install() {
    session_schedule_set_clock(
        {[this] { return now; }, [this](std::int64_t t) { wakes.push_back(t); }});
}

void FakeDialogs::install() {
    set_tab_dialogs(
        {[this] { calls.push_back("open unsaved"); }, [this] { calls.push_back("close unsaved"); },
         [this] { calls.push_back("open save"); }, [this] { calls.push_back("close save"); }});
}

void reset_state() {
    state.tabs.clear();
    state.workspaces.clear();
    state.active_workspace_index = 0;
    state.active_tab_index = -1;
    state.mru.clear();
    state.entering_tabs.clear();
    state.tabs_to_close.clear();
    state.tabs_to_save.clear();
    state.save_dialog_from_close = false;
    state.tab_to_select_after_close = nullptr;
    state.save_dialog_request = nullptr;
    state.save_dialog_collection = nullptr;
    state.save_request_name_text.clear();
    state.switcher_open = false;
    state.switcher_items.clear();
    state.switcher_highlight = -1;
    state.session_save_enabled = false;
    state.session_save_last_active_tab = -1;
    state.session_save_pending = false;
    state.session_save_soft_deadline = 0;
    state.session_save_hard_deadline = 0;
    state.session_save_now = false;
    state.config = Config{};
}

void DataFolderTest::SetUp() {
    char tmpl[] = "/tmp/tf-session-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg_ = x;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    data_ = root_ / "tallowfern";
    store_close();
    reset_state();
    session_reset_kept();
    clock_ = FakeClock{};
    clock_.install();
    dialogs_.calls.clear();
    dialogs_.install();
}
void DataFolderTest::TearDown() {
    session_schedule_set_clock({});
    set_tab_dialogs({});
    reset_state();
    session_reset_kept();
    store_close();
    if (old_xdg_) {
        setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root_);
}

int DataFolderTest::store_changes() const {
    return state.store ? sqlite3_total_changes(state.store) : 0;
}

std::string DataFolderTest::stored_session() const {
    if (!state.store) return "";
    return store_load_session(state.store).value_or("");
}

}  // namespace tf::testing

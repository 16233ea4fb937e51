// Shared by the tab, tree, schedule, session and start-up load tests: a private data folder
// (XDG_DATA_HOME) holding a real store, a clean application state, a fake clock and a log
// recorder.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_state.h"
#include "app/model/session_schedule.h"
#include "app/model/tabs.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "base/log.h"
#include "tests/support/files.h"

namespace tf::testing {

namespace fs = std::filesystem;

using test::read_file;

inline void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

using test::sqlite_column;

// Every logged message while alive.
struct LogRecorder {
    struct Line {
        LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    LogRecorder() {
        log_set_observer([this](LogLevel level, std::string_view msg) {
            lines.push_back({level, std::string(msg)});
        });
    }
    ~LogRecorder() { log_set_observer({}); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    bool contains(std::string_view needle) const {
        for (const Line& l : lines) {
            if (l.text.find(needle) != std::string::npos) return true;
        }
        return false;
    }
    std::size_t errors() const {
        std::size_t n = 0;
        for (const Line& l : lines) n += l.level == LogLevel::Error;
        return n;
    }
    void clear() { lines.clear(); }
};

// A clock the tests move by hand, and the wake-ups the schedule asked for.
struct FakeClock {
    std::int64_t now = 1'000'000'000;
    std::vector<std::int64_t> wakes;
    void install() {
        session_schedule_set_clock(
            {[this] { return now; }, [this](std::int64_t t) { wakes.push_back(t); }});
    }
};

// Dialog calls recorded by name, for the close and save flows.
struct FakeDialogs {
    std::vector<std::string> calls;
    void install() {
        set_tab_dialogs({[this] { calls.push_back("open unsaved"); },
                         [this] { calls.push_back("close unsaved"); },
                         [this] { calls.push_back("open save"); },
                         [this] { calls.push_back("close save"); }});
    }
};

inline void reset_state() {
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

// A fresh data folder under /tmp as XDG_DATA_HOME, the store closed, the state empty.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    void TearDown() override {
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

    // Rows written by the store connection so far (each session save is one).
    int store_changes() const { return state.store ? sqlite3_total_changes(state.store) : 0; }
    std::string stored_session() const {
        if (!state.store) return "";
        return store_load_session(state.store).value_or("");
    }

    fs::path root_, data_;
    std::optional<std::string> old_xdg_;
    FakeClock clock_;
    FakeDialogs dialogs_;
};

}  // namespace tf::testing

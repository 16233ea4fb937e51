#include "app/shell/startup_tabs.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/session_read.h"
#include "app/actions/session_startup.h"
#include "app/actions/tabs.h"
#include "app/shell/notices.h"
#include "app/shell/shell_state.h"
#include "app/shell/startup.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "base/startup_marks.h"
#include "engine/platform/os.h"

namespace tf {

namespace {

// Main thread only. A request tab whose content is a row of its own shows that it is opening
// until a job (app/actions/session_read), started once the first frame is on the screen, has
// read the contents and the frame's poll of the jobs fills it. A document of an older build is
// read whole by that job instead, and until its tabs are opened the window takes no click.
struct SavedTabs {
    bool session_pending = false;   // the saved session is yet to be read
    bool document_pending = false;  // ... whole, off the frame
    bool contents_pending = false;  // the contents of tabs opening are yet to be read
    bool session_opened = false;    // opened (or filled) since startup_session_poll last looked
};
SavedTabs g_tabs;

// What follows the saved tabs' arrival on the screen.
void saved_tabs_shown(bool restored) {
    // The reopened tabs appear at once, and so do the ones opened before them.
    if (restored) shell_state.entering_tabs.clear();
    // The reopened active tab is the most recent one, as the next frame would make it: also
    // when the run ends (and saves) before another frame.
    if (state.active_tab_index >= 0 &&
        state.active_tab_index < static_cast<std::int64_t>(state.tabs.size())) {
        touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial);
    }
}

// Tells what could not be read of the saved tabs, once known.
void tell_unreadable_session() {
    if (std::optional<std::string> notice = take_session_kept_notice())
        show_toast(ToastKind::Error, std::move(*notice));
}

void log_saved_tabs_in() {
    logf(LogLevel::Info, "Saved tabs opened at %d ns",
         std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count());
}

// Opens the saved tabs of a document read off the frame (or, when the reading thread had no
// connection of its own, read here).
void open_read_session(std::optional<PreparedSession> prepared) {
    g_tabs.session_pending = false;
    g_tabs.document_pending = false;
    g_tabs.session_opened = true;
    const bool restored =
        !prepared ? session_restore_at_startup() : session_apply(std::move(*prepared));
    saved_tabs_shown(restored);
    log_saved_tabs_in();
    tell_unreadable_session();
    quarn::request_redraw();
}

// Fills the saved tabs still opening with the contents read off the frame.
void fill_read_contents(const std::vector<std::int64_t>& serials, PreparedSession prepared) {
    g_tabs.contents_pending = false;
    g_tabs.session_opened = true;
    session_fill_opening(serials, std::move(prepared));
    log_saved_tabs_in();
    tell_unreadable_session();
    quarn::request_redraw();
}

void start_session_read() {
    if (g_tabs.document_pending) session_read_start(&open_read_session);
    if (g_tabs.contents_pending) session_contents_read_start(&fill_read_contents);
}

// A document of an older build read to its end and its tabs opened (a read started again over
// a rebuilt store ends too). Main thread, never on the frame.
void read_document_whole() {
    while (g_tabs.document_pending) {
        session_read_start(&open_read_session);
        jobs_finish(JobKind::SessionRead);
    }
}

}  // namespace

void saved_tabs_make() {
    if (!g_tabs.session_pending) return;
    switch (session_open_stored()) {
        case SessionOpen::Opened:
            g_tabs.session_pending = false;
            saved_tabs_shown(true);
            break;
        case SessionOpen::ContentsToRead:
            g_tabs.session_pending = false;
            g_tabs.contents_pending = true;
            saved_tabs_shown(true);
            break;
        case SessionOpen::DocumentToRead:
            g_tabs.document_pending = true;
            break;
    }
    startup_mark("saved tabs");
}

void saved_tabs_expected() {
    g_tabs = SavedTabs{};
    g_tabs.session_pending = true;
}

bool saved_tabs_before_last_save() {
    // A document of an older build that is still being read whole stays as the store holds it
    // when no tab was opened meanwhile: its read is given up with the other jobs and no save
    // replaces it. Tabs opened meanwhile are saved with its tabs, so that read is ended first.
    const bool document_unread = g_tabs.session_pending && state.tabs.empty();
    if (g_tabs.document_pending && !document_unread) read_document_whole();
    g_tabs = SavedTabs{};
    return !document_unread;
}

void saved_tabs_forget() {
    g_tabs = SavedTabs{};
}

void startup_session_read() {
    start_session_read();
}

bool startup_session_takes_no_clicks() {
    return g_tabs.document_pending;
}

bool startup_session_poll() {
    if (g_tabs.document_pending || g_tabs.contents_pending) jobs_poll();
    return std::exchange(g_tabs.session_opened, false);
}

void startup_session() {
    // The reopened tabs appear at once, and so do the ones opened before them.
    if (session_restore_at_startup()) shell_state.entering_tabs.clear();
}

}  // namespace tf

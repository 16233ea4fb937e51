#include "app/actions/sidebar_open.h"

#include <memory>
#include <string>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/store/repository.h"

namespace tf {

namespace {

// Appends `tab`, makes it the active one and writes the session at once.
void append_active_tab(TabItem tab) {
    tab_mark_entering(tab);
    state.tabs.push_back(std::move(tab));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    save_session_now();
}

bool focus_open_tab(const void* payload) {
    const std::int64_t i = find_tab_by_payload(payload);
    if (i < 0) return false;
    state.active_tab_index = i;
    return true;
}

// The request as a tab shows it: its content that has not committed yet, else the stored one.
// A read that meets a damaged store has it rebuilt and reads the new one.
std::unique_ptr<Request> read_request_for_tab(const Request& stored) {
    const std::string unstored = request_content_waiting_document(stored.id);
    Result_Code failure = Result_Code::Ok;
    std::unique_ptr<Request> r = load_stored_request_for_tab(
        state.records.store.get(), stored, &state.records.content_aliases, unstored, &failure);
    if (failure != Result_Code::Ok && store_failure_was_damage(failure)) {
        r = load_stored_request_for_tab(state.records.store.get(), stored,
                                        &state.records.content_aliases, unstored);
    }
    return r;
}

}  // namespace

void open_collection_tab(Collection& collection) {
    if (focus_open_tab(&collection)) return;
    TabItem tab;
    tab.kind = TabKind::Collection;
    tab.collection = &collection;
    append_active_tab(std::move(tab));
}

void open_environment_tab(Environment& environment) {
    if (focus_open_tab(&environment)) return;
    TabItem tab;
    tab.kind = TabKind::Environment;
    tab.environment = &environment;
    append_active_tab(std::move(tab));
}

void open_stored_request(const Request& stored) {
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const TabItem& t = state.tabs[i];
        if (t.kind == TabKind::Request && t.request && t.request->id == stored.id) {
            state.active_tab_index = static_cast<std::int64_t>(i);
            return;
        }
    }
    TabItem tab;
    tab.kind = TabKind::Request;
    // A content saved in this run that has not reached the store yet is what the tab shows,
    // still marked unsaved while it is missing there.
    tab.request = read_request_for_tab(stored);
    if (!tab.request) return;
    if (request_content_unsaved(stored.id)) tab.request->is_modified = true;
    append_active_tab(std::move(tab));
}

std::unique_ptr<Request> read_stored_request(const Request& stored) {
    std::unique_ptr<Request> r = read_request_for_tab(stored);
    if (r->content_unreadable) return nullptr;
    return r;
}

}  // namespace tf

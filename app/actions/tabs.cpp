#include "app/actions/tabs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/curl_command_build.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

// A body from this size on is copied by a thread when its tab is duplicated.
constexpr std::size_t DUPLICATE_OFF_FRAME_BYTES = std::size_t(1) << 20;

constexpr std::string_view NOT_SAVED_STILL_OPENING =
    i18n_noop("\"%s\" is still opening and was not saved. Try again once it is open.");

template <typename T>
bool erase_first(std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// The views drop what they keep for the tab.
void tab_freed(std::int64_t serial) {
    // Work off the frame for the tab is dropped once it ends.
    jobs_cancel_tab(serial);
    state.tab_body_texts.erase(serial);
    if (const auto hook = action_hooks().tab_freed) hook(serial);
}

// The stored request takes the content of the tab's request but its body text: its
// document (save_request_row_and_content) holds that, shared with the tab's other saves, so
// that a save of a large body copies none; a stored request's body lives in the store.
void store_tab_request(Request& stored, const Request& shown) {
    copy_request_data_but_body_text(stored, shown);
    std::string().swap(stored.body.text);
    body_text_replaced(stored.body);
}

// Saves the row of the stored request of `shown`'s id (noted by the caller) and the full
// content of `shown`, its tab's request, in one write, as every save of a request into a
// collection does. `shown` matches its baseline; its tab stays marked modified while that
// content is missing from the store.
void save_request_row_and_content(Request& shown) {
    note_tab_request_content(tab_serial_of(shown), shown);
    save_workspaces();
    shown.is_modified = request_content_unsaved(shown.id);
}

}  // namespace

Request& new_request_tab() {
    TabItem tab;
    tab.kind = TabKind::Request;
    tab.request = make_default_request();
    tab_mark_entering(tab);
    state.tabs.push_back(std::move(tab));
    return *state.tabs.back().request;
}

void save_session_for_new_tab() {
    if (!state.session.save_enabled) return;
    persist_session_now();
    state.session.last_active_tab = state.active_tab_index;
}

void duplicate_request_tab(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state.tabs.size())) return;
    if (state.tabs[static_cast<std::size_t>(index)].kind != TabKind::Request) return;
    // A tab still being read has nothing to copy yet.
    if (state.tabs[static_cast<std::size_t>(index)].request->content_loading) {
        tell_user(i18n_get(TAB_STILL_OPENING));
        return;
    }
    new_request_tab();
    const TabItem& source_tab = state.tabs[static_cast<std::size_t>(index)];
    const Request& source = *source_tab.request;
    TabItem& copy_tab = state.tabs.back();
    TF_ENSURE(copy_tab.kind == TabKind::Request, "duplicate is no request tab");
    Request& copy = *copy_tab.request;
    // A large body is copied off the frame: the tab shows that it opens until it is in.
    const bool large = source.body.text.size() >= DUPLICATE_OFF_FRAME_BYTES;
    if (large) {
        copy_request_data_but_body_text(copy, source);
    } else {
        copy_request_data(copy, source);
    }
    copy.id = ulid_generate();
    copy.modification_hash = 0;
    copy.is_modified = true;
    copy.collection = nullptr;
    copy.name = source.name + " " + std::string(i18n_get("(Copy)"));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    // The source's shared body text (copied here only when it changed since its last save).
    if (large) open_duplicate_body(copy_tab.serial, tab_body_text(source_tab.serial, source));
    save_session_for_new_tab();
}

void tabs_reset() {
    // The work off the frame for the tabs ends first, its results dropped.
    request_opens_forget();
    jobs_stop_kind(JobKind::Format);
    curl_command_forget();
    for (TabItem& tab : state.tabs) {
        tab_freed(tab.serial);
        if (tab.request) destroy_request(*tab.request);
    }
    state.tabs.clear();
    state.tab_body_texts.clear();
    state.mru.clear();
    state.tabs_opened.clear();
    state.active_tab_index = -1;
    state.close_flow = CloseFlowState{};
}

std::int64_t find_tab_by_payload(const void* payload) {
    if (!payload) return -1;
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        if (state.tabs[i].payload() == payload) return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::int64_t find_tab_by_serial(std::int64_t serial) {
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        if (state.tabs[i].serial == serial) return static_cast<std::int64_t>(i);
    }
    return -1;
}

Request* request_of_tab(std::int64_t serial) {
    const std::int64_t i = find_tab_by_serial(serial);
    if (i < 0) return nullptr;
    TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
    return tab.kind == TabKind::Request ? tab.request.get() : nullptr;
}

CloseFlowDialog begin_close_tabs(std::span<const std::int64_t> indices,
                                 std::int64_t activate_after) {
    state.close_flow.tabs_to_close.clear();
    state.close_flow.tabs_to_save.clear();
    state.close_flow.tab_to_select_after_close = activate_after;
    state.close_flow.save_dialog_from_close = false;
    state.close_flow.save_waits = false;
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    for (std::int64_t i : indices) {
        if (i < 0 || i >= n) continue;
        TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
        state.close_flow.tabs_to_close.push_back(tab.serial);
        if (tab.kind == TabKind::Request && tab.request->is_modified) {
            state.close_flow.tabs_to_save.push_back(tab.serial);
        }
    }
    if (!state.close_flow.tabs_to_save.empty()) return CloseFlowDialog::UnsavedChanges;
    close_pending_tabs();
    return CloseFlowDialog::Closed;
}

void tab_mark_entering(const TabItem& tab) {
    state.tabs_opened.push_back(tab.serial);
}

std::vector<std::int64_t> take_opened_tabs() {
    return std::exchange(state.tabs_opened, {});
}

void remove_tab(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state.tabs.size())) return;
    auto it = state.tabs.begin() + index;
    const std::int64_t serial = it->serial;
    // Every entry: a restored order may list a tab twice, and none may outlive its tab.
    std::erase(state.mru, serial);
    std::erase(state.tabs_opened, serial);

    // The request record goes with the tab, after the views let go of what they keep for it
    // (a large response is freed off this thread).
    TabItem removed = std::move(*it);
    state.tabs.erase(it);
    tab_freed(serial);
    if (removed.request) destroy_request(*removed.request);
    removed.request.reset();
}

void free_tab(std::int64_t index) {
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    if (index < 0 || index >= n) return;
    remove_tab(index);
    if (state.active_tab_index > index) {
        --state.active_tab_index;
    } else if (state.active_tab_index == index && index == n - 1) {
        state.active_tab_index = n - 2;  // -1 when no tab is left
    }
    save_session_now();
}

void close_pending_tabs() {
    const std::vector<std::int64_t> queued = std::move(state.close_flow.tabs_to_close);
    state.close_flow.tabs_to_close.clear();
    for (const std::int64_t serial : queued) {
        const std::int64_t i = find_tab_by_serial(serial);
        if (i >= 0) free_tab(i);
    }
    state.close_flow.tabs_to_save.clear();
    state.close_flow.save_dialog_from_close = false;
    if (state.close_flow.tab_to_select_after_close) {
        const std::int64_t i = find_tab_by_serial(state.close_flow.tab_to_select_after_close);
        if (i >= 0) state.active_tab_index = i;
        state.close_flow.tab_to_select_after_close = 0;
    }
    if (state.tabs.empty()) state.active_tab_index = -1;
}

CloseFlowDialog save_and_close_pending_tabs() {
    state.close_flow.save_waits = false;
    while (!state.close_flow.tabs_to_save.empty()) {
        const std::int64_t serial = state.close_flow.tabs_to_save.front();
        Request* r = request_of_tab(serial);
        if (r && r->content_loading) {
            // Its request is not there yet: the saves go on once it is (the question stays).
            state.close_flow.save_waits = true;
            return CloseFlowDialog::Unchanged;
        }
        // A queued tab that went meanwhile has nothing left to save.
        if (r && !save_request_tab(*r)) {
            // Never saved, or its collection no longer holds it: ask where it goes; the
            // dialog's Save or Cancel calls this again.
            return open_save_request_dialog(serial, true);
        }
        state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
    }
    close_pending_tabs();
    return CloseFlowDialog::Closed;
}

CloseFlowDialog close_flow_resume_save() {
    if (!state.close_flow.save_waits || state.close_flow.tabs_to_save.empty()) {
        return CloseFlowDialog::Unchanged;
    }
    const Request* r = request_of_tab(state.close_flow.tabs_to_save.front());
    if (r && r->content_loading) return CloseFlowDialog::Unchanged;
    return save_and_close_pending_tabs();
}

std::int64_t close_flow_waits_for() {
    if (!state.close_flow.save_waits || state.close_flow.tabs_to_save.empty()) return 0;
    return state.close_flow.tabs_to_save.front();
}

CloseFlowDialog unsaved_changes_discard() {
    state.close_flow.save_waits = false;
    state.close_flow.tabs_to_save.clear();
    close_pending_tabs();
    return CloseFlowDialog::Closed;
}

CloseFlowDialog unsaved_changes_cancel() {
    state.close_flow.tabs_to_close.clear();
    state.close_flow.tabs_to_save.clear();
    state.close_flow.tab_to_select_after_close = 0;
    state.close_flow.save_dialog_from_close = false;
    state.close_flow.save_waits = false;
    return CloseFlowDialog::Closed;
}

void touch_tab_mru(std::int64_t serial) {
    erase_first(state.mru, serial);
    state.mru.push_back(serial);
}

bool activate_tab_by_serial(std::int64_t serial) {
    const std::int64_t index = find_tab_by_serial(serial);
    if (index < 0) return false;
    state.active_tab_index = index;
    touch_tab_mru(serial);
    return true;
}

void rename_tab(TabItem& tab, std::string_view typed_name) {
    const std::string_view name = trim(typed_name);
    if (name.empty()) return;
    switch (tab.kind) {
        case TabKind::Request:
            // A tab still being read takes its name from the store when it is filled: the
            // name typed is not kept, and the user is told so.
            if (tab.request->content_loading) {
                tell_user(i18n_get(TAB_STILL_OPENING));
                return;
            }
            // The stored request keeps its name until the tab is saved.
            tab.request->name = std::string(name);
            tab.request->is_modified = request_unsaved(*tab.request);
            break;
        case TabKind::Collection:
            tab.collection->name = std::string(name);
            note_collection_row(*tab.collection);
            save_workspaces();
            break;
        case TabKind::Environment:
            tab.environment->name = std::string(name);
            note_environment_name(
                *tab.environment);  // the name alone: it may hold a million variables
            save_workspaces();
            break;
        case TabKind::None:
            return;
    }
    save_session_now();
}

bool save_request_tab(Request& request) {
    // A tab still being opened holds a stand-in, never written; the callers say so or wait.
    if (request.content_loading) return false;
    Collection* c = request.collection;
    if (!c) return false;
    Request* stored = find_request_in(*c, request.id);
    if (!stored) return false;
    // A large body's hash made over frames since its last edit is not made again.
    const std::optional<u128> known = tab_body_known_hash(tab_serial_of(request), request);
    request.modification_hash = known ? *known : hash_request(request);
    request.is_modified = false;
    request.content_unreadable = false;   // its row is written whole below
    store_tab_request(*stored, request);  // keeps the stored id
    stored->collection = request.collection;
    note_request_row(*c, *stored);
    save_request_row_and_content(request);
    save_session_now_knowing(tab_serial_of(request), request.modification_hash);
    return true;
}

CloseFlowDialog save_request_tab_or_ask(std::int64_t tab_serial) {
    Request* r = request_of_tab(tab_serial);
    if (r && r->content_loading) {
        tell_user(log_sprintf(i18n_get(NOT_SAVED_STILL_OPENING), r->name));
        return CloseFlowDialog::Unchanged;
    }
    if (r && !save_request_tab(*r)) return open_save_request_dialog(tab_serial, false);
    return CloseFlowDialog::Unchanged;
}

CloseFlowDialog open_save_request_dialog(std::int64_t tab_serial, bool from_close) {
    state.close_flow.save_dialog_from_close = from_close;
    state.close_flow.save_dialog_tab = tab_serial;
    return CloseFlowDialog::SaveToCollection;
}

CloseFlowDialog add_request_to_collection(Collection& collection, std::string_view typed_name) {
    const std::int64_t serial = state.close_flow.save_dialog_tab;
    Request* r = request_of_tab(serial);
    Collection* c = &collection;
    const std::string name(trim(typed_name));
    if (!r || name.empty()) return CloseFlowDialog::Unchanged;
    if (r->content_loading) {
        tell_user(log_sprintf(i18n_get(NOT_SAVED_STILL_OPENING), r->name));
        return CloseFlowDialog::Unchanged;
    }

    r->name = name;
    r->collection = c;
    r->modification_hash = hash_request(*r);
    r->is_modified = false;
    r->content_unreadable = false;

    // A request that is stored elsewhere already (moved away from the collection its tab
    // still named) must not appear twice in the tree: request ids are unique in the store.
    // Saving into the collection that holds it updates it; anywhere else it becomes a new
    // stored request under a new id.
    Request* stored = find_request_in(*c, r->id);
    if (!stored) {
        if (find_request_anywhere(r->id)) r->id = ulid_generate();
        Request copy;
        store_tab_request(copy, *r);
        copy.id = r->id;
        c->requests.push_back(std::move(copy));
        stored = &c->requests.back();
    } else {
        store_tab_request(*stored, *r);
    }
    stored->collection = c;
    c->is_expanded = true;
    note_request_row(*c, *stored);
    save_request_row_and_content(*r);
    save_session_now_knowing(serial, r->modification_hash);

    state.close_flow.save_dialog_tab = 0;

    if (!state.close_flow.save_dialog_from_close) return CloseFlowDialog::Closed;
    state.close_flow.save_dialog_from_close = false;
    if (!state.close_flow.tabs_to_save.empty() && state.close_flow.tabs_to_save.front() == serial) {
        state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
    }
    return save_and_close_pending_tabs();
}

CloseFlowDialog save_to_collection_cancel() {
    const std::int64_t serial = state.close_flow.save_dialog_tab;
    state.close_flow.save_dialog_tab = 0;
    if (!state.close_flow.save_dialog_from_close) return CloseFlowDialog::Closed;
    state.close_flow.save_dialog_from_close = false;
    if (!state.close_flow.tabs_to_save.empty() && state.close_flow.tabs_to_save.front() == serial) {
        state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
    }
    erase_first(state.close_flow.tabs_to_close, serial);  // that tab stays open
    return save_and_close_pending_tabs();
}

void create_collection_request(Collection& collection) {
    Request& r = new_request_tab();
    r.collection = &collection;
    Request copy;
    store_tab_request(copy, r);
    copy.id = r.id;
    copy.collection = &collection;
    collection.requests.push_back(std::move(copy));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    collection.is_expanded = true;
    note_request_row(collection, collection.requests.back());
    save_request_row_and_content(r);
    save_session_now();
}

}  // namespace tf

#include "app/actions/tabs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/session_schedule.h"
#include "app/actions/tree.h"
#include "app/actions/app_state.h"
#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

TabDialogs g_dialogs;
FocusTextInputFn g_focus_text_input = nullptr;
TabFreedFn g_tab_freed = nullptr;

void call(const std::function<void()>& f) {
    if (f) f();
}

template <typename T>
bool erase_first(std::vector<T>& list, const T& value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

void close_switcher() {
    state.shell.switcher_open = false;
    state.shell.switcher_highlight = -1;
    state.shell.switcher_items.clear();
}

// Writes `stored`'s full content next to the tree, as every save of a request into a
// collection does.
void write_request_content(const Request& stored) {
    if (state.records.store.get()) store_write_request_content(state.records.store.get(), stored);
}

}  // namespace

void set_tab_dialogs(TabDialogs dialogs) {
    g_dialogs = std::move(dialogs);
}

void set_focus_text_input_hook(FocusTextInputFn fn) {
    g_focus_text_input = fn;
}

void set_tab_freed_hook(TabFreedFn fn) {
    g_tab_freed = fn;
}

void new_request_tab(bool focus) {
    std::unique_ptr<Request> r = make_default_request();
    const std::uint32_t key = url_input_id(*r);
    TabItem tab;
    tab.kind = TabKind::Request;
    tab.request = std::move(r);
    tab_mark_entering(tab);
    state.tabs.push_back(std::move(tab));
    if (focus && g_focus_text_input) g_focus_text_input(key);
}

void save_session_for_new_tab() {
    if (!state.session.save_enabled) return;
    persist_session_now();
    state.session.last_active_tab = state.active_tab_index;
}

void duplicate_request_tab(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state.tabs.size())) return;
    if (state.tabs[static_cast<std::size_t>(index)].kind != TabKind::Request) return;
    new_request_tab(false);
    const Request& source = *state.tabs[static_cast<std::size_t>(index)].request;
    TabItem& copy_tab = state.tabs.back();
    TF_ENSURE(copy_tab.kind == TabKind::Request, "duplicate is no request tab");
    Request& copy = *copy_tab.request;
    copy_request_data(copy, source);
    copy.id = ulid_generate();
    copy.modification_hash = 0;
    copy.is_modified = true;
    copy.collection = nullptr;
    copy.name = source.name + " " + std::string(i18n_get("(Copy)"));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    save_session_for_new_tab();
}

void tabs_reset() {
    for (TabItem& tab : state.tabs) {
        if (g_tab_freed) g_tab_freed(tab.serial);
        if (tab.request) destroy_request(*tab.request);
    }
    state.tabs.clear();
    state.mru.clear();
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

void begin_close_tabs(std::span<const std::int64_t> indices, std::int64_t activate_after) {
    state.close_flow.tabs_to_close.clear();
    state.close_flow.tabs_to_save.clear();
    state.close_flow.tab_to_select_after_close = activate_after;
    state.close_flow.save_dialog_from_close = false;
    const auto n = static_cast<std::int64_t>(state.tabs.size());
    for (std::int64_t i : indices) {
        if (i < 0 || i >= n) continue;
        TabItem& tab = state.tabs[static_cast<std::size_t>(i)];
        state.close_flow.tabs_to_close.push_back(tab.serial);
        if (tab.kind == TabKind::Request && tab.request->is_modified) {
            state.close_flow.tabs_to_save.push_back(tab.request.get());
        }
    }
    if (!state.close_flow.tabs_to_save.empty()) {
        call(g_dialogs.open_unsaved_changes);
        return;
    }
    call(g_dialogs.close_unsaved_changes);
    close_pending_tabs();
}

void tab_mark_entering(const TabItem& tab) {
    state.shell.entering_tabs.insert(tab.serial);
}

void remove_tab(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(state.tabs.size())) return;
    auto it = state.tabs.begin() + index;
    const std::int64_t serial = it->serial;
    // Every entry: a restored order may list a tab twice, and none may outlive its tab.
    std::erase(state.mru, serial);
    state.shell.entering_tabs.erase(serial);

    // The switcher's rows are tab indices: they would point past or at other tabs now.
    if (state.shell.switcher_open) close_switcher();

    // The request record goes with the tab (its destructor releases what it owns).
    TabItem removed = std::move(*it);
    state.tabs.erase(it);
    if (g_tab_freed) g_tab_freed(serial);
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

void save_and_close_pending_tabs() {
    while (!state.close_flow.tabs_to_save.empty()) {
        Request* r = state.close_flow.tabs_to_save.front();
        if (!save_request_tab(*r)) {
            // Never saved, or its collection no longer holds it: ask where it goes; the
            // dialog's Save or Cancel calls this again.
            open_save_request_dialog(*r, true);
            return;
        }
        state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
    }
    call(g_dialogs.close_unsaved_changes);
    close_pending_tabs();
}

void unsaved_changes_discard() {
    state.close_flow.tabs_to_save.clear();
    call(g_dialogs.close_unsaved_changes);
    close_pending_tabs();
}

void unsaved_changes_cancel() {
    state.close_flow.tabs_to_close.clear();
    state.close_flow.tabs_to_save.clear();
    state.close_flow.tab_to_select_after_close = 0;
    state.close_flow.save_dialog_from_close = false;
    call(g_dialogs.close_unsaved_changes);
}

void touch_tab_mru(std::int64_t serial) {
    erase_first(state.mru, serial);
    state.mru.push_back(serial);
}

void tab_switcher_start(std::int64_t direction) {
    ShellState& sh = state.shell;
    const auto tab_count = static_cast<std::int64_t>(state.tabs.size());
    if (tab_count < 2) return;
    if (sh.switcher_open) {
        tab_switcher_move(direction);
        return;
    }
    if (tab_count == 2) {
        // Two tabs simply swap, without the list.
        state.active_tab_index = state.active_tab_index == 0 ? 1 : 0;
        touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial);
        return;
    }
    if (state.active_tab_index >= 0 && state.active_tab_index < tab_count) {
        touch_tab_mru(state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial);
    }
    sh.switcher_items.clear();
    for (auto it = state.mru.rbegin(); it != state.mru.rend(); ++it) {
        const std::int64_t index = find_tab_by_serial(*it);
        if (index >= 0) sh.switcher_items.push_back(index);
    }
    const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
    if (n < 2) {
        sh.switcher_items.clear();
        return;
    }
    sh.switcher_open = true;
    // The previously used tab, or backwards the least recently used one.
    sh.switcher_highlight = direction < 0 ? n - 1 : 1;
}

void tab_switcher_move(std::int64_t direction) {
    ShellState& sh = state.shell;
    const auto n = static_cast<std::int64_t>(sh.switcher_items.size());
    if (!sh.switcher_open || n == 0) return;
    sh.switcher_highlight = ((sh.switcher_highlight + direction) % n + n) % n;
}

void tab_switcher_end(bool commit) {
    if (!state.shell.switcher_open) return;
    const auto n = static_cast<std::int64_t>(state.shell.switcher_items.size());
    const std::int64_t h = state.shell.switcher_highlight;
    const std::int64_t target =
        (h >= 0 && h < n) ? state.shell.switcher_items[static_cast<std::size_t>(h)] : -1;
    close_switcher();
    if (commit && target >= 0 && target < static_cast<std::int64_t>(state.tabs.size())) {
        state.active_tab_index = target;
        touch_tab_mru(state.tabs[static_cast<std::size_t>(target)].serial);
    }
}

void rename_tab(TabItem& tab, std::string_view typed_name) {
    const std::string_view name = trim(typed_name);
    if (name.empty()) return;
    switch (tab.kind) {
        case TabKind::Request:
            // The stored request keeps its name until the tab is saved.
            tab.request->name = std::string(name);
            tab.request->is_modified = hash_request(*tab.request) != tab.request->modification_hash;
            break;
        case TabKind::Collection:
            tab.collection->name = std::string(name);
            save_workspaces();
            break;
        case TabKind::Environment:
            tab.environment->name = std::string(name);
            save_workspaces();
            break;
        case TabKind::None:
            return;
    }
    save_session_now();
}

bool save_request_tab(Request& request) {
    Collection* c = request.collection;
    if (!c) return false;
    Request* stored = find_request_in(*c, request.id);
    if (!stored) return false;
    request.modification_hash = hash_request(request);
    request.is_modified = false;
    request.content_unreadable = false;   // its row is written whole below
    copy_request_data(*stored, request);  // keeps the stored id
    stored->collection = request.collection;
    save_workspaces();
    write_request_content(*stored);
    save_session_now();
    return true;
}

void save_request_tab_or_ask(Request& request) {
    if (!save_request_tab(request)) open_save_request_dialog(request, false);
}

void open_save_request_dialog(Request& request, bool from_close) {
    state.close_flow.save_dialog_from_close = from_close;
    state.close_flow.save_dialog_request = &request;
    call(g_dialogs.open_save_to_collection);
}

void add_request_to_collection(Collection& collection, std::string_view typed_name) {
    Request* r = state.close_flow.save_dialog_request;
    Collection* c = &collection;
    const std::string name(trim(typed_name));
    if (!r || name.empty()) return;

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
        copy_request_data(copy, *r);
        copy.id = r->id;
        c->requests.push_back(std::move(copy));
        stored = &c->requests.back();
    } else {
        copy_request_data(*stored, *r);
    }
    stored->collection = c;
    c->is_expanded = true;
    save_workspaces();
    write_request_content(*stored);
    save_session_now();

    state.close_flow.save_dialog_request = nullptr;
    call(g_dialogs.close_save_to_collection);

    if (state.close_flow.save_dialog_from_close) {
        state.close_flow.save_dialog_from_close = false;
        if (!state.close_flow.tabs_to_save.empty() && state.close_flow.tabs_to_save.front() == r) {
            state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
        }
        save_and_close_pending_tabs();
    }
}

void save_to_collection_cancel() {
    Request* r = state.close_flow.save_dialog_request;
    state.close_flow.save_dialog_request = nullptr;
    call(g_dialogs.close_save_to_collection);
    if (!state.close_flow.save_dialog_from_close) return;
    state.close_flow.save_dialog_from_close = false;
    if (!state.close_flow.tabs_to_save.empty() && state.close_flow.tabs_to_save.front() == r) {
        state.close_flow.tabs_to_save.erase(state.close_flow.tabs_to_save.begin());
    }
    if (const std::int64_t i = find_tab_by_payload(r); i >= 0) {  // that tab stays open
        erase_first(state.close_flow.tabs_to_close, state.tabs[static_cast<std::size_t>(i)].serial);
    }
    save_and_close_pending_tabs();
}

void create_collection_request(Collection& collection) {
    new_request_tab(false);
    Request& r = *state.tabs.back().request;
    r.collection = &collection;
    Request copy;
    copy_request_data(copy, r);
    copy.id = r.id;
    copy.collection = &collection;
    collection.requests.push_back(std::move(copy));
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    collection.is_expanded = true;
    save_workspaces();
    write_request_content(collection.requests.back());
    save_session_now();
}

}  // namespace tf

#include "app/actions/session.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/model/app_state.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

std::optional<HttpMethod> method_from_text(std::string_view text) {
    static constexpr std::string_view NAMES[] = {"Get",  "Post",    "Delete",  "Patch", "Put",
                                                 "Head", "Connect", "Options", "Trace"};
    const std::string p = to_pascal_case(text);
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
        if (p == NAMES[i]) return static_cast<HttpMethod>(i);
    }
    return std::nullopt;
}

Collection* find_collection_anywhere(Ulid id) {
    for (Workspace& w : state.records.workspaces) {
        for (auto& top : w.collections) {
            if (Collection* c = find_collection_by_id(top.get(), id)) return c;
        }
    }
    return nullptr;
}

void keep(const SessionTab& tab) {
    state.session.kept_tabs.push_back(tab);
}

}  // namespace

Session session_from_tabs() {
    Session s;
    std::vector<std::int64_t> position(state.tabs.size(), -1);
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const TabItem& tab = state.tabs[i];
        SessionTab st;
        switch (tab.kind) {
            case TabKind::Request: {
                const Request& r = *tab.request;
                st.content = marshal_request(r);  // the writer cannot fail on a record
                st.kind = "request";
                st.id = ulid_encode(r.id);
                if (r.collection) st.collection_id = ulid_encode(r.collection->id);
                st.modified = r.is_modified;
                st.baseline_hash = u128_to_hex(r.modification_hash);
                break;
            }
            case TabKind::Collection:
                st.kind = "collection";
                st.id = ulid_encode(tab.collection->id);
                break;
            case TabKind::Environment:
                st.kind = "environment";
                st.id = ulid_encode(tab.environment->id);
                break;
            case TabKind::None:
                break;
        }
        position[i] = static_cast<std::int64_t>(s.tabs.size());
        s.tabs.push_back(std::move(st));
    }
    const std::int64_t a = state.active_tab_index;
    if (a >= 0 && a < static_cast<std::int64_t>(position.size())) {
        s.active_tab_index = position[static_cast<std::size_t>(a)];
    }
    for (const void* payload : state.mru) {
        for (std::size_t i = 0; i < state.tabs.size(); ++i) {
            if (state.tabs[i].payload() != payload) continue;
            if (position[i] >= 0) s.mru.push_back(position[i]);
            break;
        }
    }
    for (const SessionTab& kept : state.session.kept_tabs) s.tabs.push_back(kept);
    return s;
}

void persist_session() {
    if (state.config.active_instance) return;
    if (!ensure_store_open()) return;
    // A run that could not load the store works on an in-memory stand-in and must not
    // replace what the store holds.
    if (!state.records.store_loaded) return;
    const std::string document = session_to_json(session_from_tabs());
    if (!state.records.store.get()) {
        log(LogLevel::Error, "Failed to persist session");
        return;
    }
    if (state.session.unreadable_document) {
        const std::string key =
            std::string(SESSION_UNREADABLE_KEY_PREFIX) + ulid_encode(ulid_generate());
        const Result_Code rc =
            store_set_meta(state.records.store.get(), key, *state.session.unreadable_document);
        if (rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to keep the unreadable session under %q: %v", key, rc);
            log(LogLevel::Error, "Failed to persist session");
            return;
        }
        logf(LogLevel::Warning, "Kept the unreadable session document under meta key %q", key);
        state.session.unreadable_document.reset();
    }
    const Result_Code rc = store_save_session(state.records.store.get(), document);
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to save session: %v", rc);
        log(LogLevel::Error, "Failed to persist session");
    }
}

bool restore_environment_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    if (id.is_zero()) return false;
    for (Workspace& w : state.records.workspaces) {
        for (auto& e : w.environments) {
            if (e->id != id) continue;
            TabItem item;
            item.kind = TabKind::Environment;
            item.environment = e.get();
            state.tabs.push_back(std::move(item));
            return true;
        }
    }
    return false;
}

bool restore_collection_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    if (id.is_zero()) return false;
    Collection* c = find_collection_anywhere(id);
    if (!c) return false;
    TabItem item;
    item.kind = TabKind::Collection;
    item.collection = c;
    state.tabs.push_back(std::move(item));
    return true;
}

bool restore_request_tab(const SessionTab& tab) {
    if (tab.content.empty()) return false;
    JsonValue doc;
    JsonError err;
    if (!json_parse(tab.content, doc, err)) {
        log(LogLevel::Error, "Failed to parse session request content:", err.message());
        keep(tab);
        return false;
    }
    if (!doc.is_object()) {
        keep(tab);
        return false;
    }
    Collection* collection = nullptr;
    if (const Ulid cid = ulid_decode(tab.collection_id); !cid.is_zero()) {
        collection = find_collection_anywhere(cid);
    }
    std::string error;
    Request read;
    if (!get_request(doc, collection, read, error)) {
        log(LogLevel::Error, "Failed to read session request:", error);
        keep(tab);
        return false;
    }

    new_request_tab(false);
    Request& r = *state.tabs.back().request;
    copy_request_data(r, read);
    if (const JsonValue* v = doc.find("name"); v && v->is_string()) r.name = v->string;
    if (const JsonValue* v = doc.find("method"); v && v->is_string()) {
        if (auto m = method_from_text(v->string)) r.method = *m;
    }
    // The stored path-parameter values are kept by name; their positions come from the URL.
    const JsonValue* url = doc.find("url");
    const std::string url_text = url && url->is_string() ? url->string : std::string();
    request_set_url_and_path_params(r, url_text);
    r.id = ulid_decode(tab.id);
    r.collection = collection;
    r.modification_hash = session_parse_baseline(tab.baseline_hash);
    r.is_modified = tab.modified;  // as stored; the next edit compares with the baseline
    return true;
}

void restore_session(const Session& session) {
    const std::size_t n = session.tabs.size();
    std::vector<const void*> restored(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        const SessionTab& t = session.tabs[i];
        bool appended = false;
        if (t.kind == "environment") {
            appended = restore_environment_tab(t);
        } else if (t.kind == "collection") {
            appended = restore_collection_tab(t);
        } else if (t.kind == "request") {
            appended = restore_request_tab(t);
        }
        if (appended) restored[i] = state.tabs.back().payload();
    }

    auto entry = [&](std::int64_t p) -> const void* {
        return (p >= 0 && p < static_cast<std::int64_t>(n)) ? restored[static_cast<std::size_t>(p)]
                                                            : nullptr;
    };
    auto index_of = [](const void* payload) -> std::int64_t {
        for (std::size_t i = 0; i < state.tabs.size(); ++i) {
            if (state.tabs[i].payload() == payload) return static_cast<std::int64_t>(i);
        }
        return -1;
    };

    state.active_tab_index = state.tabs.empty() ? -1 : 0;
    if (const void* a = entry(session.active_tab_index)) state.active_tab_index = index_of(a);

    state.mru.clear();
    for (std::int64_t m : session.mru) {
        if (const void* p = entry(m)) state.mru.push_back(p);
    }
    // Tabs missing from the stored order count as least recently used, a later one first.
    for (const TabItem& tab : state.tabs) {
        const void* p = tab.payload();
        if (std::find(state.mru.begin(), state.mru.end(), p) == state.mru.end()) {
            state.mru.insert(state.mru.begin(), p);
        }
    }
    state.shell.entering_tabs.clear();
}

void session_restore_at_startup() {
    session_reset_kept();
    if (!state.config.active_instance && state.records.store.get()) {
        if (std::optional<std::string> text = store_load_session(state.records.store.get())) {
            Session session;
            std::string error;
            if (session_from_json(*text, session, error)) {
                restore_session(session);
            } else {
                log(LogLevel::Error, "Failed to unmarshal session:", error);
                state.session.unreadable_document = std::move(*text);
            }
        }
    }
    session_save_arm();
}

void session_reset_kept() {
    state.session.kept_tabs.clear();
    state.session.unreadable_document.reset();
}

}  // namespace tf

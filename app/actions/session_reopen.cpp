// Reopening the tabs a session holds: request tabs from their stored contents (read on any
// thread), collection and environment tabs, the active tab and the order of use.
#include "app/actions/session_reopen.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_document.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/model/url.h"
#include "app/store/session.h"
#include "base/background_release.h"
#include "base/json.h"
#include "base/large_pages.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

constexpr std::string_view METHOD_NAMES[] = {"Get",  "Post",    "Delete",  "Patch", "Put",
                                             "Head", "Connect", "Options", "Trace"};

std::optional<HttpMethod> method_from_text(std::string_view text) {
    const std::string p = to_pascal_case(text);
    for (std::size_t i = 0; i < std::size(METHOD_NAMES); ++i) {
        if (p == METHOD_NAMES[i]) return static_cast<HttpMethod>(i);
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

Environment* find_environment_anywhere(Ulid id) {
    for (Workspace& w : state.records.workspaces) {
        for (auto& e : w.environments) {
            if (e->id == id) return e.get();
        }
    }
    return nullptr;
}

void keep(const SessionTab& tab) {
    state.session.kept_tabs.push_back(tab);
}

// Tabs reopened since the last look whose stored request is gone (restore_request_tab): the
// session's next save says so, so that a later start shows them unsaved too.
int g_restored_stored_nowhere = 0;

// The serial of the first open tab that shows `tab`'s record: a document that lists one
// collection or environment twice opens two tabs of it, and its stored order names the first.
std::int64_t first_tab_showing(const TabItem& tab) {
    const std::int64_t i = find_tab_by_payload(tab.payload());
    return i >= 0 ? state.tabs[static_cast<std::size_t>(i)].serial : tab.serial;
}

}  // namespace

ForgetKnownHashes::~ForgetKnownHashes() {
    state.session.known_hashes.clear();
}

int session_take_restored_stored_nowhere() {
    return std::exchange(g_restored_stored_nowhere, 0);
}

bool restore_environment_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    if (id.is_zero()) return false;
    Environment* e = find_environment_anywhere(id);
    if (!e) return false;
    TabItem item;
    item.kind = TabKind::Environment;
    item.environment = e;
    state.tabs.push_back(std::move(item));
    return true;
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

SessionRequestRead session_read_request_tab(const SessionTab& tab) {
    SessionRequestRead out;
    if (tab.content.empty()) return out;
    JsonValue doc;
    JsonError err;
    if (!json_parse(tab.content, doc, err)) {
        log(LogLevel::Error, "Failed to parse session request content:", err.message());
        out.keep = true;
        return out;
    }
    if (!doc.is_object()) {
        out.keep = true;
        return out;
    }
    // The collection is found when the tab is opened, on the main thread.
    Request& r = out.request;
    std::string error;
    if (!get_request(doc, nullptr, r, error)) {
        log(LogLevel::Error, "Failed to read session request:", error);
        out.keep = true;
        return out;
    }
    if (const JsonValue* v = doc.find("name"); v && v->is_string()) r.name = v->string;
    if (const JsonValue* v = doc.find("method"); v && v->is_string()) {
        if (const std::optional<HttpMethod> m = method_from_text(v->string)) r.method = *m;
    }
    // The stored path-parameter values are kept by name; their positions come from the URL.
    std::string url;
    if (const JsonValue* v = doc.find("url"); v && v->is_string()) url = v->string;
    request_set_url_and_path_params(r, url);
    r.id = ulid_decode(tab.id);
    r.modification_hash = session_parse_baseline(tab.baseline_hash);
    r.is_modified = tab.modified;  // as stored; the next edit compares with the baseline
    // The body the tab edits has room to type into, in large pages.
    reserve_in_large_pages(r.body.text, text_edit_capacity(r.body.text.size()));
    // Its line index too, for the editor that shows it (tagged anew when the tab takes it).
    body_index_ahead(r.body);
    // Earlier versions stored tabs whose URL and query rows disagree: the tab shows the URL
    // it sends, as a tab opened from the store does. Aligning is no edit: a tab that matched
    // its baseline still does.
    const u128 as_stored = hash_request(r);
    align_url_and_query_rows(r);
    out.hash = hash_request(r);
    if (out.hash != as_stored && r.modification_hash == as_stored) r.modification_hash = out.hash;
    out.shared_body = shared_text_copy(r.body.text);
    out.form_values = shared_form_values(r.body);
    // Until the request changes, saves write back the content it was read from; an aligned
    // request is written anew.
    if (out.hash == as_stored) {
        out.stored = std::make_shared<SessionContent>();
        out.stored->json = tab.content;
        out.stored->written = true;
        // Its row stays in the store while the request is unchanged (an older build's
        // document has none: the first save writes one).
        out.stored->key = tab.content_key;
    }
    out.read = true;
    return out;
}

namespace {

// The collection that holds the request of the stored `tab` now; `stored_nowhere`: the tab
// was saved into a collection, but its request is stored nowhere now (its row was on a
// damaged page that the start's rebuild left out), and the tab holds the only copy.
Collection* collection_of_stored_tab(const SessionTab& tab, bool& stored_nowhere) {
    stored_nowhere = false;
    const Ulid cid = ulid_decode(tab.collection_id);
    if (cid.is_zero()) return nullptr;
    Collection* collection = find_collection_anywhere(cid);
    const Ulid id = ulid_decode(tab.id);
    if (collection && find_request_in(*collection, id)) return collection;
    // Moved to another collection after the session was last written.
    const Request* stored = find_request_anywhere(id);
    stored_nowhere = !stored;
    return stored ? stored->collection : nullptr;
}

// Puts the request `read` made of the stored `tab` into `r`, the request of tab `serial`, in
// the collection that holds it now.
void take_read(const SessionTab& tab, SessionRequestRead read, std::int64_t serial, Request& r) {
    bool stored_nowhere = false;
    Collection* collection = collection_of_stored_tab(tab, stored_nowhere);
    const float height = r.height;
    // The request was made whole off the frame: nothing here copies or hashes its body.
    Request made = std::move(read.request);
    r = std::move(made);
    r.height = height;
    r.collection = collection;
    if (stored_nowhere) {
        // As for a request deleted while its tab is open: unsaved, so that closing it asks
        // and a save puts it in a collection again.
        r.modification_hash = 0;
        r.is_modified = true;
        ++g_restored_stored_nowhere;
    }
    body_text_replaced(r.body);
    r.body.line_index.version = r.body.text_version;
    tab_body_text_set(serial, std::move(read.shared_body), r, read.hash);
    tab_form_values_set(serial, std::move(read.form_values), r);
    state.session.known_hashes.emplace_back(serial, read.hash);
    if (read.stored) {
        state.session.written.contents[serial] =
            SessionContentCache{read.hash, content_extras(r), std::move(read.stored)};
    }
}

}  // namespace

bool restore_request_tab(const SessionTab& tab, SessionRequestRead read) {
    if (!read.read) {
        if (read.keep) keep(tab);
        return false;
    }
    new_request_tab();
    const std::int64_t serial = state.tabs.back().serial;
    take_read(tab, std::move(read), serial, *state.tabs.back().request);
    return true;
}

bool restore_request_tab(const SessionTab& tab) {
    const ForgetKnownHashes forget;
    return restore_request_tab(tab, session_read_request_tab(tab));
}

std::string_view session_method_name(HttpMethod method) {
    const auto i = static_cast<std::size_t>(method);
    return i < std::size(METHOD_NAMES) ? METHOD_NAMES[i] : METHOD_NAMES[0];
}

bool restore_opening_request_tab(const SessionTab& tab) {
    const Ulid id = ulid_decode(tab.id);
    Request& r = new_request_tab();
    r.id = id;
    bool stored_nowhere = false;
    r.collection = collection_of_stored_tab(tab, stored_nowhere);
    if (tab.name) {
        r.name = *tab.name;
        r.method = method_from_text(tab.method).value_or(HttpMethod::Get);
    } else if (const Request* stored = id.is_zero() ? nullptr : find_request_anywhere(id)) {
        // A document of an older build names neither: the stored request's, until its
        // content says.
        r.name = stored->name;
        r.method = stored->method;
    }
    r.modification_hash = session_parse_baseline(tab.baseline_hash);
    r.is_modified = tab.modified;
    r.content_loading = true;
    state.session.opening.emplace_back(state.tabs.back().serial, tab);
    return true;
}

const SessionTab* session_opening_entry(std::int64_t serial) {
    for (const auto& [s, tab] : state.session.opening) {
        if (s == serial) return &tab;
    }
    return nullptr;
}

bool session_fill_opening_tab(std::int64_t serial, SessionRequestRead read) {
    auto it = std::find_if(state.session.opening.begin(), state.session.opening.end(),
                           [serial](const auto& e) { return e.first == serial; });
    if (it == state.session.opening.end()) {
        const std::uint64_t bytes = read.request.body.text.capacity();
        release_in_background_value(std::move(read), bytes);
        return false;
    }
    const SessionTab tab = std::move(it->second);
    state.session.opening.erase(it);
    const std::int64_t index = find_tab_by_serial(serial);
    Request* shown = request_of_tab(serial);
    if (index < 0 || !shown) return false;
    if (!read.read) {
        // It cannot be reopened: the tab goes, as a tab that failed at the start does, and
        // an entry that must be kept is written back with every save.
        if (read.keep) keep(tab);
        const std::int64_t active_serial =
            state.active_tab_index >= 0 &&
                    state.active_tab_index < static_cast<std::int64_t>(state.tabs.size())
                ? state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial
                : 0;
        remove_tab(index);
        state.active_tab_index = find_tab_by_serial(active_serial);
        if (state.active_tab_index < 0 && !state.tabs.empty()) state.active_tab_index = 0;
        return false;
    }
    take_read(tab, std::move(read), serial, *shown);
    return true;
}

void restore_session(const Session& session) {
    const ForgetKnownHashes forget;
    restore_session(session, {});
}

std::size_t restore_session(const Session& session, std::vector<SessionRequestRead> reads) {
    return restore_session_tabs(session, [&](std::size_t i, const SessionTab& t) {
        SessionRequestRead read =
            i < reads.size() ? std::move(reads[i]) : session_read_request_tab(t);
        return restore_request_tab(t, std::move(read));
    });
}

std::size_t restore_session_tabs(
    const Session& session, const std::function<bool(std::size_t, const SessionTab&)>& request) {
    // Tabs open before the stored ones arrive (before a store that opened late) stay where
    // they are, the active one stays active and they are the most recent ones.
    const std::size_t open = state.tabs.size();
    std::int64_t open_active = 0;
    if (state.active_tab_index >= 0 && state.active_tab_index < static_cast<std::int64_t>(open))
        open_active = state.tabs[static_cast<std::size_t>(state.active_tab_index)].serial;
    std::vector<std::int64_t> open_mru = std::move(state.mru);

    const std::size_t n = session.tabs.size();
    std::vector<std::int64_t> restored(n, 0);  // tab serials
    for (std::size_t i = 0; i < n; ++i) {
        const SessionTab& t = session.tabs[i];
        bool appended = false;
        if (t.kind == "environment") {
            appended = restore_environment_tab(t);
        } else if (t.kind == "collection") {
            appended = restore_collection_tab(t);
        } else if (t.kind == "request") {
            appended = request(i, t);
        }
        if (appended) restored[i] = first_tab_showing(state.tabs.back());
    }

    auto entry = [&](std::int64_t p) -> std::int64_t {
        return (p >= 0 && p < static_cast<std::int64_t>(n)) ? restored[static_cast<std::size_t>(p)]
                                                            : 0;
    };

    state.active_tab_index = state.tabs.empty() ? -1 : 0;
    if (open_active != 0) {
        state.active_tab_index = find_tab_by_serial(open_active);
    } else if (const std::int64_t a = entry(session.active_tab_index)) {
        state.active_tab_index = find_tab_by_serial(a);
    }

    state.mru.clear();
    for (std::int64_t m : session.mru) {
        if (const std::int64_t serial = entry(m)) state.mru.push_back(serial);
    }
    // Tabs missing from the stored order count as least recently used, a later one first.
    for (const TabItem& tab : state.tabs) {
        const std::int64_t serial = first_tab_showing(tab);
        if (std::find(state.mru.begin(), state.mru.end(), serial) == state.mru.end() &&
            std::find(open_mru.begin(), open_mru.end(), serial) == open_mru.end()) {
            state.mru.insert(state.mru.begin(), serial);
        }
    }
    // The open tabs were used last.
    for (const std::int64_t serial : open_mru) {
        if (find_tab_by_serial(serial) < 0) continue;
        std::erase(state.mru, serial);
        state.mru.push_back(serial);
    }
    state.tabs_opened.clear();
    return static_cast<std::size_t>(
        std::count_if(restored.begin(), restored.end(), [](std::int64_t s) { return s != 0; }));
}

}  // namespace tf

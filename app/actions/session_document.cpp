// The document of the open tabs: what the session holds of each tab, and the signature
// that tells whether the tabs changed since the store last took them.
#include "app/actions/session_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_reopen.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/model/hash.h"
#include "app/store/session.h"
#include "base/text.h"

namespace tf {

// Joins the ids with separators that keep the lists apart: the request's id, '/', its collection's
// id if it has one, then '/' and comma-ended row ids for each of the three lists. Query rows 4 and
// 7, no headers and body row 9 give "<id>/<collection>/4,7,//9,". An empty list still leaves its
// '/', so a row id moving from one list to another changes the text.
std::string content_extras(const Request& r) {
    std::string x = ulid_encode(r.id);
    x += '/';
    if (r.collection) x += ulid_encode(r.collection->id);
    auto ids = [&x](const auto& rows) {
        x += '/';
        for (const auto& row : rows) {
            x += std::to_string(row.id);
            x += ',';
        }
    };
    ids(r.query_params);
    ids(r.headers);
    ids(r.body.structured);
    return x;
}

// Fills `tabs`, `requests` and `serials` in step, one push to each per entry, because
// session_signature reads all three by the same index. The request pointers are borrowed from the
// open tabs, so the skeleton must not outlive them or be used after they change.
SessionSkeleton session_skeleton() {
    // The tabs' modified marks as they are, not as an edit left them a few frames ago.
    request_modified_checks_finish();
    SessionSkeleton k;
    Session& s = k.session;
    std::vector<std::int64_t> position(state.tabs.size(), -1);
    for (std::size_t i = 0; i < state.tabs.size(); ++i) {
        const TabItem& tab = state.tabs[i];
        SessionTab st;
        const Request* request = nullptr;
        switch (tab.kind) {
            case TabKind::Request: {
                // Still opening: the entry as it was read, its content row named again.
                if (const SessionTab* opening = session_opening_entry(tab.serial)) {
                    // `request` stays null here, so the signature is taken from the entry's stored
                    // content key and text and not from the tab's request.
                    st = *opening;
                    break;
                }
                const Request& r = *tab.request;
                request = &r;
                st.kind = "request";
                st.id = ulid_encode(r.id);
                if (r.collection) st.collection_id = ulid_encode(r.collection->id);
                st.modified = r.is_modified;
                st.baseline_hash = u128_to_hex(r.modification_hash);
                st.name = r.name;
                st.method = session_method_name(r.method);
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
        k.requests.push_back(request);
        k.serials.push_back(tab.serial);
    }
    const std::int64_t a = state.active_tab_index;
    // An index outside the open tabs, such as -1, leaves the active index at the Session's
    // default.
    if (a >= 0 && a < static_cast<std::int64_t>(position.size())) {
        s.active_tab_index = position[static_cast<std::size_t>(a)];
    }
    // The order is held by tab serial but stored by position in the document: with open serials
    // 11, 12, 13, an order of 13, 11 becomes 2, 0. A serial that matches no open tab is dropped.
    for (const std::int64_t serial : state.mru) {
        for (std::size_t i = 0; i < state.tabs.size(); ++i) {
            if (state.tabs[i].serial != serial) continue;
            if (position[i] >= 0) s.mru.push_back(position[i]);
            break;
        }
    }
    // Kept entries go last so that the positions worked out above still point at the open tabs.
    // Their null request and serial 0 make the signature use their stored content.
    for (const SessionTab& kept : state.session.kept_tabs) {
        s.tabs.push_back(kept);
        k.requests.push_back(nullptr);
        k.serials.push_back(0);
    }
    return k;
}

namespace {

// The hash of tab `serial`'s request when it was just computed elsewhere.
std::optional<u128> known_hash_of(std::int64_t serial) {
    // 0 is the serial given to kept entries, which have no open tab to look up.
    if (serial == 0) return std::nullopt;
    for (const auto& [tab, hash] : state.session.known_hashes) {
        if (tab == serial) return hash;
    }
    return std::nullopt;
}

}  // namespace

// Builds one line per entry, in document order, and overwrites `hashes` and `extras` with one slot
// per entry; entries without a request keep 0 and an empty string. The active tab and the
// most-recently-used order are left out, so switching tabs alone does not change the result.
std::string session_signature(const SessionSkeleton& k, std::vector<u128>& hashes,
                              std::vector<std::string>& extras) {
    std::string sig;
    hashes.assign(k.session.tabs.size(), 0);
    extras.assign(k.session.tabs.size(), std::string());
    for (std::size_t i = 0; i < k.session.tabs.size(); ++i) {
        const SessionTab& t = k.session.tabs[i];
        sig += t.kind + '|' + t.id + '|' + t.collection_id + (t.modified ? "|1|" : "|0|") +
               t.baseline_hash + '|' + (t.name ? *t.name + '|' + t.method : std::string()) + '|';
        if (const Request* r = k.requests[i]) {
            std::optional<u128> known = known_hash_of(k.serials[i]);
            // A large body's hash made over frames after its last edit is not made again.
            if (!known) known = tab_body_known_hash(k.serials[i], *r);
            // The full hash walks the request, so it is the last resort after both lookups.
            hashes[i] = known ? *known : hash_request(*r);
            extras[i] = content_extras(*r);
            sig += u128_to_hex(hashes[i]) + '|' + extras[i];
        } else {
            // Hashing the stored text keeps the line short however large the content is.
            sig += t.content_key + '|' + u128_to_hex(hash_text(t.content));
        }
        sig += '\n';
    }
    return sig;
}

std::string generation_of(std::string_view signature) {
    return hash_to_text(hash_text(signature));
}

// Builds the whole skeleton afresh and drops the per-tab hashes and extras, which only matter to a
// caller that writes the contents.
std::string session_tabs_signature() {
    SessionSkeleton k = session_skeleton();
    std::vector<u128> hashes;
    std::vector<std::string> extras;
    return session_signature(k, hashes, extras);
}

bool session_tabs_changed() {
    const SessionWriteMemo& memo = state.session.written;
    // With a store_serial of 0 there is no written signature to compare with, so the armed one
    // serves as the reference.
    return session_tabs_signature() !=
           (memo.store_serial != 0 ? memo.tabs_signature : state.session.armed_signature);
}

}  // namespace tf

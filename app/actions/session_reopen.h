// Reopening the tabs a session holds: request tabs from their stored contents (read on any
// thread), collection and environment tabs, the active tab and the order of use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"
#include "app/model/request_copy.h"
#include "app/model/session_tab.h"
#include "app/store/session.h"

namespace tf {

struct SessionContent;

// A request tab's stored content read into the request its tab shows (any thread: it
// touches nothing but its argument and the log), so that reopening the tab copies and hashes
// no body on the frame's thread. `keep`: the content could not be read, and the entry is kept.
struct SessionRequestRead {
    bool read = false;
    bool keep = false;
    // The tab's request, its body with room to type into; without its collection, which the
    // tab gives.
    Request request;
    // The copy of its body text that the tab's saves share (app/actions/tab_body_texts).
    std::shared_ptr<const std::string> shared_body;
    // Copies of its large form values that the tab's saves and sends share.
    SharedFormValues form_values;
    u128 hash = 0;  // of `request` as it is
    // The stored content as the next save writes it back while the request is unchanged.
    std::shared_ptr<SessionContent> stored;
};
SessionRequestRead session_read_request_tab(const SessionTab& tab);

// Reopens the tabs of `session`, the active tab and the MRU order; `reads[i]`, when given,
// is the request of tabs[i] read beforehand. Tabs already open (before a store that opened
// late) stay first, the active one stays active and they count as the most recent. The
// second form tells how many of the stored tabs were reopened.
void restore_session(const Session& session);
std::size_t restore_session(const Session& session, std::vector<SessionRequestRead> reads);
// Each appends one tab to state.tabs and returns true, or appends nothing.
bool restore_request_tab(const SessionTab& tab);
bool restore_request_tab(const SessionTab& tab, SessionRequestRead read);
bool restore_collection_tab(const SessionTab& tab);
bool restore_environment_tab(const SessionTab& tab);

// The same reopening, each request tab made by `request` (its position in session.tabs and its
// entry; true when it appended a tab).
std::size_t restore_session_tabs(
    const Session& session, const std::function<bool(std::size_t, const SessionTab&)>& request);

// A request tab whose content is read off the frame: appended at once, marked
// `content_loading` ("Opening request…"), with the name, method, marks and baseline its entry
// holds; until it is filled its saves write the entry as it was read (its content row stays).
bool restore_opening_request_tab(const SessionTab& tab);
// The stored entry of tab `serial` while it is still opening; null for any other tab.
const SessionTab* session_opening_entry(std::int64_t serial);
// Fills the opening tab `serial` with its content read; a content that could not be read
// takes the tab away (keeping its entry when `read.keep`). False when nothing was filled (the
// tab was closed meanwhile, or could not be read).
bool session_fill_opening_tab(std::int64_t serial, SessionRequestRead read);
// The method's name as the document holds it ("Get", "Post", ...).
std::string_view session_method_name(HttpMethod method);
// For the session's own files (app/actions/session_startup):

// How many reopened tabs showed a stored request that is gone since the last call
// (restore_request_tab), forgotten by the call: the session's next save says so, so that a
// later start shows them unsaved too.
int session_take_restored_stored_nowhere();

// The hashes the reads computed hold only until the restore's own saves and signatures are
// made: the next edit changes the requests.
struct ForgetKnownHashes {
    ForgetKnownHashes() = default;
    ForgetKnownHashes(const ForgetKnownHashes&) = delete;
    ForgetKnownHashes& operator=(const ForgetKnownHashes&) = delete;
    ~ForgetKnownHashes();
};

}  // namespace tf

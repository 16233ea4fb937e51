// Reopening the tabs a session holds: request tabs from their stored contents (read on any
// thread), collection and environment tabs, the active tab and the order of use.
#pragma once

#include <cstddef>
#include <memory>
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
// is the request of tabs[i] read beforehand.
void restore_session(const Session& session);
void restore_session(const Session& session, std::vector<SessionRequestRead> reads);
// Each appends one tab to state.tabs and returns true, or appends nothing.
bool restore_request_tab(const SessionTab& tab);
bool restore_request_tab(const SessionTab& tab, SessionRequestRead read);
bool restore_collection_tab(const SessionTab& tab);
bool restore_environment_tab(const SessionTab& tab);

// For the session's own files (app/actions/session_startup):

// How many reopened tabs showed a stored request that is gone since the last call
// (restore_request_tab), forgotten by the call: the session's next save says so, so that a
// later start shows them unsaved too.
int session_take_restored_stored_nowhere();

// restore_session, which also tells how many of the stored tabs were reopened (a stored tab
// merged into an open tab of its record counts).
std::size_t restore_session_merging(const Session& session, std::vector<SessionRequestRead> reads);

// The hashes the reads computed hold only until the restore's own saves and signatures are
// made: the next edit changes the requests.
struct ForgetKnownHashes {
    ForgetKnownHashes() = default;
    ForgetKnownHashes(const ForgetKnownHashes&) = delete;
    ForgetKnownHashes& operator=(const ForgetKnownHashes&) = delete;
    ~ForgetKnownHashes();
};

}  // namespace tf

// What the files of the session share (app/actions/session_document, session_save,
// session_reopen, session_startup); nothing outside them includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session.h"
#include "app/model/records.h"
#include "app/store/session.h"

namespace tf {

// ---- The document of the open tabs (session_document) ----

// The ids a request's document holds but its hash leaves out.
std::string content_extras(const Request& r);

// The open tabs as the session holds them, the request tabs' contents not yet written
// (`requests[i]` is the request of tabs[i], or null; `serials[i]` its tab's serial, or 0),
// then the entries kept from the restore.
struct SessionSkeleton {
    Session session;
    std::vector<const Request*> requests;
    std::vector<std::int64_t> serials;
};
SessionSkeleton session_skeleton();

// Everything of the tabs that the document holds, in a few bytes per tab: the request
// contents by their hash and ids. Equal signatures give equal tab texts.
std::string session_signature(const SessionSkeleton& k, std::vector<u128>& hashes,
                              std::vector<std::string>& extras);
std::string generation_of(std::string_view signature);

// Whether the tabs differ from what the store holds as far as this run knows (the restored
// document, or the last save): their kinds, records, contents and marks, not their order.
std::string session_tabs_signature();
bool session_tabs_changed();

// ---- Reopening tabs (session_reopen) ----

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
    ~ForgetKnownHashes() { state.session.known_hashes.clear(); }
};

}  // namespace tf

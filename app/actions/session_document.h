// The session of open tabs: written whenever the tabs change shape, shortly after edits and
// at shutdown (app/actions/session_save), and read once at start-up to reopen the tabs
// (app/actions/session_startup, app/actions/session_reopen): request tabs with their unsaved
// edits and baseline, collection and environment tabs, the active tab and the
// most-recently-used order. Its stored form is app/store/session.
//
// Nothing stored is lost to a bad read: a document that cannot be read is kept under
// "session.unreadable.<ULID>" at start-up (or, when the store cannot take it then, before the
// first new document replaces it), and a request tab that cannot be reopened keeps its
// entry, written back with every later save.
//
// This file: what the document holds of each open tab, and the signature that tells whether
// the tabs changed since the store last took them (for the session's own files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"
#include "app/store/session.h"

namespace tf {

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

}  // namespace tf

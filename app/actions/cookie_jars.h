// The cookie jar of each workspace, kept in step with the store: made and loaded on first
// use, persisted when a transfer marked it dirty (and again, until a write commits, when one
// failed), emptied and forgotten with its workspace.
//
// Threads: the main thread alone creates, lists, rebuilds, persists and destroys jars; the
// poll thread only sets a jar's `dirty` flag (app/http).
#pragma once

#include <string_view>

#include "app/http/cookies.h"
#include "app/model/records.h"

namespace tf {

// The workspace's jar from state.cookie_jars, created and loaded from the store on first use;
// nullptr (logged) when libcurl cannot make one, and the next call tries again.
CookieJar* cookie_jar_for_workspace(const Workspace& workspace);

// Adds the workspace's stored cookies to the jar. When the store cannot be opened or the
// query fails, the jar is marked load_failed and stays empty.
void cookie_jar_load(CookieJar* jar);

// Replaces the workspace's stored cookies by the jar's, in one transaction (rolled back on
// any failure), written off the frame's thread (app/actions/store_writer). Does nothing for a jar
// whose load failed, or when the store cannot be opened or was not loaded in this run. A write that
// fails (the transaction, or libcurl's list that cannot be read) leaves the jar dirty, is told (the
// save health) and is tried again until one commits (app/actions/save_retry).
void cookie_jar_persist(CookieJar* jar);

// The write of the jar of `workspace_id` ended (app/actions/store_writer): a failure keeps the
// jar dirty. Then, once for the writes that ended together, cookie_jar_writes_ended tells
// whether one failed; the cookies count as stored again once no jar's last write failed.
void cookie_jar_write_ended(Ulid workspace_id, bool ok);
void cookie_jar_writes_ended(bool failed, std::string_view reason);

// Once per frame on the main thread: persists every jar whose dirty flag was set, clearing it
// when its write commits. After a failed write, nothing until the next try is due.
void cookie_jars_persist_dirty();
// The same, also while a failed write waits for its next try (that try itself).
void cookie_jars_persist_dirty_now();

// The workspace is being deleted: its stored cookies are deleted and its jar emptied and
// taken out of state.cookie_jars (kept aside, never persisted, until cookie_jars_destroy,
// since a running transfer may still use it).
void cookie_jar_delete_workspace(Ulid workspace_id);

// Shutdown: persists the dirty jars (a last try, due or not), then frees every jar and empties
// state.cookie_jars. Call after the poll thread has ended: no transfer may still be attached to a
// share.
void cookie_jars_destroy();

}  // namespace tf

#include "app/actions/cookie_jars.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/store/cookie_store.h"
#include "app/store/repository.h"
#include "base/log.h"

namespace tf {

CookieJar* cookie_jar_for_workspace(const Workspace& workspace) {
    if (auto it = state.cookie_jars.find(workspace.id); it != state.cookie_jars.end()) {
        return it->second.get();
    }
    std::shared_ptr<CookieJar> jar = cookie_jar_create(workspace.id);
    if (!jar) return nullptr;
    CookieJar* raw = jar.get();
    state.cookie_jars.emplace(workspace.id, std::move(jar));
    cookie_jar_load(raw);
    return raw;
}

void cookie_jar_load(CookieJar* jar) {
    if (!jar || !jar->io) return;
    if (!ensure_store_open()) {
        // Cookies that were never read must never be overwritten by this jar.
        jar->load_failed = true;
        return;
    }
    std::vector<std::string> lines;
    Result_Code rc = store_load_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
    // Damaged pages: a new store holds the rows that still read.
    if (rc != Result_Code::Ok && store_failure_was_damage(rc, state.records.store_serial))
        rc = store_load_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query cookies: %v", rc);
        jar->load_failed = true;
        return;
    }
    for (const std::string& line : lines) cookie_jar_add_line(jar, line);
}

namespace {

// Whether the store refuses the jars' writes now. When it does, the refusal is told once for
// the jars given (those with changes to write; save_refused): while a rebuild waits they stay
// dirty and are written by a later try; otherwise their changes are not written in this run.
bool jars_refused(const std::vector<CookieJar*>& jars) {
    const StoreGate gate = store_save_gate();
    if (gate == StoreGate::Open) return false;
    if (!jars.empty() && save_refused(SaveTarget::Cookies, gate)) {
        for (CookieJar* jar : jars) {
            jar->persist_failed = true;
            jar->dirty.store(true);
        }
    }
    return true;
}

// Whether the jar is ever written: one never read must not be written over its stored
// cookies.
bool jar_writable(const CookieJar* jar) {
    return jar && jar->io && !jar->load_failed;
}

// Hands the jar's cookies over to be written over its stored ones (app/actions/store_writer,
// off the frame's thread: the store may be held by an import for a long while). False, with
// why in `reason`, when the cookies could not even be listed; the write's own outcome comes
// later (cookie_jar_write_ended).
bool write_jar(CookieJar* jar, std::string& reason) {
    if (!jar_writable(jar)) return true;
    const CookieListing listing = cookie_jar_cookies(jar);
    if (!listing.read) {
        reason = "the cookie list could not be read";
        return false;
    }
    auto lines = std::make_shared<std::vector<std::string>>();
    lines->reserve(listing.cookies.size());
    for (const Cookie& cookie : listing.cookies) lines->push_back(cookie_format_line(cookie));
    const Ulid id = jar->workspace_id;
    store_writer_post(
        {SaveTarget::Cookies, id,
         [id, lines](sqlite3* db) { return store_replace_cookie_lines(db, id, *lines); }, true});
    return true;
}

// Hands the jar's write over, and keeps it dirty when its cookies could not be listed, so
// that a later try writes it. False when that failed.
bool persist_one(CookieJar* jar, std::string& reason) {
    if (!jar) return true;
    if (!write_jar(jar, reason)) {
        jar->persist_failed = true;
        jar->dirty.store(true);
        return false;
    }
    return true;
}

// Tells how the jars' writes stand: a write that failed now is a failure (told, and tried
// again later); the cookies are stored again once no jar's last write failed. A write that
// worked while another jar still fails changes nothing.
void report_jars(bool failed_now, std::string_view reason) {
    // A run that saves nothing told it when it refused the writes (jars_refused).
    if (store_save_gate() == StoreGate::Damaged) return;
    if (failed_now) {
        save_outcome(SaveTarget::Cookies, false, reason);
        return;
    }
    for (const auto& [id, jar] : state.cookie_jars) {
        if (jar->persist_failed) return;
    }
    save_outcome(SaveTarget::Cookies, true);
}

// Persists every dirty jar, clearing its flag unless its write fails; tells the outcome when
// a jar was written or earlier writes had failed.
void persist_dirty_jars() {
    const StoreWriteRound round;  // the jars' outcomes are told together
    std::vector<CookieJar*> dirty;
    for (auto& [id, jar] : state.cookie_jars) {
        if (jar->dirty.exchange(false) && jar_writable(jar.get())) dirty.push_back(jar.get());
    }
    if (jars_refused(dirty)) return;
    bool failed = false;
    std::string reason;
    for (CookieJar* jar : dirty) {
        if (!persist_one(jar, reason)) failed = true;
    }
    if (failed) report_jars(true, reason);
}

}  // namespace

void cookie_jar_persist(CookieJar* jar) {
    if (!jar) return;
    // What the jar holds now is written whole: a mark from before is served by this write.
    jar->dirty.exchange(false);
    if (!jar_writable(jar) || jars_refused({jar})) return;
    std::string reason;
    if (!persist_one(jar, reason)) report_jars(true, reason);
}

void cookie_jar_write_ended(Ulid workspace_id, bool ok) {
    if (auto it = state.cookie_jars.find(workspace_id); it != state.cookie_jars.end()) {
        CookieJar* jar = it->second.get();
        jar->persist_failed = !ok;
        // Written again by the next try.
        if (!ok) jar->dirty.store(true);
    }
}

void cookie_jar_writes_ended(bool failed, std::string_view reason) {
    report_jars(failed, reason);
}

void cookie_jars_persist_dirty() {
    // After a failed write the jars wait for the next try (app/actions/save_retry).
    if (save_retry_waiting(SaveTarget::Cookies)) return;
    persist_dirty_jars();
}

void cookie_jars_persist_dirty_now() {
    persist_dirty_jars();
}

void cookie_jar_delete_workspace(Ulid workspace_id) {
    if (auto it = state.cookie_jars.find(workspace_id); it != state.cookie_jars.end()) {
        std::shared_ptr<CookieJar> jar = std::move(it->second);
        state.cookie_jars.erase(it);
        cookie_jar_clear_all(jar.get());
        // A transfer of the deleted workspace may still be attached to the share; the jar is
        // kept, out of the map and never persisted again, until the poll thread has ended.
        jar->load_failed = true;
        state.retired_cookie_jars.push_back(std::move(jar));
    }
    if (store_save_gate() == StoreGate::Open) {
        store_writer_post({SaveTarget::Cookies, workspace_id, [workspace_id](sqlite3* db) {
                               const Result_Code rc = store_delete_cookies(db, workspace_id);
                               if (rc != Result_Code::Ok) {
                                   logf(LogLevel::Error,
                                        "Failed to delete the cookies of a workspace: %v", rc);
                               }
                               return rc;
                           }});
    }
}

void cookie_jars_destroy() {
    // The last try, whenever the next one was due.
    persist_dirty_jars();
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
}

}  // namespace tf

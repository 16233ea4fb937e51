#include "app/actions/cookie_jars.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/actions/store_repair.h"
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
    if (rc != Result_Code::Ok && store_failure_was_damage(rc))
        rc = store_load_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
    if (rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query cookies: %v", rc);
        jar->load_failed = true;
        return;
    }
    for (const std::string& line : lines) cookie_jar_add_line(jar, line);
}

namespace {

// Writes the jar's cookies over its stored ones. False, with why in `reason`, when a write was
// due and did not commit; true when it committed or nothing was to be written.
bool write_jar(CookieJar* jar, std::string& reason) {
    if (!jar || !jar->io || jar->load_failed) return true;
    if (store_saves_nothing()) {
        // Told, but not tried again: no later try of this run can write it.
        store_tell_not_saved(SaveTarget::Cookies);
        return true;
    }
    if (state.records.store_damaged) {  // its rebuild waits
        reason = store_saves_nothing_reason();
        return false;
    }
    // A run that did not load the store (it works on a stand-in workspace) writes nothing:
    // the jar's changes are lost at exit (the run saves nothing).
    if (!state.records.store_loaded || !ensure_store_open()) {
        save_health_note_refused(SaveTarget::Cookies);
        return true;
    }
    const CookieListing listing = cookie_jar_cookies(jar);
    if (!listing.read) {
        reason = "the cookie list could not be read";
        return false;
    }
    std::vector<std::string> lines;
    lines.reserve(listing.cookies.size());
    for (const Cookie& cookie : listing.cookies) lines.push_back(cookie_format_line(cookie));
    Result_Code rc =
        store_replace_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
    if (rc != Result_Code::Ok && store_failure_was_damage(rc))
        rc = store_replace_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
    if (rc != Result_Code::Ok) {
        reason = sqlite3_errstr(static_cast<int>(rc));
        return false;
    }
    return true;
}

// Writes the jar and keeps it dirty when the write failed, so that a later try writes it.
// False when it failed.
bool persist_one(CookieJar* jar, std::string& reason) {
    if (!jar) return true;
    jar->persist_failed = !write_jar(jar, reason);
    if (jar->persist_failed) jar->dirty.store(true);
    return !jar->persist_failed;
}

// Tells how the jars' writes stand: a write that failed now is a failure (told, and tried
// again later); the cookies are stored again once no jar's last write failed. A write that
// worked while another jar still fails changes nothing.
void report_jars(bool failed_now, std::string_view reason) {
    // A run that saves nothing told it at the write (store_tell_not_saved).
    if (store_saves_nothing()) return;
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
    bool wrote = false;
    bool failed = false;
    std::string reason;
    for (auto& [id, jar] : state.cookie_jars) {
        if (!jar->dirty.exchange(false)) continue;
        wrote = true;
        if (!persist_one(jar.get(), reason)) failed = true;
    }
    if (wrote || save_retry_pending(SaveTarget::Cookies)) report_jars(failed, reason);
}

}  // namespace

void cookie_jar_persist(CookieJar* jar) {
    if (!jar) return;
    // What the jar holds now is written whole: a mark from before is served by this write.
    jar->dirty.exchange(false);
    std::string reason;
    const bool ok = persist_one(jar, reason);
    report_jars(!ok, reason);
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
    if (state.records.store_loaded && ensure_store_open()) {
        if (const Result_Code rc = store_delete_cookies(state.records.store.get(), workspace_id);
            rc != Result_Code::Ok) {
            logf(LogLevel::Error, "Failed to delete the cookies of a workspace: %v", rc);
        }
    }
}

void cookie_jars_destroy() {
    // The last try, whenever the next one was due.
    persist_dirty_jars();
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
}

}  // namespace tf

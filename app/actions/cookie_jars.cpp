#include "app/actions/cookie_jars.h"

#include "app/actions/app_state.h"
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
    if (const Result_Code rc =
            store_load_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
        rc != Result_Code::Ok) {
        logf(LogLevel::Error, "Failed to query cookies: %v", rc);
        jar->load_failed = true;
        return;
    }
    for (const std::string& line : lines) cookie_jar_add_line(jar, line);
}

void cookie_jar_persist(CookieJar* jar) {
    if (!jar || !jar->io || jar->load_failed) return;
    // A run that did not load the store (it works on a stand-in workspace) writes nothing.
    if (!state.records.store_loaded || !ensure_store_open()) return;
    const CookieListing listing = cookie_jar_cookies(jar);
    if (!listing.read) return;
    std::vector<std::string> lines;
    lines.reserve(listing.cookies.size());
    for (const Cookie& cookie : listing.cookies) lines.push_back(cookie_format_line(cookie));
    store_replace_cookie_lines(state.records.store.get(), jar->workspace_id, lines);
}

void cookie_jars_persist_dirty() {
    for (auto& [id, jar] : state.cookie_jars) {
        if (jar->dirty.exchange(false)) cookie_jar_persist(jar.get());
    }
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
    cookie_jars_persist_dirty();
    state.cookie_jars.clear();
    state.retired_cookie_jars.clear();
}

}  // namespace tf

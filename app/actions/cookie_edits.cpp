/*
 * Turns an edit from the cookie dialogs into a change of one jar, then hands that jar to
 * cookie_jar_persist. The jar is looked up before anything changes, so a bad index returns false
 * with jar and store untouched. True means the jar in memory was changed; the write ends later,
 * and its failure is told by the save health, not here.
 */
#include "app/actions/cookie_edits.h"

#include <optional>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"

namespace tf {

namespace {

CookieJar* jar_of(std::int64_t workspace_index) {
    // Both bounds are checked while the index is still signed: -1 cast to std::size_t would become
    // a huge position.
    if (workspace_index < 0 ||
        workspace_index >= static_cast<std::int64_t>(state.records.workspaces.size()))
        return nullptr;
    // A first use loads the stored cookies, so the whole-jar write that follows an edit keeps the
    // others.
    return cookie_jar_for_workspace(
        state.records.workspaces[static_cast<std::size_t>(workspace_index)]);
}

// The editor's cookie when Save can take it: its fields are valid and libcurl would keep it
// (one it throws away must not take the place of the cookie being edited).
std::optional<Cookie> savable_cookie(const CookieEditorState& editor) {
    std::optional<Cookie> cookie = cookie_editor_cookie(editor);
    if (cookie && !cookie_kept_by_jar(*cookie)) cookie.reset();
    return cookie;
}

}  // namespace

bool cookie_editor_can_save(const CookieEditorState& editor) {
    return savable_cookie(editor).has_value();
}

bool cookie_editor_save(CookieEditorState& editor, std::int64_t workspace_index) {
    const std::optional<Cookie> cookie = savable_cookie(editor);
    if (!cookie) return false;
    CookieJar* jar = jar_of(workspace_index);
    if (!jar) return false;
    std::vector<Cookie> remove;
    if (!editor.is_new) remove.push_back(editor.old_cookie);
    // Renaming cookie a to b removes both a and any b already there, then adds the edited one, so
    // no duplicate stays.
    remove.push_back(*cookie);
    cookie_jar_rebuild(jar, remove, &*cookie);
    cookie_jar_persist(jar);
    editor.old_cookie = Cookie{};
    return true;
}

bool cookie_manager_delete(std::int64_t workspace_index, const Cookie& cookie) {
    CookieJar* jar = jar_of(workspace_index);
    if (!jar) return false;
    cookie_jar_rebuild(jar, {cookie}, nullptr);
    cookie_jar_persist(jar);
    return true;
}

bool cookie_manager_clear_all(std::int64_t workspace_index) {
    CookieJar* jar = jar_of(workspace_index);
    if (!jar) return false;
    cookie_jar_clear_all(jar);
    cookie_jar_persist(jar);
    return true;
}

}  // namespace tf

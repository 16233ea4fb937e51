// The cookie dialogs' changes of a workspace's jar, each persisted at once: the editor's
// Save, the manager's Delete and Clear All. The workspace is given by its index in
// state.records.workspaces, as the dialogs hold it.
#pragma once

#include <cstdint>

#include "app/logic/cookie_editor_state.h"

namespace tf {

// Save: writes the editor's cookie into the jar (a new one replaces any cookie with its name,
// domain and path; an edited one also removes the cookie as it was) and persists the jar,
// then forgets the edited cookie. False, changing nothing, while the fields are not valid,
// when libcurl would not keep the cookie (cookie_kept_by_jar) or when the workspace or its
// jar is missing: the dialog then stays open.
bool cookie_editor_save(CookieEditorState& editor, std::int64_t workspace_index);

// Whether Save can take the editor's fields: they are valid and libcurl would keep the
// cookie. The dialog's Save button is enabled only then.
bool cookie_editor_can_save(const CookieEditorState& editor);

// Delete: removes the cookie with `cookie`'s name, domain and path and persists the jar.
bool cookie_manager_delete(std::int64_t workspace_index, const Cookie& cookie);

// Clear All: the jar forgets every cookie and the store keeps none of the workspace's.
bool cookie_manager_clear_all(std::int64_t workspace_index);

}  // namespace tf

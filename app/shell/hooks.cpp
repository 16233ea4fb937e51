/*
 * Connects the actions to the screens: builds a table of callbacks that drop the views' and
 * shell's state for freed records and show messages as error toasts, then installs it and reports
 * whether it is complete.
 */
#include "app/shell/hooks.h"

#include <string>

#include "app/shell/shell_state.h"
#include "app/views/ui_response_area.h"
#include "app/views/views_state.h"
#include "app/widgets/toast.h"
#include "base/log.h"

namespace tf {

ActionHooks shell_action_hooks() {
    ActionHooks h;
    h.tab_freed = [](std::int64_t serial) {
        response_views_free_owner(serial);
        shell_forget_tab(serial);
    };
    h.collection_freed = [](const Collection* collection) {
        views_forget_collection(collection);
        shell_forget_collection(collection);
    };
    h.environment_freed = views_forget_environment;
    h.tell = [](std::string_view message) { show_toast(ToastKind::Error, std::string(message)); };
    return h;
}

bool install_hooks(const ActionHooks& actions, std::string* error) {
    // The table is installed before it is checked, so it stays set even when false is returned.
    // Two gaps read "ActionHooks::tab_freed, ActionHooks::tell". `error` must not be null.
    set_action_hooks(actions);
    std::string missing;
    for (const std::string_view name : action_hooks_missing(actions)) {
        missing += (missing.empty() ? "ActionHooks::" : ", ActionHooks::") + std::string(name);
    }
    if (missing.empty()) return true;
    *error = "Cannot start: the shell installed no " + missing;
    logf(LogLevel::Fatal, "%v", *error);
    return false;
}

bool install_shell_hooks() {
    std::string error;
    return install_hooks(shell_action_hooks(), &error);
}

}  // namespace tf

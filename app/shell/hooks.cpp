#include "app/shell/hooks.h"

#include <utility>
#include <vector>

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
    return h;
}

ViewHooks shell_view_hooks() {
    ViewHooks h;
    h.show_error = [](std::string message) { show_toast(ToastKind::Error, std::move(message)); };
    h.show_success = [](std::string message) {
        show_toast(ToastKind::Success, std::move(message));
    };
    return h;
}

bool install_hooks(const ActionHooks& actions, const ViewHooks& views, std::string* error) {
    set_action_hooks(actions);
    set_view_hooks(views);
    std::string missing;
    for (const std::string_view name : action_hooks_missing(actions)) {
        missing += (missing.empty() ? "ActionHooks::" : ", ActionHooks::") + std::string(name);
    }
    for (const std::string_view name : view_hooks_missing(views)) {
        missing += (missing.empty() ? "ViewHooks::" : ", ViewHooks::") + std::string(name);
    }
    if (missing.empty()) return true;
    *error = "Cannot start: the shell installed no " + missing;
    logf(LogLevel::Fatal, "%v", *error);
    return false;
}

bool install_shell_hooks() {
    std::string error;
    return install_hooks(shell_action_hooks(), shell_view_hooks(), &error);
}

}  // namespace tf

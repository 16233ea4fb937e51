#include "app/actions/action_hooks.h"

namespace tf {

namespace {

ActionHooks g_hooks;

}  // namespace

void set_action_hooks(const ActionHooks& hooks) {
    g_hooks = hooks;
}

const ActionHooks& action_hooks() {
    return g_hooks;
}

void tell_user(std::string_view message) {
    if (g_hooks.tell) g_hooks.tell(message);
}

std::vector<std::string_view> action_hooks_missing(const ActionHooks& hooks) {
    // One line below per member: a member added without its line stops the build here.
    static_assert(sizeof(ActionHooks) == 4 * sizeof(void (*)()));
    std::vector<std::string_view> missing;
    if (!hooks.tab_freed) missing.push_back("tab_freed");
    if (!hooks.collection_freed) missing.push_back("collection_freed");
    if (!hooks.environment_freed) missing.push_back("environment_freed");
    if (!hooks.tell) missing.push_back("tell");
    return missing;
}

}  // namespace tf

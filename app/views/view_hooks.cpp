#include "app/views/view_hooks.h"

namespace tf {

namespace {

ViewHooks g_hooks;

}  // namespace

void set_view_hooks(const ViewHooks& hooks) {
    g_hooks = hooks;
}

const ViewHooks& view_hooks() {
    return g_hooks;
}

std::vector<std::string_view> view_hooks_missing(const ViewHooks& hooks) {
    // One line below per member: a member added without its line stops the build here.
    static_assert(sizeof(ViewHooks) == 2 * sizeof(void (*)()));
    std::vector<std::string_view> missing;
    if (!hooks.show_error) missing.push_back("show_error");
    if (!hooks.show_success) missing.push_back("show_success");
    return missing;
}

}  // namespace tf

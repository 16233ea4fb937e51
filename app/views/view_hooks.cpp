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
    static_assert(sizeof(ViewHooks) == 6 * sizeof(void (*)()));
    std::vector<std::string_view> missing;
    if (!hooks.show_error) missing.push_back("show_error");
    if (!hooks.show_success) missing.push_back("show_success");
    if (!hooks.import_collection) missing.push_back("import_collection");
    if (!hooks.import_environment) missing.push_back("import_environment");
    if (!hooks.export_collection) missing.push_back("export_collection");
    if (!hooks.export_environment) missing.push_back("export_environment");
    return missing;
}

}  // namespace tf

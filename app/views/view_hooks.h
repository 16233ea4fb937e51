// What the views ask of the shell above them (its toasts). The
// shell installs the table once at start-up (app/shell/hooks.cpp) and refuses to start while
// a member is missing; tests without the shell may leave a member null, and its call is
// then skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

struct ViewHooks {
    // Shows a failure to the user (an error toast); the caller has logged it.
    void (*show_error)(std::string message) = nullptr;
    // Shows a success toast ("Cookies cleared").
    void (*show_success)(std::string message) = nullptr;
};

void set_view_hooks(const ViewHooks& hooks);
const ViewHooks& view_hooks();
// The names of the members of `hooks` left null, in the order they are declared.
std::vector<std::string_view> view_hooks_missing(const ViewHooks& hooks);

}  // namespace tf

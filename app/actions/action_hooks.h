// What the actions ask of the layers above them. The shell installs the table once at
// start-up (app/shell/hooks.cpp) and refuses to start while a member is missing; tools and
// tests without a screen may leave a member null, and its call is then skipped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tf {

struct Collection;
struct Environment;

struct ActionHooks {
    // Called with a tab's serial just before the tab goes (closed, or every tab at a reset),
    // so that the views drop what they keep for it (viewer indexes, text copies).
    void (*tab_freed)(std::int64_t serial) = nullptr;
    // Called with each collection of a subtree about to be freed (deleted, or its workspace
    // deleted), so that no row, menu, drag or dialog of the screens still names it.
    void (*collection_freed)(const Collection* collection) = nullptr;
    // Called with an environment about to be freed, likewise.
    void (*environment_freed)(const Environment* environment) = nullptr;
    // Called with a message for the user, in the active language, when what the user asked
    // for was refused or its result dropped (a tab still opening is not saved, a Format
    // overtaken by an edit); the shell shows it as an error toast.
    void (*tell)(std::string_view message) = nullptr;
};

// Tells the user `message` through the hook (nothing when none is installed).
void tell_user(std::string_view message);

void set_action_hooks(const ActionHooks& hooks);
const ActionHooks& action_hooks();
// The names of the members of `hooks` left null, in the order they are declared.
std::vector<std::string_view> action_hooks_missing(const ActionHooks& hooks);

}  // namespace tf

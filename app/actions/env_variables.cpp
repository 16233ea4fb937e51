#include "app/actions/env_variables.h"

#include "app/actions/app_state.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/variable_index.h"
#include "base/random.h"

namespace tf {

// Each change writes the part of the stored environment it changed: an environment may hold
// a million variables, which a copy for every keystroke would hold the frame for.

EnvironmentVariableField& add_env_variable(Environment& environment) {
    EnvironmentVariableField field;
    field.id = random_row_id();
    environment.variables.push_back(std::move(field));
    environment_index_appended(environment);
    note_variable_append(environment);
    save_workspaces();
    return environment.variables.back();
}

void env_variables_edited(Environment& environment) {
    environment_index_forget(environment);
    note_environment_row(environment);
    save_workspaces();
}

void env_variable_edited(Environment& environment, std::size_t index) {
    if (index >= environment.variables.size()) return;
    environment_index_changed(environment, index);
    note_variable_set(environment, index);
    save_workspaces();
}

bool toggle_env_variable(Environment& environment, std::size_t index) {
    if (index >= environment.variables.size()) return false;
    environment.variables[index].disabled = !environment.variables[index].disabled;
    environment_index_changed(environment, index);
    note_variable_set(environment, index);
    save_workspaces();
    return true;
}

bool delete_env_variable(Environment& environment, std::size_t index) {
    if (index >= environment.variables.size()) return false;
    const EnvironmentVariableField removed = std::move(environment.variables[index]);
    environment.variables.erase(environment.variables.begin() + static_cast<std::ptrdiff_t>(index));
    environment_index_removed(environment, index);
    note_variable_remove(environment, index, removed);
    save_workspaces();
    return true;
}

}  // namespace tf

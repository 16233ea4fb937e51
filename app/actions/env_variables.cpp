#include "app/actions/env_variables.h"

#include "app/actions/app_state.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "base/random.h"

namespace tf {

// Each change writes the part of the stored environment it changed: an environment may hold
// a million variables, which a copy for every keystroke would hold the frame for.

namespace {

void save_variable(Environment& environment, std::size_t index) {
    note_variable_set(environment, index);
    save_workspaces();
}

// The key (`name`) or the value of variable `index` set to `text`.
bool set_variable_text(Environment& environment, std::size_t index, bool name, std::string text) {
    if (index >= environment.variables.size()) return false;
    const EnvironmentVariableField& v = environment.variables[index];
    if ((name ? v.variable : v.value) == text) return false;
    if (name)
        environment.variables.set_name(index, std::move(text));
    else
        environment.variables.set_value(index, std::move(text));
    save_variable(environment, index);
    return true;
}

}  // namespace

const EnvironmentVariableField& add_env_variable(Environment& environment) {
    EnvironmentVariableField field;
    field.id = random_row_id();
    environment.variables.push_back(std::move(field));
    note_variable_append(environment);
    save_workspaces();
    return environment.variables.back();
}

void env_variables_edited(Environment& environment) {
    note_environment_row(environment);
    save_workspaces();
}

bool set_env_variable_name(Environment& environment, std::size_t index, std::string name) {
    return set_variable_text(environment, index, true, std::move(name));
}

bool set_env_variable_value(Environment& environment, std::size_t index, std::string value) {
    return set_variable_text(environment, index, false, std::move(value));
}

bool toggle_env_variable(Environment& environment, std::size_t index) {
    if (index >= environment.variables.size()) return false;
    environment.variables.set_enabled(index, environment.variables[index].disabled);
    save_variable(environment, index);
    return true;
}

bool delete_env_variable(Environment& environment, std::size_t index) {
    if (index >= environment.variables.size()) return false;
    const EnvironmentVariableField removed = environment.variables.erase(index);
    note_variable_remove(environment, index, removed);
    save_workspaces();
    return true;
}

}  // namespace tf

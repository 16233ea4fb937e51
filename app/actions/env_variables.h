// Changes of an environment's variables from its editor; each is saved at once.
#pragma once

#include <cstddef>

#include "app/model/records.h"

namespace tf {

// Appends an enabled variable with an empty key and value and a random non-negative id.
EnvironmentVariableField& add_env_variable(Environment& environment);
// The variables' keys or values were edited in place (the whole list is saved).
void env_variables_edited(Environment& environment);
// The key or value of variable `index` was edited in place (the editor's table edits them):
// that variable alone is saved.
void env_variable_edited(Environment& environment, std::size_t index);
// Inverts the disabled flag of variable `index`; false (nothing saved) outside the list.
bool toggle_env_variable(Environment& environment, std::size_t index);
// Removes variable `index`, keeping the order of the others; false outside the list.
bool delete_env_variable(Environment& environment, std::size_t index);

}  // namespace tf

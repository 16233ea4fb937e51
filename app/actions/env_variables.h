// Changes of an environment's variables from its editor; each is saved at once, and writes
// only the variable it touched.
#pragma once

#include <cstddef>
#include <string>

#include "app/model/records.h"

namespace tf {

// Appends an enabled variable with an empty key and value and a random non-negative id.
const EnvironmentVariableField& add_env_variable(Environment& environment);
// The list was changed through its own setters rather than the changes below (a list filled
// whole): the whole environment is saved.
void env_variables_edited(Environment& environment);
// Sets the key or the value of variable `index`; false (nothing saved) outside the list or
// when it is already that text.
bool set_env_variable_name(Environment& environment, std::size_t index, std::string name);
bool set_env_variable_value(Environment& environment, std::size_t index, std::string value);
// Inverts the disabled flag of variable `index`; false (nothing saved) outside the list.
bool toggle_env_variable(Environment& environment, std::size_t index);
// Removes variable `index`, keeping the order of the others; false outside the list.
bool delete_env_variable(Environment& environment, std::size_t index);

}  // namespace tf

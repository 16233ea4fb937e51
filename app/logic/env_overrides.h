// Which variables of an environment a later definition overrides: the rule by which
// variable resolution picks the last enabled definition with a value, seen from the rows.
#pragma once

#include <span>
#include <vector>

#include "app/model/records.h"

namespace tf {

// One flag per variable, in order. A variable is overridden when it is enabled, its key and
// value are not blank after trimming Unicode white space, and a later enabled variable has
// the same trimmed key (bytes, case-sensitive) and a value that is not blank.
std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables);

}  // namespace tf

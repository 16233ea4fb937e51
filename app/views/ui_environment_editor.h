// The body of an environment tab: the environment's name and its variables in the key-value
// table, overridden variables marked, "Add New". Every edit is saved at once.
#pragma once

#include "app/model/records.h"

namespace tf {

void draw_environment_main_area(Environment& environment);

}  // namespace tf

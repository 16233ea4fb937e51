#include "app/model/app_state.h"

namespace tf {
AppState state;
}  // namespace tf

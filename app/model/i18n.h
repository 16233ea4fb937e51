// UI text lookup in the active catalogue.
#pragma once

#include <string_view>

namespace tf {

// The translation of `english` in state.catalogue, or `english` itself when there is no
// catalogue or no entry. Never fails.
std::string_view i18n_get(std::string_view english);

}  // namespace tf

#include "app/model/i18n.h"

namespace tf {

// Until the German catalogue exists every text is its own translation.
std::string_view i18n_get(std::string_view english) { return english; }

}  // namespace tf

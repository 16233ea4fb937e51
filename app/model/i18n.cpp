#include "app/model/i18n.h"

#include "app/model/app_state.h"

namespace tf {

const Catalogue* language_catalogues[LANGUAGE_COUNT] = {};

void i18n_use_language(Language language) {
    auto i = static_cast<std::int64_t>(language);
    state.catalogue = i >= 0 && i < LANGUAGE_COUNT ? language_catalogues[i] : nullptr;
}

// Until the German catalogue exists every text is its own translation.
std::string_view i18n_get(std::string_view english) {
    return english;
}

}  // namespace tf

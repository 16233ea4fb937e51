// UI text lookup in the active catalogue.
#pragma once

#include <string_view>

#include "app/model/config.h"

namespace tf {

struct Catalogue;

// Parsed catalogue per language; the English entry stays nullptr.
extern const Catalogue* language_catalogues[LANGUAGE_COUNT];

// Makes the catalogue of `language` the active one (state.catalogue); a value outside the
// enumeration selects English.
void i18n_use_language(Language language);

// The translation of `english` in state.catalogue, or `english` itself when there is no
// catalogue or no entry. Never fails.
std::string_view i18n_get(std::string_view english);

}  // namespace tf

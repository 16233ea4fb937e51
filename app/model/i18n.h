// UI text lookup: English texts in the code, their German forms in a catalogue.
//
// Every catalogue is immutable once installed and lives until the program ends; only the
// active pointer moves (at start-up and when Settings changes the language). The poll thread
// reads texts while the main thread may switch the language, so the pointer is atomic and
// i18n_get may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/config.h"

namespace tf {

struct CatalogueTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// English text -> its translation.
struct Catalogue {
    std::unordered_map<std::string, std::string, CatalogueTextHash, std::equal_to<>> entries;
};

// Keeps `catalogue` until the program ends and makes it the catalogue of `language`
// (nullptr: none, so the language shows English). A value outside the enumeration is
// ignored. The active catalogue is not changed (i18n_use_language does that). Main thread.
void i18n_install_catalogue(Language language, std::unique_ptr<Catalogue> catalogue);

// The installed catalogue of `language`; nullptr for English, for a language whose
// catalogue failed to load, and for a value outside the enumeration.
const Catalogue* language_catalogue(Language language);

// Makes the catalogue of `language` the active one; a value outside the enumeration
// selects English. Takes effect for every later i18n_get, on every thread.
void i18n_use_language(Language language);

// The translation of `english` in the active catalogue, or `english` itself when there is
// no catalogue or no entry. The result lives as long as `english` or the program. Never
// fails; callable from any thread.
std::string_view i18n_get(std::string_view english);

// Marks a text that reaches i18n_get later, through a constant or a table, so that the
// source scan of the tests finds it. Changes nothing.
constexpr std::string_view i18n_noop(std::string_view english) {
    return english;
}

// The printf-style placeholders of `text` in order ("%s", "%d", "%v", "%q", "%%", and any
// other conversion with its flags, width and precision, such as "%04d"). A translation must
// have the same list as its English text, or a formatter would get the wrong arguments.
std::vector<std::string_view> i18n_placeholders(std::string_view text);

}  // namespace tf

/*
 * Turns the German translation file compiled into the program into a catalogue of English texts
 * and their translations, and installs it at start-up. The XML is parsed first, then walked
 * context by context and message by message. A structural error or a repeated English text rejects
 * the whole catalogue and is logged with its kind, whereas an empty translation or one with
 * differing placeholders costs only that entry and a warning.
 */
#include "app/shell/localization.h"

#include <pugixml.hpp>

#include <iterator>
#include <string>
#include <unordered_set>

#include "base/log.h"

// The bytes of assets/de.ts, written by the build (app/CMakeLists.txt).
extern const unsigned char tf_catalogue_de[];
extern const std::size_t tf_catalogue_de_size;

namespace tf {
namespace {

struct LoadFailure {
    TranslationError error;
    std::string detail;
};

// Fills `out` from the parsed document; false with `failure` set on the first error.
bool read_catalogue(const pugi::xml_document& doc, Catalogue& out, LoadFailure& failure) {
    pugi::xml_node ts = doc.document_element();
    // A missing document element gives a null node with an empty name, so this one test covers
    // both an empty document and a wrong root.
    if (std::string_view(ts.name()) != "TS" || !ts.first_child()) {
        failure = {TranslationError::TS_File_Parse_Error,
                   ts ? "the root element must be a TS element with content" : "no root element"};
        return false;
    }
    // Shared by all contexts, because the catalogue is keyed by the English text alone: the same
    // source in two contexts counts as a duplicate.
    std::unordered_set<std::string> sources;
    for (pugi::xml_node context : ts.children()) {
        if (context.type() != pugi::node_element || std::string_view(context.name()) != "context") {
            failure = {TranslationError::TS_File_Expected_Context, context.name()};
            return false;
        }
        if (!context.child("name")) {
            failure = {TranslationError::TS_File_Expected_Context_Name, {}};
            return false;
        }
        for (pugi::xml_node message : context.children("message")) {
            pugi::xml_node source = message.child("source");
            pugi::xml_node translation = message.child("translation");
            if (!source) {
                failure = {TranslationError::TS_File_Expected_Source, {}};
                return false;
            }
            if (!translation) {
                failure = {TranslationError::TS_File_Expected_Translation,
                           log_quote(source.child_value())};
                return false;
            }
            std::string english = source.child_value();
            std::string german = translation.child_value();
            // Recorded before the checks below, so an entry that is left out still makes a later
            // one with the same English text fail.
            if (!sources.insert(english).second) {
                failure = {TranslationError::Duplicate_Key, log_quote(english)};
                return false;
            }
            // Such an entry would hand a formatter the wrong arguments or show nothing at all.
            if (german.empty() && !english.empty()) {
                logf(LogLevel::Warning, "Left out the German translation of %q: it is empty",
                     english);
                continue;
            }
            if (i18n_placeholders(german) != i18n_placeholders(english)) {
                logf(LogLevel::Warning,
                     "Left out the German translation of %q: its placeholders differ from the "
                     "English text's",
                     english);
                continue;
            }
            // Both strings can be moved because `sources` keeps its own copy of the key.
            out.entries.emplace(std::move(english), std::move(german));
        }
    }
    return true;
}

}  // namespace

std::string_view enum_name(TranslationError error) {
    // Indexed by the enum's numeric value, so the order here must follow its declaration. A value
    // past the end gets the first name.
    static constexpr std::string_view names[] = {
        "TS_File_Parse_Error",     "TS_File_Expected_Context",     "TS_File_Expected_Context_Name",
        "TS_File_Expected_Source", "TS_File_Expected_Translation", "Duplicate_Key"};
    auto i = static_cast<std::size_t>(error);
    return i < std::size(names) ? names[i] : names[0];
}

std::string_view embedded_catalogue_text() {
    return {reinterpret_cast<const char*>(tf_catalogue_de), tf_catalogue_de_size};
}

std::unique_ptr<Catalogue> catalogue_parse(std::string_view ts_text) {
    pugi::xml_document doc;
    // load_buffer parses a copy of the text: the embedded bytes stay untouched.
    pugi::xml_parse_result parsed =
        doc.load_buffer(ts_text.data(), ts_text.size(), pugi::parse_default, pugi::encoding_utf8);
    // Preset to the parse error, so that a failure of the XML parser only has to add its
    // description and byte offset.
    LoadFailure failure{TranslationError::TS_File_Parse_Error, {}};
    auto catalogue = std::make_unique<Catalogue>();
    bool ok = false;
    if (!parsed) {
        failure.detail = log_sprintf("%v at byte %v", parsed.description(), parsed.offset);
    } else {
        ok = read_catalogue(doc, *catalogue, failure);
    }
    if (!ok) {
        // Some kinds carry no detail, such as a message without a source; they are logged by name
        // alone.
        if (failure.detail.empty()) {
            log(LogLevel::Error, "Failed to load German translations:", enum_name(failure.error));
        } else {
            log(LogLevel::Error, "Failed to load German translations:", enum_name(failure.error),
                failure.detail);
        }
        return nullptr;
    }
    return catalogue;
}

// When parsing failed, the pointer passed on is null; the error has been logged by then and
// start-up is not stopped here.
void init_localization() {
    i18n_install_catalogue(Language::German, catalogue_parse(embedded_catalogue_text()));
}

}  // namespace tf

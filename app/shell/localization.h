// Loading the German catalogue, a Qt Linguist TS file compiled into the program.
#pragma once

#include <memory>
#include <string_view>

#include "app/model/i18n.h"

namespace tf {

// Why a TS text was refused; the name is what the log shows.
enum class TranslationError {
    TS_File_Parse_Error,            // not XML, or no root element TS with content
    TS_File_Expected_Context,       // a child of TS that is not a context
    TS_File_Expected_Context_Name,  // a context without a name
    TS_File_Expected_Source,        // a message without a source
    TS_File_Expected_Translation,   // a message without a translation
    Duplicate_Key,                  // a second message with the same source
};
std::string_view enum_name(TranslationError error);

// The embedded TS text (assets/de.ts).
std::string_view embedded_catalogue_text();

// Parses a TS text into a catalogue; all contexts are merged. A failure is logged as
// "Failed to load German translations:" with the error's name and gives nullptr. A message
// whose translation is empty or has other placeholders than its source is left out with a
// warning, so that text shows in English.
std::unique_ptr<Catalogue> catalogue_parse(std::string_view ts_text);

// Start-up, before the settings are read: installs the embedded catalogue as the German one
// (none when it does not load: German then shows English). Never fails.
void init_localization();

}  // namespace tf

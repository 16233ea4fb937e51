// libFuzzer target for the Postman collection reader: whatever a file holds, the import
// gives a tree or one error, never a crash; what it gives exports and reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/interop/exporter.h"
#include "app/interop/import_notes.h"
#include "app/interop/postman_format.h"
#include "app/interop/postman_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tf::JsonValue doc;
    tf::JsonError err;
    if (!tf::json_parse(text, doc, err)) return 0;
    tf::PostmanCollection records;
    std::string error;
    tf::ImportNotes notes;
    if (!tf::read_postman_collection(doc, records, error, notes.warnings)) {
        if (error.empty()) std::abort();
        return 0;
    }
    auto collection = tf::import_postman_collection(records, notes);
    const std::string exported = tf::export_collection_to_postman_v21(*collection);
    tf::JsonValue again;
    if (!tf::json_parse(exported, again, err)) std::abort();
    tf::PostmanCollection back;
    if (!tf::read_postman_collection(again, back, error, notes.warnings)) std::abort();
    return 0;
}

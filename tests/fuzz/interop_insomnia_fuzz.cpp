// libFuzzer target for the Insomnia 4 reader: any resources, parent cycles and duplicate ids
// included, give a tree, no tree or one error, never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/interop/exporter.h"
#include "app/interop/insomnia_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tf::JsonValue doc;
    tf::JsonError err;
    if (!tf::json_parse(text, doc, err)) return 0;
    tf::ImportNotes notes;
    tf::InsomniaImport r = tf::import_insomnia_v4_collection(doc, notes);
    if (!r.error.empty() && r.collection) std::abort();
    if (r.collection) tf::export_collection_to_postman_v21(*r.collection);
    return 0;
}

// libFuzzer target for recognising imported files: collection and environment detection
// never crash, and agree with the parse of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/interop/importer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tf::CollectionSchema schema;
    tf::JsonError err;
    const bool parsed = tf::detect_collection_schema(text, schema, err);
    bool is_environment = false;
    tf::JsonError env_err;
    if (tf::detect_environment_schema(text, is_environment, env_err) != parsed) std::abort();
    if (!parsed && (schema != tf::CollectionSchema::Unrecognized || is_environment)) std::abort();
    return 0;
}

// libFuzzer target for the Postman environment reader: an environment or one error, and an
// environment read exports to bytes that read back to the same variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/interop/environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tf::JsonValue doc;
    tf::JsonError err;
    if (!tf::json_parse(text, doc, err)) return 0;
    std::vector<std::string> warnings;
    tf::EnvironmentImport r = tf::import_postman_environment(doc, warnings);
    if (!r.error.empty()) return 0;
    const std::string bytes = tf::export_environment(r.environment);
    tf::JsonValue again;
    if (!tf::json_parse(bytes, again, err)) std::abort();
    tf::EnvironmentImport back = tf::import_postman_environment(again, warnings);
    if (!back.error.empty() || back.environment.variables.size() != r.environment.variables.size())
        std::abort();
    for (std::size_t i = 0; i < back.environment.variables.size(); ++i) {
        const auto& a = r.environment.variables[i];
        const auto& b = back.environment.variables[i];
        if (a.variable != b.variable || a.value != b.value || a.disabled != b.disabled)
            std::abort();
    }
    return 0;
}

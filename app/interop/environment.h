// Postman environment files, both ways. Ids never travel: an imported environment and its
// variables get new ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"
#include "base/json.h"
#include "base/version.h"

namespace tf {

// The program's mark in "_postman_exported_using" of the files it writes.
inline constexpr std::string_view EXPORTED_USING = "tallowfern-" TF_VERSION_TEXT;

// True when `doc` is a Postman environment document: an object with the key
// "_postman_exported_using" (any value, null included) and "_postman_variable_scope" equal to
// the text "environment".
bool is_postman_environment(const JsonValue& doc);

struct EnvironmentImport {
    Environment environment;  // empty when `error` is set
    std::string error;
};

// The environment of a parsed document. An entry without "enabled" arrives enabled.
EnvironmentImport import_postman_environment(const JsonValue& doc,
                                             std::vector<std::string>& warnings);

// The bytes of the environment's file: compact JSON with "name", "values" (each "key",
// "value", "type" "default", "enabled"), "_postman_variable_scope" and
// "_postman_exported_using", in that order.
std::string export_environment(const Environment& environment);

}  // namespace tf

// Member checks and readers shared by the record readers (record_json_read.cpp) and the
// legacy readers (record_json_legacy.cpp).
#pragma once

#include <string>
#include <string_view>

#include "app/model/records.h"
#include "base/json.h"

namespace tf::record_json {

// A required member of `obj` with the given kind; otherwise fills `error` and gives null.
const JsonValue* required(const JsonValue& obj, std::string_view key, JsonKind kind,
                          std::string_view where, std::string& error);

bool element_object(const JsonValue& e, std::string_view where, std::string& error);

// The authorization object of a request or a legacy collection; `type_warning` names
// which one for an unknown type.
bool read_auth(const JsonValue& a, Authorization& auth, const char* type_warning,
               std::string& error);

// The members that request documents and legacy request objects share.
bool read_request_content(const JsonValue& doc, Request& r, std::string& error);

}  // namespace tf::record_json

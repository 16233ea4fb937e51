// The decimal text of a request's id: the part of its screens' widget keys that tells one
// request's widgets from another's.
#pragma once

#include <string>

#include "app/model/records.h"
#include "base/text.h"

namespace tf {

inline std::string request_id_text(const Request& request) {
    return u128_to_decimal(request.id.value);
}

}  // namespace tf

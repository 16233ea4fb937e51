// The content rows of requests, as both halves of the repository see them: the query of one
// row and the check that a stored document reads back into a request.
#pragma once

#include <string_view>

#include "app/model/records.h"

namespace tf {

inline constexpr std::string_view SELECT_CONTENT =
    "SELECT content_json FROM request_contents WHERE request_id=?";

// Whether a stored content document reads back into a request (moved into `out` when given);
// the reason is logged when it does not.
bool content_readable(std::string_view text, Collection* collection, Request* out);

}  // namespace tf

// The Parameters tab of a request tab: the query rows (as a table or bulk text), kept in
// step with the URL's query, and the values of the URL's :path parameters.
#pragma once

#include <string>

#include "app/model/records.h"

namespace tf {

void draw_request_parameters_tab(Request& request);

// The warning of an enabled query row whose key the API key of the effective (trimmed,
// resolved) authorization replaces; the key compares byte for byte, case included.
std::string query_param_warning(const QueryParam& row, const Authorization& effective,
                                const Environment* env);

// The authorization that applies to a request, trimmed and with its variables resolved.
Authorization effective_resolved_authorization(const Request& request, const Environment* env);

}  // namespace tf

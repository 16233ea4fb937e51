// Edits of a request that keep its URL, query rows, path parameters and bulk texts in step,
// each ending in request_mark_edited.
#pragma once

#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// After an edit of the URL text: the query rows follow the query (update_query_rows_from_url),
// then the bulk text when bulk edit is on, the path parameters, and the edited mark.
void update_query_params_from_url(Request& request);

// After an edit of the query bulk text: the rows are rebuilt from it (all with new ids), the
// URL's query is rewritten from them, and the request is marked.
void bulk_text_to_query_params(Request& request);
// The same for the headers; the URL is not touched.
void bulk_text_to_headers(Request& request);

// Stores the file of a File body (an empty path clears it). A local file address is turned
// into its path first (file_uri_to_path). When that fails the body is left as it was and
// `error` holds the message for the user.
bool set_request_body_file(Request& request, std::string_view path, std::string* error);

}  // namespace tf

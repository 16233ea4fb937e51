// Edits of a request that keep its URL, query rows, path parameters and bulk texts in step,
// each ending in request_mark_edited.
#pragma once

#include <cstdint>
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

// New empty enabled rows (each with a new random id). A query row also rewrites the URL's
// query; either refreshes its bulk text while bulk edit is on.
void add_query_param(Request& request);
void add_header(Request& request);
void add_form_field(Request& request);
// Removes a row of the form body (nothing for an index out of range).
void remove_form_field(Request& request, std::int64_t index);

// Stores the file of a File body (an empty path clears it). A local file address is turned
// into its path first (file_uri_to_path). When that fails the body is left as it was and
// `error` holds the message for the user.
bool set_request_body_file(Request& request, std::string_view path, std::string* error);

}  // namespace tf

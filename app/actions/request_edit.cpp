/*
 * Applies one edit to a request and brings its other forms of the same data in step. The form just
 * edited is the source: URL text or bulk text is parsed into rows, while an added row is written
 * out to the URL or bulk text.
 */
#include "app/actions/request_edit.h"

#include <utility>

#include "app/actions/session_schedule.h"
#include "app/model/bulk_edit.h"
#include "app/model/url.h"
#include "base/random.h"

namespace tf {

void update_query_params_from_url(Request& request) {
    update_query_rows_from_url(request);
    // Must follow the row update, since the text is built from the rows; a stale text would
    // replace them at the next bulk_text_to_query_params.
    if (request.query_params_bulk_edit) query_params_to_bulk_text(request);
    parse_path_params_from_url(request);
    request_mark_edited(request);
}

void bulk_text_to_query_params(Request& request) {
    request.query_params = query_params_from_bulk_text(request.query_params_bulk_text);
    update_url_from_query_params(request);
    request_mark_edited(request);
}

void bulk_text_to_headers(Request& request) {
    request.headers = headers_from_bulk_text(request.headers_bulk_text);
    request_mark_edited(request);
}

void add_query_param(Request& request) {
    request.query_params.push_back({random_row_id(), {}, {}, false});
    update_url_from_query_params(request);
    request_mark_edited(request);
    if (request.query_params_bulk_edit) query_params_to_bulk_text(request);
}

void add_header(Request& request) {
    request.headers.push_back({random_row_id(), {}, {}, false});
    request_mark_edited(request);
    if (request.headers_bulk_edit) headers_to_bulk_text(request);
}

void add_form_field(Request& request) {
    FormField field;
    field.id = random_row_id();
    request.body.structured.push_back(std::move(field));
    request_mark_edited(request);
}

void remove_form_field(Request& request, std::int64_t index) {
    auto& rows = request.body.structured;
    // The size is cast to signed so that a negative index compares correctly; with 3 rows, 0 to 2
    // pass.
    if (index < 0 || index >= static_cast<std::int64_t>(rows.size())) return;
    rows.erase(rows.begin() + index);
    request_mark_edited(request);
}

bool set_request_body_file(Request& request, std::string_view path, std::string* error) {
    std::optional<std::string> file = file_uri_to_path(path, error);
    // Tests for a missing result, not an empty one: an empty path still goes through and clears
    // the file.
    if (!file) return false;
    request.body.binary_path = std::move(*file);
    request_mark_edited(request);
    return true;
}

}  // namespace tf

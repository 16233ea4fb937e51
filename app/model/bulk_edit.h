// The bulk-edit text of the query-parameter and header tables: one row a line, "key:value",
// a disabled row prefixed with "//".
//
// Writing: rows in order joined by "\n" (none after the last, nothing for no rows), each as
// "//" when disabled, the key, ':' and the value, nothing escaped. Reading: lines split at
// "\n" with one trailing CR dropped; blank lines give no row; the key is the trimmed text
// before the first ':', the value everything after it byte for byte. The text cannot hold
// everything a row can (a key with ':' or a newline, a key starting with "//", a disabled row
// with an empty key): such rows read back differently, which the user sees in the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

struct BulkEditLine {
    std::string key;
    std::string value;
    bool disabled = false;
};

// One line of the text (the blank-line test is the caller's): split at the first ':', key
// trimmed; a trimmed key longer than "//" that starts with it makes a disabled row whose key
// is the rest, trimmed again ("//" alone is the key of an enabled row).
BulkEditLine parse_bulk_edit_line(std::string_view line);

std::string bulk_text_from_rows(const std::vector<QueryParam>& rows);
std::string bulk_text_from_rows(const std::vector<RequestHeader>& rows);

// The rows of a bulk text, in line order, each with a new random id.
std::vector<QueryParam> query_params_from_bulk_text(std::string_view text);
std::vector<RequestHeader> headers_from_bulk_text(std::string_view text);

// Rewrite the request's bulk text from its rows.
void query_params_to_bulk_text(Request& request);
void headers_to_bulk_text(Request& request);

}  // namespace tf

/*
 * Turns query-parameter and header rows into editable text and back through two templates, which
 * work for both row types because each has a key, a value and a disabled flag. Writing measures
 * the rows and then appends them; reading cuts the text into lines and passes those that are not
 * blank to the line parser.
 */
#include "app/model/bulk_edit.h"

#include "base/random.h"
#include "base/text.h"

namespace tf {

namespace {

template <typename Row>
std::string rows_to_text(const std::vector<Row>& rows) {
    std::size_t size = 0;
    // The 4 covers the colon, the newline and the two slashes of a disabled row, so the text does
    // not reallocate while it is built.
    for (const Row& r : rows) size += r.key.size() + r.value.size() + 4;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (i > 0) out.push_back('\n');
        if (r.disabled) out.append("//");
        out.append(r.key);
        out.push_back(':');
        out.append(r.value);
    }
    return out;
}

template <typename Row>
std::vector<Row> text_to_rows(std::string_view text) {
    std::vector<Row> rows;
    std::size_t start = 0;
    // A text that is empty or ends in a newline yields one last empty line, which adds no row.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(start, end - start);
        // CR is trimmable white space, so a line of only "\r" is blank too.
        if (!trim(line).empty()) {
            BulkEditLine parsed = parse_bulk_edit_line(line);
            Row row;
            row.id = random_row_id();
            row.key = std::move(parsed.key);
            row.value = std::move(parsed.value);
            row.disabled = parsed.disabled;
            rows.push_back(std::move(row));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return rows;
}

}  // namespace

BulkEditLine parse_bulk_edit_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    BulkEditLine out;
    const std::size_t colon = line.find(':');
    // Without a colon the count is npos and the whole line becomes the key, with an empty value.
    std::string_view key = trim(line.substr(0, colon));
    if (colon != std::string_view::npos) out.value.assign(line.substr(colon + 1));
    // For "// Accept : x" the trimmed key is "// Accept", which gives a disabled row with key
    // "Accept" and value " x".
    if (key.size() > 2 && key.starts_with("//")) {
        out.disabled = true;
        key = trim(key.substr(2));
    }
    out.key.assign(key);
    return out;
}

std::string bulk_text_from_rows(const std::vector<QueryParam>& rows) {
    return rows_to_text(rows);
}

std::string bulk_text_from_rows(const std::vector<RequestHeader>& rows) {
    return rows_to_text(rows);
}

std::vector<QueryParam> query_params_from_bulk_text(std::string_view text) {
    return text_to_rows<QueryParam>(text);
}

std::vector<RequestHeader> headers_from_bulk_text(std::string_view text) {
    return text_to_rows<RequestHeader>(text);
}

void query_params_to_bulk_text(Request& request) {
    request.query_params_bulk_text = rows_to_text(request.query_params);
    request.bulk_texts_version = text_version_next();
}

void headers_to_bulk_text(Request& request) {
    request.headers_bulk_text = rows_to_text(request.headers);
    request.bulk_texts_version = text_version_next();
}

}  // namespace tf

// What a send and the cURL text both put on the wire, built from a request: the final URL,
// the header lines, the authorization as sent and the bodies built from rows.
#include <optional>
#include <string>
#include <vector>

#include "app/http/http_text.h"
#include "app/http/send.h"
#include "app/http/variables.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

// Resolves the variables of a request's rows and authorization and turns them into strings, header
// fields and form parts; it opens no file and keeps no state between calls. The authorization is
// worked out first, because the header and URL builders both take it ready: one or the other
// places an API key, and each drops typed rows that would repeat it. Headers, form parts, the
// URL-encoded body and the query all skip disabled rows and rows whose key is blank once resolved
// and trimmed. Header fields and parts record their row's index, so that a caller can get back to
// the row.
const char* content_type_line(const RequestBody& body) {
    switch (body.type) {
        case BodyType::None:
            return nullptr;
        case BodyType::Text:
            return "Content-Type: text/plain";
        case BodyType::JSON:
            return "Content-Type: application/json";
        case BodyType::HTML:
            return "Content-Type: text/html";
        case BodyType::XML:
            return "Content-Type: text/xml";
        case BodyType::Form:
            return "Content-Type: multipart/form-data";
        case BodyType::X_WWW_Form_Urlencoded:
            return "Content-Type: application/x-www-form-urlencoded";
        case BodyType::File:
            // Without a path the send attaches no body, so no type is announced.
            return body.binary_path.empty() ? nullptr : "Content-Type: application/octet-stream";
    }
    return nullptr;
}

}  // namespace

// Trimming works on the typed text, before variables are put in. A variable's value may therefore
// still bring blanks, which is why the builders below trim the API key name again.
Authorization final_authorization(const Request& request, const Environment* env) {
    return resolve_authorization_variables(trim_authorization(effective_authorization(request)),
                                           env);
}

// `auth` must already be resolved, as its values are used here as they are. Typed rows keep their
// order and may repeat a name; the field made from `auth`, at most one, comes last.
std::vector<HeaderField> build_request_header_fields(const Request& request,
                                                     const Authorization& auth,
                                                     const Environment* env) {
    std::vector<HeaderField> fields;
    const std::string api_key_name(trim(auth.api_key_key));
    // Header names match without regard to case, so both sides are compared in lower case.
    const std::string api_key_lower = ascii_lower(api_key_name);
    const bool api_key_in_header =
        auth.type == AuthType::ApiKey && auth.api_key_add_to == ApiKeyAddTo::Header;
    for (std::size_t i = 0; i < request.headers.size(); ++i) {
        const RequestHeader& row = request.headers[i];
        if (row.disabled) continue;
        // A name with blanks around it would go out as a folded line that joins the header
        // before it; a blank name as a line without a name.
        const std::string key_text = resolve_or_copy(row.key, env);
        const std::string_view key = trim(key_text);
        if (key.empty()) continue;
        const std::string lower = ascii_lower(key);
        // The body type decides the content type: with a JSON body, a typed "Content-Type:
        // text/csv" row is dropped and content_type_line supplies application/json. With no body
        // the typed row is sent.
        if (lower == "content-type" && request.body.type != BodyType::None) continue;
        if (lower == "authorization" &&
            (auth.type == AuthType::Basic || auth.type == AuthType::Token))
            continue;
        // An empty API key name drops nothing here, since blank keys were skipped above.
        if (api_key_in_header && lower == api_key_lower) continue;
        // The index counts disabled and skipped rows too, so it points into request.headers and
        // not into `fields`.
        fields.push_back({std::string(key), resolve_or_copy(row.value, env), static_cast<int>(i)});
    }
    if (api_key_in_header && !api_key_name.empty()) {
        fields.push_back({api_key_name, auth.api_key_value});
    } else if (auth.type == AuthType::Token && !auth.bearer_token.empty()) {
        // One branch is a temporary, so the whole expression is one, and the reference keeps it
        // alive to the end of this block.
        const std::string& prefix =
            auth.bearer_prefix.empty() ? std::string("Bearer") : auth.bearer_prefix;
        fields.push_back({"Authorization", prefix + " " + auth.bearer_token});
    } else if (auth.type == AuthType::Basic &&
               (!auth.basic_username.empty() || !auth.basic_password.empty())) {
        // The colon is written even when one side is empty: username "user" without a password
        // encodes "user:", giving "Basic dXNlcjo=".
        fields.push_back({"Authorization", "Basic " + base64_encode(auth.basic_username + ":" +
                                                                    auth.basic_password)});
    }
    return fields;
}

std::vector<std::string> request_header_lines(const std::vector<HeaderField>& fields,
                                              const RequestBody& body) {
    std::vector<std::string> lines;
    lines.reserve(fields.size() + 1);
    for (const HeaderField& f : fields) lines.push_back(f.name + ": " + f.value);
    if (const char* line = content_type_line(body)) lines.emplace_back(line);
    return lines;
}

std::vector<std::string> build_request_header_lines(const Request& request,
                                                    const Authorization& auth,
                                                    const Environment* env) {
    return request_header_lines(build_request_header_fields(request, auth, env), request.body);
}

// Parts follow the order of the rows. A file row gives one part per path, all with the same name
// and index, and none when it has no paths.
std::vector<FormPart> build_multipart_parts(const Request& request, const Environment* env,
                                            bool values_later) {
    std::vector<FormPart> parts;
    for (std::size_t i = 0; i < request.body.structured.size(); ++i) {
        const FormField& field = request.body.structured[i];
        if (field.disabled) continue;
        const std::string key_text = resolve_or_copy(field.key, env);
        const std::string_view key = trim(key_text);
        if (key.empty()) continue;
        const std::string type = resolve_or_copy(field.content_type, env);
        const int index = static_cast<int>(i);
        if (!field.is_file) {
            // The length tested is that of the typed text, before variables are resolved. Such a
            // part goes out with empty data and its last flag set; the sender later finds the
            // value by the row index, so the index must count skipped rows.
            if (values_later && field.value.size() >= FORM_VALUE_LATER_BYTES) {
                parts.push_back({index, std::string(key), type, false, std::string(), true});
                continue;
            }
            parts.push_back(
                {index, std::string(key), type, false, resolve_or_copy(field.value, env)});
            continue;
        }
        for (const std::string& path : field.file_paths) {
            if (path.empty()) {
                log(LogLevel::Warning,
                    "Empty file path in form field, skipping. This should never happen. "
                    "Please report this to the developers.");
                continue;
            }
            parts.push_back({index, std::string(key), type, true, path});
        }
    }
    return parts;
}

std::string build_urlencoded_body(const Request& request, const Environment* env) {
    return build_urlencoded_body(request.body.structured, {}, env);
}

// `values` runs parallel to `rows` but may be shorter or hold nulls; those rows use their own
// typed value. Variables are resolved in either kind.
std::string build_urlencoded_body(const std::vector<FormField>& rows,
                                  const std::vector<std::shared_ptr<const std::string>>& values,
                                  const Environment* env) {
    std::string out;
    out.reserve(128);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FormField& field = rows[i];
        if (field.disabled) continue;
        const std::string key_text = resolve_or_copy(field.key, env);
        const std::string_view key = trim(key_text);
        if (key.empty()) continue;
        // Testing `out` is enough to place separators, because each written row adds at least its
        // "=".
        if (!out.empty()) out += '&';
        out += percent_encode_query_param_component(key);
        // Written for an empty value too: key "a" alone gives "a=" here, but "a" in the URL's
        // query.
        out += '=';
        const std::string_view value =
            i < values.size() && values[i] ? std::string_view(*values[i]) : field.value;
        out += percent_encode_query_param_component(resolve_or_copy(value, env));
    }
    return out;
}

std::string build_final_request_url(const Request& request, const Authorization& auth,
                                    const Environment* env) {
    // The typed text's own query and fragment are never sent: its query is the rows. A query
    // that a variable's value brings is sent; a fragment, wherever it comes from, is not.
    const std::string_view typed = trim(request.url);
    const std::string text = resolve_or_copy(typed.substr(0, typed.find_first_of("?#")), env);
    // A view into `text`, as is the query below, so `text` must stay unchanged while they are
    // used.
    const std::string_view url = std::string_view(text).substr(0, text.find_first_of("?#"));
    const std::optional<std::string_view> value_query = url_query(text);
    const std::vector<QueryPiece> value_pieces =
        value_query ? split_query_pieces(*value_query) : std::vector<QueryPiece>();

    std::string built;
    built.reserve(1024);
    std::size_t path_start = 0;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
        const std::size_t slash = url.find('/', scheme_end + 3);
        if (slash == std::string_view::npos) {
            built.append(url);
            // With no path the scan starts at the end and finds nothing.
            path_start = built.size();
        } else {
            built.append(url.substr(0, slash));
            path_start = built.size();
            built += percent_encode_url_path_preserving_slashes(url.substr(slash));
        }
    } else {
        built += percent_encode_url_path_preserving_slashes(url);
    }

    // Path parameters: one left-to-right pass over the path with the same scan rule that
    // finds them in the URL text, so ":user" never touches ":user_id", a port or a value
    // already inserted.
    std::string out;
    out.reserve(1024);
    out.append(built, 0, path_start);
    // Everything in `built` before `copied` is already in `out`. For the path "/u/:id/x" with id
    // 7, the match at 3 appends "/u/" and "7" and moves `copied` to 6; the final append adds "/x".
    std::size_t copied = path_start;
    for (std::size_t p = path_start; p < built.size();) {
        std::size_t name_end = 0;
        if (!path_param_at(built, built.size(), p, &name_end)) {
            ++p;
            continue;
        }
        auto it = request.path_params.find(built.substr(p + 1, name_end - p - 1));
        // A parameter that is unknown or has an empty value stays in the URL as typed, since
        // `copied` does not move.
        if (it != request.path_params.end() && !it->second.value.empty()) {
            out.append(built, copied, p - copied);
            out += percent_encode_url_path(resolve_or_copy(it->second.value, env));
            copied = name_end;
        }
        p = name_end;
    }
    out.append(built, copied, std::string::npos);

    const bool api_key_in_query = auth.type == AuthType::ApiKey &&
                                  auth.api_key_add_to == ApiKeyAddTo::QueryParam &&
                                  !trim(auth.api_key_key).empty();
    if (!request.query_params.empty() || api_key_in_query || !value_pieces.empty()) out += '?';
    // `out` already holds the address, so a flag has to tell whether a "&" is due.
    bool wrote = false;
    const std::string_view api_key_name = trim(auth.api_key_key);
    // The API key leads the query, and write_piece then drops any piece of the same name. Unlike
    // header names, this match is case-sensitive.
    if (api_key_in_query) {
        out += percent_encode_query_param_component(api_key_name);
        if (!auth.api_key_value.empty()) {
            out += '=';
            out += percent_encode_query_param_component(auth.api_key_value);
        }
        wrote = true;
    }
    // A piece of the query: the same bytes as a row typed with this key and value.
    const auto write_piece = [&](std::string_view key_text, std::string_view value) {
        const std::string_view key = trim(key_text);
        if (key.empty()) return;
        if (api_key_in_query && key == api_key_name) return;
        if (wrote) out += '&';
        out += percent_encode_query_param_component(key);
        if (!value.empty()) {
            out += '=';
            out += percent_encode_query_param_component(value);
        }
        wrote = true;
    };
    // The value's query comes as its value put it: its variables are not resolved again.
    for (const QueryPiece& piece : value_pieces) write_piece(piece.key, piece.value);
    for (const QueryParam& row : request.query_params) {
        if (row.disabled) continue;
        // The resolved strings are temporaries that last until the call returns, so write_piece
        // must not keep its views.
        write_piece(resolve_or_copy(row.key, env), resolve_or_copy(row.value, env));
    }
    return out;
}

}  // namespace tf

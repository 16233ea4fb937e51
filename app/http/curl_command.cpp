#include "app/http/curl_command.h"

#include <fmt/format.h>

#include <vector>

#include "app/http/cookies.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/http/variables.h"
#include "app/model/i18n.h"
#include "app/model/url.h"
#include "base/text.h"

namespace tf {

namespace {

// Characters a media type may hold when curl is given it as ";type=": a plain type/subtype
// with nothing curl could read as a further form parameter.
bool is_plain_media_type(std::string_view type) {
    auto is_name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '!' || c == '#' || c == '$' || c == '&' || c == '^' || c == '_' || c == '.' ||
               c == '+' || c == '-';
    };
    const auto slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        if (i != slash && !is_name_byte(type[i])) return false;
    }
    return true;
}

// A word of curl's --form syntax: between double quotes, with '\' and '"' escaped. Inside
// it curl gives ';', ',', '@' and '<' no meaning.
std::string form_word(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The content-type suffix of a --form argument. A type with parameters or unusual bytes goes
// in as a quoted part header, where curl cannot take any of it for "headers=@file" and the
// like.
std::string form_type_suffix(std::string_view content_type) {
    if (content_type.empty()) return {};
    if (is_plain_media_type(content_type)) return fmt::format(";type={}", content_type);
    return ";headers=" + form_word(fmt::format("Content-Type: {}", content_type));
}

// curl reads standard input for the file name "-"; sending reads a file of that name.
std::string curl_file_name(std::string_view path) {
    if (path == "-") return "./-";
    return std::string(path);
}

std::string note_text(std::string_view english, std::size_t number) {
    std::string text(i18n_get(english));
    if (const auto at = text.find("%d"); at != std::string::npos) {
        text.replace(at, 2, std::to_string(number));
    }
    // A note is one shell comment line: nothing in it may end the comment.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// A header argument starting with '@' makes curl read headers from the file it names.
bool header_reads_a_file(std::string_view name) {
    return !name.empty() && name.front() == '@';
}

}  // namespace

std::string curl_shell_quote(std::string_view argument) {
    std::string out;
    out.reserve(argument.size() + 2);
    out += '\'';
    for (char c : argument) {
        if (c == '\'') {
            out += "'\"'\"'";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

void append_curl_option(std::string& text, std::string_view option, std::string_view argument) {
    text += ' ';
    text += option;
    text += ' ';
    text += curl_shell_quote(argument);
}

std::string build_request_curl_command(const Request& request, const SendContext& context) {
    const Environment* env = context.environment;
    const Authorization auth = final_authorization(request, env);
    const std::string api_key_name(trim(auth.api_key_key));
    const std::string api_key_name_lower = ascii_lower(api_key_name);
    const bool api_key_in_header =
        auth.type == AuthType::ApiKey && auth.api_key_add_to == ApiKeyAddTo::Header;
    const std::string url = build_final_request_url(request, auth, env);
    const std::string cookie_header = cookie_header_for_url(context.cookie_jar, url);
    const ResponseContentKind kind = response_content_kind(request.response.headers);
    const RequestBody& body = request.body;
    const bool head = request.method == HttpMethod::Head;

    std::vector<std::string> notes;
    std::string text;
    text.reserve(512);
    text += "curl";
    const Config& config = context.config;
    if (config.follow_redirects) text += " --location";
    if (config.disable_ssl_verification) text += " --insecure";
    if (config.timeout_ms > 0 && kind != ResponseContentKind::EventStream) {
        append_curl_option(
            text, "--max-time",
            fmt::format("{}.{:03}", config.timeout_ms / 1000, config.timeout_ms % 1000));
    }
    // "--request HEAD" would make curl wait for a body that never comes; the send asks
    // libcurl for no body in the same way.
    if (head) {
        text += " --head";
    } else {
        append_curl_option(text, "--request", enum_name(request.method));
    }

    std::size_t row_number = 0;
    for (const RequestHeader& row : request.headers) {
        ++row_number;
        if (row.disabled) continue;
        const std::string key_text = resolve_or_copy(row.key, env);
        const std::string_view key = trim(key_text);
        if (key.empty()) continue;
        const std::string value = resolve_or_copy(row.value, env);
        const std::string lower = ascii_lower(key);
        if (lower == "content-type" && body.type != BodyType::None) continue;
        if (lower == "authorization" &&
            (auth.type == AuthType::Basic || auth.type == AuthType::Token)) {
            continue;
        }
        if (api_key_in_header && !api_key_name_lower.empty() && lower == api_key_name_lower) {
            continue;
        }
        if (lower == "cookie" && !cookie_header.empty()) continue;
        if (header_reads_a_file(key)) {
            notes.push_back(note_text(i18n_noop("Header row %d was left out: curl reads a file for "
                                                "a header starting with '@'."),
                                      row_number));
            continue;
        }
        append_curl_option(text, "--header", fmt::format("{}: {}", key, value));
    }
    if (!cookie_header.empty()) {
        append_curl_option(text, "--header", fmt::format("Cookie: {}", cookie_header));
    }

    switch (auth.type) {
        case AuthType::ApiKey:
            if (api_key_in_header && !api_key_name.empty()) {
                if (header_reads_a_file(api_key_name)) {
                    notes.push_back(
                        note_text(i18n_noop("The API key header was left out: curl reads a file "
                                            "for a header starting with '@'."),
                                  0));
                } else {
                    append_curl_option(text, "--header",
                                       fmt::format("{}: {}", api_key_name, auth.api_key_value));
                }
            }
            break;
        case AuthType::Token:
            if (!auth.bearer_token.empty()) {
                const std::string_view prefix =
                    auth.bearer_prefix.empty() ? std::string_view("Bearer") : auth.bearer_prefix;
                append_curl_option(text, "--header",
                                   fmt::format("Authorization: {} {}", prefix, auth.bearer_token));
            }
            break;
        case AuthType::Basic:
            if (!auth.basic_username.empty() || !auth.basic_password.empty()) {
                append_curl_option(
                    text, "--header",
                    fmt::format("Authorization: Basic {}",
                                base64_encode(fmt::format("{}:{}", auth.basic_username,
                                                          auth.basic_password))));
            }
            break;
        case AuthType::InheritFromParent:
        case AuthType::NoAuth:
            break;
    }

    switch (body.type) {
        case BodyType::None:
            break;
        case BodyType::Text:
        case BodyType::JSON:
        case BodyType::HTML:
        case BodyType::XML: {
            const char* type = body.type == BodyType::Text   ? "text/plain"
                               : body.type == BodyType::JSON ? "application/json"
                               : body.type == BodyType::HTML ? "text/html"
                                                             : "text/xml";
            append_curl_option(text, "--header", fmt::format("Content-Type: {}", type));
            // --data-raw: with --data-binary a body starting with '@' would upload a file.
            if (!head) append_curl_option(text, "--data-raw", resolve_or_copy(body.text, env));
            break;
        }
        case BodyType::Form: {
            // The send names the multipart type itself; without a body curl writes none.
            if (head) {
                append_curl_option(text, "--header", "Content-Type: multipart/form-data");
                break;
            }
            std::size_t field_number = 0;
            for (const FormField& field : body.structured) {
                ++field_number;
                if (field.disabled) continue;
                const std::string key_text = resolve_or_copy(field.key, env);
                const std::string_view key = trim(key_text);
                if (key.empty()) continue;
                // curl ends the name at its first '=': the rest would be read as the value,
                // a leading '@' or '<' of it as a file to read.
                if (key.find('=') != std::string_view::npos) {
                    notes.push_back(note_text(
                        i18n_noop("Form field %d was left out: curl cannot send a field name "
                                  "holding '='."),
                        field_number));
                    continue;
                }
                const std::string type = form_type_suffix(resolve_or_copy(field.content_type, env));
                if (field.is_file) {
                    for (const std::string& path : field.file_paths) {
                        if (path.empty()) continue;
                        append_curl_option(
                            text, "--form",
                            fmt::format("{}=@{}{}", key, form_word(curl_file_name(path)), type));
                    }
                } else if (!type.empty()) {
                    append_curl_option(
                        text, "--form",
                        fmt::format("{}={}{}", key, form_word(resolve_or_copy(field.value, env)),
                                    type));
                } else {
                    append_curl_option(
                        text, "--form-string",
                        fmt::format("{}={}", key, resolve_or_copy(field.value, env)));
                }
            }
            break;
        }
        case BodyType::X_WWW_Form_Urlencoded: {
            append_curl_option(text, "--header", "Content-Type: application/x-www-form-urlencoded");
            if (head) break;
            std::string pairs;
            pairs.reserve(128);
            for (const FormField& field : body.structured) {
                if (field.disabled) continue;
                const std::string key_text = resolve_or_copy(field.key, env);
                const std::string_view key = trim(key_text);
                if (key.empty()) continue;
                if (!pairs.empty()) pairs += '&';
                pairs += percent_encode_query_param_component(key);
                pairs += '=';
                pairs += percent_encode_query_param_component(resolve_or_copy(field.value, env));
            }
            // Percent-encoded pairs never start with '@', so "--data" reads no file.
            append_curl_option(text, "--data", pairs);
            break;
        }
        case BodyType::File:
            if (body.binary_path.empty()) break;
            append_curl_option(text, "--header", "Content-Type: application/octet-stream");
            if (!head) {
                append_curl_option(text, "--data-binary",
                                   fmt::format("@{}", curl_file_name(body.binary_path)));
            }
            break;
    }

    // curl expands "{a,b}" and "[1-9]" in URLs into several transfers; the send makes one.
    if (url.find_first_of("[]{}") != std::string::npos) text += " --globoff";
    append_curl_option(text, "--url", url);

    if (!notes.empty()) {
        std::string prefixed;
        for (const std::string& note : notes) prefixed += fmt::format("# {}\n", note);
        text.insert(0, prefixed);
    }
    return text;
}

}  // namespace tf

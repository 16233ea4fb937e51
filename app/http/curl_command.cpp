#include "app/http/curl_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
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

// The longest argument the system lets a program be given: 32 pages of 4 KiB, the closing NUL
// included. A longer one makes the shell fail with "Argument list too long".
constexpr std::size_t LONGEST_ARGUMENT = 32 * 4096 - 1;

// A body curl reads from standard input: the shell's own printf, which is no program of
// its own and so takes an argument of any length, writes it there.
void append_body_data(std::string& text, std::string& piped, std::string_view option,
                      std::string body) {
    if (body.size() <= LONGEST_ARGUMENT) {
        append_curl_option(text, option, body);
        return;
    }
    // "@-" is standard input, read as it is.
    text += " --data-binary @-";
    piped = std::move(body);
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

namespace {

// Redirects, certificate checks, the time-out and the method, as the send sets them.
void append_transfer_options(std::string& text, const Request& request, const Config& config,
                             ResponseContentKind kind) {
    if (config.follow_redirects) {
        text += " --location";
        append_curl_option(text, "--max-redirs", std::to_string(MAX_REDIRECTS));
    }
    if (config.disable_ssl_verification) text += " --insecure";
    if (config.timeout_ms > 0 && kind != ResponseContentKind::EventStream) {
        append_curl_option(
            text, "--max-time",
            fmt::format("{}.{:03}", config.timeout_ms / 1000, config.timeout_ms % 1000));
    }
    // "--request HEAD" would make curl wait for a body that never comes; the send asks
    // libcurl for no body in the same way.
    if (request.method == HttpMethod::Head) {
        text += " --head";
    } else {
        append_curl_option(text, "--request", enum_name(request.method));
    }
}

// The headers the send would send, with the jar's cookies in place of a Cookie row. Their
// names are tokens (header_refusal), so curl never takes one for "@file" (headers read from a
// file).
void append_header_options(std::string& text, const std::vector<HeaderField>& headers,
                           const std::string& cookie_header) {
    bool cookie_written = false;
    auto write_cookie_header = [&] {
        if (cookie_written || cookie_header.empty()) return;
        cookie_written = true;
        append_curl_option(text, "--header", fmt::format("Cookie: {}", cookie_header));
    };
    for (const HeaderField& h : headers) {
        // The jar's cookies take the place of a Cookie row; they come before the
        // authorization.
        if (h.row < 0) write_cookie_header();
        if (h.row >= 0 && !cookie_header.empty() && ascii_lower(h.name) == "cookie") continue;
        append_curl_option(text, "--header", fmt::format("{}: {}", h.name, h.value));
    }
    write_cookie_header();
    // The curl tool names itself in a User-Agent header where the send has none; a header
    // with nothing after its colon removes it.
    if (std::none_of(headers.begin(), headers.end(),
                     [](const HeaderField& h) { return ascii_iequals(h.name, "user-agent"); })) {
        append_curl_option(text, "--header", "User-Agent:");
    }
}

// The fields of a multipart body; a field curl cannot be given safely is left out with a
// note.
void append_form_options(std::string& text, std::vector<std::string>& notes,
                         const std::vector<FormPart>& parts) {
    int noted = -1;
    for (const FormPart& part : parts) {
        // curl ends the name at its first '=': the rest would be read as the value,
        // a leading '@' or '<' of it as a file to read.
        if (part.name.find('=') != std::string::npos) {
            if (noted != part.field) {
                notes.push_back(
                    note_text(i18n_noop("Form field %d was left out: curl cannot send a field "
                                        "name holding '='."),
                              static_cast<std::size_t>(part.field) + 1));
            }
            noted = part.field;
            continue;
        }
        const std::string type = form_type_suffix(part.content_type);
        if (part.is_file) {
            append_curl_option(
                text, "--form",
                fmt::format("{}=@{}{}", part.name, form_word(curl_file_name(part.data)), type));
        } else if (!type.empty()) {
            append_curl_option(text, "--form",
                               fmt::format("{}={}{}", part.name, form_word(part.data), type));
        } else {
            append_curl_option(text, "--form-string", fmt::format("{}={}", part.name, part.data));
        }
    }
}

// The body and its content type; a HEAD request carries the type but no body. `parts` are the
// multipart body's parts. A body too long for an argument goes into `piped`, for curl's
// standard input. The body text of a text type is not read: `body_data` says it follows.
void append_body_options(std::string& text, std::vector<std::string>& notes, std::string& piped,
                         bool* body_data, const Request& request, const Environment* env,
                         const std::vector<FormPart>& parts, bool form_later) {
    const RequestBody& body = request.body;
    const bool head = request.method == HttpMethod::Head;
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
            // The body's data is written by finish_request_curl_command.
            if (!head) *body_data = true;
            break;
        }
        case BodyType::Form:
            // The send names the multipart type itself; without a body curl writes none.
            if (head) {
                append_curl_option(text, "--header", "Content-Type: multipart/form-data");
                break;
            }
            // Left to the finish, which has the large values.
            if (!form_later) append_form_options(text, notes, parts);
            break;
        case BodyType::X_WWW_Form_Urlencoded: {
            append_curl_option(text, "--header", "Content-Type: application/x-www-form-urlencoded");
            if (head || form_later) break;
            // Percent-encoded pairs never start with '@', so "--data" reads no file.
            append_body_data(text, piped, "--data", build_urlencoded_body(request, env));
            break;
        }
        case BodyType::File:
            if (body.binary_path.empty()) break;
            append_curl_option(text, "--header", "Content-Type: application/octet-stream");
            if (!head) {
                // The send uploads the file, and libcurl asks for the server's leave before
                // any upload that is not empty; curl's --data-binary asks only before a body
                // over 1 MiB.
                std::error_code error;
                if (std::filesystem::file_size(body.binary_path, error) != 0 || error) {
                    append_curl_option(text, "--header", "Expect: 100-continue");
                }
                append_curl_option(text, "--data-binary",
                                   fmt::format("@{}", curl_file_name(body.binary_path)));
            }
            break;
    }
}

// The value of row `row` of a plan's URL-encoded rows: its shared copy when it was left out.
std::string_view form_value_of_plan(const CurlCommandPlan& plan,
                                    const SharedFormValues& form_values, std::size_t row) {
    if (row < form_values.size() && form_values[row]) return *form_values[row];
    return plan.rows[row].value;
}

}  // namespace

CurlCommandPlan plan_request_curl_command(const Request& request, const SendContext& context,
                                          bool form_values_later) {
    const Environment* env = context.environment;
    const Authorization auth = final_authorization(request, env);
    const std::string url = build_final_request_url(request, auth, env);
    const std::string cookie_header = cookie_header_for_url(context.cookie_jar, url);
    const ResponseContentKind kind = response_content_kind(request.response.headers);

    CurlCommandPlan plan;
    std::string& text = plan.head;
    text.reserve(512);
    text += "curl";
    append_transfer_options(text, request, context.config, kind);

    const std::vector<HeaderField> headers = build_request_header_fields(request, auth, env);
    const BodyType type = request.body.type;
    const bool later = form_values_later && request.method != HttpMethod::Head &&
                       (type == BodyType::Form || type == BodyType::X_WWW_Form_Urlencoded) &&
                       has_large_form_value(request.body);
    std::vector<FormPart> parts;
    if (type == BodyType::Form) parts = build_multipart_parts(request, env, later);
    std::optional<std::string> refused = header_refusal(headers);
    if (!refused) refused = form_refusal(parts);
    if (refused) {
        // No command: the one line would carry further headers, as the send would.
        plan.head = "# " + *refused;
        return plan;
    }
    append_header_options(text, headers, cookie_header);
    if (later) {
        plan.form_later = true;
        plan.form_type = type;
        if (type == BodyType::X_WWW_Form_Urlencoded) {
            plan.rows.reserve(request.body.structured.size());
            for (const FormField& f : request.body.structured) {
                const bool large = f.value.size() >= SHARED_FORM_VALUE_BYTES;
                plan.rows.push_back(
                    {f.id, f.key, large ? std::string() : f.value, {}, f.disabled, f.is_file, {}});
            }
        }
    }
    std::vector<std::string> notes;
    append_body_options(text, notes, plan.piped, &plan.body_data, request, env, parts, later);
    if (later) plan.parts = std::move(parts);

    // curl expands "{a,b}" and "[1-9]" in URLs into several transfers; the send makes one.
    if (url.find_first_of("[]{}") != std::string::npos) plan.tail += " --globoff";
    append_curl_option(plan.tail, "--url", url);
    for (const std::string& note : notes) plan.notes += fmt::format("# {}\n", note);
    return plan;
}

std::string finish_request_curl_command(CurlCommandPlan plan, std::string_view body,
                                        const Environment* env) {
    return finish_request_curl_command(std::move(plan), body, {}, env);
}

std::vector<std::string_view> curl_form_texts(const CurlCommandPlan& plan,
                                              const SharedFormValues& form_values) {
    std::vector<std::string_view> out;
    if (!plan.form_later) return out;
    if (plan.form_type == BodyType::X_WWW_Form_Urlencoded) {
        for (std::size_t i = 0; i < plan.rows.size(); ++i) {
            if (plan.rows[i].disabled) continue;
            out.push_back(plan.rows[i].key);
            out.push_back(form_value_of_plan(plan, form_values, i));
        }
        return out;
    }
    for (const FormPart& p : plan.parts) {
        const auto row = static_cast<std::size_t>(p.field);
        if (p.later && row < form_values.size() && form_values[row])
            out.push_back(*form_values[row]);
    }
    return out;
}

std::string finish_request_curl_command(CurlCommandPlan plan, std::string_view body,
                                        const SharedFormValues& form_values,
                                        const Environment* env) {
    std::string text = std::move(plan.head);
    std::string piped = std::move(plan.piped);
    if (plan.body_data) append_body_data(text, piped, "--data-raw", resolve_or_copy(body, env));
    if (plan.form_later && plan.form_type == BodyType::X_WWW_Form_Urlencoded) {
        append_body_data(text, piped, "--data", build_urlencoded_body(plan.rows, form_values, env));
    } else if (plan.form_later) {
        for (FormPart& p : plan.parts) {
            const auto row = static_cast<std::size_t>(p.field);
            if (p.later && row < form_values.size() && form_values[row])
                p.data = resolve_or_copy(*form_values[row], env);
        }
        std::vector<std::string> notes;
        append_form_options(text, notes, plan.parts);
        for (const std::string& note : notes) plan.notes += fmt::format("# {}\n", note);
    }
    text += plan.tail;
    if (!piped.empty()) text.insert(0, "printf '%s' " + curl_shell_quote(piped) + " | ");
    if (!plan.notes.empty()) text.insert(0, plan.notes);
    return text;
}

std::string build_request_curl_command(const Request& request, const SendContext& context) {
    return finish_request_curl_command(plan_request_curl_command(request, context),
                                       request.body.text, context.environment);
}

}  // namespace tf

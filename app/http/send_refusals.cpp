// What the send refuses before anything leaves: headers and form fields that cannot go on
// the wire as shown (a line break, a NUL or another control character in a value, a name that
// is no HTTP token). The cURL command text says the same instead of a command.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/send.h"
#include "app/model/i18n.h"
#include "base/log.h"

namespace tf {

namespace {

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != s.npos;
}

// A character HTTP allows in a header name (a token): letters, digits and
// !#$%&'*+-.^_`|~. Anything else (':', blanks, controls, bytes past ASCII) would make the
// line read as another name, or as no header at all.
bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_control_but_tab(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// A name as one line of a message: control characters (line breaks, NUL) as blanks.
std::string one_line(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return name;
}

}  // namespace

std::optional<std::string> header_refusal(const std::vector<HeaderField>& headers) {
    for (const HeaderField& f : headers) {
        if (has_line_break(f.name) || has_line_break(f.value))
            return log_sprintf(i18n_get("Header \"%s\" contains a line break"), one_line(f.name));
        if (!is_header_name(f.name))
            return log_sprintf(i18n_get("Header name \"%s\" contains a character that is not "
                                        "allowed in header names"),
                               one_line(f.name));
        // libcurl takes each line as a C string: the value would end at the NUL.
        if (f.value.find('\0') != std::string::npos)
            return log_sprintf(i18n_get("Header \"%s\" contains a NUL character"),
                               one_line(f.name));
        // A field value holds visible characters, blanks and tabs; any other control
        // character (DEL among them) is something a server may read otherwise or refuse.
        if (std::any_of(f.value.begin(), f.value.end(), is_control_but_tab))
            return log_sprintf(i18n_get("Header \"%s\" contains a control character"),
                               one_line(f.name));
    }
    return std::nullopt;
}

std::optional<std::string> form_refusal(const std::vector<FormPart>& parts) {
    for (const FormPart& p : parts) {
        if (has_line_break(p.content_type))
            return log_sprintf(i18n_get("Content type of form field \"%s\" contains a line break"),
                               one_line(p.name));
        // libcurl takes a part's name, type and file path as C strings: each would end at the
        // NUL, and a file path cut there names another file.
        const bool nul = p.name.find('\0') != std::string::npos ||
                         p.content_type.find('\0') != std::string::npos ||
                         (p.is_file && p.data.find('\0') != std::string::npos);
        if (nul)
            return log_sprintf(i18n_get("Form field \"%s\" contains a NUL character"),
                               one_line(p.name));
    }
    return std::nullopt;
}

std::optional<std::string> request_send_refusal(const Request& request, const Environment* env) {
    if (auto refused = header_refusal(
            build_request_header_fields(request, final_authorization(request, env), env)))
        return refused;
    if (request.body.type != BodyType::Form) return std::nullopt;
    return form_refusal(build_multipart_parts(request, env));
}

}  // namespace tf

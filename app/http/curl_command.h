// A request as a command line for the curl tool that sends what send_request sends, for a
// POSIX shell (bash, sh). Every argument is single-quoted, so no byte of the request can
// reach the shell as syntax; the options are chosen so that no value can make curl read a
// local file or do anything but send it literally. Where the tool on its own would send other
// headers than the send (its User-Agent, or no Expect before a small upload), the command
// says what the send does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/http/send.h"
#include "app/model/records.h"
#include "app/model/request_copy.h"

namespace tf {

// The argument between single quotes; each single quote inside becomes '"'"' (close the
// quote, a double-quoted single quote, reopen). Other bytes are copied unchanged.
std::string curl_shell_quote(std::string_view argument);

// Appends " ", the option, " " and the quoted argument.
void append_curl_option(std::string& text, std::string_view option, std::string_view argument);

// The command text for the request's current contents, with the settings, variables and
// cookies a send with `context` would use. Parts curl cannot be given safely (a form field
// whose name holds '=') are left out, each with a shell comment line before the command that
// says so. A request the send refuses (header_refusal, form_refusal) gives no
// command: one comment line with the refusal's message. A body longer than a program's argument may
// be is written into curl's standard input by the shell's printf.
std::string build_request_curl_command(const Request& request, const SendContext& context);

// The same command in two steps, so that a large body's data can be written off the frame's
// thread: the plan reads everything but the text of a text-type body (headers, URL, cookies,
// form fields), and the finish writes that body's data, resolved with `env`, between its
// parts. build_request_curl_command is the finish of the plan with the request's body.
//
// With `form_values_later`, a URL-encoded or multipart body holding a value from
// FORM_VALUE_LATER_BYTES on is left to the finish too (`form_later`): the plan keeps its rows or
// parts without those values, and the finish is given them (shared copies, one per form row).
struct CurlCommandPlan {
    std::string notes;        // shell comment lines before the command
    std::string head;         // "curl" up to where the body's data goes
    std::string tail;         // the options after it (the URL)
    std::string piped;        // URL-encoded pairs too long for an argument
    bool body_data = false;   // the body text follows the head as its data
    bool form_later = false;  // the form's options follow the head
    BodyType form_type = BodyType::None;
    std::vector<FormField> rows;  // URL-encoded: the rows, the large values left out
    std::vector<FormPart> parts;  // multipart: the parts, the large values left out
};
CurlCommandPlan plan_request_curl_command(const Request& request, const SendContext& context,
                                          bool form_values_later = false);
std::string finish_request_curl_command(CurlCommandPlan plan, std::string_view body,
                                        const Environment* env);
std::string finish_request_curl_command(CurlCommandPlan plan, std::string_view body,
                                        const SharedFormValues& form_values,
                                        const Environment* env);

// The texts whose placeholders the finish of a plan left for later resolves: the URL-encoded
// rows' keys and values, or the multipart values left for later.
std::vector<std::string_view> curl_form_texts(const CurlCommandPlan& plan,
                                              const SharedFormValues& form_values);

}  // namespace tf

// Turning a request record into a libcurl transfer for the poll thread (send.cpp), and what
// the send and the cURL text both build from the request (request_build.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/config.h"
#include "app/model/records.h"

namespace tf {

// Redirects followed at most, by the send and by the cURL text.
inline constexpr long MAX_REDIRECTS = 20;

struct CookieJar;

// What a send takes from outside the request: the settings (time-out, redirects, certificate
// verification), the environment whose variables it resolves, and the cookie jar the
// transfer uses. The shell builds it from the active workspace; nullptr members mean no
// variables and no cookies.
struct SendContext {
    const Config& config;
    const Environment* environment = nullptr;
    CookieJar* cookie_jar = nullptr;
};

// Starts the request's transfer (main thread). Does nothing, returning false, while the
// request is Running. Resets the response, resolves variables and authorization, builds
// headers, body and final URL, and hands the transfer to the poll thread. A file body that
// cannot be opened or a URL libcurl refuses ends the send at once with status Error and the
// reason in the response. A request that cannot be sent as it stands (request_send_refusal)
// is left untouched: false, with the message for the user in `refusal` when given.
bool send_request(Request& request, const SendContext& context, std::string* refusal = nullptr);

// A send whose body the caller resolves itself, off the frame: a text-type body (Text, JSON,
// HTML, XML) or a URL-encoded one, given whole by send_request_give_body, or the values of a
// multipart body's text parts from FORM_VALUE_LATER_BYTES on, given by
// send_request_give_form_values (the frame neither copies nor resolves them). send_request does
// all it does but that, and the run waits, Running, for the hand-over to the poll thread.
// `waiting` tells whether it does (not for a File body or none, nor for a send that was refused
// or failed at once), `run` which run it is.
struct BodyLater {
    bool waiting = false;
    std::uint64_t run = 0;
};
bool send_request(Request& request, const SendContext& context, std::string* refusal,
                  BodyLater* later);

// Gives run `run` of the request, waiting for its body, the body resolved (sent as it is,
// without a copy) and hands the transfer to the poll thread. False, doing nothing, when that
// run no longer waits: it was cancelled (request_cancel ends a waiting run at once), or its
// request was sent again since.
bool send_request_give_body(Request& request, std::uint64_t run,
                            std::shared_ptr<const std::string> body);
// Gives run `run` of the request, waiting for its multipart body's large values, those values
// resolved, one per form row (null for a row whose part had its value at the send), and hands
// the transfer to the poll thread: libcurl reads them where they are. False, doing nothing, when
// that run no longer waits.
bool send_request_give_form_values(Request& request, std::uint64_t run,
                                   std::vector<std::shared_ptr<const std::string>> values);
// Whether run `run` of the request still waits for its body.
bool send_request_body_waiting(const Request& request, std::uint64_t run);

// The URL that goes on the wire: the URL text trimmed, cut before its own query and fragment
// (the rows hold its query) and resolved; its path percent-encoded, ":name" path parameters
// replaced by their encoded values; then the query: the API key's (when it goes into the
// query), the pieces of a query that a variable's value brought, each sent as a row typed
// with its key and value would be, and the enabled rows. A fragment is never sent.
// `auth` is the effective, trimmed and resolved authorization.
std::string build_final_request_url(const Request& request, const Authorization& auth,
                                    const Environment* env);

// One header of the request as the send and the cURL text both write it.
struct HeaderField {
    std::string name;   // variables resolved, then trimmed; never empty
    std::string value;  // variables resolved, not trimmed
    int row = -1;       // index of the header row it comes from; -1 for the authorization
};

// The headers of the request, in order: the enabled rows whose resolved, trimmed name is not
// empty and that the authorization or the body type do not override, then the
// authorization's header. The one source of the header lines of sending and of the cURL
// text, so that both carry the same bytes.
std::vector<HeaderField> build_request_header_fields(const Request& request,
                                                     const Authorization& auth,
                                                     const Environment* env);

// The header lines sent, in order: "name: value" of `fields`, then the Content-Type line of
// `body`'s type (none for no body).
std::vector<std::string> request_header_lines(const std::vector<HeaderField>& fields,
                                              const RequestBody& body);

// The header lines sent, in order: "name: value" of build_request_header_fields, then the
// body's Content-Type line.
std::vector<std::string> build_request_header_lines(const Request& request,
                                                    const Authorization& auth,
                                                    const Environment* env);

// The message for the user (translated) when one of the headers cannot go on the wire as it
// stands, for the first such header: a line break in its name or value would split it into
// further headers ('Header "X" contains a line break'); a name that is no HTTP token (':',
// blanks, controls, bytes past ASCII) would read as another name or another line ('Header
// name "X" contains a character that is not allowed in header names'); a NUL in the value
// would cut it short ('Header "X" contains a NUL character'). nullopt when every header can
// be sent. Sending and the cURL text refuse such a request.
std::optional<std::string> header_refusal(const std::vector<HeaderField>& headers);

// A form value from this size on is resolved off the frame for a send from a tab.
inline constexpr std::size_t FORM_VALUE_LATER_BYTES = std::size_t(1) << 20;

// One part of a multipart body, as the send and the cURL text both write it.
struct FormPart {
    int field = 0;             // index of the form row it comes from
    std::string name;          // variables resolved, then trimmed; never empty
    std::string content_type;  // variables resolved
    bool is_file = false;
    std::string data;    // a text row's value (variables resolved), or a file row's path as stored
    bool later = false;  // a text row's value left out, to be resolved off the frame
};

// The parts of the multipart body: per enabled row whose resolved, trimmed name is not empty,
// one part per non-empty file path of a file row, one part for a text row. With `values_later`
// a text row's value from FORM_VALUE_LATER_BYTES on is left out (`later`).
std::vector<FormPart> build_multipart_parts(const Request& request, const Environment* env,
                                            bool values_later = false);

// The message for the user (translated) when the content type of one of the parts holds a line
// break, which would put further part headers, or anything at all, into the body: 'Content type
// of form field "X" contains a line break'. nullopt when every content type is one line.
// Sending and the cURL text refuse such a request.
std::optional<std::string> form_refusal(const std::vector<FormPart>& parts);

// The refusals above for the request as a send with `env` would build it.
std::optional<std::string> request_send_refusal(const Request& request, const Environment* env);

// The application/x-www-form-urlencoded body: the enabled rows whose resolved, trimmed key
// is not empty, key and value percent-encoded, "k=v" joined by '&'.
std::string build_urlencoded_body(const Request& request, const Environment* env);
// The same from `rows`, a row's value taken from `values` where that holds one (shared copies
// of the large values, one per row).
std::string build_urlencoded_body(const std::vector<FormField>& rows,
                                  const std::vector<std::shared_ptr<const std::string>>& values,
                                  const Environment* env);

// The authorization as sending uses it: effective, trimmed, then resolved.
Authorization final_authorization(const Request& request, const Environment* env);

}  // namespace tf

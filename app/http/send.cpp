#include "app/http/send.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/http/addresses.h"
#include "app/http/cookies.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/sse.h"
#include "app/http/transfer.h"
#include "app/http/upload_file.h"
#include "app/http/variables.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "base/background_release.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

namespace {

constexpr std::string_view CERTIFICATE_ADVICE = i18n_noop(
    "Failed to verify the SSL certificate. To ignore this warning and force a response, toggle "
    "the \"Disable SSL Verification\" option in settings.\n"
    "Or alternatively, set up a CA store if this is a self-signed certificate.");

constexpr std::string_view ONLY_HTTP = i18n_noop("Only http and https addresses can be sent");

// The files of a multipart body that stay open from the send to the end of the transfer.
constexpr std::size_t PART_FILES_HELD_OPEN = 16;

// A server that redirects forever ends with this message (MAX_REDIRECTS in send.h).
constexpr std::string_view TOO_MANY_REDIRECTS = i18n_noop("Too many redirects (more than 20)");

// Setting up a transfer is not expected to fail; when libcurl refuses (out of memory) the
// program cannot go on sensibly.
#define TF_SETOPT(easy, option, value) TF_ENSURE(curl_easy_setopt(easy, option, value) == CURLE_OK)

// Ends a send that could not start: the request is in Error with `text` as its response and,
// as for a transfer that failed, as the reason shown where the status is.
void fail_send(Request& r, std::string text) {
    transfer_release(*r.transfer);  // nothing was handed to libcurl's multi handle
    r.response.failure = text;
    r.response.data = std::move(text);
    r.status = RequestStatus::Error;
    http_erase_start_time(r.id);
}

// The text that says why the file of a multipart part cannot be sent (translated, naming
// the field and the file).
std::string form_file_problem_text(const FormPart& p, const UploadOpened& opened) {
    switch (opened.problem) {
        case UploadProblem::None:
            break;
        case UploadProblem::Missing:
            return log_sprintf(i18n_get("File \"%v\" of form field \"%s\" doesn't exist"), p.data,
                               p.name);
        case UploadProblem::Denied:
            return log_sprintf(
                i18n_get("Tallowfern lacks the permissions to access \"%v\" (form field \"%s\")"),
                p.data, p.name);
        case UploadProblem::Folder:
            return log_sprintf(i18n_get("\"%v\" of form field \"%s\" is a folder, not a file"),
                               p.data, p.name);
        case UploadProblem::Pipe:
            return log_sprintf(i18n_get("\"%v\" of form field \"%s\" is a named pipe, not a file"),
                               p.data, p.name);
        case UploadProblem::Device:
            return log_sprintf(i18n_get("\"%v\" of form field \"%s\" is a device, not a file"),
                               p.data, p.name);
        case UploadProblem::Socket:
            return log_sprintf(i18n_get("\"%v\" of form field \"%s\" is a socket, not a file"),
                               p.data, p.name);
        case UploadProblem::Unreadable:
            break;
    }
    logf(LogLevel::Error, "Failed to open \"%s\": %v", p.data, std::strerror(opened.error));
    return log_sprintf(i18n_get("File \"%v\" of form field \"%s\" cannot be read: %s"), p.data,
                       p.name, std::strerror(opened.error));
}

// Gives an opened file the texts of its failures and the transfer's place for them.
void prepare_upload(UploadFile& f, Transfer& t, const std::string& field) {
    f.field = field;
    f.failure = &t.upload_failure;
    if (field.empty()) {
        f.read_error_text = i18n_get("Failed to read \"%v\", the file of the body: %s");
        f.ended_early_text = log_sprintf(
            i18n_get("\"%v\", the file of the body, ended before all of it was sent"), f.path);
    } else {
        f.read_error_text = i18n_get("Failed to read \"%v\" of form field \"%s\": %s");
        f.ended_early_text = log_sprintf(
            i18n_get("\"%v\" of form field \"%s\" ended before all of it was sent"), f.path, field);
        f.replaced_text = log_sprintf(
            i18n_get("\"%v\" of form field \"%s\" was replaced by another file before it was sent"),
            f.path, field);
    }
}

// Opens the files of the multipart body; false when a file cannot be sent, which ended the
// send. Every file is opened (and looked at) before anything is built, and each part reads the
// file that was looked at; libcurl itself would open the path only once the transfer runs,
// waiting on a named pipe, and then say no more than "read function returned funny value".
// Only the first files stay open: the others are opened again as their parts are sent, so that
// a form of thousands of files does not run out of the process's open files.
bool open_part_files(Request& r, const std::vector<FormPart>& parts) {
    Transfer& t = *r.transfer;
    std::vector<std::unique_ptr<UploadFile>> files;
    for (const FormPart& p : parts) {
        if (!p.is_file) continue;
        UploadOpened opened = upload_file_open(p.data);
        if (!opened.file) {
            fail_send(r, form_file_problem_text(p, opened));
            return false;
        }
        prepare_upload(*opened.file, t, p.name);
        if (files.size() >= PART_FILES_HELD_OPEN) upload_file_put_down(*opened.file);
        files.push_back(std::move(opened.file));
    }
    t.handles.part_files = std::move(files);
    return true;
}

std::size_t part_text_read(char* buffer, std::size_t size, std::size_t items, void* arg) {
    auto* p = static_cast<PartText*>(arg);
    const std::string& text = *p->text.get();
    const std::size_t n = std::min(size * items, text.size() - std::min(p->at, text.size()));
    std::memcpy(buffer, text.data() + p->at, n);
    p->at += n;
    return n;
}

int part_text_seek(void* arg, curl_off_t offset, int origin) {
    auto* p = static_cast<PartText*>(arg);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > p->text.get()->size())
        return CURL_SEEKFUNC_CANTSEEK;
    p->at = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Builds the multipart body of `parts`, whose files are open; a part left for later takes its
// value from `later_values` (by form row), read where it is.
void add_multipart_body(Transfer& t, CURL* easy, const std::vector<FormPart>& parts,
                        const std::vector<std::shared_ptr<const std::string>>& later_values) {
    curl_mime* form = curl_mime_init(easy);
    TF_ENSURE(form != nullptr);
    t.handles.form.reset(form);
    std::size_t next_file = 0;
    for (const FormPart& p : parts) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, p.name.c_str());
        if (!p.is_file) {
            if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
            const auto row = static_cast<std::size_t>(p.field);
            if (p.later && row < later_values.size() && later_values[row]) {
                auto text = std::make_unique<PartText>();
                text->text = PostBody(later_values[row]);
                PartText* read = text.get();
                t.handles.part_texts.push_back(std::move(text));
                curl_mime_data_cb(part, static_cast<curl_off_t>(read->text.get()->size()),
                                  part_text_read, part_text_seek, nullptr, read);
                continue;
            }
            curl_mime_data(part, p.data.data(), p.data.size());
            continue;
        }
        UploadFile& f = *t.handles.part_files[next_file++];
        // The part as libcurl makes one for a file: its base name, and a type from its
        // extension unless one is set.
        curl_mime_type(part, p.content_type.empty() ? upload_file_content_type(f.path)
                                                    : p.content_type.c_str());
        const std::size_t slash = f.path.find_last_of('/');
        curl_mime_filename(part, f.path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
        const CURLcode rc =
            curl_mime_data_cb(part, f.size, upload_file_read, upload_file_seek, nullptr, &f);
        if (rc != CURLE_OK) logf(LogLevel::Error, "Failed to send file: %v", curl_code_name(rc));
    }
    TF_SETOPT(easy, CURLOPT_MIMEPOST, form);
}

// Opens the file body; false when the send has been ended.
bool add_file_body(Request& r, CURL* easy) {
    const std::string& path = r.body.binary_path;
    UploadOpened opened = upload_file_open(path);
    switch (opened.problem) {
        case UploadProblem::None:
            break;
        case UploadProblem::Missing:
            fail_send(
                r, log_sprintf(i18n_get("File \"%v\" specified in the body doesn't exist"), path));
            return false;
        case UploadProblem::Denied:
            fail_send(r, log_sprintf(i18n_get("Tallowfern lacks the permissions to access \"%v\""),
                                     path));
            return false;
        case UploadProblem::Folder:
            fail_send(r,
                      log_sprintf(i18n_get("\"%v\" specified in the body is a folder, not a file"),
                                  path));
            return false;
        case UploadProblem::Pipe:
            fail_send(
                r, log_sprintf(i18n_get("\"%v\" specified in the body is a named pipe, not a file"),
                               path));
            return false;
        case UploadProblem::Device:
            fail_send(r,
                      log_sprintf(i18n_get("\"%v\" specified in the body is a device, not a file"),
                                  path));
            return false;
        case UploadProblem::Socket:
            fail_send(r,
                      log_sprintf(i18n_get("\"%v\" specified in the body is a socket, not a file"),
                                  path));
            return false;
        case UploadProblem::Unreadable:
            if (opened.file == nullptr && opened.error != 0) {
                logf(LogLevel::Error, "Failed to open \"%s\": %v", path,
                     std::strerror(opened.error));
            }
            fail_send(r, std::string(i18n_get("Unknown error")));
            return false;
    }
    UploadFile& f = *opened.file;
    prepare_upload(f, *r.transfer, std::string());
    r.transfer->handles.body_file = std::move(opened.file);
    TF_SETOPT(easy, CURLOPT_POST, 1L);
    TF_SETOPT(easy, CURLOPT_UPLOAD, 1L);
    TF_SETOPT(easy, CURLOPT_INFILESIZE_LARGE, f.size);
    TF_SETOPT(easy, CURLOPT_READDATA, &f);
    TF_SETOPT(easy, CURLOPT_READFUNCTION, upload_file_read);
    // A redirect that keeps the body, or an authentication retry, sends it again from the start.
    TF_SETOPT(easy, CURLOPT_SEEKDATA, &f);
    TF_SETOPT(easy, CURLOPT_SEEKFUNCTION, upload_file_seek);
    return true;
}

// Whether libcurl takes `line` as a header named `name`: the name at its very start, without
// regard to case, then ':' or ';'.
bool header_line_named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && ascii_iequals(line.substr(0, name.size()), name) &&
           (line[name.size()] == ':' || line[name.size()] == ';');
}

HeaderList make_header_list(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
    return HeaderList(list);
}

// libcurl sends `bytes` from where they are, which the transfer holds until its run ends.
void set_post_body(Transfer& t, CURL* easy, std::shared_ptr<const std::string> bytes) {
    t.handles.post_body = PostBody(std::move(bytes));
    const std::string& body = *t.handles.post_body.get();
    TF_SETOPT(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    TF_SETOPT(easy, CURLOPT_POSTFIELDS, body.data());
}

std::shared_ptr<const std::string> shared_bytes(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// The names of the URL's placeholders that `env` does not set, each once, in order.
std::string unset_url_variables(std::string_view url, const Environment* env) {
    std::vector<std::string_view> names;
    for (std::optional<Placeholder> p = next_placeholder(url, 0); p;
         p = next_placeholder(url, p->end)) {
        if (lookup_environment_variable(p->name, env)) continue;
        if (std::find(names.begin(), names.end(), p->name) == names.end()) names.push_back(p->name);
    }
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty()) out += ", ";
        out += n.empty() ? std::string_view("{{}}") : n;
    }
    return out;
}

void note_unset_url_variables(Transfer& t, const Request& r, const Environment* env) {
    t.unset_variables = unset_url_variables(r.url, env);
    t.unset_variables_note = i18n_get("Not set in the selected environment: %s");
    t.unset_variables_reason_text = i18n_get("%s (%s not set)");
}

// A new run of the request's transfer: nothing of the last run is left, and the texts the
// poll thread may show are taken now, in the user's language.
void transfer_reset_for_run(Transfer& t, const Config& config) {
    ++t.run;
    t.errbuf[0] = '\0';
    t.kind = ResponseContentKind::Other;
    t.header_index.clear();
    t.body_reserved = false;
    t.detach_requested = false;
    t.sse.reset();
    t.announced_length = -1;
    t.out_of_memory = false;
    t.upload_failure.clear();
    t.stopped = Transfer::Stop::None;
    t.cancel_asked.store(false);
    t.timeout_ms = std::max<std::int64_t>(config.timeout_ms, 0);
    t.deadline_ns = 0;
    t.memory_limit = http_response_memory_limit();
    t.cancelled_text = i18n_get("Request cancelled");
    t.out_of_memory_text = i18n_get("Not enough memory for the response");
    t.too_large_text = log_sprintf(i18n_get("Response too large to keep in memory: more than %s"),
                                   byte_size_text(t.memory_limit));
    t.certificate_advice_text = i18n_get(CERTIFICATE_ADVICE);
    t.scheme_refused_text = i18n_get(ONLY_HTTP);
    t.too_many_redirects_text = i18n_get(TOO_MANY_REDIRECTS);
    t.proxy_note_text =
        i18n_get("The request went through the proxy %s, set in the environment variable %s.");
    t.proxy_reason_text = i18n_get("%s (proxy from %s)");
    t.follow_redirects = config.follow_redirects;
    t.first_origin.reset();
    t.credentials_dropped = false;
    t.header_status = 0;
    t.location_seen = false;
    t.scheme_refused = false;
    t.decoding_off = false;
    t.waiting_parts.clear();
    transfer_release(t);  // a run that ended leaves nothing; this is only a safeguard
}

// The request is Running, its response empty under a new generation.
void response_start_run(Request& r) {
    r.cancel_requested = false;
    r.status = RequestStatus::Running;
    Response& resp = r.response;
    resp.status_code = 0;
    resp.time.total = 0;
    resp.size = 0;
    http_record_start_time(r.id);
    // The last run's response may be huge (millions of events): it is freed off this thread.
    release_response_content(resp);
    resp.pretty_is_data = false;
    ++resp.generation;
    resp.has_escaped_unicode = false;
    resp.show_escaped_unicode = false;
}

// The header lines of the run, and the same lines without the credentials for a redirect to
// another host.
void transfer_set_header_lists(Transfer& t, const std::vector<HeaderField>& header_fields,
                               const RequestBody& body, const Authorization& auth) {
    std::vector<std::string> lines = request_header_lines(header_fields, body);
    // libcurl decodes every response encoding it knows, but asks for none of its own: what
    // is asked for is the user's Accept-Encoding row, if there is one.
    if (std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return header_line_named(line, "accept-encoding");
        }))
        lines.emplace_back("Accept-Encoding:");
    t.handles.headers = make_header_list(lines);
    const std::string api_key_name =
        auth.type == AuthType::ApiKey && auth.api_key_add_to == ApiKeyAddTo::Header
            ? std::string(trim(auth.api_key_key))
            : std::string();
    const auto credential = [&](const std::string& line) {
        return header_line_is_credential(line, api_key_name);
    };
    if (std::any_of(lines.begin(), lines.end(), credential)) {
        lines.erase(std::remove_if(lines.begin(), lines.end(), credential), lines.end());
        t.handles.redirect_headers = make_header_list(lines);
    }
}

// The body of the run; false when a file body could not be read, which failed the run.
// `parts` are the multipart body's parts. When `later` is given, a text-type or URL-encoded
// body is left to the caller, and so is a multipart body with parts left for later.
bool transfer_set_body(Request& r, CURL* easy, const Environment* env,
                       const std::vector<FormPart>& parts, BodyLater* later) {
    Transfer& t = *r.transfer;
    switch (r.body.type) {
        case BodyType::None:
            break;
        case BodyType::Text:
        case BodyType::JSON:
        case BodyType::HTML:
        case BodyType::XML:
            if (later) {
                later->waiting = true;
                break;
            }
            set_post_body(t, easy, shared_bytes(resolve_or_copy(r.body.text, env)));
            break;
        case BodyType::Form:
            if (!open_part_files(r, parts)) return false;
            if (later && std::any_of(parts.begin(), parts.end(),
                                     [](const FormPart& p) { return p.later; })) {
                t.waiting_parts = parts;
                later->waiting = true;
                break;
            }
            add_multipart_body(t, easy, parts, {});
            break;
        case BodyType::X_WWW_Form_Urlencoded:
            if (later) {
                later->waiting = true;
                break;
            }
            set_post_body(t, easy, shared_bytes(build_urlencoded_body(r, env)));
            break;
        case BodyType::File:
            if (!r.body.binary_path.empty() && !add_file_body(r, easy)) return false;
            break;
    }
    return true;
}

// libcurl's options for the run at `url`: certificate checks, the workspace's cookies, the
// address, headers, method, redirects, the callbacks and the time-out. False when the address
// was refused, which failed the run.
bool transfer_set_options(Request& r, Transfer& t, CURL* easy, const std::string& url,
                          const SendContext& context) {
    // Only http and https: other schemes libcurl knows would read local files or speak to
    // any local service. An address libcurl cannot read fails in libcurl, with its reason.
    t.first_origin = url_origin(url);
    if (t.first_origin && !scheme_is_sendable(t.first_origin->scheme)) {
        fail_send(r, std::string(i18n_get(ONLY_HTTP)));
        return false;
    }
    const Config& config = context.config;
    TF_SETOPT(easy, CURLOPT_SSL_VERIFYPEER, config.disable_ssl_verification ? 0L : 1L);
    TF_SETOPT(easy, CURLOPT_SSL_VERIFYHOST, config.disable_ssl_verification ? 0L : 2L);
    TF_SETOPT(easy, CURLOPT_ERRORBUFFER, t.errbuf);
    TF_SETOPT(easy, CURLOPT_PRIVATE, &t);
    // Several threads: libcurl must not use signals for its time-outs.
    TF_SETOPT(easy, CURLOPT_NOSIGNAL, 1L);
    // The workspace's cookie jar: its share gives the transfer the workspace's cookies and
    // keeps the ones it receives. Without a jar the transfer has no cookies.
    t.handles.cookie_jar = context.cookie_jar;
    if (CookieJar* jar = context.cookie_jar) {
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_SHARE, jar->share.get());
    }
    const CURLcode url_rc = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    TF_ENSURE(url_rc != CURLE_OUT_OF_MEMORY,
              "curl_easy_setopt(easy, CURLOPT_URL, url) == CURLE_OK");
    if (url_rc != CURLE_OK) {
        // A URL beyond libcurl's input limit is input the user can give: an error, no crash.
        fail_send(r, curl_easy_strerror(url_rc));
        return false;
    }
    TF_SETOPT(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    TF_SETOPT(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    TF_SETOPT(easy, CURLOPT_HTTPHEADER, t.handles.headers.get());
    // Every encoding the linked libcurl decodes ("" = all of them); the header callback turns
    // decoding off for a response in any other encoding, whose body then stays as received.
    TF_SETOPT(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (r.method == HttpMethod::Head) {
        // A HEAD response has no body: as a custom request libcurl would wait for one.
        TF_SETOPT(easy, CURLOPT_NOBODY, 1L);
    } else {
        const std::string method(enum_name(r.method));
        TF_SETOPT(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    TF_SETOPT(easy, CURLOPT_FOLLOWLOCATION, config.follow_redirects ? 1L : 0L);
    if (config.follow_redirects) TF_SETOPT(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    TF_SETOPT(easy, CURLOPT_WRITEFUNCTION, curl_write_callback);
    TF_SETOPT(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, curl_header_callback);
    // The sockets of the run's connections, for a cancel to shut down at once.
    TF_SETOPT(easy, CURLOPT_SOCKOPTFUNCTION, transfer_socket_opened);
    TF_SETOPT(easy, CURLOPT_SOCKOPTDATA, &t);
    TF_SETOPT(easy, CURLOPT_PREREQFUNCTION, transfer_connection_ready);
    TF_SETOPT(easy, CURLOPT_PREREQDATA, &t);
    TF_SETOPT(easy, CURLOPT_CLOSESOCKETFUNCTION, transfer_socket_closing);
    TF_SETOPT(easy, CURLOPT_CLOSESOCKETDATA, nullptr);
    TF_SETOPT(easy, CURLOPT_XFERINFOFUNCTION, curl_cancel_callback);
    TF_SETOPT(easy, CURLOPT_XFERINFODATA, &t);
    TF_SETOPT(easy, CURLOPT_NOPROGRESS, 0L);
    if (config.timeout_ms >= 1)
        TF_SETOPT(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout_ms));
    return true;
}

}  // namespace

bool send_request(Request& r, const SendContext& context, std::string* refusal) {
    return send_request(r, context, refusal, nullptr);
}

bool send_request(Request& r, const SendContext& context, std::string* refusal, BodyLater* later) {
    if (later) *later = BodyLater{};
    {
        HttpLock lock = http_lock();
        if (r.status == RequestStatus::Running) return false;
    }
    const Environment* env = context.environment;
    const Authorization auth = final_authorization(r, env);
    const std::vector<HeaderField> header_fields = build_request_header_fields(r, auth, env);
    std::vector<FormPart> parts;
    if (r.body.type == BodyType::Form) parts = build_multipart_parts(r, env, later != nullptr);
    std::optional<std::string> refused = header_refusal(header_fields);
    if (!refused) refused = form_refusal(parts);
    if (refused) {
        if (refusal) *refusal = std::move(*refused);
        return false;
    }
    // From here until it is queued the poll thread does not know this request.
    if (!r.transfer) r.transfer = transfer_make(r);
    Transfer& t = *r.transfer;
    transfer_reset_for_run(t, context.config);
    t.handles.easy.reset(curl_easy_init());
    CURL* easy = t.handles.easy.get();
    TF_ENSURE(easy != nullptr);
    response_start_run(r);
    transfer_set_header_lists(t, header_fields, r.body, auth);
    t.head = r.method == HttpMethod::Head;
    if (!transfer_set_body(r, easy, env, parts, later)) return true;
    const std::string url = build_final_request_url(r, auth, env);
    note_unset_url_variables(t, r, env);
    if (!transfer_set_options(r, t, easy, url, context)) {
        if (later) later->waiting = false;
        return true;
    }
    if (later && later->waiting) {
        // The caller resolves the body; the poll thread gets the transfer with it.
        t.phase = Transfer::Phase::Waiting;
        later->run = t.run;
        return true;
    }
    if (!http_enqueue_transfer(r)) {
        log(LogLevel::Error, "Request sent while the HTTP poll thread is not running");
        fail_send(r, std::string(i18n_get("HTTP is not started")));
    }
    return true;
}

bool send_request_give_form_values(Request& r, std::uint64_t run,
                                   std::vector<std::shared_ptr<const std::string>> values) {
    if (!send_request_body_waiting(r, run)) return false;
    Transfer& t = *r.transfer;
    t.phase = Transfer::Phase::Idle;
    CURL* easy = t.handles.easy.get();
    const std::vector<FormPart> parts = std::move(t.waiting_parts);
    t.waiting_parts.clear();
    add_multipart_body(t, easy, parts, values);
    // The values are the parts' now: what is left of them here goes off the frame.
    for (std::shared_ptr<const std::string>& v : values) {
        const std::uint64_t bytes = v ? v->capacity() : 0;
        release_in_background_value(std::exchange(v, nullptr), bytes);
    }
    if (t.head) TF_SETOPT(easy, CURLOPT_NOBODY, 1L);
    if (!http_enqueue_transfer(r)) {
        log(LogLevel::Error, "Request sent while the HTTP poll thread is not running");
        fail_send(r, std::string(i18n_get("HTTP is not started")));
    }
    return true;
}

bool send_request_body_waiting(const Request& r, std::uint64_t run) {
    return r.transfer && r.transfer->phase == Transfer::Phase::Waiting && r.transfer->run == run;
}

bool send_request_give_body(Request& r, std::uint64_t run,
                            std::shared_ptr<const std::string> body) {
    if (!send_request_body_waiting(r, run)) return false;
    Transfer& t = *r.transfer;
    t.phase = Transfer::Phase::Idle;
    CURL* easy = t.handles.easy.get();
    set_post_body(t, easy, std::move(body));
    // A body's options make the request a POST: a HEAD request stays one, as when its body's
    // options come before its method's.
    if (t.head) TF_SETOPT(easy, CURLOPT_NOBODY, 1L);
    if (!http_enqueue_transfer(r)) {
        log(LogLevel::Error, "Request sent while the HTTP poll thread is not running");
        fail_send(r, std::string(i18n_get("HTTP is not started")));
    }
    return true;
}

void PostBody::let_go() {
    if (!text_) return;
    const std::uint64_t bytes = text_->capacity();
    release_in_background_value(std::move(text_), bytes);
    text_.reset();
}

}  // namespace tf

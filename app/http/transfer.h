// The per-transfer state the HTTP modules share; not for use outside app/http (tests look
// at it).
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/http/addresses.h"
#include "app/http/curl_handles.h"
#include "app/http/poll.h"
#include "app/http/sse.h"
#include "app/model/records.h"

namespace tf {

struct CookieJar;

// What one run of a request holds, from send_request until the run ends: the easy handle,
// its header list, MIME form and body file, and the jar it uses. transfer_release lets go of
// all of them at once.
struct TransferHandles {
    // Declared before `easy`, so that the easy handle, which points at them, goes first.
    HeaderList headers;
    // The header lines without the credentials, sent after a redirect to another host; none
    // when no line carries credentials.
    HeaderList redirect_headers;
    MimeForm form;
    BodyFile body_file;
    EasyHandle easy;
    CookieJar* cookie_jar = nullptr;  // not owned; marked dirty when the run ends
};

struct Transfer {
    enum class Phase { Idle, Queued, Attached };

    Request* request = nullptr;
    TransferHandles handles;
    Phase phase = Phase::Idle;
    bool detach_requested = false;  // the request is being freed
    // libcurl writes a failure's detail here; one buffer per transfer so that no transfer
    // reports another's error.
    char errbuf[CURL_ERROR_SIZE] = {};
    ResponseContentKind kind = ResponseContentKind::Other;
    // Where each header name of the response arriving sits in its header list (Set-Cookie
    // and WWW-Authenticate lines, which are never joined, excepted).
    std::unordered_map<std::string, std::size_t> header_index;
    // The body's Content-Length as the server announced it (-1: none), read with the first
    // chunk, when the room for the body is first reserved.
    curl_off_t announced_length = -1;
    bool body_reserved = false;
    // Memory for the response ran out in a callback: the transfer ends with an error.
    bool out_of_memory = false;
    SseStreamParser sse;
    // Redirects libcurl follows: the origin of the first address (none when libcurl could
    // not read it, so that any redirect drops the credentials), whether they were dropped,
    // and the status code of the response whose headers arrive.
    bool follow_redirects = false;
    std::optional<UrlOrigin> first_origin;
    bool credentials_dropped = false;
    long header_status = 0;
    bool location_seen = false;
    // A redirect to an address that is not http or https was refused.
    bool scheme_refused = false;
    // The response's Content-Encoding is one libcurl cannot decode: its body is kept as
    // received.
    bool decoding_off = false;
    // Texts translated on the main thread at send time.
    std::string cancelled_text;
    std::string certificate_advice_text;
    std::string out_of_memory_text;
    std::string scheme_refused_text;
};

// The announced length is the server's claim: the first chunk reserves at most this much
// room for the body; once the body has filled it, the rest of the announced length is
// reserved at once (never more than BODY_RESERVE_LIMIT), so that a large body is copied at
// most once while it grows.
inline constexpr std::size_t EARLY_BODY_RESERVE_CAP = std::size_t(16) << 20;
inline constexpr std::size_t BODY_RESERVE_LIMIT = std::size_t(1) << 30;

// A new idle transfer for `request`, freed through the request's TransferDeleter.
std::unique_ptr<Transfer, TransferDeleter> transfer_make(Request& request);

// Takes the handles of a run out of the transfer, marking its jar dirty (the run may have
// changed its cookies). The caller frees them (by letting the result go) once libcurl no
// longer uses them: after curl_multi_remove_handle when the handle was attached.
TransferHandles transfer_release(Transfer& transfer);

// Hands a prepared transfer to the poll thread (main thread); false when the poll thread
// is not running.
bool http_enqueue_transfer(Request& request);
// Records the request's start time (main thread).
void http_record_start_time(const Ulid& id);
void http_erase_start_time(const Ulid& id);

size_t curl_write_callback(char* data, size_t size, size_t count, void* transfer);
size_t curl_header_callback(char* data, size_t size, size_t count, void* transfer);
size_t curl_read_callback(char* buffer, size_t size, size_t count, void* file);

}  // namespace tf

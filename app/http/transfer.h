// The per-transfer state the HTTP modules share; not for use outside app/http (tests look
// at it).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/http/addresses.h"
#include "app/http/curl_handles.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/http/sse.h"
#include "app/http/upload_file.h"
#include "app/model/records.h"

namespace tf {

struct CookieJar;
struct Transfer;

// The bytes of a text-type or URL-encoded body, which libcurl sends from where they are
// (POSTFIELDS, not copied) until its run ends: the tab's shared body text itself when nothing
// in it was resolved. A large one is let go on the releasing thread, wherever its run ends.
class PostBody {
public:
    PostBody() = default;
    explicit PostBody(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
    PostBody(PostBody&& other) noexcept : text_(std::move(other.text_)) {}
    PostBody& operator=(PostBody&& other) noexcept {
        if (this != &other) {
            let_go();
            text_ = std::move(other.text_);
        }
        return *this;
    }
    ~PostBody() { let_go(); }
    const std::string* get() const { return text_.get(); }

private:
    void let_go();
    std::shared_ptr<const std::string> text_;
};

// The value of a multipart text part resolved off the frame, which libcurl reads from where it
// is (not copied) until the run ends.
struct PartText {
    PostBody text;
    std::size_t at = 0;  // where libcurl reads next
};

// What one run of a request holds, from send_request until the run ends: the easy handle,
// its header list, MIME form and the files it sends, and the jar it uses. transfer_release
// lets go of all of them at once.
struct TransferHandles {
    // Declared before `easy`, so that the easy handle, which points at them, goes first.
    HeaderList headers;
    // The header lines without the credentials, sent after a redirect to another host; none
    // when no line carries credentials.
    HeaderList redirect_headers;
    // The files of the form's file parts, read by the form's callbacks: closed after it.
    std::vector<std::unique_ptr<UploadFile>> part_files;
    // The large text parts' values, read by the form's callbacks: let go after it.
    std::vector<std::unique_ptr<PartText>> part_texts;
    MimeForm form;
    std::unique_ptr<UploadFile> body_file;
    PostBody post_body;
    EasyHandle easy;
    CookieJar* cookie_jar = nullptr;  // not owned; marked dirty when the run ends
};

// A body that arrived whole, being formatted (joined, decoded, pretty printed): a large one
// on a thread of its own, so that the poll thread goes on with other transfers meanwhile, a
// small one on the poll thread. The formatter owns everything here; it touches the transfer
// only under the HTTP lock and only while `abandoned` is clear (a cancel, a closed tab or
// the shutdown set it).
struct FormatJob {
    Transfer* transfer = nullptr;
    std::atomic<bool> abandoned{false};
    std::vector<std::string> blocks;
    std::size_t blocks_size = 0;
    std::string body;  // bytes that were already in `data` (before the blocks)
    ResponseContentKind kind = ResponseContentKind::Other;
    std::optional<std::string> media_type;
    long code = 0;
    curl_off_t total_us = 0;
    curl_off_t size = 0;
    bool plaintext = false;
};

struct Transfer {
    // Waiting: its text body, URL-encoded body or large multipart values are being resolved
    // off the frame (send_request_give_body or send_request_give_form_values hands them
    // over); the main thread's alone, unknown to the poll thread, and the request Running.
    // Formatting: libcurl is done with it (its handles are released) and a FormatJob makes
    // its outcome; the request stays Running until it is published.
    enum class Phase { Idle, Waiting, Queued, Attached, Formatting };

    Request* request = nullptr;
    TransferHandles handles;
    Phase phase = Phase::Idle;
    // While Waiting for a multipart body's large values: its parts, those values left out.
    std::vector<FormPart> waiting_parts;
    // Numbers the runs of the request (main thread): a body resolved for one is never given to
    // a later one.
    std::uint64_t run = 0;
    // The run sends a HEAD request (its method when sent).
    bool head = false;
    bool detach_requested = false;   // the request is being freed
    std::shared_ptr<FormatJob> job;  // while Formatting; under the lock
    // libcurl writes a failure's detail here; one buffer per transfer so that no transfer
    // reports another's error.
    char errbuf[CURL_ERROR_SIZE] = {};
    ResponseContentKind kind = ResponseContentKind::Other;
    // Where each header name of the response arriving sits in its header list (Set-Cookie
    // and WWW-Authenticate lines, which are never joined, excepted).
    std::unordered_map<std::string, std::size_t> header_index;
    // The body's Content-Length as the server announced it (-1: none), read with the first
    // chunk (`body_reserved` is then set). Only a cap on the body's growth, never a size to
    // reserve: the server may claim more than it sends.
    curl_off_t announced_length = -1;
    bool body_reserved = false;
    // The poll thread's own body storage until the end of the run, when it becomes `data`:
    // the blocks of a body that is not shown while it runs, and the bytes of a stream that
    // arrived while the main thread waited for the lock or held it.
    std::vector<std::string> blocks;
    std::size_t blocks_size = 0;
    std::string staged;
    // A larger room for a stream's body, holding a copy of it, made without the lock and
    // swapped in at the next publication.
    std::string room;
    // Body bytes received in this run; read by the main thread for the size it shows.
    std::atomic<std::int64_t> received{0};
    // When the user asked to cancel, on the clock of the start times (-1: not asked); the
    // cancelled run shows the time up to then. Under the lock.
    std::int64_t cancel_asked_ns = -1;
    // Memory for the response ran out in a callback: the transfer ends with an error.
    bool out_of_memory = false;
    // A file being sent could not be read to its end: the transfer ends with this text.
    std::string upload_failure;
    // Why the write callback stopped the transfer itself. Decoding a compressed body can call
    // it for gigabytes within one libcurl read, where libcurl looks neither at its time-out
    // nor at a removal: the callback checks the cancel wish, the time-out and the size. The
    // cancel callback stops a run for a cancel too, between reads.
    enum class Stop { None, Cancelled, TimedOut, TooLarge };
    Stop stopped = Stop::None;
    // Set by request_cancel (main thread) besides cancel_requested; read by the write and
    // cancel callbacks.
    std::atomic<bool> cancel_asked{false};
    // The socket of the run's connection, opened for it or kept from an earlier run (-1:
    // none yet): a cancel shuts it down from the main thread at once, whatever the poll
    // thread is busy with (a copy of a line of hundreds of megabytes), and the server sees
    // the connection go. Under the lock of the sockets' runs (transfer_sockets.cpp).
    int socket = -1;
    // The run's time-out as a steady-clock time in ns (0: none); set when libcurl takes the
    // transfer, cleared for an event stream, which may run past it.
    std::int64_t timeout_ms = 0;
    std::int64_t deadline_ns = 0;
    // The most the response may hold in memory, counted from its body bytes (and an event
    // stream's event list); more ends the transfer.
    std::uint64_t memory_limit = 0;
    SseEventFeed sse;  // an event stream's events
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
    std::string too_large_text;
    std::string too_many_redirects_text;
    // A failure through a proxy taken from the environment: the line added to the error
    // text (proxy, variable) and the short reason (reason, variable).
    std::string proxy_note_text;
    std::string proxy_reason_text;
    // Variables the URL names that the environment does not set, told with a failure (which
    // they most likely caused): the note below the reason, and the reason's short form.
    std::string unset_variables;  // their names, "" for none
    std::string unset_variables_note;
    std::string unset_variables_reason_text;
};

// The room for a body of `needed` bytes that has `capacity` now: it grows geometrically with
// what has arrived (twice the old room, at least BODY_MIN_ROOM), so a large body is copied
// about once in all while it grows; an announced length only caps the step, so that a true
// one ends with no slack, and a false one reserves nothing beyond what came.
inline constexpr std::size_t BODY_MIN_ROOM = std::size_t(64) << 10;
// The largest block of a body kept in blocks while it arrives.
inline constexpr std::size_t BODY_MAX_BLOCK = std::size_t(8) << 20;
std::size_t body_room_for(std::size_t capacity, std::size_t needed, curl_off_t announced);

// A finished body of at least this size is formatted on a thread of its own. A smaller one
// holds the poll thread for a millisecond at most, no more than a thread's start and the
// hand-over of its outcome cost on a busy machine, which every transfer would pay.
inline constexpr std::size_t FORMAT_THREAD_MIN_BYTES = std::size_t(256) << 10;

// A new idle transfer for `request`, freed through the request's TransferDeleter.
std::unique_ptr<Transfer, TransferDeleter> transfer_make(Request& request);

// Takes the handles of a run out of the transfer, marking its jar dirty (the run may have
// changed its cookies). The caller frees them (by letting the result go) once libcurl no
// longer uses them: after curl_multi_remove_handle when the handle was attached.
TransferHandles transfer_release(Transfer& transfer);

// libcurl's socket callbacks: a socket opened for a run's connection (the user data is the
// transfer), a connection ready for the run, new or kept from an earlier run (the transfer;
// the addresses and ports of its two ends), and any socket libcurl closes (no user data),
// which they close.
int transfer_socket_opened(void* transfer, curl_socket_t fd, curlsocktype purpose);
int transfer_connection_ready(void* transfer, char* peer_address, char* own_address, int peer_port,
                              int own_port);
int transfer_socket_closing(void* unused, curl_socket_t fd);
// The run no longer owns a socket (its handles are released).
void transfer_forget_socket(Transfer& transfer);
// Shuts the run's connection down (main thread, a cancel).
void transfer_shut_socket(Transfer& transfer);

// Hands a prepared transfer to the poll thread (main thread); false when the poll thread
// is not running.
bool http_enqueue_transfer(Request& request);
// Records the request's start time (main thread).
void http_record_start_time(const Ulid& id);
void http_erase_start_time(const Ulid& id);

size_t curl_write_callback(char* data, size_t size, size_t count, void* transfer);
size_t curl_header_callback(char* data, size_t size, size_t count, void* transfer);
// libcurl's progress callback, called in every turn of a run, with data or without: stops the
// run once the user asked to cancel it, so that its connection closes at once even when no
// byte arrives and the main thread holds the lock.
int curl_cancel_callback(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace tf

// The per-transfer state the HTTP modules share; not for use outside app/http.
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "app/http/poll.h"
#include "app/http/sse.h"
#include "app/model/records.h"

namespace tf {

struct Transfer {
    enum class Phase { Idle, Queued, Attached };

    Request* request = nullptr;
    CURL* easy = nullptr;  // equals request->curl_handle while queued or attached
    Phase phase = Phase::Idle;
    bool detach_requested = false;  // the request is being freed
    // libcurl writes a failure's detail here; one buffer per transfer so that no transfer
    // reports another's error.
    char errbuf[CURL_ERROR_SIZE] = {};
    std::FILE* body_file = nullptr;  // file body, closed when the transfer ends
    ResponseContentKind kind = ResponseContentKind::Other;
    bool body_reserved = false;
    SseStreamParser sse;
    // Texts translated on the main thread at send time.
    std::string cancelled_text;
    std::string certificate_advice_text;
};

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

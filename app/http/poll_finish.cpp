// The end of a run on the poll thread: a finished body formatted (on a thread of its own
// when it is large), and how the run ended published for the main thread.
//
// Sections: the end of a run (letting go of a transfer); formatting a finished body (the
// formatters); finished transfers (what libcurl reports done, a success or a failure, and a
// transfer that its callbacks stopped for a cancel).

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/http/addresses.h"
#include "app/http/cookies.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/poll_internal.h"
#include "app/http/pretty.h"
#include "app/http/sniff.h"
#include "app/http/transfer.h"
#include "base/log.h"

namespace tf {

namespace {

// Failures kept for the main thread at most; older ones are dropped.
constexpr std::size_t MAX_KEPT_FAILURES = 32;

}  // namespace

// ---- The end of a run -------------------------------------------------------------------

bool over_plaintext(CURL* easy) {
    char* scheme = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) return false;
    return !ascii_iequals(scheme, "https");
}

void erase_active(HttpGlobals& g, Transfer* t) {
    g.active.erase(std::remove(g.active.begin(), g.active.end(), t), g.active.end());
}

void mark_jar_dirty(const TransferHandles& handles) {
    if (handles.cookie_jar) handles.cookie_jar->dirty.exchange(true);
}

void transfer_let_go(HttpGlobals& g, Transfer* t) {
    t->job.reset();
    std::string().swap(t->staged);
    std::string().swap(t->room);
    std::vector<std::string>().swap(t->blocks);
    t->blocks_size = 0;
    t->received.store(0);
    t->cancel_asked_ns = -1;
    t->phase = Transfer::Phase::Idle;
    t->detach_requested = false;
    erase_active(g, t);
    g.changed.notify_all();
}

void transfer_remove_and_let_go(HttpGlobals& g, Transfer* t) {
    curl_multi_remove_handle(g.multi_handle.get(), t->handles.easy.get());
    // Cookies the run received before its request went stay in the jar: written too.
    mark_jar_dirty(t->handles);
    transfer_let_go(g, t);
}

namespace {

// The run has ended and everything was read from its easy handle: the handle leaves the multi
// and is freed with the rest of what the run held, its jar marked dirty. Poll thread, lock not
// held, before the end is published: freeing the handle takes the jar's share lock, and once
// the request reads as ended its jar may be freed.
void free_ended_run(HttpGlobals& g, Transfer& t) {
    curl_multi_remove_handle(g.multi_handle.get(), t.handles.easy.get());
    const TransferHandles released = transfer_release(t);
    mark_jar_dirty(released);
}

// The pretty text of `text` into `out`; for JSON, true when it is `text` itself (then `out`
// stays empty). A set `stop` ends the work early, with nothing made.
bool make_pretty(ResponseContentKind kind, const std::string& text, std::string& out,
                 const std::atomic<bool>* stop) {
    if (kind == ResponseContentKind::Json)
        return prettify_json_checked(text, out, "  ", stop) == JsonPretty::Unchanged;
    if (kind == ResponseContentKind::EventStream) prettify_sse(text, out);
    return false;
}

// ---- Formatting a finished body ---------------------------------------------------------

template <typename T>
T required_info(CURL* easy, CURLINFO info, const char* name) {
    T value{};
    TF_ENSURE(curl_easy_getinfo(easy, info, &value) == CURLE_OK, name);
    return value;
}

// What formatting a whole body gives: the decoded text, the pretty texts, the events.
struct Formatted {
    bool decoded = false;
    std::string shown;  // decoded body
    std::string pretty;
    std::string raw_pretty;
    bool pretty_is_body = false;  // the pretty text is the body itself (`pretty` stays empty)
    SseEventList decoded_events;
};

// Decodes escaped Unicode and pretty prints `body` (`events`: a stream's events so far). Out
// of memory, the body stays as received, unformatted.
void format_body(const std::string& body, ResponseContentKind kind,
                 const std::optional<std::string>& media, const SseEventList& events, Formatted& f,
                 const std::atomic<bool>* stop = nullptr) {
    try {
        f.decoded = body.size() >= 2 &&
                    response_body_is_text(
                        media ? std::optional<std::string_view>(*media) : std::nullopt, body) &&
                    should_decode_escaped_unicode(body);
        if (f.decoded) {
            decode_escaped_unicode(body, f.shown, kind == ResponseContentKind::Json);
            // The decoded text and the body differ, so each pretty text is made in full.
            if (make_pretty(kind, f.shown, f.pretty, stop)) f.pretty = f.shown;
            if (make_pretty(kind, body, f.raw_pretty, stop)) f.raw_pretty = body;
            if (kind == ResponseContentKind::EventStream)
                f.decoded_events = sse_parse_events(f.shown);
        } else if (kind == ResponseContentKind::EventStream) {
            prettify_sse_events(events, f.pretty);
        } else {
            f.pretty_is_body = make_pretty(kind, body, f.pretty, stop);
        }
    } catch (const std::bad_alloc&) {
        log(LogLevel::Error, "Not enough memory to format the response; shown as received");
        f = Formatted{};
    }
}

// Publishes a success whose body is already in `data`. With the lock held.
void publish_success(Request& r, ResponseContentKind kind, long code, Formatted& f) {
    Response& resp = r.response;
    r.status = RequestStatus::Success;
    resp.status_code = static_cast<std::uint16_t>(code & 0xFFFF);
    resp.has_escaped_unicode = f.decoded;
    resp.show_escaped_unicode = false;
    if (f.decoded) {
        resp.raw_data = std::move(resp.data);
        resp.data = std::move(f.shown);
        resp.raw_pretty_data = std::move(f.raw_pretty);
        // The events of the text as received go with `f`, freed after the lock.
        if (kind == ResponseContentKind::EventStream) {
            resp.sse_events.swap(f.decoded_events);
            ++resp.events_generation;
        }
    } else {
        resp.raw_data.clear();
        resp.raw_pretty_data.clear();
    }
    resp.pretty_data = std::move(f.pretty);
    resp.pretty_is_data = f.pretty_is_body;
    resp.failure.clear();
    r.active_response_tab = resp.pretty_data.empty() && !resp.pretty_is_data
                                ? RequestResponseTab::Body
                                : RequestResponseTab::Pretty;
}

// Joins the body, formats it and publishes the outcome, unless the job was abandoned
// meanwhile: on a formatter's thread (`own_thread`), or on the poll thread for a small body.
// The transfer is touched under the lock only.
void format_job(std::shared_ptr<FormatJob> job, bool own_thread) {
    HttpGlobals& g = globals();
    if (own_thread) {
        std::function<void()> gate;
        {
            HttpLock lock(g.mutex);
            gate = g.format_gate;
        }
        if (gate) gate();
    }
    std::string body = std::move(job->body);
    Formatted f;
    bool failed_memory = false;
    try {
        append_blocks(body, job->blocks, job->blocks_size);
    } catch (const std::bad_alloc&) {
        failed_memory = true;
    }
    if (!failed_memory && !job->abandoned.load())
        format_body(body, job->kind, job->media_type, {}, f, &job->abandoned);

    Formatted dropped;  // declared before the lock: what an abandoned job made goes after it
    std::string dropped_body;
    HttpLock lock(g.mutex);
    if (job->abandoned.load()) {
        dropped = std::move(f);
        dropped_body = std::move(body);
        return;
    }
    Transfer* t = job->transfer;
    Request& r = *t->request;
    Response& resp = r.response;
    ++resp.generation;
    resp.time.total = job->total_us;
    resp.size = job->size;
    resp.over_plaintext = job->plaintext;
    if (failed_memory) {
        r.status = RequestStatus::Error;
        resp.data = t->out_of_memory_text;
        resp.failure = t->out_of_memory_text;
        if (g.failures.size() >= MAX_KEPT_FAILURES) g.failures.erase(g.failures.begin());
        g.failures.push_back({r.id, t->out_of_memory_text});
    } else {
        resp.data = std::move(body);
        publish_success(r, job->kind, job->code, f);
    }
    g.request_start_times.erase(r.id);
    t->job.reset();
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
}

}  // namespace

void reap_formatters(HttpGlobals& g, bool all) {
    for (std::size_t i = 0; i < g.formatters.size();) {
        HttpGlobals::Formatter& f = g.formatters[i];
        // A job that only the formatter still holds is done, or about to be.
        const bool done = f.job.use_count() == 1;
        if (all || done) {
            if (all) f.job->abandoned.store(true);
            f.thread.join();
            g.formatters.erase(g.formatters.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

namespace {

// ---- Finished transfers -----------------------------------------------------------------

// What libcurl measured of a run that ended.
struct RunMeasures {
    curl_off_t total_us = 0;
    curl_off_t size = 0;
    bool plaintext = false;
};

// A large whole body is formatted on a thread of its own: the poll thread goes on with the
// other transfers, and a cancel still works meanwhile. A small one (FORMAT_THREAD_MIN_BYTES)
// is formatted here at once, in less time than a thread takes to start and hand its outcome
// over. True when the body went to its formatter (or the request is being freed); false when
// there was no memory for the job, which `t->out_of_memory` then says. Lock not held.
bool hand_body_to_formatter(HttpGlobals& g, Transfer* t, ResponseContentKind kind,
                            const RunMeasures& m) {
    Request& r = *t->request;
    CURL* easy = t->handles.easy.get();
    const bool own_thread =
        t->blocks_size + t->staged.size() + r.response.data.size() >= FORMAT_THREAD_MIN_BYTES;
    std::shared_ptr<FormatJob> job;
    try {
        job = std::make_shared<FormatJob>();
        job->transfer = t;
        job->kind = kind;
        job->media_type = response_content_type(r.response.headers);
        job->code = required_info<long>(easy, CURLINFO_RESPONSE_CODE, "CURLINFO_RESPONSE_CODE");
        job->total_us = m.total_us;
        job->size = m.size;
        job->plaintext = m.plaintext;
        job->blocks = std::move(t->blocks);
        job->blocks_size = t->blocks_size;
        t->blocks.clear();
        t->blocks_size = 0;
        job->body = std::move(t->staged);  // bytes of a stream that turned into a body
        g.formatters.reserve(g.formatters.size() + 1);
    } catch (const std::bad_alloc&) {
        t->out_of_memory = true;
        return false;
    }
    free_ended_run(g, *t);
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        transfer_let_go(g, t);
        return true;
    }
    // The body already published (none, as a rule) goes first.
    job->body.insert(0, r.response.data);
    r.response.data.clear();
    t->phase = Transfer::Phase::Formatting;
    t->job = job;
    lock.unlock();
    if (!own_thread) {
        format_job(job, false);
        return true;
    }
    try {
        g.formatters.push_back({std::thread(format_job, job, true), job});
    } catch (const std::system_error&) {
        format_job(job, false);  // no thread to be had: formatted here
    }
    return true;
}

// The body of a run that ended without a formatter: an incomplete one is dropped, never
// joined; otherwise what is staged is published, and an event stream's last events are read.
void settle_ended_body(HttpGlobals& g, Transfer* t, CURLcode rc) {
    if ((rc != CURLE_OK && t->kind != ResponseContentKind::EventStream) ||
        t->stopped == Transfer::Stop::TooLarge) {
        std::vector<std::string> dropped = std::move(t->blocks);
        t->blocks.clear();
        t->blocks_size = 0;
        dropped.push_back(std::exchange(t->staged, std::string()));
        dropped.push_back(std::exchange(t->room, std::string()));
        release_dropped(std::move(dropped), {}, std::exchange(t->sse, SseEventFeed()));
    } else if (!t->out_of_memory) {
        try {
            publish_staged_body(g, *t);
        } catch (const std::bad_alloc&) {
            t->out_of_memory = true;
        }
    }
    t->sse.reset();  // its own copy of an open event, freed before the lock
}

// How a run ended, made before the lock is taken: the status code and formatted body of a
// success, or the texts of a failure.
struct RunEnd {
    long code = 0;
    Formatted f;
    std::string error_text;
    std::string failure_reason;  // the short form, for where the status is shown
    std::string notice_text;     // what the failure's toast tells; "" for error_text
};

// A failed run that went through a proxy taken from the environment says so and names the
// variable: libcurl's own text names the proxy's address as if it were the server's. The
// address last used decides, as it decided the proxy for its connection.
void tell_environment_proxy(Transfer& t, RunEnd& e) {
    char* url = nullptr;
    if (curl_easy_getinfo(t.handles.easy.get(), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return;
    const std::optional<EnvironmentProxy> proxy = environment_proxy(std::string(url));
    if (!proxy) return;
    const std::string note = log_sprintf(t.proxy_note_text, proxy->address, proxy->variable);
    // The toast shows a long text cut: the proxy goes first there, so that its variable shows.
    e.notice_text = note + '\n' + e.error_text;
    e.error_text += '\n';
    e.error_text += note;
    e.failure_reason = log_sprintf(t.proxy_reason_text, e.failure_reason, proxy->variable);
}

// A failed run whose URL names variables the environment does not set names them: a URL of
// only "{{base}}" fails in libcurl with no word of why.
void tell_unset_variables(const Transfer& t, RunEnd& e) {
    if (t.unset_variables.empty()) return;
    e.error_text += '\n';
    e.error_text += log_sprintf(t.unset_variables_note, t.unset_variables);
    e.failure_reason =
        log_sprintf(t.unset_variables_reason_text, e.failure_reason, t.unset_variables);
}

RunEnd end_of_run(Transfer* t, CURLcode rc, ResponseContentKind kind) {
    Request& r = *t->request;
    RunEnd e;
    if (t->out_of_memory) {
        // A callback could not store what arrived: the transfer ends with this text alone.
        e.error_text = t->out_of_memory_text;
        e.failure_reason = e.error_text;
    } else if (t->stopped == Transfer::Stop::TooLarge) {
        e.error_text = t->too_large_text;
        e.failure_reason = e.error_text;
    } else if (rc != CURLE_OK && !t->upload_failure.empty()) {
        // A file being sent could not be read to its end: the transfer was stopped there.
        e.error_text = t->upload_failure;
        e.failure_reason = e.error_text;
    } else if (t->scheme_refused) {
        e.error_text = t->scheme_refused_text;
        e.failure_reason = e.error_text;
    } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
        e.error_text = t->too_many_redirects_text;
        e.failure_reason = e.error_text;
    } else if (rc == CURLE_OK) {
        e.code = required_info<long>(t->handles.easy.get(), CURLINFO_RESPONSE_CODE,
                                     "CURLINFO_RESPONSE_CODE");
        format_body(r.response.data, kind, response_content_type(r.response.headers),
                    r.response.sse_events, e.f);
    } else {
        e.failure_reason = curl_easy_strerror(rc);
        if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            e.error_text = t->certificate_advice_text;
        } else {
            e.error_text = curl_easy_strerror(rc);
            if (t->errbuf[0] != '\0') {
                e.error_text += ": ";
                e.error_text += t->errbuf;
            }
        }
        tell_unset_variables(*t, e);
        tell_environment_proxy(*t, e);
        if (kind == ResponseContentKind::EventStream) {
            try {
                prettify_sse_events(r.response.sse_events, e.f.pretty);
            } catch (const std::bad_alloc&) {
                std::string().swap(e.f.pretty);  // the events stay, without their text
            }
        }
    }
    return e;
}

// Publishes how the run ended, under the lock, lets go of the transfer and wakes the main
// thread; a request being freed gets nothing written.
void publish_end_of_run(HttpGlobals& g, Transfer* t, CURLcode rc, ResponseContentKind kind,
                        const RunMeasures& m, RunEnd& e) {
    Request& r = *t->request;
    // Declared before the lock: freed after it.
    std::string freed;
    SseEventList freed_events;
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        // The request is being freed: nothing is written; its destructor frees the handle.
        transfer_let_go(g, t);
        return;
    }
    Response& resp = r.response;
    ++resp.generation;
    resp.time.total = m.total_us;
    resp.size = m.size;
    resp.over_plaintext = m.plaintext;
    if (t->out_of_memory || t->stopped == Transfer::Stop::TooLarge) {
        // What arrived could not be kept whole: it goes, and its room with it, for the text.
        r.status = RequestStatus::Error;
        freed = std::exchange(resp.data, e.error_text);
        resp.pretty_data.clear();
        freed_events.swap(resp.sse_events);
        ++resp.events_generation;
    } else if (rc == CURLE_OK) {
        publish_success(r, kind, e.code, e.f);
    } else if (kind == ResponseContentKind::EventStream) {
        // A stream that broke off keeps its events, with the reason after them (appended to
        // its body before the lock).
        r.status = RequestStatus::Error;
        resp.pretty_data = std::move(e.f.pretty);
    } else {
        // An incomplete body is not kept: it goes, with its room, and the reason is the text.
        r.status = RequestStatus::Error;
        freed = std::exchange(resp.data, e.error_text);
    }
    if (r.status == RequestStatus::Error) {
        resp.failure = e.failure_reason;
        if (g.failures.size() >= MAX_KEPT_FAILURES) g.failures.erase(g.failures.begin());
        g.failures.push_back(
            {r.id, std::move(e.notice_text.empty() ? e.error_text : e.notice_text)});
    }
    g.request_start_times.erase(r.id);
    transfer_let_go(g, t);
    lock.unlock();
    wake_main_thread(g);
    if (!freed.empty() || !freed_events.empty()) {
        std::vector<std::string> texts;
        texts.push_back(std::move(freed));
        release_dropped(std::move(texts), std::move(freed_events));
    }
}

// A transfer that libcurl reports done with result `rc`. Poll thread, lock not held.
void finish_transfer(HttpGlobals& g, Transfer* t, CURLcode rc) {
    // Until it is published the response is written by this thread alone, and the request
    // is not freed before this thread lets go of it, so it is read here without the lock.
    Request& r = *t->request;
    CURL* easy = t->handles.easy.get();
    if (t->stopped == Transfer::Stop::TimedOut) {
        // Stopped by the write callback: told as libcurl tells its own time-out.
        rc = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(t->errbuf, sizeof t->errbuf,
                      "Operation timed out after %lld milliseconds with %lld bytes received",
                      static_cast<long long>(t->timeout_ms),
                      static_cast<long long>(t->received.load()));
    }
    RunMeasures m;
    m.total_us = required_info<curl_off_t>(easy, CURLINFO_TOTAL_TIME_T, "CURLINFO_TOTAL_TIME_T");
    m.size = required_info<curl_off_t>(easy, CURLINFO_SIZE_DOWNLOAD_T, "CURLINFO_SIZE_DOWNLOAD_T");
    m.plaintext = over_plaintext(easy);
    const ResponseContentKind kind = response_content_kind(r.response.headers);

    if (rc == CURLE_OK && !t->out_of_memory && kind != ResponseContentKind::EventStream &&
        t->kind != ResponseContentKind::EventStream && hand_body_to_formatter(g, t, kind, m)) {
        return;
    }
    settle_ended_body(g, t, rc);
    RunEnd e = end_of_run(t, rc, kind);
    if (rc != CURLE_OK && kind == ResponseContentKind::EventStream && !t->out_of_memory &&
        t->stopped != Transfer::Stop::TooLarge) {
        try {
            t->staged = e.error_text;  // after the body, grown outside the lock
            publish_body(g, *t, true);
        } catch (const std::bad_alloc&) {
            t->out_of_memory = true;
        }
    }
    free_ended_run(g, *t);
    publish_end_of_run(g, t, rc, kind, m, e);
}

// A transfer that its callbacks stopped for a cancel: it ends as cancelled, as the
// queue would end it (or is let go, when its request is being freed).
void end_cancelled(HttpGlobals& g, Transfer* t) {
    if (t->kind == ResponseContentKind::EventStream) {
        end_stream_cancel(g, t);
        return;
    }
    std::vector<std::string> freed;  // declared before the lock: freed after it
    HttpLock lock(g.mutex);
    if (t->detach_requested) {
        transfer_remove_and_let_go(g, t);
        return;
    }
    t->request->cancel_requested = true;
    cancel_transfer(g, t, freed);
    lock.unlock();
    wake_main_thread(g);
    release_dropped(std::move(freed));
}

}  // namespace

void collect_finished(HttpGlobals& g) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(g.multi_handle.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;  // copied: the message dies with the handle's removal
        const CURLcode rc = msg->data.result;
        Transfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (!t) {
            // No transfer of ours: nobody else will free it.
            curl_multi_remove_handle(g.multi_handle.get(), easy);
            const EasyHandle orphan(easy);
            continue;
        }
        // A cancel shuts the connection down at once: a run that libcurl then reports done,
        // whatever its result, ends as cancelled.
        if (t->stopped == Transfer::Stop::Cancelled || t->cancel_asked.load()) {
            end_cancelled(g, t);
            continue;
        }
        finish_transfer(g, t, rc);
    }
}

}  // namespace tf

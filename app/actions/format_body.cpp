#include "app/actions/format_body.h"

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/http/pretty.h"
#include "app/http/pretty_xml.h"
#include "app/model/request_copy.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/line_index.h"
#include "base/text.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

// A body from this size on is re-indented off the frame.
constexpr std::size_t FORMAT_OFF_FRAME_BYTES = std::size_t(1) << 20;
constexpr const char* FORMAT_THREAD_NAME = "body-format";
// The user waits for it, as for a request being opened.
constexpr int FORMAT_NICENESS_STEP = 5;

// The body re-indented, or nothing when it stays as it is.
std::optional<std::string> reindented(BodyType type, std::string_view body,
                                      const std::string& indent) {
    const std::string_view text = trim(body);
    if (text.empty()) return std::nullopt;
    std::string out;
    switch (type) {
        case BodyType::JSON:
            prettify_json(text, out, indent);
            if (out.empty()) return std::nullopt;
            break;
        case BodyType::XML:
            if (!prettify_xml(text, out, indent)) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    if (out == body) return std::nullopt;
    return out;
}

// The indent unit of the settings.
std::string indent_unit() {
    // The load keeps tab_width within bounds; held here too, since it sizes an allocation.
    const std::int64_t width = clamp_tab_width(state.config.tab_width);
    return state.config.insert_spaces ? std::string(static_cast<std::size_t>(width), ' ') : "\t";
}

// The tab's body takes `text` (with room to type into): the editor and its colours take it
// afresh, and the old text goes on the releasing thread.
void replace_body(Request& request, std::string text) {
    std::string old = std::exchange(request.body.text, std::move(text));
    const std::uint64_t bytes = old.capacity();
    release_in_background_value(std::move(old), bytes);
    // Even a text of the same length is new to the editor and its colours.
    body_text_replaced(request.body);
    request_mark_edited(request);
}

// ---- Re-indenting off the frame -----------------------------------------------------------

struct FormatJob {
    // Set at the start, then the thread's alone until `done`.
    std::int64_t serial = 0;
    BodyType type = BodyType::None;
    std::string indent;
    std::shared_ptr<const std::string> source;  // the body as it was at Format
    // What tells, without comparing it, that the tab's body is still that one.
    std::uint64_t text_version = 0;
    std::uint64_t editor_edits = 0;
    std::uint64_t signature = 0;
    void (*wake)() = nullptr;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;                              // under `mutex`
    std::optional<std::string> out;                 // with room to type into
    std::shared_ptr<const std::string> shared_out;  // the copy of it the tab's saves share
    LineIndex index;                                // of `out`, for its editor
};

struct FormatJobs {
    std::list<std::shared_ptr<FormatJob>> jobs;
    void (*wake)() = nullptr;
};

FormatJobs& format_jobs() {
    static FormatJobs j;
    return j;
}

// The thread is detached: the frame never waits for a thread that gives way to exit, only for
// `done` (at the end of a run or a reset).
void format_thread(std::shared_ptr<FormatJob> j) {
    thread_give_way(FORMAT_THREAD_NAME, FORMAT_NICENESS_STEP);
    std::optional<std::string> out = reindented(j->type, *j->source, j->indent);
    std::shared_ptr<const std::string> shared;
    LineIndex index;
    if (out) {
        reserve_in_large_pages(*out, text_edit_capacity(out->size()));
        shared = shared_text_copy(*out);
        index = line_index_build(*out);
    }
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(j->mutex);
        j->out = std::move(out);
        j->shared_out = std::move(shared);
        j->index = std::move(index);
        j->done = true;
        wake = j->wake;
    }
    j->ended.notify_all();
    if (wake) wake();
}

bool format_done(FormatJob& j) {
    std::lock_guard lock(j.mutex);
    return j.done;
}

void wait_until_done(FormatJob& j) {
    std::unique_lock lock(j.mutex);
    j.ended.wait(lock, [&j] { return j.done; });
}

// The ended job `j` gives its tab the result, when the tab is still open and its body is
// still the one it started from: neither written anew nor edited since (counted, so no frame
// compares the body), and of the same length and sampled bytes. What the job held goes to
// the releasing thread.
void take_result(FormatJob& j) {
    Request* r = request_of_tab(j.serial);
    const bool same = r && !r->content_loading && r->body.type == j.type &&
                      r->body.text_version == j.text_version &&
                      r->body.editor_edits == j.editor_edits &&
                      r->body.text.size() == j.source->size() &&
                      text_sample_signature(r->body.text) == j.signature;
    if (same && j.out) {
        replace_body(*r, std::move(*j.out));
        body_take_line_index(r->body, std::move(j.index));
        tab_body_text_set(j.serial, std::move(j.shared_out), *r);
    } else if (j.out) {
        const std::uint64_t bytes = j.out->capacity();
        release_in_background_value(std::move(*j.out), bytes);
    }
    // The body Format started from may have no other holder left.
    const std::uint64_t source_bytes = j.source->capacity();
    release_in_background_value(std::move(j.source), source_bytes);
    if (j.shared_out) release_in_background_value(std::move(j.shared_out), source_bytes);
    const std::uint64_t index_bytes = j.index.starts.capacity() * sizeof(std::uint32_t);
    release_in_background_value(std::move(j.index), index_bytes);
}

bool job_for(std::int64_t serial) {
    for (const auto& j : format_jobs().jobs) {
        if (j->serial == serial) return true;
    }
    return false;
}

}  // namespace

void format_request_body(Request& request) {
    const std::int64_t serial = tab_serial_of(request);
    if (serial != 0 && request.body.text.size() >= FORMAT_OFF_FRAME_BYTES) {
        if (request.content_loading || job_for(serial)) return;
        if (request.body.type != BodyType::JSON && request.body.type != BodyType::XML) return;
        auto j = std::make_shared<FormatJob>();
        j->serial = serial;
        j->type = request.body.type;
        j->indent = indent_unit();
        // The tab's shared copy of its body (copied here only when it changed since the tab's
        // last save).
        j->source = tab_body_text(serial, request);
        j->text_version = request.body.text_version;
        j->editor_edits = request.body.editor_edits;
        j->signature = text_sample_signature(request.body.text);
        j->wake = format_jobs().wake;
        format_jobs().jobs.push_back(j);
        std::thread(format_thread, std::move(j)).detach();
        return;
    }
    std::optional<std::string> out =
        reindented(request.body.type, request.body.text, indent_unit());
    if (!out) return;
    reserve_in_large_pages(*out, text_edit_capacity(out->size()));
    replace_body(request, std::move(*out));
}

void format_body_set_wake(void (*wake)()) {
    format_jobs().wake = wake;
}

bool format_body_pending() {
    return !format_jobs().jobs.empty();
}

void format_body_poll() {
    auto& list = format_jobs().jobs;
    for (auto it = list.begin(); it != list.end();) {
        if (!format_done(**it)) {
            ++it;
            continue;
        }
        std::shared_ptr<FormatJob> j = std::move(*it);
        it = list.erase(it);
        take_result(*j);
    }
}

void format_body_finish() {
    auto& list = format_jobs().jobs;
    while (!list.empty()) {
        std::shared_ptr<FormatJob> j = std::move(list.front());
        list.pop_front();
        wait_until_done(*j);
        take_result(*j);
    }
}

void format_body_forget() {
    auto& list = format_jobs().jobs;
    for (const auto& j : list) wait_until_done(*j);
    list.clear();
}

}  // namespace tf

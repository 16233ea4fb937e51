#include "app/actions/format_body.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/http/pretty.h"
#include "app/http/pretty_xml.h"
#include "app/model/i18n.h"
#include "app/model/request_copy.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/line_index.h"
#include "base/text.h"

namespace tf {

namespace {

// A body from this size on is re-indented off the frame.
constexpr std::size_t FORMAT_OFF_FRAME_BYTES = std::size_t(1) << 20;

// The body re-indented, or nothing when it stays as it is. A JSON body's re-indent ends early
// once `*stop` (when given) is set, with nothing and `*stopped` set.
std::optional<std::string> reindented(BodyType type, std::string_view body,
                                      const std::string& indent,
                                      const std::atomic<bool>* stop = nullptr,
                                      bool* stopped = nullptr) {
    const std::string_view text = trim(body);
    if (text.empty()) return std::nullopt;
    std::string out;
    switch (type) {
        case BodyType::JSON:
            if (stop) {
                const JsonPretty made = prettify_json_checked(text, out, indent, stop);
                if (made == JsonPretty::Stopped && stopped) *stopped = true;
                if (made != JsonPretty::Written) return std::nullopt;
            } else {
                prettify_json(text, out, indent);
            }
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

// Set at the start, then the thread's alone until its work has ended.
class FormatJob final : public Job {
public:
    std::int64_t serial = 0;
    BodyType type = BodyType::None;
    std::string indent;
    std::shared_ptr<const std::string> source;  // the body as it was at Format
    // What tells, without comparing it, that the tab's body is still that one.
    std::uint64_t text_version = 0;
    std::uint64_t editor_edits = 0;
    std::uint64_t signature = 0;

    // What the thread made.
    std::optional<std::string> out;                 // with room to type into
    std::shared_ptr<const std::string> shared_out;  // the copy of it the tab's saves share
    LineIndex index;                                // of `out`, for its editor
    // The quit makes the work itself (its row takes it over); the thread's work ended early.
    std::atomic<bool> taken_over{false};
    bool stopped = false;

    void run() override { make(&taken_over); }
    void take() override;
    void drop() override { release_all(); }
    void take_over() override { taken_over = true; }

private:
    void make(const std::atomic<bool>* stop) {
        out = reindented(type, *source, indent, stop, &stopped);
        if (!out) return;
        reserve_in_large_pages(*out, text_edit_capacity(out->size()));
        shared_out = shared_text_copy(*out);
        index = line_index_build(*out);
    }
    void release_all();
};

// The tab gets the result when its body is still the one Format started from: neither written
// anew nor edited since (counted, so no frame compares the body), and of the same length and
// sampled bytes.
void FormatJob::take() {
    Request* r = request_of_tab(serial);
    const bool same =
        r && !r->content_loading && r->body.type == type && r->body.text_version == text_version &&
        r->body.editor_edits == editor_edits && r->body.text.size() == source->size() &&
        text_sample_signature(r->body.text) == signature;
    // Stopped for the quit, which makes it here while the body is still the one it began from.
    if (std::exchange(stopped, false) && same) {
        work_here();
        make(nullptr);
    }
    if (same && out) {
        replace_body(*r, std::move(*out));
        out.reset();
        body_take_line_index(r->body, std::move(index));
        tab_body_text_set(serial, std::move(shared_out), *r);
    } else if (r && out) {
        // The user asked for it and sees the body unchanged: say why.
        tell_user(i18n_get("Format was not applied: the body was edited while it ran."));
    }
    release_all();
}

// What the job still holds goes to the releasing thread.
void FormatJob::release_all() {
    if (out) {
        const std::uint64_t bytes = out->capacity();
        release_in_background_value(std::move(*out), bytes);
        out.reset();
    }
    // The body Format started from may have no other holder left.
    const std::uint64_t source_bytes = source ? source->capacity() : 0;
    release_in_background_value(std::move(source), source_bytes);
    if (shared_out) release_in_background_value(std::move(shared_out), source_bytes);
    const std::uint64_t index_bytes = index.starts.capacity() * sizeof(std::uint32_t);
    release_in_background_value(std::move(index), index_bytes);
}

}  // namespace

void format_request_body(Request& request) {
    // A tab still opening has no body yet.
    if (request.content_loading) {
        tell_user(i18n_get(TAB_STILL_OPENING));
        return;
    }
    const std::int64_t serial = tab_serial_of(request);
    if (serial != 0 && request.body.text.size() >= FORMAT_OFF_FRAME_BYTES) {
        // Already under way: the body editor shows that it runs.
        if (jobs_live(JobKind::Format, serial)) return;
        if (request.body.type != BodyType::JSON && request.body.type != BodyType::XML) return;
        auto j = std::make_unique<FormatJob>();
        j->serial = serial;
        j->type = request.body.type;
        j->indent = indent_unit();
        // The tab's shared copy of its body (copied here only when it changed since the tab's
        // last save).
        j->source = tab_body_text(serial, request);
        j->text_version = request.body.text_version;
        j->editor_edits = request.body.editor_edits;
        j->signature = text_sample_signature(request.body.text);
        job_start(JobKind::Format, std::move(j), serial);
        return;
    }
    std::optional<std::string> out =
        reindented(request.body.type, request.body.text, indent_unit());
    if (!out) return;
    reserve_in_large_pages(*out, text_edit_capacity(out->size()));
    replace_body(request, std::move(*out));
}

bool format_body_pending() {
    return jobs_live(JobKind::Format);
}

bool format_body_running(std::int64_t serial) {
    return jobs_live(JobKind::Format, serial);
}

void format_body_finish() {
    jobs_finish(JobKind::Format);
}

}  // namespace tf

// The response viewer's index and colours, on a worker for a large text.
// Sections: the worker's job; letting jobs go; slices of work on the frame's thread; bringing
// a viewer up to date with its text.
#include "app/views/ui_response_viewer_worker.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/logic/json_colors.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "engine/platform/os.h"
#include "engine/ui/ui_frame_turn.h"

namespace tf {

using namespace quarn;

// ---- The worker's job ---------------------------------------------------------------------

// The index and colours of a large text, made on a worker that never reads a text that may
// grow, be cleared or be freed meanwhile: a shared read-only text is read where it is, the
// worker keeping it alive until it ends; any other text is copied first, in slices on the main
// thread, and the worker starts once the copy is whole. The worker lets go of the text when
// done and wakes the frame loop, whose next frame takes the results.
struct RvLexJob {
    RvTextKey key;
    std::uint32_t length = 0;
    int tab_width = 1;
    bool want_index = false;
    bool want_colors = false;
    std::shared_ptr<const std::string> shared;  // the text, when its holders share it
    std::string copy;                           // the text, copied, otherwise
    std::string_view text;                      // what the worker reads
    RvIndex index;
    JsonLexMarks colors;
    bool started = false;  // main thread: the copy is whole and the worker runs
    std::atomic<bool> done{false};
    std::atomic<bool> abandoned{false};  // no viewer wants the results: stop early
    std::thread worker;

    ~RvLexJob() {
        if (worker.joinable()) worker.join();
    }
};

namespace {

std::function<void()>& worker_gate() {
    static std::function<void()> gate;
    return gate;
}

// Jobs whose viewer no longer wants them: kept until their worker ends, so that dropping one
// never waits on the main thread.
std::vector<std::shared_ptr<RvLexJob>>& retired_jobs() {
    static std::vector<std::shared_ptr<RvLexJob>> jobs;
    return jobs;
}

// A job whose worker is done goes with the index and colours it made, off the frame's thread
// when large.
void release_job(std::shared_ptr<RvLexJob>& job) {
    const std::uint64_t bytes = rv_index_bytes(job->index) + job->colors.bytes();
    release_in_background_value(std::move(job), bytes);
}

// The index of a text no longer shown goes whole, off the frame's thread when large.
void release_index(RvIndex& ix) {
    const std::uint64_t bytes = rv_index_bytes(ix);
    release_in_background_value(std::exchange(ix, RvIndex{}), bytes);
}

}  // namespace

// ---- Letting jobs go ----------------------------------------------------------------------

std::uint64_t rv_index_bytes(const RvIndex& ix) {
    return ix.line_starts.size() * sizeof(std::uint64_t) +
           ix.line_columns.capacity() * sizeof(RvLineColumns) + ix.line_flags.size() +
           ix.checkpoints.capacity() * sizeof(RvCheckpoint) +
           ix.wrap_rows.capacity() * sizeof(std::uint64_t) + ix.bidi_lines.size() * 32;
}

void rv_retire_job(std::shared_ptr<RvLexJob>& job) {
    if (!job) return;
    job->abandoned.store(true, std::memory_order_relaxed);
    if (job->worker.joinable() && !job->done.load(std::memory_order_acquire)) {
        retired_jobs().push_back(std::move(job));
        return;
    }
    release_job(job);
}

void rv_reap_retired_jobs() {
    auto& jobs = retired_jobs();
    for (auto it = jobs.begin(); it != jobs.end();) {
        if ((*it)->done.load(std::memory_order_acquire)) {
            release_job(*it);
            it = jobs.erase(it);
        } else {
            ++it;
        }
    }
}

void rv_drop_retired_jobs() {
    retired_jobs().clear();  // joins the workers still running
}

void response_viewer_set_worker_gate(std::function<void()> gate) {
    worker_gate() = std::move(gate);
}

// ---- Slices of work -----------------------------------------------------------------------

namespace {

constexpr std::size_t COPY_SLICE_BYTES = 1u << 20;
constexpr std::size_t INDEX_SLICE_BYTES = 1u << 20;
// A text that grew by at most this much (a stream) is indexed further on the main thread.
constexpr std::size_t EXTEND_ON_MAIN_BYTES = 8u << 20;

// Room for the whole text's lines, estimated from the part indexed so far, so that the
// per-line arrays are not copied and faulted in again as they grow.
void reserve_for(RvIndex& ix, std::size_t length) {
    const double scale = static_cast<double>(length) / std::max<double>(ix.length, 1);
    const auto lines =
        static_cast<std::size_t>(static_cast<double>(ix.line_starts.size()) * scale * 1.1) + 64;
    const auto checkpoints =
        static_cast<std::size_t>(static_cast<double>(ix.checkpoints.size()) * scale * 1.1) + 64;
    const auto counted =
        static_cast<std::size_t>(static_cast<double>(ix.line_columns.size()) * scale * 1.1) + 64;
    ix.line_starts.reserve(lines);
    ix.line_columns.reserve(counted);
    ix.line_flags.reserve(lines);
    ix.checkpoints.reserve(checkpoints);
    advise_large_pages(ix.line_columns.data(), ix.line_columns.capacity() * sizeof(RvLineColumns));
}

// Gives back the room of an array reserved well beyond what it holds. A shrink copies the
// array into fresh memory, which costs more than the estimate's slack of a tenth is worth.
template <class T>
void shrink_if_slack(T& v) {
    if (v.capacity() - v.size() > v.size() / 4) v.shrink_to_fit();
}

void shrink_index(RvIndex& ix) {
    shrink_if_slack(ix.line_starts);
    shrink_if_slack(ix.line_columns);
    shrink_if_slack(ix.line_flags);
    shrink_if_slack(ix.checkpoints);
}

void run_job(RvLexJob* job, const std::function<void()>& gate) {
    if (gate) gate();
    const std::string_view text = job->text;
    if (job->want_index) {
        std::size_t done = 0;
        while (done < text.size() && !job->abandoned.load(std::memory_order_relaxed)) {
            const bool first = done == 0;
            done = std::min(text.size(), done + INDEX_SLICE_BYTES);
            rv_index_sync(job->index, text.substr(0, done), job->key, job->tab_width);
            if (first) reserve_for(job->index, text.size());
        }
        shrink_index(job->index);
    }
    if (job->want_colors && !job->abandoned.load(std::memory_order_relaxed)) {
        job->colors.build(text, SIZE_MAX,
                          [job] { return !job->abandoned.load(std::memory_order_relaxed); });
    }
    job->text = {};
    std::string().swap(job->copy);
    job->shared.reset();
    job->done.store(true, std::memory_order_release);
    // The frame loop sleeps while the worker runs: this wakes it to take the results.
    request_wake();
}

void start_worker(RvLexJob* job, std::string_view text) {
    job->text = text;
    job->started = true;
    job->worker = std::thread([job, gate = worker_gate()] { run_job(job, gate); });
}

// Copies more of the text into the job, for the rest of the frame's budget; starts the worker
// once the copy is whole. Until then the loop comes back for more without drawing: the frames
// it builds meanwhile draw only when something on the screen changed.
void continue_copy(RvLexJob* job, std::string_view text, RvDeadline deadline) {
    do {
        const std::size_t n =
            std::min<std::size_t>(COPY_SLICE_BYTES, job->length - job->copy.size());
        job->copy.append(text.substr(job->copy.size(), n));
    } while (job->copy.size() < job->length && std::chrono::steady_clock::now() < deadline);
    if (job->copy.size() == job->length) {
        start_worker(job, job->copy);
    } else {
        request_build();
    }
}

void drop_colors(ResponseViewerState* s) {
    s->colors.clear();
    s->colors_valid = false;
    s->colors_length = 0;
    s->colors_key = {};
}

// Indexes more of `text` on the main thread from its first `done` bytes (indexed already under
// `key`, or 0), for at most a few milliseconds; true while some is left.
bool extend_index(RvIndex& ix, std::size_t done, std::string_view text, RvTextKey key,
                  int tab_width, RvDeadline deadline) {
    do {
        done = std::min(text.size(), done + INDEX_SLICE_BYTES);
        rv_index_sync(ix, text.substr(0, done), key, tab_width);
    } while (done < text.size() && std::chrono::steady_clock::now() < deadline);
    return done < text.size();
}

}  // namespace

// ---- Bringing a viewer up to date with its text --------------------------------------------

void rv_sync_text(ResponseViewerState* s, std::string_view text,
                  const std::shared_ptr<const std::string>* shared, RvTextKey key, int tab_width,
                  bool colors, bool in_place, RvDeadline deadline) {
    const auto len = static_cast<std::uint32_t>(text.size());
    RvIndex& ix = s->index;
    // Another text (a new response): the old one's index is not cleared here but let go whole.
    if (!(ix.key == key) && !ix.line_starts.empty()) release_index(ix);
    if (!colors || !(s->colors_key == key)) {
        // No colours wanted, or the old ones belong to another text.
        if (s->colors_valid || !s->colors.empty()) drop_colors(s);
    }
    if (RvLexJob* job = s->lex_job.get()) {
        if (!(job->key == key) || job->length > len || job->tab_width != tab_width ||
            (job->want_colors && !colors)) {
            rv_retire_job(s->lex_job);
        } else if (job->done.load(std::memory_order_acquire)) {
            job->worker.join();
            if (job->want_index) ix = std::move(job->index);
            if (job->want_colors) {
                s->colors = std::move(job->colors);
                s->colors_key = key;
                s->colors_length = job->length;
                s->colors_valid = true;
            }
            s->lex_job.reset();
        }
    }
    const bool index_same = !ix.line_starts.empty() && ix.key == key &&
                            ix.tab_width == std::max(tab_width, 1) && len >= ix.length;
    bool index_done = index_same && ix.length == len;
    bool colors_done =
        !colors || (s->colors_valid && s->colors_key == key && s->colors_length == len);
    auto lex_here = [&] {
        s->colors.build(text);
        s->colors_key = key;
        s->colors_length = len;
        s->colors_valid = true;
        colors_done = true;
    };
    if (text.size() <= RV_SYNC_BYTES) {
        rv_retire_job(s->lex_job);
        rv_index_sync(ix, text, key, tab_width);
        if (!colors_done) lex_here();
        s->index_pending = s->colours_pending = false;
        return;
    }
    if (in_place && !colors) {
        // Read where it lies: the part not indexed yet, a slice at a time until the frame's
        // budget is spent (at least one slice), and the rest in the frames after.
        rv_retire_job(s->lex_job);
        if (!index_done) {
            index_done =
                !extend_index(ix, index_same ? ix.length : 0, text, key, tab_width, deadline);
            if (!index_done) request_redraw();
        }
        s->index_pending = !index_done;
        s->colours_pending = false;
        return;
    }
    if (RvLexJob* job = s->lex_job.get()) {
        if (!job->started) continue_copy(job, text, deadline);
    } else if (!index_done || !colors_done) {
        bool index_on_worker = false;
        if (!index_done) {
            if (index_same && len - ix.length <= EXTEND_ON_MAIN_BYTES) {
                index_done = !extend_index(ix, ix.length, text, key, tab_width, deadline);
                // Rows appear as it goes: each slice is worth a frame.
                if (!index_done) request_redraw();
            } else {
                // The top shows at once; the rest comes from the worker.
                rv_index_sync(ix, text.substr(0, std::min<std::size_t>(len, INDEX_SLICE_BYTES)),
                              key, tab_width);
                index_on_worker = true;
            }
        }
        if (!colors_done && s->colors.empty()) {
            // The top shows coloured at once; the rest of the colours come from the worker.
            s->colors.build(text, INDEX_SLICE_BYTES);
            s->colors_key = key;
        }
        if (index_on_worker || !colors_done) {
            auto job = std::make_shared<RvLexJob>();
            job->key = key;
            job->length = len;
            job->tab_width = std::max(tab_width, 1);
            job->want_index = index_on_worker;
            job->want_colors = !colors_done;
            if (shared && *shared && (*shared)->data() == text.data()) {
                job->shared = *shared;
                s->lex_job = std::move(job);
                start_worker(s->lex_job.get(), text);
            } else {
                job->copy.reserve(len);
                advise_large_pages(job->copy.data(), job->copy.capacity());
                s->lex_job = std::move(job);
                continue_copy(s->lex_job.get(), text, deadline);
            }
        }
    }
    index_done = !ix.line_starts.empty() && ix.key == key && ix.length == len;
    s->index_pending = !index_done;
    s->colours_pending = !colors_done;
}

}  // namespace tf

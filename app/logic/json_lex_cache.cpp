// JsonLexCache: the spans and first error of a text edited in place, kept up to date by
// lexing again from a checkpoint before an edit until the run meets the previous one.

#include "app/logic/json_lex.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/logic/json_lexer.h"
#include "app/logic/json_span_list.h"

namespace tf {

using namespace json_lexer;

namespace {

// Lexer states are kept about every this many bytes.
constexpr std::size_t CHECKPOINT_STRIDE = 4096;
// The lexer's own list of the newest spans is handed to the run's chunks once it holds this
// many, so that it never grows large.
constexpr std::size_t LEXER_BATCH = 4096;
// With a time budget, the clock is read after about this many bytes.
constexpr std::size_t CLOCK_EVERY = 16u << 10;

struct Checkpoint {
    std::size_t pos = 0;         // the loop top, before the white space there
    std::size_t span_count = 0;  // spans of the run at that point, the back one included
    std::uint32_t back_end = 0;  // the back span's end at that point (it may grow later)
    LexState st;
};

// A finished run over a whole text.
struct Run {
    JsonSpanList spans;
    std::vector<Checkpoint> cps;
    JsonErrorRecord error;
};

}  // namespace

// The finished run `ref` describes an older text. The text now equals it outside one dirty
// region: [ds, de_cur) now, [ds, de_ref) in the old text. The current run restarted at a
// checkpoint before ds: it keeps ref's first `base` spans and `base_cps` checkpoints and has
// lexed up to `pos` into its spans (`done`, then the lexer's `batch`, which holds the last
// span whenever the run has any) and `cps`.
struct JsonLexCache::Impl final : LexHook {
    bool have_ref = false;
    Run ref;

    bool active = true;  // a run is under way; a new cache lexes from the start
    std::size_t base = 0, base_cps = 0;
    JsonSpanList done;
    std::vector<JsonSpan> batch;
    std::vector<Checkpoint> cps;
    LexState st;
    std::size_t pos = 0;
    std::size_t ds = 0, de_cur = 0, de_ref = 0;
    std::size_t next_ref_cp = 0;

    // Set by at_top for the run in progress.
    std::size_t budget_end = 0;
    bool timed = false;
    std::chrono::steady_clock::time_point deadline;
    std::size_t next_clock_check = 0;
    bool converged = false;
    std::size_t converged_cp = 0;

    std::size_t map_to_ref(std::size_t p) const { return p - de_cur + de_ref; }
    std::int64_t delta() const {
        return static_cast<std::int64_t>(de_cur) - static_cast<std::int64_t>(de_ref);
    }

    // The run's spans.
    std::size_t run_size() const { return done.size() + batch.size(); }
    bool run_empty() const { return batch.empty(); }
    const JsonSpan& run_back() const { return batch.back(); }
    void run_clear() {
        done.clear();
        batch.clear();
    }
    void run_truncate(std::size_t n) {
        if (n >= done.size()) {
            batch.resize(n - done.size());
            return;
        }
        batch.clear();
        done.truncate(n);
        if (n > 0) {
            batch.push_back(done.back());
            done.truncate(n - 1);
        }
    }
    // All but the last span (which a next token of its role still lengthens) go to `done`.
    void run_flush() {
        if (batch.size() < LEXER_BATCH) return;
        done.append(batch.data(), batch.size() - 1);
        batch.erase(batch.begin(), batch.end() - 1);
    }
    JsonSpanList run_take_all() {
        done.append(batch.data(), batch.size());
        batch.clear();
        JsonSpanList out = std::move(done);
        done.clear();
        return out;
    }

    void start_from_ref_checkpoint(std::size_t before) {
        // The state at a checkpoint depends on the bytes up to and including its position.
        std::size_t k = 0;
        if (have_ref) {
            const auto it =
                std::partition_point(ref.cps.begin(), ref.cps.end(),
                                     [before](const Checkpoint& c) { return c.pos < before; });
            k = static_cast<std::size_t>(it - ref.cps.begin());
        }
        run_clear();
        cps.clear();
        if (k == 0) {
            base = base_cps = 0;
            st = LexState{};
            pos = 0;
            next_ref_cp = 0;
            return;
        }
        const Checkpoint& cp = ref.cps[k - 1];
        base_cps = k - 1;
        cps.push_back(cp);
        st = cp.st;
        pos = cp.pos;
        if (cp.span_count > 0) {
            base = cp.span_count - 1;
            JsonSpan back = ref.spans.at(base);
            back.end = cp.back_end;
            batch.push_back(back);
        } else {
            base = 0;
        }
        next_ref_cp = k;
    }

    void edited(std::size_t s, std::size_t oe, std::size_t ne) {
        if (!active) {
            active = true;
            ds = s;
            de_ref = oe;
            de_cur = ne;
            start_from_ref_checkpoint(s);
            return;
        }
        // The dirty region grows to take the edit in.
        if (oe >= de_cur) {
            de_ref = map_to_ref(oe);
            de_cur = ne;
        } else {
            de_cur = static_cast<std::size_t>(static_cast<std::int64_t>(de_cur) +
                                              static_cast<std::int64_t>(ne) -
                                              static_cast<std::int64_t>(oe));
        }
        ds = std::min(ds, s);
        de_cur = std::max(de_cur, ds);
        de_ref = std::max(de_ref, ds);
        if (s > pos) return;  // ahead of the run: it gets there
        // The run went past the edit: back to its last checkpoint before it.
        const auto it = std::partition_point(cps.begin(), cps.end(),
                                             [s](const Checkpoint& c) { return c.pos < s; });
        const std::size_t k = static_cast<std::size_t>(it - cps.begin());
        if (k == 0) {
            start_from_ref_checkpoint(std::min(s, ds));
            return;
        }
        cps.resize(k);
        const Checkpoint& cp = cps.back();
        st = cp.st;
        pos = cp.pos;
        run_truncate(cp.span_count - base);
        if (!run_empty()) batch.back().end = cp.back_end;
    }

    bool state_meets(const LexState& now, const Checkpoint& cp) const {
        if (cp.st.state != now.state || cp.st.stack != now.stack) return false;
        const std::size_t back_count = base + run_size();
        if ((back_count == 0) != (cp.span_count == 0)) return false;
        if (back_count > 0) {
            const JsonRole back = run_empty() ? ref.spans.at(base - 1).role : run_back().role;
            if (ref.spans.at(cp.span_count - 1).role != back) return false;
        }
        std::size_t comma = now.last_comma;
        if (comma >= de_cur) {
            comma = map_to_ref(comma);
        } else if (comma >= ds) {
            return false;
        }
        return comma == cp.st.last_comma;
    }

    bool at_top(const Lexer& lexer, std::size_t i) override {
        if (have_ref && i >= de_cur && i > pos) {
            const std::size_t mapped = map_to_ref(i);
            while (next_ref_cp < ref.cps.size() && ref.cps[next_ref_cp].pos < mapped) ++next_ref_cp;
            if (next_ref_cp < ref.cps.size() && ref.cps[next_ref_cp].pos == mapped &&
                state_meets(lexer.state(), ref.cps[next_ref_cp])) {
                converged = true;
                converged_cp = next_ref_cp;
                return false;
            }
        }
        if (i >= budget_end && i > pos) return false;
        if (timed && i >= next_clock_check && i > pos) {
            next_clock_check = i + CLOCK_EVERY;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
        run_flush();
        if (cps.empty() || i >= cps.back().pos + CHECKPOINT_STRIDE) {
            Checkpoint cp;
            cp.pos = i;
            cp.span_count = base + run_size();
            cp.back_end =
                run_empty() ? (base > 0 ? ref.spans.at(base - 1).end : 0) : run_back().end;
            cp.st = lexer.state();
            cps.push_back(std::move(cp));
        }
        return true;
    }

    // The run is over: `ref` becomes the run over the whole text.
    void finish(const JsonErrorRecord& error) {
        JsonSpanList& v = ref.spans;
        std::vector<Checkpoint>& c = ref.cps;
        if (!converged) {
            v.truncate(std::min(base, v.size()));
            v.append(run_take_all());
            c.resize(std::min(base_cps, c.size()));
            for (Checkpoint& cp : cps) c.push_back(std::move(cp));
            ref.error = error;
        } else {
            const Checkpoint& meet = ref.cps[converged_cp];
            const std::int64_t d = delta();
            auto shift = [d](std::size_t p) {
                return static_cast<std::size_t>(static_cast<std::int64_t>(p) + d);
            };
            // The old run's back span at the meeting point may have grown after it: the new
            // back span grows the same way.
            const std::size_t tail = meet.span_count;
            if (meet.span_count > 0 && !run_empty()) {
                const std::uint32_t old_end = v.at(meet.span_count - 1).end;
                if (old_end > meet.back_end)
                    batch.back().end = static_cast<std::uint32_t>(shift(old_end));
            }
            // The old spans from the meeting point on only move by the change of length: the
            // chunks that hold them are moved, not their spans.
            const std::size_t run_count = run_size();
            v.splice(base, tail, run_take_all());
            v.shift_from(base + run_count, d);
            const std::size_t span_shift = base + run_count - tail;
            std::vector<Checkpoint> out;
            out.reserve(base_cps + cps.size() + (c.size() - converged_cp));
            for (std::size_t k = 0; k < base_cps; ++k) out.push_back(std::move(c[k]));
            for (Checkpoint& cp : cps) out.push_back(std::move(cp));
            for (std::size_t k = converged_cp; k < c.size(); ++k) {
                Checkpoint& cp = c[k];
                cp.pos = shift(cp.pos);
                cp.span_count = cp.span_count + span_shift;
                cp.back_end = static_cast<std::uint32_t>(shift(cp.back_end));
                if (cp.st.last_comma >= de_ref) cp.st.last_comma = shift(cp.st.last_comma);
                out.push_back(std::move(cp));
            }
            c = std::move(out);
            if (ref.error.kind != JsonErrorKind::None) {
                ref.error.start += d;
                ref.error.end += d;
            }
        }
        run_clear();
        cps.clear();
        have_ref = true;
        active = false;
        converged = false;
    }

    bool advance(std::string_view text, std::size_t budget, std::int64_t time_budget_ns) {
        if (!active) return true;
        pos = std::min(pos, text.size());
        budget_end = pos + std::max<std::size_t>(budget, 1);
        timed = time_budget_ns > 0;
        if (timed) {
            deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(time_budget_ns);
            next_clock_check = pos + CLOCK_EVERY;
        }
        Lexer lexer(text, batch, st);
        std::size_t i = pos;
        bool paused = false;
        converged = false;
        const JsonErrorRecord error = lexer.run(i, this, paused);
        if (paused && !converged) {
            pos = i;
            st = lexer.state();
            return false;
        }
        finish(error);
        return true;
    }
};

JsonLexCache::JsonLexCache() : impl_(std::make_unique<Impl>()) {}
JsonLexCache::~JsonLexCache() = default;
JsonLexCache::JsonLexCache(JsonLexCache&&) noexcept = default;
JsonLexCache& JsonLexCache::operator=(JsonLexCache&&) noexcept = default;

void JsonLexCache::reset() {
    impl_ = std::make_unique<Impl>();
}

void JsonLexCache::edited(std::size_t start, std::size_t old_end, std::size_t new_end) {
    if (old_end < start || new_end < start) {
        reset();
        return;
    }
    impl_->edited(start, old_end, new_end);
}

bool JsonLexCache::advance(std::string_view text, std::size_t budget, std::int64_t time_budget_ns) {
    return impl_->advance(text, budget, time_budget_ns);
}

bool JsonLexCache::pending() const {
    return impl_->active;
}

JsonErrorRecord JsonLexCache::error() const {
    const Impl& m = *impl_;
    if (!m.have_ref) return {};
    if (!m.active) return m.ref.error;
    // While a run is under way, an old error beyond the edits is shown where it moved.
    JsonErrorRecord e = m.ref.error;
    if (e.kind == JsonErrorKind::None || e.start < static_cast<std::int64_t>(m.de_ref)) return {};
    e.start += m.delta();
    e.end += m.delta();
    return e;
}

void JsonLexCache::spans_in(std::size_t from, std::size_t to, std::vector<JsonSpan>& out) const {
    out.clear();
    const Impl& m = *impl_;
    const auto lo = static_cast<std::int64_t>(from);
    const auto hi = static_cast<std::int64_t>(to);
    const JsonSpanList& ref = m.ref.spans;
    if (!m.active) {
        ref.take(ref.first_ending_after(lo), ref.size(), 0, hi, out);
        return;
    }
    const std::size_t kept = m.have_ref ? std::min(m.base, ref.size()) : 0;
    const std::size_t run_start =
        !m.done.empty() ? m.done.at(0).start : (m.batch.empty() ? m.pos : m.batch.front().start);
    ref.take(std::min(ref.first_ending_after(lo), kept), kept, 0,
             std::min(hi, static_cast<std::int64_t>(run_start)), out);
    m.done.take(m.done.first_ending_after(lo), m.done.size(), 0, hi, out);
    // The lexer's newest spans, in order.
    const auto b = std::partition_point(m.batch.begin(), m.batch.end(), [&](const JsonSpan& sp) {
        return static_cast<std::int64_t>(sp.end) <= lo;
    });
    for (auto it = b; it != m.batch.end() && static_cast<std::int64_t>(it->start) < hi; ++it)
        out.push_back(*it);
    if (!m.have_ref) return;
    // Beyond the run and the edits: the old spans, moved by the change of length.
    const std::size_t old_from = m.map_to_ref(std::max({m.pos, m.de_cur, from}));
    ref.take(ref.first_starting_at(static_cast<std::int64_t>(old_from)), ref.size(), m.delta(), hi,
             out);
}

std::vector<JsonSpan> JsonLexCache::spans() const {
    return impl_->ref.spans.all();
}

}  // namespace tf

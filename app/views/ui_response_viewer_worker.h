// The response viewer's index and colours of the shown text: made at once for a small text,
// on a worker for a large one (the top shows at once), extended on the frame's thread for a
// text that grew a little (a stream). Shared by the viewer's files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/views/ui_response_viewer.h"

namespace tf {

using RvDeadline = std::chrono::steady_clock::time_point;

// Work on a large text takes at most about this long per frame (at least one slice).
constexpr auto RV_SLICE_BUDGET = std::chrono::milliseconds(6);

// Brings the viewer's index and (with `colors`) its colours up to date with `text`, setting its
// pending flags. `shared` holds `text` read-only when its holders share it (else nullptr): the
// worker then reads it without a copy. With `in_place` and no colours wanted, no worker and no
// copy: a large text is indexed here, slice by slice until `deadline`, over as many frames as
// it takes.
void rv_sync_text(ResponseViewerState* s, std::string_view text,
                  const std::shared_ptr<const std::string>* shared, RvTextKey key, int tab_width,
                  bool colors, bool in_place, RvDeadline deadline);

// About what an index holds on the heap.
std::uint64_t rv_index_bytes(const RvIndex& ix);

// A viewer lets go of its worker: one still running is kept until it ends (never waited for),
// a finished one goes at once with what it made, off the frame's thread when large.
void rv_retire_job(std::shared_ptr<RvLexJob>& job);

// Lets go of the retired workers that have ended.
void rv_reap_retired_jobs();

// Lets go of every retired worker, waiting for those still running (when every viewer goes).
void rv_drop_retired_jobs();

}  // namespace tf

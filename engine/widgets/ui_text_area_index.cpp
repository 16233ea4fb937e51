// The text area's line index: the signature of a text, the full rebuild, an index built
// elsewhere taken in its place, and the in-place splice after a local replace (which also
// keeps a complete layout cache complete).
#include <algorithm>
#include <utility>

#include "base/background_release.h"
#include "base/line_index.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_text_area_internal.h"

namespace quarn {

namespace {

std::uint64_t g_index_builds = 0;

std::size_t count_newlines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

std::uint64_t ui_text_area_signature(std::string_view text) {
    return tf::text_sample_signature(text);
}

int ui_text_area_sync_index(TextInputState* state, std::string_view text) {
    std::vector<std::uint32_t>& ls = state->line_starts;
    const std::uint64_t sig = ui_text_area_signature(text);
    if (sig == state->index_signature && !ls.empty()) return static_cast<int>(ls.size());
    state->long_lines.clear();
    tf::line_starts_build(text, ls);
    ++g_index_builds;
    state->index_signature = sig;
    state->layout_signature = 0;
    return static_cast<int>(ls.size());
}

bool ui_text_area_take_index(TextInputState* state, tf::LineIndex& index, std::string_view text,
                             std::uint64_t version) {
    if (version == 0 || index.version != version) return false;
    // An index the area already holds for this text is kept (no work either way).
    if (!state->line_starts.empty() && state->index_signature == index.signature) return false;
    if (!tf::line_index_fits(index, text)) return false;
    state->line_starts.swap(index.starts);
    state->index_signature = index.signature;
    state->long_lines.clear();
    state->layout_signature = 0;
    // What the area held before goes off the frame; the record describes no text any more.
    const std::uint64_t bytes = index.starts.capacity() * sizeof(std::uint32_t);
    tf::release_in_background_value(std::exchange(index.starts, {}), bytes);
    index.signature = 0;
    index.version = 0;
    return true;
}

std::uint64_t ui_text_area_index_builds() {
    return g_index_builds;
}

int ui_text_area_line_of(const TextInputState* state, int p) {
    const std::vector<std::uint32_t>& ls = state->line_starts;
    if (ls.empty() || p <= 0) return 0;
    auto it = std::upper_bound(ls.begin(), ls.end(), static_cast<std::uint32_t>(p));
    return std::max(static_cast<int>(it - ls.begin()) - 1, 0);
}

void ui_text_area_apply_local_replace(TextInputState* state, std::string_view new_text, int start,
                                      int end, std::string_view inserted, FontSize font_size,
                                      float weight, int font_slot, bool wrap) {
    std::vector<std::uint32_t>& ls = state->line_starts;
    if (ls.empty()) ls.push_back(0);
    const std::uint64_t old_signature = state->index_signature;
    const int old_count = static_cast<int>(ls.size());
    const int len = static_cast<int>(new_text.size());
    start = std::clamp(start, 0, len);
    end = std::max(end, start);
    // Old entries at or before start, and at or before end.
    const auto a = static_cast<std::size_t>(
        std::upper_bound(ls.begin(), ls.end(), static_cast<std::uint32_t>(start)) - ls.begin());
    const auto b = static_cast<std::size_t>(
        std::upper_bound(ls.begin(), ls.end(), static_cast<std::uint32_t>(end)) - ls.begin());
    // Splice in place: entries [a, b) give way to the inserted text's line starts, and
    // every later entry moves by the change of length.
    const std::size_t m = count_newlines(inserted);
    const std::int64_t delta = static_cast<std::int64_t>(inserted.size()) - (end - start);
    if (m > b - a) {
        ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(b), m - (b - a), 0u);
    } else if (m < b - a) {
        ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(a + m),
                 ls.begin() + static_cast<std::ptrdiff_t>(b));
    }
    std::size_t w = a;
    for (std::size_t k = 0; k < inserted.size(); ++k) {
        if (inserted[k] == '\n')
            ls[w++] = static_cast<std::uint32_t>(start + static_cast<int>(k) + 1);
    }
    if (delta != 0) {
        for (std::size_t i = a + m; i < ls.size(); ++i)
            ls[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(ls[i]) + delta);
    }
    if (ls.empty()) ls.push_back(0);
    // A new signature, and the long-line pieces of the touched lines.
    state->index_signature = ui_text_area_signature(new_text);
    const TaFont font{font_size, weight, font_slot};
    ta_long_lines_replace(state, new_text, static_cast<int>(a) - 1, static_cast<int>(b) - 1,
                          static_cast<int>(a) - 1 + static_cast<int>(m), start, end,
                          static_cast<int>(inserted.size()), font);
    // Without wrap, a cache that was valid stays valid: only the touched lines are measured
    // and the widest line only grows. Progress of a cache still being built is kept.
    const bool cache_valid = state->layout_signature != 0 &&
                             state->layout_signature == old_signature &&
                             state->layout_wrap_width < 0;
    if (wrap || !cache_valid) {
        state->layout_signature = 0;
        return;
    }
    const int new_count = static_cast<int>(ls.size());
    const int first = static_cast<int>(a) - 1;  // the line of start
    const int old_last = static_cast<int>(b) - 1;
    const int new_last = first + static_cast<int>(m);
    int& done = state->layout_lines_done;
    if (done >= old_count) {
        done = new_count;
    } else if (old_last < done) {
        done += new_count - old_count;
    } else if (first < done) {
        done = new_last + 1;
    }
    state->layout_signature = state->index_signature;
    state->layout_wrap_width = -1;
    for (int k = std::max(first, 0); k <= new_last && k < done; ++k) {
        state->widest_line = std::max(state->widest_line, ta_line_width(state, new_text, k, font));
    }
}

}  // namespace quarn

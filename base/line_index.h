// The line index of a text: the byte offset of every line's first byte (entry 0 is 0, then
// i + 1 for every "\n" at byte i), with the sampled signature of the text it describes. Pure
// and callable from any thread: a thread that makes a large text (a reformat, a read, a
// copy) builds its index too and hands both over, so that the frame that takes the text
// does not scan it for line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tf {

// Texts from this size on get their index where they are made; a smaller one is scanned by
// the frame that shows it in no time.
inline constexpr std::size_t LINE_INDEX_AHEAD_BYTES = std::size_t(1) << 20;

struct LineIndex {
    std::uint64_t signature = 0;  // text_sample_signature of the text; 0: describes none
    // The caller's number for the text it was built for (a text area checks it against the
    // version its caller counts), 0 when not tagged.
    std::uint64_t version = 0;
    std::vector<std::uint32_t> starts;
};

// (n << 32) | 32-bit FNV-1a over at most 192 sampled bytes: the first 64, and for a text of
// 65 bytes or more the 64 around its middle and the last 64.
std::uint64_t text_sample_signature(std::string_view text);

// Replaces `out` with the line starts of `text`: the line breaks are counted first, so the
// list is sized once.
void line_starts_build(std::string_view text, std::vector<std::uint32_t>& out);

// The index of `text` (signature and line starts), tagged with `version`.
LineIndex line_index_build(std::string_view text, std::uint64_t version = 0);

// Whether `index` describes `text`: its signature is the text's, it starts at 0 and its last
// entry lies within the text. (The sampled signature cannot see every change: callers also
// compare the version tag with their own count of the text's changes.)
bool line_index_fits(const LineIndex& index, std::string_view text);

}  // namespace tf

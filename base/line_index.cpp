/*
 * Finds the line breaks of a text and samples a cheap fingerprint of it, so that a list of line
 * starts can be matched to its text without a full scan. Building goes over the text twice, once
 * to count the breaks and once to write the offsets. Both passes must agree on what a break is,
 * because the second writes through a bare pointer into room sized by the first.
 */
#include "base/line_index.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"

namespace tf {

namespace {

constexpr std::size_t SIGNATURE_SAMPLE = 64;

// Calls `at(i)` for every "\n" at byte i of [begin, end), in order: 16 bytes compared at
// a time, so a text of short lines costs no call per line.
template <typename At>
void for_each_line_break(const char* begin, const char* end, At&& at) {
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)));
        const auto base = static_cast<std::size_t>(p - begin);
        // Bit k stands for byte k of the block, so taking the lowest bit first keeps the breaks in
        // order: a mask of 10010 in binary reports bytes 1 and 4.
        while (mask != 0) {
            at(base + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    // The last 15 bytes at most, or the whole text without SSE2.
    for (; p < end; ++p) {
        if (*p == '\n') at(static_cast<std::size_t>(p - begin));
    }
}

std::size_t count_line_breaks(const char* begin, const char* end) {
    std::size_t n = 0;
    const char* p = begin;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        n += static_cast<std::size_t>(__builtin_popcount(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)))));
    }
#endif
    for (; p < end; ++p) n += *p == '\n' ? 1 : 0;
    return n;
}

}  // namespace

std::uint64_t text_sample_signature(std::string_view text) {
    const std::size_t n = text.size();
    std::uint32_t h = FNV1A32_OFFSET;
    h = fnv1a32_update(h, text.substr(0, std::min(n, SIGNATURE_SAMPLE)));
    // The samples may overlap: 65 bytes give 0-63, 0-63 again and 1-64, while 200 bytes give 0-63,
    // 68-131 and 136-199.
    if (n >= SIGNATURE_SAMPLE + 1) {
        h = fnv1a32_update(h, text.substr(n / 2 - SIGNATURE_SAMPLE / 2, SIGNATURE_SAMPLE));
        h = fnv1a32_update(h, text.substr(n - SIGNATURE_SAMPLE, SIGNATURE_SAMPLE));
    }
    return (static_cast<std::uint64_t>(n) << 32) | h;
}

void line_starts_build(std::string_view text, std::vector<std::uint32_t>& out) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const std::size_t count = 1 + count_line_breaks(begin, end);
    out.clear();
    // Sized once; a list kept from a longer text keeps its room.
    out.resize(count);
    std::uint32_t* w = out.data();
    *w++ = 0;
    // For "a\nb\n" the count is 3 and the list 0, 2, 4: a final break opens an empty last line
    // whose start equals the text's size. Each i + 1 must fit 32 bits.
    for_each_line_break(begin, end,
                        [&w](std::size_t i) { *w++ = static_cast<std::uint32_t>(i + 1); });
}

LineIndex line_index_build(std::string_view text, std::uint64_t version) {
    LineIndex index;
    index.signature = text_sample_signature(text);
    index.version = version;
    line_starts_build(text, index.starts);
    return index;
}

bool line_index_fits(const LineIndex& index, std::string_view text) {
    // The emptiness test must come before front() and back(); the sampling, the dearest test, runs
    // last.
    return index.signature != 0 && !index.starts.empty() && index.starts.front() == 0 &&
           index.starts.back() <= text.size() && index.signature == text_sample_signature(text);
}

}  // namespace tf

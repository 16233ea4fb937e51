// Damage tracking for redrawing only what changed: the window is cut into square tiles, each
// tile keeps a hash of everything drawn over it in order, and the tiles whose hash differs from
// the last drawn frame are merged into a few rectangles to clear and draw again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

// A rectangle of whole window pixels, top-left origin, end exclusive.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool operator==(const PixelBox&) const = default;
};
PixelBox pixel_box_intersect(const PixelBox& a, const PixelBox& b);

// One step of the hash: folds a 64-bit value into h.
inline std::uint64_t damage_hash_mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 32);
}
// Hash of raw bytes, 8 at a time (a shorter tail is padded with zeros).
std::uint64_t damage_hash_bytes(const void* data, std::size_t size, std::uint64_t seed);

class DamageGrid {
public:
    static constexpr int TILE = 32;  // even, so a 2 x 2 pixel block never straddles tiles
    // More rectangles than this are merged: each one replays the frame's draws once more.
    static constexpr std::size_t MAX_RECTS = 6;
    // Damage above this share of the window is drawn as the whole window.
    static constexpr double WHOLE_WINDOW_SHARE = 0.55;

    // Starts the hashes of a frame of this size.
    void begin(int width, int height);
    // Mixes a drawn item's hash and its box into every tile the box touches (clipped to the
    // window here).
    void add(const PixelBox& box, std::uint64_t hash);
    // The rectangles to draw again: the tiles that differ from the last finished frame (all of
    // them when `whole`, or when the size changed), merged; empty when nothing differs. The
    // hashes of this frame become the ones the next frame is compared with.
    void finish(bool whole, std::vector<PixelBox>& out);
    // Forgets the last frame: the next one is drawn whole.
    void reset() { last_.clear(); }

private:
    int width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
    int last_width_ = -1, last_height_ = -1;
    std::vector<std::uint64_t> current_, last_;
};

// Merges rectangles until at most `max_rects` are left, each time the pair whose bounding box
// adds the least area; a list longer than 64 becomes its bounding box.
void damage_merge_rects(std::vector<PixelBox>& rects, std::size_t max_rects);

}  // namespace quarn

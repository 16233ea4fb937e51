/*
 * Finds the window areas to redraw by comparing per-tile hashes of two frames. Each frame calls
 * begin with its size, add for each item in drawing order, then finish, which turns differing
 * tiles into rectangles and keeps the new hashes as the next reference. Mixing depends on order,
 * so swapping two overlapping items marks the tiles they share.
 */
#include "engine/ui/ui_damage.h"

#include <algorithm>
#include <cstring>

namespace quarn {

PixelBox pixel_box_intersect(const PixelBox& a, const PixelBox& b) {
    // Disjoint boxes give an inverted result, which empty() reports as empty and area() as 0.
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::uint64_t damage_hash_bytes(const void* data, std::size_t size, std::uint64_t seed) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Mixing in the size first separates inputs that zero padding would make equal, such as the
    // bytes {1} and {1, 0}.
    std::uint64_t h = damage_hash_mix(seed, size);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = damage_hash_mix(h, w);
    }
    if (i < size) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, size - i);
        h = damage_hash_mix(h, w);
    }
    return h;
}

void DamageGrid::begin(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // Rounds up so a partial tile at the edge counts: a width of 100 gives 131 / 32 = 4 columns.
    cols_ = (width_ + TILE - 1) / TILE;
    rows_ = (height_ + TILE - 1) / TILE;
    // Every tile starts from the same value, so one with nothing drawn over it matches in both
    // frames.
    current_.assign(static_cast<std::size_t>(cols_) * rows_, 0x51ed27a3c9b4f11dULL);
}

void DamageGrid::add(const PixelBox& box, std::uint64_t hash) {
    // Clipping also keeps the row and column indices below inside the grid.
    PixelBox b = pixel_box_intersect(box, {0, 0, width_, height_});
    if (b.empty()) return;
    // Where it lies counts too: the same item elsewhere changes the tiles it still touches.
    auto pair = [](int a, int c) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32);
    };
    hash = damage_hash_mix(damage_hash_mix(hash, pair(b.x0, b.y0)), pair(b.x1, b.y1));
    // The end is exclusive, hence the - 1: a box from 0 to 32 touches column 0 only, one to 33
    // also column 1.
    const int c0 = b.x0 / TILE, c1 = (b.x1 - 1) / TILE;
    const int r0 = b.y0 / TILE, r1 = (b.y1 - 1) / TILE;
    for (int r = r0; r <= r1; ++r) {
        std::uint64_t* row = current_.data() + static_cast<std::size_t>(r) * cols_;
        for (int c = c0; c <= c1; ++c) row[c] = damage_hash_mix(row[c], hash);
    }
}

void damage_merge_rects(std::vector<PixelBox>& rects, std::size_t max_rects) {
    auto bound = [](const PixelBox& a, const PixelBox& b) {
        return PixelBox{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                        std::max(a.y1, b.y1)};
    };
    if (max_rects == 0) max_rects = 1;
    // Each merge below compares all pairs again, so long lists skip that search.
    if (rects.size() > 64) {
        PixelBox all = rects.front();
        for (const PixelBox& r : rects) all = bound(all, r);
        rects.assign(1, all);
        return;
    }
    while (rects.size() > max_rects) {
        std::size_t bi = 0, bj = 1;
        long long best = -1;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                // Pixels the merged box covers beyond the two: diagonal 32 x 32 neighbours give
                // 4096 - 2048 = 2048, stacked ones 0.
                long long added =
                    bound(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
                if (best < 0 || added < best) {
                    best = added;
                    bi = i;
                    bj = j;
                }
            }
        }
        rects[bi] = bound(rects[bi], rects[bj]);
        // bi is less than bj, so erasing bj leaves the merged box in its place.
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

void DamageGrid::finish(bool whole, std::vector<PixelBox>& out) {
    out.clear();
    // reset() empties last_, so the size comparison fails for a window with tiles and the frame is
    // drawn whole.
    const bool same_size =
        width_ == last_width_ && height_ == last_height_ && last_.size() == current_.size();
    if (!whole && same_size) {
        // Runs of damaged tiles per row, grown downwards while the row below has the same run.
        std::vector<std::size_t> open;  // rectangles that end at the previous row
        std::vector<std::size_t> next_open;
        for (int r = 0; r < rows_; ++r) {
            next_open.clear();
            int c = 0;
            while (c < cols_) {
                std::size_t i = static_cast<std::size_t>(r) * cols_ + c;
                if (current_[i] == last_[i]) {
                    ++c;
                    continue;
                }
                int c0 = c;
                while (c < cols_ && current_[static_cast<std::size_t>(r) * cols_ + c] !=
                                        last_[static_cast<std::size_t>(r) * cols_ + c]) {
                    ++c;
                }
                PixelBox run{c0 * TILE, r * TILE, c * TILE, (r + 1) * TILE};
                bool grown = false;
                // Only a rectangle with the same columns that ends at this row can grow. Columns 2
                // and 3 damaged in rows 0 and 1 become one box from (64, 0) to (128, 64).
                for (std::size_t k : open) {
                    if (out[k].x0 == run.x0 && out[k].x1 == run.x1 && out[k].y1 == run.y0) {
                        out[k].y1 = run.y1;
                        next_open.push_back(k);
                        grown = true;
                        break;
                    }
                }
                if (!grown) {
                    out.push_back(run);
                    // Indices stay valid when out reallocates; rectangles not carried into
                    // next_open stop growing.
                    next_open.push_back(out.size() - 1);
                }
            }
            open.swap(next_open);
        }
        damage_merge_rects(out, MAX_RECTS);
        long long area = 0;
        for (PixelBox& b : out) {
            // Edge tiles can reach past the window, so boxes are clipped before their area is
            // counted.
            b = pixel_box_intersect(b, {0, 0, width_, height_});
            area += b.area();
        }
        const long long window = static_cast<long long>(width_) * height_;
        // Overlapping boxes count twice here, as their shared pixels would be drawn twice. In a
        // 1000 x 1000 window the limit is about 550,000 pixels.
        if (static_cast<double>(area) > WHOLE_WINDOW_SHARE * static_cast<double>(window)) {
            whole = true;
        }
    }
    if (whole || !same_size) {
        out.clear();
        if (width_ > 0 && height_ > 0) out.push_back({0, 0, width_, height_});
    }
    // Runs even for a whole redraw, so the next frame always has a reference. current_ now holds
    // the older hashes, and begin must refill it before the next add.
    last_.swap(current_);
    last_width_ = width_;
    last_height_ = height_;
}

}  // namespace quarn

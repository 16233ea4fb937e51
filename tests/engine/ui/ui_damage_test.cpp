// The tile grid that finds what changed between two frames, and the merging of its tiles into
// a few rectangles.
#include "engine/ui/ui_damage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

// Feeds DamageGrid frames made of boxes with content hashes and checks the returned rectangles
// from two sides: covers() shows that the changed pixels are in them, area() that little else is.
// A frame is begin() with the window size, add() for its items in paint order, then finish(),
// which compares it with the frame before and fills the output. A test therefore needs a first
// frame as its baseline, and that one comes back as the whole window. The merging and the byte
// hash are also tested on their own.
struct Item {
    PixelBox box;
    std::uint64_t hash;
};

// Every pixel of `want` lies in one of the rectangles.
bool covers(const std::vector<PixelBox>& rects, const PixelBox& want) {
    // Going pixel by pixel lets several rectangles cover `want` between them; asking for one that
    // contains it would reject valid splits. An empty `want` gives true.
    for (int y = want.y0; y < want.y1; ++y) {
        for (int x = want.x0; x < want.x1; ++x) {
            bool in = false;
            for (const PixelBox& r : rects)
                in = in || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
            if (!in) return false;
        }
    }
    return true;
}

long long area(const std::vector<PixelBox>& rects) {
    long long a = 0;
    // Pixels under two overlapping rectangles count twice, which can only make the upper limits
    // below stricter.
    for (const PixelBox& r : rects) a += r.area();
    return a;
}

TEST(DamageGrid, ASecondFrameRedrawsWhatDiffersAndNoMore) {
    const std::vector<Item> base = {
        {{0, 0, 1000, 600}, 1},     // the window's background
        {{100, 100, 200, 130}, 2},  // a field
        {{500, 300, 540, 320}, 3},  // a label
        {{510, 305, 600, 340}, 4},  // something over the label
    };
    struct Case {
        const char* what;
        std::vector<Item> second;
        std::vector<PixelBox> must_cover;  // pixels that have to be drawn again
        // The limits are written in 32-pixel tiles. The field, x 100 to 200 and y 100 to 130,
        // touches columns 3 to 6 and rows 3 and 4, hence 4 * 32 by 2 * 32.
        long long max_area;                // at most this many pixels drawn again
    } cases[] = {
        {"nothing changed", base, {}, 0},
        {"the field's content",
         {base[0], {{100, 100, 200, 130}, 20}, base[2], base[3]},
         {{100, 100, 200, 130}},
         4 * 32 * 2 * 32},
        {"the label moved",
         {base[0], base[1], {{520, 300, 560, 320}, 3}, base[3]},
         {{500, 300, 560, 320}},
         4 * 32 * 2 * 32},
        {"two items drawn in the other order",
         {base[0], base[1], base[3], base[2]},
         {{510, 305, 540, 320}},
         4 * 32 * 2 * 32},
        {"an item gone", {base[0], base[1], base[2]}, {{510, 305, 600, 340}}, 4 * 32 * 3 * 32},
        {"two changes far apart",
         {base[0], {{100, 100, 200, 130}, 21}, base[2], {{510, 305, 600, 340}, 41}},
         {{100, 100, 200, 130}, {510, 305, 600, 340}},
         (4 * 32 * 2 * 32) + (4 * 32 * 3 * 32)},
    };
    for (const Case& c : cases) {
        DamageGrid grid;
        std::vector<PixelBox> out;
        grid.begin(1000, 600);
        for (const Item& i : base) grid.add(i.box, i.hash);
        grid.finish(false, out);
        ASSERT_EQ(out.size(), 1u) << "the first frame is drawn whole";
        EXPECT_EQ(out[0], (PixelBox{0, 0, 1000, 600}));

        grid.begin(1000, 600);
        for (const Item& i : c.second) grid.add(i.box, i.hash);
        // `out` still holds the first frame's whole-window rectangle, so the case with limit 0
        // passes only if finish() replaces the old contents.
        grid.finish(false, out);
        for (const PixelBox& want : c.must_cover) EXPECT_TRUE(covers(out, want)) << c.what;
        EXPECT_LE(area(out), c.max_area) << c.what;
        EXPECT_LE(out.size(), DamageGrid::MAX_RECTS) << c.what;
    }
}

TEST(DamageGrid, ResizeOrAskingForItDrawsTheWholeWindow) {
    DamageGrid grid;
    std::vector<PixelBox> out;
    grid.begin(800, 600);
    grid.add({10, 10, 20, 20}, 1);
    grid.finish(false, out);
    grid.begin(800, 600);
    grid.add({10, 10, 20, 20}, 1);
    // The item and the size equal the frame before, so only the `true` can cause the full redraw.
    grid.finish(true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (PixelBox{0, 0, 800, 600}));
    grid.begin(900, 600);  // same items, another size
    grid.add({10, 10, 20, 20}, 1);
    grid.finish(false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (PixelBox{0, 0, 900, 600}));
    // Without the reset this frame would equal the last one and give no damage.
    grid.reset();
    grid.begin(900, 600);
    grid.add({10, 10, 20, 20}, 1);
    grid.finish(false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (PixelBox{0, 0, 900, 600}));
    // A change over most of the window is drawn as the whole window.
    grid.begin(900, 600);
    // The changed box has 450000 of the window's 540000 pixels, five sixths of it.
    grid.add({0, 0, 900, 500}, 2);
    grid.finish(false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (PixelBox{0, 0, 900, 600}));
}

TEST(DamageGrid, ScatteredChangesAreMergedIntoFewRectanglesThatCoverThemAll) {
    DamageGrid grid;
    std::vector<PixelBox> out;
    auto frame = [&](std::uint64_t salt) {
        grid.begin(1280, 800);
        for (int i = 0; i < 12; ++i) {
            const int x = 40 + (i % 4) * 300, y = 40 + (i / 4) * 250;
            // Salt 1 gives hashes 100 to 111 and salt 2 gives 200 to 211, so all twelve items
            // change while their boxes stay put.
            grid.add({x, y, x + 10, y + 10}, salt * 100 + static_cast<std::uint64_t>(i));
        }
        grid.finish(false, out);
    };
    frame(1);
    frame(2);
    EXPECT_LE(out.size(), DamageGrid::MAX_RECTS);
    for (int i = 0; i < 12; ++i) {
        const int x = 40 + (i % 4) * 300, y = 40 + (i / 4) * 250;
        EXPECT_TRUE(covers(out, {x, y, x + 10, y + 10})) << i;
    }
    for (const PixelBox& r : out) {
        EXPECT_GE(r.x0, 0);
        EXPECT_GE(r.y0, 0);
        EXPECT_LE(r.x1, 1280);
        EXPECT_LE(r.y1, 800);
    }
}

TEST(DamageMerge, KeepsTheCheapestUnions) {
    // Two neighbours and one far away: merging to two joins the neighbours.
    std::vector<PixelBox> rects = {{0, 0, 32, 32}, {32, 0, 64, 32}, {600, 400, 632, 432}};
    // Joining the first two adds no area, 1024 + 1024 = 64 * 32, while a union with the far one
    // would take in a large unchanged region.
    damage_merge_rects(rects, 2);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (PixelBox{0, 0, 64, 32}));
    EXPECT_EQ(rects[1], (PixelBox{600, 400, 632, 432}));
    damage_merge_rects(rects, 1);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (PixelBox{0, 0, 632, 432}));
}

TEST(DamageHash, EveryByteCounts) {
    unsigned char a[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const std::uint64_t h = damage_hash_bytes(a, sizeof a, 7);
    for (std::size_t i = 0; i < sizeof a; ++i) {
        // Flipping one bit and flipping it back below leaves exactly one byte different in each
        // round. With 13 bytes there is also a tail after the last full 4- or 8-byte word.
        a[i] ^= 1;
        EXPECT_NE(damage_hash_bytes(a, sizeof a, 7), h) << "byte " << i;
        a[i] ^= 1;
    }
    EXPECT_NE(damage_hash_bytes(a, 12, 7), h) << "length";
    EXPECT_NE(damage_hash_bytes(a, sizeof a, 8), h) << "seed";
}

}  // namespace
}  // namespace quarn

/*
 * Checks how rows without a position get one among neighbours that hold theirs, and which rows
 * must be rewritten when the numbers leave no room. Each table case passes held positions and
 * weights to row_places, compares the returned writes, then applies them to a copy and checks the
 * order. An empty optional asks for a full renumbering, unlike an engaged but empty list, which
 * means nothing needs writing.
 */
#include "app/model/row_places.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tf {
namespace {

constexpr std::int32_t NO = NO_ROW_POSITION;
constexpr std::int32_t TOP = INT32_MAX;
constexpr std::int32_t BOTTOM = INT32_MIN + 1;

struct Case {
    std::string name;
    std::vector<std::int32_t> held;
    // Indexed like held; most cases leave it empty.
    std::vector<std::uint64_t> weight;
    // Expected writes as (index, position); nullopt: the list is to be numbered anew.
    std::optional<std::vector<std::pair<std::size_t, std::int32_t>>> writes;
};

class RowPlacesTable : public ::testing::TestWithParam<Case> {};

TEST_P(RowPlacesTable, WritesTheFewestRowsAndKeepsTheOrder) {
    const Case& c = GetParam();
    const auto got = row_places(c.held, c.weight);
    // This has to stop the test on a mismatch, because *c.writes below needs an engaged optional.
    ASSERT_EQ(got.has_value(), c.writes.has_value());
    if (!got) return;
    std::vector<std::pair<std::size_t, std::int32_t>> pairs;
    for (const RowPlace& p : *got) pairs.push_back({p.index, p.position});
    // Vector equality also fixes the order of the writes, here by rising index.
    EXPECT_EQ(pairs, *c.writes);
    // Applied, the positions rise strictly and every row has one.
    std::vector<std::int32_t> after = c.held;
    for (const RowPlace& p : *got) after[p.index] = p.position;
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NE(after[i], NO) << i;
        if (i > 0) {
            EXPECT_LT(after[i - 1], after[i]) << i;
        }
    }
}

// In shift_spreads_over_the_next_gap two rows must fit between 3 and 10: thirds of the span of 7,
// rounded down, give 3 + 2 = 5 and 3 + 4 = 7. Case names become test name suffixes, so they must
// be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowPlacesTable,
    ::testing::Values(
        Case{
            "nothing_to_place", {0, 3, 9}, {}, std::vector<std::pair<std::size_t, std::int32_t>>{}},
        Case{"only_row", {NO}, {}, {{{0, 0}}}},
        Case{"appended_after_a_gap", {0, 4, 7, NO}, {}, {{{3, 8}}}},
        Case{"to_the_top_goes_below_the_first", {0, 1, 2, NO}, {}, {{{3, 3}}}},
        Case{"before_the_first", {NO, 0, 1, 2}, {}, {{{0, -1}}}},
        Case{"before_a_negative_first", {NO, -7, 1}, {}, {{{0, -8}}}},
        Case{"into_a_gap_of_one", {0, NO, 2}, {}, {{{1, 1}}}},
        Case{"into_the_middle_of_a_gap", {0, NO, 10}, {}, {{{1, 5}}}},
        Case{"no_gap_shifts_one_neighbour", {0, NO, 1}, {}, {{{1, 1}, {2, 2}}}},
        Case{"shift_spreads_over_the_next_gap", {0, 1, 2, 3, NO, 4, 10}, {}, {{{4, 5}, {5, 7}}}},
        Case{"shifts_the_nearer_side",
             {0, 1, 2, NO, 3, 4, 5, 6},
             {},
             {{{0, -1}, {1, 0}, {2, 1}, {3, 2}}}},
        Case{
            "a_heavy_neighbour_is_left_alone", {0, NO, 1, 2}, {1, 1, 1000, 1}, {{{0, -1}, {1, 0}}}},
        Case{"a_run_of_rows_appended", {3, NO, NO, NO}, {}, {{{1, 4}, {2, 5}, {3, 6}}}},
        Case{"a_run_of_rows_in_a_gap", {0, NO, NO, 3}, {}, {{{1, 1}, {2, 2}}}},
        Case{"after_the_highest_number", {TOP, NO}, {}, {{{0, 0}, {1, 1}}}},
        Case{"before_the_lowest_number", {NO, BOTTOM}, {}, {{{0, 0}, {1, 1}}}},
        Case{"two_runs", {NO, 0, NO}, {}, std::nullopt},
        Case{"placed_rows_out_of_order", {1, 0, NO}, {}, std::nullopt},
        Case{"placed_rows_sharing_a_place", {2, 2, NO}, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One past TOP does not fit in 32 bits, so the result there is empty instead of wrapping.
TEST(RowPlaceAfter, FollowsTheLastOrStartsAtZero) {
    EXPECT_EQ(row_place_after(NO), 0);
    EXPECT_EQ(row_place_after(-3), -2);
    EXPECT_EQ(row_place_after(41), 42);
    EXPECT_EQ(row_place_after(TOP), std::nullopt);
}

}  // namespace
}  // namespace tf

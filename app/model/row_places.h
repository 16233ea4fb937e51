// The places that the store's rows of one list hold (collections among their siblings, the
// requests of a collection, a workspace's environments). A row keeps the position it holds
// while the rows around it come and go: positions only keep the order of the list, gaps and
// negative numbers allowed, so that a move or an insert writes the rows it moves and as few
// others as keep the order. (A row whose name is 300 MB long is read and written whole by any
// UPDATE of it, its position alone included.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tf {

// A row with no place known: new, moved, or read without a usable position.
inline constexpr std::int32_t NO_ROW_POSITION = INT32_MIN;

struct RowPlace {
    std::size_t index = 0;  // in the list
    std::int32_t position = 0;
};

// The rows to write so that the positions of a list rise strictly in list order: every row
// of `held` (the positions the rows hold, in list order) without a place, and the fewest
// placed rows by `weight` (the cost of writing each row, e.g. its size; every row costs one
// when empty) that must shift to make room. Rows without a place must stand together (one
// run: a row moved or made, or rows appended). Nothing when the rows without a place are
// not one run, when the placed ones do not rise already, or when no numbering fits 32 bits:
// the caller numbers the whole list anew.
std::optional<std::vector<RowPlace>> row_places(std::span<const std::int32_t> held,
                                                std::span<const std::uint64_t> weight = {});

// The position a row appended after `last` (the place the list's last row holds, or
// NO_ROW_POSITION for an empty list) gets; nothing when there is no number after it.
std::optional<std::int32_t> row_place_after(std::int32_t last);

}  // namespace tf

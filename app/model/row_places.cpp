#include "app/model/row_places.h"

namespace tf {

namespace {

constexpr std::int64_t LOWEST = static_cast<std::int64_t>(INT32_MIN) + 1;
constexpr std::int64_t HIGHEST = INT32_MAX;

}  // namespace

std::optional<std::vector<RowPlace>> row_places(std::span<const std::int32_t> held,
                                                std::span<const std::uint64_t> weight) {
    const std::size_t n = held.size();
    // The run of rows without a place, [a, b).
    std::size_t a = n;
    std::size_t b = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (held[i] != NO_ROW_POSITION) continue;
        if (a == n) {
            a = i;
        } else if (b != i) {
            return std::nullopt;  // a second run
        }
        b = i + 1;
    }
    // The placed rows must rise already.
    std::int64_t before = LOWEST - 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (held[i] == NO_ROW_POSITION) continue;
        if (held[i] <= before) return std::nullopt;
        before = held[i];
    }
    std::vector<RowPlace> out;
    if (a == n) return out;
    const std::int64_t m = static_cast<std::int64_t>(b - a);
    const std::size_t most_left = a;       // placed rows before the run
    const std::size_t most_right = n - b;  // and after it
    auto cost_of = [&](std::size_t i) -> std::uint64_t {
        return weight.size() == n ? weight[i] : 1;
    };
    // The bound below the rows written when the run takes in `x` rows before it, and the one
    // above it with `y` rows after it (one past the numbers allowed at the list's ends).
    auto low_bound = [&](std::size_t x) -> std::int64_t {
        return x == most_left ? LOWEST - 1 : held[a - 1 - x];
    };
    auto high_bound = [&](std::size_t y) -> std::int64_t {
        return y == most_right ? HIGHEST + 1 : held[b + y];
    };
    auto fits = [&](std::size_t x, std::size_t y) {
        const std::int64_t count = m + static_cast<std::int64_t>(x + y);
        return high_bound(y) - low_bound(x) - 1 >= count;
    };
    // The fewest rows by cost around the run: more rows taken in on one side never need more
    // on the other, so the two counts are found walking once.
    bool found = false;
    std::size_t best_x = 0;
    std::size_t best_y = 0;
    std::uint64_t best_cost = 0;
    std::uint64_t cost_left = 0;
    std::size_t y = most_right;
    std::vector<std::uint64_t> cost_right(most_right + 1, 0);
    for (std::size_t k = 0; k < most_right; ++k) cost_right[k + 1] = cost_right[k] + cost_of(b + k);
    for (std::size_t x = 0; x <= most_left; ++x) {
        if (x > 0) cost_left += cost_of(a - x);
        if (found && cost_left >= best_cost) break;
        if (!fits(x, y)) continue;
        while (y > 0 && fits(x, y - 1)) --y;
        const std::uint64_t cost = cost_left + cost_right[y];
        if (!found || cost < best_cost) {
            found = true;
            best_cost = cost;
            best_x = x;
            best_y = y;
        }
    }
    if (!found) return std::nullopt;
    const std::size_t first = a - best_x;
    const std::size_t end = b + best_y;
    const std::int64_t count = static_cast<std::int64_t>(end - first);
    const bool low_open = best_x == most_left;
    const bool high_open = best_y == most_right;
    const std::int64_t low = low_bound(best_x);
    const std::int64_t high = high_bound(best_y);
    auto position_at = [&](std::int64_t k) -> std::int64_t {
        if (low_open && high_open) return k;                // the whole list
        if (low_open) return high - count + k;              // before the first kept
        if (high_open) return low + 1 + k;                  // after the last kept
        return low + (k + 1) * (high - low) / (count + 1);  // spread over the gap
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const std::size_t i = first + static_cast<std::size_t>(k);
        const auto position = static_cast<std::int32_t>(position_at(k));
        if (held[i] == position) continue;
        out.push_back({i, position});
    }
    return out;
}

std::optional<std::int32_t> row_place_after(std::int32_t last) {
    if (last == NO_ROW_POSITION) return 0;
    if (last == INT32_MAX) return std::nullopt;
    return last + 1;
}

}  // namespace tf

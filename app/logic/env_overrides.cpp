#include "app/logic/env_overrides.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/background_release.h"
#include "base/text.h"

namespace tf {

std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables) {
    std::vector<bool> overridden(variables.size(), false);
    // Trimmed key -> the latest counted variable with it; the keys are views into `variables`.
    std::unordered_map<std::string_view, std::size_t> latest;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (!variable_counts(variables[i])) continue;
        const auto [it, inserted] = latest.try_emplace(trim(variables[i].variable), i);
        if (!inserted) {
            overridden[it->second] = true;
            it->second = i;
        }
    }
    return overridden;
}

namespace {

// Slots made ready per step before the first variable is read (256 KiB: fresh pages are slow
// to take on a loaded machine).
constexpr std::size_t CLEAR_SLOTS_PER_STEP = std::size_t(1) << 16;

}  // namespace

void EnvOverrideIndex::reset(std::size_t count, std::uint64_t generation) {
    if (hashes_.capacity() > 0 || table_) {
        // What was read goes on the releasing thread: giving a large block back to the
        // system flushes every processor's page tables.
        struct Read {
            decltype(hashes_) hashes;
            std::unique_ptr<std::uint32_t[]> table;
        };
        const std::uint64_t bytes = memory();
        release_in_background_value(Read{std::exchange(hashes_, {}), std::move(table_)}, bytes);
    }
    hashes_.resize(count);  // written as the variables are read
    slots_ = 16;
    while (slots_ < 2 * count) slots_ *= 2;
    table_ = std::make_unique_for_overwrite<std::uint32_t[]>(slots_);
    cleared_ = 0;
    entries_ = 0;
    next_ = count;
    generation_ = generation;
}

std::size_t EnvOverrideIndex::home_of(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & (slots_ - 1);
}

std::size_t EnvOverrideIndex::slot_of(std::uint64_t hash) const {
    std::size_t s = home_of(hash);
    while (table_[s] != EMPTY && hashes_[table_[s]] != hash) s = (s + 1) & (slots_ - 1);
    return s;
}

void EnvOverrideIndex::erase_slot(std::size_t slot) {
    // The slots after it that could not have their home slot move up, so that every key stays
    // reachable from its home without a gap.
    std::size_t gap = slot;
    for (std::size_t s = (slot + 1) & (slots_ - 1); table_[s] != EMPTY;
         s = (s + 1) & (slots_ - 1)) {
        const std::size_t home = home_of(hashes_[table_[s]]);
        // Whether `home` lies cyclically in (gap, s]: then the key stays where it is.
        const bool stays = gap <= s ? (gap < home && home <= s) : (gap < home || home <= s);
        if (stays) continue;
        table_[gap] = table_[s];
        gap = s;
    }
    table_[gap] = EMPTY;
    --entries_;
}

bool EnvOverrideIndex::build(const EnvironmentVariables& vars, std::size_t budget) {
    if (!in_step(vars)) reset(vars);
    if (cleared_ < slots_) {
        const std::size_t end = std::min(slots_, cleared_ + CLEAR_SLOTS_PER_STEP);
        std::fill(table_.get() + cleared_, table_.get() + end, EMPTY);
        cleared_ = end;
        if (cleared_ < slots_) return false;
    }
    // From the last variable to the first: the first one met with a key is its latest.
    for (; next_ > 0 && budget > 0; --budget) {
        const std::size_t i = --next_;
        const std::uint64_t h = variable_counting_hash(vars[i]);
        hashes_[i] = h;
        if (h == 0) continue;
        const std::size_t s = slot_of(h);
        if (table_[s] == EMPTY) {
            table_[s] = static_cast<std::uint32_t>(i);
            ++entries_;
        }
    }
    return ready();
}

void EnvOverrideIndex::uncount(std::size_t index, std::uint64_t was) {
    const std::size_t s = slot_of(was);
    if (table_[s] != index) return;
    std::size_t j = index;
    while (j > next_ && hashes_[j - 1] != was) --j;
    if (j > next_)
        table_[s] = static_cast<std::uint32_t>(j - 1);
    else
        erase_slot(s);
}

void EnvOverrideIndex::changed(const EnvironmentVariables& vars, std::size_t index,
                               std::uint64_t before) {
    if (!table_ || generation_ != before || hashes_.size() != vars.size()) return reset(vars);
    generation_ = vars.generation();
    if (index >= hashes_.size() || index < next_ || cleared_ < slots_) return;  // read later
    const std::uint64_t was = hashes_[index];
    const std::uint64_t now = variable_counting_hash(vars[index]);
    if (was == now) return;
    if (was != 0) uncount(index, was);
    hashes_[index] = now;
    if (now != 0) {
        const std::size_t s = slot_of(now);
        if (table_[s] == EMPTY) {
            table_[s] = static_cast<std::uint32_t>(index);
            ++entries_;
        } else if (table_[s] < index) {
            table_[s] = static_cast<std::uint32_t>(index);
        }
    }
}

void EnvOverrideIndex::appended(const EnvironmentVariables& vars, std::uint64_t before) {
    if (!table_ || generation_ != before || vars.size() != hashes_.size() + 1) return reset(vars);
    if (cleared_ < slots_) {
        // Nothing read yet: the new variable is read first, with the rest.
        hashes_.push_back(0);
        next_ = hashes_.size();
        generation_ = vars.generation();
        return;
    }
    if (4 * (entries_ + 1) > 3 * slots_) return reset(vars);  // full: made anew, longer
    generation_ = vars.generation();
    const std::size_t i = vars.size() - 1;
    const std::uint64_t h = variable_counting_hash(vars[i]);
    hashes_.push_back(h);
    if (h == 0) return;
    const std::size_t s = slot_of(h);
    if (table_[s] == EMPTY) ++entries_;
    table_[s] = static_cast<std::uint32_t>(i);
}

void EnvOverrideIndex::removed(const EnvironmentVariables& vars, std::size_t index,
                               std::uint64_t before) {
    if (!table_ || generation_ != before || vars.size() + 1 != hashes_.size() ||
        index >= hashes_.size())
        return reset(vars);
    generation_ = vars.generation();
    if (cleared_ < slots_) {
        // Nothing read yet: one fewer to read.
        hashes_.pop_back();
        next_ = hashes_.size();
        return;
    }
    if (index >= next_ && hashes_[index] != 0) uncount(index, hashes_[index]);
    // The variables after it move up: so do their places in the table (a pass over the
    // table, no variable read again).
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < next_) --next_;
    for (std::size_t s = 0; s < slots_; ++s) {
        if (table_[s] != EMPTY && table_[s] > index) --table_[s];
    }
}

bool EnvOverrideIndex::overridden(const EnvironmentVariables& vars, std::size_t index) const {
    if (!ready() || !in_step(vars) || index >= hashes_.size()) return false;
    const std::uint64_t h = hashes_[index];
    if (h == 0) return false;
    const std::uint32_t latest = table_[slot_of(h)];
    if (latest == EMPTY || latest <= index) return false;
    const std::string_view key = trim(vars[index].variable);
    if (trim(vars[latest].variable) == key) return true;
    // Another key with the same hash is the latest: the later ones are compared by their keys.
    for (std::size_t j = index + 1; j < hashes_.size(); ++j) {
        if (hashes_[j] == h && trim(vars[j].variable) == key) return true;
    }
    return false;
}

std::uint64_t EnvOverrideIndex::memory() const {
    return hashes_.capacity() * sizeof(std::uint64_t) + slots_ * sizeof(std::uint32_t);
}

}  // namespace tf

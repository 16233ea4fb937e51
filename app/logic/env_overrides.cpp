#include "app/logic/env_overrides.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "base/background_release.h"
#include "base/text.h"

namespace tf {

std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables) {
    std::vector<bool> overridden(variables.size(), false);
    // Trimmed key -> the latest counted variable with it; the keys are views into `variables`.
    std::unordered_map<std::string_view, std::size_t> latest;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const EnvironmentVariableField& v = variables[i];
        if (v.disabled) continue;
        const std::string_view key = trim(v.variable);
        if (key.empty() || trim(v.value).empty()) continue;
        const auto [it, inserted] = latest.try_emplace(key, i);
        if (!inserted) {
            overridden[it->second] = true;
            it->second = i;
        }
    }
    return overridden;
}

namespace {

// The hash of the variable's trimmed key when it counts for resolution, else 0.
std::uint64_t counted_hash(const EnvironmentVariableField& v) {
    if (v.disabled) return 0;
    const std::string_view key = trim(v.variable);
    if (key.empty() || trim(v.value).empty()) return 0;
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    return h == 0 ? 1 : h;
}

}  // namespace

namespace {

// Slots made ready per step before the first variable is read (256 KiB: fresh pages are slow
// to take on a loaded machine).
constexpr std::size_t CLEAR_SLOTS_PER_STEP = std::size_t(1) << 16;

}  // namespace

void EnvOverrideIndex::reset(std::size_t count) {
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

bool EnvOverrideIndex::build(std::span<const EnvironmentVariableField> vars, std::size_t budget) {
    if (vars.size() != hashes_.size() || !table_) reset(vars.size());
    if (cleared_ < slots_) {
        const std::size_t end = std::min(slots_, cleared_ + CLEAR_SLOTS_PER_STEP);
        std::fill(table_.get() + cleared_, table_.get() + end, EMPTY);
        cleared_ = end;
        if (cleared_ < slots_) return false;
    }
    // From the last variable to the first: the first one met with a key is its latest.
    for (; next_ > 0 && budget > 0; --budget) {
        const std::size_t i = --next_;
        const std::uint64_t h = counted_hash(vars[i]);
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

void EnvOverrideIndex::changed(std::span<const EnvironmentVariableField> vars, std::size_t index) {
    if (index >= hashes_.size() || index < next_ || cleared_ < slots_) return;  // read later
    const std::uint64_t was = hashes_[index];
    const std::uint64_t now = counted_hash(vars[index]);
    if (was == now) return;
    if (was != 0) {
        // It was the latest with its old key: the one before it with that key (if any) is now.
        const std::size_t s = slot_of(was);
        if (table_[s] == index) {
            std::size_t j = index;
            while (j > next_ && hashes_[j - 1] != was) --j;
            if (j > next_)
                table_[s] = static_cast<std::uint32_t>(j - 1);
            else
                erase_slot(s);
        }
    }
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

void EnvOverrideIndex::appended(std::span<const EnvironmentVariableField> vars) {
    if (vars.size() != hashes_.size() + 1) {
        reset(vars.size());
        return;
    }
    if (cleared_ < slots_) {
        // Nothing read yet: the new variable is read first, with the rest.
        hashes_.push_back(0);
        next_ = hashes_.size();
        return;
    }
    if (4 * (entries_ + 1) > 3 * slots_) {
        reset(vars.size());  // the table is full: it is made anew for the longer list
        return;
    }
    const std::size_t i = vars.size() - 1;
    const std::uint64_t h = counted_hash(vars[i]);
    hashes_.push_back(h);
    if (h == 0) return;
    const std::size_t s = slot_of(h);
    if (table_[s] == EMPTY) ++entries_;
    table_[s] = static_cast<std::uint32_t>(i);
}

bool EnvOverrideIndex::overridden(std::span<const EnvironmentVariableField> vars,
                                  std::size_t index) const {
    if (!ready() || index >= hashes_.size() || vars.size() != hashes_.size()) return false;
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

#include "app/logic/env_overrides.h"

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

void EnvOverrideIndex::reset(std::size_t count) {
    if (entries_ > 0 || hashes_.capacity() > 0) {
        // What was read goes on the releasing thread: a million keys take long to free.
        struct Read {
            decltype(hashes_) hashes;
            std::vector<LatestMap> latest;
        };
        const std::uint64_t bytes = memory();
        release_in_background_value(
            Read{std::exchange(hashes_, {}),
                 std::exchange(latest_, std::vector<LatestMap>(std::size_t(1) << SHARD_BITS))},
            bytes);
    }
    hashes_.resize(count);  // written as the variables are read
    entries_ = 0;
    next_ = count;
}

bool EnvOverrideIndex::build(std::span<const EnvironmentVariableField> vars, std::size_t budget) {
    if (vars.size() != hashes_.size()) reset(vars.size());
    // From the last variable to the first: the first one met with a key is its latest.
    for (; next_ > 0 && budget > 0; --budget) {
        const std::size_t i = --next_;
        const std::uint64_t h = counted_hash(vars[i]);
        hashes_[i] = h;
        if (h != 0 && shard(h).try_emplace(h, static_cast<std::uint32_t>(i)).second) ++entries_;
    }
    return ready();
}

void EnvOverrideIndex::changed(std::span<const EnvironmentVariableField> vars, std::size_t index) {
    if (index >= hashes_.size() || index < next_) return;  // not read yet: read in its turn
    const std::uint64_t was = hashes_[index];
    const std::uint64_t now = counted_hash(vars[index]);
    if (was == now) return;
    hashes_[index] = now;
    if (was != 0) {
        // It was the latest with its old key: the one before it with that key (if any) is now.
        LatestMap& m = shard(was);
        auto it = m.find(was);
        if (it != m.end() && it->second == index) {
            std::size_t j = index;
            while (j > next_ && hashes_[j - 1] != was) --j;
            if (j > next_) {
                it->second = static_cast<std::uint32_t>(j - 1);
            } else {
                m.erase(it);
                --entries_;
            }
        }
    }
    if (now != 0) {
        auto [it, added] = shard(now).try_emplace(now, static_cast<std::uint32_t>(index));
        if (added) ++entries_;
        if (!added && it->second < index) it->second = static_cast<std::uint32_t>(index);
    }
}

void EnvOverrideIndex::appended(std::span<const EnvironmentVariableField> vars) {
    if (vars.size() != hashes_.size() + 1) {
        reset(vars.size());
        return;
    }
    const std::size_t i = vars.size() - 1;
    const std::uint64_t h = counted_hash(vars[i]);
    hashes_.push_back(h);
    if (h != 0) {
        auto [it, added] = shard(h).try_emplace(h, static_cast<std::uint32_t>(i));
        if (added) ++entries_;
        it->second = static_cast<std::uint32_t>(i);
    }
}

bool EnvOverrideIndex::overridden(std::span<const EnvironmentVariableField> vars,
                                  std::size_t index) const {
    if (!ready() || index >= hashes_.size() || vars.size() != hashes_.size()) return false;
    const std::uint64_t h = hashes_[index];
    if (h == 0) return false;
    const LatestMap& m = shard(h);
    const auto it = m.find(h);
    if (it == m.end() || it->second <= index) return false;
    const std::string_view key = trim(vars[index].variable);
    if (trim(vars[it->second].variable) == key) return true;
    // Another key with the same hash is the latest: the later ones are compared by their keys.
    for (std::size_t j = index + 1; j < hashes_.size(); ++j) {
        if (hashes_[j] == h && trim(vars[j].variable) == key) return true;
    }
    return false;
}

std::uint64_t EnvOverrideIndex::memory() const {
    std::uint64_t buckets = 0;
    for (const LatestMap& m : latest_) buckets += m.bucket_count();
    return hashes_.capacity() * sizeof(std::uint64_t) + entries_ * 32 +
           latest_.capacity() * sizeof(LatestMap) + buckets * sizeof(void*);
}

}  // namespace tf

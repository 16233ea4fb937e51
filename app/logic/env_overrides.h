// Which variables of an environment a later definition overrides: the rule by which
// variable resolution picks the last enabled definition with a value, seen from the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/records.h"

namespace tf {

// One flag per variable, in order. A variable is overridden when it is enabled, its key and
// value are not blank after trimming Unicode white space, and a later enabled variable has
// the same trimmed key (bytes, case-sensitive) and a value that is not blank.
std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables);

// The same rule for an environment of any size, asked one variable at a time: the variables
// are read in steps of a given size (a frame's worth each), and an edit of one variable, or
// one appended, is taken in without reading the others again. Starting over costs no more
// than a step: nothing is written per variable until it is read, and what was read before
// is let go on the releasing thread.
class EnvOverrideIndex {
public:
    // Starts over for a list of `count` variables.
    void reset(std::size_t count);
    // Reads up to `budget` more variables of `vars` (the list reset() was told of); true
    // once all are read.
    bool build(std::span<const EnvironmentVariableField> vars, std::size_t budget);
    bool ready() const { return next_ == 0; }
    std::size_t size() const { return hashes_.size(); }
    // The key, the value or the enabled flag of variable `index` changed.
    void changed(std::span<const EnvironmentVariableField> vars, std::size_t index);
    // A variable was appended to `vars`.
    void appended(std::span<const EnvironmentVariableField> vars);
    // Whether variable `index` is overridden (false until ready()).
    bool overridden(std::span<const EnvironmentVariableField> vars, std::size_t index) const;
    // About the heap it holds.
    std::uint64_t memory() const;

private:
    // Leaves the elements of a vector unwritten when it grows: a million of them would be a
    // long first write.
    template <typename T>
    struct UnwrittenAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = UnwrittenAllocator<U>;
        };
        UnwrittenAllocator() = default;
        template <typename U>
        UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using LatestMap = std::unordered_map<std::uint64_t, std::uint32_t>;
    // The key hashes fall into this many maps, by their top bits: each grows on its own, so a
    // map that outgrows its buckets copies a thousandth of the keys, never all of them.
    static constexpr unsigned SHARD_BITS = 10;

    LatestMap& shard(std::uint64_t hash) { return latest_[hash >> (64 - SHARD_BITS)]; }
    const LatestMap& shard(std::uint64_t hash) const { return latest_[hash >> (64 - SHARD_BITS)]; }

    // Per variable: the hash of its trimmed key when it counts (enabled, key and value not
    // blank), else 0. Only [next_, size) are written.
    std::vector<std::uint64_t, UnwrittenAllocator<std::uint64_t>> hashes_;
    // Key hash -> the latest counting variable with that hash among those read.
    std::vector<LatestMap> latest_ = std::vector<LatestMap>(std::size_t(1) << SHARD_BITS);
    std::size_t entries_ = 0;  // keys in latest_
    std::size_t next_ = 0;     // variables [0, next_) are still to be read (from the last one)
};

}  // namespace tf

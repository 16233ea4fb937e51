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
// one appended, is taken in without reading the others again. No step does more than its
// share: starting over writes nothing per variable (what was read before is let go on the
// releasing thread), the table of keys is made ready 256 KiB a step before the first
// variable is read, and it never grows while it is read (a map that grew copied all it held
// in one step, for a million keys a long one).
class EnvOverrideIndex {
public:
    // Starts over for a list of `count` variables.
    void reset(std::size_t count);
    // Reads up to `budget` more variables of `vars` (the list reset() was told of); true
    // once all are read.
    bool build(std::span<const EnvironmentVariableField> vars, std::size_t budget);
    bool ready() const { return next_ == 0 && cleared_ == slots_; }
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
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    std::size_t home_of(std::uint64_t hash) const;
    // The slot that holds `hash` (its latest variable), or the empty slot where it would go.
    std::size_t slot_of(std::uint64_t hash) const;
    void erase_slot(std::size_t slot);

    // Per variable: the hash of its trimmed key when it counts (enabled, key and value not
    // blank), else 0. Only [next_, size) are written.
    std::vector<std::uint64_t, UnwrittenAllocator<std::uint64_t>> hashes_;
    // The latest counting variable of each key hash among those read, by open addressing
    // (linear probing): a slot holds a variable's index, its key is that variable's hash;
    // EMPTY for none. Made for twice the variables at the start; [0, cleared_) are ready.
    std::unique_ptr<std::uint32_t[]> table_;
    std::size_t slots_ = 0;  // a power of two
    std::size_t cleared_ = 0;
    std::size_t entries_ = 0;  // slots in use
    std::size_t next_ = 0;     // variables [0, next_) are still to be read (from the last one)
};

}  // namespace tf

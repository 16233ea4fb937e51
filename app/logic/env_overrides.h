// Which variables of an environment a later definition overrides: the rule by which
// variable resolution picks the last variable of a name that counts (variable_counts), seen
// from the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "app/model/records.h"

namespace tf {

// One flag per variable, in order. A variable is overridden when it counts and a later one
// that counts has the same trimmed name (bytes, case-sensitive).
std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables);

// The same rule for an environment of any size, asked one variable at a time: the variables
// are read in steps of a given size (a frame's worth each), and an edit of one variable (one
// changed, appended or removed) is taken in without reading the others again. It describes
// one generation of the list (app/model/environment_variables.h) and answers only while that
// is the list's: told of an edit made to the generation it describes, it follows; told of one
// made to another, it starts over. No step does more than its share: starting over writes
// nothing per variable (what was read before is let go on the releasing thread), the table
// of keys is made ready 256 KiB a step before the first variable is read, and it never grows
// while it is read (a map that grew copied all it held in one step, for a million keys a long
// one).
class EnvOverrideIndex {
public:
    // Starts over for `vars` as they are.
    void reset(const EnvironmentVariables& vars) { reset(vars.size(), vars.generation()); }
    // Starts over for a list of `count` variables of generation `generation`.
    void reset(std::size_t count, std::uint64_t generation);
    // Whether it describes `vars` as they are (read, or being read).
    bool in_step(const EnvironmentVariables& vars) const {
        return table_ && generation_ == vars.generation() && hashes_.size() == vars.size();
    }
    // Reads up to `budget` more variables of `vars` (starting over first when it is not in
    // step with them); true once all are read.
    bool build(const EnvironmentVariables& vars, std::size_t budget);
    bool ready() const { return table_ && next_ == 0 && cleared_ == slots_; }
    std::size_t size() const { return hashes_.size(); }
    std::uint64_t generation() const { return generation_; }
    // An edit of `vars`, whose generation before it was `before`: variable `index` changed
    // (its key, its value or its enabled flag), one was appended, variable `index` was
    // removed (the ones after it moved up).
    void changed(const EnvironmentVariables& vars, std::size_t index, std::uint64_t before);
    void appended(const EnvironmentVariables& vars, std::uint64_t before);
    void removed(const EnvironmentVariables& vars, std::size_t index, std::uint64_t before);
    // Whether variable `index` is overridden (false until ready(), and while not in step).
    bool overridden(const EnvironmentVariables& vars, std::size_t index) const;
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
    // Variable `index` no longer counts (its hash was `was`): the one before it with that hash,
    // if any, is the latest now.
    void uncount(std::size_t index, std::uint64_t was);

    // Per variable: variable_counting_hash. Only [next_, size) are written.
    std::vector<std::uint64_t, UnwrittenAllocator<std::uint64_t>> hashes_;
    // The latest counting variable of each key hash among those read, by open addressing
    // (linear probing): a slot holds a variable's index, its key is that variable's hash;
    // EMPTY for none. Made for twice the variables at the start; [0, cleared_) are ready.
    std::unique_ptr<std::uint32_t[]> table_;
    std::size_t slots_ = 0;  // a power of two
    std::size_t cleared_ = 0;
    std::size_t entries_ = 0;  // slots in use
    std::size_t next_ = 0;     // variables [0, next_) are still to be read (from the last one)
    std::uint64_t generation_ = 0;
};

}  // namespace tf

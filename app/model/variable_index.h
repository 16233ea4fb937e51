// The names of an environment's variables, looked up in one step: for each trimmed name, the
// last enabled variable of that name whose value is not blank (the one a {{name}} resolves
// to), kept in step with edits of single variables without reading the others again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

class VariableIndex {
public:
    // Reads every variable (the one step in proportion to their number: made by the thread
    // that reads an environment whole, or at once for a small one).
    void build(std::span<const EnvironmentVariableField> vars);
    // Whether it describes `vars` as they are: built for them and told of every change since
    // (a list grown, shrunk or moved behind its back is not).
    bool in_step(std::span<const EnvironmentVariableField> vars) const {
        return built_ && rows_ == vars.size() && data_ == vars.data();
    }

    enum class Found { Yes, No, OutOfStep };
    // The position in `vars` of the variable `name` (trimmed, not empty) resolves to. A
    // variable it points at that does not count (a change it was not told of) gives
    // OutOfStep.
    Found find(std::string_view name, std::span<const EnvironmentVariableField> vars,
               std::size_t* position) const;

    // Variable `index` of `vars` changed in place (name, value or enabled flag).
    void changed(std::span<const EnvironmentVariableField> vars, std::size_t index);
    // One variable was appended to `vars`.
    void appended(std::span<const EnvironmentVariableField> vars);
    // Variable `index` was removed from `vars` (the ones after it moved up).
    void removed(std::span<const EnvironmentVariableField> vars, std::size_t index);

    // About the heap it holds.
    std::uint64_t memory() const;

private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    // Rows are kept in slots that never move: a removed row leaves its slot dead, so a removal
    // renumbers nothing; the position of a slot is the number of live slots before it.
    std::size_t position_of(std::uint32_t slot) const;
    std::uint32_t slot_at(std::size_t position) const;
    void fenwick_add(std::size_t slot, int delta);

    std::size_t probe(std::uint64_t hash) const;  // its table entry, or the empty one
    void table_insert(std::uint64_t hash, std::uint32_t slot);
    void table_erase(std::size_t at);
    void table_grow();
    void link(std::uint32_t slot);
    void unlink(std::uint32_t slot);
    void out_of_step() { built_ = false; }

    bool built_ = false;
    std::size_t rows_ = 0;
    const EnvironmentVariableField* data_ = nullptr;

    // Per slot: the hash of its trimmed name when it counts (enabled, name and value not
    // blank), else 0; and its neighbours among the counting slots of the same hash, in slot
    // order (NONE at the ends).
    std::vector<std::uint64_t> hash_;
    std::vector<std::uint32_t> prev_;
    std::vector<std::uint32_t> next_;
    // For each hash, its last counting slot, by open addressing (linear probing); the key of
    // an entry is its slot's hash.
    std::vector<std::uint32_t> table_;
    std::size_t entries_ = 0;
    // Live slots as a Fenwick tree (1-based), made at the first removal; before one, the
    // position of a slot is its number.
    std::vector<std::uint32_t> fenwick_;
    std::size_t dead_ = 0;
};

// The hash of a trimmed name (never 0).
std::uint64_t variable_name_hash(std::string_view trimmed);

// The environment's index when it is in step with its variables, else nullptr.
const VariableIndex* environment_index(const Environment& environment);
// Makes the environment's index from its variables (on the thread that owns it).
void environment_index_build(const Environment& environment);
// Lets the environment's index go (off the frame): its next lookup makes it again.
void environment_index_forget(const Environment& environment);
// Tell the environment's index of an edit made to its variables (nothing while it has none
// in step: the next lookup makes it again).
void environment_index_changed(const Environment& environment, std::size_t index);
void environment_index_appended(const Environment& environment);
void environment_index_removed(const Environment& environment, std::size_t index);

}  // namespace tf

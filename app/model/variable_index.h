// The names of an environment's variables, looked up in one step: for each trimmed name, the
// last variable of that name that counts (the one a {{name}} resolves to), kept in step with
// edits of single variables without reading the others again. Held by the list it describes
// (app/model/environment_variables.h), which tells it of every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/environment_variables.h"

namespace tf {

class VariableIndex {
public:
    // Reads every variable of `vars`, whose generation is `generation` (the one step in
    // proportion to their number).
    void build(std::span<const EnvironmentVariableField> vars, std::uint64_t generation);
    // Whether it describes the list of that generation: built for it, or kept in step since.
    bool in_step(std::uint64_t generation) const { return built_ && generation_ == generation; }

    enum class Found { Yes, No, OutOfStep };
    // The position in `vars` of the variable `name` (trimmed, not empty) resolves to.
    // OutOfStep when the variable it points at does not count: it is not the list it
    // describes.
    Found find(std::string_view name, std::span<const EnvironmentVariableField> vars,
               std::size_t* position) const;

    // Each edit of the list it describes, which then has generation `generation`:
    // variable `index` changed in place (name, value or enabled flag),
    void changed(std::span<const EnvironmentVariableField> vars, std::size_t index,
                 std::uint64_t generation);
    // one variable was appended,
    void appended(std::span<const EnvironmentVariableField> vars, std::uint64_t generation);
    // variable `index` was removed (the ones after it moved up).
    void removed(std::span<const EnvironmentVariableField> vars, std::size_t index,
                 std::uint64_t generation);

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
    std::uint64_t generation_ = 0;
    std::size_t rows_ = 0;

    // Per slot: the hash of its trimmed name when it counts, else 0; and its neighbours among the
    // counting slots of the same hash, in slot order (NONE at the ends).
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

}  // namespace tf

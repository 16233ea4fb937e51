/*
 * Resolves a name through a hash table whose entries point at the last counting slot of each hash,
 * with the earlier slots of that hash chained behind it. build fills everything from the list; the
 * edit methods then repair just the chain and table entry of the row concerned. Slots keep their
 * numbers, so after the first removal a Fenwick tree translates between slots and positions. The
 * table reads its keys from hash_, so a slot's hash must stay until its entry is gone.
 */
#include "app/model/variable_index.h"

#include <bit>

#include "base/text.h"

namespace tf {

namespace {

// The lowest set bit, which is also how many slots Fenwick node k covers: 12 (binary 1100) gives
// 4, so node 12 covers slots 8 to 11.
std::size_t lowbit(std::size_t k) {
    return k & (~k + 1);
}

}  // namespace

void VariableIndex::build(std::span<const EnvironmentVariableField> vars,
                          std::uint64_t generation) {
    const std::size_t n = vars.size();
    built_ = false;
    if (n >= NONE) return;  // no slot number for them: every lookup reads them
    // Room for the additions of a session made once, not at the first one.
    const std::size_t room = n + n / 8 + 16;
    hash_.clear();
    hash_.reserve(room);
    std::size_t counting = 0;
    for (const EnvironmentVariableField& v : vars) {
        hash_.push_back(variable_counting_hash(v));
        counting += hash_.back() != 0;
    }
    prev_.assign(n, NONE);
    prev_.reserve(room);
    next_.assign(n, NONE);
    next_.reserve(room);
    // A power of two, because probe masks the hash, and large enough that the linking below never
    // grows it: 100 counting rows ask for 150 entries and get 256.
    table_.assign(std::bit_ceil(std::max<std::size_t>(16, counting + counting / 2)), NONE);
    entries_ = 0;
    fenwick_.clear();
    dead_ = 0;
    for (std::uint32_t s = 0; s < n; ++s)
        if (hash_[s]) link(s);
    rows_ = n;
    generation_ = generation;
    built_ = true;
}

// Needs a built index, since probe reads table_. `position` is written only for Yes. The chain
// runs from the last slot down, so the first matching name is the one that wins.
VariableIndex::Found VariableIndex::find(std::string_view name,
                                         std::span<const EnvironmentVariableField> vars,
                                         std::size_t* position) const {
    const std::uint32_t head = table_[probe(variable_name_hash(name))];
    // Down the counting slots of that hash, from the last: another name of the same hash is
    // passed over.
    for (std::uint32_t s = head; s != NONE; s = prev_[s]) {
        const std::size_t p = position_of(s);
        if (p >= vars.size()) return Found::OutOfStep;
        const EnvironmentVariableField& v = vars[p];
        if (trim(v.variable) != name) continue;
        if (!variable_counts(v)) return Found::OutOfStep;
        *position = p;
        return Found::Yes;
    }
    return Found::No;
}

void VariableIndex::changed(std::span<const EnvironmentVariableField> vars, std::size_t index,
                            std::uint64_t generation) {
    if (!built_) return;
    if (rows_ != vars.size() || index >= vars.size()) return out_of_step();
    const std::uint32_t s = slot_at(index);
    const std::uint64_t h = variable_counting_hash(vars[index]);
    // An edit that keeps the name and whether it counts needs no relinking. Otherwise the old hash
    // must stay until unlink is done, because unlink finds the table entry through it.
    if (hash_[s] != h) {
        if (hash_[s]) unlink(s);
        hash_[s] = h;
        if (h) link(s);
    }
    generation_ = generation;
}

void VariableIndex::appended(std::span<const EnvironmentVariableField> vars,
                             std::uint64_t generation) {
    if (!built_) return;
    if (rows_ + 1 != vars.size() || hash_.size() + 1 >= NONE) return out_of_step();
    const auto s = static_cast<std::uint32_t>(hash_.size());
    hash_.push_back(variable_counting_hash(vars.back()));
    prev_.push_back(NONE);
    next_.push_back(NONE);
    if (!fenwick_.empty()) {
        // The new node covers the slots (k - lowbit(k), k]: the live ones before it, and it.
        const std::size_t k = fenwick_.size();
        std::size_t live = 1;
        // For k = 4 this adds node 3 (slot 2) and node 2 (slots 0 and 1) to the new slot itself.
        for (std::size_t i = k - 1; i > k - lowbit(k); i -= lowbit(i)) live += fenwick_[i];
        fenwick_.push_back(static_cast<std::uint32_t>(live));
    }
    ++rows_;
    generation_ = generation;
    if (hash_[s]) link(s);
}

void VariableIndex::removed(std::span<const EnvironmentVariableField> vars, std::size_t index,
                            std::uint64_t generation) {
    if (!built_) return;
    if (rows_ != vars.size() + 1 || index >= rows_) return out_of_step();
    // `index` is the position before the removal, so the slot is looked up while the tree still
    // counts it as live.
    const std::uint32_t s = slot_at(index);
    if (hash_[s]) unlink(s);
    hash_[s] = 0;
    if (fenwick_.empty()) {
        // Every slot was live: node k covers lowbit(k) of them.
        fenwick_.resize(hash_.size() + 1, 0);
        for (std::size_t k = 1; k < fenwick_.size(); ++k)
            fenwick_[k] = static_cast<std::uint32_t>(lowbit(k));
    }
    fenwick_add(s, -1);
    ++dead_;
    --rows_;
    generation_ = generation;
}

std::uint64_t VariableIndex::memory() const {
    return hash_.capacity() * sizeof(std::uint64_t) +
           (prev_.capacity() + next_.capacity() + table_.capacity() + fenwick_.capacity()) *
               sizeof(std::uint32_t);
}

std::size_t VariableIndex::position_of(std::uint32_t slot) const {
    if (dead_ == 0) return slot;
    std::size_t live = 0;
    // Slot 6 reads node 6 (slots 4 and 5), then node 4 (slots 0 to 3).
    for (std::size_t k = slot; k > 0; k -= lowbit(k)) live += fenwick_[k];
    return live;
}

std::uint32_t VariableIndex::slot_at(std::size_t position) const {
    if (dead_ == 0) return static_cast<std::uint32_t>(position);
    // The largest k whose first k slots hold no more than `position` live ones: slot k is the
    // live one at that position.
    const std::size_t size = fenwick_.size() - 1;
    // With five slots, slot 1 dead and position 1: node 4 holds 3 live slots, too many; node 2
    // holds 1, so k = 2 and left = 0; node 3 holds 1, too many. The answer is slot 2.
    std::size_t k = 0;
    std::size_t left = position;
    for (std::size_t step = std::bit_floor(size); step > 0; step >>= 1) {
        if (k + step <= size && fenwick_[k + step] <= left) {
            k += step;
            left -= fenwick_[k];
        }
    }
    return static_cast<std::uint32_t>(k);
}

void VariableIndex::fenwick_add(std::size_t slot, int delta) {
    for (std::size_t k = slot + 1; k < fenwick_.size(); k += lowbit(k))
        fenwick_[k] = static_cast<std::uint32_t>(static_cast<std::int64_t>(fenwick_[k]) + delta);
}

std::size_t VariableIndex::probe(std::uint64_t hash) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (table_[at] != NONE && hash_[table_[at]] != hash) at = (at + 1) & mask;
    return at;
}

void VariableIndex::table_insert(std::uint64_t hash, std::uint32_t slot) {
    // Growing comes before the probe, as it moves the entries. With 16 entries, the 13th insertion
    // doubles the table. The empty quarter is what ends every probe.
    if ((entries_ + 1) * 4 > table_.size() * 3) table_grow();
    table_[probe(hash)] = slot;
    ++entries_;
}

void VariableIndex::table_erase(std::size_t at) {
    // Backward shift: the entries after it that probed past it move up, so that no probe
    // stops at the hole.
    const std::size_t mask = table_.size() - 1;
    table_[at] = NONE;
    --entries_;
    std::size_t hole = at;
    for (std::size_t j = (at + 1) & mask; table_[j] != NONE; j = (j + 1) & mask) {
        const std::size_t home = static_cast<std::size_t>(hash_[table_[j]]) & mask;
        // An entry stays when its home lies after the hole and up to j, counted around the table's
        // end. With 16 entries, hole 15 and j 0, home 0 stays but home 15 moves into the hole.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        table_[hole] = table_[j];
        table_[j] = NONE;
        hole = j;
    }
}

void VariableIndex::table_grow() {
    std::vector<std::uint32_t> old = std::move(table_);
    table_.assign(old.size() * 2, NONE);
    for (const std::uint32_t s : old)
        if (s != NONE) table_[probe(hash_[s])] = s;
}

void VariableIndex::link(std::uint32_t slot) {
    const std::uint64_t h = hash_[slot];
    std::size_t at = probe(h);
    if (table_[at] == NONE) {
        prev_[slot] = NONE;
        next_[slot] = NONE;
        table_insert(h, slot);
        return;
    }
    const std::uint32_t head = table_[at];
    if (head < slot) {
        prev_[slot] = head;
        next_[slot] = NONE;
        next_[head] = slot;
        table_[at] = slot;
        return;
    }
    // Between two of the name's slots: after the last one before it.
    std::uint32_t c = head;
    while (prev_[c] != NONE && prev_[c] > slot) c = prev_[c];
    // Linking 5 into the chain 7, 4, 1 stops at c = 7 with p = 4. The table is left alone, because
    // the later slot 7 still wins.
    const std::uint32_t p = prev_[c];
    prev_[slot] = p;
    next_[slot] = c;
    prev_[c] = slot;
    if (p != NONE) next_[p] = slot;
}

void VariableIndex::unlink(std::uint32_t slot) {
    const std::uint32_t p = prev_[slot];
    const std::uint32_t n = next_[slot];
    if (n != NONE) {
        prev_[n] = p;
    } else {
        // No later neighbour means this slot is the head: the previous slot takes over its table
        // entry, or the entry goes with the last slot.
        const std::size_t at = probe(hash_[slot]);
        if (p != NONE)
            table_[at] = p;
        else
            table_erase(at);
    }
    if (p != NONE) next_[p] = n;
    prev_[slot] = NONE;
    next_[slot] = NONE;
}

}  // namespace tf

/*
 * Holds the list of variables together with a generation number and, for long lists, an index of
 * names. Edits store their change and then take a new generation, and the index is told that same
 * number so that it stays in step. Lookups ask the index only while its generation matches the
 * list's and otherwise walk the list from the end. Copies keep the generation, since their
 * contents are equal, while a moved-from list is emptied and given a new one.
 */
#include "app/model/environment_variables.h"

#include <xxhash.h>

#include <atomic>

#include "app/model/variable_index.h"
#include "base/background_release.h"
#include "base/text.h"

namespace tf {

namespace {

std::uint64_t next_generation() {
    // Lists are made on the loading threads as well as the frame's.
    static std::atomic<std::uint64_t> last{0};
    // Relaxed order is enough because only the uniqueness of the number matters, not the order of
    // other memory. The first number handed out is 1.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

bool variable_counts(const EnvironmentVariableField& v) {
    return !v.disabled && !trim(v.variable).empty() && !trim(v.value).empty();
}

std::uint64_t variable_name_hash(std::string_view trimmed) {
    const std::uint64_t h = XXH3_64bits(trimmed.data(), trimmed.size());
    // 0 is kept for "does not count", so a name that hashes to 0 shares 1 with any name that
    // really hashes to 1. Equal hashes therefore do not prove equal names.
    return h == 0 ? 1 : h;
}

std::uint64_t variable_counting_hash(const EnvironmentVariableField& v) {
    return variable_counts(v) ? variable_name_hash(trim(v.variable)) : 0;
}

EnvironmentVariables::EnvironmentVariables() : generation_(next_generation()) {}

EnvironmentVariables::~EnvironmentVariables() = default;

EnvironmentVariables::EnvironmentVariables(const EnvironmentVariables& other)
    : list_(other.list_), generation_(other.generation_) {
    // An index that is out of step is left behind; the copy then answers by walking.
    if (other.index_in_step()) index_ = std::make_unique<VariableIndex>(*other.index_);
}

EnvironmentVariables& EnvironmentVariables::operator=(const EnvironmentVariables& other) {
    // The copy is made in full before anything here is replaced, so a failed allocation leaves
    // this list as it was.
    if (this != &other) *this = EnvironmentVariables(other);
    return *this;
}

EnvironmentVariables::EnvironmentVariables(EnvironmentVariables&& other) noexcept
    : list_(std::move(other.list_)),
      generation_(other.generation_),
      index_(std::move(other.index_)) {
    // A moved-from vector has unspecified contents, so it is emptied. Its old generation now
    // belongs to this list, and keeping it would let two different lists share one number.
    other.list_.clear();
    other.generation_ = next_generation();
}

EnvironmentVariables& EnvironmentVariables::operator=(EnvironmentVariables&& other) noexcept {
    if (this != &other) {
        drop_index();
        list_ = std::move(other.list_);
        generation_ = other.generation_;
        index_ = std::move(other.index_);
        other.list_.clear();
        other.generation_ = next_generation();
    }
    return *this;
}

void EnvironmentVariables::set_name(std::size_t i, std::string name) {
    if (i >= list_.size()) return;
    list_[i].variable = std::move(name);
    changed(i);
}

void EnvironmentVariables::set_value(std::size_t i, std::string value) {
    if (i >= list_.size()) return;
    list_[i].value = std::move(value);
    changed(i);
}

void EnvironmentVariables::set_enabled(std::size_t i, bool enabled) {
    if (i >= list_.size()) return;
    list_[i].disabled = !enabled;
    changed(i);
}

void EnvironmentVariables::set(std::size_t i, EnvironmentVariableField v) {
    if (i >= list_.size()) return;
    list_[i] = std::move(v);
    changed(i);
}

void EnvironmentVariables::changed(std::size_t i) {
    // The index is compared with generation_, so it has to be updated before generation_ moves on;
    // the other way round it would look out of step and be skipped.
    const std::uint64_t generation = next_generation();
    if (index_in_step()) index_->changed(list_, i, generation);
    generation_ = generation;
}

void EnvironmentVariables::push_back(EnvironmentVariableField v) {
    // Asked before the new generation is taken, after which no index would seem in step.
    const bool kept = index_in_step();
    list_.push_back(std::move(v));
    generation_ = next_generation();
    if (kept)
        index_->appended(list_, generation_);
    else if (list_.size() == INDEXED_FROM)
        make_index();  // grown to the size that keeps one: 1,024 names read once
}

EnvironmentVariableField EnvironmentVariables::erase(std::size_t i) {
    if (i >= list_.size()) return {};
    // As in push_back, this must be known before the generation changes.
    const bool kept = index_in_step();
    EnvironmentVariableField removed = std::move(list_[i]);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
    generation_ = next_generation();
    // Going from 1,024 variables to 1,023 drops the index; the next push_back reaches 1,024 again
    // and builds a new one.
    if (list_.size() < INDEXED_FROM)
        drop_index();
    else if (kept)
        index_->removed(list_, i, generation_);
    return removed;
}

void EnvironmentVariables::assign(List list) {
    drop_index();
    list_ = std::move(list);
    generation_ = next_generation();
    if (list_.size() >= INDEXED_FROM) make_index();
}

void EnvironmentVariables::clear() {
    drop_index();
    list_.clear();
    generation_ = next_generation();
}

// The returned view points into the list's own string, so it is good only until the list is
// changed or destroyed.
std::optional<std::string_view> EnvironmentVariables::lookup(std::string_view name) const {
    name = trim(name);
    if (name.empty()) return std::nullopt;
    if (const VariableIndex* index = this->index()) {
        std::size_t at = 0;
        switch (index->find(name, list_, &at)) {
            case VariableIndex::Found::Yes:
                return std::string_view(list_[at].value);
            case VariableIndex::Found::No:
                return std::nullopt;
            case VariableIndex::Found::OutOfStep:
                break;  // never answered from: the walk is right
        }
    }
    return walk(name);
}

std::optional<std::string_view> EnvironmentVariables::walk(std::string_view name) const {
    name = trim(name);
    if (name.empty()) return std::nullopt;
    // With host=a, host=b and a disabled host=c, the walk skips c and returns b.
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        if (variable_counts(*it) && trim(it->variable) == name) return std::string_view(it->value);
    }
    return std::nullopt;
}

const VariableIndex* EnvironmentVariables::index() const {
    return index_in_step() ? index_.get() : nullptr;
}

bool EnvironmentVariables::index_in_step() const {
    return index_ && index_->in_step(generation_);
}

void EnvironmentVariables::make_index() {
    if (!index_) index_ = std::make_unique<VariableIndex>();
    index_->build(list_, generation_);
}

void EnvironmentVariables::drop_index() {
    if (!index_) return;
    // Measured first, because the call below hands the index over.
    const std::uint64_t bytes = index_->memory();
    release_in_background_value(std::move(index_), bytes);
}

}  // namespace tf

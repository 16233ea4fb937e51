// An environment's variables and the one rule by which a {{name}} finds one of them.
//
// `EnvironmentVariables` owns the list: every change goes through it and takes a new
// generation (a number no other list of this run has had), so that whatever describes the
// list (the index of names below, the editor's override marks) is in step exactly while the
// generation it was made or kept for is the list's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct EnvironmentVariableField {
    std::int64_t id = 0;
    std::string variable;
    std::string value;
    bool disabled = false;
    bool operator==(const EnvironmentVariableField&) const = default;
};

// Whether a variable counts for resolution: enabled, with a name and a value that are not
// blank once trimmed. The last counting variable of a trimmed name is the one it resolves to.
bool variable_counts(const EnvironmentVariableField& v);
// The hash of a trimmed name (never 0).
std::uint64_t variable_name_hash(std::string_view trimmed);
// The hash of a variable's trimmed name when it counts, else 0.
std::uint64_t variable_counting_hash(const EnvironmentVariableField& v);

class VariableIndex;  // app/model/variable_index.h

class EnvironmentVariables {
public:
    using List = std::vector<EnvironmentVariableField>;
    // Lists of this many variables or more keep an index of their names, kept in step by
    // every change; shorter ones are walked (a few microseconds) and keep none.
    static constexpr std::size_t INDEXED_FROM = 1024;

    EnvironmentVariables();
    ~EnvironmentVariables();
    // A copy carries the index with the list (flat numbers, cheaper than the texts beside).
    EnvironmentVariables(const EnvironmentVariables& other);
    EnvironmentVariables& operator=(const EnvironmentVariables& other);
    EnvironmentVariables(EnvironmentVariables&& other) noexcept;
    EnvironmentVariables& operator=(EnvironmentVariables&& other) noexcept;
    bool operator==(const EnvironmentVariables& other) const { return list_ == other.list_; }

    // Reading.
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const EnvironmentVariableField& operator[](std::size_t i) const { return list_[i]; }
    const EnvironmentVariableField& back() const { return list_.back(); }
    List::const_iterator begin() const { return list_.begin(); }
    List::const_iterator end() const { return list_.end(); }
    std::span<const EnvironmentVariableField> list() const { return list_; }
    operator std::span<const EnvironmentVariableField>() const { return list_; }
    std::uint64_t generation() const { return generation_; }

    // Changing. Each takes a new generation; an index in step is kept so. An index outside the
    // list changes nothing.
    void set_name(std::size_t i, std::string name);
    void set_value(std::size_t i, std::string value);
    void set_enabled(std::size_t i, bool enabled);
    void set(std::size_t i, EnvironmentVariableField v);
    void push_back(EnvironmentVariableField v);
    // Removes variable `i` (the ones after it move up) and gives it back.
    EnvironmentVariableField erase(std::size_t i);
    // The whole list at once: its index is made here, by whoever reads a list whole (the
    // records' loader, an import), never for a short one.
    void assign(List list);
    void clear();
    void reserve(std::size_t n) { list_.reserve(n); }

    // The value the trimmed `name` resolves to: the last counting variable of that name,
    // exactly as stored. Found by the index when the list keeps one in step, else walked.
    std::optional<std::string_view> lookup(std::string_view name) const;
    // The same answer read from every variable, from the last.
    std::optional<std::string_view> walk(std::string_view name) const;
    // The index of names when the list keeps one and it describes this generation, else null.
    const VariableIndex* index() const;

private:
    bool index_in_step() const;
    void make_index();
    void drop_index();
    void changed(std::size_t i);

    List list_;
    std::uint64_t generation_;
    std::unique_ptr<VariableIndex> index_;
};

}  // namespace tf

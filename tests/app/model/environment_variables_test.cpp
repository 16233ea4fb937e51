// The owner of an environment's variables: the rule of which variable counts, the generation
// every change takes, and the index of names it keeps in step (and keeps only when large).
#include "app/model/environment_variables.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/variable_index.h"

namespace tf {
namespace {

// The one rule, as a table: what makes a variable count for resolution.
TEST(VariableCounts, Cases) {
    const struct {
        const char* name;
        const char* value;
        bool disabled;
        bool counts;
    } cases[] = {
        {"a", "1", false, true},
        {"a", "1", true, false},                      // disabled
        {"", "1", false, false},                      // no name
        {" \t", "1", false, false},                   // a blank name
        {"\xE3\x80\x80", "1", false, false},          // a name of a Unicode space
        {"a", "", false, false},                      // no value
        {"a", " ", false, false},                     // a blank value
        {"a", "\xC2\xA0\xE2\x80\xA8", false, false},  // a value of Unicode spaces
        {" a ", " 1 ", false, true},                  // spaces around both
        {"\xC3\xBC", "\xE6\x97\xA5", false, true},    // non-ASCII name and value
        {"{{a}}", "x", false, true},
    };
    for (const auto& c : cases) {
        const EnvironmentVariableField v{0, c.name, c.value, c.disabled};
        EXPECT_EQ(variable_counts(v), c.counts) << '"' << c.name << "\" \"" << c.value << '"';
        // One hash: the trimmed name's, for a variable that counts.
        EXPECT_EQ(
            variable_counting_hash(v),
            c.counts ? variable_name_hash(std::string_view(c.name) == " a " ? "a" : c.name) : 0u)
            << c.name;
    }
    EXPECT_NE(variable_name_hash(""), 0u);
}

EnvironmentVariables list_of(std::size_t count) {
    EnvironmentVariables vars;
    for (std::size_t i = 0; i < count; ++i)
        vars.push_back({static_cast<std::int64_t>(i), "k" + std::to_string(i), "v", false});
    return vars;
}

// What the list's index itself says of `name`.
std::string index_says(const EnvironmentVariables& vars, std::string_view name) {
    const VariableIndex* index = vars.index();
    if (!index) return "(no index in step)";
    std::size_t at = 0;
    switch (index->find(name, vars, &at)) {
        case VariableIndex::Found::Yes:
            return "=" + vars[at].value;
        case VariableIndex::Found::No:
            return "(none)";
        case VariableIndex::Found::OutOfStep:
            break;
    }
    return "(out of step)";
}

// Every change takes a new generation, and the index follows each: among them changes in
// place, which leave the list's length and storage as they were, so that neither tells the
// index anything.
TEST(EnvironmentVariables, EveryChangeTakesAGenerationTheIndexFollows) {
    EnvironmentVariables vars = list_of(2000);
    ASSERT_NE(vars.index(), nullptr);
    const EnvironmentVariableField* storage = vars.list().data();
    std::uint64_t generation = vars.generation();
    auto step = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_NE(vars.generation(), generation) << "no new generation";
        generation = vars.generation();
        EXPECT_NE(vars.index(), nullptr) << "the index left out of step";
        EXPECT_TRUE(vars.index()->in_step(vars.generation()));
    };
    vars.set_name(5, "k6");  // same length, same storage
    step("a name set");
    EXPECT_EQ(vars.list().data(), storage);
    EXPECT_EQ(index_says(vars, "k5"), "(none)");
    EXPECT_EQ(index_says(vars, "k6"), "=v");
    vars.set_value(6, "w");
    step("a value set");
    EXPECT_EQ(index_says(vars, "k6"), "=w");
    vars.set_enabled(6, false);
    step("disabled");
    EXPECT_EQ(index_says(vars, "k6"), "=v") << "the earlier k6, renamed from k5";
    vars.set(5, {5, "fresh", "f", false});
    step("a variable set whole");
    EXPECT_EQ(index_says(vars, "fresh"), "=f");
    EXPECT_EQ(index_says(vars, "k6"), "(none)");
    vars.set_enabled(6, true);
    step("enabled");
    EXPECT_EQ(index_says(vars, "k6"), "=w");
    vars.push_back({9000, "fresh", "later", false});
    step("appended");
    EXPECT_EQ(index_says(vars, "fresh"), "=later");
    EXPECT_EQ(vars.erase(vars.size() - 1).value, "later");
    step("erased");
    EXPECT_EQ(index_says(vars, "fresh"), "=f");
    vars.erase(0);
    step("the first erased");
    EXPECT_EQ(index_says(vars, "k0"), "(none)");
    EXPECT_EQ(index_says(vars, "k1999"), "=v");
    EXPECT_EQ(vars.lookup(" k1999 ").value_or("?"), "v");
    // Outside the list: nothing changes.
    vars.set_value(99999, "x");
    EXPECT_EQ(vars.generation(), generation);
}

// A list keeps an index only from 1,024 variables on: a short one is walked and keeps none
// that nothing would read.
TEST(EnvironmentVariables, OnlyALargeListKeepsAnIndex) {
    EnvironmentVariables vars = list_of(EnvironmentVariables::INDEXED_FROM - 1);
    EXPECT_EQ(vars.index(), nullptr);
    EXPECT_EQ(vars.lookup("k3").value_or("?"), "v");
    vars.push_back({0, "last", "l", false});
    ASSERT_NE(vars.index(), nullptr) << "grown to the size that keeps one";
    EXPECT_EQ(index_says(vars, "last"), "=l");
    vars.erase(0);
    EXPECT_EQ(vars.index(), nullptr) << "shrunk below it";
    EXPECT_EQ(vars.lookup("last").value_or("?"), "l");
    const EnvironmentVariables big = list_of(3000);
    vars.assign(EnvironmentVariables::List(big.begin(), big.end()));
    EXPECT_NE(vars.index(), nullptr) << "a whole list assigned";
    vars.clear();
    EXPECT_EQ(vars.index(), nullptr);
}

// A copy carries the index with the list; each then changes on its own.
TEST(EnvironmentVariables, ACopyCarriesItsIndex) {
    EnvironmentVariables vars = list_of(1500);
    EnvironmentVariables copy = vars;
    ASSERT_NE(copy.index(), nullptr);
    EXPECT_NE(copy.index(), vars.index());
    copy.set_value(3, "copied");
    EXPECT_EQ(copy.lookup("k3").value_or("?"), "copied");
    EXPECT_EQ(vars.lookup("k3").value_or("?"), "v");
    EXPECT_NE(copy.generation(), vars.generation());
    EnvironmentVariables moved = std::move(copy);
    EXPECT_EQ(moved.lookup("k3").value_or("?"), "copied");
    EXPECT_NE(moved.index(), nullptr);
}

}  // namespace
}  // namespace tf

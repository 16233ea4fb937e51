#include "app/logic/env_overrides.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/variables.h"
#include "base/text.h"

namespace tf {
namespace {

struct Row {
    const char* key;
    const char* value;
    bool disabled = false;
};

Environment environment_of(const std::vector<Row>& rows) {
    Environment env;
    std::int64_t id = 1;
    for (const Row& r : rows) env.variables.push_back({id++, r.key, r.value, r.disabled});
    return env;
}

std::vector<bool> flags_of(const std::vector<Row>& rows) {
    return environment_override_flags(environment_of(rows).variables);
}

TEST(EnvOverrides, Cases) {
    struct Case {
        const char* label;
        std::vector<Row> rows;
        std::vector<bool> want;
    } cases[] = {
        {"later value wins", {{"token", "a"}, {"token", "b"}}, {true, false}},
        {"later value blank", {{"token", "a"}, {"token", ""}}, {false, false}},
        {"later value white space", {{"token", "a"}, {"token", " \t\xC2\xA0"}}, {false, false}},
        {"later row disabled", {{"token", "a"}, {"token", "b", true}}, {false, false}},
        {"earlier row disabled", {{"token", "a", true}, {"token", "b"}}, {false, false}},
        {"earlier value blank", {{"token", ""}, {"token", "b"}}, {false, false}},
        {"white space around keys", {{" key", "a"}, {"key ", "b"}}, {true, false}},
        {"Unicode white space",
         {{"\xE3\x80\x80key", "a"}, {"key\xE2\x80\xA8", "b"}},
         {true, false}},
        {"letter case differs", {{"Key", "a"}, {"key", "b"}}, {false, false}},
        {"three of one key", {{"k", "1"}, {"k", "2"}, {"k", "3"}}, {true, true, false}},
        {"blank keys never count", {{"", "a"}, {" ", "b"}, {"", "c"}}, {false, false, false}},
        {"interleaved keys",
         {{"a", "1"}, {"b", "1"}, {"a", "2"}, {"c", "1"}, {"b", "2"}},
         {true, true, false, false, false}},
        {"no variables", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(flags_of(c.rows), c.want) << c.label;
}

TEST(EnvOverrides, ReEnablingALaterRowBringsTheMarkBack) {
    Environment env = environment_of({{"token", "a"}, {"token", "b", true}});
    EXPECT_EQ(environment_override_flags(env.variables), (std::vector<bool>{false, false}));
    env.variables[1].disabled = false;
    EXPECT_EQ(environment_override_flags(env.variables), (std::vector<bool>{true, false}));
}

// Variable resolution against `env`.
std::optional<std::string_view> resolve(const Environment& env, std::string_view name) {
    return lookup_environment_variable(name, &env);
}

// On random tables, for every key: the resolver's value comes from the one counted row that
// is not marked, and every other row with the key that counts is marked. Rows that do not
// count are never marked.
TEST(EnvOverrides, AgreesWithTheVariableResolver) {
    const char* keys[] = {"k", " k", "k\t", "K", "\xC2\xA0k", "j", "", " ", "k k"};
    const char* values[] = {"v", " w ", "", " ", "\t\xE2\x80\x83", "{{k}}", "x"};
    std::mt19937 rng(1234);
    Environment env;
    env.id.value = 99;

    for (int round = 0; round < 3000; ++round) {
        env.variables.clear();
        const int n = static_cast<int>(rng() % 10);
        for (int i = 0; i < n; ++i) {
            env.variables.push_back({i, keys[rng() % std::size(keys)],
                                     values[rng() % std::size(values)], rng() % 4 == 0});
        }
        const std::vector<bool> flags = environment_override_flags(env.variables);
        std::set<std::string_view> names;
        for (const auto& v : env.variables) names.insert(trim(v.variable));
        for (std::string_view name : names) {
            const auto value = resolve(env, name);
            int unmarked = 0;
            for (std::size_t i = 0; i < env.variables.size(); ++i) {
                const auto& v = env.variables[i];
                const bool counts = !v.disabled && !name.empty() && trim(v.variable) == name &&
                                    !trim(v.value).empty();
                if (!counts || flags[i]) continue;
                ++unmarked;
                ASSERT_TRUE(value.has_value()) << "round " << round << " key '" << name << "'";
                // The very row, not merely an equal text.
                EXPECT_EQ(value->data(), v.value.data()) << "round " << round << " row " << i;
            }
            EXPECT_EQ(unmarked, value.has_value() ? 1 : 0)
                << "round " << round << " key '" << name << "'";
        }
        for (std::size_t i = 0; i < env.variables.size(); ++i) {
            const auto& v = env.variables[i];
            if (v.disabled || trim(v.variable).empty() || trim(v.value).empty()) {
                EXPECT_FALSE(flags[i]) << "round " << round << " row " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tf

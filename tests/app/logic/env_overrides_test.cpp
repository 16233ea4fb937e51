#include "app/logic/env_overrides.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/variables.h"
#include "base/background_release.h"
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
    env.variables.set_enabled(1, true);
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

// The index read in steps and kept up by edits says what a full pass says: random lists, read
// a few variables at a time, then edited one variable at a time (a key, a value, the enabled
// flag), appended to and read again after a removal, compared after every step. Once with
// keys that differ in white space and case, once with many keys, which share slots of the
// index's table and move up in it when one goes.
TEST(EnvOverrideIndex, AgreesWithAFullPassThroughEdits) {
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back("key" + std::to_string(i));
    const struct {
        std::vector<std::string> keys;
        int most_variables;
        int rounds;
        // Whether an appended key may fill the table, which is then made anew and read again.
        bool append_may_start_over;
    } cases[] = {
        {{"k", " k", "k\t", "K", "\xC2\xA0k", "j", "", " ", "k k"}, 24, 400, false},
        {many, 200, 150, true},
    };
    const char* values[] = {"v", " w ", "", " ", "\t\xE2\x80\x83", "x"};
    std::mt19937 rng(4321);
    for (const auto& c : cases) {
        const auto key = [&] { return c.keys[rng() % c.keys.size()]; };
        EnvironmentVariables vars;
        auto expect_same = [&](const EnvOverrideIndex& index, int round, int step) {
            const std::vector<bool> flags = environment_override_flags(vars);
            for (std::size_t i = 0; i < vars.size(); ++i) {
                ASSERT_EQ(index.overridden(vars, i), flags[i])
                    << "keys " << c.keys.size() << " round " << round << " step " << step << " row "
                    << i;
            }
        };
        for (int round = 0; round < c.rounds; ++round) {
            vars.clear();
            const int n = static_cast<int>(rng() % c.most_variables);
            for (int i = 0; i < n; ++i)
                vars.push_back({i, key(), values[rng() % std::size(values)], rng() % 4 == 0});
            EnvOverrideIndex index;
            index.reset(vars);
            while (!index.build(vars, 1 + rng() % 5)) {
                EXPECT_FALSE(index.overridden(vars, 0));  // nothing is told before all is read
            }
            expect_same(index, round, -1);
            for (int step = 0; step < 30; ++step) {
                const int what = static_cast<int>(rng() % 5);
                const std::uint64_t before = vars.generation();
                if (what == 3) {
                    vars.push_back(
                        {100 + step, key(), values[rng() % std::size(values)], rng() % 4 == 0});
                    index.appended(vars, before);
                    if (c.append_may_start_over) {
                        while (!index.build(vars, 1 + rng() % 5)) {
                        }
                    }
                } else if (what == 4 && !vars.empty()) {
                    const std::size_t k = rng() % vars.size();
                    vars.erase(k);
                    index.removed(vars, k, before);  // followed, not read again
                } else if (!vars.empty()) {
                    const std::size_t k = rng() % vars.size();
                    if (what == 0) vars.set_name(k, key());
                    if (what == 1) vars.set_value(k, values[rng() % std::size(values)]);
                    if (what == 2) vars.set_enabled(k, vars[k].disabled);
                    index.changed(vars, k, before);
                }
                if (!c.append_may_start_over) {
                    EXPECT_TRUE(index.ready()) << "read again";
                }
                expect_same(index, round, step);
            }
        }
    }
}

// An edit made while the list is still being read is taken in when its turn comes, or at
// once for a variable already read.
TEST(EnvOverrideIndex, EditsWhileReading) {
    EnvironmentVariables vars;
    for (int i = 0; i < 12; ++i) vars.push_back({i, "k" + std::to_string(i % 3), "v", false});
    EnvOverrideIndex index;
    index.reset(vars);
    ASSERT_FALSE(index.build(vars, 4));  // rows 8..11 read
    auto told = [&](auto&& change, auto&& tell) {
        const std::uint64_t before = vars.generation();
        change();
        tell(before);
    };
    told([&] { vars.set_name(9, "other"); }, [&](auto b) { index.changed(vars, 9, b); });
    told([&] { vars.set_value(1, " "); }, [&](auto b) { index.changed(vars, 1, b); });  // unread
    told([&] { vars.erase(10); }, [&](auto b) { index.removed(vars, 10, b); });         // read
    told([&] { vars.erase(2); }, [&](auto b) { index.removed(vars, 2, b); });           // unread
    EXPECT_TRUE(index.in_step(vars)) << "an edit it was told of put it out of step";
    ASSERT_TRUE(index.build(vars, 100));
    const std::vector<bool> flags = environment_override_flags(vars);
    for (std::size_t i = 0; i < vars.size(); ++i)
        EXPECT_EQ(index.overridden(vars, i), flags[i]) << i;
}

// A change it was not told of, even one that leaves the list's length and storage as they
// were, puts it out of step: it says nothing until it has read the list again, never what it
// held. So does an edit told of after one it missed.
TEST(EnvOverrideIndex, AChangeItWasNotToldOfIsNeverAnsweredFrom) {
    EnvironmentVariables vars;
    for (const char* k : {"k", "k", "j"}) vars.push_back({0, k, "v", false});
    EnvOverrideIndex index;
    index.reset(vars);
    ASSERT_TRUE(index.build(vars, 100));
    EXPECT_TRUE(index.overridden(vars, 0));
    const EnvironmentVariableField* storage = vars.list().data();
    vars.set_name(1, "j");  // not told
    ASSERT_EQ(vars.list().data(), storage);
    EXPECT_FALSE(index.in_step(vars));
    EXPECT_FALSE(index.overridden(vars, 0)) << "answered from the list it held";
    ASSERT_TRUE(index.build(vars, 100));  // read again
    EXPECT_EQ(std::vector<bool>({index.overridden(vars, 0), index.overridden(vars, 1),
                                 index.overridden(vars, 2)}),
              std::vector<bool>({false, true, false}));
    vars.set_name(0, "j");  // missed
    const std::uint64_t before = vars.generation();
    vars.set_enabled(2, false);
    index.changed(vars, 2, before);  // told of the next one: it starts over
    EXPECT_FALSE(index.ready());
    ASSERT_TRUE(index.build(vars, 100));
    EXPECT_EQ(std::vector<bool>({index.overridden(vars, 0), index.overridden(vars, 1),
                                 index.overridden(vars, 2)}),
              std::vector<bool>({true, false, false}));
}

std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Starting over for a million variables writes nothing per variable: the frame that opens
// such an environment must not write the index's 16 MiB at once (it wrote them, 0.2 s on a
// loaded machine). Checked in a process of its own whose allocator gives every block over
// 64 KiB as fresh pages from the system, so that whatever is written shows as resident
// memory; it says what did not hold on its error output and ends with 1, else with 0.
void check_reset_writes_nothing_per_variable() {
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
    EnvOverrideIndex index;
    const std::uint64_t before = resident_bytes();
    index.reset(1'000'000, 1);
    const std::uint64_t grown = resident_bytes() - before;
    if (grown > (std::uint64_t(1) << 20)) {
        std::fprintf(stderr, "starting over wrote %llu KiB\n",
                     static_cast<unsigned long long>(grown >> 10));
        std::exit(1);
    }
    std::fputs("starting over wrote little\n", stderr);
    std::exit(0);
}

TEST(EnvOverrideIndex, StartingOverWritesNothingPerVariable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator writes what it gives";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
    EXPECT_EXIT(check_reset_writes_nothing_per_variable(), testing::ExitedWithCode(0),
                "starting over wrote little");
    GTEST_FLAG_SET(death_test_style, style);
}

// What was read is let go on the releasing thread when the index starts over (for another
// environment, or the same one after a removal), and the index then reads the list afresh.
TEST(EnvOverrideIndex, StartingOverLetsWhatWasReadGoOffThisThread) {
    EnvironmentVariables vars;
    for (int i = 0; i < 200'000; ++i)
        vars.push_back({i, "k" + std::to_string(i % 1000), "v", false});
    EnvOverrideIndex index;
    index.reset(vars);
    int steps = 0;
    while (!index.build(vars, vars.size())) ASSERT_LT(++steps, 100);  // its table made ready first
    EXPECT_TRUE(index.overridden(vars, 0));
    vars.assign(EnvironmentVariables::List(vars.begin(), vars.begin() + 1000));
    EXPECT_FALSE(index.overridden(vars, 0)) << "answered for the list it read";
    background_release_flush();  // the list's own index of names went too
    const std::uint64_t released = release_counts().released;
    index.reset(vars);
    EXPECT_FALSE(index.overridden(vars, 0));  // nothing is told before all is read again
    background_release_flush();
    EXPECT_EQ(release_counts().released, released + 1);
    ASSERT_TRUE(index.build(vars, vars.size()));
    for (std::size_t i = 0; i < vars.size(); ++i) EXPECT_FALSE(index.overridden(vars, i)) << i;
}

}  // namespace
}  // namespace tf

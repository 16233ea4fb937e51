// Adding, toggling and deleting environment variables against a real store.
#include "app/actions/env_variables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/actions/tree_saves.h"
#include "app/http/variables.h"
#include "app/model/variable_index.h"
#include "tests/app/actions/actions_store_fixture.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;

class EnvVariablesTest : public ActionsStoreTest {
protected:
    // "key=value" per variable, "!" before a disabled one.
    static std::string vars(const Environment& e) {
        std::string out;
        for (const auto& v : e.variables)
            out += (out.empty() ? "" : " ") + std::string(v.disabled ? "!" : "") + v.variable +
                   "=" + v.value;
        return out;
    }
    std::string stored_vars() {
        const Workspace w = stored_workspace();
        return w.environments.empty() ? "(none)" : vars(*w.environments.front());
    }
};

TEST_F(EnvVariablesTest, AddToggleDeleteAreSavedAtOnce) {
    Environment* env = add_environment("dev");
    save_workspaces();
    commits_ = 0;

    // A new variable is empty, enabled and stored before anything is typed.
    const EnvironmentVariableField& added = add_env_variable(*env);
    EXPECT_EQ(added.variable, "");
    EXPECT_EQ(added.value, "");
    EXPECT_FALSE(added.disabled);
    EXPECT_NE(added.id, 0) << "the new variable was given no id";
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(stored_vars(), "=");
    ASSERT_EQ(stored_workspace().environments.front()->variables.size(), 1u);
    EXPECT_EQ(stored_workspace().environments.front()->variables[0].id, added.id);

    for (const char* k : {"a", "b", "c"}) {
        add_env_variable(*env);
        set_env_variable_name(*env, env->variables.size() - 1, k);
        set_env_variable_value(*env, env->variables.size() - 1, std::string(k) + "1");
    }
    EXPECT_TRUE(set_env_variable_name(*env, 0, "first"));
    EXPECT_FALSE(set_env_variable_name(*env, 0, "first")) << "the same text again";
    EXPECT_EQ(stored_vars(), "first= a=a1 b=b1 c=c1");

    commits_ = 0;
    EXPECT_TRUE(toggle_env_variable(*env, 2));
    EXPECT_EQ(stored_vars(), "first= a=a1 !b=b1 c=c1");
    EXPECT_TRUE(delete_env_variable(*env, 1));
    EXPECT_EQ(stored_vars(), "first= !b=b1 c=c1");
    EXPECT_TRUE(toggle_env_variable(*env, 1));
    EXPECT_EQ(stored_vars(), "first= b=b1 c=c1");
    EXPECT_EQ(commits_, 3);

    // Outside the list: nothing changes and nothing is written.
    EXPECT_FALSE(toggle_env_variable(*env, 3));
    EXPECT_FALSE(delete_env_variable(*env, 99));
    EXPECT_EQ(vars(*env), "first= b=b1 c=c1");
    EXPECT_EQ(commits_, 3);
}

// Every edit from the editor keeps the environment's index of names in step (it is not made
// again), and a lookup answers as a walk of the variables from the last does.
TEST_F(EnvVariablesTest, EveryEditKeepsTheIndexInStep) {
    Environment* env = add_environment("dev");
    for (int i = 0; i < 2000; ++i)
        env->variables.push_back(
            {i + 1, "k" + std::to_string(i % 500), "v" + std::to_string(i), i % 7 == 0});
    save_workspaces();
    const VariableIndex* index = env->variables.index();
    ASSERT_NE(index, nullptr);
    auto expect_same = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(env->variables.index(), index) << "out of step, or made again";
        for (const char* name : {"k0", "k1", "k7", "k499", "k500", "typed", "t"}) {
            const auto want = lookup_environment_variable_by_walk(name, *env);
            EXPECT_EQ(lookup_environment_variable(name, env), want) << name;
        }
    };
    add_env_variable(*env);
    expect_same("added");
    set_env_variable_name(*env, env->variables.size() - 1, "t");  // typed, a letter at a time
    set_env_variable_value(*env, env->variables.size() - 1, "x");
    expect_same("typed into the new row");
    set_env_variable_name(*env, env->variables.size() - 1, "typed");
    expect_same("its key edited");
    set_env_variable_name(*env, 1, "k7");
    expect_same("an early row renamed to a later name");
    EXPECT_TRUE(toggle_env_variable(*env, 1507));  // the last "k7", enabled so far
    expect_same("the last k7 disabled");
    EXPECT_TRUE(delete_env_variable(*env, 0));
    expect_same("the first deleted");
    EXPECT_EQ(lookup_environment_variable("k7", env).value_or("?"), "v1007");
    EXPECT_TRUE(delete_env_variable(*env, 1006));  // that k7
    expect_same("the k7 found deleted");
    EXPECT_EQ(lookup_environment_variable("k7", env).value_or("?"), "v507");
    EXPECT_EQ(lookup_environment_variable("typed", env).value_or("?"), "x");
}

// Ids are drawn at random below 2^63: fifty of them are all different, none is zero, and none
// is negative (a draw of all 64 bits would give a negative one about every other time).
TEST_F(EnvVariablesTest, NewIdsAreDistinctAndNonNegative) {
    Environment* env = add_environment("dev");
    std::set<std::int64_t> ids;
    for (int i = 0; i < 50; ++i) ids.insert(add_env_variable(*env).id);
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_GT(*ids.begin(), 0) << "the smallest id";
}

}  // namespace
}  // namespace tf

// Adding, toggling and deleting environment variables against a real store.
#include "app/actions/env_variables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/actions/tree_saves.h"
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
    EnvironmentVariableField& added = add_env_variable(*env);
    EXPECT_EQ(added.variable, "");
    EXPECT_EQ(added.value, "");
    EXPECT_FALSE(added.disabled);
    EXPECT_NE(added.id, 0) << "the new variable was given no id";
    EXPECT_EQ(commits_, 1);
    EXPECT_EQ(stored_vars(), "=");
    ASSERT_EQ(stored_workspace().environments.front()->variables.size(), 1u);
    EXPECT_EQ(stored_workspace().environments.front()->variables[0].id, added.id);

    for (const char* k : {"a", "b", "c"}) {
        EnvironmentVariableField& v = add_env_variable(*env);
        v.variable = k;
        v.value = std::string(k) + "1";
    }
    env->variables[0].variable = "first";
    save_workspaces();  // what the table's edit does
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

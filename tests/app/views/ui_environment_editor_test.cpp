// The environment tab in the real frame turn over a real store: the header, the table with
// its header row, "Add New" saving a new enabled variable at once.
#include <gtest/gtest.h>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/sidebar_open.h"
#include "app/shell/frame_loop.h"
#include "app/store/repository.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::test::DriverText;
using quarn::test::UiDriver;

class EnvironmentEditorTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.active_workspace_index = 0;
        save_workspaces();  // the workspace made here is a stored one
        create_environment("Staging");
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 700}, DriverText::Real);
    }
    void TearDown() override {
        ui_.reset();
        DataFolderTest::TearDown();
    }
    void build(int n = 2) {
        for (int i = 0; i < n; ++i) {
            quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        }
    }
    Environment& env() { return *state.records.workspaces[0].environments[0]; }
    std::unique_ptr<UiDriver> ui_;
};

TEST_F(EnvironmentEditorTest, AddNewSavesAnEmptyEnabledVariableAtOnce) {
    open_environment_tab(env());
    build();
    EXPECT_NE(ui_->find_by_text("Staging"), nullptr);
    quarn::Box* add = ui_->find_by_text("Add New");
    ASSERT_NE(add, nullptr);
    ui_->click(add);
    build();
    ASSERT_EQ(env().variables.size(), 1u);
    EXPECT_TRUE(env().variables[0].variable.empty());
    EXPECT_FALSE(env().variables[0].disabled);
    const std::int64_t id = env().variables[0].id;
    EXPECT_NE(id, 0) << "the new variable was given no id";
    restart_state();
    open_loaded_store();
    ASSERT_EQ(state.records.workspaces[0].environments.size(), 1u);
    ASSERT_EQ(state.records.workspaces[0].environments[0]->variables.size(), 1u);
    EXPECT_EQ(state.records.workspaces[0].environments[0]->variables[0].id, id);
}

TEST_F(EnvironmentEditorTest, ATypedKeyIsSavedAtOnce) {
    env().variables.push_back({1, "token", "a", false});
    env().variables.push_back({2, " token ", "b", false});
    save_workspaces();
    open_environment_tab(env());
    build();
    // The first row's key cell holds "token": typing at its end changes it and saves.
    quarn::Box* cell = ui_->find_by_text("token");
    ASSERT_NE(cell, nullptr);
    ui_->move_mouse(UiDriver::centre(cell));
    ui_->press();
    build(1);
    ui_->release();
    build();
    ui_->key(quarn::Scancode::END);
    ui_->type("s");
    build();
    EXPECT_EQ(env().variables[0].variable, "tokens");
    restart_state();
    open_loaded_store();
    EXPECT_EQ(state.records.workspaces[0].environments[0]->variables[0].variable, "tokens");
}

}  // namespace
}  // namespace tf::testing

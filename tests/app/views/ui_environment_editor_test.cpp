// The environment tab in the real frame turn over a real store: the header, the table with
// its header row, "Add New" saving a new enabled variable at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/model/record_json.h"
#include "app/shell/frame_loop.h"
#include "app/store/repository.h"
#include "app/widgets/theme.h"
#include "base/text.h"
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

// Only the rows in view are built: an environment of 100,000 variables gives a frame of a few
// dozen rows, whose override warnings are read in later frames; scrolled to its end it shows
// its last rows. A variable typed into there is saved by its own change of the stored
// document, which then reads as a full save would write it.
TEST_F(EnvironmentEditorTest, ALargeEnvironmentBuildsOnlyTheRowsInView) {
    constexpr int COUNT = 100'000;
    env().variables.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i)
        env().variables.push_back({i + 1, "key" + std::to_string(i), "v", false});
    env().variables.push_back({COUNT + 1, "key0", "later", false});  // overrides the first
    save_workspaces();
    open_environment_tab(env());
    build();
    const auto rows_built = [&] {
        int n = 0;
        ui_->find_if([&](const quarn::Box* b) {
            n += b->display_string == "v" || b->display_string == "later";
            return false;
        });
        return n;
    };
    EXPECT_NE(ui_->find_by_text("key0"), nullptr);
    EXPECT_EQ(ui_->find_by_text("key" + std::to_string(COUNT - 1)), nullptr);
    EXPECT_GT(rows_built(), 5);
    EXPECT_LT(rows_built(), 60);
    // The first row is overridden by the last once all is read.
    const std::string warning(icon_glyph(ICON::Warning));
    EXPECT_EQ(ui_->find_all_by_text(warning).size(), 0u);  // not yet read: nothing told
    build(20);
    EXPECT_EQ(ui_->find_all_by_text(warning).size(), 1u);

    // Scrolled down: other rows, and still only a few dozen.
    quarn::Box* first = ui_->find_by_text("key0");
    ASSERT_NE(first, nullptr);
    ui_->move_mouse(UiDriver::centre(first));
    for (int i = 0; i < 30; ++i) {
        ui_->wheel({0, -30});
        ui_->advance_ms(50);
        build(1);
    }
    build();
    EXPECT_EQ(ui_->find_by_text("key0"), nullptr);
    EXPECT_GT(rows_built(), 5);
    EXPECT_LT(rows_built(), 60);

    // A value typed into a row down there is saved by a change of that variable alone.
    // One in the middle of the view (the rows just above and below it are built too).
    const std::vector<quarn::Box*> values = ui_->find_all_by_text("v");
    ASSERT_GT(values.size(), 5u);
    quarn::Box* value = values[values.size() / 2];
    ui_->move_mouse(UiDriver::centre(value));
    ui_->press();
    build(1);
    ui_->release();
    build();
    ui_->key(quarn::Scancode::END);
    ui_->type("!");
    build();
    std::size_t edited = 0;
    for (std::size_t i = 0; i < env().variables.size(); ++i) {
        if (env().variables[i].value == "v!") edited = i;
    }
    ASSERT_GT(edited, 0u);
    store_writer_flush();
    std::string stored;
    {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(state.records.store.get(),
                                     "SELECT content_json FROM environments", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    EXPECT_EQ(stored, marshal_environment(env())) << "edited row " << edited;
}

// Values are inserted into requests as they stand: a placeholder in one is text, not a
// variable, even when the environment defines it; in a request it is marked.
TEST_F(EnvironmentEditorTest, APlaceholderInAValueShowsAsPlainText) {
    env().variables.push_back({1, "host", "example.test", false});
    env().variables.push_back({2, "base", "https://{{host}}/v1", false});
    state.records.workspaces[0].selected_environment_id = env().id;
    save_workspaces();
    open_environment_tab(env());
    build();
    ASSERT_NE(ui_->find_by_text("https://{{host}}/v1"), nullptr);
    const auto chips = [&] {
        return ui_->find_if([](const quarn::Box* b) {
            return b->flags.has(quarn::Flag::FloatingX) && b->flags.has(quarn::Flag::DrawBorder) &&
                   b->parent && b->parent->text_input_id != 0;
        });
    };
    EXPECT_EQ(chips(), nullptr) << "no chip over the value's {{host}}";
    // The same text in a request's URL is a resolved variable.
    Request& r = new_request_tab();
    r.url = "https://{{host}}/v1";
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    build();
    EXPECT_NE(chips(), nullptr) << "the URL marks it";
}

}  // namespace
}  // namespace tf::testing

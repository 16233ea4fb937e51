// The one answer to whether a save may reach the store, from the store's state and the save
// health's mark of a run that saves nothing; and a store found damaged while running that
// cannot be rebuilt sets that mark, as one found at start-up does.
#include "app/actions/save_gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/store_repair.h"
#include "app/model/config.h"
#include "app/store/save_health.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

class SaveGateTest : public TabsTest {};

TEST_F(SaveGateTest, TheStoresStateAndTheRunsMarkGiveTheAnswer) {
    const struct Case {
        const char* name;
        std::function<void()> make;
        StoreGate want;
    } cases[] = {
        {"a loaded store", [] {}, StoreGate::Open},
        {"a server instance", [] { state.config.active_instance = ServerInstance{}; },
         StoreGate::NotStored},
        {"a server instance and a damaged store",
         [] {
             state.config.active_instance = ServerInstance{};
             state.records.store_damaged = true;
             save_health_set_saves_nothing("the data file is damaged");
         },
         StoreGate::NotStored},
        {"a store to be opened late",
         [] {
             state.records.store_open_pending = true;
             save_health_set_saves_nothing("No space left on device");
         },
         StoreGate::OpenPending},
        {"a damaged store not rebuilt",
         [] {
             state.records.store_damaged = true;
             state.records.store_loaded = false;
             save_health_set_saves_nothing("the data file is damaged");
         },
         StoreGate::Damaged},
        {"a damaged store whose rebuild waits for an import",
         [] { state.records.store_damaged = true; }, StoreGate::RebuildWaits},
        {"a store file that cannot be written",
         [] { save_health_set_saves_nothing("the data file cannot be written"); },
         StoreGate::SavesNothing},
        {"a data folder that cannot be written",
         [] {
             save_health_set_saves_nothing("the data folder cannot be written",
                                           SavesNothingScope::DataFolder);
         },
         StoreGate::SavesNothing},
        {"a store not loaded in this run", [] { state.records.store_loaded = false; },
         StoreGate::SavesNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.config.active_instance.reset();
        state.records.store_open_pending = false;
        state.records.store_damaged = false;
        state.records.store_loaded = true;
        save_health_reset();
        c.make();
        EXPECT_EQ(store_save_gate(), c.want);
    }
    state.config.active_instance.reset();
    state.records.store_damaged = false;
    state.records.store_loaded = true;
    save_health_reset();
}

// A store found damaged by a save that cannot be rebuilt (here: opened read-only) marks the run
// as one that saves nothing, so that every kind of save, an import's too, and the quit box
// treat it as they treat a store found damaged at start-up.
TEST_F(SaveGateTest, DamageFoundWhileRunningThatIsNotRebuiltMarksTheRunAsSavingNothing) {
    ASSERT_EQ(store_save_gate(), StoreGate::Open);
    state.records.store_read_only = true;
    EXPECT_FALSE(store_damage_found(DamageFoundBy::LaterUse));
    EXPECT_EQ(store_save_gate(), StoreGate::Damaged);
    EXPECT_TRUE(save_health_saves_nothing().has_value());
    // A refused save is named at exit.
    save_health_note_refused(SaveTarget::Tree);
    EXPECT_TRUE(save_health_refused(SaveTarget::Tree).has_value());
}

// The settings file is written unless the whole data folder is off, and a wider mark stays.
TEST_F(SaveGateTest, OnlyADataFolderThatCannotBeWrittenStopsTheSettings) {
    save_health_set_saves_nothing("the data file cannot be written");
    EXPECT_FALSE(save_health_data_folder_saves_nothing());
    save_health_set_saves_nothing("the data folder cannot be written",
                                  SavesNothingScope::DataFolder);
    save_health_set_saves_nothing("translated later");
    EXPECT_TRUE(save_health_data_folder_saves_nothing());
    EXPECT_EQ(save_health_saves_nothing(), "translated later");
    save_health_clear_saves_nothing();
    EXPECT_FALSE(save_health_data_folder_saves_nothing());
}

}  // namespace
}  // namespace tf::testing

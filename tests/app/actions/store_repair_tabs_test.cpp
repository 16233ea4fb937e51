// What a rebuild of a damaged store does with what the program holds besides the tree: the
// open tabs of requests whose stored content could not be read, and the saves made while the
// rebuild waits for an import to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/actions/cookie_jars.h"
#include "app/actions/imports.h"
#include "app/actions/save_gate.h"
#include "app/actions/save_retry.h"
#include "app/actions/session.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/tabs.h"
#include "app/http/cookies.h"
#include "app/store/save_health.h"
#include "tests/app/actions/store_repair_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

using RepairTabsTest = repair::StoreRepairTest;

// While the damaged store's rebuild waits for an import, the saves refused meanwhile say that
// they wait for it (not that nothing is saved in the run), and once the import has ended the
// store is rebuilt and they are told as saved again.
TEST_F(RepairTabsTest, SavesRefusedWhileTheRebuildWaitsForAnImportSayTheyWait) {
    seed();
    if (HasFatalFailure()) return;
    start();
    ASSERT_TRUE(take_repair_notice() == std::nullopt);
    store_close();
    const std::vector<std::int64_t> leaves = testing::store_pages(db(), "request_contents", "leaf");
    testing::damage_page(db(), leaves.at(leaves.size() / 2));
    ASSERT_TRUE(ensure_store_open());
    store_mark_loaded(state.records.store.get());
    state.records.store_loaded = true;

    testing::Gate gate;
    import_set_step_hook([&gate](ImportStep step) {
        if (step == ImportStep::Convert) gate.hold();
    });
    const ImportConverter convert = [](const std::string&) {
        ImportedFile file;
        file.collection = std::make_unique<Collection>();
        file.collection->id = ulid_generate();
        file.collection->name = "Imported";
        file.report = [](ImportOutcome) {};
        return file;
    };
    ASSERT_TRUE(import_start(ImportKind::Collection, {"a.json"}, convert, nullptr));
    gate.wait_until_held();

    // Every request is opened: one of them meets the damaged page while the import holds the
    // store, so its rebuild waits.
    save_health_take_notices();
    for (const Request& r : state.records.workspaces.at(0).collections.at(0)->requests)
        open_stored_request(r);
    ASSERT_EQ(store_save_gate(), StoreGate::RebuildWaits);
    persist_session(SessionWrite::Complete);
    CookieJar* jar = cookie_jar_for_workspace(state.records.workspaces.at(0));
    ASSERT_NE(jar, nullptr);
    ASSERT_TRUE(cookie_jar_add_line(jar, "127.0.0.1\tFALSE\t/\tFALSE\t0\tnew\tv"));
    cookie_jar_persist(jar);
    const std::string waits = store_rebuild_waits_reason();
    EXPECT_NE(waits, store_saves_nothing_reason());
    EXPECT_EQ(save_health_failure(SaveTarget::Session), waits);
    EXPECT_EQ(save_health_failure(SaveTarget::Cookies), waits);
    const std::vector<SaveNotice> while_waiting = save_health_take_notices();
    EXPECT_EQ(while_waiting,
              (std::vector<SaveNotice>{{SaveTarget::Session, SaveNoticeKind::Failed, waits},
                                       {SaveTarget::Cookies, SaveNoticeKind::Failed, waits}}));

    // The import ends: the store is rebuilt without waiting for another save of the tree.
    gate.open();
    import_finish();
    import_set_step_hook(nullptr);
    EXPECT_EQ(store_save_gate(), StoreGate::Open);
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    // The jar's write that waited is made by its next try.
    clock_.now += 60'000'000'000;
    save_retry_run_due();
    EXPECT_FALSE(save_health_failure(SaveTarget::Session).has_value());
    EXPECT_FALSE(save_health_failure(SaveTarget::Cookies).has_value());
    const std::vector<SaveNotice> after = save_health_take_notices();
    for (const SaveTarget target : {SaveTarget::Session, SaveTarget::Cookies}) {
        EXPECT_NE(std::find(after.begin(), after.end(),
                            SaveNotice{target, SaveNoticeKind::Recovered, {}}),
                  after.end())
            << static_cast<int>(target);
    }
    EXPECT_EQ(repair::column(db(), "SELECT count(*) FROM cookies WHERE line LIKE '%\tnew\t%'"),
              "1\n");
    EXPECT_EQ(repair::column(db(), "PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace tf

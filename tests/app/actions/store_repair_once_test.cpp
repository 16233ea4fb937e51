// A rebuild of a damaged store replays nothing and happens once: the writes that wait for the
// damaged store are dropped (the new store is written from the records, which hold them), and
// two reads that meet the same damage start one rebuild. Real damaged store files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/env_variables.h"
#include "app/actions/save_retry.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/model/record_json.h"
#include "tests/app/actions/store_repair_fixture.h"
#include "tests/support/store_damage.h"

namespace tf {
namespace {

class RepairOnceTest : public repair::StoreRepairTest {
protected:
    void TearDown() override {
        store_writer_reset();
        repair::StoreRepairTest::TearDown();
    }

    // The seeded store, started, with a page of request contents damaged under the running
    // program; gives the requests of "Users" whose content is on that page.
    std::vector<const Request*> damage_contents() {
        seed();
        if (HasFatalFailure()) return {};
        start();
        state.tabs.clear();
        state.active_tab_index = -1;
        damage_contents_while_running();
        if (HasFatalFailure()) return {};
        std::vector<const Request*> on_page;
        for (const Request& r : state.records.workspaces.at(0).collections.at(0)->requests) {
            if (repair::column(db(), "SELECT count(*) FROM request_contents WHERE request_id='" +
                                         ulid_encode(r.id) + "' AND length(content_json) > 0") !=
                "1\n")
                on_page.push_back(&r);
        }
        EXPECT_GE(on_page.size(), 2u);
        return on_page;
    }

    // How many variables of id `id` the stored environment `e` holds.
    std::string stored_variables_of_id(const Environment& e, std::int64_t id) {
        return repair::column(
            db(),
            "SELECT count(*) FROM environments, json_each(content_json,'$.variables') "
            "WHERE environments.id='" +
                ulid_encode(e.id) + "' AND json_extract(value,'$.id')=" + std::to_string(id));
    }
};

// A variable appended (and named) while the store's writer holds a failed write first in its
// line is in the records when a read meets damage and the store is rebuilt from them: the
// appended variable is stored once, not made again over the new store once the line moves
// on, also after a restart: the environment never holds it twice with the same id.
TEST_F(RepairOnceTest, AVariableAppendedBeforeTheRebuildIsStoredOnce) {
    const std::vector<const Request*> on_page = damage_contents();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(on_page.empty());
    start_store_writer(nullptr);
    // A write that fails (a full disk, say) holds the line until its retry.
    StoreWrite failing;
    failing.target = SaveTarget::Tree;
    failing.write = [](sqlite3*) { return Result_Code::IOErr; };
    store_writer_post(std::move(failing));
    store_writer_flush();
    ASSERT_TRUE(store_writer_tree_write_failed());
    Environment& dev = *state.records.workspaces.at(0).environments.at(0);
    add_env_variable(dev);
    set_env_variable_name(dev, dev.variables.size() - 1, "added");
    const std::int64_t id = dev.variables.back().id;

    open_stored_request(*on_page.front());
    request_opens_finish();
    ASSERT_TRUE(take_repair_notice().value_or(StoreRepairState{}).rebuilt);
    // The line moves on: nothing of it is left for the damaged store.
    store_writer_retry();
    store_writer_flush();
    store_writer_report();
    EXPECT_FALSE(store_writer_busy());
    EXPECT_EQ(stored_variables_of_id(dev, id), "1\n");
    EXPECT_EQ(repair::column(db(), "SELECT content_json FROM environments WHERE id='" +
                                       ulid_encode(dev.id) + "'"),
              marshal_environment(dev) + "\n");
    EXPECT_FALSE(save_health_failure(SaveTarget::Tree).has_value());
    stop_store_writer();

    // A later edit lands as ever, and the next start finds one variable of that id.
    set_env_variable_value(dev, dev.variables.size() - 1, "later");
    const std::size_t variables = dev.variables.size();
    start();
    EXPECT_FALSE(take_repair_notice().has_value());
    const Environment& again = *state.records.workspaces.at(0).environments.at(0);
    ASSERT_EQ(again.variables.size(), variables);
    EXPECT_EQ(again.variables.back().value, "later");
    EXPECT_EQ(stored_variables_of_id(again, id), "1\n");
}

// Two requests on the damaged page opened one after the other: both reads meet the damage,
// the first has the store rebuilt, the second reads the new store without a second rebuild.
// The user is told once, that the contents of "Users" were left out: a second rebuild, from
// the new store, would tell at once that everything was kept.
TEST_F(RepairOnceTest, TwoReadsThatMeetTheSameDamageStartOneRebuild) {
    const std::vector<const Request*> on_page = damage_contents();
    if (HasFatalFailure()) return;
    ASSERT_GE(on_page.size(), 2u);
    testing::LogCapture logs;
    open_stored_request(*on_page[0]);
    open_stored_request(*on_page[1]);
    request_opens_finish();
    EXPECT_EQ(logs.count("is damaged; it is rebuilt from what can still be read"), 1u)
        << logs.text();
    EXPECT_EQ(copies().size(), 1u);
    const std::optional<StoreRepairState> notice = take_repair_notice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->rebuilt);
    EXPECT_EQ(notice->collections_missing_contents, std::vector<std::string>{"Users"});
    EXPECT_FALSE(take_repair_notice().has_value());
    // Both tabs are open, filled from the new store.
    ASSERT_EQ(state.tabs.size(), 2u);
    for (const TabItem& tab : state.tabs) EXPECT_FALSE(tab.request->content_loading);
    EXPECT_FALSE(state.records.store_damaged);
    EXPECT_EQ(repair::column(db(), "PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace tf

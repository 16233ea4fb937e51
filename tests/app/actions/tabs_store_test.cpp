// Saving request tabs against a real store whose content rows went bad.
#include <gtest/gtest.h>

#include <string>

#include "app/actions/tabs.h"
#include "app/actions/workspaces_load.h"
#include "app/store/repository.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

class TabsStoreTest : public testing::TabsTest {
protected:
    std::string sql(const std::string& text) {
        return test::sqlite_column(data_ / "tallowfern.db", text, true);
    }
};

// A request whose content row cannot be read opens from its index row: the tab is marked,
// and saving it keeps the row's text instead of losing its body, headers and description.
TEST_F(TabsStoreTest, UnreadableContentRowSurvivesTheSaveAndTheTabIsMarked) {
    Collection* c = add_collection("C");
    Request& stored = add_stored(*c, "stored", "http://x/items");
    Request& tab = open_request("stored", &stored);
    tab.body.type = BodyType::Text;
    tab.body.text = "the precious body";
    tab.headers.push_back({1, "X-Kept", "yes", false});
    tab.description = "notes";
    request_mark_edited(tab);
    ASSERT_TRUE(save_request_tab(tab));
    const std::string id = ulid_encode(stored.id);
    ASSERT_EQ(sql("UPDATE request_contents SET content_json='{\"body\":' || content_json "
                  "WHERE request_id='" +
                  id + "'"),
              "");
    const std::string broken =
        sql("SELECT content_json FROM request_contents WHERE request_id='" + id + "'");
    ASSERT_NE(broken.find("the precious body"), std::string::npos);

    // The next start: the request is opened from the sidebar.
    restart_state();
    load_workspaces();
    const Request& index = state.records.workspaces[0].collections[0]->requests[0];
    TabItem item;
    item.kind = TabKind::Request;
    item.request = load_stored_request_for_tab(state.records.store.get(), index);
    Request& reopened = *item.request;
    state.tabs.push_back(std::move(item));
    EXPECT_TRUE(reopened.content_unreadable);
    EXPECT_TRUE(reopened.is_modified);
    EXPECT_TRUE(reopened.body.text.empty());  // what the index row gives

    ASSERT_TRUE(save_request_tab(reopened));
    EXPECT_FALSE(reopened.content_unreadable);
    EXPECT_EQ(sql("SELECT value FROM meta WHERE key LIKE '" +
                  std::string(UNREADABLE_CONTENT_KEY_PREFIX) + id + ".%'"),
              broken);
    // The row itself now holds what the tab saved.
    EXPECT_EQ(
        sql("SELECT json_valid(content_json) FROM request_contents WHERE request_id='" + id + "'"),
        "1\n");
}

}  // namespace
}  // namespace tf

#include "app/actions/tabs.h"

#include <gtest/gtest.h>

#include "app/actions/app_state.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "base/text.h"
#include "base/version.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

class NewRequestTab : public testing::DataFolderTest {};

TEST_F(NewRequestTab, DefaultRequest) {
    new_request_tab();
    Request& returned = new_request_tab();
    ASSERT_EQ(state.tabs.size(), 2u);
    EXPECT_EQ(&returned, state.tabs[1].request.get());
    EXPECT_EQ(state.active_tab_index, -1);  // the caller activates it
    const Request& r = *state.tabs[1].request;
    EXPECT_EQ(state.tabs[1].kind, TabKind::Request);
    EXPECT_FALSE(r.id.is_zero());
    EXPECT_NE(r.id, state.tabs[0].request->id);
    EXPECT_EQ(r.name, "Untitled");
    EXPECT_EQ(r.active_options_tab, RequestOptionsTab::Parameters);
    EXPECT_GE(r.body.text.capacity(), 1024u);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].key, "User-Agent");
    EXPECT_EQ(r.headers[0].value, "tallowfern/" TF_VERSION_TEXT);
    EXPECT_EQ(r.headers[1].key, "Accept");
    EXPECT_EQ(r.headers[1].value, "*/*");
    // Each header row of each new request has an id of its own.
    EXPECT_NE(r.headers[0].id, 0);
    EXPECT_NE(r.headers[1].id, 0);
    EXPECT_NE(r.headers[0].id, r.headers[1].id);
    EXPECT_NE(r.headers[0].id, state.tabs[0].request->headers[0].id);
    EXPECT_FALSE(r.headers[0].disabled);
    EXPECT_FALSE(r.is_modified);
    EXPECT_EQ(r.modification_hash, hash_request(r));
    EXPECT_EQ(r.collection, nullptr);
    EXPECT_EQ(state.tabs_opened,
              (std::vector<std::int64_t>{state.tabs[0].serial, state.tabs[1].serial}));
    EXPECT_EQ(url_input_id(r), fnv1a32("url_input_" + u128_to_decimal(r.id.value)));
}

}  // namespace
}  // namespace tf

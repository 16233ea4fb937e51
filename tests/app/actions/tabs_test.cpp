/*
 * Checks both ends of a request tab's life: the defaults a new tab starts with, and the order in
 * which a closing tab gives up its response. The release test swaps in a hook that records what
 * was still readable when the tab was freed, then compares release counts taken after a flush on
 * either side of the close.
 */
#include "app/actions/tabs.h"

#include <gtest/gtest.h>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "base/background_release.h"
#include "base/text.h"
#include "base/version.h"
#include "tests/support/data_folder.h"

namespace tf {
namespace {

class NewRequestTab : public testing::DataFolderTest {};

TEST_F(NewRequestTab, DefaultRequest) {
    new_request_tab();
    // The second tab is the one examined; the first stays so that request and header ids can be
    // compared across tabs.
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
    // The baseline hash matches the fresh contents, defaults included, so the default headers do
    // not count as an edit.
    EXPECT_EQ(r.modification_hash, hash_request(r));
    EXPECT_EQ(r.collection, nullptr);
    EXPECT_EQ(state.tabs_opened,
              (std::vector<std::int64_t>{state.tabs[0].serial, state.tabs[1].serial}));
    EXPECT_EQ(url_input_id(r), fnv1a32("url_input_" + u128_to_decimal(r.id.value)));
}

class FreedTabs : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        saved_ = action_hooks();
        ActionHooks h = saved_;
        // The lambda captures nothing, so it reaches its counters and the watched request through
        // static members; `watched` must point to a live request before a tab is freed.
        h.tab_freed = [](std::int64_t) {
            // The views let go of the tab while its response is still whole.
            events_seen = watched->response.sse_events.size();
            ++freed;
        };
        set_action_hooks(h);
        freed = 0;
        events_seen = 0;
    }
    void TearDown() override {
        // The saved hooks go back first, so a tab freed during the base teardown cannot run the
        // lambda on a `watched` request that is already gone.
        set_action_hooks(saved_);
        DataFolderTest::TearDown();
    }
    static inline int freed = 0;
    static inline std::size_t events_seen = 0;
    static inline const Request* watched = nullptr;
    ActionHooks saved_;
};

// A tab closed, or every tab at a reset, lets go of its response of 200,000 events on the
// releasing thread, after the views have let go of what they keep for the tab.
TEST_F(FreedTabs, ALargeResponseGoesOffThisThreadAfterTheViewsLetGo) {
    struct Case {
        const char* name;
        void (*close)();
    } cases[] = {
        {"the tab closed",
         [] {
             const std::int64_t index = 0;
             begin_close_tabs(std::span(&index, 1), 0);
         }},
        {"every tab at a reset", [] { tabs_reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freed = 0;
        events_seen = 0;
        // A new request is unmodified, so the close finishes within the call instead of waiting
        // for the unsaved-changes dialog.
        Request& r = new_request_tab();
        r.response.sse_events.resize(200'000, SseEvent{"message", "x"});
        watched = &r;
        // Drains releases still pending, which would otherwise be counted in the difference below.
        background_release_flush();
        const std::uint64_t before = release_counts().released;
        c.close();
        EXPECT_TRUE(state.tabs.empty());
        EXPECT_EQ(freed, 1);
        // The full count shows the hook ran before the response was emptied or handed over.
        EXPECT_EQ(events_seen, 200'000u);
        background_release_flush();
        // The 200,000 events add one to the count, not one each.
        EXPECT_EQ(release_counts().released - before, 1u);
    }
}

}  // namespace
}  // namespace tf

// The cURL text of a request takes what a send from the active workspace would take: its
// selected environment's variables (in the address and the authorization), its cookie jar and
// the settings; another active workspace gives another text.
#include "app/actions/request_send.h"

#include <gtest/gtest.h>

#include <string>

#include "app/actions/cookie_edits.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "tests/app/actions/actions_store_fixture.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;

class CurlCommandForTest : public ActionsStoreTest {
protected:
    void SetUp() override {
        ActionsStoreTest::SetUp();
        add_workspace("second");
        save_workspaces();
        select("Dev", "dev.test", "t0", 0);
        select("Prod", "prod.test", "t1", 1);
        CookieEditorState e;
        cookie_editor_fill(e, nullptr);
        e.domain = "dev.test";
        e.name = "sid";
        e.value = "a1";
        e.path = "/";
        ASSERT_TRUE(cookie_editor_save(e, 0));
        request.url = "http://{{host}}/items";
        request.auth.type = AuthType::Token;
        request.auth.bearer_token = "{{token}}";
    }
    // An environment of workspace `w` defining host and token, selected there.
    void select(const char* name, const char* host, const char* token, std::size_t w) {
        Environment* env = add_environment(name, w);
        env->variables.assign({{1, "host", host, false}, {2, "token", token, false}});
        ws(w).selected_environment_id = env->id;
    }
    Request request;
};

TEST_F(CurlCommandForTest, TakesTheActiveWorkspacesEnvironmentCookiesAndSettings) {
    struct Case {
        std::int64_t active;
        bool follow_redirects;
        std::string expected;
    } cases[] = {
        {0, false,
         "curl --request 'GET' --header 'Cookie: sid=a1' --header 'Authorization: Bearer t0' "
         "--header 'User-Agent:' --url 'http://dev.test/items'"},
        {0, true,
         "curl --location --max-redirs '20' --request 'GET' --header 'Cookie: sid=a1' "
         "--header 'Authorization: Bearer t0' --header 'User-Agent:' "
         "--url 'http://dev.test/items'"},
        // The second workspace: its own environment, and no cookie of the first one's jar.
        {1, false,
         "curl --request 'GET' --header 'Authorization: Bearer t1' --header 'User-Agent:' "
         "--url 'http://prod.test/items'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        state.records.active_workspace_index = c.active;
        state.config.follow_redirects = c.follow_redirects;
        state.config.timeout_ms = 0;
        EXPECT_EQ(curl_command_for(request), c.expected);
    }
}

}  // namespace
}  // namespace tf

// Query rows holding '&', '#' and '=' against a recording loopback server: the request that
// arrives is the same before and after the URL text is edited and read back into rows. A URL
// whose variables are not set fails naming them.
#include <gtest/gtest.h>

#include "app/model/url.h"
#include "tests/app/http/http_fixture.h"
#include "tests/support/proxy_environment.h"

namespace tf::test {
namespace {

class QueryEscapesOnTheWire : public HttpTest {};

QueryParam row(const char* k, const char* v, bool disabled = false) {
    QueryParam p;
    p.key = k;
    p.value = v;
    p.disabled = disabled;
    return p;
}

TEST_F(QueryEscapesOnTheWire, RowsArriveTheSameBeforeAndAfterAUrlEdit) {
    LoopbackServer& server = shared_server();
    server.clear();
    Request r;
    r.url = server.base() + "/rec/q";
    r.query_params = {row("v", "a&b#c"), row("off", "1", true), row("k=x", "{{user}}&1")};
    send_and_wait(r);  // the rows as typed, before they were ever written into the URL

    update_url_from_query_params(r);
    r.url.insert(r.url.find('?'), "/");  // an edit of the URL text...
    update_query_rows_from_url(r);       // ...reads the rows back
    r.url.erase(r.url.find('?') - 1, 1);
    update_query_rows_from_url(r);
    ASSERT_EQ(r.query_params.size(), 3u);
    send_and_wait(r);

    const std::vector<Recorded> got = server.recorded();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/rec/q?v=a%26b%23c&k%3Dx=alice%261");
    EXPECT_EQ(got[1].target, got[0].target);
}

class UnsetUrlVariables : public HttpTest {};

TEST_F(UnsetUrlVariables, AFailureNamesTheVariablesTheEnvironmentDoesNotSet) {
    // A URL of only a variable that is not set: libcurl's reason with nothing after a colon,
    // then the variable.
    const std::string malformed = "URL using bad/illegal format or missing URL";
    Request r;
    r.url = "{{base}}";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data, malformed + "\nNot set in the selected environment: base");
    EXPECT_EQ(r.response.failure, malformed + " (base not set)");
    // Whatever the failure, the variables not set are named, each once, in order; those set
    // are not.
    const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port());
    const struct {
        std::string url, names;
    } cases[] = {
        {"  {{ base }}/users/{{id}}?u={{user}}&again={{base}}", "base, id"},
        {dead + "/{{path}}", "path"},
        {dead + "/{{user}}/{{tok}}/{{}}", "{{}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Request q;
        q.url = c.url;
        send_and_wait(q);
        ASSERT_EQ(q.status, RequestStatus::Error);
        EXPECT_TRUE(q.response.data.ends_with("\nNot set in the selected environment: " + c.names))
            << q.response.data;
        EXPECT_TRUE(q.response.failure.ends_with(" (" + c.names + " not set)"))
            << q.response.failure;
    }
    // Every variable set: no word of any.
    Request set;
    set.url = dead + "/{{user}}";
    send_and_wait(set);
    ASSERT_EQ(set.status, RequestStatus::Error);
    EXPECT_EQ(set.response.data.find("Not set"), std::string::npos) << set.response.data;
}
}  // namespace
}  // namespace tf::test

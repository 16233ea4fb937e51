// Query rows holding '&', '#' and '=' against a recording loopback server: the request that
// arrives is the same before and after the URL text is edited and read back into rows.
#include <gtest/gtest.h>

#include "app/model/url.h"
#include "tests/app/http/http_fixture.h"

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

}  // namespace
}  // namespace tf::test

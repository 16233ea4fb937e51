// Response headers as the header callback keeps them: many headers, repeated ones joined to
// the first of their name, and only the last response's headers after a redirect.
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

class HeadersTest : public HttpTest {};

TEST_F(HeadersTest, ManyHeadersWithRepeatsAcrossARedirect) {
    constexpr int COUNT = 6000;
    RawServer server([](int fd, const std::string& request) {
        if (request.rfind("GET /first ", 0) == 0) {
            // The redirect's own headers share names with the final response's.
            send_all(fd,
                     "HTTP/1.1 302 Found\r\nLocation: /second\r\nVary: Before\r\nH7: before\r\n"
                     "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nVary: Accept\r\nContent-Type: text/plain\r\n";
        for (int i = 0; i < COUNT; ++i) head += "H" + std::to_string(i) + ": v\r\n";
        head +=
            "vary: Origin\r\nSet-Cookie: a=1\r\nH5999: again\r\nSet-Cookie: b=2\r\n"
            "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"
            "ok";
        send_all(fd, head);
    });
    config_.follow_redirects = true;
    Request r;
    r.url = server.base() + "/first";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const std::vector<ResponseHeader>& h = r.response.headers;
    // vary, content-type, the numbered ones, two cookies, content-length, connection.
    ASSERT_EQ(h.size(), static_cast<std::size_t>(2 + COUNT + 2 + 2));
    EXPECT_EQ(h[0].key, "vary");
    EXPECT_EQ(h[0].value, "Accept, Origin");
    EXPECT_EQ(h[1].key, "content-type");
    EXPECT_EQ(h[1].value, "text/plain, application/json");
    // The kind follows the first Content-Type header, joined value and all.
    EXPECT_EQ(response_content_kind(h), ResponseContentKind::Other);
    for (int i = 0; i < COUNT; ++i) {
        const ResponseHeader& e = h[static_cast<std::size_t>(2 + i)];
        ASSERT_EQ(e.key, "h" + std::to_string(i));
        ASSERT_EQ(e.value, i == 7 ? "v" : i == COUNT - 1 ? "v, again" : "v") << i;
    }
    EXPECT_EQ(h[2 + COUNT].key, "set-cookie");
    EXPECT_EQ(h[2 + COUNT].value, "a=1");
    EXPECT_EQ(h[3 + COUNT].key, "set-cookie");
    EXPECT_EQ(h[3 + COUNT].value, "b=2");
    EXPECT_EQ(h[4 + COUNT].key, "content-length");
    EXPECT_EQ(h[5 + COUNT].key, "connection");
}

}  // namespace
}  // namespace tf::test

// Compressed responses are shown decoded, asked for or not, and what is sent stays as the
// user wrote it: no Accept-Encoding of the program's own.
#include <curl/curl.h>

#include <fstream>
#include <sstream>

#include "app/http/http_text.h"
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

// Binary mode keeps the compressed bytes exactly as stored. A file that cannot be opened gives an
// empty string rather than an error, so a caller that depends on the content has to check for that
// itself.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TF_TEST_DATA) + "/encoded/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// `head` is spliced between fixed header lines, so it must be empty or consist of whole lines,
// each ending in \r\n. Content-Length counts the body as sent, which for a compressed body is the
// compressed size.
std::string response(const std::string& head, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + head +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// The values of the request's header `name` (any case), in order.
std::vector<std::string> header_values(const std::string& request, std::string_view name) {
    std::vector<std::string> out;
    std::size_t pos = request.find("\r\n");
    const std::size_t end = request.find("\r\n\r\n");
    // `pos` sits on the line break before the next header, so the request line is skipped. For
    // "GET / HTTP/1.1\r\nA: b\r\n\r\n", `pos` starts at 14 and the line is the 4 characters from
    // 16; then `pos` becomes 20, which equals `end`, and the loop stops.
    while (pos != std::string::npos && pos < end) {
        const std::size_t next = request.find("\r\n", pos + 2);
        const std::string_view line = std::string_view(request).substr(pos + 2, next - pos - 2);
        // The first colon splits the line, so a value with colons of its own stays whole.
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), name))
            out.emplace_back(trim(line.substr(colon + 1)));
        pos = next;
    }
    return out;
}

struct Encoding {
    const char* name;  // as in Content-Encoding
    const char* file;
    int feature;  // the libcurl feature that decodes it
};
const Encoding ENCODINGS[] = {
    {"gzip", "body.json.gz", CURL_VERSION_LIBZ},
    {"deflate", "body.json.deflate", CURL_VERSION_LIBZ},
    {"br", "body.json.br", CURL_VERSION_BROTLI},
    {"zstd", "body.json.zst", CURL_VERSION_ZSTD},
};

class EncodingTest : public HttpTest {
protected:
    const std::string plain = fixture("body.json");
    // Compared byte for byte with the formatted response, so indentation and line breaks count.
    const std::string pretty =
        "{\n  \"name\": \"tallow\",\n  \"list\": [\n    1,\n    2,\n    3\n  ],\n  \"nested\": "
        "{\n    \"ok\": true\n  }\n}";
};

TEST_F(EncodingTest, CompressedUnaskedIsShownDecodedAndNothingIsAsked) {
    const int features = curl_version_info(CURLVERSION_NOW)->features;
    for (const Encoding& e : ENCODINGS) {
        SCOPED_TRACE(e.name);
        // A libcurl without this decoder fails the test instead of skipping it quietly; the
        // remaining encodings are still tried.
        if (!(features & e.feature)) {
            ADD_FAILURE() << "the linked libcurl cannot decode " << e.name;
            continue;
        }
        const std::string compressed = fixture(e.file);
        ASSERT_FALSE(compressed.empty());
        // Were the two files equal, the comparison with `plain` below would pass without any
        // decoding.
        ASSERT_NE(compressed, plain);
        RawServer server([&](int fd, const std::string&) {
            send_all(fd, response(std::string("Content-Encoding: ") + e.name + "\r\n", compressed));
        });
        Request r;
        r.url = server.base() + "/data";
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.data, plain);
        EXPECT_EQ(r.response.pretty_data, pretty);
        EXPECT_EQ(r.active_response_tab, RequestResponseTab::Pretty);
        // Must hold before requests()[0] is read, and shows that the response was fetched once.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_TRUE(header_values(server.requests()[0], "Accept-Encoding").empty())
            << server.requests()[0];
    }
}

TEST_F(EncodingTest, CompressedWhenAskedIsShownDecodedWithTheUsersAskSentAsIs) {
    // Compresses only for a client that asks for gzip.
    RawServer server([&](int fd, const std::string& request) {
        // Looks for "gzip" anywhere in the first value and ignores q-values, so both values tried
        // below get the compressed body.
        const std::vector<std::string> asked = header_values(request, "Accept-Encoding");
        if (!asked.empty() && asked[0].find("gzip") != std::string::npos)
            send_all(fd, response("Content-Encoding: gzip\r\n", fixture("body.json.gz")));
        else
            send_all(fd, response("", plain));
    });
    for (const char* asked : {"gzip", "br, gzip;q=0.5"}) {
        SCOPED_TRACE(asked);
        Request r;
        r.url = server.base() + "/data";
        RequestHeader h;
        h.key = "Accept-Encoding";
        h.value = asked;
        r.headers = {h};
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.data, plain);
        EXPECT_EQ(r.response.pretty_data, pretty);
        // The server outlives each pass, so the newest request is the last one. Comparing the
        // whole list also catches a second Accept-Encoding header added beside the user's.
        const std::vector<std::string> sent =
            header_values(server.requests().back(), "accept-encoding");
        EXPECT_EQ(sent, std::vector<std::string>{asked});
    }
    // A disabled row asks for nothing.
    Request r;
    r.url = server.base() + "/data";
    RequestHeader h;
    h.key = "Accept-Encoding";
    h.value = "gzip";
    h.disabled = true;
    r.headers = {h};
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.data, plain);
    // The body cannot show whether the header was sent, since a gzip answer would be decoded to
    // the same text; only the recorded request can.
    EXPECT_TRUE(header_values(server.requests().back(), "Accept-Encoding").empty());
}

TEST_F(EncodingTest, EncodingsLibcurlDoesNotKnowStayAsReceived) {
    // In the mixed list one known name does not lead to partial decoding: the body is plain text,
    // not gzip, and must come through whole.
    for (const char* encoding : {"x-custom", "gzip, x-custom", "compress"}) {
        SCOPED_TRACE(encoding);
        RawServer server([&](int fd, const std::string&) {
            send_all(
                fd, response(std::string("Content-Encoding: ") + encoding + "\r\n", "as received"));
        });
        Request r;
        r.url = server.base() + "/odd";
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.data, "as received");
    }
}

TEST_F(EncodingTest, EachResponseOfARedirectIsDecodedOnItsOwn) {
    // The redirect comes in an encoding libcurl does not know; the target in gzip.
    RawServer server([&](int fd, const std::string& request) {
        // Matches only at the start of the request; the trailing space keeps longer paths out.
        if (request.rfind("GET /first ", 0) == 0)
            send_all(fd,
                     "HTTP/1.1 302 Found\r\nLocation: /second\r\nContent-Encoding: x-custom\r\n"
                     "Content-Length: 3\r\nConnection: close\r\n\r\nabc");
        else
            send_all(fd, response("Content-Encoding: gzip\r\n", fixture("body.json.gz")));
    });
    // Must be set before the send, which takes its settings from config_ through context().
    config_.follow_redirects = true;
    Request r;
    r.url = server.base() + "/first";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.status_code, 200);
    // Exact equality also shows that nothing of the redirect's own body, "abc", is left in front.
    EXPECT_EQ(r.response.data, plain);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tf::test

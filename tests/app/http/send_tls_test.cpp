// Certificate verification against a self-signed TLS server made at test time.
#include <cstdlib>

#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

class TlsTest : public HttpTest {};

TEST_F(TlsTest, VerificationOnAndOff) {
    ASSERT_TRUE(make_self_signed_certificate());
    const std::string dir = temp_dir();
    LoopbackServer server(std::make_unique<httplib::SSLServer>((dir + "/cert.pem").c_str(),
                                                               (dir + "/key.pem").c_str()),
                          [](httplib::Server& s, LoopbackServer&) {
                              s.Get("/", [](const httplib::Request&, httplib::Response& res) {
                                  res.set_content("secure", "text/plain");
                              });
                          });

    Request r;
    r.url = server.base("https") + "/";
    send_and_wait(r);
    EXPECT_EQ(r.status, RequestStatus::Error);
    EXPECT_EQ(r.response.data,
              "Failed to verify the SSL certificate. To ignore this warning and force a response, "
              "toggle the \"Disable SSL Verification\" option in settings.\n"
              "Or alternatively, set up a CA store if this is a self-signed certificate.");
    EXPECT_EQ(r.response.status_code, 0);

    config_.disable_ssl_verification = true;
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    EXPECT_EQ(r.response.data, "secure");
    EXPECT_FALSE(r.response.over_plaintext);
}

}  // namespace
}  // namespace tf::test

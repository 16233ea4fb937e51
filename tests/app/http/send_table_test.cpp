// One table of requests against a recording server: method, path and query bytes, headers,
// body bytes, multipart parts, authorization placement, variables and path parameters.
#include "tests/app/http/http_fixture.h"

namespace tf::test {
namespace {

class RequestTableTest : public HttpTest {
protected:
    LoopbackServer& server_ = shared_server();
};

struct Part {
    std::string name, filename, content, content_type;
};

struct Case {
    const char* label;
    std::function<void(Request&, RequestTableTest&)> setup;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // expected values ("" = absent)
    std::optional<std::string> body;
    std::vector<Part> parts;
};

QueryParam q(const char* k, const char* v, bool off = false) {
    QueryParam p;
    p.key = k;
    p.value = v;
    p.disabled = off;
    return p;
}
RequestHeader h(const char* k, const char* v, bool off = false) {
    RequestHeader r;
    r.key = k;
    r.value = v;
    r.disabled = off;
    return r;
}
FormField field(const char* k, const char* v, bool off = false) {
    FormField f;
    f.key = k;
    f.value = v;
    f.disabled = off;
    return f;
}

TEST_F(RequestTableTest, RequestsArriveAsBuilt) {
    const std::string base = server_.base();
    set_variable("base", base);
    const std::string upload = write_temp_file("up.bin", std::string("a\0b\xFF", 4));
    const std::string part1 = write_temp_file("one.txt", "first file");
    const std::string part2 = write_temp_file("two.txt", "second file");

    const Case cases[] = {
        {"get with rows and encoded path",
         [&](Request& r, auto&) {
             r.url = "  {{base}}/rec/a b?ignored=1#frag ";
             r.query_params = {q("q", "x y"), q("off", "1", true), q("u", "{{user}}")};
         },
         "GET",
         "/rec/a%20b?q=x%20y&u=alice",
         {},
         std::nullopt,
         {}},
        {"path parameters by the scan rule",
         [&](Request& r, auto&) {
             r.url = base + "/rec/:user/:user_id/:empty";
             r.path_params["user"].value = "{{user}}";
             r.path_params["user_id"].value = "7 8";
             r.path_params["empty"].value = "";
         },
         "GET",
         "/rec/alice/7%208/:empty",
         {},
         std::nullopt,
         {}},
        {"json body with variables",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Post;
             r.url = base + "/rec/json";
             r.body.type = BodyType::JSON;
             r.body.text = "{\"u\": \"{{user}}\"}";
             r.headers = {h("content-type", "text/wrong"), h("X-Row", "{{tok}}")};
         },
         "POST",
         "/rec/json",
         {{"Content-Type", "application/json"}, {"X-Row", "secret"}},
         "{\"u\": \"alice\"}",
         {}},
        {"empty text body under PUT",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Put;
             r.url = base + "/rec/text";
             r.body.type = BodyType::Text;
         },
         "PUT",
         "/rec/text",
         {{"Content-Type", "text/plain"}, {"Content-Length", "0"}},
         "",
         {}},
        {"html under DELETE",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Delete;
             r.url = base + "/rec/h";
             r.body.type = BodyType::HTML;
             r.body.text = "<p>x</p>";
         },
         "DELETE",
         "/rec/h",
         {{"Content-Type", "text/html"}},
         "<p>x</p>",
         {}},
        {"xml under PATCH",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Patch;
             r.url = base + "/rec/x";
             r.body.type = BodyType::XML;
             r.body.text = "<a/>";
         },
         "PATCH",
         "/rec/x",
         {{"Content-Type", "text/xml"}},
         "<a/>",
         {}},
        {"options",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Options;
             r.url = base + "/rec/o";
         },
         "OPTIONS",
         "/rec/o",
         {},
         std::nullopt,
         {}},
        {"url-encoded form",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Post;
             r.url = base + "/rec/form";
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             r.body.structured = {field("a b", "x&y"), field("off", "1", true), field("c", ""),
                                  field("u", "{{user}}")};
         },
         "POST",
         "/rec/form",
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "a%20b=x%26y&c=&u=alice",
         {}},
        {"multipart with files",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Post;
             r.url = base + "/rec/multi";
             r.body.type = BodyType::Form;
             FormField files = field("f", "");
             files.is_file = true;
             files.file_paths = {part1, "", part2};
             files.content_type = "text/x-{{user}}";
             r.body.structured = {field("a", "1"), field("off", "2", true), files,
                                  field("u", "{{user}}")};
         },
         "POST",
         "/rec/multi",
         {},
         std::nullopt,
         {{"a", "", "1", ""},
          {"f", "one.txt", "first file", "text/x-alice"},
          {"f", "two.txt", "second file", "text/x-alice"},
          {"u", "", "alice", ""}}},
        {"file upload",
         [&](Request& r, auto&) {
             r.method = HttpMethod::Post;
             r.url = base + "/rec/upload";
             r.body.type = BodyType::File;
             r.body.binary_path = upload;
         },
         "POST",
         "/rec/upload",
         {{"Content-Type", "application/octet-stream"}},
         std::string("a\0b\xFF", 4),
         {}},
        {"basic authorization",
         [&](Request& r, auto&) {
             r.url = base + "/rec/auth";
             r.auth.type = AuthType::Basic;
             r.auth.basic_username = " {{user}} ";
             r.auth.basic_password = "p w";
             r.headers = {h("Authorization", "dropped")};
         },
         "GET",
         "/rec/auth",
         {{"Authorization", "Basic YWxpY2U6cCB3"}},
         std::nullopt,
         {}},
        {"token inherited from the collection",
         [&](Request& r, auto&) {
             r.url = base + "/rec/auth";
             static Collection parent;
             parent.auth.type = AuthType::Token;
             parent.auth.bearer_token = "{{tok}}";
             parent.auth.bearer_prefix = "Token";
             r.collection = &parent;
         },
         "GET",
         "/rec/auth",
         {{"Authorization", "Token secret"}},
         std::nullopt,
         {}},
        {"api key in a header",
         [&](Request& r, auto&) {
             r.url = base + "/rec/key";
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "{{tok}}";
             r.headers = {h("x-key", "row")};
         },
         "GET",
         "/rec/key",
         {{"X-Key", "secret"}},
         std::nullopt,
         {}},
        {"api key in the query",
         [&](Request& r, auto&) {
             r.url = base + "/rec/key";
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
             r.auth.api_key_key = "k";
             r.auth.api_key_value = "v w";
             r.query_params = {q("k", "row"), q("K", "1")};
         },
         "GET",
         "/rec/key?k=v%20w&K=1",
         {{"X-Key", ""}},
         std::nullopt,
         {}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.clear();
        Request r;
        c.setup(r, *this);
        send_and_wait(r);
        ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        EXPECT_EQ(r.response.status_code, 200);
        const auto seen = server_.recorded();
        ASSERT_EQ(seen.size(), 1u);
        const Recorded& got = seen[0];
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.target, c.target);
        for (const auto& [name, value] : c.headers) {
            if (value.empty()) {
                EXPECT_EQ(got.headers.count(name), 0u) << name;
            } else {
                auto it = got.headers.find(name);
                ASSERT_NE(it, got.headers.end()) << name;
                EXPECT_EQ(it->second, value) << name;
                EXPECT_EQ(got.headers.count(name), 1u) << name;
            }
        }
        if (c.body) {
            EXPECT_EQ(got.body, *c.body);
        }
        if (!c.parts.empty()) {
            ASSERT_EQ(got.files.size(), c.parts.size());
            for (const Part& p : c.parts) {
                // Parts of one name keep their order in the multimap.
                auto range = got.files.equal_range(p.name);
                bool found = false;
                for (auto f = range.first; f != range.second; ++f) {
                    if (f->second.content == p.content) {
                        found = true;
                        EXPECT_EQ(f->second.filename, p.filename);
                        EXPECT_EQ(f->second.content_type, p.content_type);
                    }
                }
                EXPECT_TRUE(found) << p.name << " " << p.content;
            }
            auto multipart_type = got.headers.find("Content-Type");
            ASSERT_NE(multipart_type, got.headers.end());
            EXPECT_EQ(multipart_type->second.rfind("multipart/form-data; boundary=", 0), 0u);
        }
    }
}

// The header order on the wire: rows in table order, then authorization, then Content-Type.
TEST_F(RequestTableTest, HeaderOrderOnTheWire) {
    RawServer raw([](int fd, const std::string&) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    Request r;
    r.method = HttpMethod::Post;
    r.url = raw.base() + "/order";
    r.headers = {h("Zeta", "1"), h("Alpha", "2"), h("Mid", "{{user}}")};
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = "t";
    r.body.type = BodyType::JSON;
    r.body.text = "{}";
    send_and_wait(r);
    ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
    const auto reqs = raw.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& text = reqs[0];
    EXPECT_EQ(text.rfind("POST /order HTTP/1.1\r\n", 0), 0u) << text;
    const auto at = [&](const char* line) { return text.find(line); };
    ASSERT_NE(at("\r\nZeta: 1\r\n"), std::string::npos) << text;
    EXPECT_LT(at("\r\nZeta: 1\r\n"), at("\r\nAlpha: 2\r\n"));
    EXPECT_LT(at("\r\nAlpha: 2\r\n"), at("\r\nMid: alice\r\n"));
    EXPECT_LT(at("\r\nMid: alice\r\n"), at("\r\nAuthorization: Bearer t\r\n"));
    EXPECT_LT(at("\r\nAuthorization: Bearer t\r\n"), at("\r\nContent-Type: application/json\r\n"));
    EXPECT_NE(at("\r\n\r\n{}"), std::string::npos);
}

}  // namespace
}  // namespace tf::test

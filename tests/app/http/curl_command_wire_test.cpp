// The copied cURL command, run by a shell with the real curl tool, puts on the wire the bytes
// the program's send puts there: the request line, every header (those libcurl and the curl
// tool add on their own included: User-Agent, Accept, Expect, Content-Length, Host), lines of
// one name in their order, and the body, for every body kind under every authorization. Only
// the random multipart boundary is named the same in both.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/http/cookies.h"
#include "app/http/curl_command.h"
#include "app/http/http_text.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/model/url.h"
#include "base/text.h"
#include "base/version.h"
#include "tests/app/http/curl_shell_fixture.h"
#include "tests/app/http/http_fixture.h"
#include "tests/support/process.h"

namespace tf::curl_wire {
namespace {

// The HTTP layer is started for the whole program by http_fixture.cpp.

// Before a body over 1 MiB libcurl asks for the server's leave (Expect: 100-continue).
constexpr std::size_t LARGE = 1536 * 1024;

// The request line, then the header lines in the order of their names: lines of one name keep
// the order they came in, where the order of lines of different names means nothing.
std::string head_of(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < end;) {
        const std::size_t eol = raw.find("\r\n", at);
        lines.push_back(raw.substr(at, eol - at));
        at = eol + 2;
    }
    if (lines.empty()) return raw;
    const auto name = [](const std::string& line) {
        return ascii_lower(line.substr(0, line.find(':')));
    };
    std::stable_sort(lines.begin() + 1, lines.end(),
                     [&](const std::string& a, const std::string& b) { return name(a) < name(b); });
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}
std::string body_of(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

std::string line_named(const std::string& raw, std::string_view name) {
    const std::size_t end = raw.find("\r\n\r\n");
    for (std::size_t at = raw.find("\r\n"); at != std::string::npos && at < end;
         at = raw.find("\r\n", at + 2)) {
        const std::size_t eol = raw.find("\r\n", at + 2);
        const std::string line = raw.substr(at + 2, eol - at - 2);
        if (ascii_lower(line).starts_with(ascii_lower(std::string(name)) + ":")) return line;
    }
    return {};
}

using test::file_field;
using test::header;
using test::text_field;

struct Kind {
    const char* label;
    std::function<void(Request&)> setup;
};

class CurlWire : public test::CurlShellTest {
protected:
    void SetUp() override {
        CurlShellTest::SetUp();
        set_variable("user", "alice");
    }

    // The bytes of the program's send and of the command run by `shell`, as they arrived.
    void expect_same_bytes(Request& r, const char* shell) {
        const std::string command = build_request_curl_command(r, context());
        ASSERT_EQ(command.find('#'), std::string::npos) << command;  // nothing left out
        const std::size_t before = server_.requests().size();
        send_request(r, context());
        ASSERT_TRUE(http_wait_for_request(r, std::chrono::seconds(15)));
        {
            HttpLock lock = http_lock();
            ASSERT_EQ(r.status, RequestStatus::Success) << r.response.data;
        }
        const auto ran = run_shell(shell, command);
        ASSERT_EQ(ran.exit_code, 0) << shell << ": " << ran.err << "\n" << command.substr(0, 2000);
        const std::vector<std::string> seen = server_.requests();
        ASSERT_EQ(seen.size(), before + 2);
        const std::string sent = test::with_fixed_boundary(seen[before]);
        const std::string pasted = test::with_fixed_boundary(seen[before + 1]);
        EXPECT_EQ(head_of(pasted), head_of(sent)) << shell << " ran:\n" << command.substr(0, 2000);
        const std::string sent_body = body_of(sent);
        const std::string pasted_body = body_of(pasted);
        EXPECT_TRUE(pasted_body == sent_body)
            << "bodies of " << pasted_body.size() << " and " << sent_body.size() << " bytes, "
            << shell << " ran:\n"
            << command.substr(0, 2000);
    }

    test::RawServer server_{[](int fd, const std::string&) {
        test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    }};
};

// A request as an import makes it (no header rows), with each body kind and each
// authorization: the command removes the curl tool's own User-Agent, and everything libcurl
// adds (Accept, Content-Length, Expect for a large body, Host) arrives from both alike.
TEST_F(CurlWire, EveryBodyKindUnderEveryAuthorizationArrivesTheSame) {
    const std::string small_file = (dir_ / "notes.txt").string();
    test::write_file(small_file, "line one\nline two\n");
    const std::string bin_file = (dir_ / "blob.bin").string();
    test::write_file(bin_file, std::string("\0\x01\xFF binary\r\n", 12));
    const std::string empty_file = (dir_ / "empty").string();
    test::write_file(empty_file, "");
    const std::string large_file = (dir_ / "large.bin").string();
    test::write_file(large_file, std::string(LARGE, 'L'));
    static Collection parent;
    parent.auth.type = AuthType::Basic;
    parent.auth.basic_username = "from";
    parent.auth.basic_password = "parent";

    const std::vector<Kind> bodies = {
        {"no body", [](Request&) {}},
        {"text",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Text;
             r.body.text = "plain text, it's {{user}}\n";
         }},
        {"JSON",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::JSON;
             r.body.text = "{\"a\": \"caf\xC3\xA9\"}";
         }},
        {"XML",
         [](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::XML;
             r.body.text = "<a b='1'/>";
         }},
        {"HTML",
         [](Request& r) {
             r.method = HttpMethod::Patch;
             r.body.type = BodyType::HTML;
             r.body.text = "<p>hi</p>";
         }},
        {"empty JSON", [](Request& r) { r.body.type = BodyType::JSON; }},
        {"URL-encoded",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             r.body.structured = {text_field("a b", "c&d"), text_field("who", "{{user}}")};
         }},
        {"multipart, text and file fields",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Form;
             r.body.structured = {text_field("plain", "value"),
                                  text_field("typed", "{\"x\": 1}", "application/json"),
                                  file_field("notes", {small_file}),
                                  file_field("blob", {bin_file}, "application/x-blob")};
         }},
        {"binary file",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::File;
             r.body.binary_path = bin_file;
         }},
        {"empty file",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::File;
             r.body.binary_path = empty_file;
         }},
        {"HEAD with a file body",
         [&](Request& r) {
             r.method = HttpMethod::Head;
             r.body.type = BodyType::File;
             r.body.binary_path = bin_file;
         }},
        {"HEAD with a JSON body",
         [](Request& r) {
             r.method = HttpMethod::Head;
             r.body.type = BodyType::JSON;
             r.body.text = "{}";
         }},
        {"HEAD with a multipart body",
         [&](Request& r) {
             r.method = HttpMethod::Head;
             r.body.type = BodyType::Form;
             r.body.structured = {text_field("plain", "value"), file_field("notes", {small_file})};
         }},
        {"file body without a file",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::File;
         }},
    };
    // Over 1 MiB, where libcurl asks for the server's leave (Expect) before every kind of body.
    const std::vector<Kind> large_bodies = {
        {"large JSON",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::JSON;
             r.body.text = "[\"" + std::string(LARGE, 'j') + "\"]";
         }},
        {"large URL-encoded",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             r.body.structured = {text_field("big", std::string(LARGE, 'u'))};
         }},
        {"multipart with a large file",
         [&](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Form;
             r.body.structured = {text_field("plain", "value"), file_field("large", {large_file})};
         }},
        {"large binary file",
         [&](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::File;
             r.body.binary_path = large_file;
         }},
    };
    const std::vector<Kind> auths = {
        {"no authorization", [](Request& r) { r.auth.type = AuthType::NoAuth; }},
        {"inherited nothing", [](Request& r) { r.auth.type = AuthType::InheritFromParent; }},
        {"inherited basic",
         [](Request& r) {
             r.auth.type = AuthType::InheritFromParent;
             r.collection = &parent;
         }},
        {"basic",
         [](Request& r) {
             r.auth.type = AuthType::Basic;
             r.auth.basic_username = "{{user}}";
             r.auth.basic_password = "p'w";
         }},
        {"token",
         [](Request& r) {
             r.auth.type = AuthType::Token;
             r.auth.bearer_token = "t0k";
         }},
        {"API key in a header",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "k";
         }},
        {"API key in the query",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "key";
             r.auth.api_key_value = "k";
             r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
         }},
    };
    const auto run = [&](const Kind& body, const Kind& auth) {
        SCOPED_TRACE(fmt::format("{}, {}", body.label, auth.label));
        Request r;
        r.url = server_.base() + "/wire";
        body.setup(r);
        auth.setup(r);
        expect_same_bytes(r, "sh");
    };
    for (const Kind& body : bodies) {
        for (const Kind& auth : auths) run(body, auth);
    }
    for (const Kind& body : large_bodies) {
        run(body, auths[0]);
        run(body, auths[4]);
    }
}

// Header rows that name the headers libcurl or the curl tool would add themselves: a row sends
// its value, an empty value removes the header, a disabled row is as no row, in either case of
// its name; and a row with a value libcurl must not decode (Accept-Encoding) goes out as typed.
TEST_F(CurlWire, RowsNamingTheToolsOwnHeadersArriveTheSame) {
    const std::vector<Kind> rows = {
        {"a new request's rows",
         [](Request& r) {
             r.headers = {header("User-Agent", "tallowfern/" TF_VERSION_TEXT),
                          header("Accept", "*/*")};
         }},
        {"own User-Agent in lower case",
         [](Request& r) { r.headers = {header("user-agent", "mine/1")}; }},
        {"User-Agent with an empty value",
         [](Request& r) { r.headers = {header("User-Agent", "")}; }},
        {"disabled User-Agent and Accept",
         [](Request& r) {
             r.headers = {header("User-Agent", "off/1", true), header("Accept", "x/y", true)};
         }},
        {"Accept with an empty value", [](Request& r) { r.headers = {header("Accept", "")}; }},
        {"Expect, Connection, Host and Accept-Encoding rows",
         [](Request& r) {
             r.headers = {header("Expect", ""), header("Connection", "close"),
                          header("Host", "example.test"), header("Accept-Encoding", "gzip")};
         }},
        {"User-Agent from a variable",
         [](Request& r) { r.headers = {header("{{name}}", "from/var")}; }},
    };
    EnvironmentVariableField name;
    name.variable = "name";
    name.value = "User-Agent";
    env_.variables.push_back(name);
    for (const Kind& row : rows) {
        for (const bool large : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {} body", row.label, large ? "large" : "small"));
            Request r;
            r.auth.type = AuthType::NoAuth;
            r.url = server_.base() + "/rows";
            r.method = HttpMethod::Post;
            r.body.type = BodyType::JSON;
            r.body.text = large ? std::string(LARGE, 'j') : "{}";
            row.setup(r);
            expect_same_bytes(r, "sh");
            if (!large) expect_same_bytes(r, "bash");
        }
    }
}

// The imported request of the fault: no User-Agent row, so the program sends none, and
// neither does the command.
TEST_F(CurlWire, NoUserAgentRowSendsNoUserAgent) {
    Request r;
    r.auth.type = AuthType::NoAuth;
    r.url = server_.base() + "/imported";
    expect_same_bytes(r, "sh");
    const std::vector<std::string> seen = server_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(line_named(seen[0], "user-agent"), "");
    EXPECT_EQ(line_named(seen[1], "user-agent"), "") << head_of(seen[1]);
    EXPECT_EQ(line_named(seen[1], "accept"), "Accept: */*");
}

std::string request_line(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

// A variable whose value holds a query or a fragment: the query arrives, after an API key put
// in the query and before the rows, each piece as a row typed with it would arrive; no
// fragment arrives; and the command pasted into a shell asks for the same target.
TEST_F(CurlWire, AQueryInAVariablesValueArrivesFromBoth) {
    const std::string base = server_.base();
    const auto variable = [&](const char* name, std::string value) {
        EnvironmentVariableField v;
        v.variable = name;
        v.value = std::move(value);
        env_.variables.push_back(v);
    };
    variable("base", base);
    variable("url", base + "/p?x=1");
    variable("api", base + "/api?x=1");
    variable("frag", base + "/p#top");
    variable("both", base + "/p?x=1&y=a b#top?z=2");
    variable("pieces", base + "/p?k=1&k=2&flag&=skip&&e=%2F&amp=a%26b&plus=1+2");
    variable("query", "?x=1");
    variable("later", base + "/p#a?x=1");
    variable("nested", base + "/p?u={{user}}");
    variable("held", base + "/v1/:id");
    variable("held_only", base + "/v1/:id?q=:id");
    variable("bare", base + "/p?");
    struct Case {
        const char* url;
        std::vector<QueryParam> rows;
        std::string target;
        bool api_key_in_query = false;
        const char* path_param = nullptr;
    };
    const auto row = [](const char* k, const char* v, bool disabled = false) {
        QueryParam q;
        q.key = k;
        q.value = v;
        q.disabled = disabled;
        return q;
    };
    const std::vector<Case> cases = {
        {"{{url}}", {}, "/p?x=1"},
        {"  {{url}}  ", {row("a", "2")}, "/p?x=1&a=2"},
        // The typed query is the rows' (the editor keeps them in step): it comes after the value's.
        {"{{url}}?a={{user}}", {row("a", "{{user}}")}, "/p?x=1&a=alice"},
        {"{{url}}#here", {}, "/p?x=1"},
        {"{{url}}", {row("off", "1", true)}, "/p?x=1"},
        // What follows the value belongs to its query.
        {"{{api}}/items", {}, "/api?x=1%2Fitems"},
        {"{{base}}/p{{query}}", {row("r", "")}, "/p?x=1&r"},
        {"{{frag}}", {}, "/p"},
        {"{{frag}}/more", {row("r", "1")}, "/p?r=1"},
        {"{{both}}", {}, "/p?x=1&y=a%20b"},
        {"{{later}}", {}, "/p"},
        {"{{pieces}}", {}, "/p?k=1&k=2&flag&e=%2F&amp=a%26b&plus=1%2B2"},
        // A value is not read for variables again.
        {"{{nested}}", {}, "/p?u=%7B%7Buser%7D%7D"},
        {"{{bare}}", {}, "/p"},
        // The API key goes first and replaces a piece of its name, as it replaces a row.
        {"{{url}}", {row("x", "3"), row("b", "4")}, "/p?x=k&b=4", true},
        // A path parameter named in the typed URL fills its name in the value too; a name
        // only the value holds is not one, and a query is never filled in.
        {"{{held}}/:id", {}, "/v1/7/7", false, "id"},
        {"{{held_only}}", {}, "/v1/:id?q=%3Aid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Request r;
        r.auth.type = AuthType::NoAuth;
        if (c.api_key_in_query) {
            r.auth.type = AuthType::ApiKey;
            r.auth.api_key_key = "x";
            r.auth.api_key_value = "k";
            r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
        }
        r.url = c.url;
        r.query_params = c.rows;
        parse_path_params_from_url(r);
        if (c.path_param) r.path_params[c.path_param].value = "7";
        const std::size_t before = server_.requests().size();
        expect_same_bytes(r, "sh");
        const std::vector<std::string> seen = server_.requests();
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(request_line(seen[before]), "GET " + c.target + " HTTP/1.1");
        EXPECT_EQ(request_line(seen[before + 1]), "GET " + c.target + " HTTP/1.1");
    }
}

}  // namespace
}  // namespace tf::curl_wire

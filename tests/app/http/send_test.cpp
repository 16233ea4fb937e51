/*
 * Checks how a request becomes what goes out: its final URL, its header lines and its URL-encoded
 * body, and the refusal of a request whose headers or form fields would break the format. The
 * tests build a Request in memory, resolve {{name}} variables against the fixture's environment
 * and compare whole outputs, so spacing and order count. The refusal test also calls send_request
 * to see that the request is left as it was. The last test goes from query rows to URL and back
 * without an environment.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/http/send.h"
#include "app/model/url.h"

namespace tf {
namespace {

// GoogleTest builds a new fixture for each test, so the variable that the line-break test adds to
// env_ is not seen by the others.
class SendBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.id.value = 5;
        // Only the first element spells out std::pair: its deduction turns both literals into
        // const char*, and the bare braces after it convert to that same type.
        for (auto [k, v] : {std::pair{"base", "http://h"},
                            {"q", "x y"},
                            {"u", "alice"},
                            {"withq", "http://h/p?x=1&=e&y=a b#f?z=2"},
                            {"hash", "http://h/p#f?z=1"}}) {
            EnvironmentVariableField f;
            f.variable = k;
            f.value = v;
            env_.variables.push_back(f);
        }
    }
    Environment env_;
};

QueryParam row(const char* k, const char* v, bool disabled = false) {
    QueryParam q;
    q.key = k;
    q.value = v;
    q.disabled = disabled;
    return q;
}

struct UrlCase {
    const char* url;
    std::vector<std::pair<const char*, const char*>> params;
    std::vector<QueryParam> rows;
    const char* want;
};

// Path parameters replace whole names: ':user' does not eat the start of ':user_id', in either
// order. A name counts at the start of a path segment, so 'a:id' and the ':pw' of 'u:pw@h' stay,
// and an empty value leaves the name in place. A slash in a value is escaped, a/b giving a%2Fb, so
// that it cannot add a segment. A valid escape is kept and a stray percent sign is escaped:
// '%41%zz' becomes '%41%25zz'.
TEST_F(SendBuildTest, FinalUrlTable) {
    // In the first row the outer blanks and '#frag' go, and the row q takes the place of the typed
    // x=1. A disabled row adds no parameter but leaves a bare '?', while no rows at all leave
    // none. Rows without a name are dropped, and an empty value is written without '='. In the
    // value of withq, '=e' has no name and goes, 'y=a b' is escaped, and '?z=2' comes after '#',
    // so it belongs to the fragment and is no parameter.
    const UrlCase cases[] = {
        {"  h/a b/:id?x=1#frag  ", {{"id", "a/b"}}, {row("q", "x y")}, "h/a%20b/a%2Fb?q=x%20y"},
        {"h/p", {}, {row("a", "1", true)}, "h/p?"},
        {"h/p", {}, {}, "h/p"},
        {"http://host:8080/:user/:user_id",
         {{"user", "alice"}, {"user_id", "7"}},
         {},
         "http://host:8080/alice/7"},
        {"http://host:8080/:user_id/:user",
         {{"user", "alice"}, {"user_id", "7"}},
         {},
         "http://host:8080/7/alice"},
        // A value is inserted once and never scanned for names again.
        {"http://h/:user/:user_id",
         {{"user", ":user_id"}, {"user_id", "7"}},
         {},
         "http://h/:user_id/7"},
        {"http://u:pw@h:1/:pw", {{"pw", "x"}}, {}, "http://u:pw@h:1/x"},
        {"http://h/:id/:id", {{"id", ""}}, {}, "http://h/:id/:id"},
        {"http://h/a:id/:id", {{"id", "1"}}, {}, "http://h/a:id/1"},
        {"http://h/:u", {{"u", "{{u}}"}}, {}, "http://h/alice"},
        {"{{base}}/x y", {}, {}, "http://h/x%20y"},
        {"localhost:3000/a", {}, {}, "localhost:3000/a"},
        {"http://h", {}, {row("a", "")}, "http://h?a"},
        {"http://h/?#", {}, {}, "http://h/"},
        {"http://h/p",
         {},
         {row(" k ", "{{q}}"), row("", "v"), row("e", "")},
         "http://h/p?k=x%20y&e"},
        {"http://h/p", {}, {row("a&b", "c=d")}, "http://h/p?a%26b=c%3Dd"},
        {"http://h/\xC3\xA9%41%zz", {}, {}, "http://h/%C3%A9%41%25zz"},
        // A query a value brings goes before the rows; no fragment goes.
        {"{{withq}}#typed", {}, {row("a", "{{u}}")}, "http://h/p?x=1&y=a%20b&a=alice"},
        {"{{hash}}", {}, {row("a", "1")}, "http://h/p?a=1"},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        for (auto [name, value] : c.params) r.path_params[name].value = value;
        r.query_params = c.rows;
        EXPECT_EQ(build_final_request_url(r, Authorization{}, &env_), c.want) << c.url;
    }
}

// The key goes ahead of the query rows and follows the same rules, so an empty value leaves just
// the name. One Request and one Authorization are changed step by step: the row K=1 set for the
// third check still counts in the last two.
TEST_F(SendBuildTest, ApiKeyInTheQuery) {
    Authorization a;
    a.type = AuthType::ApiKey;
    a.api_key_add_to = ApiKeyAddTo::QueryParam;
    a.api_key_key = "k";
    a.api_key_value = "v";
    Request r;
    r.url = "http://h/p";
    EXPECT_EQ(build_final_request_url(r, a, &env_), "http://h/p?k=v");
    // A row with the key's own name gives way to it. The match regards case, so the K set next
    // stays beside k.
    r.query_params = {row("k", "1")};
    EXPECT_EQ(build_final_request_url(r, a, &env_), "http://h/p?k=v");
    r.query_params = {row("K", "1")};
    EXPECT_EQ(build_final_request_url(r, a, &env_), "http://h/p?k=v&K=1");
    a.api_key_value = "";
    a.api_key_key = "a b";
    EXPECT_EQ(build_final_request_url(r, a, &env_), "http://h/p?a%20b&K=1");
    a.api_key_add_to = ApiKeyAddTo::Header;
    EXPECT_EQ(build_final_request_url(r, a, &env_), "http://h/p?K=1");
}

RequestHeader header(const char* k, const char* v, bool disabled = false) {
    RequestHeader h;
    h.key = k;
    h.value = v;
    h.disabled = disabled;
    return h;
}

using Lines = std::vector<std::string>;

// The full list is compared, so the order is tested too: the user's rows, then the authorization,
// then the content type. Blanks around a value stay, and an empty value still yields a line, 'E:
// '.
TEST_F(SendBuildTest, HeaderLines) {
    Request r;
    r.headers = {header("Content-Type", "x"),
                 header("AUTHORIZATION", "x"),
                 header("X-U", "{{u}}"),
                 header("Off", "1", true),
                 header("", "v"),
                 header("  ", "blank"),
                 header("  X-Spaced\t ", " v "),
                 header("E", "")};
    Authorization none;
    // Names are trimmed and rows without one are left out: a name with blanks around it
    // would be a folded line joining the header before it.
    EXPECT_EQ(build_request_header_lines(r, none, &env_),
              (Lines{"Content-Type: x", "AUTHORIZATION: x", "X-U: alice", "X-Spaced:  v ", "E: "}));

    r.body.type = BodyType::File;  // no path: no Content-Type line at all
    // The type alone drops the user's Authorization row, whatever its case, though without a
    // username no such line takes its place. The File body does the same to the user's
    // Content-Type.
    Authorization basic;
    basic.type = AuthType::Basic;
    EXPECT_EQ(build_request_header_lines(r, basic, &env_),
              (Lines{"X-U: alice", "X-Spaced:  v ", "E: "}));

    // The password is left empty, so the text encoded is 'u:', whose Base64 form is dTo=.
    basic.basic_username = "u";
    r.body.type = BodyType::JSON;
    EXPECT_EQ(build_request_header_lines(r, basic, &env_),
              (Lines{"X-U: alice", "X-Spaced:  v ",
                     "E: ", "Authorization: Basic dTo=", "Content-Type: application/json"}));

    Authorization token;
    token.type = AuthType::Token;
    token.bearer_token = "tok";
    r.headers = {header("Authorization", "old")};
    r.body.type = BodyType::None;
    EXPECT_EQ(build_request_header_lines(r, token, &env_), (Lines{"Authorization: Bearer tok"}));
    token.bearer_prefix = "Token";
    EXPECT_EQ(build_request_header_lines(r, token, &env_), (Lines{"Authorization: Token tok"}));

    Authorization key;
    key.type = AuthType::ApiKey;
    key.api_key_key = "X-Key";
    key.api_key_value = "v";
    // Header names are matched without regard to case, so x-key gives way to X-Key. Authorization
    // is an ordinary row for an API key and stays.
    r.headers = {header("x-key", "1"), header("Authorization", "a")};
    EXPECT_EQ(build_request_header_lines(r, key, &env_), (Lines{"Authorization: a", "X-Key: v"}));
    key.api_key_key = "";
    r.headers = {header("", "1"), header("b", "2")};
    EXPECT_EQ(build_request_header_lines(r, key, &env_), (Lines{"b: 2"}));
}

// A line break in a header would put further headers on the wire, one in the content type of a
// multipart field further part headers into the body, and a NUL in a field's name, type or
// file path would cut it short: whichever way it comes in (a row, a variable, the
// authorization), the request is refused with the header's or field's name.
TEST_F(SendBuildTest, LineBreaksInHeadersRefuseTheSend) {
    EnvironmentVariableField nl;
    nl.variable = "nl";
    nl.value = "v\nX-Injected: x";
    env_.variables.push_back(nl);
    struct Case {
        const char* label;
        std::function<void(Request&)> setup;
        const char* refusal;  // nullptr: none
    };
    // A break or NUL inside a name is shown as a space in the refusal, 'X\nY' giving 'X Y', so the
    // message stays on one line.
    const Case cases[] = {
        {"row value", [](Request& r) { r.headers = {header("X-A", "v1\r\nX-Injected: x")}; },
         "Header \"X-A\" contains a line break"},
        {"variable", [](Request& r) { r.headers = {header("X-Var", "{{nl}}")}; },
         "Header \"X-Var\" contains a line break"},
        {"name", [](Request& r) { r.headers = {header("X\nY", "1")}; },
         "Header \"X Y\" contains a line break"},
        {"breaks around a name are blanks",
         [](Request& r) { r.headers = {header("\r\nX-Ok\n", "1")}; }, nullptr},
        {"disabled row", [](Request& r) { r.headers = {header("X-A", "a\nb", true)}; }, nullptr},
        {"token",
         [](Request& r) {
             // The token as typed has no break; it appears once {{nl}} is expanded, so the check
             // must look at resolved text.
             r.auth.type = AuthType::Token;
             r.auth.bearer_token = "t{{nl}}";
         },
         "Header \"Authorization\" contains a line break"},
        {"API key",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "a\rb";
         },
         "Header \"X-Key\" contains a line break"},
        {"multipart content type",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField plain;
             plain.key = "a";
             plain.value = "1";
             FormField typed;
             typed.key = " b ";
             typed.value = "2";
             typed.content_type = "text/plain{{nl}}";
             r.body.structured = {plain, typed};
         },
         "Content type of form field \"b\" contains a line break"},
        {"multipart file content type",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField file;
             file.key = "f";
             file.is_file = true;
             file.file_paths = {"/nonexistent/x.txt"};
             file.content_type = "x/y\r\n\r\nsmuggled";
             r.body.structured = {file};
         },
         "Content type of form field \"f\" contains a line break"},
        {"NUL in a multipart name",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField f;
             // The length is given because construction from a plain literal would stop at the NUL
             // and leave 'na'.
             f.key = std::string("na\0me", 5);
             f.value = "1";
             r.body.structured = {f};
         },
         "Form field \"na me\" contains a NUL character"},
        {"NUL in a multipart content type",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField f;
             f.key = "t";
             f.value = "1";
             f.content_type = std::string("text/plain\0x", 12);
             r.body.structured = {f};
         },
         "Form field \"t\" contains a NUL character"},
        {"NUL in a multipart file path",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField file;
             file.key = "f";
             file.is_file = true;
             // Cut at the NUL, this would name /etc/hostname: 13 characters, the NUL and 4 more
             // make 18.
             file.file_paths = {std::string("/etc/hostname\0.txt", 18)};
             r.body.structured = {file};
         },
         "Form field \"f\" contains a NUL character"},
        {"NUL in a multipart text value is content",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField f;
             f.key = "v";
             f.value = std::string("a\0b", 3);
             r.body.structured = {f};
         },
         nullptr},
        {"disabled multipart row",
         [](Request& r) {
             r.body.type = BodyType::Form;
             FormField off;
             off.key = "a";
             off.content_type = "a\nb";
             off.disabled = true;
             r.body.structured = {off};
         },
         nullptr},
        {"content type of a URL-encoded row goes nowhere",
         [](Request& r) {
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             FormField row;
             row.key = "a";
             row.content_type = "a\nb";
             r.body.structured = {row};
         },
         nullptr},
        {"line breaks in a body are content",
         [](Request& r) {
             r.body.type = BodyType::Text;
             r.body.text = "a\r\nb";
         },
         nullptr},
    };
    for (const Case& c : cases) {
        Request r;
        r.auth.type = AuthType::NoAuth;
        r.url = "http://127.0.0.1:9/x";
        c.setup(r);
        const std::optional<std::string> refusal = request_send_refusal(r, &env_);
        // Accepted cases stop here, so none of them is handed to send_request and no connection is
        // tried.
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << c.label << ": " << refusal.value_or("");
            continue;
        }
        EXPECT_EQ(refusal.value_or(""), c.refusal) << c.label;
        // Nothing is started or changed.
        std::string said;
        Config config;
        // send_request has to refuse on its own and give the same text through its last argument.
        // The checks after it see that the status is still Initial and no transfer exists.
        EXPECT_FALSE(send_request(r, {config, &env_, nullptr}, &said)) << c.label;
        EXPECT_EQ(said, c.refusal) << c.label;
        EXPECT_EQ(r.status, RequestStatus::Initial) << c.label;
        EXPECT_FALSE(r.transfer) << c.label;
    }
}

TEST_F(SendBuildTest, ContentTypeLinePerBodyType) {
    const std::pair<BodyType, const char*> cases[] = {
        {BodyType::Text, "Content-Type: text/plain"},
        {BodyType::JSON, "Content-Type: application/json"},
        {BodyType::HTML, "Content-Type: text/html"},
        {BodyType::XML, "Content-Type: text/xml"},
        {BodyType::Form, "Content-Type: multipart/form-data"},
        {BodyType::X_WWW_Form_Urlencoded, "Content-Type: application/x-www-form-urlencoded"},
    };
    for (auto [type, line] : cases) {
        Request r;
        r.body.type = type;
        EXPECT_EQ(build_request_header_lines(r, Authorization{}, &env_), (Lines{line}));
    }
    Request r;
    r.body.type = BodyType::File;
    // The path makes the difference: the File body without one in HeaderLines gets no content
    // type.
    r.body.binary_path = "/x";
    EXPECT_EQ(build_request_header_lines(r, Authorization{}, &env_),
              (Lines{"Content-Type: application/octet-stream"}));
}

// An empty value keeps its '=' here, as in 'c=', unlike in the query of a URL. Rows without a name
// after trimming are left out, value and all, and a space becomes %20, not a plus sign.
TEST_F(SendBuildTest, UrlEncodedBody) {
    Request r;
    auto field = [](const char* k, const char* v, bool disabled = false) {
        FormField f;
        f.key = k;
        f.value = v;
        f.disabled = disabled;
        return f;
    };
    r.body.structured = {field("a", "1", true), field("b", "2"), field("c", "")};
    EXPECT_EQ(build_urlencoded_body(r, &env_), "b=2&c=");
    r.body.structured = {field("a b", "x&y"), field("", "orphan"), field(" ", ""),
                         field(" v\t", "{{q}}")};
    EXPECT_EQ(build_urlencoded_body(r, &env_), "a%20b=x%26y&v=x%20y");
    r.body.structured.clear();
    EXPECT_EQ(build_urlencoded_body(r, &env_), "");
}

std::vector<std::string> describe(const std::vector<QueryParam>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back((r.disabled ? "!" : "") + r.key + "=" + r.value);
    return out;
}

// The rows a user typed keep their number and order when the URL is read back, and the URL
// that goes out is the same before and after.
TEST(QueryRowsIntoUrl, RowsSurviveAUrlEditAndSendTheSameBytes) {
    Request r;
    r.url = "http://127.0.0.1/p";
    // The & and # in values and the = in a name would change how the URL is split if written
    // unescaped.
    r.query_params = {row("v", "a&b"), row("off", "1", true), row("k=x", "c#d"), row("e", "")};
    const std::string sent_before = build_final_request_url(r, Authorization{}, nullptr);
    update_url_from_query_params(r);
    // This has to be an ASSERT: the insert below relies on finding a '?' and would throw on npos.
    // The disabled row is not written to the URL.
    ASSERT_EQ(r.url, "http://127.0.0.1/p?v=a%26b&k%3Dx=c%23d&e");

    r.url.insert(r.url.find('?'), "/more");  // the user edits the path
    // The URL holds three parameters but four rows come back: the disabled one has to be kept from
    // the old list, at its old place.
    update_query_rows_from_url(r);
    // The rows read as they were typed, not with the escapes the URL needed.
    EXPECT_EQ(describe(r.query_params),
              (std::vector<std::string>{"v=a&b", "!off=1", "k=x=c#d", "e="}));
    const std::string sent_after = build_final_request_url(r, Authorization{}, nullptr);
    EXPECT_EQ(sent_before, "http://127.0.0.1/p?v=a%26b&k%3Dx=c%23d&e");
    EXPECT_EQ(sent_after, "http://127.0.0.1/p/more?v=a%26b&k%3Dx=c%23d&e");
}

}  // namespace
}  // namespace tf

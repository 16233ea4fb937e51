// The cURL command text, exactly, for a table of requests.
#include <gtest/gtest.h>

#include <functional>

#include "app/http/cookies.h"
#include "app/http/curl_command.h"
#include "tests/support/process.h"

namespace tf {
namespace {

// Each test fills a Request, hands it with context() to build_request_curl_command and checks the
// returned text, mostly as one whole string, so the order of options and the quoting are pinned
// too. The fixture's settings, environment and cookie jar are read again at every context() call,
// which lets a test change them between two builds. Text that starts with "# " is a note or a
// refusal rather than part of the command. Only strings are compared here: no shell runs and
// nothing is sent.
class CurlCommandText : public ::testing::Test {
protected:
    void SetUp() override {
        // With zero no --max-time is written, so the expected strings in the table can leave it
        // out.
        config_.timeout_ms = 0;
        env_.id = ulid_generate();
        // The value of "evil" holds a command substitution, backticks and a single quote, the one
        // character that ends a single-quoted shell word. The value of "eq" brings a '=' into a
        // field name only once it is expanded.
        env_.variables.assign({{1, "host", "h.test", false},
                               {2, "name", "X-Var", false},
                               {3, "evil", "$(touch /tmp/x)'`id`", false},
                               {4, "eq", "a=b", false}});
    }
    // Points into the fixture, so the result must not outlive the test. The jar pointer is null
    // until a test creates a jar.
    SendContext context() const { return {config_, &env_, jar_.get()}; }

    Config config_;
    Environment env_;
    std::shared_ptr<CookieJar> jar_;
};

struct TextCase {
    const char* name;
    std::function<void(Request&)> setup;
    const char* expected;
};

// NoAuth is set outright, so an Authorization header in the expected text can come only from what
// a case sets itself.
Request make_request(HttpMethod method, const char* url) {
    Request r;
    r.method = method;
    r.url = url;
    r.auth.type = AuthType::NoAuth;
    return r;
}

// An empty type decides which curl option is expected: the field then goes out with --form-string,
// while a typed one needs --form.
FormField text_field(const char* key, const char* value, const char* type = "") {
    FormField f;
    f.key = key;
    f.value = value;
    f.content_type = type;
    return f;
}

// One field may hold several paths. Each path that is not empty becomes a --form argument of its
// own under the same key.
FormField file_field(const char* key, std::vector<std::string> paths, const char* type = "") {
    FormField f;
    f.key = key;
    f.is_file = true;
    f.file_paths = std::move(paths);
    f.content_type = type;
    return f;
}

TEST_F(CurlCommandText, Table) {
    const TextCase cases[] = {
        {"plain GET", [](Request&) {},
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p'"},
        {"a User-Agent row of its own, in any case, is sent instead of curl's",
         [](Request& r) {
             // A row with this name in any case suppresses the bare 'User-Agent:' argument, which
             // would otherwise tell curl to drop its own header.
             r.headers = {{1, "user-agent", "x/1", false}, {2, "Accept", "*/*", false}};
         },
         "curl --request 'GET' --header 'user-agent: x/1' --header 'Accept: */*' "
         "--url 'http://h/p'"},
        {"a disabled User-Agent row is as none: curl's is removed",
         [](Request& r) {
             r.headers = {{1, "User-Agent", "x/1", true}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p'"},
        {"quote in header value",
         [](Request& r) {
             // A single quote cannot be escaped inside single quotes, so the word is closed, the
             // quote is written as "'" and the word is opened again: it's becomes 'it'"'"'s'.
             r.headers = {{1, "X-Note", "it's", false}};
         },
         "curl --request 'GET' --header 'X-Note: it'\"'\"'s' --header 'User-Agent:' --url "
         "'http://h/p'"},
        {"names trimmed, blank and disabled rows left out",
         [](Request& r) {
             // Only names are trimmed. The value " spaced " keeps its blanks, hence two spaces
             // after "X-Keep:", one from the separator and one from the value.
             r.headers = {{1, " X-A ", "v", false},
                          {2, "  ", "blank", false},
                          {3, "X-Off", "1", true},
                          {4, "X-Keep", " spaced ", false}};
         },
         "curl --request 'GET' --header 'X-A: v' --header 'X-Keep:  spaced ' --header "
         "'User-Agent:' --url 'http://h/p'"},
        {"variables and hostile values stay quoted",
         [](Request& r) {
             r.url = "http://{{host}}/p";
             // Name and value are both expanded before quoting. The $(...) and the backticks then
             // stand inside single quotes, where a shell runs nothing, and only the quote between
             // them is spliced.
             r.headers = {{1, "{{name}}", "{{evil}}", false}};
         },
         "curl --request 'GET' --header 'X-Var: $(touch /tmp/x)'\"'\"'`id`' "
         "--header 'User-Agent:' --url 'http://h.test/p'"},
        {"non-ASCII body kept as bytes",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Text;
             // The bytes and the newline stand raw between the quotes, with no escapes, as single
             // quotes carry them unchanged.
             r.body.text = "caf\xC3\xA9\n\xD8\xB9";
         },
         "curl --request 'POST' --header 'User-Agent:' --header 'Content-Type: text/plain' "
         "--data-raw 'caf\xC3\xA9\n\xD8\xB9' --url 'http://h/p'"},
        {"body starting with @ is data, not a file",
         [](Request& r) {
             r.method = HttpMethod::Put;
             r.body.type = BodyType::JSON;
             // --data-raw is what makes this hold: with --data or --data-binary curl would read
             // the named file and send its content.
             r.body.text = "@/etc/passwd";
         },
         "curl --request 'PUT' --header 'User-Agent:' --header 'Content-Type: application/json' "
         "--data-raw '@/etc/passwd' --url 'http://h/p'"},
        {"empty XML body", [](Request& r) { r.body.type = BodyType::XML; },
         "curl --request 'GET' --header 'User-Agent:' --header 'Content-Type: text/xml' --data-raw "
         "'' --url 'http://h/p'"},
        {"HTML body drops a Content-Type row",
         [](Request& r) {
             // The typed row is matched without regard to case and gives way to the type that
             // belongs to the body kind. The method stays GET, so --request must be written, as
             // curl would turn a request with data into a POST.
             r.body.type = BodyType::HTML;
             r.body.text = "<p>";
             r.headers = {{1, "content-TYPE", "x", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --header 'Content-Type: text/html' "
         "--data-raw '<p>' "
         "--url 'http://h/p'"},
        {"HEAD asks for no body",
         [](Request& r) {
             // --head takes the place of --request, and no data option is written, yet the
             // Content-Type of the body kind stays.
             r.method = HttpMethod::Head;
             r.body.type = BodyType::JSON;
             r.body.text = "{}";
         },
         "curl --head --header 'User-Agent:' --header 'Content-Type: application/json' --url "
         "'http://h/p'"},
        {"multipart with hostile names, values and paths",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::Form;
             // This row must vanish: curl writes the multipart Content-Type itself, since it has
             // to name the boundary curl picks.
             r.headers = {{1, "Content-Type", "text/plain", false}};
             // --form-string takes a leading '@' or '<' literally. --form does not, so there the
             // value is put in double quotes, with '"' and '\' escaped. A type with parameters
             // goes into headers="..." instead of ;type=, so its ';' cannot start another curl
             // option. Fields 5 and 6, counted from 1, have a '=' in their names after expansion;
             // curl would split there, so each becomes a note above the command. The path "-"
             // becomes "./-", because curl reads standard input for a bare "-".
             r.body.structured = {
                 text_field("plain", "@secret.txt"),
                 text_field("typed", "<in \"q\" \\ ;,", "text/plain"),
                 text_field("with params", "v", "text/plain; charset=utf-8"),
                 text_field("smuggle", "v", "text/plain;headers=@/etc/passwd"),
                 text_field(" a=@/home/u/.ssh/id_rsa ", "x"),
                 text_field("{{eq}}", "x"),
                 file_field("f", {"a,b;c.txt", "", "q\"\\.bin"}, "image/png"),
                 file_field("stdin", {"-"}),
             };
             // A disabled row and a row with a blank name are dropped silently, unlike the names
             // with '=' that leave a note.
             r.body.structured.push_back(text_field("off", "x"));
             r.body.structured.back().disabled = true;
             r.body.structured.push_back(text_field("  ", "blank"));
         },
         "# Form field 5 was left out: curl cannot send a field name holding '='.\n"
         "# Form field 6 was left out: curl cannot send a field name holding '='.\n"
         "curl --request 'POST' --header 'User-Agent:' --form-string 'plain=@secret.txt' "
         "--form 'typed=\"<in \\\"q\\\" \\\\ ;,\";type=text/plain' "
         "--form 'with params=\"v\";headers=\"Content-Type: text/plain; charset=utf-8\"' "
         "--form 'smuggle=\"v\";headers=\"Content-Type: text/plain;headers=@/etc/passwd\"' "
         "--form 'f=@\"a,b;c.txt\";type=image/png' --form 'f=@\"q\\\"\\\\.bin\";type=image/png' "
         "--form 'stdin=@\"./-\"' --url 'http://h/p'"},
        {"URL-encoded, all rows disabled",
         [](Request& r) {
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             r.body.structured = {text_field("a", "1")};
             // With no row left the body is still there, only empty: --data '' and its
             // Content-Type are both written.
             r.body.structured[0].disabled = true;
         },
         "curl --request 'GET' --header 'User-Agent:' "
         "--header 'Content-Type: application/x-www-form-urlencoded' "
         "--data '' --url 'http://h/p'"},
        {"URL-encoded pairs",
         [](Request& r) {
             r.body.type = BodyType::X_WWW_Form_Urlencoded;
             // The name is trimmed and then percent-encoded, so " @k " gives %40k and no '@' is
             // left at the start for --data to take as a file name. The row without a name is
             // skipped, while an empty value keeps its '=' as in "e=".
             r.body.structured = {text_field(" @k ", "v w&="), text_field("", "skipped"),
                                  text_field("e", "")};
         },
         "curl --request 'GET' --header 'User-Agent:' "
         "--header 'Content-Type: application/x-www-form-urlencoded' "
         "--data '%40k=v%20w%26%3D&e=' --url 'http://h/p'"},
        {"file body",
         [](Request& r) {
             r.method = HttpMethod::Post;
             r.body.type = BodyType::File;
             // The test does not create this file, and the Expect header is still expected.
             r.body.binary_path = "/tmp/it's.bin";
         },
         "curl --request 'POST' --header 'User-Agent:' "
         "--header 'Content-Type: application/octet-stream' --header 'Expect: 100-continue' "
         "--data-binary '@/tmp/it'\"'\"'s.bin' --url 'http://h/p'"},
        {"file body without a path",
         [](Request& r) {
             r.body.type = BodyType::File;
             // Without a path there is no body at all, and the typed Content-Type row goes as
             // well.
             r.headers = {{1, "Content-Type", "x", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p'"},
        {"header starting with @ is no header name: refused, as the send refuses it",
         [](Request& r) {
             // curl reads an argument of --header that starts with '@' as a file of headers. One
             // bad name refuses the whole command, so the valid X-A row is not written either.
             r.headers = {{1, "X-A", "1", false}, {2, "@/etc/hosts", "", false}};
         },
         "# Header name \"@/etc/hosts\" contains a character that is not allowed in header "
         "names"},
        {"basic auth drops an Authorization row",
         [](Request& r) {
             r.auth.type = AuthType::Basic;
             // The user name stays empty, so the encoded text is ":pw", which gives OnB3 in
             // Base64.
             r.auth.basic_password = "pw";
             r.headers = {{1, "AUTHORIZATION", "x", false}};
         },
         "curl --request 'GET' --header 'Authorization: Basic OnB3' --header 'User-Agent:' --url "
         "'http://h/p'"},
        {"basic auth with nothing set writes nothing",
         [](Request& r) {
             r.auth.type = AuthType::Basic;
             // The typed row is dropped even though Basic has nothing to put in its place. The
             // empty token below behaves the same way.
             r.headers = {{1, "Authorization", "x", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p'"},
        {"token with empty prefix",
         [](Request& r) {
             r.auth.type = AuthType::Token;
             // An empty prefix falls back to "Bearer", and the blanks around the token are
             // trimmed.
             r.auth.bearer_token = " t0k ";
         },
         "curl --request 'GET' --header 'Authorization: Bearer t0k' --header 'User-Agent:' "
         "--url 'http://h/p'"},
        {"token with prefix, empty token",
         [](Request& r) {
             r.auth.type = AuthType::Token;
             // A prefix alone is not sent: with no token there is no Authorization header.
             r.auth.bearer_prefix = "Token";
             r.headers = {{1, "Authorization", "x", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p'"},
        {"API key header replaces the row of its name",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "X-Key";
             r.auth.api_key_value = "v";
             // Header names match in any case, so "x-key" is replaced. The Authorization row
             // stays, because an API key claims only the header it names.
             r.headers = {{1, "x-key", "1", false}, {2, "Authorization", "kept", false}};
         },
         "curl --request 'GET' --header 'Authorization: kept' --header 'X-Key: v' "
         "--header 'User-Agent:' --url 'http://h/p'"},
        {"API key in the query",
         [](Request& r) {
             r.auth.type = AuthType::ApiKey;
             r.auth.api_key_key = "k";
             r.auth.api_key_value = "v";
             r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
             // Query names are matched by exact case: "k" is replaced by the key, which goes
             // first, and "K" is kept.
             r.query_params = {{1, "k", "1", false}, {2, "K", "1", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'http://h/p?k=v&K=1'"},
        {"inherited authorization from the collection",
         [](Request& r) {
             // The request keeps a pointer to the collection after this lambda returns, so the
             // collection must be static; a local one would be gone when the command is built.
             static Collection parent;
             parent.auth.type = AuthType::Token;
             parent.auth.bearer_token = "inherited";
             r.auth.type = AuthType::InheritFromParent;
             r.collection = &parent;
         },
         "curl --request 'GET' --header 'Authorization: Bearer inherited' "
         "--header 'User-Agent:' --url 'http://h/p'"},
        {"path parameters and query rows",
         [](Request& r) {
             // The outer blanks, the typed "?x=1" and the fragment do not reach the result; the
             // query comes from the rows alone. The '/' in the parameter's value becomes %2F, so
             // the value stays one path segment.
             r.url = "  h/a b/:id?x=1#frag  ";
             r.path_params["id"].value = "a/b";
             r.query_params = {{1, "q", "x y", false}};
         },
         "curl --request 'GET' --header 'User-Agent:' --url 'h/a%20b/a%2Fb?q=x%20y'"},
        {"braces in the host turn globbing off", [](Request& r) { r.url = "http://{a,b}.test/p"; },
         "curl --request 'GET' --header 'User-Agent:' --globoff --url 'http://{a,b}.test/p'"},
    };
    // Every case starts from a new request, so no setup leaks into the next. EXPECT_EQ lets the
    // remaining cases run after a mismatch.
    for (const auto& c : cases) {
        Request r = make_request(HttpMethod::Get, "http://h/p");
        c.setup(r);
        EXPECT_EQ(build_request_curl_command(r, context()), c.expected) << c.name;
    }
}

TEST_F(CurlCommandText, SettingsAndTimeOut) {
    Request r = make_request(HttpMethod::Post, "http://h/p");
    r.body.type = BodyType::JSON;
    r.body.text = "{}";
    r.headers = {{1, "Accept", "*/*", false}};
    config_.follow_redirects = true;
    // Milliseconds are written as seconds with three decimals, so 5000 becomes 5.000.
    config_.timeout_ms = 5000;
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --location --max-redirs '20' --max-time '5.000' --request 'POST' --header "
              "'Accept: */*' --header 'User-Agent:' "
              "--header 'Content-Type: application/json' --data-raw '{}' --url 'http://h/p'");

    // A new request drops the body and the header row, but config_ carries over, so --location is
    // still expected.
    r = make_request(HttpMethod::Get, "http://h/p");
    config_.disable_ssl_verification = true;
    config_.timeout_ms = 1500;
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --location --max-redirs '20' --insecure --max-time '1.500' --request 'GET' "
              "--header 'User-Agent:' --url 'http://h/p'");
    // The fraction must be padded: 42 ms is 0.042, where unpadded digits would read as 0.42
    // seconds.
    config_.timeout_ms = 42;
    EXPECT_NE(build_request_curl_command(r, context()).find("--max-time '0.042'"),
              std::string::npos);
    // A negative time-out counts as none, like zero.
    config_.timeout_ms = -5;
    EXPECT_EQ(build_request_curl_command(r, context()).find("--max-time"), std::string::npos);

    // After an event stream the command gets no time-out.
    config_.timeout_ms = 1500;
    // The builder looks at the response the request already holds. The type is recognized in spite
    // of its charset parameter, and since 1500 is set again above, only this header can explain
    // the missing option.
    r.response.headers = {{"content-type", "text/event-stream; charset=utf-8"}};
    EXPECT_EQ(build_request_curl_command(r, context()).find("--max-time"), std::string::npos);
}

TEST_F(CurlCommandText, JarCookiesReplaceACookieRow) {
    Request r = make_request(HttpMethod::Get, "http://h.test/api/x");
    r.headers = {{1, "Cookie", "a=1", false}};
    // An empty jar: the row is written as typed.
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --request 'GET' --header 'Cookie: a=1' --header 'User-Agent:' "
              "--url 'http://h.test/api/x'");

    // From here on context() passes a real jar; the build above ran with a null pointer.
    jar_ = cookie_jar_create(ulid_generate());
    ASSERT_NE(jar_, nullptr);
    CookieJar* jar = jar_.get();
    Cookie c;
    c.domain = "h.test";
    // The cookie's path covers /api/x but not /other, which is what tells the two builds below
    // apart.
    c.path = "/api";
    c.name = "sid";
    c.value = "it's";
    cookie_jar_rebuild(jar, {}, &c);
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --request 'GET' --header 'Cookie: sid=it'\"'\"'s' --header 'User-Agent:' "
              "--url 'http://h.test/api/x'");
    // No cookie for another path: the row stays.
    r.url = "http://h.test/other";
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --request 'GET' --header 'Cookie: a=1' --header 'User-Agent:' "
              "--url 'http://h.test/other'");
}

// A file body is uploaded, and libcurl asks for the server's leave before an upload that is
// not empty: the command asks for it too, where curl's --data-binary alone would not.
TEST_F(CurlCommandText, AFileBodyThatIsNotEmptyAsksLeaveToSend) {
    // The files must really exist, because the expected command depends on whether the file is
    // empty.
    test::ScratchDir dir;
    const std::string empty = (dir / "empty.bin").string();
    const std::string full = (dir / "full.bin").string();
    test::write_file(empty, "");
    test::write_file(full, "x");
    Request r = make_request(HttpMethod::Put, "http://h/p");
    r.body.type = BodyType::File;
    r.body.binary_path = full;
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --request 'PUT' --header 'User-Agent:' --header 'Content-Type: "
              "application/octet-stream' --header 'Expect: 100-continue' --data-binary '@" +
                  full + "' --url 'http://h/p'");
    // Only the path changes between the two builds, so the missing Expect header is due to the
    // file's size alone.
    r.body.binary_path = empty;
    EXPECT_EQ(build_request_curl_command(r, context()),
              "curl --request 'PUT' --header 'User-Agent:' --header 'Content-Type: "
              "application/octet-stream' --data-binary '@" +
                  empty + "' --url 'http://h/p'");
}

// A header that would carry a line break gives no command, only what the send says.
TEST_F(CurlCommandText, ALineBreakInAHeaderGivesTheRefusalInsteadOfACommand) {
    Request r = make_request(HttpMethod::Get, "http://h/p");
    // Sent as it is, this value would end its line and add a second header, X-Injected. The
    // refusal names the header but does not repeat its value.
    r.headers = {{1, "X-A", "v1\r\nX-Injected: x", false}};
    EXPECT_EQ(build_request_curl_command(r, context()), "# Header \"X-A\" contains a line break");
    // The typed token "{{nl}}" has no line break in it, so this passes only if the check runs
    // after variables are expanded. A lone "\n" is enough to be refused.
    env_.variables.push_back({5, "nl", "t\nX-Injected: x", false});
    r.headers.clear();
    r.auth.type = AuthType::Token;
    r.auth.bearer_token = "{{nl}}";
    EXPECT_EQ(build_request_curl_command(r, context()),
              "# Header \"Authorization\" contains a line break");
}

// So does a multipart field whose content type would carry a line break into its part headers.
TEST_F(CurlCommandText, ALineBreakInAFormFieldTypeGivesTheRefusalInsteadOfACommand) {
    Request r = make_request(HttpMethod::Post, "http://h/p");
    r.body.type = BodyType::Form;
    // The first field is valid, yet nothing of it is written: one bad field refuses the whole
    // command.
    r.body.structured = {text_field("a", "1"), text_field("b", "2", "text/plain\r\nX-Injected: x")};
    EXPECT_EQ(build_request_curl_command(r, context()),
              "# Content type of form field \"b\" contains a line break");
    // A NUL in a file path would send another file, and puts a raw NUL into the text.
    r.body.structured = {text_field("a", "1")};
    FormField file;
    file.key = "f";
    file.is_file = true;
    // The explicit length of 8 keeps the NUL and the 'y' after it; built from the literal alone,
    // the string would stop at "/tmp/x" and the check would have nothing to find.
    file.file_paths = {std::string("/tmp/x\0y", 8)};
    r.body.structured.push_back(file);
    EXPECT_EQ(build_request_curl_command(r, context()),
              "# Form field \"f\" contains a NUL character");
}

}  // namespace
}  // namespace tf

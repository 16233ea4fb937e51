/*
 * Tests the JSON form of stored records in both directions. The marshal functions are compared
 * with exact bytes, so member order, escapes and empty values are all fixed. Reading runs in two
 * steps, parse_record_json and then a typed reader such as get_request, whose tolerance for
 * missing or odd members is laid down in case tables. The last part covers the legacy objects with
 * integer ids, where repeated or negative ids get fresh ones and the collection tree is linked up
 * again.
 */
#include "app/model/record_json.h"

#include <gtest/gtest.h>

#include "app/model/hash.h"
#include "tests/support/logs.h"

namespace tf {
namespace {

using testing::LogCapture;

// Gives nearly every stored member a value other than its default, so that a forgotten or swapped
// one changes the bytes. Its expected text follows below, and the two have to be changed together.
Request sample_request(Collection* owner) {
    Request r;
    r.id = Ulid(1);
    r.name = "Get \"x\"";
    r.method = HttpMethod::Patch;
    r.url = "http://127.0.0.1/u/:id?q=1";
    r.body.type = BodyType::JSON;
    // The quotes must be escaped in the document, while the two bytes of U+00E9 are written as
    // they are.
    r.body.text = "{\"k\":\"\xC3\xA9\"}";
    FormField f;
    f.id = -5;
    f.key = "f";
    f.value = "v";
    f.file_paths = {"/tmp/a"};
    f.disabled = true;
    f.is_file = true;
    f.content_type = "text/plain";
    r.body.structured.push_back(f);
    r.body.binary_path = "/tmp/b";
    r.query_params.push_back({1, "q", "1", false});
    // ":id" starts at offset 19 of the URL and ends before 22, where the "?" stands.
    r.path_params["id"] = PathParam{{{19, 22}}, "7"};
    r.headers.push_back({2, "H", "a\tb", true});
    r.auth.type = AuthType::Basic;
    r.auth.basic_username = "u";
    r.auth.basic_password = "p";
    r.auth.api_key_add_to = ApiKeyAddTo::QueryParam;
    r.collection = owner;
    r.description = "d";
    return r;
}

// The body's binary_path is stored under the name "file", enumerations are stored as numbers
// except the method, which is text, and the owner appears only through its id.
constexpr std::string_view SAMPLE_REQUEST_JSON =
    R"({"id":"00000000000000000000000001","name":"Get \"x\"","method":"PATCH",)"
    R"("url":"http://127.0.0.1/u/:id?q=1","body":{"type":2,"text":"{\"k\":\")"
    "\xC3\xA9"
    R"(\"}","structured":[{"id":-5,"key":"f","value":"v","file_paths":["/tmp/a"],)"
    R"("disabled":true,"is_file":true,"content_type":"text/plain"}],"file":"/tmp/b"},)"
    R"("query_params":[{"id":1,"key":"q","value":"1","disabled":false}],)"
    R"("path_params":{"id":{"indices":[{"start":19,"end":22}],"value":"7"}},)"
    R"("headers":[{"id":2,"key":"H","value":"a\tb","disabled":true}],)"
    R"("auth":{"type":2,"basic_username":"u","basic_password":"p","bearer_token":"",)"
    R"("bearer_prefix":"","api_key_key":"","api_key_value":"","api_key_add_to":1},)"
    R"("collection_id":"00000000000000000000000002","description":"d"})";

TEST(RequestDocument, GoldenBytes) {
    Collection owner;
    // The owner needs an id because the document stores that instead of a pointer. Ulid(2) is
    // written as 26 characters, zeros with a final 2.
    owner.id = Ulid(2);
    EXPECT_EQ(marshal_request(sample_request(&owner)), SAMPLE_REQUEST_JSON);
}

TEST(RequestDocument, EmptyRequest) {
    Request r;
    r.body.text = "kept only in memory";  // a None body is written as null
    // Empty lists and maps are written out rather than dropped, and a request without a collection
    // gets null for collection_id, not a zero id.
    EXPECT_EQ(marshal_request(r),
              R"({"id":"00000000000000000000000000","name":"","method":"GET","url":"",)"
              R"("body":null,"query_params":[],"path_params":{},"headers":[],)"
              R"("auth":{"type":0,"basic_username":"","basic_password":"","bearer_token":"",)"
              R"("bearer_prefix":"","api_key_key":"","api_key_value":"","api_key_add_to":0},)"
              R"("collection_id":null,"description":""})");
}

TEST(RequestDocument, TwoPathParamsAndEmptyFormRow) {
    Request r;
    r.url = "/:b/:a";
    // b is inserted before a, yet the document lists a first: the parameters are written in name
    // order.
    r.path_params["b"] = PathParam{{{0, 2}}, "2"};
    r.path_params["a"] = PathParam{{{3, 5}}, "1"};
    r.body.type = BodyType::Form;
    r.body.structured.push_back(FormField{});
    const std::string doc = marshal_request(r);
    // Only the part of interest is searched for, so the test does not depend on the other members.
    // The ranges go out just as they are held in the request.
    EXPECT_NE(doc.find(R"("path_params":{"a":{"indices":[{"start":3,"end":5}],"value":"1"},)"
                       R"("b":{"indices":[{"start":0,"end":2}],"value":"2"}})"),
              std::string::npos)
        << doc;
    // A form row left empty is kept, with all seven members present.
    EXPECT_NE(doc.find(R"("body":{"type":5,"text":"","structured":[{"id":0,"key":"","value":"",)"
                       R"("file_paths":[],"disabled":false,"is_file":false,"content_type":""}],)"
                       R"("file":""})"),
              std::string::npos)
        << doc;
}

// Every escape rule of the stored documents, in one value.
constexpr std::string_view ESCAPES_RAW =
    "\xC3\xA9\xC2\xAD\x7F \xD0\x96 \xF0\x9F\x98\x80 \" \\ / \x01\b\f\r\n\t\xC2\xA0\xC2\xA1\xC4\x80";
constexpr std::string_view ESCAPES_JSON =
    "\xC3\xA9\\u00ad\\u007f \\u0416 \\ud83d\\ude00 \\\" \\\\ / "
    "\\u0001\\b\\f\\r\\n\\t\\u00a0\xC2\xA1\\u0100";

TEST(EnvironmentDocument, GoldenBytesWithEscapes) {
    Environment e;
    e.id = ulid_decode("01ARZ3NDEKTSV4RRFFQ69G5FAV");
    e.name = "Ws \xD0\x96";
    // Variable ids are signed, and a negative one must be written with its sign.
    e.variables.push_back({-3, "host", std::string(ESCAPES_RAW), false});
    e.variables.push_back({4, "", "", true});
    EXPECT_EQ(marshal_environment(e),
              std::string(R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"Ws \u0416","variables":[)"
                          R"({"id":-3,"variable":"host","value":")") +
                  std::string(ESCAPES_JSON) +
                  R"(","disabled":false},{"id":4,"variable":"","value":"","disabled":true}]})");
}

// The authorization stands alone here, in the same form and member order that requests and
// collections embed.
TEST(AuthorizationDocument, GoldenBytes) {
    Authorization a;
    a.type = AuthType::Token;
    a.bearer_token = "t\"k";
    a.bearer_prefix = "Token";
    EXPECT_EQ(marshal_authorization(a),
              R"({"type":3,"basic_username":"","basic_password":"","bearer_token":"t\"k",)"
              R"("bearer_prefix":"Token","api_key_key":"","api_key_value":"",)"
              R"("api_key_add_to":0})");
}

TEST(WorkspaceDocument, GoldenBytesWithChildren) {
    Workspace ws;
    ws.id = Ulid(9);
    ws.name = "W";
    auto top = std::make_unique<Collection>();
    top->id = Ulid(3);
    top->name = "Top";
    top->description = "docs";
    // Links two children by hand: first and next own the nodes, while parent, prev and last are
    // plain pointers that have to be set to match.
    for (int i : {4, 5}) {
        auto child = std::make_unique<Collection>();
        child->id = Ulid(static_cast<unsigned>(i));
        child->name = "C" + std::to_string(i);
        child->parent = top.get();
        // Taken before the move, as child is empty afterwards and last still needs the address.
        Collection* raw = child.get();
        if (top->last) {
            child->prev = top->last;
            top->last->next = std::move(child);
        } else {
            top->first = std::move(child);
        }
        top->last = raw;
    }
    Request r;
    r.id = Ulid(6);
    r.collection = top->first.get();
    top->first->requests.push_back(std::move(r));
    ws.collections.push_back(std::move(top));
    auto env = std::make_unique<Environment>();
    env->id = Ulid(7);
    env->name = "E";
    ws.environments.push_back(std::move(env));
    // The same text appears four times in the expected document, once for each of the three
    // collections and once for the request.
    constexpr std::string_view ZERO_AUTH =
        R"({"type":0,"basic_username":"","basic_password":"","bearer_token":"",)"
        R"("bearer_prefix":"","api_key_key":"","api_key_value":"","api_key_add_to":0})";
    const std::string auth(ZERO_AUTH);
    // In a collection the requests come before auth, description and children. A workspace without
    // a chosen environment stores the zero id as 26 zeros, unlike a request's missing collection,
    // which is null.
    const std::string want =
        R"({"id":"00000000000000000000000009","name":"W","collections":[)"
        R"({"id":"00000000000000000000000003","name":"Top","requests":[],"auth":)" +
        auth + R"(,"description":"docs","children":[)" +
        R"({"id":"00000000000000000000000004","name":"C4","requests":[)" +
        R"({"id":"00000000000000000000000006","name":"","method":"GET","url":"","body":null,)" +
        R"("query_params":[],"path_params":{},"headers":[],"auth":)" + auth +
        R"(,"collection_id":"00000000000000000000000004","description":""}],"auth":)" + auth +
        R"(,"description":"","children":[]},)" +
        R"({"id":"00000000000000000000000005","name":"C5","requests":[],"auth":)" + auth +
        R"(,"description":"","children":[]}]}],)" +
        R"("environments":[{"id":"00000000000000000000000007","name":"E","variables":[]}],)" +
        R"("selected_environment_id":"00000000000000000000000000"})";
    EXPECT_EQ(marshal_workspace(ws), want);
}

bool read(std::string_view text, Request& out, std::string& error,
          Collection* collection = nullptr) {
    // Both steps report through the same error text; a syntax error ends the read before
    // get_request sees the document.
    JsonValue doc;
    if (!parse_record_json(text, doc, error)) return false;
    return get_request(doc, collection, out, error);
}

TEST(GetRequest, RoundTripsEveryContentMember) {
    Collection owner;
    owner.id = Ulid(2);
    const Request original = sample_request(&owner);
    Request back;
    std::string error;
    // A different collection from the one named in the document, to show that the owner is the
    // argument and not the stored collection_id.
    Collection other;
    ASSERT_TRUE(read(marshal_request(original), back, error, &other)) << error;
    // Identity and row data are the caller's.
    EXPECT_TRUE(back.id.is_zero());
    EXPECT_EQ(back.name, "");
    EXPECT_EQ(back.url, "");
    EXPECT_EQ(back.method, HttpMethod::Get);
    EXPECT_EQ(back.collection, &other);
    // The URL has to be set after the read: this call matches the stored path parameter values
    // with the names in the URL and works out their positions.
    request_set_url_and_path_params(back, original.url);
    EXPECT_EQ(back.description, original.description);
    EXPECT_EQ(back.body.type, original.body.type);
    EXPECT_EQ(back.body.text, original.body.text);
    EXPECT_EQ(back.body.structured, original.body.structured);
    EXPECT_EQ(back.body.binary_path, original.body.binary_path);
    EXPECT_EQ(back.headers, original.headers);
    EXPECT_EQ(back.auth, original.auth);
    EXPECT_EQ(back.query_params, original.query_params);
    EXPECT_EQ(back.path_params, original.path_params);
    // The sample body is only a few bytes long, so this room was reserved for typing.
    EXPECT_GE(back.body.text.capacity(), 1024u);
    // Writing it again gives the same bytes.
    back.id = original.id;
    back.name = original.name;
    back.method = original.method;
    back.collection = &owner;
    EXPECT_EQ(marshal_request(back), SAMPLE_REQUEST_JSON);
}

// The body text read from a document has room to type into: letters typed mid-text of a
// large body do not move the whole body to a larger buffer (a copy on the frame's thread).
TEST(GetRequest, TheBodyTextHasRoomToTypeInto) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        Request r;
        // Needed for the text to be stored at all, since a None body is written as null.
        r.body.type = BodyType::Text;
        r.body.text.assign(size, 'a');
        Request back;
        std::string error;
        ASSERT_TRUE(read(marshal_request(r), back, error)) << error;
        std::string& text = back.body.text;
        ASSERT_EQ(text, r.body.text);
        // Taken before the inserts. If one of the 64 had to grow the buffer, the text would move
        // and the address would differ.
        const char* before = text.data();
        for (int i = 0; i < 64; ++i) text.insert(text.size() / 2, "x");
        EXPECT_EQ(text.data(), before);
    }
}

TEST(GetRequest, EscapesRoundTrip) {
    Request r;
    r.body.type = BodyType::Text;
    // The value side and the key side, in the header below, go through the same escapes, so both
    // are checked.
    r.body.text = std::string(ESCAPES_RAW);
    r.headers.push_back({1, std::string(ESCAPES_RAW), "v", false});
    Request back;
    std::string error;
    ASSERT_TRUE(read(marshal_request(r), back, error)) << error;
    EXPECT_EQ(back.body.text, ESCAPES_RAW);
    EXPECT_EQ(back.headers, r.headers);
}

// Stored positions are never trusted: they are rebuilt from the URL, values kept by name.
TEST(GetRequest, PathParamPositionsComeFromTheUrl) {
    Request r;
    std::string error;
    ASSERT_TRUE(read(R"({"path_params":{"id":{"indices":[{"start":500,"end":900}],"value":"7"},)"
                     R"("gone":{"indices":[],"value":"x"}}})",
                     r, error))
        << error;
    // The URL decides which parameters exist: "gone" is not in it and disappears, and "new"
    // appears with an empty value.
    request_set_url_and_path_params(r, "/a/:id/b/:id/:new");
    ASSERT_EQ(r.path_params.size(), 2u);
    // ":id" occurs twice in the URL, so one parameter holds two ranges, 3 to 6 and 9 to 12, and
    // the single value 7 serves both.
    EXPECT_EQ(r.path_params["id"], (PathParam{{{3, 6}, {9, 12}}, "7"}));
    EXPECT_EQ(r.path_params["new"], (PathParam{{{13, 17}}, ""}));
}

TEST(GetRequest, Cases) {
    struct Case {
        // A member of the wrong kind at the top level is skipped, but inside a body, row or auth
        // object a missing or mistyped member mostly fails the read. Headers may lack "disabled"
        // while query parameters may not, and 1.0 is no valid id. Path parameter ranges must be
        // complete even though they are rebuilt later. The last row shows that missing and surplus
        // commas are accepted.
        std::string_view doc;
        bool ok;
        // Empty means that the row makes no demand on the log.
        std::string_view warning;  // a log line that must appear
    } cases[] = {
        {R"({})", true, ""},
        {R"({"body":null,"description":5,"headers":{},"path_params":[]})", true, ""},
        {R"({"body":{"type":9,"text":"t"}})", true,
         "Unknown request body type. defaulting to None"},
        {R"({"body":{"type":-1}})", true, "Unknown request body type. defaulting to None"},
        {R"({"body":{"type":1,"text":"t","structured":[]}})", false, ""},
        {R"({"body":{"type":1,"text":"t","structured":[1],"file":""}})", false, ""},
        {R"({"headers":[{"id":1,"key":"k","value":"v"}]})", true, ""},
        {R"({"headers":[{"id":1,"key":"k","value":"v","disabled":"no"}]})", false, ""},
        {R"({"query_params":[{"id":1,"key":"k","value":"v"}]})", false, ""},
        {R"({"query_params":[{"id":1.0,"key":"k","value":"v","disabled":false}]})", false, ""},
        {R"({"auth":{"type":7,"basic_username":"a","basic_password":"b","bearer_token":"c",)"
         R"("api_key_key":"d","api_key_value":"e","api_key_add_to":2}})",
         true, "Unknown auth type. defaulting to InheritFromParent"},
        {R"({"auth":{"type":1}})", false, ""},
        {R"({"path_params":{"p":{"value":"v","indices":[]}}})", true, ""},
        {R"({"path_params":{"p":{"value":"v","indices":[{"start":1}]}}})", false, ""},
        {R"({"path_params":{"p":"v"}})", false, ""},
        {R"({"headers":[{"id":1 "key":"a" "value":"b"} {"id":2,"key":"c","value":"d",},],})", true,
         ""},
    };
    for (const Case& c : cases) {
        // Made per row, so that each row has its own capture to search for its warning.
        LogCapture log;
        Request r;
        std::string error;
        EXPECT_EQ(read(c.doc, r, error), c.ok) << c.doc << " " << error;
        if (!c.ok) {
            // A refused document has to come with a reason that can be shown.
            EXPECT_FALSE(error.empty()) << c.doc;
        }
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.contains(c.warning)) << c.doc;
        }
    }
}

TEST(GetRequest, DefaultsAndFallbacks) {
    std::string error;
    {
        // An unknown type drops the whole body, so the text "t" is not kept under the None type.
        Request r;
        ASSERT_TRUE(read(R"({"body":{"type":9,"text":"t","structured":[],"file":"f"}})", r, error));
        EXPECT_EQ(r.body.type, BodyType::None);
        EXPECT_EQ(r.body.text, "");
    }
    {
        Request r;  // type 0 reads like any other type
        ASSERT_TRUE(read(R"({"body":{"type":0,"text":"t","structured":[],"file":"f"}})", r, error));
        EXPECT_EQ(r.body.type, BodyType::None);
        // marshal_request would have written null for this body. When a document does carry the
        // object with type 0, its contents are read and kept.
        EXPECT_EQ(r.body.text, "t");
        EXPECT_EQ(r.body.binary_path, "f");
    }
    {
        // In a form row, file_paths that is not an array reads as an empty list, and a missing
        // content_type or disabled gets its default.
        Request r;
        ASSERT_TRUE(read(R"({"body":{"type":5,"text":"","structured":[)"
                         R"({"id":1,"key":"a","value":"b","is_file":true,"file_paths":"x"},)"
                         R"({"id":2,"key":"c","value":"d","is_file":false,"file_paths":["p","q"],)"
                         R"("content_type":"t/p","disabled":true}],"file":""}})",
                         r, error))
            << error;
        ASSERT_EQ(r.body.structured.size(), 2u);
        EXPECT_TRUE(r.body.structured[0].file_paths.empty());
        EXPECT_EQ(r.body.structured[0].content_type, "");
        EXPECT_FALSE(r.body.structured[0].disabled);
        EXPECT_EQ(r.body.structured[1].file_paths, (std::vector<std::string>{"p", "q"}));
        EXPECT_TRUE(r.body.structured[1].disabled);
    }
    {
        // Once file_paths is an array, each entry must be a string: the 3 fails the whole request.
        Request r;
        ASSERT_FALSE(read(R"({"body":{"type":5,"text":"","structured":[)"
                          R"({"id":1,"key":"a","value":"b","is_file":true,"file_paths":[3]}],)"
                          R"("file":""}})",
                          r, error));
    }
    {
        LogCapture log;
        Request r;
        // Value 2 for api_key_add_to falls back to Header and logs it, without touching the type
        // or the other members. bearer_prefix may be absent and is then empty.
        ASSERT_TRUE(read(R"({"auth":{"type":2,"basic_username":"a","basic_password":"b",)"
                         R"("bearer_token":"c","api_key_key":"d","api_key_value":"e",)"
                         R"("api_key_add_to":2}})",
                         r, error));
        EXPECT_EQ(r.auth.type, AuthType::Basic);
        EXPECT_EQ(r.auth.api_key_add_to, ApiKeyAddTo::Header);
        EXPECT_EQ(r.auth.bearer_prefix, "");
        EXPECT_EQ(r.auth.api_key_value, "e");
        EXPECT_TRUE(log.contains("Unknown API key add to value. defaulting to Header"));
    }
    {
        // Well-formed values for identity and row data are left out as well, not only bad ones, so
        // the caller has to set them.
        Request r;
        ASSERT_TRUE(read(R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"n","method":"POST",)"
                         R"("url":"u","collection_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})",
                         r, error));
        EXPECT_TRUE(r.id.is_zero());
        EXPECT_EQ(r.name, "");
        EXPECT_EQ(r.url, "");
        EXPECT_EQ(r.method, HttpMethod::Get);
        EXPECT_EQ(r.collection, nullptr);
    }
}

TEST(GetEnvironment, Cases) {
    // Expects the text to parse, so a false result from this helper comes from get_environment and
    // not from the syntax.
    auto env = [](std::string_view text) {
        JsonValue doc;
        std::string error;
        EXPECT_TRUE(parse_record_json(text, doc, error)) << text;
        return get_environment(doc);
    };
    const std::string_view two = R"({"id":7,"name":"n","variables":[{"variable":"a","value":"b"},)"
                                 R"({"variable":"c","value":"d","id":-4,"disabled":true}]})";
    auto e = env(two);
    ASSERT_TRUE(e);
    // An integer id becomes the Ulid with that number; a string is decoded as a ULID, as the check
    // further down shows.
    EXPECT_EQ(e->id, Ulid(7));
    ASSERT_EQ(e->variables.size(), 2u);
    // A variable without an id draws a random one: not zero, and another on each read.
    EXPECT_NE(e->variables[0].id, 0);
    EXPECT_NE(e->variables[0].id, env(two)->variables[0].id);
    EXPECT_FALSE(e->variables[0].disabled);
    EXPECT_EQ(e->variables[1].id, -4);
    EXPECT_TRUE(e->variables[1].disabled);
    EXPECT_EQ(env(R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","name":"n","variables":[]})")->id,
              ulid_decode("01ARZ3NDEKTSV4RRFFQ69G5FAV"));
    // A negative id does not fail the environment. It reads as zero, and a caller that needs a
    // real id has to notice that.
    EXPECT_TRUE(env(R"({"id":-1,"name":"n","variables":[]})")->id.is_zero());
    // Unlike a bad id, a wrong root, name, variables list or variable value refuses the whole
    // environment.
    EXPECT_FALSE(env("[]"));
    EXPECT_FALSE(env(R"({"name":3,"variables":[]})"));
    EXPECT_FALSE(env(R"({"name":"n","variables":{}})"));
    EXPECT_FALSE(env(R"({"name":"n","variables":[{"variable":"a","value":1}]})"));
}

// Missing members are fine here, so even "{}" succeeds, but an unknown type is an error and not a
// logged fallback as it is in a request.
TEST(CollectionAuth, Reads) {
    struct Case {
        std::string_view text;
        bool ok;
        AuthType type;
        std::string_view user;
    } cases[] = {
        {"{}", true, AuthType::InheritFromParent, ""},
        {R"({"type":2,"basic_username":"u","other":[1]})", true, AuthType::Basic, "u"},
        {R"({"basic_username":"u","type":"2"})", false, AuthType::InheritFromParent, "u"},
        {R"({"type":9})", false, AuthType::InheritFromParent, ""},
        {"not json", false, AuthType::InheritFromParent, ""},
        {"[]", false, AuthType::InheritFromParent, ""},
    };
    for (const Case& c : cases) {
        Authorization a;
        std::string error;
        EXPECT_EQ(read_collection_auth(c.text, a, error), c.ok) << c.text;
        EXPECT_EQ(a.type, c.type) << c.text;
        // Checked for failures too: in the row with type "2" the call returns false, yet the user
        // name it had read stays in the result.
        EXPECT_EQ(a.basic_username, c.user) << c.text;
    }
}

// ---- Legacy objects ----------------------------------------------------------------------

std::optional<std::string> legacy_workspace(std::string_view text, Workspace& ws, LegacyIds& ids) {
    JsonValue doc;
    std::string error;
    EXPECT_TRUE(parse_record_json(text, doc, error)) << text;
    // The optional carries the error text, so an empty one means success. That is why the tests
    // use ASSERT_FALSE for a read that should work.
    return workspace_unmarshaller(doc, ws, ids);
}

TEST(LegacyReader, WorkspaceIds) {
    // Shared by all reads of this test, because a repeated id can only be noticed across objects
    // read with the same LegacyIds.
    LegacyIds ids;
    Workspace a, b, c;
    ASSERT_FALSE(legacy_workspace(
        R"({"id":3,"name":"A","collections":[],"selected_environment_id":2})", a, ids));
    EXPECT_EQ(a.id, Ulid(3));
    EXPECT_EQ(ulid_encode(a.id), "00000000000000000000000003");
    EXPECT_EQ(a.selected_environment_id, Ulid(2));
    // A negative id and a repeated id both get fresh ULIDs, so a save cannot fail on them.
    ASSERT_FALSE(legacy_workspace(
        R"({"id":-5,"name":"B","collections":[],"selected_environment_id":-1})", b, ids));
    // An id of the workspace itself is replaced when it cannot be used, but a selection that
    // cannot be used is just cleared: -1 here and the text "2" below both give zero.
    EXPECT_FALSE(b.id.is_zero());
    EXPECT_TRUE(b.selected_environment_id.is_zero());
    ASSERT_FALSE(legacy_workspace(
        R"({"id":3,"name":"C","collections":[],"selected_environment_id":"2"})", c, ids));
    EXPECT_NE(c.id, Ulid(3));
    EXPECT_FALSE(c.id.is_zero());
    EXPECT_TRUE(c.selected_environment_id.is_zero());
    Workspace z;
    // A null workspace is no error either; it ends up with an empty name and a fresh id.
    JsonValue null_value;
    EXPECT_FALSE(workspace_unmarshaller(null_value, z, ids));
    EXPECT_EQ(z.name, "");
    EXPECT_FALSE(z.id.is_zero());
}

TEST(LegacyReader, Environments) {
    LegacyIds ids;
    Workspace ws;
    ASSERT_FALSE(legacy_workspace(
        R"({"id":1,"name":"W","collections":[],"environments":[{"id":4,"name":"E","variables":[)"
        R"({"variable":"a","value":"1"},{"variable":"b","value":"2","disabled":"yes"},)"
        R"({"variable":"c","value":"3","id":-9,"disabled":true}]}]})",
        ws, ids));
    ASSERT_EQ(ws.environments.size(), 1u);
    const auto& vars = ws.environments[0]->variables;
    ASSERT_EQ(vars.size(), 3u);
    // Two variables without ids must get different ones, or rows could not be told apart.
    EXPECT_NE(vars[0].id, 0) << "a variable without an id was given none";
    EXPECT_NE(vars[1].id, 0);
    EXPECT_NE(vars[0].id, vars[1].id);
    // "yes" is not a boolean, so it counts as not disabled instead of failing the read.
    EXPECT_FALSE(vars[1].disabled);
    EXPECT_EQ(vars[2].id, -9);
    EXPECT_TRUE(vars[2].disabled);
    Workspace bad;
    // The environment has no variables list, and that fails the whole workspace.
    EXPECT_TRUE(legacy_workspace(
        R"({"id":1,"name":"W","collections":[],"environments":[{"id":4,"name":"E"}]})", bad, ids));
}

// In order: a collection without children, requests that are an object, a workspace id given as
// text, and a null in the collections list. Each of them fails the whole workspace.
TEST(LegacyReader, CollectionFailures) {
    for (
        std::string_view text : {
            R"({"id":1,"name":"W","collections":[{"id":1,"name":"C","requests":[]}]})",
            R"({"id":1,"name":"W","collections":[{"id":1,"name":"C","requests":{},"children":[]}]})",
            R"({"id":"1","name":"W","collections":[]})",
            R"({"id":1,"name":"W","collections":[null]})",
        }) {
        // New for each text, so that ids used in one row cannot influence the next.
        LegacyIds ids;
        Workspace ws;
        EXPECT_TRUE(legacy_workspace(text, ws, ids)) << text;
    }
}

// One document covers the request rules and the tree. Top holds three requests and the children A
// and B, and A holds A1.
TEST(LegacyReader, CollectionTreeAndRequests) {
    LogCapture log;
    LegacyIds ids;
    Workspace ws;
    ASSERT_FALSE(legacy_workspace(
        R"({"id":1,"name":"W","collections":[{"id":4,"name":"Top","auth":null,"requests":[)"
        R"({"id":10,"name":"r1","method":" post ","url":"/x/:id","collection_id":12,)"
        R"("path_params":{"id":{"indices":[{"start":90,"end":99}],"value":"v"}}},)"
        R"({"id":10,"name":"r2","method":"PO ST","url":"","collection_id":null},)"
        R"({"id":-1,"name":"r3","method":"options","url":"","collection_id":"4",)"
        R"("auth":{"type":7,"basic_username":"","basic_password":"","bearer_token":"",)"
        R"("api_key_key":"","api_key_value":"","api_key_add_to":0}}],)"
        R"("children":[{"id":5,"name":"A","requests":[],"children":[)"
        R"({"id":7,"name":"A1","requests":[],"children":[]}]},)"
        R"({"id":6,"name":"B","requests":[],"children":[],"auth":{"type":7,"basic_username":"",)"
        R"("basic_password":"","bearer_token":"","api_key_key":"","api_key_value":"",)"
        R"("api_key_add_to":0}}]}]})",
        ws, ids));
    ASSERT_EQ(ws.collections.size(), 1u);
    Collection& top = *ws.collections[0];
    EXPECT_EQ(top.id, Ulid(4));
    EXPECT_EQ(top.auth.type, AuthType::InheritFromParent);
    ASSERT_EQ(top.requests.size(), 3u);
    const Request& r1 = top.requests[0];
    EXPECT_EQ(r1.id, Ulid(10));
    EXPECT_EQ(r1.method, HttpMethod::Post);
    // collection_id 12 names no collection of this document, but being an integer it is enough to
    // set the enclosing collection. null and the text "4", in the next two requests, leave the
    // pointer null.
    EXPECT_EQ(r1.collection, &top);  // the integer's value plays no part
    // The stored range 90 to 99 lies outside "/x/:id"; the position is worked out from the URL and
    // only the value "v" is kept.
    EXPECT_EQ(r1.path_params.at("id"), (PathParam{{{3, 6}}, "v"}));
    // The hash matches the finished request, with path positions and ids settled, so a freshly
    // read request does not look edited.
    EXPECT_EQ(r1.modification_hash, hash_request(r1));
    EXPECT_NE(top.requests[1].id, Ulid(10));  // repeated id: fresh
    // "PO ST" is no method name, so it falls back to GET and logs that. Surrounding spaces and
    // lower case, as in " post " and "options", are accepted.
    EXPECT_EQ(top.requests[1].method, HttpMethod::Get);
    EXPECT_EQ(top.requests[1].collection, nullptr);
    EXPECT_FALSE(top.requests[2].id.is_zero());  // negative id: fresh
    EXPECT_EQ(top.requests[2].method, HttpMethod::Options);
    EXPECT_EQ(top.requests[2].collection, nullptr);
    EXPECT_TRUE(log.contains("Failed to retrieve request method from config. Defaulting to GET"));
    EXPECT_TRUE(log.contains("Unknown auth type. defaulting to InheritFromParent"));
    // Type 7 in B's auth logs a message of its own, separate from the one for the request's auth.
    EXPECT_TRUE(log.contains("Unknown collection auth type. defaulting to InheritFromParent"));

    Collection* a = top.first.get();
    ASSERT_NE(a, nullptr);
    Collection* b = a->next.get();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->name, "A");
    EXPECT_EQ(b->name, "B");
    // Checks the links both ways: first and next lead to A and B, and last, prev and parent lead
    // back. A wrong back link would only show later, when nodes are moved or removed.
    EXPECT_EQ(top.last, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->parent, &top);
    EXPECT_EQ(b->parent, &top);
    ASSERT_NE(a->first, nullptr);
    EXPECT_EQ(a->first->name, "A1");
    EXPECT_EQ(a->first->parent, a);
    EXPECT_EQ(a->last, a->first.get());
}

TEST(LegacyReader, NullCollectionIsSkipped) {
    LegacyIds ids;
    std::unique_ptr<Collection> out;
    JsonValue null_value;
    // A null read directly gives no error and no collection, so the caller has to test the
    // pointer. Inside a workspace's list the same null is a failure.
    EXPECT_FALSE(collection_unmarshaller(null_value, out, ids));
    EXPECT_EQ(out, nullptr);
}

// A separator starts a new word, so "de-lete" becomes "DeLete", which is no method name and gives
// GET rather than DELETE. A text all in capitals is lowered first, but in mixed case the inner
// letters stay: "gEt" becomes "GEt".
TEST(LegacyReader, MethodNames) {
    struct Case {
        std::string_view text;
        std::string_view pascal;
        HttpMethod method;
    } cases[] = {
        {"post", "Post", HttpMethod::Post},    {"POST", "Post", HttpMethod::Post},
        {"Post", "Post", HttpMethod::Post},    {"options", "Options", HttpMethod::Options},
        {" GET ", "Get", HttpMethod::Get},     {"gEt", "GEt", HttpMethod::Get},
        {"PO ST", "PoSt", HttpMethod::Get},    {"de-lete", "DeLete", HttpMethod::Get},
        {"trace", "Trace", HttpMethod::Trace},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_pascal_case(c.text), c.pascal) << c.text;
        EXPECT_EQ(legacy_method_from_text(c.text), c.method) << c.text;
    }
}

// A writer that called itself for each child would need 50,000 nested calls here, enough to
// threaten the stack.
TEST(CollectionDocument, DeepTreeWritesWithoutRecursion) {
    constexpr int DEPTH = 50000;
    auto root = std::make_unique<Collection>();
    Collection* cur = root.get();
    for (int i = 0; i < DEPTH; ++i) {
        auto child = std::make_unique<Collection>();
        child->parent = cur;
        // Must be set before the move on the next line, which empties child; the loop then steps
        // down through last.
        cur->last = child.get();
        cur->first = std::move(child);
        cur = cur->last;
    }
    std::string out;
    JsonWriter w(out);
    collection_marshaller(w, *root);
    // Each collection opened must be closed again. Names and texts are empty, so the braces
    // counted are all structure.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), std::count(out.begin(), out.end(), '}'));
    // The ends of two nested collections, each closing its children list and then itself.
    EXPECT_EQ(out.substr(out.size() - 4), "]}]}");
}

}  // namespace
}  // namespace tf

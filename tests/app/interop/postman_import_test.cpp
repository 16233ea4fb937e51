// Postman v2.1.0 collections: the typed read and the records made from it.
#include "app/interop/postman_import.h"

#include <gtest/gtest.h>

#include <string>

#include "app/interop/postman_format.h"
#include "app/model/hash.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::auth;
using test::kv_row;

using test::child;
using test::child_names;
using test::import_fixture;
using test::request;
using test::request_names;

// Checks both stages of the Postman import: the typed read, which yields an error naming the place
// in the file, and the records and warnings made from what was read. read_error stops after the
// first stage; import_one and import_collection_bytes run both on small documents, mostly built by
// collection_text, and PostmanFull runs them on a fixture file before each of its tests. Many
// tests are tables whose rows are spliced into JSON text, so a row's own commas and the closing
// brackets added after it must fit together.
std::string collection_text(std::string_view items, std::string_view extra = "") {
    // extra goes between "info" and "item" and must bring its own leading comma; left empty, it
    // adds nothing.
    return std::string(R"({"info":{"name":"C","schema":")") + std::string(POSTMAN_V21_SCHEMA) +
           R"("})" + std::string(extra) + R"(,"item":)" + std::string(items) + "}";
}

// Imports one request item given as JSON text.
Request import_one(std::string_view item_json, std::vector<std::string>* warnings = nullptr) {
    CollectionFileImport r =
        import_collection_bytes("t.json", collection_text("[" + std::string(item_json) + "]"));
    // The warnings are copied out before the result is checked, so a caller gets them even when
    // the import fails.
    if (warnings) *warnings = r.report.warnings();
    // A fatal assertion needs a function that returns void, so the failure is only recorded here,
    // and the next line returns an empty request instead of reading from a null collection or an
    // empty list.
    EXPECT_TRUE(r.collection) << r.report.error_toast();
    if (!r.collection || r.collection->requests.empty()) return Request{};
    // The request is moved out of a tree that is destroyed on return, so its collection pointer
    // must not be followed afterwards.
    return std::move(r.collection->requests[0]);
}

std::string read_error(std::string_view text) {
    JsonValue doc;
    JsonError err;
    EXPECT_TRUE(json_parse(text, doc, err));
    PostmanCollection out;
    std::string error;
    std::vector<std::string> warnings;
    // The text has to parse and then fail the typed read. Only the error is returned; warnings
    // gathered on the way are dropped.
    EXPECT_FALSE(read_postman_collection(doc, out, error, warnings)) << text;
    return error;
}

class PostmanFull : public ::testing::Test {
protected:
    void SetUp() override {
        imported_ = import_fixture("postman_full.json");
        ASSERT_TRUE(imported_.collection) << imported_.report.error_toast();
    }
    const Collection& root() const { return *imported_.collection; }
    CollectionFileImport imported_;
};

TEST_F(PostmanFull, TreeKeepsFileOrderAndEmptyFoldersStayFolders) {
    EXPECT_EQ(root().name, "Shop API");
    EXPECT_EQ(root().parent, nullptr);
    EXPECT_EQ(request_names(root()),
              (std::vector<std::string>{"Upload avatar", "Upload raw file", "Login form",
                                        "Query only by parts"}));
    // Requests and folders live in separate lists, so the file's order is kept within each list
    // but not between a request and a folder.
    EXPECT_EQ(child_names(root()), (std::vector<std::string>{"Products"}));
    const Collection& products = child(root(), "Products");
    EXPECT_EQ(products.parent, &root());
    EXPECT_EQ(request_names(products),
              (std::vector<std::string>{"List products", "Create product"}));
    EXPECT_EQ(child_names(products),
              (std::vector<std::string>{"Nested", "Empty folder", "Folder without items"}));
    const Collection& deeper = child(child(products, "Nested"), "Deeper");
    EXPECT_EQ(request_names(deeper), (std::vector<std::string>{"Ping"}));
    EXPECT_EQ(deeper.requests[0].url, "https://shop.example/ping");
    EXPECT_TRUE(child(products, "Empty folder").requests.empty());
    for (const Collection* c : test::all_collections(root())) {
        // Each request must point at the very node that holds it, carry a hash equal to one
        // computed afresh over the finished record, and have an id that is not zero.
        for (const Request& r : c->requests) {
            EXPECT_EQ(r.collection, c) << r.name;
            EXPECT_EQ(r.modification_hash, hash_request(r)) << r.name;
            EXPECT_FALSE(r.id.is_zero());
        }
    }
}

TEST_F(PostmanFull, DescriptionsAndAuthorizations) {
    EXPECT_EQ(root().description, "Everything the **shop** offers.");
    EXPECT_EQ(root().auth.type, AuthType::Token);
    // Variables in double braces are kept as text and not replaced on import.
    EXPECT_EQ(root().auth.bearer_token, "{{token}}");
    EXPECT_EQ(root().auth.bearer_prefix, "");
    const Collection& products = child(root(), "Products");
    EXPECT_EQ(products.description, "All about products");
    EXPECT_EQ(products.auth.type, AuthType::Basic);
    EXPECT_EQ(products.auth.basic_username, "ann");
    EXPECT_EQ(products.auth.basic_password, "s3cret");
    EXPECT_EQ(request(products, "List products").description, "");
    EXPECT_EQ(request(products, "Create product").description, "Creates one product.");
    const Request& avatar = request(root(), "Upload avatar");
    EXPECT_EQ(avatar.auth.type, AuthType::ApiKey);
    EXPECT_EQ(avatar.auth.api_key_key, "X-Api-Key");
    EXPECT_EQ(avatar.auth.api_key_value, "12345");  // a number becomes its JSON text
    EXPECT_EQ(avatar.auth.api_key_add_to, ApiKeyAddTo::QueryParam);
    EXPECT_EQ(request(root(), "Login form").auth.type, AuthType::InheritFromParent);
}

TEST_F(PostmanFull, UrlsQueryRowsAndPathParameters) {
    const Collection& products = child(root(), "Products");
    const Request& list = request(products, "List products");
    // The query is held in the rows alone and the URL carries none of it, unlike the text URL of
    // "Create product" below. A disabled row and a row with an empty key are kept as well.
    EXPECT_EQ(list.url, "https://{{host}}/v1/products/:category");
    ASSERT_EQ(list.query_params.size(), 3u);
    EXPECT_EQ(list.query_params[0].key, "limit");
    EXPECT_FALSE(list.query_params[0].disabled);
    EXPECT_EQ(list.query_params[1].key, "debug");
    EXPECT_TRUE(list.query_params[1].disabled);
    EXPECT_EQ(list.query_params[2].key, "");
    EXPECT_EQ(list.query_params[2].value, "orphan value");
    ASSERT_EQ(list.path_params.count("category"), 1u);
    EXPECT_EQ(list.path_params.at("category").value, "books");
    EXPECT_EQ(list.path_params.at("category").indices, (std::vector<PathParamIndex>{{29, 38}}));

    const Request& create = request(products, "Create product");
    // A text URL stays whole, and its query becomes rows, which the send sends.
    EXPECT_EQ(create.url, "https://shop.example/v1/products?draft=true");
    ASSERT_EQ(create.query_params.size(), 1u);
    EXPECT_EQ(create.query_params[0].key, "draft");
    EXPECT_EQ(create.query_params[0].value, "true");
    EXPECT_FALSE(create.query_params[0].disabled);
    EXPECT_EQ(create.method, HttpMethod::Post);

    // Without "raw" the URL is rebuilt from its parts.
    const Request& avatar = request(root(), "Upload avatar");
    EXPECT_EQ(avatar.url, "https://files.shop.example:8443/users/:user/avatar");
    ASSERT_EQ(avatar.query_params.size(), 2u);
    EXPECT_TRUE(avatar.query_params[1].disabled);
    EXPECT_EQ(avatar.path_params.at("user").value, "true");  // by "id"; a boolean as text
    const Request& parts = request(root(), "Query only by parts");
    // Without a protocol the URL starts with the host; no scheme is made up for it.
    EXPECT_EQ(parts.url, "api.example/items/:id");
    EXPECT_EQ(parts.path_params.at("id").value, "9");
    EXPECT_EQ(parts.method, HttpMethod::Delete);
}

TEST_F(PostmanFull, HeadersAsRowsAndAsText) {
    const Collection& products = child(root(), "Products");
    const Request& list = request(products, "List products");
    ASSERT_EQ(list.headers.size(), 3u);  // the empty row too
    EXPECT_EQ(list.headers[1].key, "X-Trace");
    EXPECT_TRUE(list.headers[1].disabled);
    const Request& create = request(products, "Create product");
    // Only key and value are compared, and in order; an entry without a value is kept with an
    // empty one.
    std::vector<std::pair<std::string, std::string>> got;
    for (const RequestHeader& h : create.headers) got.emplace_back(h.key, h.value);
    EXPECT_EQ(
        got, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                               {"X-Empty", ""},
                                                               {"X-Spaced", "padded"},
                                                               {"NoColon", ""}}));
}

TEST_F(PostmanFull, BodiesAndImportedFilePaths) {
    const Collection& products = child(root(), "Products");
    const Request& create = request(products, "Create product");
    EXPECT_EQ(create.body.type, BodyType::JSON);
    EXPECT_EQ(create.body.text, "{\"name\": \"lamp\"}");

    const RequestBody& form = request(root(), "Upload avatar").body;
    EXPECT_EQ(form.type, BodyType::Form);
    // Row 1 is a file with a path and is switched off; rows 2 to 4 are files without one and stay
    // on, since they name nothing to upload. The fatal size check guards the fixed indexes below.
    ASSERT_EQ(form.structured.size(), 6u);
    const FormField& note = form.structured[0];
    EXPECT_EQ(note.value, "hello");
    EXPECT_EQ(note.content_type, "text/plain");
    EXPECT_FALSE(note.is_file);
    EXPECT_FALSE(note.disabled);
    const FormField& picture = form.structured[1];
    EXPECT_TRUE(picture.is_file);
    EXPECT_EQ(picture.file_paths, (std::vector<std::string>{"/home/ann/avatar.png"}));
    EXPECT_TRUE(picture.disabled);  // a path from a file is never uploaded unasked
    EXPECT_EQ(picture.value, "");
    for (int i : {2, 3, 4}) {
        EXPECT_TRUE(form.structured[i].is_file) << i;
        EXPECT_TRUE(form.structured[i].file_paths.empty()) << i;
        EXPECT_FALSE(form.structured[i].disabled) << i;
    }
    EXPECT_TRUE(form.structured[5].disabled);

    const RequestBody& file = request(root(), "Upload raw file").body;
    EXPECT_EQ(file.type, BodyType::File);
    EXPECT_EQ(file.binary_path, "");

    const RequestBody& urlencoded = request(root(), "Login form").body;
    EXPECT_EQ(urlencoded.type, BodyType::X_WWW_Form_Urlencoded);
    ASSERT_EQ(urlencoded.structured.size(), 2u);
    EXPECT_TRUE(urlencoded.structured[1].disabled);
    EXPECT_EQ(request(root(), "Login form").method, HttpMethod::Get);
    EXPECT_EQ(request(root(), "Query only by parts").body.type, BodyType::None);
}

TEST(PostmanImport, RawLanguages) {
    // No options, a null "raw" and the language "text" give Text in silence. Names are matched
    // exactly, so "JSON" in capitals is as unknown as "graphql": both fall back to Text with one
    // warning.
    const struct {
        std::string_view options;
        BodyType type;
        bool warns;
    } cases[] = {
        {"", BodyType::Text, false},
        {R"(,"options":{"raw":{"language":"text"}})", BodyType::Text, false},
        {R"(,"options":{"raw":{"language":"json"}})", BodyType::JSON, false},
        {R"(,"options":{"raw":{"language":"html"}})", BodyType::HTML, false},
        {R"(,"options":{"raw":{"language":"xml"}})", BodyType::XML, false},
        {R"(,"options":{"raw":{"language":"graphql"}})", BodyType::Text, true},
        {R"(,"options":{"raw":{"language":"JSON"}})", BodyType::Text, true},
        {R"(,"options":{"raw":null})", BodyType::Text, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        // The options are spliced in right after the "raw" member, so they start with a comma or
        // are empty; the three braces close body, request and item.
        Request r = import_one(
            std::string(
                R"({"name":"r","request":{"method":"GET","url":"x","body":{"mode":"raw","raw":"b")") +
                std::string(c.options) + "}}}",
            &warnings);
        EXPECT_EQ(r.body.type, c.type) << c.options;
        EXPECT_EQ(r.body.text, "b");
        EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.options;
    }
}

// A body marked "disabled" is not sent by the tool that wrote the file: it arrives as no
// body, its contents kept in the record for the user to switch back.
TEST(PostmanImport, ADisabledBodyArrivesAsNoBody) {
    // The type becomes None but the parts stay: the raw text "{}" remains in text, and the one
    // form row remains in structured. With "disabled" false the JSON type is left as it is.
    const struct {
        std::string_view body;
        BodyType type;
        std::string_view text;
        std::size_t rows;
    } cases[] = {
        {R"({"mode":"raw","raw":"{}","options":{"raw":{"language":"json"}},"disabled":true})",
         BodyType::None, "{}", 0},
        {R"({"mode":"urlencoded","urlencoded":[{"key":"a","value":"1"}],"disabled":true})",
         BodyType::None, "", 1},
        {R"({"mode":"formdata","formdata":[{"key":"a","value":"1","type":"text"}],)"
         R"("disabled":true})",
         BodyType::None, "", 1},
        {R"({"mode":"raw","raw":"{}","options":{"raw":{"language":"json"}},"disabled":false})",
         BodyType::JSON, "{}", 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        Request r = import_one(R"({"name":"r","request":{"method":"POST","url":"x","body":)" +
                                   std::string(c.body) + "}}",
                               &warnings);
        EXPECT_EQ(r.body.type, c.type) << c.body;
        EXPECT_EQ(r.body.text, c.text) << c.body;
        EXPECT_EQ(r.body.structured.size(), c.rows) << c.body;
        // Only the switched-off rows expect None, so the type also tells whether the one warning
        // is due.
        EXPECT_EQ(warnings, c.type == BodyType::None
                                ? std::vector<std::string>{"Disabled body for request \"r\". "
                                                           "Setting body to none"}
                                : std::vector<std::string>{})
            << c.body;
    }
}

TEST(PostmanImport, Methods) {
    const struct {
        std::string_view method;
        HttpMethod want;
    } cases[] = {{"GET", HttpMethod::Get},         {"POST", HttpMethod::Post},
                 {"DELETE", HttpMethod::Delete},   {"PATCH", HttpMethod::Patch},
                 {"PUT", HttpMethod::Put},         {"HEAD", HttpMethod::Head},
                 {"CONNECT", HttpMethod::Connect}, {"OPTIONS", HttpMethod::Options},
                 {"TRACE", HttpMethod::Trace},     {"get", HttpMethod::Get},
                 {"PROPFIND", HttpMethod::Get},    {"", HttpMethod::Get}};
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        // A request without a URL still imports without a warning, so only the method can cause
        // one.
        Request r = import_one(
            std::string(R"({"name":"r","request":{"method":")") + std::string(c.method) + R"("}})",
            &warnings);
        EXPECT_EQ(r.method, c.want) << c.method;
        // A method is known when its spelling equals the name of the enum value it became. "get"
        // becomes GET but is not spelled "GET", so it must warn, and so must "PROPFIND" and the
        // empty method, which fall back to GET as well.
        const bool known = c.method == enum_name(c.want);
        EXPECT_EQ(warnings.empty(), known) << c.method;
    }
}

TEST(PostmanImport, AuthTypes) {
    // Repeated fields follow a different rule for each type: the last "username" wins for basic,
    // giving "later", but the first "token" wins for bearer, giving "t1". Numbers and booleans
    // become their text, 1.5 as "1.5" and false as "false".
    const struct {
        std::string_view auth;
        Authorization want;
        std::string_view warning;
    } cases[] = {
        {R"({"type":"noauth"})", auth(AuthType::NoAuth), ""},
        {R"({"type":"basic","basic":[{"key":"password","value":"p"},{"key":"username","value":"u"},{"key":"username","value":"later"}]})",
         auth(AuthType::Basic).basic_username("later").basic_password("p"), ""},
        {R"({"type":"basic","basic":[]})", auth(AuthType::Basic),
         "Basic auth with no fields for request \"r\"."},
        {R"({"type":"bearer","bearer":[{"key":"other","value":"x"},{"key":"token","value":"t1"},{"key":"token","value":"t2"}]})",
         auth(AuthType::Token).bearer_token("t1"), ""},
        {R"({"type":"bearer"})", auth(AuthType::Token),
         "Bearer auth with no token for request \"r\"."},
        {R"({"type":"bearer","bearer":[{"key":"token","value":false}]})",
         auth(AuthType::Token).bearer_token("false"), ""},
        {R"({"type":"apikey","apikey":[{"key":"in","value":"cookie"},{"key":"key","value":"K"}]})",
         auth(AuthType::ApiKey).api_key_key("K"), ""},
        {R"({"type":"apikey","apikey":[{"key":"in","value":"query"},{"key":"value","value":1.5}]})",
         auth(AuthType::ApiKey).api_key_value("1.5").api_key_add_to(ApiKeyAddTo::QueryParam), ""},
        {R"({"type":"apikey"})", auth(AuthType::ApiKey), ""},
        {R"({"type":"digest","digest":[{"key":"x","value":{"a":1}}]})",
         {},
         "Unsupported auth type \"digest\" for request \"r\". Setting auth to InheritFromParent"},
        {R"({"type":"bearer","bearer":[{"key":"token","value":{"a":1}},{"key":"x","value":"y"}]})",
         auth(AuthType::Token),
         "Ignoring auth field \"token\" whose value is not a text for request \"r\""},
    };
    // A field whose value is an object is skipped with a warning; bearer then has an empty token,
    // but no second warning about it. Under the unsupported type "digest" only the type is
    // reported, not its object value. An API key with "in" set to "cookie" keeps the default place
    // without a warning.
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        Request r =
            import_one(std::string(R"({"name":"r","request":{"method":"GET","url":"x","auth":)") +
                           std::string(c.auth) + "}}",
                       &warnings);
        EXPECT_EQ(r.auth, c.want) << c.auth;
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.auth;
        } else {
            // The warning must be the single one, so an extra message fails the row.
            EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.warning)}) << c.auth;
        }
    }
}

TEST(PostmanImport, UrlFromParts) {
    // Parts are joined as protocol, "://", host, ":", port, "/" and path, and a missing part takes
    // its separator with it. Host lists are joined by dots and path lists by slashes, an object in
    // a path gives its "value", and a path that already starts with a slash gets no second one. An
    // empty "raw" counts as missing, so the parts are used.
    const struct {
        std::string_view url;
        std::string_view want;
    } cases[] = {
        {R"({"protocol":"http","host":"h.example","port":"81","path":"a/b"})",
         "http://h.example:81/a/b"},
        {R"({"host":["a","b","c"],"path":["x",{"type":"string","value":":id"}]})", "a.b.c/x/:id"},
        {R"({"host":["h"],"query":[{"key":"a","value":"1"},{"key":"b","disabled":true}],"hash":"f"})",
         "h"},  // cut at "?" like a "raw" URL
        {R"({"host":["h"],"hash":"f"})", "h#f"},
        {R"({"host":["h"],"path":"/already/slashed"})", "h/already/slashed"},
        {R"({"raw":"","host":["h"]})", "h"},
        {R"({"query":[{"key":"q"}]})", ""},
        {"{}", ""},
    };
    // A fragment survives only when no query stands before it: "h" with hash "f" gives "h#f", but
    // with a query as well the cut at the question mark takes the fragment along and leaves "h".
    for (const auto& c : cases) {
        Request r =
            import_one(std::string(R"({"name":"r","request":{"url":)") + std::string(c.url) + "}}");
        EXPECT_EQ(r.url, c.want) << c.url;
    }
}

TEST(PostmanImport, RawUrlCutsAtQueryAndScansPathParameters) {
    Request r = import_one(
        R"({"name":"r","request":{"url":{"raw":"h/p/:id?x=1#f","query":[{"key":"x","value":"1"}]}}})");
    EXPECT_EQ(r.url, "h/p/:id");
    // The query array supplies the rows, and the "x=1" in "raw" is not added a second time.
    ASSERT_EQ(r.query_params.size(), 1u);
    // "h/p/" has 4 characters, so ":id" spans 4 to 7. With no "variable" list its value is empty.
    EXPECT_EQ(r.path_params.at("id").indices, (std::vector<PathParamIndex>{{4, 7}}));
    EXPECT_EQ(r.path_params.at("id").value, "");

    // The cut is made at the first question mark even behind a "#", so "#a" stays in the URL.
    r = import_one(R"({"name":"r","request":{"url":{"raw":"h/p#a?b"}}})");
    EXPECT_EQ(r.url, "h/p#a");
    // Without a query array the query of "raw" becomes the rows.
    r = import_one(R"({"name":"r","request":{"url":{"raw":"h/p/:id?x=1"}}})");
    EXPECT_EQ(r.url, "h/p/:id");
    ASSERT_EQ(r.query_params.size(), 1u);
    EXPECT_EQ(r.query_params[0].key, "x");
    EXPECT_EQ(r.query_params[0].value, "1");
    EXPECT_EQ(r.path_params.at("id").indices, (std::vector<PathParamIndex>{{4, 7}}));
    r = import_one(
        R"({"name":"r","request":{"url":{"raw":":x/:id/x/:id/:?","variable":[{"key":"id","value":"a"},{"key":"id","value":"b"}]}}})");
    // ":x" at the very start follows no slash and ":" at the end has no name, so only "id" is a
    // parameter. In ":x/:id/x/:id/:" its colons stand at 3 and 9.
    ASSERT_EQ(r.path_params.size(), 1u);
    EXPECT_EQ(r.path_params.at("id").indices, (std::vector<PathParamIndex>{{3, 6}, {9, 12}}));
    // Of two variables with the same key the first gives the value.
    EXPECT_EQ(r.path_params.at("id").value, "a");
}

TEST(PostmanImport, AnItemWithARequestIsARequest) {
    std::vector<std::string> warnings;
    CollectionFileImport r = import_collection_bytes(
        "t.json",
        collection_text(
            R"([{"name":"both","request":"u","item":[{"name":"inner","request":"v"}]},{"name":"null request","request":null}])"));
    ASSERT_TRUE(r.collection);
    // A "request" decides even if the item has items too; those are dropped with a warning. A null
    // "request" counts as missing, so the second item becomes a folder.
    EXPECT_EQ(request_names(*r.collection), (std::vector<std::string>{"both"}));
    EXPECT_EQ(child_names(*r.collection), (std::vector<std::string>{"null request"}));
    EXPECT_EQ(r.report.warnings(),
              (std::vector<std::string>{"Ignoring the items inside request \"both\""}));
}

TEST(PostmanImport, DescriptionsInEveryForm) {
    // A null description is the same as none, and of the object form only "content" is kept.
    const struct {
        std::string_view extra;
        std::string_view want;
    } cases[] = {
        {"", ""},
        {R"(,"description":"top level")", "top level"},
        {R"(,"description":{"content":"object","type":"text/markdown"})", "object"},
        {R"(,"description":null)", ""},
    };
    for (const auto& c : cases) {
        CollectionFileImport r = import_collection_bytes("t.json", collection_text("[]", c.extra));
        ASSERT_TRUE(r.collection) << c.extra;
        EXPECT_EQ(r.collection->description, c.want) << c.extra;
    }
    // A description in "info" wins over the top-level one.
    const std::string both = std::string(R"({"info":{"name":"C","description":"info","schema":")") +
                             std::string(POSTMAN_V21_SCHEMA) + R"("},"description":"top"})";
    EXPECT_EQ(import_collection_bytes("t.json", both).collection->description, "info");
    // A request's own description, else the one on its item.
    EXPECT_EQ(import_one(R"({"name":"r","description":"item","request":{"url":"x"}})").description,
              "item");
    EXPECT_EQ(import_one(R"({"name":"r","description":"item","request":{"description":"req"}})")
                  .description,
              "req");
}

TEST(PostmanImport, ReadErrorsNameWhereTheFileBreaksTheRules) {
    // The text is a std::string because collection_text returns a temporary; a view of it would
    // dangle once the table is built.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[]", "document: expected object, found array"},
        {R"({"info":[]})", "info: expected object, found array"},
        {collection_text("{}"), "item: expected array, found object"},
        {collection_text(R"([{"name":1}])"), "item[0].name: expected text, found number"},
        {collection_text(R"([3])"), "item[0]: expected object, found number"},
        {collection_text(R"([{"name":"f","item":[{"name":"r","request":7}]}])"),
         "item[0].item[0].request: expected text or object, found number"},
        {collection_text(R"([{"name":"r","request":{"description":{"content":5}}}])"),
         "item[0].request.description.content: expected text, found number"},
        {collection_text(R"([{"name":"r","request":{"description":true}}])"),
         "item[0].request.description: expected text or object, found boolean"},
        {collection_text(R"([{"name":"r","request":{"header":5}}])"),
         "item[0].request.header: expected array or text, found number"},
        {collection_text(R"([{"name":"r","request":{"url":{"host":5}}}])"),
         "item[0].request.url.host: expected text or array, found number"},
        {collection_text(R"([{"name":"r","request":{"url":{"path":[{"value":1}]}}}])"),
         "item[0].request.url.path[0].value: expected text, found number"},
        {collection_text(
             R"([{"name":"r","request":{"url":{"query":[{"key":"k","disabled":"yes"}]}}}])"),
         "item[0].request.url.query[0].disabled: expected boolean, found text"},
        {collection_text(
             R"([{"name":"r","request":{"body":{"mode":"formdata","formdata":[{"key":"f","src":3}]}}}])"),
         "item[0].request.body.formdata[0].src: expected text or array, found number"},
        {collection_text(
             R"([{"name":"r","request":{"auth":{"type":"basic","basic":[{"key":1}]}}}])"),
         "item[0].request.auth.basic[0].key: expected text, found number"},
        {collection_text(R"([{"name":"r","request":{"body":{"options":{"raw":{"language":1}}}}}])"),
         "item[0].request.body.options.raw.language: expected text, found number"},
    };
    // These messages come straight from the typed read, without the import's prefix. The path
    // leads from the top to the bad value, "document" stands for the top itself, and the expected
    // part names the forms the value could have had, such as "text or object" for a request.
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(PostmanImport, UnlistedKeysAreSkippedWhateverTheyHold) {
    // Kinds are checked only for keys the reader uses: a number as the URL's description passes
    // here, while a boolean as the request's description is an error in the test above.
    Request r = import_one(
        R"({"name":"r","event":[1,{"x":null}],"response":"anything","protocolProfileBehavior":{"a":[1]},)"
        R"("request":{"url":{"raw":"h","description":7},"certificate":[],"proxy":true,)"
        R"("auth":{"type":"noauth","oauth2":[{"value":{}}],"awsv4":12},)"
        R"("header":[{"key":"k","value":"v","type":1,"description":{"x":2}}]}})");
    EXPECT_EQ(r.url, "h");
    EXPECT_EQ(r.auth.type, AuthType::NoAuth);
    ASSERT_EQ(r.headers.size(), 1u);
}

// Builds folders from the inside out: the leaf request comes first, and each pass wraps the text
// so far in one more folder, so f1 ends up outermost. A depth of 2 gives f1 holding f2 holding
// "leaf". Each folder adds an object and an array to the JSON.
std::string nested_folders(int depth) {
    std::string items = R"([{"name":"leaf","request":"https://x"}])";
    for (int i = depth; i >= 1; --i)
        items = R"([{"name":"f)" + std::to_string(i) + R"(","item":)" + items + "}]";
    return collection_text(items);
}

TEST(PostmanImport, FoldersNestedUpTo128LevelsImport) {
    CollectionFileImport r = import_collection_bytes("deep.json", nested_folders(128));
    ASSERT_TRUE(r.collection) << r.report.error_toast();
    const Collection* c = r.collection.get();
    int depth = 0;
    // Each folder has at most one child folder here, so following first is enough. The walk ends
    // at the innermost folder, which must hold the leaf; the root is the start and is not counted.
    while (c->first) {
        c = c->first.get();
        ++depth;
    }
    EXPECT_EQ(depth, 128);
    EXPECT_EQ(request_names(*c), (std::vector<std::string>{"leaf"}));
}

TEST(PostmanImport, FoldersNestedDeeperAreRefused) {
    // One folder more refuses the whole file. 129 folders nest more than 258 levels of JSON, and
    // the message shows that the folder limit stops the import, not the depth of the JSON.
    CollectionFileImport r = import_collection_bytes("deep.json", nested_folders(129));
    EXPECT_FALSE(r.collection);
    EXPECT_EQ(r.report.error_toast(),
              "Failed to import collection: Invalid Postman collection: Folders are nested more "
              "than 128 levels deep");
}

TEST(PostmanImport, NamesWithControlCharactersStayOneLineInWarnings) {
    std::vector<std::string> warnings;
    // In a raw literal the escapes reach the JSON parser, which turns them into a real line break
    // and escape character in the name. The lower-case method is there to cause a warning, in
    // which the name must appear escaped again.
    import_one(R"({"name":"two\nlines\u001b","request":{"method":"get"}})", &warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Unsupported method \"get\" for request \"two\\nlines\\u001b\". "
                            "Setting method to GET"}));
}

}  // namespace
}  // namespace tf

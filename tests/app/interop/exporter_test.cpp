// Collection export: the bytes written for the records, file names, and the way back.
#include "app/interop/exporter.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::auth;
using test::kv_row;

// The path parameters are parsed from the URL, so the URL has to be set first. Query rows are not
// filled here: a test that wants them sets query_params itself.
Request make_request(std::string name, std::string url) {
    Request r;
    r.id = ulid_generate();
    r.name = std::move(name);
    r.url = std::move(url);
    parse_path_params_from_url(r);
    return r;
}

// The caller owns the result, either keeping it as the root or handing it to link_last_child,
// which places it in a tree.
std::unique_ptr<Collection> make_collection(std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    return c;
}

// The compact JSON of one member of the exported document's first request.
std::string first_request_member(const Collection& c, std::string_view member) {
    JsonValue doc;
    JsonError err;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(json_parse(export_collection_to_postman_v21(c), doc, err));
    const JsonValue* item = doc.find("item");
    // Neither "no item" nor "absent" is valid JSON, so these markers cannot be mistaken for a
    // member that was really written; a JSON string would come back with its quotes.
    if (!item || item->elements.empty()) return "no item";
    const JsonValue* req = item->elements[0].find("request");
    const JsonValue* m = req ? req->find(member) : nullptr;
    return m ? json_write(*m) : "absent";
}

TEST(SanitizeExportFileName, Table) {
    // Names that trim to nothing take the fallback, and the ideographic space U+3000 is trimmed
    // like a plain one. Forbidden and control characters become one underscore each: the nine
    // between q and x give nine. The invalid byte 0xff turns into U+FFFD, and its literal is split
    // because \xff would otherwise swallow the b of "byte" as another hex digit. Trailing dots and
    // CON stay as they are.
    const struct {
        std::string_view name, want;
    } cases[] = {
        {"a/b:c", "a_b_c"},
        {"   ", "collection"},
        {"", "collection"},
        {"\u3000 Name \t", "Name"},
        {"q\"*/:<>?\\|x", "q_________x"},
        {"tab\there\x01\x7f", "tab_here__"},
        {"bad\xff"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"\u00c4pfel \u4e2d", "\u00c4pfel \u4e2d"},
        {"trailing dots..", "trailing dots.."},
        {"CON", "CON"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_export_file_name(c.name, "collection"), c.want) << c.name;
    // The cap counts bytes, not characters: 300 letters are cut to 200.
    EXPECT_EQ(sanitize_export_file_name(std::string(300, 'a'), "x"), std::string(200, 'a'));
    // The cap never splits a character: 199 bytes and a two-byte letter give 199 bytes.
    EXPECT_EQ(sanitize_export_file_name(std::string(199, 'a') + "\u00e9z", "x"),
              std::string(199, 'a'));
    // 198 bytes and the two-byte letter make exactly 200, so the letter stays and only the z is
    // cut.
    EXPECT_EQ(sanitize_export_file_name(std::string(198, 'a') + "\u00e9z", "x"),
              std::string(198, 'a') + "\u00e9");
}

// The suffix is added after the name is cleaned, so its dots are untouched. Collections and
// environments each have their own fallback word for an empty or blank name.
TEST(ExportFileNames, ProposedNames) {
    auto c = make_collection("a/b:c");
    EXPECT_EQ(collection_export_file_name(*c), "a_b_c.postman_collection.json");
    c->name = "  ";
    EXPECT_EQ(collection_export_file_name(*c), "collection.postman_collection.json");
    Environment e;
    EXPECT_EQ(environment_export_file_name(e), "environment.postman_environment.json");
    e.name = "Prod?";
    EXPECT_EQ(environment_export_file_name(e), "Prod_.postman_environment.json");
}

TEST(ExportCollection, UrlParts) {
    // The raw member keeps the URL as typed, while host leaves out user:pw@ and anything between a
    // closing bracket and the path. An unclosed bracket leaves "[::1" as the host. A URL without a
    // scheme has no protocol member, but host and path are written even when empty. The fragment
    // is cut off first, so in h/a#b?c the question mark belongs to the hash. A "://" after the
    // question mark does not make a scheme.
    const struct {
        std::string_view url;
        std::string_view want;
    } cases[] = {
        {"user:pw@h:8080/p/:id?x=1#top",
         R"({"raw":"user:pw@h:8080/p/:id?x=1#top","host":"h","path":"p/:id","port":"8080","hash":"top",)"
         R"("variable":[{"id":"id","key":"id","value":"","type":"string","name":"id","system":false,"disabled":false}]})"},
        {"https://[::1]:8443/v1",
         R"({"raw":"https://[::1]:8443/v1","protocol":"https","host":"[::1]","path":"v1","port":"8443"})"},
        {"http://[::1]x/y",
         R"({"raw":"http://[::1]x/y","protocol":"http","host":"[::1]","path":"y"})"},
        {"http://[::1/y", R"({"raw":"http://[::1/y","protocol":"http","host":"[::1","path":"y"})"},
        {"http://h", R"({"raw":"http://h","protocol":"http","host":"h","path":""})"},
        {"{{base}}/items", R"({"raw":"{{base}}/items","host":"{{base}}","path":"items"})"},
        {"", R"({"raw":"","host":"","path":""})"},
        {"h/a#b?c", R"({"raw":"h/a#b?c","host":"h","path":"a","hash":"b?c"})"},
        {"h/a?b://c/d", R"({"raw":"h/a?b://c/d","host":"h","path":"a"})"},
    };
    for (const auto& c : cases) {
        auto col = make_collection("C");
        // The first row has ?x=1 in its URL yet expects no query member, since that member comes
        // from the query rows and make_request adds none.
        col->requests.push_back(make_request("r", std::string(c.url)));
        EXPECT_EQ(first_request_member(*col, "url"), c.want) << c.url;
    }
}

TEST(ExportCollection, QueryRowsAndPathVariablesInUrlOrder) {
    auto col = make_collection("C");
    // b appears twice in the path and must be listed once, at its first place. The names therefore
    // come out as b, a, c, which is neither alphabetical order nor one entry per segment.
    Request r = make_request("r", "h/:b/:a/x/:c/:b");
    r.path_params.at("a").value = "1";
    r.path_params.at("b").value = "2";
    // A query row without a key is dropped even when it has a value, so "lost" must not show up.
    // An empty value is kept, and a disabled row is written with its flag.
    r.query_params = {kv_row<QueryParam>("k", ""), kv_row<QueryParam>("", "lost"),
                      kv_row<QueryParam>("off", "v", true)};
    col->requests.push_back(std::move(r));
    JsonValue doc;
    JsonError err;
    // The helper returns text, so the url member is parsed once more to look at query and variable
    // separately.
    ASSERT_TRUE(json_parse(first_request_member(*col, "url"), doc, err));
    EXPECT_EQ(
        json_write(*doc.find("query")),
        R"([{"key":"k","value":"","disabled":false},{"key":"off","value":"v","disabled":true}])");
    std::vector<std::string> names;
    for (const JsonValue& v : doc.find("variable")->elements)
        names.push_back(v.find("key")->string);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(ExportCollection, Authorizations) {
    // A default authorization writes no member, while NoAuth writes its type and ignores the
    // stored username. Basic lists both keys even when they are empty. For a token, an empty
    // prefix and "Bearer" give the same bearer entry. With another prefix, " Token " and " {{tok}}
    // " are trimmed and joined with one space into the apikey value "Token {{tok}}". If the token
    // is empty, the result stays bearer and the prefix is not written.
    const struct {
        Authorization auth;
        std::string_view want;
    } cases[] = {
        {{}, "absent"},
        {auth(AuthType::NoAuth).basic_username("unused"), R"({"type":"noauth"})"},
        {auth(AuthType::Basic),
         R"({"type":"basic","basic":[{"key":"username","value":"","type":"string"},{"key":"password","value":"","type":"string"}]})"},
        {auth(AuthType::Token).bearer_token("t"),
         R"({"type":"bearer","bearer":[{"key":"token","value":"t","type":"string"}]})"},
        {auth(AuthType::Token).bearer_token("t").bearer_prefix("Bearer"),
         R"({"type":"bearer","bearer":[{"key":"token","value":"t","type":"string"}]})"},
        // Another prefix travels as the header Send sends.
        {auth(AuthType::Token).bearer_token(" {{tok}} ").bearer_prefix(" Token "),
         R"({"type":"apikey","apikey":[{"key":"key","value":"Authorization","type":"string"},)"
         R"({"key":"in","value":"header","type":"string"},{"key":"value","value":"Token {{tok}}","type":"string"}]})"},
        {auth(AuthType::Token).bearer_prefix("Token"),
         R"({"type":"bearer","bearer":[{"key":"token","value":"","type":"string"}]})"},
        {auth(AuthType::ApiKey)
             .api_key_key("K")
             .api_key_value("V")
             .api_key_add_to(ApiKeyAddTo::QueryParam),
         R"({"type":"apikey","apikey":[{"key":"key","value":"K","type":"string"},)"
         R"({"key":"in","value":"query","type":"string"},{"key":"value","value":"V","type":"string"}]})"},
    };
    for (const auto& c : cases) {
        auto col = make_collection("C");
        Request r = make_request("r", "h");
        r.auth = c.auth;
        col->requests.push_back(std::move(r));
        // The expected JSON doubles as the failure message, which tells the cases of the table
        // apart.
        EXPECT_EQ(first_request_member(*col, "auth"), c.want) << c.want;
    }
}

TEST(ExportCollection, Bodies) {
    // The file member is written in each of the modes below, with a null src unless a binary path
    // is set. It is kept here once because most of the expected strings share it.
    const std::string fixed_tail = R"("file":{"src":null,"content":""},)";
    // Builds one form row. The disabled flag is not a parameter, so a case that needs it sets it
    // on the row afterwards.
    auto field = [](std::string key, std::string value, bool is_file,
                    std::vector<std::string> paths, std::string content_type = "") {
        FormField f;
        f.key = std::move(key);
        f.value = std::move(value);
        f.is_file = is_file;
        f.file_paths = std::move(paths);
        f.content_type = std::move(content_type);
        return f;
    };
    struct Case {
        RequestBody body;
        // An owned string rather than a view, because the expected texts are joined with
        // fixed_tail at run time and a view of such a temporary would dangle.
        std::string want;
    };
    std::vector<Case> cases;
    {
        // A body left at its default type is not written at all, not even as an empty object.
        RequestBody b;
        cases.push_back({std::move(b), "absent"});
    }
    {
        RequestBody b;
        b.type = BodyType::JSON;
        b.text = "{}";
        // The body type decides what is written: this leftover form row must not appear next to
        // the raw text.
        b.structured.push_back(field("left", "over", false, {}));
        cases.push_back(
            {std::move(b), R"({"mode":"raw","raw":"{}",)" + fixed_tail +
                               R"("options":{"raw":{"language":"json"}},"disabled":false})"});
    }
    {
        RequestBody b;
        // With no text the raw member is left out, but the mode is still "raw" and the language is
        // still given.
        b.type = BodyType::XML;
        cases.push_back(
            {std::move(b), R"({"mode":"raw",)" + fixed_tail +
                               R"("options":{"raw":{"language":"xml"}},"disabled":false})"});
    }
    {
        RequestBody b;
        b.type = BodyType::X_WWW_Form_Urlencoded;
        b.text = "not written";
        // The row with neither key nor value is dropped, while the one with only a value is kept.
        // Query rows differ here: for them an empty key alone is enough to be dropped.
        b.structured = {field("a", "1", false, {}), field("", "", false, {}),
                        field("", "v", false, {})};
        b.structured[0].disabled = true;
        cases.push_back(
            {std::move(b),
             R"({"mode":"urlencoded","urlencoded":[{"key":"a","value":"1","disabled":true},)"
             R"({"key":"","value":"v","disabled":false}],)" +
                 fixed_tail + R"("options":{"raw":{"language":""}},"disabled":false})"});
    }
    {
        RequestBody b;
        b.type = BodyType::Form;
        // is_file picks which fields count. A text row writes its value and ignores its paths; a
        // file row ignores its value and writes only the first path, here "/first". Without a
        // usable path the src member is missing rather than null. The last two rows both have no
        // key or value: the text row is dropped, the file row is kept. contentType is written only
        // when it is not empty.
        b.structured = {field("t", "text", false, {"/not/written"}, "text/plain"),
                        field("f", "not written", true, {"/first", "/second"}),
                        field("nopath", "", true, {}), field("", "", false, {}),
                        field("", "", true, {""})};
        cases.push_back(
            {std::move(b),
             R"({"mode":"formdata","formdata":[)"
             R"({"key":"t","contentType":"text/plain","disabled":false,"type":"text","value":"text"},)"
             R"({"key":"f","disabled":false,"type":"file","src":"/first"},)"
             R"({"key":"nopath","disabled":false,"type":"file"},)"
             R"({"key":"","disabled":false,"type":"file"}],)" +
                 fixed_tail + R"("options":{"raw":{"language":""}},"disabled":false})"});
    }
    {
        RequestBody b;
        // No path has been chosen, so the shared tail with its null src applies.
        b.type = BodyType::File;
        cases.push_back(
            {std::move(b), R"({"mode":"file",)" + fixed_tail +
                               R"("options":{"raw":{"language":""}},"disabled":false})"});
    }
    {
        RequestBody b;
        b.type = BodyType::File;
        // The path takes the place of the null src, so this case spells the file member out
        // instead of using fixed_tail.
        b.binary_path = "/data/blob";
        cases.push_back({std::move(b), R"({"mode":"file","file":{"src":"/data/blob","content":""},)"
                                       R"("options":{"raw":{"language":""}},"disabled":false})"});
    }
    for (Case& c : cases) {
        auto col = make_collection("C");
        Request r = make_request("r", "h");
        // The case's body parts are copied into the request's own body one by one; a new body
        // field used by a case has to be added here as well.
        r.body.type = c.body.type;
        r.body.text = c.body.text;
        r.body.structured = c.body.structured;
        r.body.binary_path = c.body.binary_path;
        col->requests.push_back(std::move(r));
        EXPECT_EQ(first_request_member(*col, "body"), c.want);
    }
}

// Compares the complete output, so the order of members and the absence of spaces are pinned along
// with the values.
TEST(ExportCollection, GoldenBytes) {
    auto root = make_collection("Shop");
    root->description = "About the shop";
    root->auth.type = AuthType::NoAuth;
    Request top = make_request("Top", "https://shop.example/");
    top.method = HttpMethod::Patch;
    top.description = "Request docs";
    // Headers follow the same rule as form rows: the wholly empty one is dropped, and the disabled
    // one with only a value is kept.
    top.headers = {kv_row<RequestHeader>("A", "1"), kv_row<RequestHeader>("", ""),
                   kv_row<RequestHeader>("", "v", true)};
    root->requests.push_back(std::move(top));
    // link_last_child takes over the child and returns a pointer to it inside the tree, so the
    // folder can still be filled in after linking.
    Collection* folder = link_last_child(*root, make_collection("Folder"));
    folder->description = "Folder docs";
    folder->auth.type = AuthType::Basic;
    folder->auth.basic_username = "u";
    link_last_child(*folder, make_collection("Empty"));
    // Inner is added after the folder Empty was linked, yet it must come first in the output: a
    // collection's requests are written before its subfolders.
    folder->requests.push_back(make_request("Inner", "h"));
    link_last_child(*root, make_collection("Second"));

    // The root's description goes inside info, while a folder's stands next to its name. Auth is
    // written on the node that sets it and is not repeated on Inner, which also has no header
    // member because it has no headers.
    EXPECT_EQ(
        export_collection_to_postman_v21(*root),
        R"({"info":{"name":"Shop","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json",)"
        R"("description":"About the shop"},"auth":{"type":"noauth"},"item":[)"
        R"({"name":"Top","request":{"url":{"raw":"https://shop.example/","protocol":"https","host":"shop.example","path":""},)"
        R"("method":"PATCH","header":[{"key":"A","value":"1","disabled":false},{"key":"","value":"v","disabled":true}],)"
        R"("description":"Request docs"}},)"
        R"({"name":"Folder","description":"Folder docs","auth":{"type":"basic","basic":[)"
        R"({"key":"username","value":"u","type":"string"},{"key":"password","value":"","type":"string"}]},"item":[)"
        R"({"name":"Inner","request":{"url":{"raw":"h","host":"h","path":""},"method":"GET"}},)"
        R"({"name":"Empty","item":[]}]},)"
        R"({"name":"Second","item":[]}]})");
}

TEST(ExportCollection, SubCollectionBecomesTheTopLevel) {
    auto root = make_collection("Root");
    // Set on the parent so the test can show that it is not copied down: the exported Sub has info
    // and a schema of its own but no auth member.
    root->auth.type = AuthType::Basic;
    Collection* sub = link_last_child(*root, make_collection("Sub"));
    EXPECT_EQ(
        export_collection_to_postman_v21(*sub),
        R"({"info":{"name":"Sub","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[]})");
}

TEST(ExportCollection, DeepTreesAreWrittenWithoutRecursion) {
    auto root = make_collection("Root");
    Collection* c = root.get();
    // c moves to the new child on each pass, so this makes a single chain 20000 levels deep, not
    // 20000 siblings.
    for (int i = 0; i < 20000; ++i) c = link_last_child(*c, make_collection("f"));
    const std::string bytes = export_collection_to_postman_v21(*root);
    std::size_t opened = 0;
    // The output is searched as text because it is too deeply nested to be parsed. The root does
    // not match the pattern, since its name sits inside info, so each hit is one folder.
    for (auto p = bytes.find(R"({"name":"f","item":[)"); p != std::string::npos;
         p = bytes.find(R"({"name":"f","item":[)", p + 1)) {
        ++opened;
    }
    EXPECT_EQ(opened, 20000u);
    JsonValue doc;
    JsonError err;
    EXPECT_FALSE(json_parse(bytes, doc, err));  // deeper than any reader takes
    // Checking the kind shows that the reader gave up because of the depth and not because of
    // malformed output.
    EXPECT_EQ(err.kind, JsonReadError::TooDeep);
}

}  // namespace
}  // namespace tf

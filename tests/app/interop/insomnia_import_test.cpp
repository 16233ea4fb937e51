// Insomnia 4 exports: groups, requests, rows, bodies, authorizations, and the trees that
// cannot be linked.
#include "app/interop/insomnia_import.h"

#include <gtest/gtest.h>

#include <string>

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

// Checks the tree of records and the warnings that the Insomnia 4 importer makes from an export.
// Tests on this fixture import the same file anew in SetUp and read the result through root() and
// the lookup helpers. The others import a second fixture or JSON put together in the test, so that
// one authentication or an exact nesting depth can be varied. Read errors are taken one level
// lower, from the importer function itself. Warning lists are mostly compared whole, so their
// order counts too.
class InsomniaFull : public ::testing::Test {
protected:
    void SetUp() override {
        imported_ = import_fixture("insomnia_full.json");
        // A fatal failure in SetUp keeps the test body from running, so root() may dereference the
        // collection without a check of its own.
        ASSERT_TRUE(imported_.collection) << imported_.report.error_toast();
    }
    const Collection& root() const { return *imported_.collection; }
    CollectionFileImport imported_;
};

TEST_F(InsomniaFull, WorkspaceGroupsAndRequestsInFileOrder) {
    EXPECT_EQ(root().name, "Team API");
    EXPECT_EQ(root().description, "The team's requests");
    EXPECT_EQ(root().auth.type, AuthType::InheritFromParent);
    EXPECT_EQ(request_names(root()),
              (std::vector<std::string>{"Health", "XML", "Plain", "YAML body", "Binary", "Basic",
                                        "No mime"}));
    // The child group is listed before its parent and still ends up under it.
    EXPECT_EQ(child_names(root()), (std::vector<std::string>{"Parent group"}));
    const Collection& parent = child(root(), "Parent group");
    EXPECT_EQ(parent.auth.type, AuthType::InheritFromParent);  // groups' auth is not read
    EXPECT_EQ(request_names(parent), (std::vector<std::string>{"Create user"}));
    const Collection& grandchild = child(parent, "Child group");
    EXPECT_EQ(grandchild.description, "listed before its parent");
    // child() returns a reference into the imported tree, not a copy, so this is the address of
    // the node the importer linked; a parent pointer to any other object fails.
    EXPECT_EQ(grandchild.parent, &parent);
    EXPECT_EQ(request_names(grandchild), (std::vector<std::string>{"Upload", "Login"}));
    // Each request must point back at the collection that holds it, and its stored hash must equal
    // a fresh one over the finished record. An importer that changed a hashed field after storing
    // the hash would fail here.
    for (const Collection* c : test::all_collections(root())) {
        for (const Request& r : c->requests) {
            EXPECT_EQ(r.collection, c);
            EXPECT_EQ(r.modification_hash, hash_request(r)) << r.name;
        }
    }
    EXPECT_EQ(request(root(), "Health").description, "Is it up?");
}

TEST_F(InsomniaFull, RowsKeepTheirDisabledFlag) {
    const Request& r = request(child(root(), "Parent group"), "Create user");
    EXPECT_EQ(r.method, HttpMethod::Post);
    // The URL's own query becomes the first row, "parameters" follow, and the URL shows the
    // enabled rows as the send sends them.
    EXPECT_EQ(r.url, "https://api.example/users/:org/members/:org?x=:notparam&page=1");
    // The disabled row "debug" is kept as a row but left out of the URL above, which is why there
    // are three rows and only two pairs after the question mark.
    ASSERT_EQ(r.query_params.size(), 3u);
    EXPECT_EQ(r.query_params[0].key, "x");
    EXPECT_EQ(r.query_params[0].value, ":notparam");
    EXPECT_FALSE(r.query_params[0].disabled);
    EXPECT_EQ(r.query_params[1].key, "page");
    EXPECT_FALSE(r.query_params[1].disabled);
    EXPECT_EQ(r.query_params[2].key, "debug");
    EXPECT_TRUE(r.query_params[2].disabled);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_FALSE(r.headers[0].disabled);
    EXPECT_TRUE(r.headers[1].disabled);
    ASSERT_EQ(r.path_params.size(), 1u);
    EXPECT_EQ(r.path_params.at("org").value, "7");
    // Each pair is the offset of the colon and the offset just past the name. The text before the
    // first ":org" has 26 characters, so it spans 26 to 30; "/members/" adds 9, so the second
    // spans 39 to 43. ":notparam" stands in the query and is not scanned.
    EXPECT_EQ(r.path_params.at("org").indices, (std::vector<PathParamIndex>{{26, 30}, {39, 43}}));
    EXPECT_EQ(r.body.type, BodyType::JSON);
    EXPECT_EQ(r.body.text, "{\"a\":1}");
    EXPECT_EQ(r.auth, (auth(AuthType::Token).bearer_token("tok").bearer_prefix("Token")));
}

TEST_F(InsomniaFull, FileParametersArriveDisabled) {
    const Collection& g = child(child(root(), "Parent group"), "Child group");
    const RequestBody& form = request(g, "Upload").body;
    EXPECT_EQ(form.type, BodyType::Form);
    ASSERT_EQ(form.structured.size(), 4u);
    EXPECT_EQ(form.structured[0].value, "cat");
    EXPECT_FALSE(form.structured[0].is_file);
    const FormField& file = form.structured[1];
    EXPECT_TRUE(file.is_file);
    EXPECT_TRUE(file.disabled);
    EXPECT_EQ(file.file_paths, (std::vector<std::string>{"/home/bo/cat.jpg"}));
    EXPECT_TRUE(form.structured[2].is_file);
    EXPECT_TRUE(form.structured[2].file_paths.empty());
    EXPECT_FALSE(form.structured[2].disabled);
    EXPECT_TRUE(form.structured[3].disabled);
    const RequestBody& urlencoded = request(g, "Login").body;
    EXPECT_EQ(urlencoded.type, BodyType::X_WWW_Form_Urlencoded);
    ASSERT_EQ(urlencoded.structured.size(), 2u);
    EXPECT_TRUE(urlencoded.structured[1].disabled);
    // Rows 1 and 2 are both files, but the count is 1, because row 2 has no path to select again.
    EXPECT_EQ(imported_.report.toasts.back().text, "Imported files to re-select before sending: 1");
}

TEST_F(InsomniaFull, BodiesByMimeType) {
    // An unsupported type ends in one of two ways: "application/yaml" keeps its text as a Text
    // body, while "application/octet-stream" becomes no body. The next test lists the warnings for
    // both.
    const struct {
        std::string_view request;
        BodyType type;
        std::string_view text;
    } cases[] = {
        {"XML", BodyType::XML, "<a/>"},        {"Plain", BodyType::Text, "hello"},
        {"YAML body", BodyType::Text, "a: 1"}, {"Binary", BodyType::None, ""},
        {"Basic", BodyType::None, ""},         {"No mime", BodyType::Text, "raw words"},
        {"Health", BodyType::None, ""},
    };
    for (const auto& c : cases) {
        const Request& r = request(root(), c.request);
        EXPECT_EQ(r.body.type, c.type) << c.request;
        EXPECT_EQ(r.body.text, c.text) << c.request;
    }
}

TEST_F(InsomniaFull, AuthorizationsAndTheirWarnings) {
    const Collection& g = child(child(root(), "Parent group"), "Child group");
    EXPECT_EQ(request(g, "Upload").auth, (auth(AuthType::ApiKey)
                                              .api_key_key("X-Key")
                                              .api_key_value("k")
                                              .api_key_add_to(ApiKeyAddTo::QueryParam)));
    // api_key_add_to is left at its default here. "XML" has an empty add_to, "No mime" has
    // "somewhere" and "Login" has "cookie", as the warnings below show; the importer moves these
    // three to the header, which is that default.
    const Authorization header_key = auth(AuthType::ApiKey).api_key_key("K").api_key_value("V");
    for (std::string_view name : {"XML", "Plain", "No mime"})
        EXPECT_EQ(request(root(), name).auth, header_key) << name;
    EXPECT_EQ(request(g, "Login").auth, header_key);
    EXPECT_EQ(request(root(), "Basic").auth,
              (auth(AuthType::Basic).basic_username("u").basic_password("p")));
    EXPECT_EQ(request(root(), "Binary").auth.type, AuthType::InheritFromParent);  // "none"
    EXPECT_EQ(request(root(), "YAML body").auth.type, AuthType::InheritFromParent);
    // The file says "patch" in lower case, which is not taken for PATCH, so the method falls back
    // to GET with a warning.
    EXPECT_EQ(request(g, "Login").method, HttpMethod::Get);

    // Unknown resource types come first, then the requests in turn; within one request the method
    // is reported before the authorization ("Login") and the authorization before the body ("YAML
    // body"). A request without a usable parent gets a warning and does not fail the import.
    // Literals with no comma between them form one entry.
    const std::vector<std::string> want = {
        "Unrecognized resource type for insomnia v4: \"unit_test_suite\"",
        // Requests, in file order:
        "File \"/home/bo/cat.jpg\" of request \"Upload\" must be selected again before it is sent",
        "Unsupported method \"patch\" for request \"Login\". Setting method to GET",
        "API key auth with add_to value of cookie is not supported. Adding the API key to Header",
        "Unsupported API key add_to value \"\" for request \"XML\". Setting add_to to Header",
        "Unsupported auth type \"oauth2\" for request \"YAML body\". Setting auth to "
        "InheritFromParent",
        "Unsupported body type \"application/yaml\" for request \"YAML body\"",
        "Unsupported body type \"application/octet-stream\" for request \"Binary\"",
        "Unsupported API key add_to value \"somewhere\" for request \"No mime\". Setting add_to to "
        "Header",
        "Failed to find parent collection for request \"Orphan request\"",
        "Failed to find parent collection for request \"Under environment\"",
    };
    EXPECT_EQ(imported_.report.warnings(), want);
}

// An authentication switched off in Insomnia sends nothing there: it arrives as NoAuth, so
// Send sends no credentials, and its fields stay in the record for the user to switch back.
TEST(InsomniaImport, DisabledAuthenticationsSendNothing) {
    // With type "none", or with no type, there is nothing to switch off: the result is
    // InheritFromParent without a warning, even though "disabled" is true. With "disabled" false
    // the Basic type survives.
    const struct {
        std::string_view authentication;
        Authorization want;
    } cases[] = {
        {R"({"type":"basic","username":"u","password":"p","disabled":true})",
         auth(AuthType::NoAuth).basic_username("u").basic_password("p")},
        {R"({"type":"bearer","token":"t","prefix":"Token","disabled":true})",
         auth(AuthType::NoAuth).bearer_token("t").bearer_prefix("Token")},
        {R"({"type":"apikey","key":"K","value":"V","addTo":"queryParams","disabled":true})",
         auth(AuthType::NoAuth)
             .api_key_key("K")
             .api_key_value("V")
             .api_key_add_to(ApiKeyAddTo::QueryParam)},
        {R"({"type":"basic","username":"u","password":"p","disabled":false})",
         auth(AuthType::Basic).basic_username("u").basic_password("p")},
        {R"({"type":"none","disabled":true})", auth(AuthType::InheritFromParent)},
        {R"({"disabled":true})", auth(AuthType::InheritFromParent)},
    };
    for (const auto& c : cases) {
        // The authentication is the last member of the request, so the closing text ends the
        // request, the resource list and the document. The parentId "w" must match the workspace's
        // _id, or the request would be left out.
        const std::string file =
            R"({"__export_format":4,"__export_source":"insomnia.desktop.app","resources":[)"
            R"({"_id":"w","_type":"workspace","name":"W"},)"
            R"({"_id":"r","parentId":"w","_type":"request","name":"R","method":"GET",)"
            R"("url":"h","authentication":)" +
            std::string(c.authentication) + "}]}";
        CollectionFileImport r = import_collection_bytes("auth.json", file);
        ASSERT_TRUE(r.collection) << r.report.error_toast();
        ASSERT_EQ(r.collection->requests.size(), 1u);
        EXPECT_EQ(r.collection->requests[0].auth, c.want) << c.authentication;
        const std::vector<std::string> warned = r.report.warnings();
        if (c.want.type == AuthType::NoAuth) {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_TRUE(warned[0].starts_with("Disabled ")) << warned[0];
            EXPECT_TRUE(warned[0].ends_with(" auth for request \"R\". Setting auth to NoAuth"));
        } else {
            EXPECT_TRUE(warned.empty()) << c.authentication;
        }
    }
}

TEST(InsomniaImport, GroupsThatCannotBeLinkedAreLeftOut) {
    CollectionFileImport r = import_fixture("insomnia_groups.json");
    ASSERT_TRUE(r.collection) << r.report.error_toast();
    EXPECT_EQ(r.collection->name, "Second workspace");  // the last workspace wins
    EXPECT_TRUE(r.collection->requests.empty());
    EXPECT_EQ(child_names(*r.collection), (std::vector<std::string>{"A"}));
    const Collection& a = child(*r.collection, "A");
    EXPECT_EQ(request_names(a), (std::vector<std::string>{"In A"}));
    EXPECT_EQ(a.first, nullptr);
    // Groups with an unusable id are reported first, then requests without a parent, and last the
    // groups that cannot be linked. The first holder of an id keeps it, so "A again" is dropped
    // and not "A". A group whose parents never lead to the workspace gets another message than one
    // whose parent is not found.
    const std::vector<std::string> want = {
        "Ignoring collection with a duplicate id: \"A again\"",
        "Ignoring collection with a duplicate id: \"Same id as workspace\"",
        "Ignoring collection with an empty id: \"No id\"",
        "Failed to find parent collection for request \"Request of first workspace\"",
        "Failed to find parent collection for collection \"In first workspace\". We might be "
        "leaking memory",
        "Ignoring collection \"Self parent\": its parent collections do not lead to the workspace",
        "Ignoring collection \"Cycle one\": its parent collections do not lead to the workspace",
        "Ignoring collection \"Cycle two\": its parent collections do not lead to the workspace",
        "Ignoring collection \"Below cycle\": its parent collections do not lead to the "
        "workspace",
        "Failed to find parent collection for collection \"Lost\". We might be leaking memory",
    };
    EXPECT_EQ(r.report.warnings(), want);
}

// Builds an export with one workspace and a single chain of groups, g1 under the workspace and
// each later group under the one before. Each pass puts its group in front of the text so far, so
// a depth of 2 gives g2, g1, w.
std::string chain_of_groups(int depth) {
    std::string res = R"({"_id":"w","_type":"workspace","name":"W"})";
    for (int i = 1; i <= depth; ++i) {
        const std::string parent = i == 1 ? "w" : "g" + std::to_string(i - 1);
        // Listed deepest first, so that no walk can rely on file order.
        res = R"({"_id":"g)" + std::to_string(i) + R"(","parentId":")" + parent +
              R"(","_type":"request_group","name":"G)" + std::to_string(i) + R"("},)" + res;
    }
    return R"({"__export_format":4,"__export_source":"insomnia.desktop.app","resources":[)" + res +
           "]}";
}

TEST(InsomniaImport, GroupsNestedUpTo128LevelsImportAndDeeperAreRefused) {
    CollectionFileImport ok = import_collection_bytes("deep.json", chain_of_groups(128));
    ASSERT_TRUE(ok.collection) << ok.report.error_toast();
    int depth = 0;
    // Each group has at most one child here, so following first alone reaches the deepest one. The
    // loop starts below the root, which does not count as a level.
    for (const Collection* c = ok.collection->first.get(); c; c = c->first.get()) ++depth;
    EXPECT_EQ(depth, 128);

    CollectionFileImport deep = import_collection_bytes("deep.json", chain_of_groups(129));
    EXPECT_FALSE(deep.collection);
    EXPECT_EQ(deep.report.error_toast(),
              "Failed to import collection: Invalid Insomnia (v4) collection: Folders are nested "
              "more than 128 levels deep");
}

TEST(InsomniaImport, ReadErrors) {
    const struct {
        std::string_view resources;
        std::string_view error;
    } cases[] = {
        {R"({"resources":{}})", "resources: expected array, found object"},
        {R"({"resources":[1]})", "resources[0]: expected object, found number"},
        {R"({"resources":[{"_id":5}]})", "resources[0]._id: expected text, found number"},
        {R"({"resources":[{"body":"text"}]})", "resources[0].body: expected object, found text"},
        {R"({"resources":[{"body":{"params":[{"disabled":"no"}]}}]})",
         "resources[0].body.params[0].disabled: expected boolean, found text"},
        {R"({"resources":[{"authentication":{"disabled":1}}]})",
         "resources[0].authentication.disabled: expected boolean, found number"},
        {R"({"resources":[{"parameters":[{"value":[]}]}]})",
         "resources[0].parameters[0].value: expected text, found array"},
    };
    // The message starts with the path to the offending value, keys joined by dots and array
    // positions counted from zero, then tells the expected and the found kind.
    for (const auto& c : cases) {
        JsonValue doc;
        JsonError err;
        // The text must be valid JSON, so that the error compared below comes from the typed read
        // and not from the parser.
        ASSERT_TRUE(json_parse(c.resources, doc, err));
        ImportNotes notes;
        // Called directly, the importer returns the bare message, without the "Failed to import
        // collection" prefix that the depth test sees in the toast.
        InsomniaImport r = import_insomnia_v4_collection(doc, notes);
        EXPECT_FALSE(r.collection);
        EXPECT_EQ(r.error, c.error);
    }
}

}  // namespace
}  // namespace tf

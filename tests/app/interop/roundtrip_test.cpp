// Export, then import: what comes back, and what does not.
//
// A collection exported and imported again is equal to the original but for (the one list of
// these differences):
//   1. every collection, request and row gets a new id;
//   2. a request's URL text ends before its first "?" (its query rows carry the query; a
//      fragment after a query goes with it);
//   3. query rows with an empty key, header and URL-encoded rows with an empty key and value,
//      and multipart rows with no key, value, content type or path are dropped;
//   4. a multipart file row keeps only its first path, arrives disabled when it has one and
//      has no value; a text row has no paths; URL-encoded rows have no content type;
//   5. a File body has no path (the path is listed for the user to select again);
//   6. only the body type's own contents travel (no rows in a text body, no text in a form);
//   7. only the authorization type's own fields travel; a token's "Bearer" prefix becomes the
//      default; a token with another prefix arrives as an API key header "Authorization"
//      valued "<prefix> <token>" (what Send sends), or without its prefix when it has no token;
//   8. runtime state (expanded, options tabs, responses) does not travel; nothing is modified;
//   9. an exported sub-collection comes back as a top-level collection.
// Requests still come before folders within a collection, as the records keep them anyway.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/interop/environment.h"
#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "base/text.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::auth;
using test::kv_row;

template <typename Row>
std::vector<Row> without_ids(std::vector<Row> rows) {
    for (Row& r : rows) r.id = 0;
    return rows;
}

// The authorization as it comes back (item 7).
Authorization expected_auth(const Authorization& a) {
    Authorization out;
    out.type = a.type;
    switch (a.type) {
        case AuthType::Basic:
            out.basic_username = a.basic_username;
            out.basic_password = a.basic_password;
            break;
        case AuthType::Token: {
            const std::string_view prefix = trim(a.bearer_prefix), token = trim(a.bearer_token);
            if (!prefix.empty() && prefix != "Bearer" && !token.empty()) {
                out.type = AuthType::ApiKey;
                out.api_key_key = "Authorization";
                out.api_key_value = std::string(prefix) + " " + std::string(token);
            } else {
                out.bearer_token = a.bearer_token;
            }
            break;
        }
        case AuthType::ApiKey:
            out.api_key_key = a.api_key_key;
            out.api_key_value = a.api_key_value;
            out.api_key_add_to = a.api_key_add_to;
            break;
        default:
            break;
    }
    return out;
}

RequestBody expected_body(const RequestBody& b) {
    RequestBody out;
    out.type = b.type;
    switch (b.type) {
        case BodyType::Text:
        case BodyType::JSON:
        case BodyType::HTML:
        case BodyType::XML:
            out.text = b.text;
            break;
        case BodyType::X_WWW_Form_Urlencoded:
            for (const FormField& f : b.structured) {
                if (f.key.empty() && f.value.empty()) continue;
                out.structured.push_back(kv_row<FormField>(f.key, f.value, f.disabled));
            }
            break;
        case BodyType::Form:
            for (const FormField& f : b.structured) {
                if (f.key.empty() && f.value.empty() && f.content_type.empty() &&
                    f.file_paths.empty())
                    continue;
                FormField g = kv_row<FormField>(f.key, "", f.disabled);
                g.is_file = f.is_file;
                g.content_type = f.content_type;
                if (!f.is_file) g.value = f.value;
                if (f.is_file && !f.file_paths.empty() && !f.file_paths[0].empty()) {
                    g.file_paths = {f.file_paths[0]};
                    g.disabled = true;
                }
                out.structured.push_back(std::move(g));
            }
            break;
        default:
            break;
    }
    out.structured = without_ids(std::move(out.structured));
    return out;
}

void expect_round_tripped(const Request& src, const Request& got) {
    SCOPED_TRACE(src.name);
    EXPECT_NE(got.id, src.id);
    EXPECT_EQ(got.name, src.name);
    EXPECT_EQ(got.method, src.method);
    EXPECT_EQ(got.url, src.url.substr(0, src.url.find('?')));
    EXPECT_EQ(got.description, src.description);
    std::vector<QueryParam> query;
    for (const QueryParam& q : src.query_params) {
        if (!q.key.empty()) query.push_back(q);
    }
    EXPECT_EQ(without_ids(got.query_params), without_ids(query));
    std::vector<RequestHeader> headers;
    for (const RequestHeader& h : src.headers) {
        if (!h.key.empty() || !h.value.empty()) headers.push_back(h);
    }
    EXPECT_EQ(without_ids(got.headers), without_ids(headers));
    const RequestBody want = expected_body(src.body);
    EXPECT_EQ(got.body.type, want.type);
    EXPECT_EQ(got.body.text, want.text);
    EXPECT_EQ(without_ids(got.body.structured), want.structured);
    EXPECT_EQ(got.body.binary_path, "");
    EXPECT_EQ(got.auth, expected_auth(src.auth));
    EXPECT_EQ(got.path_params, src.path_params);
    EXPECT_EQ(got.modification_hash, hash_request(got));
}

void expect_same_tree(const Collection& src, const Collection& got) {
    SCOPED_TRACE(src.name);
    EXPECT_NE(got.id, src.id);
    EXPECT_EQ(got.name, src.name);
    EXPECT_EQ(got.description, src.description);
    EXPECT_EQ(got.auth, expected_auth(src.auth));
    ASSERT_EQ(got.requests.size(), src.requests.size());
    for (std::size_t i = 0; i < src.requests.size(); ++i) {
        expect_round_tripped(src.requests[i], got.requests[i]);
        EXPECT_EQ(got.requests[i].collection, &got);
    }
    const auto a = test::children_of(src), b = test::children_of(got);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i]->parent, &got);
        expect_same_tree(*a[i], *b[i]);
    }
}

Request request(std::string name, HttpMethod method, std::string url) {
    Request r;
    r.id = ulid_generate();
    r.name = std::move(name);
    r.method = method;
    r.url = std::move(url);
    parse_path_params_from_url(r);
    return r;
}

FormField row(std::string key, std::string value, bool disabled = false) {
    return kv_row<FormField>(std::move(key), std::move(value), disabled, 5);
}

std::unique_ptr<Collection> rich_collection() {
    auto root = std::make_unique<Collection>();
    root->id = ulid_generate();
    root->name = "Round \u00e9\u4e2d";
    root->description = "# Root\n\nwith *markdown*";
    root->auth = auth(AuthType::Token).bearer_token("t0").bearer_prefix("Bearer");
    root->is_expanded = true;

    Request get =
        request("Get item", HttpMethod::Get, "https://api.example/items/:id/:sub?x=1&y#frag");
    get.path_params.at("id").value = "42";
    get.path_params.at("sub").value = "{{sub}}";
    get.query_params = {kv_row<QueryParam>("x", "1", false, 1),
                        kv_row<QueryParam>("y", "", true, 2),
                        kv_row<QueryParam>("", "dropped", false, 3)};
    get.headers = {kv_row<RequestHeader>("Accept", "*/*", false, 1),
                   kv_row<RequestHeader>("", "", false, 2),
                   kv_row<RequestHeader>("", "kept", true, 3)};
    get.description = "Gets one item.";
    get.auth = auth(AuthType::InheritFromParent).basic_username("dropped");
    root->requests.push_back(std::move(get));

    const BodyType textual[] = {BodyType::Text, BodyType::JSON, BodyType::HTML, BodyType::XML};
    for (BodyType t : textual) {
        Request r = request(std::string("Body ") + std::string(enum_name(t)), HttpMethod::Post,
                            "http://h:8080/p");
        r.body.type = t;
        r.body.text = t == BodyType::Text ? "" : "<x>\u00fc</x>";
        r.body.structured = {row("left", "over")};
        r.auth = auth(AuthType::Token).bearer_token("tok").bearer_prefix("Custom");
        root->requests.push_back(std::move(r));
    }
    Request form = request("Form", HttpMethod::Put, "h/form");
    form.body.type = BodyType::Form;
    form.body.text = "unused";
    form.body.structured = {row("a", "1"), row("", ""), row("off", "v", true)};
    FormField file = row("up", "ignored");
    file.is_file = true;
    file.file_paths = {"/tmp/one", "/tmp/two"};
    file.content_type = "image/png";
    form.body.structured.push_back(file);
    FormField no_path = row("nopath", "");
    no_path.is_file = true;
    form.body.structured.push_back(no_path);
    form.auth = auth(AuthType::ApiKey)
                    .api_key_key("K")
                    .api_key_value("V")
                    .api_key_add_to(ApiKeyAddTo::QueryParam);
    root->requests.push_back(std::move(form));

    Request urlenc = request("Urlencoded", HttpMethod::Patch, "h/u");
    urlenc.body.type = BodyType::X_WWW_Form_Urlencoded;
    urlenc.body.structured = {row("a", "1"), row("", ""), row("", "v", true)};
    urlenc.body.structured[0].content_type = "dropped";
    urlenc.auth = auth(AuthType::Basic).basic_username("u").basic_password("p");
    root->requests.push_back(std::move(urlenc));

    Request binary = request("Binary", HttpMethod::Options, "h/b");
    binary.body.type = BodyType::File;
    binary.body.binary_path = "/tmp/blob";
    binary.auth = auth(AuthType::Token).bearer_prefix("Custom");
    root->requests.push_back(std::move(binary));

    for (HttpMethod m :
         {HttpMethod::Delete, HttpMethod::Head, HttpMethod::Connect, HttpMethod::Trace}) {
        Request r = request(std::string(enum_name(m)), m, "");
        r.auth.type = AuthType::NoAuth;
        root->requests.push_back(std::move(r));
    }

    Collection* folder = link_last_child(*root, std::make_unique<Collection>());
    folder->id = ulid_generate();
    folder->name = "Folder";
    folder->description = "folder docs";
    folder->auth = auth(AuthType::Basic).basic_username("f");
    Collection* empty = link_last_child(*folder, std::make_unique<Collection>());
    empty->id = ulid_generate();
    empty->name = "";
    Collection* deep = link_last_child(*folder, std::make_unique<Collection>());
    deep->id = ulid_generate();
    deep->name = "Deep";
    deep->auth.type = AuthType::NoAuth;
    deep->requests.push_back(request("In deep", HttpMethod::Get, "{{base}}/deep"));
    return root;
}

TEST(RoundTrip, CollectionComesBackEqualButForTheList) {
    const std::unique_ptr<Collection> src = rich_collection();
    const std::string bytes = export_collection_to_postman_v21(*src);
    CollectionFileImport back = import_collection_bytes("round.json", bytes);
    ASSERT_TRUE(back.collection) << back.report.error_toast();
    expect_same_tree(*src, *back.collection);
    EXPECT_EQ(back.report.toasts.back().text, "Imported files to re-select before sending: 2");
}

TEST(RoundTrip, ExportedSubCollectionComesBackAtTheTop) {
    const std::unique_ptr<Collection> src = rich_collection();
    const Collection& folder = *src->first;
    CollectionFileImport back =
        import_collection_bytes("sub.json", export_collection_to_postman_v21(folder));
    ASSERT_TRUE(back.collection);
    EXPECT_EQ(back.collection->parent, nullptr);
    expect_same_tree(folder, *back.collection);
}

TEST(RoundTrip, ImportedFixturesReachAFixedPoint) {
    // After one trip through the program's own files nothing changes any more.
    for (std::string_view name : {"postman_full.json", "insomnia_full.json", "postman_json5.json",
                                  "postman_bom.json", "insomnia_groups.json"}) {
        CollectionFileImport imported = test::import_fixture(name);
        ASSERT_TRUE(imported.collection) << name;
        std::string bytes = export_collection_to_postman_v21(*imported.collection);
        std::string previous;
        for (int trip = 0; trip < 2; ++trip) {
            CollectionFileImport again = import_collection_bytes("again.json", bytes);
            ASSERT_TRUE(again.collection) << name;
            previous = std::exchange(bytes, export_collection_to_postman_v21(*again.collection));
        }
        EXPECT_EQ(bytes, previous) << name;
    }
}

}  // namespace
}  // namespace tf

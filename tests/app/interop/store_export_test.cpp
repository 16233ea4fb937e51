// Export from a real store: after a restart the tree holds only the index of each request, and
// the export reads the rest as the store holds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions/app_state.h"
#include "app/actions/imports.h"
#include "app/actions/sidebar_open.h"
#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/file.h"
#include "tests/app/interop/interop_test_util.h"
#include "tests/support/data_folder.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/store_fixture.h"

namespace tf {
namespace {

using test::read_file;
using testing::sqlite3_cli;

// Unlike a request read from a file, the result has only an id, name, method and URL: query rows
// and path parameters are not derived from the URL here, so a caller that wants them sets them
// itself.
Request make_request(std::string name, HttpMethod method, std::string url) {
    Request r;
    r.id = ulid_generate();
    r.name = std::move(name);
    r.method = method;
    r.url = std::move(url);
    return r;
}

QueryParam query_row(std::int64_t id, std::string key, std::string value, bool disabled = false) {
    QueryParam q;
    q.id = id;
    q.key = std::move(key);
    q.value = std::move(value);
    q.disabled = disabled;
    return q;
}

// For a file row, value is the path and goes into file_paths, leaving the row's value empty; for a
// text row it is the value. Each row gets id 5, so rows of one body share an id and can be told
// apart only by content or position.
FormField form_field(std::string key, std::string value, bool is_file = false,
                     std::string type = "") {
    FormField f;
    f.id = 5;
    f.key = std::move(key);
    f.is_file = is_file;
    if (is_file) {
        f.file_paths = {std::move(value)};
    } else {
        f.value = std::move(value);
    }
    f.content_type = std::move(type);
    return f;
}

// A collection with a sub-folder whose requests between them use every body type and every
// authorization type, with headers, query rows, path parameters and descriptions.
std::unique_ptr<Collection> every_kind_of_request() {
    auto root = std::make_unique<Collection>();
    root->id = ulid_generate();
    root->name = "Everything";
    root->description = "All body and auth kinds";
    // The root needs an authorization of its own, so that the requests set to InheritFromParent
    // have something above them to inherit.
    root->auth.type = AuthType::Basic;
    root->auth.basic_username = "root";
    root->auth.basic_password = "pw";

    const BodyType bodies[] = {BodyType::None,
                               BodyType::Text,
                               BodyType::JSON,
                               BodyType::HTML,
                               BodyType::XML,
                               BodyType::Form,
                               BodyType::X_WWW_Form_Urlencoded,
                               BodyType::File};
    const AuthType auths[] = {AuthType::InheritFromParent, AuthType::NoAuth, AuthType::Basic,
                              AuthType::Token, AuthType::ApiKey};
    int n = 0;
    for (const BodyType body : bodies) {
        Request r = make_request("body " + std::to_string(n), HttpMethod::Post,
                                 "https://user:pw@h.test:8443/users/:id/items?old=1#top");
        r.description = "request " + std::to_string(n);
        r.body.type = body;
        // Text and rows are filled in whatever the body type, so a form also carries unused text
        // and a text body unused rows. The number in the text differs for each request, so
        // contents swapped between two requests would change the export.
        r.body.text = body == BodyType::None ? "" : "{\"n\": " + std::to_string(n) + "}";
        r.body.structured = {form_field("name", "v&1"),
                             form_field("upload", "/tmp/a b.txt", true, "text/plain"),
                             form_field("off", "x")};
        r.body.structured[2].disabled = true;
        r.body.binary_path = body == BodyType::File ? "/tmp/payload.bin" : "";
        // The third header has a value but no key, and the second is disabled; both are edge cases
        // a store could lose.
        r.headers = {{1, "X-One", "1", false}, {2, "X-Off", "0", true}, {3, "", "orphan", false}};
        // The second value holds "&" and "#", which end a value or a query when they stand
        // unescaped in a URL.
        r.query_params = {query_row(1, "a", "1"), query_row(2, "b", "x&y#z"),
                          query_row(3, "off", "0", true)};
        // Eight bodies cycle through five types: n = 0 to 4 takes each type once and n = 5 to 7
        // repeats the first three. ApiKey therefore comes up only at n = 4, which is even and puts
        // the key in the header; the key in the query is covered by the sub-folder below.
        r.auth.type = auths[n % 5];
        r.auth.basic_username = "u";
        r.auth.basic_password = "p";
        r.auth.bearer_token = "tok";
        r.auth.api_key_key = "X-Key";
        r.auth.api_key_value = "secret";
        r.auth.api_key_add_to = n % 2 ? ApiKeyAddTo::QueryParam : ApiKeyAddTo::Header;
        // The URL as the editor keeps it: its query written from the rows.
        align_url_and_query_rows(r);
        // Indexing creates the entry if it is not there yet, which matters because make_request
        // does not parse ":id" out of the URL.
        r.path_params["id"].value = "42";
        // The back pointer is to the heap object, so it stays valid when the unique_ptr is
        // returned and moved.
        r.collection = root.get();
        root->requests.push_back(std::move(r));
        ++n;
    }
    auto sub = std::make_unique<Collection>();
    sub->id = ulid_generate();
    sub->name = "Sub";
    sub->auth.type = AuthType::ApiKey;
    sub->auth.api_key_key = "k";
    sub->auth.api_key_value = "v";
    sub->auth.api_key_add_to = ApiKeyAddTo::QueryParam;
    Request token = make_request("token in sub", HttpMethod::Delete, "{{base}}/x");
    token.auth.type = AuthType::Token;
    token.auth.bearer_token = "t";
    // Taken before sub is moved into the tree below, after which sub.get() would be null.
    token.collection = sub.get();
    sub->requests.push_back(std::move(token));
    link_last_child(*root, std::move(sub));
    return root;
}

// Runs each test on a data folder with an open store and one workspace. The tests work on the
// global state, so what they append stays in that workspace until the records are cleared.
class StoreExport : public testing::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // A fatal failure inside a helper returns only from that helper; the wrapper makes it end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(testing::open_store_with_one_workspace("Home"));
    }
    // What a new start does: the store opened again and the tree loaded from it.
    void restart() {
        // Clearing the workspaces destroys the collections built in memory, so what follows can
        // come only from the store. References obtained from exported() before this call dangle
        // afterwards and must be fetched again.
        store_close();
        state.records.workspaces.clear();
        ASSERT_TRUE(ensure_store_open());
        Ulid active;
        ASSERT_TRUE(store_load(state.records.store.get(), state.records.workspaces, active));
        state.records.store_loaded = true;
        ASSERT_EQ(state.records.workspaces.size(), 1u);
        ASSERT_EQ(state.records.workspaces[0].collections.size(), 1u);
    }
    // Always the first collection, so it suits tests that append just one.
    Collection& exported() { return *state.records.workspaces[0].collections[0]; }
    std::string path(const char* name) const { return (data_ / name).string(); }
};

TEST_F(StoreExport, AReopenedStoreExportsByteForByteWhatItExportedBefore) {
    std::unique_ptr<Collection> built = every_kind_of_request();
    // Written before the collection is moved into the store, as the reference for both later
    // exports.
    const std::string in_memory = export_collection_to_postman_v21(*built);
    ASSERT_TRUE(append_imported_collection(std::move(built)));
    const FileExport before =
        export_collection_file(exported(), path("before.json"), read_stored_request);
    ASSERT_TRUE(before.ok) << before.report.error_toast();
    EXPECT_EQ(read_file(path("before.json")), in_memory);

    restart();
    // The loaded tree is only the index: written as it stands it loses the content.
    EXPECT_NE(export_collection_to_postman_v21(exported()), in_memory);
    const FileExport after =
        export_collection_file(exported(), path("after.json"), read_stored_request);
    ASSERT_TRUE(after.ok) << after.report.error_toast();
    EXPECT_EQ(read_file(path("after.json")), in_memory);
}

TEST_F(StoreExport, AnUnreadableContentRowStopsTheExportAndNamesTheRequest) {
    ASSERT_TRUE(append_imported_collection(every_kind_of_request()));
    restart();
    // Root requests keep the order in which they were built, so index 3 is the one named "body 3"
    // that the expected message quotes.
    const Request& broken = exported().requests[3];
    // Puts an opening brace and key before the stored JSON without closing them: {"a":1} would
    // become {"body":{"a":1}, which no longer parses. It is done after the restart, when the tree
    // holds no content that could stand in for the row.
    sqlite3_cli(data_ / "tallowfern.db",
                "UPDATE request_contents SET content_json='{\"body\":' || content_json "
                "WHERE request_id='" +
                    ulid_encode(broken.id) + "';");
    const std::string target = path("out.json");
    // The target already has content, so the last check can show that a failed export neither
    // truncates nor replaces it.
    ASSERT_TRUE(file_write_atomic(target, "kept"));
    const FileExport result = export_collection_file(exported(), target, read_stored_request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.report.error_toast(),
              "Failed to export collection: Couldn't read the request \"body 3\" from the local "
              "store");
    EXPECT_EQ(read_file(target), "kept");
}

// The convert tool writes for a file what Import Collection and then Export Collection write
// for it in the program: each request's URL text and query rows made to agree as a tab shows
// them, a query the file wrote only in "raw" or only in its rows included.
TEST_F(StoreExport, ConvertWritesWhatTheProgramExportsAfterAnImport) {
    const std::string tool = std::string(TF_BINARY_DIR) + "/tools/tallowfern-interop";
    // Numbers the output files, so each fixture has its own pair, such as program0.json and
    // tool0.json.
    int n = 0;
    for (const char* fixture : {"postman_url_queries.json", "insomnia_url_queries.json",
                                "postman_full.json", "insomnia_full.json"}) {
        SCOPED_TRACE(fixture);
        CollectionFileImport imported = import_collection_file(test::fixture_path(fixture));
        ASSERT_TRUE(imported.collection) << imported.report.error_toast();
        ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
        // Collections of earlier rounds stay in the workspace, so the one just added is the last;
        // exported() would give the first fixture's every time.
        Collection& added = *state.records.workspaces[0].collections.back();
        const std::string program = path(("program" + std::to_string(n) + ".json").c_str());
        const FileExport exported = export_collection_file(added, program, read_stored_request);
        ASSERT_TRUE(exported.ok) << exported.report.error_toast();
        const std::string converted = path(("tool" + std::to_string(n) + ".json").c_str());
        // The tool starts from the fixture itself, not from the program's export, so the two
        // results are reached separately.
        const test::ProcessResult ran =
            test::run_process({tool, "convert", test::fixture_path(fixture), converted});
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        EXPECT_EQ(read_file(converted), read_file(program));
        ++n;
    }
}

}  // namespace
}  // namespace tf

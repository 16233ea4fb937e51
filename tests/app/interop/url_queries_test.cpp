// A query written in an imported URL: what the URL text and the query rows become, and the
// URL the send builds from them, for every way a Postman or Insomnia file can write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/http/send.h"
#include "app/interop/exporter.h"
#include "app/model/url.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

struct UrlCase {
    const char* name;               // of the request in the fixture
    std::string url;                // the URL text after the import
    std::vector<std::string> rows;  // "key=value", "!key=value" when disabled
    std::string sent;               // with no environment selected
};

std::vector<std::string> rows_text(const Request& r) {
    std::vector<std::string> out;
    for (const QueryParam& q : r.query_params)
        out.push_back((q.disabled ? "!" : "") + q.key + "=" + q.value);
    return out;
}

void expect_cases(std::string_view fixture, const std::vector<UrlCase>& cases) {
    CollectionFileImport imported = test::import_fixture(fixture);
    ASSERT_TRUE(imported.collection) << imported.report.error_toast();
    ASSERT_EQ(imported.collection->requests.size(), cases.size());
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Request& r = test::request(*imported.collection, c.name);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(rows_text(r), c.rows);
        EXPECT_EQ(build_final_request_url(r, Authorization{}, nullptr), c.sent);
    }
}

TEST(ImportedUrlQuery, PostmanQueryInRawOrStringBecomesRowsAndIsSent) {
    const std::string repos = "https://api.example.com/repos";
    expect_cases(
        "postman_url_queries.json",
        {
            {"raw only", repos, {"expand=owner"}, repos + "?expand=owner"},
            {"url string", repos + "?expand=owner", {"expand=owner"}, repos + "?expand=owner"},
            {"request string", repos + "?expand=owner", {"expand=owner"}, repos + "?expand=owner"},
            {"host and path arrays", repos, {"expand=owner"}, repos + "?expand=owner"},
            // An empty array reads as no array: the query in "raw" is all there is.
            {"empty query array", repos, {"expand=owner"}, repos + "?expand=owner"},
            {"parts without raw or query", repos + "#top", {}, repos},
            {"fragment after the query", "h/p", {"x=1", "y="}, "h/p?x=1&y"},
            // A '?' inside the fragment starts no query.
            {"fragment before a question mark", "h/p#a", {}, "h/p"},
            {"string with a fragment before a question mark", "h/p#a", {}, "h/p"},
            // Escapes stay as written; the row shows "&" and "=" that the URL had to escape.
            {"escapes",
             "h",
             {"q=a%20b", "v=x&y", "k=z=1", "e=%E2%82%AC", "s=%2"},
             "h?q=a%20b&v=x%26y&k%3Dz=1&e=%E2%82%AC&s=%252"},
            // Variables stay for the send to resolve; unresolved, they are sent encoded.
            {"variables",
             "{{base}}/users/:id",
             {"token={{tok}}", "{{k}}={{v}}"},
             "%7B%7Bbase%7D%7D/users/7?token=%7B%7Btok%7D%7D&%7B%7Bk%7D%7D=%7B%7Bv%7D%7D"},
            {"repeats, bare keys and empty pieces",
             "h",
             {"k=1", "k=2", "flag=", "last="},
             "h?k=1&k=2&flag&last"},
            {"question mark alone", "h", {}, "h"},
            // Where the file has a query array, it holds the rows, disabled ones included.
            {"query array agrees", "h", {"a=1"}, "h?a=1"},
            {"query array holds the rows", "h", {"a=1", "!c=3"}, "h?a=1"},
            {"only disabled rows", "h", {"!d=1"}, "h?"},
        });
}

TEST(ImportedUrlQuery, InsomniaQueryInTheUrlComesBeforeTheParameters) {
    const std::string repos = "https://api.example.com/repos";
    expect_cases(
        "insomnia_url_queries.json",
        {
            {"query only", repos + "?expand=owner", {"expand=owner"}, repos + "?expand=owner"},
            {"query and parameters",
             repos + "?expand=owner&page=2",
             {"expand=owner", "page=2", "!off=1"},
             repos + "?expand=owner&page=2"},
            {"fragment after the query",
             "h/p?x={{v}}&y=a%26b#top",
             {"x={{v}}", "y=a&b"},
             "h/p?x=%7B%7Bv%7D%7D&y=a%26b"},
            {"fragment before a question mark", "h/p#a?p=1", {"p=1"}, "h/p?p=1"},
        });
}

// Exported and imported again, every request shows the same URL in its tab, has the same rows
// and sends the same URL.
TEST(ImportedUrlQuery, ExportAndImportKeepTheUrlAndTheRows) {
    for (std::string_view fixture : {"postman_url_queries.json", "insomnia_url_queries.json"}) {
        SCOPED_TRACE(fixture);
        CollectionFileImport first = test::import_fixture(fixture);
        ASSERT_TRUE(first.collection) << first.report.error_toast();
        CollectionFileImport back = import_collection_bytes(
            "back.json", export_collection_to_postman_v21(*first.collection));
        ASSERT_TRUE(back.collection) << back.report.error_toast();
        ASSERT_EQ(back.collection->requests.size(), first.collection->requests.size());
        for (std::size_t i = 0; i < first.collection->requests.size(); ++i) {
            Request& was = first.collection->requests[i];
            Request& is = back.collection->requests[i];
            SCOPED_TRACE(was.name);
            EXPECT_EQ(rows_text(is), rows_text(was));
            EXPECT_EQ(build_final_request_url(is, Authorization{}, nullptr),
                      build_final_request_url(was, Authorization{}, nullptr));
            align_url_and_query_rows(was);
            align_url_and_query_rows(is);
            EXPECT_EQ(is.url, was.url);
        }
    }
}

}  // namespace
}  // namespace tf

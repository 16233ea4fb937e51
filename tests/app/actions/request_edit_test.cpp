/*
 * Tests the edits that keep the parts of a request in step: its URL, its query and header rows,
 * the bulk text of both, its path parameters and its body file. Each test builds a request whose
 * hash is its baseline, changes one part, calls the matching update function and checks the other
 * parts. The edited mark is judged against that baseline, so a test that sets more fields after
 * building the request hashes it again before the edit.
 */
#include "app/actions/request_edit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/http/send.h"
#include "app/model/hash.h"

namespace tf {
namespace {

// The id stays 0 unless a test follows row identity.
QueryParam q(const char* k, const char* v, bool disabled = false, std::int64_t id = 0) {
    QueryParam p;
    p.id = id;
    p.key = k;
    p.value = v;
    p.disabled = disabled;
    return p;
}

// Flattens rows to "key=value", with "!" before a disabled one, so a single comparison covers
// order, content and state.
std::vector<std::string> describe(const std::vector<QueryParam>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back((r.disabled ? "!" : "") + r.key + "=" + r.value);
    return out;
}

// A request whose current contents are its saved baseline.
std::unique_ptr<Request> saved_request(const char* url, std::vector<QueryParam> rows) {
    auto r = std::make_unique<Request>();
    r->url = url;
    r->query_params = std::move(rows);
    // Hashed last, once the URL and rows are in place; a field set later is not in this baseline.
    r->modification_hash = hash_request(*r);
    return r;
}

TEST(UpdateQueryParamsFromUrl, RowsFollowTheQuery) {
    struct Case {
        const char* url;
        std::vector<QueryParam> rows;
        std::vector<std::string> want;
    };
    // Pieces fill the enabled rows in order, and disabled rows stay put. With rows a=1, !x, b=0,
    // the query a=1&b=2 puts b=2 in the third row. Enabled rows left over are dropped, extra
    // pieces are appended, and a piece without a key makes no row.
    const Case cases[] = {
        {"h?a=1&b=2", {q("a", "1"), q("x", "", true), q("b", "0")}, {"a=1", "!x=", "b=2"}},
        {"h?a=1", {q("a", "1"), q("x", "", true), q("b", "2")}, {"a=1", "!x="}},
        {"h?a&=z&&b=", {}, {"a=", "b="}},
        {"h?q=a%20b#frag&x=1", {}, {"q=a%20b"}},
        {"h", {q("a", "1"), q("x", "", true), q("b", "2")}, {"!x="}},
        {"h?k=1&k=2", {q("k", "1")}, {"k=1", "k=2"}},
        {"h?k=1&k=1&k=1", {q("k", "1"), q("k", "1", true)}, {"k=1", "!k=1", "k=1", "k=1"}},
        {"h?z=9&a=1", {q("x", "", true), q("y", "", true)}, {"!x=", "!y=", "z=9", "a=1"}},
    };
    for (const Case& c : cases) {
        auto r = saved_request("h", c.rows);
        r->url = c.url;
        update_query_params_from_url(*r);
        EXPECT_EQ(describe(r->query_params), c.want) << c.url;
    }
}

TEST(UpdateQueryParamsFromUrl, DisabledRowsKeepTheirIdsAndPlaces) {
    auto r = saved_request("h?a=1&b=2", {q("a", "1", false, 10), q("x", "9", true, 20),
                                         q("b", "2", false, 30), q("y", "8", true, 40)});
    // Matching goes by position, not key: a=5 lands in row 10, c=3 in row 30, which held b=2, and
    // b=7 finds no enabled row left, so it is appended after the disabled y.
    r->url = "h?a=5&c=3&b=7";
    update_query_params_from_url(*r);
    std::vector<std::int64_t> ids;
    for (const auto& row : r->query_params) ids.push_back(row.id);
    EXPECT_EQ(describe(r->query_params),
              (std::vector<std::string>{"a=5", "!x=9", "c=3", "!y=8", "b=7"}));
    // Stops the test here on a short list, since ids[4] is read below.
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[1], 20);
    EXPECT_EQ(ids[2], 30);  // the third piece takes the next enabled row
    EXPECT_EQ(ids[3], 40);
    // The new row gets an id of its own.
    EXPECT_NE(ids[4], 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[4]), 1);
}

TEST(UpdateQueryParamsFromUrl, RefreshesBulkTextPathParametersAndTheEditedMark) {
    auto r = saved_request("h/users/:id?a=1", {q("a", "1"), q("off", "x", true)});
    // The range is half open and includes the colon: in "h/users/:id" the colon is at 8 and the
    // name ends before 11.
    r->path_params["id"] = PathParam{{{8, 11}}, "42"};
    r->modification_hash = hash_request(*r);
    r->query_params_bulk_text = "typed";

    r->url = "h/users/:id/posts/:post?a=2";
    update_query_params_from_url(*r);
    EXPECT_EQ(r->query_params_bulk_text, "typed");  // bulk edit is off
    ASSERT_EQ(r->path_params.size(), 2u);
    EXPECT_EQ(r->path_params["id"].value, "42");
    EXPECT_EQ(r->path_params["post"].indices, (std::vector<PathParamIndex>{{18, 23}}));
    EXPECT_TRUE(r->is_modified);

    r->query_params_bulk_edit = true;
    r->url = "h/users/:id?a=1";
    update_query_params_from_url(*r);
    EXPECT_EQ(r->query_params_bulk_text, "a:1\n//off:x");
    EXPECT_EQ(r->path_params.count("post"), 0u);
    // The bulk flag and text differ from the baseline here, yet they do not count as an edit.
    EXPECT_FALSE(r->is_modified);  // back to what was saved
}

TEST(UpdateQueryParamsFromUrl, AnEscapedRowSurvivesUrlEdits) {
    auto r = saved_request("http://127.0.0.1/p", {});
    // The first colon splits a line, so the last key is "k=x"; its "=" must be escaped in the URL
    // or it would read back as key "k".
    r->query_params_bulk_text = "v:a&b\n//off:1\nk=x:c#d";
    bulk_text_to_query_params(*r);
    const std::string sent = build_final_request_url(*r, Authorization{}, nullptr);
    EXPECT_EQ(r->url, "http://127.0.0.1/p?v=a%26b&k%3Dx=c%23d");

    r->url += "&n=1";
    update_query_params_from_url(*r);
    // Four characters are the length of "&n=1", so the URL is again the one first written.
    r->url.erase(r->url.size() - 4);
    update_query_params_from_url(*r);
    // The rows read back as typed: only the writer's own escapes are undone.
    EXPECT_EQ(describe(r->query_params), (std::vector<std::string>{"v=a&b", "!off=1", "k=x=c#d"}));
    EXPECT_EQ(build_final_request_url(*r, Authorization{}, nullptr), sent);
}

TEST(BulkTextEdits, QueryTextRewritesTheUrlHeaderTextDoesNot) {
    auto r = saved_request("h/p?old=1#f", {});
    r->headers.push_back({7, "Accept", "*/*", false});
    r->modification_hash = hash_request(*r);

    r->query_params_bulk_text = "a:1\r\n//b:2\r\nc:\r\n";
    bulk_text_to_query_params(*r);
    EXPECT_EQ(describe(r->query_params), (std::vector<std::string>{"a=1", "!b=2", "c="}));
    // The old query and the fragment are both gone, the disabled b is left out, and an empty value
    // is written without "=".
    EXPECT_EQ(r->url, "h/p?a=1&c");
    EXPECT_TRUE(r->is_modified);

    r->headers_bulk_text = "Accept:*/*\n//X-Debug: 1";
    bulk_text_to_headers(*r);
    ASSERT_EQ(r->headers.size(), 2u);
    EXPECT_EQ(r->headers[0].key, "Accept");
    EXPECT_NE(r->headers[0].id, 7);  // every row gets a new id
    EXPECT_EQ(r->headers[1].key, "X-Debug");
    EXPECT_EQ(r->headers[1].value, " 1");
    EXPECT_TRUE(r->headers[1].disabled);
    EXPECT_EQ(r->url, "h/p?a=1&c");
}

TEST(SetRequestBodyFile, StoresThePathAFileAddressNames) {
    auto r = saved_request("h", {});
    std::string error;
    ASSERT_TRUE(set_request_body_file(*r, "file:///home/u/my%20file.bin", &error)) << error;
    EXPECT_EQ(r->body.binary_path, "/home/u/my file.bin");
    EXPECT_TRUE(r->is_modified);
    // An empty address is accepted and clears the path, which matches the baseline again.
    ASSERT_TRUE(set_request_body_file(*r, "", &error));
    EXPECT_EQ(r->body.binary_path, "");
    EXPECT_FALSE(r->is_modified);
}

TEST(SetRequestBodyFile, ARefusedAddressLeavesTheBodyAsItWas) {
    auto r = saved_request("h", {});
    r->body.binary_path = "/data/keep.bin";
    r->modification_hash = hash_request(*r);
    for (const char* bad : {"file://other-host/x", "file://", "file:///a%00b"}) {
        // Declared inside the loop so that a message from an earlier address cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(set_request_body_file(*r, bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_EQ(r->body.binary_path, "/data/keep.bin") << bad;
        EXPECT_FALSE(r->is_modified) << bad;
    }
}

}  // namespace
}  // namespace tf

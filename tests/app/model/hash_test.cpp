/*
 * Pins down the 128-bit hash of a Request's content: which fields feed it, in what order, and how
 * they are kept apart. Most tests take the filled-in request from sample(), change something, and
 * compare with the hash of an unchanged one. expected_stream() builds the hashed bytes a second
 * time, so the result can be checked against xxHash directly. Other tests cover the shared hashing
 * state, which is created and freed around its use, and the hash made in steps, where start comes
 * first, advance repeats until it returns true, and value is read last.
 */
#include "app/model/hash.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tf {
namespace {

// Fills the lists and most text fields, with enabled and disabled rows, so that the tests have
// something to change. The bearer and API key fields keep their defaults. Each call builds a new
// object, which lets callers alter theirs freely.
Request sample() {
    Request r;
    r.id = Ulid{42};
    r.name = "Get user";
    r.method = HttpMethod::Post;
    r.url = "https://example.test/users/:id/posts/:post";
    r.query_params = {{1, "page", "2", false}, {2, "limit", "10", true}};
    r.headers = {{3, "Accept", "*/*", false}};
    // The pairs are half-open offsets into the URL and include the colon: ":id" covers 27 to 30
    // and ":post" covers 37 to 42.
    r.path_params["id"] = PathParam{{{27, 30}}, "7"};
    r.path_params["post"] = PathParam{{{37, 42}}, "x"};
    r.auth.type = AuthType::Basic;
    r.auth.basic_username = "ann";
    r.auth.basic_password = "secret";
    r.description = "docs";
    r.body.type = BodyType::Form;
    r.body.text = "{}";
    r.body.structured = {{4, "file", "", {"/tmp/a", "/tmp/b"}, false, true, "text/plain"}};
    r.body.binary_path = "/tmp/bin";
    return r;
}

// The stream written out independently: lengths before texts, counts before lists.
std::string expected_stream(const Request& r) {
    std::string s;
    auto u64 = [&](std::uint64_t v) {
        // Eight bytes, lowest first, whatever the machine's own order: 258 becomes 02 01 and six
        // zero bytes.
        for (int i = 0; i < 8; ++i) s += static_cast<char>(v >> (8 * i));
    };
    // The length in front marks where a text ends. Without it "ab" and "c" would give the same
    // bytes as "a" and "bc".
    auto text = [&](const std::string& t) {
        u64(t.size());
        s += t;
    };
    auto byte = [&](std::int64_t v) { s += static_cast<char>(v); };
    text(r.name);
    byte(static_cast<std::int64_t>(r.method));
    text(r.url);
    u64(r.query_params.size());
    // The disabled flag goes between key and value, while the row id is left out.
    for (auto& q : r.query_params) text(q.key), byte(q.disabled), text(q.value);
    u64(r.headers.size());
    for (auto& h : r.headers) text(h.key), byte(h.disabled), text(h.value);
    // A fixed count for the two parameters of sample(), so this function fits only requests with
    // exactly those names.
    u64(2);
    for (const char* name : {"id", "post"}) {  // sorted by name
        const PathParam& p = r.path_params.at(name);
        text(name);
        text(p.value);
        u64(p.indices.size());
        for (auto& i : p.indices)
            u64(static_cast<std::uint64_t>(i.start)), u64(static_cast<std::uint64_t>(i.end));
    }
    byte(static_cast<std::int64_t>(r.auth.type));
    // The order is not grouped by topic: the description stands between the user name and the
    // password. It has to match hash_request step for step, since a swap of two fields changes the
    // hash.
    text(r.auth.basic_username);
    text(r.description);
    text(r.auth.basic_password);
    text(r.auth.bearer_token);
    text(r.auth.bearer_prefix);
    text(r.auth.api_key_key);
    text(r.auth.api_key_value);
    byte(static_cast<std::int64_t>(r.auth.api_key_add_to));
    byte(static_cast<std::int64_t>(r.body.type));
    text(r.body.text);
    u64(r.body.structured.size());
    for (auto& f : r.body.structured) {
        text(f.key), byte(f.disabled), byte(f.is_file), text(f.value);
        // The paths are a list inside a row, so they carry their own count ahead of the content
        // type.
        u64(f.file_paths.size());
        for (auto& p : f.file_paths) text(p);
        text(f.content_type);
    }
    text(r.body.binary_path);
    return s;
}

TEST(HashRequest, IsXxh3Of128BitsOverTheDocumentedStream) {
    Request r = sample();
    std::string stream = expected_stream(r);
    XXH128_hash_t want = XXH3_128bits(stream.data(), stream.size());
    u128 got = hash_request(r);
    // The upper half of the u128 is xxHash's high64 and the lower half its low64; swapped halves
    // would fail here.
    EXPECT_EQ(static_cast<std::uint64_t>(got >> 64), want.high64);
    EXPECT_EQ(static_cast<std::uint64_t>(got), want.low64);
}

TEST(HashRequest, StableWithAndWithoutTheSharedState) {
    Request r = sample();
    // Taken before this test creates the shared state, as the reference for the two hashes made
    // with it.
    u128 without = hash_request(r);
    ASSERT_TRUE(request_hash_state_create());
    u128 first = hash_request(r);
    u128 second = hash_request(r);  // the state was reset after the first call
    request_hash_state_free();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, without);
}

// The import thread and the start-up's record loader hash requests while the main thread
// hashes its own with the shared state: every thread gets the right hashes, and no two
// threads feed one streaming state.
TEST(HashRequest, ThreadsHashAtOnce) {
    ASSERT_TRUE(request_hash_state_create());  // this thread's
    const Request a = sample();
    Request b = sample();
    b.name = "Other";
    // Both expected values are computed before the second thread starts, so concurrent hashing
    // cannot have affected them.
    const u128 want_a = hash_request(a);
    const u128 want_b = hash_request(b);
    // If the two were equal, a thread that got the other's hash would go unnoticed.
    ASSERT_NE(want_a, want_b);
    constexpr int N = 2000;
    // Filled by the second thread alone and read only after the join, so it needs no lock. The
    // main thread keeps its results in its own vector.
    std::vector<u128> other;
    std::thread t([&] {
        for (int i = 0; i < N; ++i) other.push_back(hash_request(b));
    });
    std::vector<u128> mine;
    for (int i = 0; i < N; ++i) mine.push_back(hash_request(a));
    t.join();
    request_hash_state_free();
    // All 2000 results have to match; a single hash mixed with the other thread's bytes lowers the
    // count.
    EXPECT_EQ(std::count(mine.begin(), mine.end(), want_a), N);
    EXPECT_EQ(std::count(other.begin(), other.end(), want_b), N);
}

TEST(HashRequest, TextForm) {
    // Each half prints as 16 lowercase hex digits padded with zeros, high half first, so the text
    // always has 32 characters.
    u128 h = (static_cast<u128>(0xabcull) << 64) | 0x1ull;
    EXPECT_EQ(hash_to_text(h), "0000000000000abc0000000000000001");
}

// Each row makes one change to a fresh sample, and a field the hash skipped would give the base
// value again. A field newly added to the hash needs a row here and its place in
// expected_stream().
TEST(HashRequest, EveryPersistentFieldCounts) {
    const u128 base = hash_request(sample());
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
    } cases[] = {
        {"name", [](Request& r) { r.name += "!"; }},
        {"method", [](Request& r) { r.method = HttpMethod::Put; }},
        {"url", [](Request& r) { r.url += "/"; }},
        {"query key", [](Request& r) { r.query_params[0].key = "p"; }},
        {"query disabled", [](Request& r) { r.query_params[0].disabled = true; }},
        {"query value", [](Request& r) { r.query_params[1].value = "11"; }},
        {"query row added", [](Request& r) { r.query_params.push_back({}); }},
        {"query rows swapped", [](Request& r) { std::swap(r.query_params[0], r.query_params[1]); }},
        {"header key", [](Request& r) { r.headers[0].key = "accept"; }},
        {"header disabled", [](Request& r) { r.headers[0].disabled = true; }},
        {"header value", [](Request& r) { r.headers[0].value = "*"; }},
        {"header row added", [](Request& r) { r.headers.push_back({}); }},
        {"path param value", [](Request& r) { r.path_params["id"].value = "8"; }},
        {"path param start", [](Request& r) { r.path_params["id"].indices[0].start = 26; }},
        {"path param end", [](Request& r) { r.path_params["post"].indices[0].end = 43; }},
        {"path param index added",
         [](Request& r) {
             r.path_params["id"].indices.push_back({50, 53});
         }},
        {"path param renamed",
         [](Request& r) {
             // The value and the indices move over unchanged, so the name alone makes the
             // difference.
             r.path_params["idx"] = r.path_params["id"];
             r.path_params.erase("id");
         }},
        {"path param added", [](Request& r) { r.path_params["z"] = {}; }},
        {"auth type", [](Request& r) { r.auth.type = AuthType::Token; }},
        {"basic user", [](Request& r) { r.auth.basic_username = "bob"; }},
        {"description", [](Request& r) { r.description = "more docs"; }},
        {"basic password", [](Request& r) { r.auth.basic_password = "secreT"; }},
        {"bearer token", [](Request& r) { r.auth.bearer_token = "t"; }},
        {"bearer prefix", [](Request& r) { r.auth.bearer_prefix = "Bearer"; }},
        {"api key name", [](Request& r) { r.auth.api_key_key = "k"; }},
        {"api key value", [](Request& r) { r.auth.api_key_value = "v"; }},
        {"api key place", [](Request& r) { r.auth.api_key_add_to = ApiKeyAddTo::QueryParam; }},
        {"body type", [](Request& r) { r.body.type = BodyType::X_WWW_Form_Urlencoded; }},
        {"body text", [](Request& r) { r.body.text = "{ }"; }},
        {"form key", [](Request& r) { r.body.structured[0].key = "f"; }},
        {"form disabled", [](Request& r) { r.body.structured[0].disabled = true; }},
        {"form is_file", [](Request& r) { r.body.structured[0].is_file = false; }},
        {"form value", [](Request& r) { r.body.structured[0].value = "v"; }},
        {"form file path", [](Request& r) { r.body.structured[0].file_paths[1] = "/tmp/c"; }},
        {"form file path added", [](Request& r) { r.body.structured[0].file_paths.push_back(""); }},
        {"form content type", [](Request& r) { r.body.structured[0].content_type = ""; }},
        {"form row added", [](Request& r) { r.body.structured.push_back({}); }},
        {"binary path", [](Request& r) { r.body.binary_path = "/tmp/bim"; }},
    };
    for (const auto& c : cases) {
        // Built anew for every row, so changes do not add up and hide a field that has no effect.
        Request r = sample();
        c.change(r);
        EXPECT_NE(hash_request(r), base) << c.what;
    }
}

// Here the characters stay the same and only the borders between fields move. The lengths before
// texts and the counts before lists have to tell the two requests apart.
TEST(HashRequest, TextMovedBetweenFieldsCounts) {
    const u128 base = hash_request(sample());
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
    } cases[] = {
        {"last byte of name to the start of url",
         [](Request& r) {
             // The name loses its final "r" and the URL gains it in front. The insert comes first
             // because pop_back discards the character.
             r.url.insert(r.url.begin(), r.name.back());
             r.name.pop_back();
         }},
        {"query key into value",
         [](Request& r) {
             r.query_params[0].value.insert(0, "e");
             r.query_params[0].key = "pag";
         }},
        {"user name into description",
         [](Request& r) {
             r.description.insert(0, "n");
             r.auth.basic_username = "an";
         }},
        {"password into token",
         [](Request& r) {
             r.auth.bearer_token = "t";
             r.auth.basic_password = "secre";
         }},
        {"file path split in two",
         [](Request& r) {
             // Joined together, both lists read /tmp/a/tmp/b and both hold two paths; only the
             // lengths differ, 6 and 6 against 7 and 5.
             r.body.structured[0].file_paths = {"/tmp/a/", "tmp/b"};
         }},
        {"form value into content type",
         [](Request& r) {
             r.body.structured[0].value = "text/";
             r.body.structured[0].content_type = "plain";
         }},
        {"last query row becomes the first header",
         [](Request& r) {
             // Copied before pop_back destroys the row. The lists go from 2 and 1 rows to 1 and 2,
             // with the row's own bytes unchanged.
             QueryParam q = r.query_params.back();
             r.query_params.pop_back();
             r.headers.insert(r.headers.begin(), {q.id, q.key, q.value, q.disabled});
         }},
    };
    for (const auto& c : cases) {
        Request r = sample();
        c.change(r);
        EXPECT_NE(hash_request(r), base) << c.what;
    }
}

// Ids, the link to the collection, bulk edit text, syntax colouring, the response and view state
// stay out of the hash, so changing them leaves a request equal to its baseline.
TEST(HashRequest, IgnoresWhatIsNotPersistentContent) {
    const u128 base = hash_request(sample());
    Request r = sample();
    r.id = Ulid{7};
    Collection c;
    r.collection = &c;
    r.query_params[0].id = 99;  // row ids only tell rows apart while editing
    r.body.structured[0].id = 98;
    r.body.syntax_sig = 5;
    r.body.syntax_spans.push_back({});
    r.query_params_bulk_text = "page:2";
    r.headers_bulk_edit = true;
    r.status = RequestStatus::Success;
    r.response.data = "body";
    r.is_modified = true;
    r.height = 3;
    EXPECT_EQ(hash_request(r), base);
}

TEST(HashRequest, EditThenRestoreGivesTheBaselineAgain) {
    Request r = sample();
    const u128 base = hash_request(r);
    r.url += "?q=1";
    EXPECT_NE(hash_request(r), base);
    // Cuts the four bytes of "?q=1" off again. The hash depends on the present content alone, not
    // on the edits that led to it.
    r.url.resize(r.url.size() - 4);
    EXPECT_EQ(hash_request(r), base);
}

TEST(HashRequest, PathParamsInAnyStorageOrder) {
    Request a = sample();
    Request b = sample();
    b.path_params.clear();
    // Another bucket count and another insertion order give the map a different layout from a's,
    // while the names and contents end up the same. Only sorting by name makes the two hashes
    // agree.
    b.path_params.rehash(64);
    for (const char* name : {"zeta", "post", "alpha", "id", "mid"}) {
        b.path_params[name] =
            sample().path_params.count(name) ? sample().path_params.at(name) : PathParam{};
    }
    // Gives a the same three default entries that the loop above gave b, so both hold five names.
    for (const char* name : {"alpha", "mid", "zeta"}) a.path_params[name] = {};
    EXPECT_EQ(hash_request(a), hash_request(b));
}

// An empty prefix is a value in its own right and is not replaced by "Bearer" before hashing.
TEST(HashRequest, EmptyAndDefaultBearerPrefixDiffer) {
    Request a = sample();
    Request b = sample();
    a.auth.bearer_prefix = "";
    b.auth.bearer_prefix = "Bearer";
    EXPECT_NE(hash_request(a), hash_request(b));
}

// A hash made in steps of any size equals the one made at once, for bodies shorter and longer
// than a step, and an empty one; a body whose length changed between steps is taken anew.
TEST(RequestHashSteps, EqualsTheHashMadeAtOnce) {
    struct Case {
        std::size_t body;
        // The number of body bytes one call of advance may take.
        std::size_t budget;
    };
    const Case cases[] = {{0, 1},       {2, 1},       {1000, 7},
                          {1000, 1000}, {1000, 5000}, {3u << 20, 1u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << " bytes in steps of " << c.budget);
        Request r = sample();
        r.body.text.assign(c.body, 'b');
        // The last byte differs from the rest, so a step that dropped or repeated part of the tail
        // would change the result.
        if (!r.body.text.empty()) r.body.text.back() = 'z';
        RequestHashSteps steps;
        steps.start(r);
        std::size_t count = 0;
        while (!steps.advance(r, c.budget)) ++count;
        // Only calls that returned false are counted. 1000 bytes in steps of 7 give 999 / 7 = 142,
        // and the 143rd call finishes; 1000 in steps of 1000 give 0. The empty body is handled
        // apart because 0 - 1 would wrap around in an unsigned type.
        EXPECT_EQ(count, c.body == 0 ? 0 : (c.body - 1) / c.budget);
        EXPECT_TRUE(steps.done());
        EXPECT_EQ(steps.value(), hash_request(r));
    }
    Request r = sample();
    r.body.text.assign(100, 'b');
    RequestHashSteps steps;
    steps.start(r);
    EXPECT_FALSE(steps.advance(r, 10));
    // Ten of the 100 bytes have been taken when the length becomes 106. Carrying on would mix two
    // versions of the body, so the result has to equal a full hash of the new text.
    r.body.text += "longer";
    while (!steps.advance(r, 10)) {
    }
    EXPECT_EQ(steps.value(), hash_request(r));
}

// What the tests of edits count: every body byte hash_request reads.
TEST(RequestHashSteps, BodyBytesAreCounted) {
    Request r = sample();
    r.body.text.assign(5000, 'b');
    // The counter keeps running across hashes, so only the difference between two readings means
    // anything.
    const std::uint64_t before = request_body_bytes_hashed();
    hash_request(r);
    EXPECT_EQ(request_body_bytes_hashed() - before, 5000u);
}

}  // namespace
}  // namespace tf

/*
 * Checks the conversion between key/value rows and their bulk text, where each row is a line and a
 * leading "//" marks a disabled one. The tests start with a single line, go on to whole texts in
 * both directions, then join the two in a round trip. Query parameters and headers pass through
 * the same tables, compared as plain strings, so both row types are held to one format. The last
 * tests cover row ids and the texts stored in a request.
 */
#include "app/model/bulk_edit.h"

#include <gtest/gtest.h>

#include <set>

namespace tf {
namespace {

// "key=value" for an enabled row, "!key=value" for a disabled one.
template <typename Row>
std::vector<std::string> describe(const std::vector<Row>& rows) {
    // Ids are left out on purpose: each read makes new ones, so comparing them would fail every
    // round trip.
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back((r.disabled ? "!" : "") + r.key + "=" + r.value);
    return out;
}

QueryParam q(const char* k, const char* v, bool disabled = false) {
    QueryParam p;
    p.key = k;
    p.value = v;
    p.disabled = disabled;
    return p;
}

TEST(ParseBulkEditLine, Table) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        bool disabled;
    };
    // The first colon splits, the key is trimmed and the value is kept as written. "//" disables a
    // row only if some key text follows it: "///x" gives a disabled "/x", while "//:v" keeps "//"
    // as an enabled key. One trailing "\r" is dropped, a second stays in the value.
    const Case cases[] = {
        {"page:1", "page", "1", false},
        {"  // token : abc ", "token", " abc ", true},
        {"a:b:c", "a", "b:c", false},
        {"  no colon here  ", "no colon here", "", false},
        {"//", "//", "", false},
        {"// :x", "//", "x", false},
        {"//:v", "//", "v", false},
        {"///x", "/x", "", true},
        {"//a:", "a", "", true},
        {"//  spaced key :v", "spaced key", "v", true},
        {":v", "", "v", false},
        {"k:v\r", "k", "v", false},
        {"k:v\r\r", "k", "v\r", false},
        {"k:\tv  ", "k", "\tv  ", false},
        {"\xC2\xA0k\xE2\x80\x83:v", "k", "v", false},  // no-break and em spaces trimmed
        {"k:{{token}}", "k", "{{token}}", false},
    };
    for (const Case& c : cases) {
        const BulkEditLine got = parse_bulk_edit_line(c.line);
        EXPECT_EQ(got.key, c.key) << c.line;
        EXPECT_EQ(got.value, c.value) << c.line;
        EXPECT_EQ(got.disabled, c.disabled) << c.line;
    }
}

TEST(BulkText, ToRowsTable) {
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    // Lines of only white space make no row, but ":" makes one with an empty key and value.
    const Case cases[] = {
        {"page:1\n//debug:true", {"page=1", "!debug=true"}},
        {"a:1\r\nb:2\r\n//c:3\r\n", {"a=1", "b=2", "!c=3"}},
        {"\n\n  \t\na:1\n\n", {"a=1"}},
        {"", {}},
        {"\r\n\r\n", {}},
        {"a:b:c\n///x\n//", {"a=b:c", "!/x=", "//="}},
        {":\nk", {"=", "k="}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(query_params_from_bulk_text(c.text)), c.rows) << c.text;
        EXPECT_EQ(describe(headers_from_bulk_text(c.text)), c.rows) << c.text;
    }
}

TEST(BulkText, FromRowsTable) {
    struct Case {
        std::vector<QueryParam> rows;
        const char* text;
    };
    // Nothing is escaped, so "a:b:c\nd" would read back as two rows, a=b:c and d with no value.
    const Case cases[] = {
        {{q("page", "1"), q("debug", "true", true)}, "page:1\n//debug:true"},
        {{}, ""},
        {{q("", "")}, ":"},
        {{q("", ""), q("", "")}, ":\n:"},
        {{q("a:b", "c\nd")}, "a:b:c\nd"},  // written unchanged, as the format says
        {{q(" k ", " v ", true)}, "// k : v "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bulk_text_from_rows(c.rows), c.text);
        std::vector<RequestHeader> headers;
        for (const QueryParam& p : c.rows) headers.push_back({p.id, p.key, p.value, p.disabled});
        EXPECT_EQ(bulk_text_from_rows(headers), c.text);
    }
}

TEST(BulkText, RowsTheFormatCanHoldSurviveTheRoundTrip) {
    const std::vector<QueryParam> rows = {
        q("page", "1"),
        q("debug", "true", true),
        q("empty", ""),
        q("sp", "  padded  "),
        q("url", "http://h:80/x"),
        q("k", "{{v}}", true),
        q("\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"),
        q("", "value only"),
        q("//", "slashes"),
    };
    const std::string text = bulk_text_from_rows(rows);
    const std::vector<QueryParam> back = query_params_from_bulk_text(text);
    EXPECT_EQ(describe(back), describe(rows));
    EXPECT_EQ(bulk_text_from_rows(back), text);
}

TEST(BulkText, EveryReadGivesEveryRowANewId) {
    const char* text = "a:1\nb:2\n//c:3";
    const std::vector<QueryParam> first = query_params_from_bulk_text(text);
    const std::vector<QueryParam> second = query_params_from_bulk_text(text);
    std::set<std::int64_t> ids;
    for (const auto* rows : {&first, &second}) {
        for (const QueryParam& r : *rows) {
            EXPECT_NE(r.id, 0) << "a row was given no id";
            ids.insert(r.id);
        }
    }
    // Two reads of three rows: the set drops duplicates, so an id repeated within a read or across
    // both would leave fewer than six.
    EXPECT_EQ(ids.size(), 6u);
}

TEST(BulkText, RequestTextsFollowTheirOwnRows) {
    Request r;
    r.query_params = {q("a", "1"), q("b", "2", true)};
    r.headers.push_back({1, "Accept", "*/*", false});
    r.headers.push_back({2, "X-Off", "1", true});
    // A marker that must survive the query parameter call and be replaced by the header call.
    r.headers_bulk_text = "stale";
    query_params_to_bulk_text(r);
    EXPECT_EQ(r.query_params_bulk_text, "a:1\n//b:2");
    EXPECT_EQ(r.headers_bulk_text, "stale");
    headers_to_bulk_text(r);
    EXPECT_EQ(r.headers_bulk_text, "Accept:*/*\n//X-Off:1");
}

}  // namespace
}  // namespace tf

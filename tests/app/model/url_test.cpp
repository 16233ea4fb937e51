/*
 * Table tests for the text side of a request's URL: percent escapes, the query rows, the ":name"
 * path parameters and file addresses. The URL and the rows are kept in step in both directions,
 * and each direction is tested alone before a round trip joins them. The functions that sync a
 * Request change it in place, so the tests set its URL or rows, make the call and read the same
 * object back.
 */
#include "app/model/url.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tf {
namespace {

struct EncodeCase {
    const char* input;
    const char* query;
    const char* path;
};

TEST(PercentEncode, Table) {
    // A '%' with two hex digits after it counts as an escape already made and is kept, in its own
    // letter case; any other '%' becomes %25, so "x%4" gives "x%254". The two encoders differ on
    // bytes such as '+', '=', '&', ':', '@' and '$', which a path keeps, yet both escape '/'.
    const EncodeCase cases[] = {
        {"a b", "a%20b", "a%20b"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},
        {"a+b=c", "a%2Bb%3Dc", "a+b=c"},
        {"%41", "%41", "%41"},
        {"%2f", "%2f", "%2f"},
        {"%zz", "%25zz", "%25zz"},
        {"x%4", "x%254", "x%254"},
        {"x%", "x%25", "x%25"},
        {"a/b", "a%2Fb", "a%2Fb"},
        {"&:@$", "%26%3A%40%24", "&:@$"},
        {"-._~AZaz09", "-._~AZaz09", "-._~AZaz09"},
        {"\t\x7f", "%09%7F", "%09%7F"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode_query_param_component(c.input), c.query) << c.input;
        EXPECT_EQ(percent_encode_url_path(c.input), c.path) << c.input;
    }
}

TEST(PercentEncode, NulByteIsEscaped) {
    // The length is given because a view made from the bare literal would end at the NUL and hold
    // only "a".
    EXPECT_EQ(percent_encode_query_param_component(std::string_view("a\0b", 3)), "a%00b");
}

TEST(PercentEncode, PreservingSlashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a b//c/", "/a%20b//c/"}, {"", ""}, {"/", "/"}, {"a", "a"}, {"//x y", "//x%20y"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(percent_encode_url_path_preserving_slashes(in), want) << in;
}

QueryParam row(const char* k, const char* v, bool disabled = false) {
    QueryParam q;
    q.key = k;
    q.value = v;
    q.disabled = disabled;
    return q;
}

TEST(UpdateUrlFromQueryParams, Table) {
    struct Case {
        const char* url;
        std::vector<QueryParam> rows;
        const char* want;
    };
    // Everything from the first '?' on is replaced, a fragment after it included. Disabled rows
    // and rows with an empty key are left out, but as long as there are rows the '?' stays, even
    // with nothing behind it; with no rows at all it goes too. An empty value is written without
    // '=', so the first case ends in "&c".
    const Case cases[] = {
        {"h/p?x=1#f", {row("a", "1"), row("b", "2", true), row("c", "")}, "h/p?a=1&c"},
        {"h/p?x=1", {row("a", "1", true)}, "h/p?"},
        {"h/p?x=1", {row("", "1")}, "h/p?"},
        {"h/p?x=1#f", {}, "h/p"},
        {"h/p#frag", {}, "h/p#frag"},
        {"h/p#frag", {row("a", "b")}, "h/p#frag?a=b"},
        {"", {row("a b", "{{v}}")}, "?a b={{v}}"},
        {"h?a?b", {row(" k ", " v ")}, "h? k = v "},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        for (const auto& q : c.rows) r.query_params.push_back(q);
        update_url_from_query_params(r);
        EXPECT_EQ(r.url, c.want) << c.url;
    }
}

std::vector<std::string> describe(const std::vector<QueryParam>& rows) {
    std::vector<std::string> out;
    for (const auto& q : rows) out.push_back((q.disabled ? "!" : "") + q.key + "=" + q.value);
    return out;
}

TEST(UpdateQueryRowsFromUrl, Table) {
    struct Case {
        const char* url;
        std::vector<QueryParam> rows;
        std::vector<std::string> want;
    };
    // Enabled rows take the URL's parameters by position and disabled rows stay where they are. In
    // the first case a=1 goes to the first row, the disabled x is passed over and b=2 goes to the
    // third. Enabled rows left without a parameter are dropped, and extra parameters are appended.
    // Parts with an empty key are skipped, and reading stops at '#'.
    const Case cases[] = {
        {"h?a=1&b=2", {row("a", "0"), row("x", "", true), row("b", "0")}, {"a=1", "!x=", "b=2"}},
        {"h?a=1", {row("a", "0"), row("x", "", true), row("b", "0")}, {"a=1", "!x="}},
        {"h?a&=z&&b=", {}, {"a=", "b="}},
        {"h?q=a%20b#frag&x=1", {}, {"q=a%20b"}},
        {"h", {row("a", "1"), row("x", "", true), row("b", "2")}, {"!x="}},
        {"h?k=1&k=2", {}, {"k=1", "k=2"}},
        {"h?a=b=c", {}, {"a=b=c"}},
        {"h?", {row("a", "1")}, {}},
        {"h?a=1&b=2&c=3", {row("x", "", true)}, {"!x=", "a=1", "b=2", "c=3"}},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        for (const auto& q : c.rows) r.query_params.push_back(q);
        update_query_rows_from_url(r);
        EXPECT_EQ(describe(r.query_params), c.want) << c.url;
    }
}

// Reading undoes exactly the escapes the writer adds, spelled as it spells them; every
// other escape stays as typed, so the bytes sent do not change.
TEST(UpdateQueryRowsFromUrl, UndoesOnlyTheWritersEscapes) {
    // What is undone depends on the side of the first '=': %26 and %23 on both, %3D only in a key.
    // "%2526" stays whole because the writer leaves '%' alone, so %25 is not one of its escapes.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"h?k%3D3=v", {"k=3=v"}},
        {"h?v=a%26b%23c", {"v=a&b#c"}},
        {"h?a%26b%23c=1", {"a&b#c=1"}},
        {"h?v=a%3Db", {"v=a%3Db"}},  // the writer never escapes '=' in a value
        {"h?k%3d3=v", {"k%3d3=v"}},  // nor spells an escape in lower case
        {"h?v=%20%2F%41%zz%2", {"v=%20%2F%41%zz%2"}},
        {"h?v=%2526", {"v=%2526"}},
    };
    for (const auto& [url, want] : cases) {
        Request r;
        r.url = url;
        update_query_rows_from_url(r);
        EXPECT_EQ(describe(r.query_params), want) << url;
    }
    // Rows typed with the bytes the URL needs escaped come back as typed.
    Request r;
    r.url = "h";
    r.query_params = {row("k=3", "a&b#c"), row("x", "y=z")};
    update_url_from_query_params(r);
    EXPECT_EQ(r.url, "h?k%3D3=a%26b%23c&x=y=z");
    update_query_rows_from_url(r);
    EXPECT_EQ(describe(r.query_params), (std::vector<std::string>{"k=3=a&b#c", "x=y=z"}));
}

TEST(UpdateQueryRowsFromUrl, KeepsRowIdsAndGivesNewRowsFreshIds) {
    Request r;
    r.url = "h?a=1&b=2";
    QueryParam a = row("old", "0");
    a.id = 77;
    r.query_params.push_back(a);
    update_query_rows_from_url(r);
    ASSERT_EQ(r.query_params.size(), 2u);
    // The first row keeps its id although its key changed from "old" to "a": rows are matched by
    // position, not by key.
    EXPECT_EQ(r.query_params[0].id, 77);
    EXPECT_NE(r.query_params[1].id, 0) << "the new row was given no id";
    EXPECT_NE(r.query_params[1].id, 77);
}

using Occurrences = std::vector<std::pair<std::string, std::vector<PathParamIndex>>>;

Occurrences sorted_params(const Request& r) {
    Occurrences out;
    for (const auto& [name, p] : r.path_params) out.push_back({name, p.indices});
    // Sorted by name so that the comparison does not depend on the order in which path_params is
    // walked.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return out;
}

TEST(ParsePathParams, Table) {
    struct Case {
        const char* url;
        Occurrences want;
    };
    // A range starts at the ':' and ends one past the name, so in "h/users/:id" it is 8 to 11. The
    // ':' counts only right after a '/', which rules out the port in "host:8080" and the second
    // colon of "::x". A name is made of letters, digits, '-' and '_', so "h/:na.me" yields "na".
    // Nothing after '?' or '#' is searched.
    const Case cases[] = {
        {"h/users/:id/posts/:id?q=:x", {{"id", {{8, 11}, {18, 21}}}}},
        {"h/:.x", {}},
        {"h/:", {}},
        {"h/:?x", {}},
        {"h/:na.me", {{"na", {{2, 5}}}}},
        {":id/x", {}},
        {"h/a:id", {}},
        {"h#/:frag", {}},
        {"http://host:8080/:user/:user_id", {{"user", {{17, 22}}}, {"user_id", {{23, 31}}}}},
        {"h/:a-b_C9/::x", {{"a-b_C9", {{2, 9}}}}},
        {"h//:x", {{"x", {{3, 5}}}}},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        parse_path_params_from_url(r);
        EXPECT_EQ(sorted_params(r), c.want) << c.url;
    }
}

TEST(ParsePathParams, ValuesFollowTheNames) {
    Request r;
    r.url = "users/:id";
    parse_path_params_from_url(r);
    r.path_params["id"].value = "42";
    r.url = "users/:id/x/:id";
    parse_path_params_from_url(r);
    EXPECT_EQ(r.path_params.at("id").value, "42");
    r.url = "users/:uid";
    parse_path_params_from_url(r);
    ASSERT_EQ(r.path_params.size(), 1u);
    EXPECT_EQ(r.path_params.at("uid").value, "");
    r.url = "users/:id";
    parse_path_params_from_url(r);
    // The name is back but its value is not: parsing "users/:uid" had dropped the entry that held
    // "42".
    EXPECT_EQ(r.path_params.at("id").value, "");
}

QueryParam q(const char* k, const char* v, bool disabled = false) {
    QueryParam p;
    p.key = k;
    p.value = v;
    p.disabled = disabled;
    return p;
}

TEST(QueryRowsIntoUrl, StructuralBytesAreEscaped) {
    struct Case {
        std::vector<QueryParam> rows;
        const char* url;
    };
    const Case cases[] = {
        {{q("v", "a&b")}, "h?v=a%26b"},
        {{q("v", "x#y")}, "h?v=x%23y"},
        {{q("k=1", "v")}, "h?k%3D1=v"},
        {{q("a&b#c", "1")}, "h?a%26b%23c=1"},
        {{q("v", "a=b")}, "h?v=a=b"},  // the first '=' splits, so the value keeps its own
        {{q("v", "a b/?%zz%41{{x}}")}, "h?v=a b/?%zz%41{{x}}"},  // the rest as typed
        {{q("v", "a&b", true), q("w", "1")}, "h?w=1"},
    };
    for (const Case& c : cases) {
        Request r;
        // Starts with an old query and a fragment, so each expected URL also shows that both were
        // replaced.
        r.url = "h?old#frag";
        r.query_params = c.rows;
        update_url_from_query_params(r);
        EXPECT_EQ(r.url, c.url);
    }
}

TEST(PercentDecode, Table) {
    // A '%' without two hex digits after it stays and reading goes on at the next byte, so in
    // "%%41" the first '%' is kept and "%41" still becomes 'A'.
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b", "a b"}, {"%E2%82%ac", "\xE2\x82\xAC"},
        {"100%", "100%"}, {"%zz%4", "%zz%4"},
        {"%%41", "%A"},   {"%2F", "/"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(percent_decode(in), want) << in;
    EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
}

TEST(FileUriToPath, PathsAndLocalAddresses) {
    // Only text with the file scheme is decoded. Scheme and "localhost" match in any letter case,
    // a malformed escape stays as typed, and the path keeps its leading slashes, even before a
    // drive letter.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/x.bin", "/home/u/x.bin"},
        {"relative/x", "relative/x"},
        {"", ""},
        {"/home/u/100%", "/home/u/100%"},  // a path is never decoded
        {"file:///home/u/x", "/home/u/x"},
        {"file://localhost/home/u/a%20b", "/home/u/a b"},
        {"FILE://LocalHost/x", "/x"},
        {"file:///home/u/%E2%82%AC%zz", "/home/u/\xE2\x82\xAC%zz"},
        {"file:///C:/data/x.bin", "/C:/data/x.bin"},
        {"file:////srv//x", "//srv//x"},
    };
    for (const auto& [in, want] : cases) {
        std::string error;
        const auto got = file_uri_to_path(in, &error);
        ASSERT_TRUE(got) << in << ": " << error;
        EXPECT_EQ(*got, want) << in;
        EXPECT_EQ(error, "") << in;
    }
}

TEST(FileUriToPath, OtherHostsAndMissingPathsAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"file://server/share/x",
         "Only local files can be used; the address names the host "
         "\"server\""},
        {"file://example.org",
         "Only local files can be used; the address names the host "
         "\"example.org\""},
        {"file://", "The file address holds no path"},
        {"file://localhost", "The file address holds no path"},
        {"file://localhost/", "The file address holds no path"},
        {"file:///", "The file address holds no path"},
        {"file:///tmp/a%00b", "The file address is not a valid path"},
    };
    for (const auto& [in, message] : cases) {
        std::string error;
        EXPECT_FALSE(file_uri_to_path(in, &error)) << in;
        EXPECT_EQ(error, message) << in;
    }
}

}  // namespace
}  // namespace tf

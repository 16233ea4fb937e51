/*
 * Tests how query rows and URL text are turned into each other, and how percent-escapes and file
 * addresses are decoded. A request's rows are written into its URL, the text is edited, and the
 * rows are read back from it; the final request URL is compared before and after. The decoding
 * tests are tables of an input and its result, with a second table for file addresses that must be
 * refused with an exact message.
 */
#include "app/http/url.h"

#include <gtest/gtest.h>

#include "app/http/send.h"

namespace tf {
namespace {

QueryParam q(const char* k, const char* v, bool disabled = false) {
    QueryParam p;
    p.key = k;
    p.value = v;
    p.disabled = disabled;
    return p;
}

// Gives one string per row, such as "!off=1" for a disabled one, so that a single comparison
// checks order, text and the disabled flag.
std::vector<std::string> describe(const std::vector<QueryParam>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back((r.disabled ? "!" : "") + r.key + "=" + r.value);
    return out;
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
        // The old query and fragment are there to be replaced: the row v=a&b must give
        // "h?v=a%26b", with neither "old" nor "#frag" left.
        r.url = "h?old#frag";
        r.query_params = c.rows;
        update_url_from_query_params(r);
        EXPECT_EQ(r.url, c.url);
    }
}

// The rows a user typed keep their number and order when the URL is read back, and the URL
// that goes out is the same before and after.
TEST(QueryRowsIntoUrl, RowsSurviveAUrlEditAndSendTheSameBytes) {
    Request r;
    r.url = "http://127.0.0.1/p";
    // The disabled row stands between enabled ones to show that it keeps its place although the
    // URL leaves it out. The row with an empty value is written as a bare "e", without '='.
    r.query_params = {q("v", "a&b"), q("off", "1", true), q("k=x", "c#d"), q("e", "")};
    const std::string sent_before = build_final_request_url(r, Authorization{}, nullptr);
    update_url_from_query_params(r);
    ASSERT_EQ(r.url, "http://127.0.0.1/p?v=a%26b&k%3Dx=c%23d&e");

    r.url.insert(r.url.find('?'), "/more");  // the user edits the path
    // Rows read back stay escaped, so "a&b" is now "a%26b". Sending must not escape that '%'
    // again, or "a%2526b" would go out.
    update_query_rows_from_url(r);
    EXPECT_EQ(describe(r.query_params),
              (std::vector<std::string>{"v=a%26b", "!off=1", "k%3Dx=c%23d", "e="}));
    const std::string sent_after = build_final_request_url(r, Authorization{}, nullptr);
    EXPECT_EQ(sent_before, "http://127.0.0.1/p?v=a%26b&k%3Dx=c%23d&e");
    EXPECT_EQ(sent_after, "http://127.0.0.1/p/more?v=a%26b&k%3Dx=c%23d&e");
}

TEST(PercentDecode, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b", "a b"}, {"%E2%82%ac", "\xE2\x82\xAC"},
        {"100%", "100%"}, {"%zz%4", "%zz%4"},
        {"%%41", "%A"},   {"%2F", "/"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(percent_decode(in), want) << in;
    // The length is given because a plain C string would end at the zero byte.
    EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
}

TEST(FileUriToPath, PathsAndLocalAddresses) {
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
    // A foreign host is reported even when the path is missing too, and an address with only "/"
    // counts as holding no path.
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

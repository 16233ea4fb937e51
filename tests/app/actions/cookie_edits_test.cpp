// The cookie dialogs' Save, Delete and Clear All against a real jar and store.
#include "app/actions/cookie_edits.h"

#include <gtest/gtest.h>

#include <string>

#include "app/actions/tree_saves.h"
#include "app/store/store.h"
#include "tests/app/actions/actions_store_fixture.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;

class CookieEditsTest : public ActionsStoreTest {
protected:
    void SetUp() override {
        ActionsStoreTest::SetUp();
        add_workspace("second");
        save_workspaces();
    }
    CookieJar* jar(std::size_t w = 0) { return cookie_jar_for_workspace(ws(w)); }

    // "name=value@domain/path" per cookie in the jar's order.
    static std::string text(const std::vector<Cookie>& cookies) {
        std::string out;
        for (const Cookie& c : cookies)
            out += (out.empty() ? "" : " ") + c.name + "=" + c.value + "@" + c.domain + c.path;
        return out;
    }
    std::string in_jar(std::size_t w = 0) { return text(cookie_jar_cookies(jar(w)).cookies); }
    // The workspace's stored lines, read back as cookies in row order.
    std::string in_store(std::size_t w = 0) {
        const std::string id = ulid_encode(ws(w).id);
        const std::string lines = test::sqlite_column(
            data_ / std::string(STORE_FILE_NAME),
            "SELECT line FROM cookies WHERE workspace_id='" + id + "' ORDER BY rowid");
        std::vector<Cookie> cookies;
        std::size_t start = 0;
        while (start < lines.size()) {
            const std::size_t end = lines.find('\n', start);
            if (auto c = cookie_parse_line(lines.substr(start, end - start))) cookies.push_back(*c);
            start = end + 1;
        }
        return text(cookies);
    }
    // The jars dropped and made again from the store, as after a restart.
    void reload_jars() { cookie_jars_destroy(); }

    bool save_new(const char* domain, const char* name, const char* value, std::size_t w = 0,
                  const char* path = "/") {
        CookieEditorState e;
        cookie_editor_fill(e, nullptr);
        e.domain = domain;
        e.name = name;
        e.value = value;
        e.path = path;
        return cookie_editor_save(e, static_cast<std::int64_t>(w));
    }
    Cookie cookie_named(const std::string& name) {
        for (const Cookie& c : cookie_jar_cookies(jar()).cookies)
            if (c.name == name) return c;
        ADD_FAILURE() << name;
        return {};
    }
};

TEST_F(CookieEditsTest, AddReplaceAndKeepValueSpaces) {
    ASSERT_TRUE(save_new("example.com", "a", "1"));
    ASSERT_TRUE(save_new(" example.com ", " b ", "  two  "));
    // The same name, domain and path: replaced, and moved to the end.
    ASSERT_TRUE(save_new("example.com", "a", "3"));
    EXPECT_EQ(in_jar(), "b=  two  @example.com/ a=3@example.com/");
    EXPECT_EQ(in_store(), in_jar());
    EXPECT_EQ(in_store(1), "");  // the other workspace is untouched
    reload_jars();
    EXPECT_EQ(in_jar(), "b=  two  @example.com/ a=3@example.com/");
}

TEST_F(CookieEditsTest, EditWithARenameLeavesOneCookie) {
    ASSERT_TRUE(save_new("example.com", "a", "1"));
    ASSERT_TRUE(save_new("example.com", "b", "2"));
    ASSERT_TRUE(save_new("example.com", "c", "3"));
    CookieEditorState e;
    const Cookie a = cookie_named("a");
    cookie_editor_fill(e, &a);
    e.name = "renamed";
    e.value = "new";
    e.expires_text = "4102444800";
    ASSERT_TRUE(cookie_editor_save(e, 0));
    EXPECT_EQ(e.old_cookie, Cookie{});
    EXPECT_EQ(in_jar(), "b=2@example.com/ c=3@example.com/ renamed=new@example.com/");
    EXPECT_EQ(cookie_named("renamed").expires, 4102444800);
    EXPECT_EQ(in_store(), in_jar());

    // Renamed onto another cookie's name: both the old one and that one go.
    const Cookie b = cookie_named("b");
    cookie_editor_fill(e, &b);
    e.name = "c";
    ASSERT_TRUE(cookie_editor_save(e, 0));
    EXPECT_EQ(in_jar(), "renamed=new@example.com/ c=2@example.com/");
    EXPECT_EQ(in_store(), in_jar());
}

TEST_F(CookieEditsTest, RefusedSavesChangeNothing) {
    ASSERT_TRUE(save_new("example.com", "a", "1"));
    const int before = commits_;
    EXPECT_FALSE(save_new("example.com", "b", "tab\there"));  // would split the line
    EXPECT_FALSE(save_new("example.com", "b", "line\nbreak"));
    EXPECT_FALSE(save_new("", "b", "1"));
    EXPECT_FALSE(save_new("#example.com", "b", "1"));
    EXPECT_FALSE(save_new("example.com", "b", "1", 2));  // no such workspace
    EXPECT_FALSE(save_new("example.com", "b", "1", 99));
    CookieEditorState e;
    cookie_editor_fill(e, nullptr);
    e.domain = "example.com";
    e.name = "b";
    e.expires_text = "0x_";
    EXPECT_FALSE(cookie_editor_save(e, 0));
    EXPECT_FALSE(cookie_editor_save(e, -1));
    EXPECT_EQ(in_jar(), "a=1@example.com/");
    EXPECT_EQ(in_store(), "a=1@example.com/");
    EXPECT_EQ(commits_, before);
}

// Cookies the jar would throw away at once (names with the "__Secure-" or "__Host-" prefix
// without the attributes they call for): the dialog stays open and nothing changes, so an
// edit never loses the cookie it was made on.
TEST_F(CookieEditsTest, CookiesTheJarWouldDropAreRefused) {
    CookieEditorState e;
    cookie_editor_fill(e, nullptr);
    e.domain = "example.com";
    e.name = "__Host-sid";
    e.value = "1";
    e.secure = true;
    ASSERT_TRUE(cookie_editor_save(e, 0));
    const int before = commits_;
    struct Case {
        const char* label;
        void (*change)(CookieEditorState&);
    } cases[] = {
        {"path other than /", [](CookieEditorState& c) { c.path = "/api"; }},
        {"not secure", [](CookieEditorState& c) { c.secure = false; }},
        {"for subdomains", [](CookieEditorState& c) { c.include_subdomains = true; }},
        {"secure prefix, not secure",
         [](CookieEditorState& c) {
             c.name = "__Secure-k";
             c.secure = false;
         }},
    };
    for (const Case& c : cases) {
        const Cookie sid = cookie_named("__Host-sid");
        cookie_editor_fill(e, &sid);
        c.change(e);
        EXPECT_FALSE(cookie_editor_can_save(e)) << c.label;  // the Save button is off
        EXPECT_FALSE(cookie_editor_save(e, 0)) << c.label;
        EXPECT_EQ(in_jar(), "__Host-sid=1@example.com/") << c.label;
        EXPECT_EQ(in_store(), "__Host-sid=1@example.com/") << c.label;
    }
    EXPECT_EQ(commits_, before);
    // An expiry in the past is no refusal: the cookie is kept, as expired.
    const Cookie sid = cookie_named("__Host-sid");
    cookie_editor_fill(e, &sid);
    e.expires_text = "1";
    EXPECT_TRUE(cookie_editor_can_save(e));
    EXPECT_TRUE(cookie_editor_save(e, 0));
    EXPECT_EQ(cookie_named("__Host-sid").expires, 1);
}

TEST_F(CookieEditsTest, DeleteTheThirdOfFiveKeepsTheOrderAndEmptyValues) {
    for (const char* n : {"c1", "c2", "c3", "c4"}) ASSERT_TRUE(save_new("example.com", n, "v"));
    ASSERT_TRUE(save_new("example.com", "c5", ""));  // an empty value
    ASSERT_TRUE(cookie_manager_delete(0, cookie_named("c3")));
    const char* want = "c1=v@example.com/ c2=v@example.com/ c4=v@example.com/ c5=@example.com/";
    EXPECT_EQ(in_jar(), want);
    EXPECT_EQ(in_store(), want);
    reload_jars();
    EXPECT_EQ(in_jar(), want);
    EXPECT_FALSE(cookie_manager_delete(5, cookie_named("c1")));
    EXPECT_EQ(in_jar(), want);
}

TEST_F(CookieEditsTest, ClearAllEmptiesJarAndStore) {
    ASSERT_TRUE(save_new("example.com", "a", "1"));
    ASSERT_TRUE(save_new("example.org", "b", "2", 1));
    ASSERT_TRUE(cookie_manager_clear_all(0));
    EXPECT_EQ(in_jar(), "");
    EXPECT_EQ(in_store(), "");
    EXPECT_EQ(in_store(1), "b=2@example.org/");
    reload_jars();
    EXPECT_EQ(in_jar(), "");
    EXPECT_FALSE(cookie_manager_clear_all(-1));
}

}  // namespace
}  // namespace tf

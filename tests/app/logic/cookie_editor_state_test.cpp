/*
 * Tests the state behind a form that edits one cookie. cookie_editor_fill loads it from a cookie,
 * or with defaults when given null; cookie_editor_valid then says whether the texts can be saved,
 * and cookie_editor_cookie builds the cookie or returns nothing. The two must agree on what is
 * acceptable. The later tests cover trimming, control characters and the way through
 * cookie_format_line and cookie_parse_line.
 */
#include "app/logic/cookie_editor_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace tf {
namespace {

// A starting point that can be saved, with a blank expiry. Tests spoil one field of it, so a
// refusal can only come from that field.
CookieEditorState valid_editor() {
    CookieEditorState e;
    cookie_editor_fill(e, nullptr);
    e.domain = "example.com";
    e.name = "sid";
    e.value = "abc";
    return e;
}

TEST(CookieEditorState, NewCookieDefaults) {
    CookieEditorState e = valid_editor();  // a previous opening left texts behind
    e.is_new = false;
    e.secure = e.http_only = e.include_subdomains = true;
    e.old_cookie.name = "old";
    cookie_editor_fill(e, nullptr);
    EXPECT_TRUE(e.is_new);
    EXPECT_EQ(e.old_cookie, Cookie{});
    EXPECT_EQ(e.path, "/");
    // The joined text is empty only if all four fields are.
    EXPECT_EQ(e.domain + e.name + e.value + e.expires_text, "");
    EXPECT_FALSE(e.secure || e.http_only || e.include_subdomains);
    EXPECT_FALSE(cookie_editor_valid(e));  // Domain and Name still empty
}

// An expiry of 0 is shown as a blank text, and a blank text is read back as 0, so the unchanged
// cookie compares equal. The two 64-bit limits must survive the same way through text, and the
// spaces in " v " must be kept.
TEST(CookieEditorState, FillFromACookie) {
    struct Case {
        std::int64_t expires;
        const char* text;
    } cases[] = {{0, ""},
                 {86400, "86400"},
                 {-1, "-1"},
                 {INT64_MIN, "-9223372036854775808"},
                 {INT64_MAX, "9223372036854775807"}};
    for (const Case& c : cases) {
        const Cookie cookie{".localhost", true, "/api", true, c.expires, true, "sid", " v "};
        CookieEditorState e;
        cookie_editor_fill(e, &cookie);
        EXPECT_FALSE(e.is_new);
        EXPECT_EQ(e.old_cookie, cookie);
        EXPECT_EQ(e.expires_text, c.text);
        EXPECT_TRUE(e.secure && e.http_only && e.include_subdomains);
        // Saving it unchanged gives the same cookie back.
        EXPECT_EQ(cookie_editor_cookie(e), cookie) << c.expires;
    }
}

TEST(CookieEditorState, RequiredTextsAndExpires) {
    // Underscores between digits are skipped and a prefix sets the base: 0x1F is 16 + 15 = 31, and
    // 0z10 is in base twelve, so 12. A sign, prefix or underscore without a digit is no number.
    // One step past either 64-bit limit is refused, not wrapped or clamped. Domain and name count
    // as empty when only white space is left, including the Unicode kind. The check for a leading
    // # looks at the trimmed domain, so spaces before it do not help, while a # further in is
    // accepted.
    struct Case {
        const char* domain;
        const char* name;
        const char* expires;
        std::optional<std::int64_t> want;  // the saved expiry, or nothing when Save is off
    } cases[] = {
        {"example.com", "sid", "", 0},                 // blank: a session cookie
        {"example.com", "sid", " \t ", std::nullopt},  // blank, but TAB is a control character
        {"example.com", "sid", "   ", 0},
        {"example.com", "sid", "12abc", std::nullopt},
        {"example.com", "sid", "1_700_000_000", 1700000000},
        {"example.com", "sid", "0x1F", 31},
        {"example.com", "sid", "0z10", 12},
        {"example.com", "sid", "-5", -5},
        {"example.com", "sid", " 42\xC2\xA0", 42},  // white space around the number
        {"example.com", "sid", "-", std::nullopt},
        {"example.com", "sid", "0x", std::nullopt},
        {"example.com", "sid", "_", std::nullopt},
        {"example.com", "sid", "-_", std::nullopt},
        {"example.com", "sid", "0x_", std::nullopt},
        {"example.com", "sid", "9223372036854775807", INT64_MAX},
        {"example.com", "sid", "-9223372036854775808", INT64_MIN},
        {"example.com", "sid", "9223372036854775808", std::nullopt},
        {"example.com", "sid", "-9223372036854775809", std::nullopt},
        {"", "sid", "", std::nullopt},
        {" \xE3\x80\x80", "sid", "", std::nullopt},
        {"example.com", "", "", std::nullopt},
        {"example.com", "\xC2\xA0 ", "", std::nullopt},
        {"#example.com", "sid", "", std::nullopt},  // the line would read as a comment
        {"  #example.com", "sid", "", std::nullopt},
        {"ex#ample.com", "sid", "", 0},
    };
    for (const Case& c : cases) {
        CookieEditorState e = valid_editor();
        e.domain = c.domain;
        e.name = c.name;
        e.expires_text = c.expires;
        const auto cookie = cookie_editor_cookie(e);
        EXPECT_EQ(cookie_editor_valid(e), c.want.has_value())
            << c.domain << "|" << c.name << "|" << c.expires;
        // Stops the test on a mismatch, so that the expiry wanted is not read below when there is
        // none.
        ASSERT_EQ(cookie.has_value(), c.want.has_value())
            << c.domain << "|" << c.name << "|" << c.expires;
        if (cookie) {
            EXPECT_EQ(cookie->expires, *c.want) << c.expires;
        }
    }
}

// Any C0 control character or DEL in any of the five inputs keeps Save disabled, wherever it
// stands, also where trimming would remove it.
TEST(CookieEditorState, ControlCharactersInEveryField) {
    // The NUL needs the count constructor, since a string made from the literal "\0" would be
    // empty and test nothing.
    const std::string controls[] = {std::string(1, '\0'), "\t", "\n", "\r", "\x0B", "\x1F", "\x7F"};
    std::string CookieEditorState::*fields[] = {
        &CookieEditorState::domain, &CookieEditorState::path, &CookieEditorState::name,
        &CookieEditorState::value, &CookieEditorState::expires_text};
    for (auto field : fields) {
        for (const std::string& ctl : controls) {
            for (int where = 0; where < 3; ++where) {
                CookieEditorState e = valid_editor();
                // A number that is valid by itself, so that the control character has a text to
                // stand before or after.
                e.expires_text = "5";
                std::string& text = e.*field;
                if (where == 0) text = ctl + text;
                // In "example.com" this is index 5. For a text of one character, such as the path
                // "/", it is index 0, the same place as the front.
                if (where == 1) text.insert(text.size() / 2, ctl);
                if (where == 2) text += ctl;
                EXPECT_FALSE(cookie_editor_valid(e))
                    << "field holding " << static_cast<int>(ctl[0]) << " at " << where;
            }
        }
    }
    // Neither C1 controls nor other characters beyond ASCII are refused.
    CookieEditorState e = valid_editor();
    // Holds U+0085, a C1 control, then an accented letter and U+2028, the line separator.
    e.value = "\xC2\x85 caf\xC3\xA9 \xE2\x80\xA8";
    EXPECT_TRUE(cookie_editor_valid(e));
}

TEST(CookieEditorState, SavedCookieTrimsAllButTheValue) {
    CookieEditorState e = valid_editor();
    e.domain = "  .example.com\xC2\xA0";
    // Only white space, with U+2003 in the middle. Trimmed, it leaves nothing, and an empty path
    // is saved as "/".
    e.path = " \xE2\x80\x83 ";
    e.name = " sid ";
    e.value = "  spaced value  ";
    e.secure = true;
    e.include_subdomains = true;
    // The 0 comes from the blank expiry, and the false after it is http_only, which has not been
    // set yet.
    EXPECT_EQ(cookie_editor_cookie(e),
              (Cookie{".example.com", true, "/", true, 0, false, "sid", "  spaced value  "}));
    e.path = " /api ";
    e.http_only = true;
    EXPECT_EQ(cookie_editor_cookie(e)->path, "/api");
    EXPECT_TRUE(cookie_editor_cookie(e)->http_only);
}

// Whatever Save accepts survives the cookie-file line it is stored as; the refused texts are
// exactly those a line cannot carry. Random fields over an alphabet of troublemakers.
TEST(CookieEditorState, SavedCookiesSurviveTheirLine) {
    const char* pieces[] = {"a", "Z", " ", "\t", "\n", "\r", "\x7F", "\xC2\xA0", "#", ".",
                            "/", "=", ";", "_",  "0",  "x",  "-",    "\xC3\xA4", "",  "TRUE"};
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(77);
    auto text = [&] {
        std::string s;
        // From 0 to 4 pieces, so empty fields come up as well.
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    int saved = 0;
    for (int round = 0; round < 20000; ++round) {
        CookieEditorState e;
        cookie_editor_fill(e, nullptr);
        e.domain = text();
        e.path = text();
        e.name = text();
        e.value = text();
        // Random pieces seldom form a number, so half the rounds leave the expiry blank to let
        // enough cookies through.
        e.expires_text = rng() % 2 ? "" : text();
        e.secure = rng() % 2;
        e.http_only = rng() % 2;
        e.include_subdomains = rng() % 2;
        const auto cookie = cookie_editor_cookie(e);
        if (!cookie) continue;
        ++saved;
        EXPECT_EQ(cookie_parse_line(cookie_format_line(*cookie)), cookie)
            << cookie_format_line(*cookie);
    }
    // Refused rounds are skipped above, so without this the test would also pass if nearly
    // everything were refused.
    EXPECT_GT(saved, 500);
}

}  // namespace
}  // namespace tf

/*
 * Moves a cookie into the editor's inputs and turns those inputs back into a cookie. Filling sets
 * each field on both of its paths, so nothing of an earlier opening stays behind. The rules for a
 * savable cookie are all in cookie_editor_cookie; cookie_editor_valid runs it and drops the
 * result, so the enabled state of Save and the cookie it writes cannot disagree.
 */
#include "app/logic/cookie_editor_state.h"

#include "base/integer_text.h"
#include "base/text.h"

namespace tf {

void cookie_editor_fill(CookieEditorState& editor, const Cookie* cookie) {
    // assign() keeps each buffer's storage for the next opening.
    if (cookie) {
        editor.old_cookie = *cookie;
        editor.is_new = false;
        editor.domain.assign(cookie->domain);
        editor.path.assign(cookie->path);
        editor.name.assign(cookie->name);
        editor.value.assign(cookie->value);
        editor.expires_text.assign(cookie->expires != 0 ? std::to_string(cookie->expires) : "");
        editor.secure = cookie->secure;
        editor.http_only = cookie->http_only;
        editor.include_subdomains = cookie->include_subdomains;
        return;
    }
    editor.old_cookie = Cookie{};
    editor.is_new = true;
    editor.domain.clear();
    editor.path.assign("/");
    editor.name.clear();
    editor.value.clear();
    editor.expires_text.clear();
    editor.secure = false;
    editor.http_only = false;
    editor.include_subdomains = false;
}

bool has_control_character(std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
        // character; the cast lets UTF-8 text through.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::optional<Cookie> cookie_editor_cookie(const CookieEditorState& editor) {
    // The texts are tested as typed, before any trimming: a TAB at the edge of a field refuses the
    // cookie too.
    for (const std::string* field :
         {&editor.domain, &editor.path, &editor.name, &editor.value, &editor.expires_text}) {
        if (has_control_character(*field)) return std::nullopt;
    }
    Cookie c;
    const std::string_view domain = trim(editor.domain);
    const std::string_view name = trim(editor.name);
    // The '#' is looked for after trimming, so " #a" is refused as well.
    if (domain.empty() || name.empty() || domain.front() == '#') return std::nullopt;
    const std::string_view expires = trim(editor.expires_text);
    if (!expires.empty()) {
        const auto seconds = parse_expires_integer(expires);
        if (!seconds) return std::nullopt;
        c.expires = *seconds;
    }
    const std::string_view path = trim(editor.path);
    c.domain = domain;
    c.include_subdomains = editor.include_subdomains;
    c.path = path.empty() ? std::string_view("/") : path;
    c.secure = editor.secure;
    c.http_only = editor.http_only;
    c.name = name;
    c.value = editor.value;
    return c;
}

bool cookie_editor_valid(const CookieEditorState& editor) {
    return cookie_editor_cookie(editor).has_value();
}

}  // namespace tf

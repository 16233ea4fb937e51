// The Add Cookie / Edit Cookie dialog's texts and flags, with the rules that need no frame:
// filling them from a cookie or for a new one, whether Save is enabled, and the cookie that
// Save writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/http/cookies.h"

namespace tf {

struct CookieEditorState {
    Cookie old_cookie;  // a copy of the cookie being edited; empty for a new one
    bool is_new = true;
    // The five inputs; their buffers are reused from one opening to the next.
    std::string domain;
    std::string path;
    std::string name;
    std::string value;
    std::string expires_text;  // decimal Unix seconds, or blank for a session cookie
    bool secure = false;
    bool http_only = false;
    bool include_subdomains = false;
};

// Fills the editor for `cookie` (copied; Expires as decimal text, blank for 0), or for a new
// cookie when null: Path "/", the other texts empty, the flags off.
void cookie_editor_fill(CookieEditorState& editor, const Cookie* cookie);

// True when `text` holds a C0 control character (U+0000-U+001F) or DEL.
bool has_control_character(std::string_view text);

// Save is enabled: Domain and Name hold more than white space, the trimmed Expires text is
// blank or a number (parse_expires_integer), and the cookie can be written as a cookie-file
// line and read back as itself: no field holds a control character (a TAB or line break
// would split the line) and the Domain does not begin with '#' (the line would read as a
// comment).
bool cookie_editor_valid(const CookieEditorState& editor);

// The cookie Save writes, or nothing while Save is disabled. Domain, Path and Name trimmed
// (a blank Path is "/"), the Value exactly as typed, Expires 0 when blank.
std::optional<Cookie> cookie_editor_cookie(const CookieEditorState& editor);

}  // namespace tf

// {{name}} placeholders against an environment (the caller's: the selected one of the active
// workspace when sending), and the authorization that applies to a request (own, or
// inherited up the collection tree). A null environment defines no variable.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// One {{name}} placeholder: the byte range [start, end) from the first '{' to just past the
// closing "}}", and the text between the braces trimmed of Unicode white space (a view into
// the scanned text; it may be empty).
struct Placeholder {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view name;
};

// The first placeholder at or after `from`, or nullopt when the scan is over. The one scan
// rule for resolving and for marking placeholders: "{{" opens, the next "}}" closes, with no
// nesting or escaping ("{{a {{b}}" is one placeholder named "a {{b"); the scan ends at a "{{"
// without a closing "}}" after it. Continue with `from` = the previous placeholder's end.
std::optional<Placeholder> next_placeholder(std::string_view text, std::size_t from);

// The value of the last variable that counts (variable_counts) whose trimmed name equals the
// trimmed `name`, exactly as stored. nullopt when none gives one. Looked up in the list's
// index of names when it keeps one (a large list), else by a walk.
std::optional<std::string_view> lookup_environment_variable(std::string_view name,
                                                            const Environment* env);
// The same answer read from every variable, from the last (what the index must give).
std::optional<std::string_view> lookup_environment_variable_by_walk(std::string_view name,
                                                                    const Environment& env);

// A new text with every defined placeholder replaced by its value (values are not scanned
// again), or nullopt when nothing was replaced: the caller then keeps using `text`.
std::optional<std::string> resolve_environment_variables(std::string_view text,
                                                         const Environment* env);
// The resolved text, or a copy of `text` when nothing was replaced.
std::string resolve_or_copy(std::string_view text, const Environment* env);

// The request's own authorization, or that of its nearest collection that does not inherit;
// an empty InheritFromParent authorization (which adds nothing) when none applies.
Authorization effective_authorization(const Request& request);
// The six texts trimmed of Unicode white space.
Authorization trim_authorization(const Authorization& auth);
// User name, password, token, key name and key value resolved; the token prefix is kept as
// typed.
Authorization resolve_authorization_variables(const Authorization& auth, const Environment* env);

}  // namespace tf

/*
 * Replaces {{name}} placeholders in request texts with an environment's values, and works out
 * which authorization a request uses. A scanner finds one placeholder at a time; the resolver
 * looks each name up and builds a new string only when a value was found. The authorization
 * functions work on copies, so the stored request and collections keep their placeholders.
 */
#include "app/http/variables.h"

#include "app/http/http_text.h"
#include "base/text.h"

namespace tf {

std::optional<std::string_view> lookup_environment_variable(std::string_view name,
                                                            const Environment* env) {
    if (!env) return std::nullopt;
    return env->variables.lookup(name);
}

std::optional<std::string_view> lookup_environment_variable_by_walk(std::string_view name,
                                                                    const Environment& env) {
    return env.variables.walk(name);
}

std::optional<Placeholder> next_placeholder(std::string_view text, std::size_t from) {
    const std::size_t n = text.size();
    for (std::size_t p = from; p + 1 < n; ++p) {
        if (text[p] != '{' || text[p + 1] != '{') continue;
        // An opening at the last two bytes, or with no "}}" after it, ends the scan.
        if (p + 3 >= n) return std::nullopt;
        // The first "}}" after the opening closes it, so placeholders do not nest. In "x{{ a }}"
        // the opening is at 1 and the close at 6, giving end 8 and the name "a".
        const std::size_t close = text.find("}}", p + 2);
        if (close == std::string_view::npos) return std::nullopt;
        return Placeholder{p, close + 2, trim(text.substr(p + 2, close - p - 2))};
    }
    return std::nullopt;
}

std::optional<std::string> resolve_environment_variables(std::string_view text,
                                                         const Environment* env) {
    if (text.find("{{") == std::string_view::npos || !env) return std::nullopt;
    std::string out;
    bool replaced = false;
    std::size_t copied = 0;
    for (auto ph = next_placeholder(text, 0); ph; ph = next_placeholder(text, ph->end)) {
        // An empty or unknown name leaves `copied` where it is, so its placeholder goes out as
        // written with the next piece. With only a=1 set, "{{a}}/{{b}}" becomes "1/{{b}}".
        if (ph->name.empty()) continue;
        if (auto value = lookup_environment_variable(ph->name, env)) {
            out.append(text.substr(copied, ph->start - copied));
            out.append(*value);
            // The scan goes on in the source text, so placeholders inside an inserted value are
            // not resolved.
            copied = ph->end;
            replaced = true;
        }
    }
    if (!replaced) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

std::string resolve_or_copy(std::string_view text, const Environment* env) {
    if (auto r = resolve_environment_variables(text, env)) return std::move(*r);
    return std::string(text);
}

Authorization effective_authorization(const Request& request) {
    if (request.auth.type != AuthType::InheritFromParent) return request.auth;
    // The nearest collection that does not inherit decides; with none up to the root, the default
    // Authorization is used.
    for (const Collection* c = request.collection; c; c = c->parent) {
        if (c->auth.type != AuthType::InheritFromParent) return c->auth;
    }
    return Authorization{};
}

Authorization trim_authorization(const Authorization& auth) {
    Authorization out = auth;
    for (std::string* s : {&out.basic_username, &out.basic_password, &out.bearer_token,
                           &out.bearer_prefix, &out.api_key_key, &out.api_key_value}) {
        *s = std::string(trim(*s));
    }
    return out;
}

Authorization resolve_authorization_variables(const Authorization& auth, const Environment* env) {
    Authorization out = auth;
    // The bearer prefix is not in this list, so it is kept literally.
    for (std::string* s : {&out.basic_username, &out.basic_password, &out.bearer_token,
                           &out.api_key_key, &out.api_key_value}) {
        if (auto r = resolve_environment_variables(*s, env)) *s = std::move(*r);
    }
    return out;
}

}  // namespace tf

// The readers of stored record documents (request contents, environments, collection
// authorizations).
#include "app/model/record_json.h"

#include <unordered_map>
#include <vector>

#include "app/model/record_json_fields.h"
#include "app/model/url.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"

namespace tf {

using namespace record_json;

bool parse_record_json(std::string_view text, JsonValue& out, std::string& error) {
    JsonError err;
    if (json_parse(text, out, err)) return true;
    error = err.message();
    return false;
}

namespace {

const char* kind_name(JsonKind k) {
    switch (k) {
        case JsonKind::Null:
            return "null";
        case JsonKind::Bool:
            return "boolean";
        case JsonKind::Int:
            return "integer";
        case JsonKind::Float:
            return "float";
        case JsonKind::String:
            return "string";
        case JsonKind::Array:
            return "array";
        case JsonKind::Object:
            return "object";
    }
    return "value";
}

// An optional member that must have `kind` when present: false (error set) when it has
// another kind; `*out` is null when absent.
bool optional_typed(const JsonValue& obj, std::string_view key, JsonKind kind,
                    std::string_view where, const JsonValue** out, std::string& error) {
    *out = obj.find(key);
    if (*out && (*out)->kind != kind) {
        error = log_sprintf("member \"%s\" of %s is not a %s", key, where, kind_name(kind));
        return false;
    }
    return true;
}

bool read_form_field(const JsonValue& o, FormField& f, std::string& error) {
    constexpr std::string_view where = "a form row";
    const JsonValue* id = required(o, "id", JsonKind::Int, where, error);
    if (!id) return false;
    const JsonValue* key = required(o, "key", JsonKind::String, where, error);
    if (!key) return false;
    const JsonValue* value = required(o, "value", JsonKind::String, where, error);
    if (!value) return false;
    f.id = id->integer;
    f.key = builder_from_string(key->string);
    f.value = builder_from_string(value->string);
    if (const JsonValue* paths = o.find("file_paths"); paths && paths->is_array()) {
        for (const JsonValue& p : paths->elements) {
            if (!p.is_string()) {
                error = "an element of \"file_paths\" is not a string";
                return false;
            }
            f.file_paths.push_back(p.string);
        }
    }
    const JsonValue* is_file = required(o, "is_file", JsonKind::Bool, where, error);
    if (!is_file) return false;
    f.is_file = is_file->boolean;
    const JsonValue* content_type = nullptr;
    if (!optional_typed(o, "content_type", JsonKind::String, where, &content_type, error))
        return false;
    if (content_type) f.content_type = builder_from_string(content_type->string);
    const JsonValue* disabled = nullptr;
    if (!optional_typed(o, "disabled", JsonKind::Bool, where, &disabled, error)) return false;
    f.disabled = disabled && disabled->boolean;
    return true;
}

bool read_body(const JsonValue& b, RequestBody& body, std::string& error) {
    constexpr std::string_view where = "\"body\"";
    const JsonValue* type = required(b, "type", JsonKind::Int, where, error);
    if (!type) return false;
    if (static_cast<std::uint64_t>(type->integer) >= 8) {
        log(LogLevel::Warning, "Unknown request body type. defaulting to None");
        return true;
    }
    const JsonValue* text = required(b, "text", JsonKind::String, where, error);
    if (!text) return false;
    const JsonValue* structured = required(b, "structured", JsonKind::Array, where, error);
    if (!structured) return false;
    const JsonValue* file = required(b, "file", JsonKind::String, where, error);
    if (!file) return false;
    body.type = static_cast<BodyType>(type->integer);
    body.text = builder_for_editing(text->string);
    for (const JsonValue& e : structured->elements) {
        if (!element_object(e, "\"structured\"", error)) return false;
        FormField f;
        if (!read_form_field(e, f, error)) return false;
        body.structured.push_back(std::move(f));
    }
    body.binary_path = file->string;
    return true;
}

template <typename Row>
bool read_key_value_rows(const JsonValue& arr, std::vector<Row>& out, bool disabled_required,
                         std::string_view where, std::string& error) {
    for (const JsonValue& e : arr.elements) {
        if (!element_object(e, where, error)) return false;
        const JsonValue* id = required(e, "id", JsonKind::Int, where, error);
        if (!id) return false;
        const JsonValue* key = required(e, "key", JsonKind::String, where, error);
        if (!key) return false;
        const JsonValue* value = required(e, "value", JsonKind::String, where, error);
        if (!value) return false;
        const JsonValue* disabled = nullptr;
        if (disabled_required) {
            disabled = required(e, "disabled", JsonKind::Bool, where, error);
            if (!disabled) return false;
        } else if (!optional_typed(e, "disabled", JsonKind::Bool, where, &disabled, error)) {
            return false;
        }
        Row row;
        row.id = id->integer;
        row.key = builder_from_string(key->string);
        row.value = builder_from_string(value->string);
        row.disabled = disabled && disabled->boolean;
        out.push_back(std::move(row));
    }
    return true;
}

// Names and values only: positions are re-derived from the URL by the caller.
bool read_path_params(const JsonValue& obj, std::unordered_map<std::string, PathParam>& out,
                      std::string& error) {
    for (const JsonMember& m : obj.members) {
        if (!m.value.is_object()) {
            error = log_sprintf("path parameter %q is not an object", m.key);
            return false;
        }
        constexpr std::string_view where = "a path parameter";
        const JsonValue* value = required(m.value, "value", JsonKind::String, where, error);
        if (!value) return false;
        const JsonValue* indices = required(m.value, "indices", JsonKind::Array, where, error);
        if (!indices) return false;
        for (const JsonValue& i : indices->elements) {
            if (!element_object(i, "\"indices\"", error)) return false;
            if (!required(i, "start", JsonKind::Int, "an index", error)) return false;
            if (!required(i, "end", JsonKind::Int, "an index", error)) return false;
        }
        PathParam p;
        p.value = builder_from_string(value->string);
        out[m.key] = std::move(p);
    }
    return true;
}

}  // namespace

namespace record_json {

// A required member of `obj` with the given kind; otherwise fills `error` and gives null.
const JsonValue* required(const JsonValue& obj, std::string_view key, JsonKind kind,
                          std::string_view where, std::string& error) {
    const JsonValue* v = obj.find(key);
    if (v && v->kind == kind) return v;
    error = log_sprintf(v ? "member \"%s\" of %s is not a %s" : "%s has no %s member \"%s\"",
                        v ? key : where, v ? where : kind_name(kind), v ? kind_name(kind) : key);
    return nullptr;
}

bool element_object(const JsonValue& e, std::string_view where, std::string& error) {
    if (e.is_object()) return true;
    error = log_sprintf("an element of %s is not an object", where);
    return false;
}

// The authorization object of a request or a legacy collection; `type_warning` names
// which one for an unknown type.
bool read_auth(const JsonValue& a, Authorization& auth, const char* type_warning,
               std::string& error) {
    constexpr std::string_view where = "\"auth\"";
    const JsonValue* type = required(a, "type", JsonKind::Int, where, error);
    if (!type) return false;
    const JsonValue* texts[5];
    static constexpr std::string_view TEXT_KEYS[5] = {
        "basic_username", "basic_password", "bearer_token", "api_key_key", "api_key_value"};
    for (int i = 0; i < 5; ++i) {
        texts[i] = required(a, TEXT_KEYS[i], JsonKind::String, where, error);
        if (!texts[i]) return false;
    }
    const JsonValue* add_to = required(a, "api_key_add_to", JsonKind::Int, where, error);
    if (!add_to) return false;
    auth = Authorization{};
    if (static_cast<std::uint64_t>(type->integer) > 4) {
        log(LogLevel::Warning, type_warning);
    } else {
        auth.type = static_cast<AuthType>(type->integer);
    }
    if (static_cast<std::uint64_t>(add_to->integer) > 1) {
        log(LogLevel::Warning, "Unknown API key add to value. defaulting to Header");
    } else {
        auth.api_key_add_to = static_cast<ApiKeyAddTo>(add_to->integer);
    }
    auth.basic_username = texts[0]->string;
    auth.basic_password = texts[1]->string;
    auth.bearer_token = texts[2]->string;
    auth.api_key_key = texts[3]->string;
    auth.api_key_value = texts[4]->string;
    if (const JsonValue* prefix = a.find("bearer_prefix"); prefix && prefix->is_string())
        auth.bearer_prefix = prefix->string;
    return true;
}

// The members that request documents and legacy request objects share.
bool read_request_content(const JsonValue& doc, Request& r, std::string& error) {
    if (const JsonValue* body = doc.find("body"); body && body->is_object()) {
        if (!read_body(*body, r.body, error)) return false;
    }
    if (const JsonValue* headers = doc.find("headers"); headers && headers->is_array()) {
        if (!read_key_value_rows(*headers, r.headers, false, "\"headers\"", error)) return false;
    }
    if (const JsonValue* auth = doc.find("auth"); auth && auth->is_object()) {
        if (!read_auth(*auth, r.auth, "Unknown auth type. defaulting to InheritFromParent", error))
            return false;
    }
    if (const JsonValue* query = doc.find("query_params"); query && query->is_array()) {
        if (!read_key_value_rows(*query, r.query_params, true, "\"query_params\"", error))
            return false;
    }
    if (const JsonValue* path = doc.find("path_params"); path && path->is_object()) {
        if (!read_path_params(*path, r.path_params, error)) return false;
    }
    return true;
}

}  // namespace record_json

bool get_request(const JsonValue& content, Collection* collection, Request& out,
                 std::string& error) {
    Request r;
    r.collection = collection;
    if (const JsonValue* d = content.find("description"); d && d->is_string())
        r.description = d->string;
    if (!read_request_content(content, r, error)) return false;
    out = std::move(r);
    return true;
}

void request_set_url_and_path_params(Request& r, std::string_view url) {
    r.url.assign(url.data(), url.size());
    parse_path_params_from_url(r);
}

std::optional<Environment> get_environment(const JsonValue& value) {
    if (!value.is_object()) return std::nullopt;
    Environment env;
    if (const JsonValue* id = value.find("id")) {
        if (id->is_string()) {
            env.id = ulid_decode(id->string);
        } else if (id->is_int() && id->integer >= 0) {
            env.id = Ulid(static_cast<unsigned __int128>(id->integer));
        }
    }
    const JsonValue* name = value.find("name");
    const JsonValue* variables = value.find("variables");
    if (!name || !name->is_string() || !variables || !variables->is_array()) return std::nullopt;
    env.name = name->string;
    // Read whole, then handed to the environment at once: its index (for a long list) is made
    // in one pass, on the thread that reads.
    EnvironmentVariables::List list;
    list.reserve(variables->elements.size());
    for (const JsonValue& e : variables->elements) {
        if (!e.is_object()) return std::nullopt;
        const JsonValue* variable = e.find("variable");
        const JsonValue* val = e.find("value");
        if (!variable || !variable->is_string() || !val || !val->is_string()) return std::nullopt;
        EnvironmentVariableField f;
        const JsonValue* id = e.find("id");
        f.id = id && id->is_int() ? id->integer : random_row_id();
        f.variable = builder_from_string(variable->string);
        f.value = builder_from_string(val->string);
        const JsonValue* disabled = e.find("disabled");
        f.disabled = disabled && disabled->is_bool() && disabled->boolean;
        list.push_back(std::move(f));
    }
    env.variables.assign(std::move(list));
    return env;
}

bool read_collection_auth(std::string_view text, Authorization& out, std::string& error) {
    out = Authorization{};
    JsonValue doc;
    if (!parse_record_json(text, doc, error)) return false;
    if (!doc.is_object()) {
        error = "the authorization is not an object";
        return false;
    }
    static constexpr std::pair<std::string_view, std::string Authorization::*> TEXTS[] = {
        {"basic_username", &Authorization::basic_username},
        {"basic_password", &Authorization::basic_password},
        {"bearer_token", &Authorization::bearer_token},
        {"bearer_prefix", &Authorization::bearer_prefix},
        {"api_key_key", &Authorization::api_key_key},
        {"api_key_value", &Authorization::api_key_value},
    };
    for (const JsonMember& m : doc.members) {
        if (m.key == "type" || m.key == "api_key_add_to") {
            const bool is_type = m.key == "type";
            const std::int64_t last = is_type ? 4 : 1;
            if (!m.value.is_int()) {
                error = log_sprintf("member %q is not an integer", m.key);
                return false;
            }
            if (m.value.integer < 0 || m.value.integer > last) {
                error = log_sprintf("member %q holds %d, outside its enumeration", m.key,
                                    m.value.integer);
                return false;
            }
            if (is_type) {
                out.type = static_cast<AuthType>(m.value.integer);
            } else {
                out.api_key_add_to = static_cast<ApiKeyAddTo>(m.value.integer);
            }
            continue;
        }
        for (const auto& [key, field] : TEXTS) {
            if (m.key != key) continue;
            if (!m.value.is_string()) {
                error = log_sprintf("member %q is not a string", m.key);
                return false;
            }
            out.*field = m.value.string;
        }
    }
    return true;
}

}  // namespace tf

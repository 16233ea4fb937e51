/*
 * Turns records into JSON text and builds records from parsed JSON. The writers nest: a workspace
 * writes its collections and environments, a collection its requests and children, a request its
 * rows and authorization, all into one JsonWriter. The readers go the same way down a JsonValue
 * tree, checking that a member has the right kind before using its value, and the first failure
 * stops the read. The legacy readers also share a LegacyIds between the records of a load, so an
 * id met twice is replaced. Within a request the path parameter values have to be read before the
 * URL is set, because their positions are derived from that URL.
 */
#include "app/model/record_json.h"

#include <algorithm>
#include <vector>

#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"

namespace tf {

// ---- Writers -------------------------------------------------------------------------

void authorization_marshaller(JsonWriter& w, const Authorization& a) {
    // The two enumerations are stored as numbers, so renumbering AuthType or ApiKeyAddTo changes
    // the meaning of text already saved. The readers accept 0 to 4 for the type and 0 to 1 for
    // `api_key_add_to`.
    w.begin_object();
    w.key("type").integer(static_cast<std::int64_t>(a.type));
    w.key("basic_username").string(a.basic_username);
    w.key("basic_password").string(a.basic_password);
    w.key("bearer_token").string(a.bearer_token);
    w.key("bearer_prefix").string(a.bearer_prefix);
    w.key("api_key_key").string(a.api_key_key);
    w.key("api_key_value").string(a.api_key_value);
    w.key("api_key_add_to").integer(static_cast<std::int64_t>(a.api_key_add_to));
    w.end_object();
}

namespace {
// Works for a row type with `id`, `key`, `value` and `disabled`; the two overloads below pass
// their rows through it, so query parameters and headers keep one layout.
template <typename Row>
void write_key_value(JsonWriter& w, const Row& r) {
    w.begin_object();
    w.key("id").integer(r.id);
    w.key("key").string(r.key);
    w.key("value").string(r.value);
    w.key("disabled").boolean(r.disabled);
    w.end_object();
}
}  // namespace

void key_value_marshaller(JsonWriter& w, const QueryParam& p) {
    write_key_value(w, p);
}
void key_value_marshaller(JsonWriter& w, const RequestHeader& h) {
    write_key_value(w, h);
}

// The file paths are written as an array even when the row holds none or is a text row, so a row
// keeps both its value and its paths whichever way `is_file` stands.
void form_field_marshaller(JsonWriter& w, const FormField& f) {
    w.begin_object();
    w.key("id").integer(f.id);
    w.key("key").string(f.key);
    w.key("value").string(f.value);
    w.key("file_paths").begin_array();
    for (const std::string& p : f.file_paths) w.string(p);
    w.end_array();
    w.key("disabled").boolean(f.disabled);
    w.key("is_file").boolean(f.is_file);
    w.key("content_type").string(f.content_type);
    w.end_object();
}

// The indices are saved for the layout's sake: read_path_params checks that they are there and
// well formed, then drops them.
void path_param_marshaller(JsonWriter& w, const PathParam& p) {
    w.begin_object();
    w.key("indices").begin_array();
    for (const PathParamIndex& i : p.indices) {
        w.begin_object();
        w.key("start").integer(i.start);
        w.key("end").integer(i.end);
        w.end_object();
    }
    w.end_array();
    w.key("value").string(p.value);
    w.end_object();
}

// The method is stored by name while the body and authorization types are stored by number.
// get_request does not read back the id, name, method, URL or collection id; its caller has to
// supply them.
void request_marshaller(JsonWriter& w, const Request& r) {
    w.begin_object();
    w.key("id").string(ulid_encode(r.id));
    w.key("name").string(r.name);
    w.key("method").string(enum_name(r.method));
    w.key("url").string(r.url);
    w.key("body");
    // A body of type None is written as null, so text, form rows or a file path still held by the
    // record are not saved. On reading, null is not an object and the new request keeps its
    // default body.
    if (r.body.type == BodyType::None) {
        w.null();
    } else {
        w.begin_object();
        w.key("type").integer(static_cast<std::int64_t>(r.body.type));
        w.key("text").string(r.body.text);
        w.key("structured").begin_array();
        for (const FormField& f : r.body.structured) form_field_marshaller(w, f);
        w.end_array();
        w.key("file").string(r.body.binary_path);
        w.end_object();
    }
    w.key("query_params").begin_array();
    for (const QueryParam& p : r.query_params) key_value_marshaller(w, p);
    w.end_array();
    // The map has no order of its own; by name keeps the text stable from save to save.
    std::vector<const std::pair<const std::string, PathParam>*> params;
    params.reserve(r.path_params.size());
    // Pointers to the map's entries avoid copying the parameters; they stay good because the map
    // is not changed while this runs.
    for (const auto& entry : r.path_params) params.push_back(&entry);
    std::sort(params.begin(), params.end(), [](auto* a, auto* b) { return a->first < b->first; });
    w.key("path_params").begin_object();
    for (const auto* entry : params) {
        w.key(entry->first);
        path_param_marshaller(w, entry->second);
    }
    w.end_object();
    w.key("headers").begin_array();
    for (const RequestHeader& h : r.headers) key_value_marshaller(w, h);
    w.end_array();
    w.key("auth");
    authorization_marshaller(w, r.auth);
    w.key("collection_id");
    // Just the id is written, since a pointer means nothing in text. The readers get the owning
    // collection as an argument instead.
    if (r.collection) {
        w.string(ulid_encode(r.collection->id));
    } else {
        w.null();
    }
    w.key("description").string(r.description);
    w.end_object();
}

void environment_variable_marshaller(JsonWriter& w, const EnvironmentVariableField& v) {
    w.begin_object();
    w.key("id").integer(v.id);
    w.key("variable").string(v.variable);
    w.key("value").string(v.value);
    w.key("disabled").boolean(v.disabled);
    w.end_object();
}

void environment_marshaller(JsonWriter& w, const Environment& e) {
    w.begin_object();
    w.key("id").string(ulid_encode(e.id));
    w.key("name").string(e.name);
    w.key("variables").begin_array();
    for (const EnvironmentVariableField& v : e.variables) environment_variable_marshaller(w, v);
    w.end_array();
    w.end_object();
}

// Writes the subtree in depth-first order without recursion, using the links between nodes as the
// way back. For a root A with children B and C it opens A, opens and closes B, opens and closes C,
// then climbs to A and closes it.
void collection_marshaller(JsonWriter& w, const Collection& root) {
    // Opens a collection's object up to its "children" array.
    auto open = [&w](const Collection& c) {
        w.begin_object();
        w.key("id").string(ulid_encode(c.id));
        w.key("name").string(c.name);
        w.key("requests").begin_array();
        for (const Request& r : c.requests) request_marshaller(w, r);
        w.end_array();
        w.key("auth");
        authorization_marshaller(w, c.auth);
        w.key("description").string(c.description);
        w.key("children").begin_array();
    };
    const Collection* cur = &root;
    open(root);
    for (;;) {
        // Descend as far as possible first: the child's object has to be written inside the
        // "children" array that `open` has just left open.
        if (cur->first) {
            cur = cur->first.get();
            open(*cur);
            continue;
        }
        // `cur` is complete: close it, then continue with its next sibling or close parents.
        for (;;) {
            w.end_array();
            w.end_object();
            // This test comes before the one for a sibling because `root` may itself be a child
            // with siblings. Without it the walk would run on into collections outside the subtree
            // and close objects it had not opened.
            if (cur == &root) return;
            if (cur->next) {
                cur = cur->next.get();
                open(*cur);
                break;
            }
            // The parent's children are now all written, so the inner loop goes on and closes it.
            // Going back to the outer loop here would enter its first child again, without end.
            cur = cur->parent;
        }
    }
}

void workspace_marshaller(JsonWriter& w, const Workspace& ws) {
    w.begin_object();
    w.key("id").string(ulid_encode(ws.id));
    w.key("name").string(ws.name);
    w.key("collections").begin_array();
    for (const auto& c : ws.collections) collection_marshaller(w, *c);
    w.end_array();
    w.key("environments").begin_array();
    for (const auto& e : ws.environments) environment_marshaller(w, *e);
    w.end_array();
    // Written even when no environment is selected; the id is then whatever the workspace holds
    // for that case, and the legacy reader treats a missing member as the default id.
    w.key("selected_environment_id").string(ulid_encode(ws.selected_environment_id));
    w.end_object();
}

// The marshal_ functions give the text of one record on its own, the same text that the record has
// when nested in a larger one, since both go through the same marshaller.
std::string marshal_request(const Request& r) {
    std::string out;
    JsonWriter w(out);
    request_marshaller(w, r);
    return out;
}

std::string marshal_environment(const Environment& e) {
    std::string out;
    JsonWriter w(out);
    environment_marshaller(w, e);
    return out;
}

std::string marshal_authorization(const Authorization& a) {
    std::string out;
    JsonWriter w(out);
    authorization_marshaller(w, a);
    return out;
}

std::string marshal_workspace(const Workspace& ws) {
    std::string out;
    JsonWriter w(out);
    workspace_marshaller(w, ws);
    return out;
}

// ---- Readers -------------------------------------------------------------------------

bool parse_record_json(std::string_view text, JsonValue& out, std::string& error) {
    // `error` is written only on failure, so a caller must go by the result and not by whether
    // `error` is empty.
    JsonError err;
    if (json_parse(text, out, err)) return true;
    error = err.message();
    return false;
}

namespace {

// These words go into the error texts of the readers. The switch has no default label, which lets
// a compiler warn when a new kind is added and not named here.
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
    // Reached only for a value outside the enumerators listed above.
    return "value";
}

// A required member of `obj` with the given kind; otherwise fills `error` and gives null.
const JsonValue* required(const JsonValue& obj, std::string_view key, JsonKind kind,
                          std::string_view where, std::string& error) {
    const JsonValue* v = obj.find(key);
    if (v && v->kind == kind) return v;
    // The format and its three arguments change together. With the member present but of another
    // kind: member "name" of a request is not a string. With it absent: a request has no string
    // member "name".
    error = log_sprintf(v ? "member \"%s\" of %s is not a %s" : "%s has no %s member \"%s\"",
                        v ? key : where, v ? where : kind_name(kind), v ? kind_name(kind) : key);
    return nullptr;
}

// An optional member that must have `kind` when present: false (error set) when it has
// another kind; `*out` is null when absent.
bool optional_typed(const JsonValue& obj, std::string_view key, JsonKind kind,
                    std::string_view where, const JsonValue** out, std::string& error) {
    *out = obj.find(key);
    // An absent member passes, but one written as null is present with the kind Null and fails,
    // unless Null was the kind asked for.
    if (*out && (*out)->kind != kind) {
        error = log_sprintf("member \"%s\" of %s is not a %s", key, where, kind_name(kind));
        return false;
    }
    return true;
}

// Array elements can be of any kind, so the readers call this before they look for members in one.
bool element_object(const JsonValue& e, std::string_view where, std::string& error) {
    if (e.is_object()) return true;
    error = log_sprintf("an element of %s is not an object", where);
    return false;
}

// Fills `f` as it goes, so after a failure the row may be half read. read_body reads into a local
// row and adds it to the body only on success.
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
    // The list may be missing: without it, or with a member that is no array, the row simply has
    // no files. Inside an array, though, one element that is not a string fails the whole row.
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
    // A row without the member counts as enabled.
    f.disabled = disabled && disabled->boolean;
    return true;
}

// Type, text, rows and file are all required once the type is known. An unknown type is not an
// error, so a request with such a body still loads.
bool read_body(const JsonValue& b, RequestBody& body, std::string& error) {
    constexpr std::string_view where = "\"body\"";
    const JsonValue* type = required(b, "type", JsonKind::Int, where, error);
    if (!type) return false;
    // The cast folds both bounds into one test: -1 becomes the largest 64-bit value and is refused
    // like 8, leaving 0 to 7. `body` then stays as the caller passed it, and its other members are
    // not looked at.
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
    // The required members have been checked by now, so the body is first changed here. A bad form
    // row can still fail afterwards and leave it partly filled; the callers read into a request
    // they drop on failure.
    body.type = static_cast<BodyType>(type->integer);
    body.text = builder_with_capacity(text->string, 1024);
    for (const JsonValue& e : structured->elements) {
        if (!element_object(e, "\"structured\"", error)) return false;
        FormField f;
        if (!read_form_field(e, f, error)) return false;
        body.structured.push_back(std::move(f));
    }
    body.binary_path = file->string;
    return true;
}

// The authorization object of a request or a legacy collection; `type_warning` names
// which one for an unknown type.
bool read_auth(const JsonValue& a, Authorization& auth, const char* type_warning,
               std::string& error) {
    // The required members are checked before `auth` is touched, so a failed read leaves it as it
    // was.
    constexpr std::string_view where = "\"auth\"";
    const JsonValue* type = required(a, "type", JsonKind::Int, where, error);
    if (!type) return false;
    const JsonValue* texts[5];
    // The order here is tied to the assignments from texts[0] to texts[4] further down; a key
    // moved or inserted would put its text in another field.
    static constexpr std::string_view TEXT_KEYS[5] = {
        "basic_username", "basic_password", "bearer_token", "api_key_key", "api_key_value"};
    for (int i = 0; i < 5; ++i) {
        texts[i] = required(a, TEXT_KEYS[i], JsonKind::String, where, error);
        if (!texts[i]) return false;
    }
    const JsonValue* add_to = required(a, "api_key_add_to", JsonKind::Int, where, error);
    if (!add_to) return false;
    // Start from the defaults, so that an unknown type or an absent prefix falls back to them and
    // not to what `auth` held before.
    auth = Authorization{};
    // A negative type wraps to a huge unsigned number, so -1 and 5 both end here. The default type
    // stays and the texts are still read, so the user's credentials survive an unknown type.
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
    // The prefix is the one lenient text: if it is missing or not a string, the default prefix
    // stays and the read succeeds.
    if (const JsonValue* prefix = a.find("bearer_prefix"); prefix && prefix->is_string())
        auth.bearer_prefix = prefix->string;
    return true;
}

// Query parameters must have a "disabled" member while headers may omit it, which is what
// `disabled_required` selects. Rows are appended to `out`, and those read before a failure stay in
// it.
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
        // `disabled` is null only where the member was optional and absent; the row is then
        // enabled.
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
        // The positions are checked for shape and then ignored. A parameter with a malformed index
        // still fails the request, although nothing of the index would have been used.
        for (const JsonValue& i : indices->elements) {
            if (!element_object(i, "\"indices\"", error)) return false;
            if (!required(i, "start", JsonKind::Int, "an index", error)) return false;
            if (!required(i, "end", JsonKind::Int, "an index", error)) return false;
        }
        PathParam p;
        p.value = builder_from_string(value->string);
        // Assigning through the map replaces an entry of the same name, so if a name comes twice
        // the later value wins.
        out[m.key] = std::move(p);
    }
    return true;
}

// The members that request documents and legacy request objects share.
bool read_request_content(const JsonValue& doc, Request& r, std::string& error) {
    // The members here are optional: one that is absent, null or of the wrong container kind is
    // skipped and keeps the request's default. One that has the right kind but bad contents fails
    // the read.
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

}  // namespace

// The record is built in a local and moved over `out` at the end, so a failure leaves `out`
// untouched. Success replaces it whole, which resets the id, name, method and URL to their
// defaults; set those after this call, not before.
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

// The URL is stored first because the parser is given nothing but the request and takes the URL
// from there. Call this after the path parameter values have been read.
void request_set_url_and_path_params(Request& r, std::string_view url) {
    r.url.assign(url.data(), url.size());
    parse_path_params_from_url(r);
}

// Gives nothing for a malformed document, with no reason why. Unlike the legacy reader in
// workspace_unmarshaller it does not demand an id.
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
    for (const JsonValue& e : variables->elements) {
        if (!e.is_object()) return std::nullopt;
        const JsonValue* variable = e.find("variable");
        const JsonValue* val = e.find("value");
        if (!variable || !variable->is_string() || !val || !val->is_string()) return std::nullopt;
        EnvironmentVariableField f;
        const JsonValue* id = e.find("id");
        // A variable without an integer id gets a random one, so the row can still be told from
        // its neighbours.
        f.id = id && id->is_int() ? id->integer : random_row_id();
        f.variable = builder_from_string(variable->string);
        f.value = builder_from_string(val->string);
        const JsonValue* disabled = e.find("disabled");
        f.disabled = disabled && disabled->is_bool() && disabled->boolean;
        env.variables.push_back(std::move(f));
    }
    return env;
}

// Unlike read_auth, this requires no member at all, but an enumeration value out of range is an
// error here and not a warning. After a failure `out` may already hold the members that came
// before the bad one.
bool read_collection_auth(std::string_view text, Authorization& out, std::string& error) {
    out = Authorization{};
    JsonValue doc;
    if (!parse_record_json(text, doc, error)) return false;
    if (!doc.is_object()) {
        error = "the authorization is not an object";
        return false;
    }
    // Ties a member's name to the field it fills, so a new text field needs just one more entry
    // here.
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
            // The highest number of each enumeration: type 4 is accepted and 5 is an error, as is
            // 2 for `api_key_add_to`. A new enumerator needs this raised, and the matching test in
            // read_auth too.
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
        // A name that matches no entry falls through the loop and is ignored, so unknown members
        // do not fail the read.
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

// ---- Legacy workspace and collection objects ------------------------------------------

Ulid claim_unique_id(std::unordered_set<Ulid>& seen, Ulid id) {
    // The first record to bring an id keeps it; a later one with the same id, or one with the zero
    // id, gets a new one. With ids 7, 7 and 0 the first stays 7 and the other two are generated.
    if (id.is_zero() || seen.count(id)) {
        do {
            id = ulid_generate();
        } while (seen.count(id));
    }
    seen.insert(id);
    return id;
}

// Joins words split at spaces, '-' and '_', each starting with a capital. "DELETE" gives "Delete",
// "get-item" gives "GetItem", and "getItem" also gives "GetItem", because a capital after a small
// letter is kept. Bytes outside ASCII pass through unchanged.
std::string to_pascal_case(std::string_view text) {
    // Spelled out because std::isspace depends on the locale and is undefined for negative char
    // values, which UTF-8 bytes can be.
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    std::string out;
    bool upper_next = true;
    char prev = 0;
    for (char c : text) {
        if (c == '-' || c == '_' || is_space(c)) {
            upper_next = true;
            prev = c;
            continue;
        }
        if (upper_next) {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        } else if (prev >= 'a' && prev <= 'z') {
            out += c;
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        upper_next = false;
        // `prev` is the letter as it was read, not as it was written. In "DELETE" the second 'E'
        // follows an 'L' that was written as 'l'; testing the written letter would keep that 'E' a
        // capital and give "DeLeTe".
        prev = c;
    }
    return out;
}

// Accepts any plain casing and outer blanks: "post", "POST" and " Post " all match "Post". Empty
// or unknown text is logged and becomes Get, so one odd method does not stop a load.
HttpMethod legacy_method_from_text(std::string_view text) {
    // The index of a name is cast to HttpMethod, so this order has to follow the enumerators.
    static constexpr std::string_view NAMES[] = {"Get",  "Post",    "Delete",  "Patch", "Put",
                                                 "Head", "Connect", "Options", "Trace"};
    const std::string pascal = to_pascal_case(text);
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
        if (pascal == NAMES[i]) return static_cast<HttpMethod>(i);
    }
    log(LogLevel::Error, "Failed to retrieve request method from config. Defaulting to GET");
    return HttpMethod::Get;
}

namespace {

// Only for a value of integer kind. A negative number cannot be an id and gives a default Ulid.
Ulid legacy_id(const JsonValue& v) {
    return v.integer < 0 ? Ulid() : Ulid(static_cast<unsigned __int128>(v.integer));
}

// A record id of the legacy layouts: a JSON integer, or the 26-character ULID text that the
// schema 1 to 2 step writes (its records pass through the store's writers, and the
// workspace it creates has a ULID that fits no JSON integer). Nothing for anything else.
std::optional<Ulid> legacy_id_of(const JsonValue& v) {
    if (v.is_int()) return legacy_id(v);
    if (v.is_string() && v.string.size() == 26) {
        const Ulid id = ulid_decode(v.string);
        // A zero result is accepted only for the text that really spells zero. Any other text that
        // decodes to zero is refused, so the caller reports it instead of taking it for an id.
        if (!id.is_zero() || v.string == "00000000000000000000000000") return id;
    }
    return std::nullopt;
}

// The required "id" member of a legacy record, in either form.
std::optional<Ulid> required_legacy_id(const JsonValue& obj, std::string_view where,
                                       std::string& error) {
    const JsonValue* v = obj.find("id");
    if (v) {
        if (std::optional<Ulid> id = legacy_id_of(*v)) return id;
    }
    required(obj, "id", JsonKind::Int, where, error);  // the error text of a missing integer
    // A string is a permitted form of id, so for a string that does not decode the message about a
    // missing integer would mislead; it is replaced by one saying that the text is not an id.
    if (v && v->is_string()) error = log_sprintf("member \"id\" of %s is not an id", where);
    return std::nullopt;
}

// `collection` must be the collection that will own the request, at its final address, since the
// pointer is stored in the record.
bool read_legacy_request(const JsonValue& o, Collection* collection, LegacyIds& ids, Request& r,
                         std::string& error) {
    constexpr std::string_view where = "a request";
    const std::optional<Ulid> id = required_legacy_id(o, where, error);
    if (!id) return false;
    const JsonValue* name = required(o, "name", JsonKind::String, where, error);
    if (!name) return false;
    const JsonValue* method = required(o, "method", JsonKind::String, where, error);
    if (!method) return false;
    const JsonValue* url = required(o, "url", JsonKind::String, where, error);
    if (!url) return false;
    const JsonValue* collection_id = o.find("collection_id");
    // The member only tells whether the request belongs to a collection. Its id is not compared
    // with the enclosing one: any readable id links the request to `collection`, and an absent or
    // null one leaves it unlinked.
    const bool has_collection = collection_id && legacy_id_of(*collection_id);
    r.name = name->string;
    r.method = legacy_method_from_text(method->string);
    if (!read_request_content(o, r, error)) return false;
    // Has to follow read_request_content, which brings in the path parameter values but not their
    // positions; those come from this URL.
    request_set_url_and_path_params(r, url->string);
    if (has_collection) r.collection = collection;
    // Claimed after the last step that can fail, so a rejected request uses up no id.
    r.id = claim_unique_id(ids.requests, *id);
    // The hash is taken last, when the record is complete, and serves as the baseline that later
    // edits are compared with. A field set after this line could make a freshly loaded request
    // look modified.
    r.modification_hash = hash_request(r);
    return true;
}

// One collection without its children.
std::unique_ptr<Collection> read_legacy_collection_node(const JsonValue& o, LegacyIds& ids,
                                                        const JsonValue** children,
                                                        std::string& error) {
    constexpr std::string_view where = "a collection";
    const std::optional<Ulid> id = required_legacy_id(o, where, error);
    if (!id) return nullptr;
    const JsonValue* name = required(o, "name", JsonKind::String, where, error);
    if (!name) return nullptr;
    const JsonValue* requests = required(o, "requests", JsonKind::Array, where, error);
    if (!requests) return nullptr;
    *children = required(o, "children", JsonKind::Array, where, error);
    if (!*children) return nullptr;
    // The collection is on the heap before its requests are read because they store its address;
    // moving the unique_ptr later does not change that address.
    auto c = std::make_unique<Collection>();
    // Claimed before the requests and the children are read. If one of those fails, the id stays
    // in `ids` although the collection is dropped.
    c->id = claim_unique_id(ids.collections, *id);
    c->name = name->string;
    if (const JsonValue* auth = o.find("auth"); auth && auth->is_object()) {
        if (!read_auth(*auth, c->auth,
                       "Unknown collection auth type. defaulting to InheritFromParent", error))
            return nullptr;
    }
    for (const JsonValue& e : requests->elements) {
        if (!element_object(e, "\"requests\"", error)) return nullptr;
        Request r;
        if (!read_legacy_request(e, c.get(), ids, r, error)) return nullptr;
        c->requests.push_back(std::move(r));
    }
    return c;
}

}  // namespace

// `object` must stay alive during the call, since the stack keeps pointers to its "children"
// arrays. On any failure the part of the tree built so far is freed with `root` and nothing is
// returned.
std::unique_ptr<Collection> get_collection(const JsonValue& object, LegacyIds& ids,
                                           std::string& error) {
    const JsonValue* children = nullptr;
    std::unique_ptr<Collection> root = read_legacy_collection_node(object, ids, &children, error);
    if (!root) return nullptr;
    // Depth first, children in order, as a recursive reader would go, on an explicit stack.
    struct Frame {
        const JsonValue* children;
        std::size_t next;
        Collection* node;
    };
    // A frame is a collection whose children are being read, with the index of the next one. For a
    // root with children A and B, where A holds A1, the order is root, A, A1, B, which also
    // decides who keeps a duplicate id.
    std::vector<Frame> stack{{children, 0, root.get()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.children->elements.size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before the child is pushed, because the push may reallocate the stack
        // and leave `top` dangling.
        const JsonValue& child_obj = top.children->elements[top.next++];
        if (!element_object(child_obj, "\"children\"", error)) return nullptr;
        const JsonValue* grandchildren = nullptr;
        std::unique_ptr<Collection> child =
            read_legacy_collection_node(child_obj, ids, &grandchildren, error);
        if (!child) return nullptr;
        // Taken before the move below empties `child`; the address is still needed for the child's
        // own frame.
        Collection* raw = child.get();
        link_last_child(*top.node, std::move(child));
        stack.push_back({grandchildren, 0, raw});  // `top` is not used after this
    }
    return root;
}

// A returned text means failure. An empty result covers two cases: `out` has been filled, or
// `value` was not an object and `out` was left as it was.
std::optional<std::string> collection_unmarshaller(const JsonValue& value,
                                                   std::unique_ptr<Collection>& out,
                                                   LegacyIds& ids) {
    if (!value.is_object()) return std::nullopt;
    std::string error;
    std::unique_ptr<Collection> c = get_collection(value, ids, error);
    if (!c) return error;
    out = std::move(c);
    return std::nullopt;
}

std::optional<std::string> workspace_unmarshaller(const JsonValue& value, Workspace& out,
                                                  LegacyIds& ids) {
    // Anything but an object becomes an empty workspace with a new id and counts as success. An
    // object with bad contents, by contrast, gives an error.
    if (!value.is_object()) {
        out = Workspace{};
        out.id = claim_unique_id(ids.workspaces, Ulid());
        return std::nullopt;
    }
    std::string error;
    constexpr std::string_view where = "a workspace";
    const std::optional<Ulid> id = required_legacy_id(value, where, error);
    if (!id) return error;
    const JsonValue* name = required(value, "name", JsonKind::String, where, error);
    if (!name) return error;
    const JsonValue* collections = required(value, "collections", JsonKind::Array, where, error);
    if (!collections) return error;
    // Both of these may be missing, whereas the id, name and collections above are required.
    const JsonValue* environments = value.find("environments");
    const JsonValue* selected = value.find("selected_environment_id");

    // Built aside and moved to `out` at the end, so an error part way leaves `out` unchanged. Ids
    // already claimed stay in `ids`.
    Workspace ws;
    ws.id = claim_unique_id(ids.workspaces, *id);
    ws.name = name->string;
    // A missing or unreadable selection gives the default id and not an error.
    if (selected) ws.selected_environment_id = legacy_id_of(*selected).value_or(Ulid());
    for (const JsonValue& e : collections->elements) {
        if (!element_object(e, "\"collections\"", error)) return error;
        std::unique_ptr<Collection> c = get_collection(e, ids, error);
        if (!c) return error;
        ws.collections.push_back(std::move(c));
    }
    // Without an array the workspace has no environments. Within one, a single malformed
    // environment or variable fails the whole workspace.
    if (environments && environments->is_array()) {
        for (const JsonValue& e : environments->elements) {
            constexpr std::string_view env_where = "an environment";
            if (!element_object(e, "\"environments\"", error)) return error;
            const std::optional<Ulid> env_id = required_legacy_id(e, env_where, error);
            if (!env_id) return error;
            const JsonValue* env_name = required(e, "name", JsonKind::String, env_where, error);
            if (!env_name) return error;
            const JsonValue* vars = required(e, "variables", JsonKind::Array, env_where, error);
            if (!vars) return error;
            auto env = std::make_unique<Environment>();
            // Environments have their own set of seen ids, so one may share an id with a
            // collection or a request without being renumbered.
            env->id = claim_unique_id(ids.environments, *env_id);
            env->name = env_name->string;
            for (const JsonValue& v : vars->elements) {
                constexpr std::string_view var_where = "a variable";
                if (!element_object(v, "\"variables\"", error)) return error;
                const JsonValue* variable =
                    required(v, "variable", JsonKind::String, var_where, error);
                if (!variable) return error;
                const JsonValue* val = required(v, "value", JsonKind::String, var_where, error);
                if (!val) return error;
                EnvironmentVariableField f;
                const JsonValue* vid = v.find("id");
                // The row id is optional even here, where the other members are strict: a random
                // one stands in if it is missing or not an integer.
                f.id = vid && vid->is_int() ? vid->integer : random_row_id();
                f.variable = builder_from_string(variable->string);
                f.value = builder_from_string(val->string);
                const JsonValue* disabled = v.find("disabled");
                f.disabled = disabled && disabled->is_bool() && disabled->boolean;
                env->variables.push_back(std::move(f));
            }
            ws.environments.push_back(std::move(env));
        }
    }
    out = std::move(ws);
    return std::nullopt;
}

}  // namespace tf

// The readers of the legacy collections file's workspace and collection objects.
#include "app/model/record_json.h"

#include <iterator>
#include <vector>

#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json_fields.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"

namespace tf {

using namespace record_json;

Ulid claim_unique_id(std::unordered_set<Ulid>& seen, Ulid id) {
    if (id.is_zero() || seen.count(id)) {
        do {
            id = ulid_generate();
        } while (seen.count(id));
    }
    seen.insert(id);
    return id;
}

std::string to_pascal_case(std::string_view text) {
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
        prev = c;
    }
    return out;
}

HttpMethod legacy_method_from_text(std::string_view text) {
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

Ulid integer_legacy_id(const JsonValue& v) {
    return v.integer < 0 ? Ulid() : Ulid(static_cast<unsigned __int128>(v.integer));
}

// A record id of the legacy layouts: a JSON integer, or the 26-character ULID text that the
// schema 1 to 2 step writes (its records pass through the store's writers, and the
// workspace it creates has a ULID that fits no JSON integer). Nothing for anything else.
std::optional<Ulid> legacy_id_of(const JsonValue& v) {
    if (v.is_int()) return integer_legacy_id(v);
    if (v.is_string() && v.string.size() == 26) {
        const Ulid id = ulid_decode(v.string);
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
    if (v && v->is_string()) error = log_sprintf("member \"id\" of %s is not an id", where);
    return std::nullopt;
}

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
    const bool has_collection = collection_id && legacy_id_of(*collection_id);
    r.name = name->string;
    r.method = legacy_method_from_text(method->string);
    if (!read_request_content(o, r, error)) return false;
    request_set_url_and_path_params(r, url->string);
    if (has_collection) r.collection = collection;
    r.id = claim_unique_id(ids.requests, *id);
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
    auto c = std::make_unique<Collection>();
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
    std::vector<Frame> stack{{children, 0, root.get()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.children->elements.size()) {
            stack.pop_back();
            continue;
        }
        const JsonValue& child_obj = top.children->elements[top.next++];
        if (!element_object(child_obj, "\"children\"", error)) return nullptr;
        const JsonValue* grandchildren = nullptr;
        std::unique_ptr<Collection> child =
            read_legacy_collection_node(child_obj, ids, &grandchildren, error);
        if (!child) return nullptr;
        Collection* raw = child.get();
        link_last_child(*top.node, std::move(child));
        stack.push_back({grandchildren, 0, raw});  // `top` is not used after this
    }
    return root;
}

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
    const JsonValue* environments = value.find("environments");
    const JsonValue* selected = value.find("selected_environment_id");

    Workspace ws;
    ws.id = claim_unique_id(ids.workspaces, *id);
    ws.name = name->string;
    if (selected) ws.selected_environment_id = legacy_id_of(*selected).value_or(Ulid());
    for (const JsonValue& e : collections->elements) {
        if (!element_object(e, "\"collections\"", error)) return error;
        std::unique_ptr<Collection> c = get_collection(e, ids, error);
        if (!c) return error;
        ws.collections.push_back(std::move(c));
    }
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

// Insomnia 4 import: the typed read of the resources, then the conversion.
//
// Sections: records and their read; requests (rows, body, authorization); the tree of
// groups (linking only what reaches the workspace).
#include "app/interop/insomnia_import.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/interop/json_fields.h"
#include "app/interop/postman_format.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/ulid.h"
#include "app/model/url.h"
#include "base/log.h"
#include "base/random.h"

namespace tf {
namespace {

// ---- Records and their read ------------------------------------------------------------

// A query parameter, path parameter, header or body parameter.
struct InsomniaParameter {
    // The views here point to text held by the parsed document, so that document must outlive
    // these records.
    std::string_view name;
    std::string_view value;
    bool disabled = false;
    std::string_view type;       // body parameters: "file" for a file row
    std::string_view file_name;  // body parameters of type "file"
};

struct InsomniaBody {
    std::string_view mime_type;
    std::string_view text;
    std::vector<InsomniaParameter> params;
};

struct InsomniaAuthentication {
    std::string_view type;
    bool disabled = false;        // switched off: nothing is sent
    bool use_iso_8859_1 = false;  // read and not used
    std::string_view username, password, token, prefix, key, value, add_to;
};

// One shape serves every resource type: the same fields are read whatever type says, and the
// conversion sorts the records by type afterwards.
struct InsomniaResource {
    std::string_view id;
    std::string_view parent_id;
    std::string_view name;
    std::string_view description;
    std::string_view type;
    std::string_view url;
    std::string_view method;
    InsomniaBody body;
    std::vector<InsomniaParameter> parameters;
    std::vector<InsomniaParameter> path_parameters;
    std::vector<InsomniaParameter> headers;
    InsomniaAuthentication authentication;
    std::string_view scope;  // read and not used
};

// Appends one row per element. The keys type and fileName are read for body rows alone, so a
// number under type is ignored in a header but fails the read in a body row.
bool read_parameters(FieldReader& r, const JsonValue& v, std::string_view key,
                     std::vector<InsomniaParameter>& out, bool body_params) {
    return r.object_list(v, key, [&](const JsonValue& e) {
        InsomniaParameter& p = out.emplace_back();
        if (!r.text(e, "name", p.name) || !r.text(e, "value", p.value) ||
            !r.boolean(e, "disabled", p.disabled)) {
            return false;
        }
        return !body_params || (r.text(e, "type", p.type) && r.text(e, "fileName", p.file_name));
    });
}

// Returns false at the first field of the wrong kind, also in resources that the conversion later
// skips, such as a cookie_jar. Missing or null texts and flags pass as empty and false.
bool read_resource(FieldReader& r, const JsonValue& v, InsomniaResource& out) {
    if (!r.text(v, "_id", out.id) || !r.text(v, "parentId", out.parent_id) ||
        !r.text(v, "name", out.name) || !r.text(v, "description", out.description) ||
        !r.text(v, "_type", out.type) || !r.text(v, "url", out.url) ||
        !r.text(v, "method", out.method) ||
        !read_parameters(r, v, "parameters", out.parameters, false) ||
        !read_parameters(r, v, "pathParameters", out.path_parameters, false) ||
        !read_parameters(r, v, "headers", out.headers, false) || !r.text(v, "scope", out.scope)) {
        return false;
    }
    const JsonValue* body = nullptr;
    if (!r.object(v, "body", body)) return false;
    if (body) {
        FieldReader::Scope at(r, "body");
        if (!r.text(*body, "mimeType", out.body.mime_type) ||
            !r.text(*body, "text", out.body.text) ||
            !read_parameters(r, *body, "params", out.body.params, true)) {
            return false;
        }
    }
    const JsonValue* auth = nullptr;
    if (!r.object(v, "authentication", auth)) return false;
    if (auth) {
        FieldReader::Scope at(r, "authentication");
        InsomniaAuthentication& a = out.authentication;
        if (!r.text(*auth, "type", a.type) || !r.boolean(*auth, "disabled", a.disabled) ||
            !r.boolean(*auth, "useISO88591", a.use_iso_8859_1) ||
            !r.text(*auth, "username", a.username) || !r.text(*auth, "password", a.password) ||
            !r.text(*auth, "token", a.token) || !r.text(*auth, "prefix", a.prefix) ||
            !r.text(*auth, "key", a.key) || !r.text(*auth, "value", a.value) ||
            !r.text(*auth, "addTo", a.add_to)) {
            return false;
        }
    }
    return true;
}

// ---- Requests --------------------------------------------------------------------------

constexpr std::array<std::pair<std::string_view, HttpMethod>, 9> INSOMNIA_METHODS{{
    {"GET", HttpMethod::Get},
    {"POST", HttpMethod::Post},
    {"PUT", HttpMethod::Put},
    {"PATCH", HttpMethod::Patch},
    {"DELETE", HttpMethod::Delete},
    {"HEAD", HttpMethod::Head},
    {"OPTIONS", HttpMethod::Options},
    {"CONNECT", HttpMethod::Connect},
    {"TRACE", HttpMethod::Trace},
}};

Authorization import_authentication(const InsomniaAuthentication& a, const std::string& who,
                                    ImportNotes& notes) {
    Authorization out;
    if (a.type.empty() || a.type == "none") return out;
    if (a.type == "basic") {
        out.type = AuthType::Basic;
        out.basic_username = a.username;
        out.basic_password = a.password;
    } else if (a.type == "bearer") {
        out.type = AuthType::Token;
        out.bearer_token = a.token;
        out.bearer_prefix = a.prefix;
    } else if (a.type == "apikey") {
        out.type = AuthType::ApiKey;
        out.api_key_key = a.key;
        out.api_key_value = a.value;
        // queryParams is the one value that changes api_key_add_to; the others keep the
        // constructed setting, which the warnings call Header. A missing addTo reads as empty text
        // and so takes the last branch, with a warning that quotes an empty value.
        if (a.add_to == "queryParams") {
            out.api_key_add_to = ApiKeyAddTo::QueryParam;
        } else if (a.add_to == "cookie") {
            notes.warnings.emplace_back(
                "API key auth with add_to value of cookie is not supported. Adding the API key "
                "to Header");
        } else if (a.add_to != "header") {
            notes.warnings.push_back(log_sprintf(
                "Unsupported API key add_to value \"%s\" for request \"%s\". Setting add_to to "
                "Header",
                warning_arg(a.add_to), who));
        }
    } else {
        notes.warnings.push_back(log_sprintf(
            "Unsupported auth type \"%s\" for request \"%s\". Setting auth to InheritFromParent",
            warning_arg(a.type), who));
        // Leaves before the disabled check, so a switched-off login of an unsupported type keeps
        // the constructed type, InheritFromParent by the warning above, and does not become
        // NoAuth.
        return out;
    }
    // Switched off in Insomnia, it sends nothing there; its fields stay for switching back.
    if (a.disabled) {
        out.type = AuthType::NoAuth;
        notes.warnings.push_back(log_sprintf(
            "Disabled %s auth for request \"%s\". Setting auth to NoAuth", a.type, who));
    }
    return out;
}

void import_form_rows(const InsomniaResource& res, Request& req, bool multipart,
                      ImportNotes& notes) {
    req.body.structured.reserve(res.body.params.size());
    for (const InsomniaParameter& p : res.body.params) {
        FormField& f = req.body.structured.emplace_back();
        f.id = random_row_id();
        f.key = p.name;
        f.disabled = p.disabled;
        if (multipart && p.type == "file") {
            f.is_file = true;
            // A file row without a name gets no path and keeps the disabled flag from the export.
            // One with a name keeps its path but is disabled whatever the export said, and is
            // noted so that the user can be asked to select the file again.
            if (!p.file_name.empty()) {
                f.file_paths.emplace_back(p.file_name);
                f.disabled = true;
                note_inactive_file(notes, p.file_name, res.name);
            }
        } else {
            f.value = p.value;
        }
    }
}

// The MIME type is compared exactly, with no parameters stripped: application/json gives a JSON
// body, while application/json; charset=utf-8 ends in the last branch, as plain text with a
// warning.
void import_body(const InsomniaResource& res, Request& req, const std::string& who,
                 ImportNotes& notes) {
    const std::string_view mime = res.body.mime_type;
    RequestBody& body = req.body;
    // Sets type and text together. An empty text is assigned too, so application/json without text
    // makes an empty JSON body.
    auto textual = [&](BodyType type) {
        body.type = type;
        body.text = res.body.text;
    };
    if (mime.empty()) {
        if (!res.body.text.empty()) textual(BodyType::Text);
    } else if (mime == "application/json") {
        textual(BodyType::JSON);
    } else if (mime == "text/html") {
        textual(BodyType::HTML);
    } else if (mime == "text/xml" || mime == "application/xml") {
        textual(BodyType::XML);
    } else if (mime == "text/plain") {
        textual(BodyType::Text);
    } else if (mime == "application/x-www-form-urlencoded") {
        body.type = BodyType::X_WWW_Form_Urlencoded;
        import_form_rows(res, req, false, notes);
    } else if (mime == "multipart/form-data") {
        body.type = BodyType::Form;
        import_form_rows(res, req, true, notes);
    } else {
        // Whatever text the body has is kept as plain text.
        if (!res.body.text.empty()) textual(BodyType::Text);
        notes.warnings.push_back(
            log_sprintf("Unsupported body type \"%s\" for request \"%s\"", warning_arg(mime), who));
    }
}

// Builds the request by value, and the caller puts it into parent.requests. The order of steps
// matters: the URL must be complete before path parameters are parsed from it, and the hash comes
// last.
Request import_request(const InsomniaResource& res, Collection& parent, ImportNotes& notes) {
    Request req;
    req.id = ulid_generate();
    req.name = res.name;
    req.description = res.description;
    const std::string who = warning_arg(res.name);
    // A query written in the URL becomes rows, followed by the "parameters"; the URL then
    // shows them all, as the send sends them.
    set_url_with_query_rows(req, res.url);
    for (const InsomniaParameter& p : res.parameters) {
        QueryParam& q = req.query_params.emplace_back();
        q.id = random_row_id();
        q.key = p.name;
        q.value = p.value;
        q.disabled = p.disabled;
    }
    // The rows appended above are not yet in the URL; with none appended, it stays as
    // set_url_with_query_rows left it.
    if (!res.parameters.empty()) update_url_from_query_params(req);
    // The match is exact, including case: POST is found, while post or an empty method leaves the
    // constructed method, GET by the warning, and is reported.
    bool known = false;
    for (const auto& [label, method] : INSOMNIA_METHODS) {
        if (res.method == label) {
            req.method = method;
            known = true;
            break;
        }
    }
    if (!known) {
        notes.warnings.push_back(
            log_sprintf("Unsupported method \"%s\" for request \"%s\". Setting method to GET",
                        warning_arg(res.method), who));
    }
    req.headers.reserve(res.headers.size());
    for (const InsomniaParameter& p : res.headers) {
        RequestHeader& h = req.headers.emplace_back();
        h.id = random_row_id();
        h.key = p.name;
        h.value = p.value;
        h.disabled = p.disabled;
    }
    req.auth = import_authentication(res.authentication, who, notes);
    // Has to follow the URL update, because the names come from the URL; the loop then fills in
    // the values. A path parameter of the export whose name is not in the URL is dropped.
    parse_path_params_from_url(req);
    for (auto& [name, param] : req.path_params) {
        for (const InsomniaParameter& p : res.path_parameters) {
            // The first entry with a name wins when the export lists it twice.
            if (p.name == name) {
                param.value = p.value;
                break;
            }
        }
    }
    import_body(res, req, who, notes);
    // A raw back pointer. It stays good when the collection's unique_ptr is moved later, because
    // the Collection object itself stays where it is on the heap.
    req.collection = &parent;
    // Taken from the finished request; a field set after this line could leave the hash stale.
    req.modification_hash = hash_request(req);
    return req;
}

// ---- The tree of groups ----------------------------------------------------------------

struct Group {
    // Points into the resources vector of import_insomnia_v4_collection, which must not grow while
    // groups are in use.
    const InsomniaResource* resource;
    std::unique_ptr<Collection> collection;  // until linked under its parent
    // Walking marks the groups on the chain being followed now. Orphan is a group whose own parent
    // id is not found; Unreached is one that sits below an orphan or whose chain runs into a
    // cycle.
    enum class Reach : std::uint8_t { Unknown, Walking, Reached, Orphan, Unreached };
    Reach reach = Reach::Unknown;
    int depth = 0;  // Reached: 1 for a group directly in the workspace
};

// Decides for every group whether its chain of parents leads to the workspace, and how deep
// it sits; without recursion, each group visited once.
void resolve_reach(std::vector<Group>& groups,
                   const std::unordered_map<std::string_view, std::int64_t>& ids) {
    using Reach = Group::Reach;
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < groups.size(); ++start) {
        chain.clear();
        std::size_t g = start;
        Reach end = Reach::Unreached;
        int depth = 0;  // depth of the node the chain ends on
        while (true) {
            Group& group = groups[g];
            // Each chain is settled before the next start, so Walking can mean just the current
            // chain. Example: with A in B, B in C and C in B, the chain A, B, C meets B again and
            // all three become Unreached.
            if (group.reach == Reach::Walking) break;  // a cycle: Unreached
            if (group.reach != Reach::Unknown) {
                // An earlier result is reused and the climb stops. Below an Orphan the end is
                // Unreached, so the missing-parent warning goes to the group that lacks its
                // parent, not to those beneath it.
                end = group.reach == Reach::Reached ? Reach::Reached : Reach::Unreached;
                depth = group.depth;
                break;
            }
            group.reach = Reach::Walking;
            chain.push_back(g);
            const auto it = ids.find(group.resource->parent_id);
            if (it == ids.end()) {
                // Taken off the chain so that the loop below does not overwrite Orphan with
                // Unreached.
                group.reach = Reach::Orphan;
                chain.pop_back();
                end = Reach::Unreached;
                break;
            }
            if (it->second < 0) {  // the workspace
                end = Reach::Reached;
                depth = 0;
                break;
            }
            g = static_cast<std::size_t>(it->second);
        }
        // Runs from the top of the chain down, so depth grows by one at each step. Example: C in B
        // in A in the workspace gives A 1, B 2 and C 3; a later D in B starts from B's stored 2
        // and gets 3.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Group& group = groups[*it];
            group.reach = end;
            if (end == Reach::Reached) group.depth = ++depth;
        }
    }
}

}  // namespace

// Works in passes because the file may list a child before its parent: read all resources, sort
// them by type, give each usable group an index, attach the requests, settle reach and depth, and
// link the groups last. result.collection is set at the very end, so an early return gives no
// collection.
InsomniaImport import_insomnia_v4_collection(const JsonValue& doc, ImportNotes& notes) {
    InsomniaImport result;
    std::vector<InsomniaResource> resources;
    {
        FieldReader r(notes.warnings);
        const bool ok =
            r.require_object(doc) && r.object_list(doc, "resources", [&](const JsonValue& e) {
                // The reference from emplace_back is used just during this read, so growth of the
                // vector does no harm; pointers to records are taken once the list is complete.
                return read_resource(r, e, resources.emplace_back());
            });
        if (!ok) {
            result.error = r.error();
            return result;
        }
    }

    std::vector<const InsomniaResource*> requests;
    std::vector<const InsomniaResource*> group_resources;
    const InsomniaResource* workspace = nullptr;
    for (const InsomniaResource& res : resources) {
        if (res.type == "request") {
            requests.push_back(&res);
        } else if (res.type == "request_group") {
            group_resources.push_back(&res);
        } else if (res.type == "workspace") {
            // With several workspace resources, the last one is used.
            workspace = &res;
        } else if (res.type != "api_spec" && res.type != "environment" &&
                   res.type != "cookie_jar") {
            notes.warnings.push_back(log_sprintf(
                "Unrecognized resource type for insomnia v4: \"%s\"", warning_arg(res.type)));
        }
    }
    if (!workspace) return result;

    auto root = std::make_unique<Collection>();
    root->id = ulid_generate();
    root->name = workspace->name;
    root->description = workspace->description;
    // Resource id -> index into `groups`; -1 is the workspace.
    std::unordered_map<std::string_view, std::int64_t> ids;
    // Entered before the groups, so a group that repeats the workspace's id counts as a duplicate
    // and is ignored.
    ids.emplace(workspace->id, -1);

    std::vector<Group> groups;
    for (const InsomniaResource* res : group_resources) {
        // A missing parentId also reads as empty text, so a group with an empty id could become
        // the parent of resources that name none.
        if (res->id.empty()) {
            notes.warnings.push_back(log_sprintf("Ignoring collection with an empty id: \"%s\"",
                                                 warning_arg(res->name)));
            continue;
        }
        // The first group with an id keeps it. The stored index is the position the push_back
        // below will use, so ignored groups leave no gap; skipping a group after this emplace
        // would break the match.
        if (!ids.emplace(res->id, static_cast<std::int64_t>(groups.size())).second) {
            notes.warnings.push_back(log_sprintf("Ignoring collection with a duplicate id: \"%s\"",
                                                 warning_arg(res->name)));
            continue;
        }
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = res->name;
        c->description = res->description;
        groups.push_back({res, std::move(c)});
    }

    // Requests go into their group before its reach is known. Those in a group that is left out
    // are converted too, so their warnings are given, and they are freed with it.
    for (const InsomniaResource* res : requests) {
        const auto it = ids.find(res->parent_id);
        if (it == ids.end()) {
            notes.warnings.push_back(log_sprintf(
                "Failed to find parent collection for request \"%s\"", warning_arg(res->name)));
            continue;
        }
        Collection& parent =
            it->second < 0 ? *root : *groups[static_cast<std::size_t>(it->second)].collection;
        parent.requests.push_back(import_request(*res, parent, notes));
    }

    resolve_reach(groups, ids);
    for (const Group& g : groups) {
        // Checked before anything is linked. Groups that do not reach the workspace are not
        // measured and cannot fail the file.
        if (g.reach == Group::Reach::Reached && g.depth > MAX_IMPORT_FOLDER_DEPTH) {
            result.error = folder_depth_error();
            return result;
        }
    }
    // Pointers to every group's collection before any is moved into its parent.
    std::vector<Collection*> made;
    made.reserve(groups.size());
    for (const Group& g : groups) made.push_back(g.collection.get());
    // Links in file order, whichever of parent and child comes first. Example: with groups [child,
    // parent], child moves into made[1], then parent, now holding it, moves into the root; made[1]
    // still points to the same object.
    for (Group& g : groups) {
        const std::string who = warning_arg(g.resource->name);
        if (g.reach == Group::Reach::Orphan) {
            notes.warnings.push_back(
                log_sprintf("Failed to find parent collection for collection \"%s\". We might be "
                            "leaking memory",
                            who));
            continue;  // freed with `groups`
        }
        if (g.reach != Group::Reach::Reached) {
            notes.warnings.push_back(log_sprintf(
                "Ignoring collection \"%s\": its parent collections do not lead to the workspace",
                who));
            continue;
        }
        // at cannot throw here: resolve_reach found a Reached group's parent id in this same map.
        const std::int64_t parent = ids.at(g.resource->parent_id);
        link_last_child(parent < 0 ? *root : *made[static_cast<std::size_t>(parent)],
                        std::move(g.collection));
    }
    result.collection = std::move(root);
    return result;
}

}  // namespace tf

/*
 * Builds the program's own collection tree out of the records that the typed read has filled. The
 * walk in import_postman_collection takes entries from all_items by index, makes a Collection for
 * a folder and hands anything else to import_request, which settles the URL with its rows and path
 * parameters, then the method, auth, headers and body. An unsupported method, auth type, body mode
 * or file source does not stop the import: it adds a warning to the one ImportNotes passed through
 * the calls, and the rest of the request is kept. A request is hashed when it is appended to its
 * collection, so its fields must be final by then.
 */
#include "app/interop/postman_import.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/interop/json_fields.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/ulid.h"
#include "app/model/url.h"
#include "base/log.h"
#include "base/random.h"

namespace tf {
namespace {

// A file source that starts with this is given up with a warning; it is not stored or noted as a
// path.
constexpr std::string_view POSTMAN_CLOUD_PREFIX = "postman-cloud:///";

// Compared with the file's text exactly, so "get" or an empty method matches no entry and
// import_request warns.
constexpr std::array<std::pair<std::string_view, HttpMethod>, 9> POSTMAN_METHODS{{
    {"GET", HttpMethod::Get},
    {"POST", HttpMethod::Post},
    {"DELETE", HttpMethod::Delete},
    {"PATCH", HttpMethod::Patch},
    {"PUT", HttpMethod::Put},
    {"HEAD", HttpMethod::Head},
    {"CONNECT", HttpMethod::Connect},
    {"OPTIONS", HttpMethod::Options},
    {"TRACE", HttpMethod::Trace},
}};

void warn(ImportNotes& notes, std::string text) {
    notes.warnings.push_back(std::move(text));
}

// Row can be any record with id, key, value and disabled; query parameters and headers use it. The
// records read from the file carry no id, so each row gets a new one.
template <typename Row>
Row key_value_row(const PostmanKeyValue& kv) {
    Row row;
    row.id = random_row_id();
    row.key = kv.key;
    row.value = kv.value;
    row.disabled = kv.disabled;
    return row;
}

// Only the part that `mode` names is imported: with mode "urlencoded", a "raw" text that the file
// also holds is left behind without a warning.
void import_body(const PostmanBody& body, const std::string& name, Request& req,
                 ImportNotes& notes) {
    RequestBody& out = req.body;
    // For the warnings built here. note_inactive_file escapes its arguments itself and therefore
    // gets `name`, not this.
    const std::string who = warning_arg(name);
    if (body.mode == "raw") {
        // Set before the language is looked at, so that the text survives an unknown one:
        // "javascript" ends as a Text body with a warning.
        out.text = body.raw;
        if (body.language.empty() || body.language == "text") {
            out.type = BodyType::Text;
        } else if (body.language == "json") {
            out.type = BodyType::JSON;
        } else if (body.language == "html") {
            out.type = BodyType::HTML;
        } else if (body.language == "xml") {
            out.type = BodyType::XML;
        } else {
            out.type = BodyType::Text;
            warn(notes, log_sprintf("Unsupported language for textual body \"%s\" for request "
                                    "\"%s\". Setting body type to text",
                                    warning_arg(body.language), who));
        }
    } else if (body.mode == "urlencoded") {
        out.type = BodyType::X_WWW_Form_Urlencoded;
        out.structured.reserve(body.urlencoded.size());
        for (const PostmanKeyValue& kv : body.urlencoded) {
            FormField& f = out.structured.emplace_back();
            f.id = random_row_id();
            f.key = kv.key;
            f.value = kv.value;
            f.disabled = kv.disabled;
        }
    } else if (body.mode == "formdata") {
        out.type = BodyType::Form;
        out.structured.reserve(body.formdata.size());
        for (const PostmanFormParameter& p : body.formdata) {
            FormField& f = out.structured.emplace_back();
            f.id = random_row_id();
            f.key = p.key;
            f.content_type = p.content_type;
            f.disabled = p.disabled;
            // Every type but exactly "file" makes a text row, an empty type included; a src on
            // such a row is ignored.
            if (p.type != "file") {
                f.value = p.value;
                continue;
            }
            f.is_file = true;
            using Src = PostmanFormParameter::Src;
            // The prefix must be tested first, since such a source is also a non-empty text and
            // would otherwise be kept as a path below. With no src, or an empty one, none of the
            // three branches applies: the row stays a file row without paths, and no warning is
            // given.
            if (p.src_kind == Src::Text && p.src.starts_with(POSTMAN_CLOUD_PREFIX)) {
                warn(notes, log_sprintf("Can't import postman-cloud file for request \"%s\" for "
                                        "form field with key \"%s\"",
                                        who, warning_arg(p.key)));
            } else if (p.src_kind == Src::Text && !p.src.empty()) {
                f.file_paths.emplace_back(p.src);
                // Overrides the flag copied from the file above, so a row that the file had
                // enabled is switched off too.
                f.disabled = true;
                note_inactive_file(notes, p.src, name);
            } else if (p.src_kind == Src::Array) {
                warn(notes, log_sprintf("Unsupported array value for body file type for request "
                                        "\"%s\" for form field with key \"%s\". Setting value to "
                                        "none",
                                        who, warning_arg(p.key)));
            }
        }
    } else if (body.mode == "file") {
        // Set before the source is looked at, so a body with no src still arrives as a file body,
        // without a warning.
        out.type = BodyType::File;
        if (body.file && body.file->has_src) {
            if (body.file->src.starts_with(POSTMAN_CLOUD_PREFIX)) {
                warn(notes, log_sprintf("Can't import postman-cloud file for request \"%s\"", who));
            } else if (!body.file->src.empty()) {
                note_inactive_file(notes, body.file->src, name);
            }
        }
    } else {
        // An empty mode ends here too. The type is not assigned, so it stays as a new Request has
        // it.
        warn(notes, log_sprintf("Unsupported body type \"%s\" for request \"%s\". Setting body "
                                "to none",
                                warning_arg(body.mode), who));
    }
}

// Takes a finished request: code that changes a hashed field after this must take the hash again.
// The request stores the address of `target`, which must therefore not move.
void append_request(Collection& target, Request req) {
    req.collection = &target;
    req.modification_hash = hash_request(req);
    target.requests.push_back(std::move(req));
}

std::unique_ptr<Collection> new_collection(std::string_view name, std::string_view description,
                                           const std::optional<PostmanAuth>& auth,
                                           ImportNotes& notes) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = name;
    c->description = description;
    // Without auth the collection keeps the Authorization it was created with, and nothing is
    // warned about.
    if (auth) c->auth = parse_postman_auth(*auth, name, "collection", notes);
    return c;
}

}  // namespace

// Raises the count and adds one warning, so call it once per path. Pass both texts as they came
// from the file, or they are escaped twice.
void note_inactive_file(ImportNotes& notes, std::string_view path, std::string_view request_name) {
    ++notes.inactive_files;
    notes.warnings.push_back(
        log_sprintf("File \"%s\" of request \"%s\" must be selected again before it is sent",
                    warning_arg(path), warning_arg(request_name)));
}

// Starts from a default Authorization and fills it from the list that belongs to `type`; the other
// two lists are ignored. The last branch, which an empty type also reaches, returns that default
// unchanged.
Authorization parse_postman_auth(const PostmanAuth& auth, std::string_view name,
                                 std::string_view kind, ImportNotes& notes) {
    Authorization out;
    const std::string who = warning_arg(name);
    if (auth.type == "noauth") {
        out.type = AuthType::NoAuth;
    } else if (auth.type == "basic") {
        out.type = AuthType::Basic;
        if (auth.basic.empty())
            warn(notes, log_sprintf("Basic auth with no fields for %s \"%s\".", kind, who));
        for (const PostmanAuthField& f : auth.basic) {
            // There is no break, so of two "username" entries "a" and "b" the last one, "b",
            // stays. The bearer loop below stops at its first "token" instead.
            if (f.key == "username") out.basic_username = f.value;
            if (f.key == "password") out.basic_password = f.value;
        }
    } else if (auth.type == "bearer") {
        out.type = AuthType::Token;
        if (auth.bearer.empty())
            warn(notes, log_sprintf("Bearer auth with no token for %s \"%s\".", kind, who));
        for (const PostmanAuthField& f : auth.bearer) {
            if (f.key == "token") {
                out.bearer_token = f.value;
                break;
            }
        }
    } else if (auth.type == "apikey") {
        out.type = AuthType::ApiKey;
        // Set up front for a list without "in". An "in" other than "query" or "header" changes
        // nothing, so "cookie" alone leaves the key in the header.
        out.api_key_add_to = ApiKeyAddTo::Header;
        for (const PostmanAuthField& f : auth.apikey) {
            if (f.key == "key") {
                out.api_key_key = f.value;
            } else if (f.key == "value") {
                out.api_key_value = f.value;
            } else if (f.key == "in") {
                if (f.value == "query") out.api_key_add_to = ApiKeyAddTo::QueryParam;
                if (f.value == "header") out.api_key_add_to = ApiKeyAddTo::Header;
            }
        }
    } else {
        warn(notes, log_sprintf("Unsupported auth type \"%s\" for %s \"%s\". Setting auth to "
                                "InheritFromParent",
                                warning_arg(auth.type), kind, who));
    }
    return out;
}

// request.url must be final before this call, because the names come from it: a variable that the
// URL does not mention adds no parameter. A parameter without a matching variable keeps what the
// parse gave it.
void import_path_params_from_url(Request& request, const std::vector<PostmanVariable>& variables) {
    request.path_params.clear();
    parse_path_params_from_url(request);
    for (auto& [name, param] : request.path_params) {
        for (const PostmanVariable& v : variables) {
            // A variable with key "user" and id "id" does not fill ":id", since its key is not
            // empty.
            if (v.key == name || (v.key.empty() && v.id == name)) {
                param.value = v.value;
                break;
            }
        }
    }
}

// Nothing is encoded here; the parts are joined as the file has them. Host ["a", "b"], port "80"
// and path ["v1", "x"] give "a.b:80/v1/x", with no "://" because the protocol is empty.
std::string postman_url_from_parts(const PostmanUrl& url) {
    auto join = [](const std::vector<std::string_view>& parts, char sep) {
        std::string s;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) s += sep;
            s += parts[i];
        }
        return s;
    };
    std::string out;
    if (!url.protocol.empty()) {
        out += url.protocol;
        out += "://";
    }
    out += join(url.host, '.');
    if (!url.port.empty()) {
        out += ':';
        out += url.port;
    }
    const std::string path = join(url.path, '/');
    if (!path.empty()) {
        out += '/';
        // A text path is one segment and may bring its own slash. One leading slash is dropped, so
        // "/v1/x" and ["v1", "x"] both end as "/v1/x".
        out += std::string_view(path).substr(path.starts_with('/') ? 1 : 0);
    }
    std::string query;
    for (const PostmanKeyValue& q : url.query) {
        // Rows a=1, b disabled and c without a value give "a=1&c": an empty value is written
        // without "=".
        if (q.disabled) continue;
        if (!query.empty()) query += '&';
        query += q.key;
        if (!q.value.empty()) {
            query += '=';
            query += q.value;
        }
    }
    if (!query.empty()) {
        out += '?';
        out += query;
    }
    if (!url.hash.empty()) {
        out += '#';
        out += url.hash;
    }
    return out;
}

// Call it only for entries that are not folders. An entry whose request is a plain text returns
// early, with its method, auth, headers and body as a new Request has them.
Request import_request(const PostmanCollectionItem& item, ImportNotes& notes) {
    Request req;
    req.id = ulid_generate();
    req.name = item.name;
    if (item.kind == PostmanCollectionItem::Kind::RequestText) {
        set_url_with_query_rows(req, item.request_text);
        return req;
    }
    const PostmanRequest& r = item.request;
    const std::string who = warning_arg(item.name);
    if (r.url_form == PostmanRequest::UrlForm::Object) {
        // A "raw" that is not empty wins, even where the parts say something else.
        const std::string raw =
            r.url.raw.empty() ? postman_url_from_parts(r.url) : std::string(r.url.raw);
        if (r.url.query.empty()) {
            // The query rows were not written out (other tools, files made by hand): the
            // query written in "raw" is the request's, and is sent only from rows.
            set_url_with_query_rows(req, raw);
            // Without a '?' find gives npos, and min then keeps the full size.
            req.url.resize(std::min(req.url.size(), req.url.find('?')));
        } else {
            // The query array holds the rows, disabled ones too; "raw" shows the enabled ones.
            req.url = raw.substr(0, raw.find('?'));
            req.query_params.reserve(r.url.query.size());
            for (const PostmanKeyValue& q : r.url.query)
                req.query_params.push_back(key_value_row<QueryParam>(q));
        }
        // Must follow both branches above, since it looks for the names in the URL they set.
        import_path_params_from_url(req, r.url.variables);
    } else if (r.url_form == PostmanRequest::UrlForm::Text) {
        set_url_with_query_rows(req, r.url_text);
    }
    // Older exports of this program put the description on the item.
    req.description = r.description.empty() ? item.description : r.description;

    bool known = false;
    for (const auto& [label, method] : POSTMAN_METHODS) {
        if (r.method == label) {
            req.method = method;
            known = true;
            break;
        }
    }
    // On a miss req.method has not been assigned, so the request keeps the method it was created
    // with.
    if (!known) {
        warn(notes,
             log_sprintf("Unsupported method \"%s\" for request \"%s\". Setting method to GET",
                         warning_arg(r.method), who));
    }
    if (r.auth) req.auth = parse_postman_auth(*r.auth, item.name, "request", notes);
    req.headers.reserve(r.headers.size());
    for (const PostmanKeyValue& h : r.headers)
        req.headers.push_back(key_value_row<RequestHeader>(h));
    if (r.body) {
        import_body(*r.body, req.name, req, notes);
        // A disabled body is not sent by the tool that wrote the file; its contents stay for
        // switching back.
        if (r.body->disabled && req.body.type != BodyType::None) {
            // A body that import_body left at None does not get here, so an unsupported mode is
            // not warned about twice.
            req.body.type = BodyType::None;
            warn(notes, log_sprintf("Disabled body for request \"%s\". Setting body to none", who));
        }
    }
    return req;
}

std::unique_ptr<Collection> import_postman_collection(const PostmanCollection& pc,
                                                      ImportNotes& notes) {
    // Each index must be in range and stand in one list only, as read_postman_collection builds
    // them; a folder that listed itself would keep this loop running.
    std::unique_ptr<Collection> root = new_collection(pc.name, pc.description, pc.auth, notes);
    // Entries still to place, next last: folders are built before their next sibling, so the
    // warnings come in file order.
    std::vector<std::pair<std::uint32_t, Collection*>> stack;
    // With a folder A holding x and y, followed by B, the stack starts as B, A. A is popped and
    // pushes y, x, so x, y and then B are placed.
    for (auto it = pc.items.rbegin(); it != pc.items.rend(); ++it)
        stack.emplace_back(*it, root.get());
    while (!stack.empty()) {
        // Copied out, not referenced: pop_back destroys the entry, and the pushes below may move
        // the others.
        const auto [index, target] = stack.back();
        stack.pop_back();
        const PostmanCollectionItem& item = pc.all_items[index];
        if (item.kind != PostmanCollectionItem::Kind::Folder) {
            append_request(*target, import_request(item, notes));
            continue;
        }
        // Linked before its children go on the stack, since their entries carry the pointer that
        // link_last_child returns.
        Collection* folder =
            link_last_child(*target, new_collection(item.name, item.description, item.auth, notes));
        for (auto it = item.children.rbegin(); it != item.children.rend(); ++it)
            stack.emplace_back(*it, folder);
    }
    return root;
}

}  // namespace tf

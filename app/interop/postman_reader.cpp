// Typed read of a Postman collection document into its records (app/interop/postman_format.h).
#include <string>
#include <utility>

#include "app/interop/json_fields.h"
#include "app/interop/postman_format.h"
#include "app/model/i18n.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {
namespace {

// These members must be texts: a number such as "value": 5 fails the read here, while auth fields
// and URL variables accept it through scalar_text. The chain stops at the first failure, which `r`
// keeps as the error.
bool read_key_value(FieldReader& r, const JsonValue& v, PostmanKeyValue& out) {
    return r.text(v, "key", out.key) && r.text(v, "value", out.value) &&
           r.boolean(v, "disabled", out.disabled);
}

// Each row is added first and filled in place, so a failing element leaves a half-filled row in
// `out`; the whole result is void then.
bool read_key_values(FieldReader& r, const JsonValue& v, std::string_view key,
                     std::vector<PostmanKeyValue>& out) {
    return r.object_list(
        v, key, [&](const JsonValue& e) { return read_key_value(r, e, out.emplace_back()); });
}

// `kind` and `owner` only fill the warnings ("request", "Get users").
bool read_auth(FieldReader& r, const JsonValue& v, PostmanAuth& out, std::string_view kind,
               std::string_view owner) {
    // All three lists below are read whatever the type says, so a malformed "basic" list fails a
    // file whose type is "bearer". Lists of other auth types are not looked at.
    if (!r.text(v, "type", out.type)) return false;
    const std::pair<std::string_view, std::vector<PostmanAuthField>*> lists[] = {
        {"basic", &out.basic}, {"bearer", &out.bearer}, {"apikey", &out.apikey}};
    for (const auto& entry : lists) {
        std::vector<PostmanAuthField>* list = entry.second;
        const bool ok = r.object_list(v, entry.first, [&](const JsonValue& e) {
            // Filled apart from the list, because a field whose value is an object or array is
            // dropped with a warning. A value of 5 is kept as "5".
            PostmanAuthField f;
            bool skipped = false;
            if (!r.text(e, "key", f.key) || !r.scalar_text(e, "value", f.value, skipped) ||
                !r.text(e, "type", f.type)) {
                return false;
            }
            if (skipped) {
                r.warn(log_sprintf(
                    "Ignoring auth field \"%s\" whose value is not a text for %s \"%s\"",
                    warning_arg(f.key), kind, warning_arg(owner)));
            } else {
                list->push_back(std::move(f));
            }
            // True after a skipped field too; false would stop the list and fail the whole read.
            return true;
        });
        if (!ok) return false;
    }
    return true;
}

bool read_optional_auth(FieldReader& r, const JsonValue& v, std::optional<PostmanAuth>& out,
                        std::string_view kind, std::string_view owner) {
    const JsonValue* auth = nullptr;
    if (!r.object(v, "auth", auth)) return false;
    // Absent and null leave `out` without a value. An empty object gives it one with an empty
    // type, which parse_postman_auth later reports as unsupported.
    if (!auth) return true;
    FieldReader::Scope at(r, "auth");
    return read_auth(r, *auth, out.emplace(), kind, owner);
}

// `skipped` is handed to the caller and does not end the chain, so the members after "value" are
// still checked and the caller can name the variable in its warning.
bool read_variable(FieldReader& r, const JsonValue& v, PostmanVariable& out, bool& skipped) {
    return r.text(v, "id", out.id) && r.text(v, "key", out.key) &&
           r.scalar_text(v, "value", out.value, skipped) && r.text(v, "type", out.type) &&
           r.text(v, "name", out.name) && r.boolean(v, "system", out.system) &&
           r.boolean(v, "disabled", out.disabled);
}

// A text member, or an array of texts; a text is one segment.
bool read_host(FieldReader& r, const JsonValue& v, std::vector<std::string_view>& out) {
    const JsonValue* host = json_member(v, "host");
    if (!host) return true;
    if (host->is_string()) {
        out.push_back(host->string);
        return true;
    }
    // Checked here although list() refuses other kinds too: its error would say "array" alone,
    // where a text is also accepted.
    if (!host->is_array()) return r.mismatch("host", "text or array", *host);
    return r.list(v, "host", [&](const JsonValue& e) {
        // list() has already put the index into the path, so no key is given. A null element fails
        // as well, unlike a null member, which counts as absent.
        if (!e.is_string()) return r.mismatch({}, "text", e);
        out.push_back(e.string);
        return true;
    });
}

// A text member, or an array whose segments are texts or objects with a "value".
bool read_path(FieldReader& r, const JsonValue& v, std::vector<std::string_view>& out) {
    const JsonValue* path = json_member(v, "path");
    if (!path) return true;
    if (path->is_string()) {
        out.push_back(path->string);
        return true;
    }
    if (!path->is_array()) return r.mismatch("path", "text or array", *path);
    return r.list(v, "path", [&](const JsonValue& e) {
        if (e.is_string()) {
            out.push_back(e.string);
            return true;
        }
        if (!e.is_object()) return r.mismatch({}, "text or object", e);
        // `type` is read only so that a wrong kind fails; its text is not used. An object without
        // "value" adds an empty segment, so ["a", {}, "b"] becomes "/a//b" in
        // postman_url_from_parts.
        std::string_view type, value;
        if (!r.text(e, "type", type) || !r.text(e, "value", value)) return false;
        out.push_back(value);
        return true;
    });
}

bool read_url(FieldReader& r, const JsonValue& v, PostmanUrl& out, std::string_view owner) {
    // The members are read in this order whatever their order in the file, so of two mismatches
    // the one reached first here is reported.
    if (!r.text(v, "raw", out.raw) || !r.text(v, "protocol", out.protocol) ||
        !read_host(r, v, out.host) || !read_path(r, v, out.path) || !r.text(v, "port", out.port) ||
        !read_key_values(r, v, "query", out.query) || !r.text(v, "hash", out.hash)) {
        return false;
    }
    return r.object_list(v, "variable", [&](const JsonValue& e) {
        // Kept out of the list until its value is known to be usable; a skipped variable costs
        // only itself, not the read.
        PostmanVariable var;
        bool skipped = false;
        if (!read_variable(r, e, var, skipped)) return false;
        if (skipped) {
            // Named by its key, or by its id when the key is empty: the same choice that
            // import_path_params_from_url makes.
            r.warn(log_sprintf(
                "Ignoring URL variable \"%s\" whose value is not a text for request \"%s\"",
                warning_arg(var.key.empty() ? var.id : var.key), warning_arg(owner)));
        } else {
            out.variables.push_back(std::move(var));
        }
        return true;
    });
}

// A "header" text holds one "Key: value" per line.
void headers_from_text(std::string_view text, std::vector<PostmanKeyValue>& out) {
    // "A: 1", an empty line and "B" give two rows: A with "1", and B with no value. Each turn
    // takes one line and its newline off the front, so the loop ends; when no newline is left, the
    // rest is the last line.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (trim(line).empty()) continue;
        // Only the first colon splits, so "X: a:b" gives the value "a:b". Without a colon, substr
        // takes the whole line as the key.
        const std::size_t colon = line.find(':');
        PostmanKeyValue& kv = out.emplace_back();
        kv.key = trim(line.substr(0, colon));
        if (colon != std::string_view::npos) kv.value = trim(line.substr(colon + 1));
    }
}

bool read_form_parameter(FieldReader& r, const JsonValue& v, PostmanFormParameter& out) {
    if (!r.text(v, "key", out.key) || !r.text(v, "contentType", out.content_type) ||
        !r.boolean(v, "disabled", out.disabled) || !r.text(v, "type", out.type) ||
        !r.text(v, "value", out.value)) {
        return false;
    }
    // Read for every row, whatever its type; import_body looks at it only for "file" rows.
    const JsonValue* src = json_member(v, "src");
    if (!src) return true;
    if (src->is_string()) {
        // An empty text counts as Text too; import_body tests for emptiness itself.
        out.src_kind = PostmanFormParameter::Src::Text;
        out.src = src->string;
    } else if (src->is_array()) {
        out.src_kind = PostmanFormParameter::Src::Array;  // its elements are not read
    } else {
        return r.mismatch("src", "text or array", *src);
    }
    return true;
}

// Every kind of body is read, not just the one `mode` names, so a mismatch in an unused part still
// fails the read. The choice by mode is made later, in import_body.
bool read_body(FieldReader& r, const JsonValue& v, PostmanBody& out) {
    if (!r.text(v, "mode", out.mode) || !r.text(v, "raw", out.raw) ||
        !read_key_values(r, v, "urlencoded", out.urlencoded) ||
        !r.object_list(v, "formdata",
                       [&](const JsonValue& e) {
                           return read_form_parameter(r, e, out.formdata.emplace_back());
                       }) ||
        !r.boolean(v, "disabled", out.disabled)) {
        return false;
    }
    const JsonValue* file = nullptr;
    if (!r.object(v, "file", file)) return false;
    if (file) {
        FieldReader::Scope at(r, "file");
        // Created even for an empty object; has_src then tells a missing or null "src" from an
        // empty text.
        PostmanFile& f = out.file.emplace();
        if (!r.optional_text(*file, "src", f.src, f.has_src) ||
            !r.text(*file, "content", f.content))
            return false;
    }
    const JsonValue* options = nullptr;
    if (!r.object(v, "options", options)) return false;
    if (options) {
        // This scope and the one inside it make a bad language show up under "options.raw". Scopes
        // must end innermost first, as nested blocks ensure, since each cuts the path back to the
        // length it found.
        FieldReader::Scope at(r, "options");
        const JsonValue* raw = nullptr;
        if (!r.object(*options, "raw", raw)) return false;
        if (raw) {
            FieldReader::Scope at_raw(r, "raw");
            if (!r.text(*raw, "language", out.language)) return false;
        }
    }
    return true;
}

bool read_request(FieldReader& r, const JsonValue& v, PostmanRequest& out, std::string_view owner) {
    // Without a "url", url_form stays None and import_request sets no URL; that is no error.
    if (const JsonValue* url = json_member(v, "url")) {
        if (url->is_string()) {
            out.url_form = PostmanRequest::UrlForm::Text;
            out.url_text = url->string;
        } else if (url->is_object()) {
            out.url_form = PostmanRequest::UrlForm::Object;
            FieldReader::Scope at(r, "url");
            if (!read_url(r, *url, out.url, owner)) return false;
        } else {
            return r.mismatch("url", "text or object", *url);
        }
    }
    if (!r.description(v, "description", out.description) ||
        !read_optional_auth(r, v, out.auth, "request", owner) || !r.text(v, "method", out.method)) {
        return false;
    }
    if (const JsonValue* header = json_member(v, "header")) {
        if (header->is_string()) {
            // This way cannot fail the read: a line without a colon simply becomes a key.
            headers_from_text(header->string, out.headers);
        } else if (header->is_array()) {
            // Takes `v`, not `header`, because the list read looks the member up by name and adds
            // that name to the path.
            if (!read_key_values(r, v, "header", out.headers)) return false;
        } else {
            return r.mismatch("header", "array or text", *header);
        }
    }
    const JsonValue* body = nullptr;
    if (!r.object(v, "body", body)) return false;
    if (body) {
        FieldReader::Scope at(r, "body");
        if (!read_body(r, *body, out.body.emplace())) return false;
    }
    return true;
}

// One entry of an "item" array, without its children. `children` is the entry's own "item"
// array when it is a folder that has one.
bool read_item(FieldReader& r, const JsonValue& v, PostmanCollectionItem& out,
               const JsonValue*& children) {
    children = nullptr;
    // The name must be read before the auth, whose warnings quote it.
    if (!r.require_object(v) || !r.text(v, "name", out.name) ||
        !read_optional_auth(r, v, out.auth, "collection", out.name) ||
        !r.description(v, "description", out.description)) {
        return false;
    }
    // An entry with a "request" is a request; any other entry is a folder, also one whose
    // "item" is empty or missing.
    if (const JsonValue* request = json_member(v, "request")) {
        if (request->is_string()) {
            out.kind = PostmanCollectionItem::Kind::RequestText;
            out.request_text = request->string;
        } else if (request->is_object()) {
            out.kind = PostmanCollectionItem::Kind::RequestObject;
            FieldReader::Scope at(r, "request");
            if (!read_request(r, *request, out.request, out.name)) return false;
        } else {
            return r.mismatch("request", "text or object", *request);
        }
    }
    const JsonValue* items = json_member(v, "item");
    // Checked for requests too: "item": 5 inside a request fails the read, while a non-empty array
    // there only causes the warning below and an empty one passes silently.
    if (items && !items->is_array()) return r.mismatch("item", "array", *items);
    // Folder is the kind a new item starts with, so an entry whose "request" is null gets here as
    // a folder.
    if (out.kind == PostmanCollectionItem::Kind::Folder) {
        children = items;
    } else if (items && !items->elements.empty()) {
        r.warn(log_sprintf("Ignoring the items inside request \"%s\"", warning_arg(out.name)));
    }
    return true;
}

}  // namespace

// The number is part of the text that is looked up, so a change of MAX_IMPORT_FOLDER_DEPTH needs a
// new text here as well.
std::string folder_depth_error() {
    return std::string(i18n_get("Folders are nested more than 128 levels deep"));
}

// Expects an empty `out`, because entries are appended to its lists without clearing them. After a
// failure it keeps whatever was read up to then.
bool read_postman_collection(const JsonValue& doc, PostmanCollection& out, std::string& error,
                             std::vector<std::string>& warnings) {
    FieldReader r(warnings);
    // Every return goes through this, so that `error` is filled on each failure; on success it is
    // left alone. The fixed text covers a false for which `r` holds no message.
    auto finish = [&](bool ok) {
        if (!ok) error = r.failed() ? r.error() : std::string("unreadable document");
        return ok;
    };
    if (!r.require_object(doc)) return finish(false);
    const JsonValue* info = nullptr;
    if (!r.object(doc, "info", info)) return finish(false);
    std::string_view info_description;
    if (info) {
        FieldReader::Scope at(r, "info");
        if (!r.text(*info, "name", out.name) || !r.text(*info, "schema", out.schema) ||
            !r.description(*info, "description", info_description)) {
            return finish(false);
        }
    }
    // Older exports of this program put the description at the top level.
    std::string_view top_description;
    // Comes after "info", because warnings about the collection's auth quote out.name.
    if (!r.description(doc, "description", top_description) ||
        !read_optional_auth(r, doc, out.auth, "collection", out.name)) {
        return finish(false);
    }
    out.description = info_description.empty() ? top_description : info_description;

    const JsonValue* top_items = json_member(doc, "item");
    // A document whose "item" is missing or null is read as a collection without entries.
    if (!top_items) return finish(true);
    if (!top_items->is_array()) return finish(r.mismatch("item", "array", *top_items));

    // Arrays being read, innermost last: an explicit stack, so that deep files cannot exhaust
    // the call stack. Entries are read in file order, each folder's before its next sibling.
    struct Pending {
        // Points into the document, so it stays valid while all_items and the stack grow.
        const JsonValue* array;
        // An index, not a pointer: all_items may move its entries whenever one is added.
        std::int64_t parent;  // index into all_items; -1 for the top level
        int depth;            // folder depth of the array's entries: 1 at the top level
        // "item" at the top level, "item[3].item" for the children of entry 3.
        std::string path;
        // Keeps the place in this array while the arrays of a subfolder, further up the stack, are
        // worked through.
        std::size_t next = 0;
    };
    std::vector<Pending> stack;
    stack.push_back({top_items, -1, 1, "item"});
    while (!stack.empty()) {
        Pending& p = stack.back();
        if (p.next == p.array->elements.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before anything is pushed, so that reading goes on with the next sibling once
        // the subfolder is done.
        const std::size_t i = p.next++;
        // Replaces the whole path, since the previous turn may have read another array; `at` then
        // adds the index.
        r.set_path(p.path);
        FieldReader::Scope at(r, i);
        PostmanCollectionItem item;
        const JsonValue* children = nullptr;
        if (!read_item(r, p.array->elements[i], item, children)) return finish(false);
        // The 128th nested folder has depth 128 and passes; the 129th is refused. A request
        // directly inside the 128th folder also has depth 129, but is no folder and passes.
        if (item.kind == PostmanCollectionItem::Kind::Folder && p.depth > MAX_IMPORT_FOLDER_DEPTH)
            return finish(r.fail(folder_depth_error()));
        // Before the push the size is the position the item will get. A parent is stored before
        // its children are read, so its index is valid when they need it.
        const auto index = static_cast<std::uint32_t>(out.all_items.size());
        out.all_items.push_back(std::move(item));
        if (p.parent < 0) {
            out.items.push_back(index);
        } else {
            out.all_items[static_cast<std::size_t>(p.parent)].children.push_back(index);
        }
        if (children && !children->elements.empty()) {
            const int depth = p.depth + 1;  // `p` dies with the push below
            // `at` is still alive, so the path ends in this entry's index: "item[3]" gives
            // "item[3].item".
            stack.push_back({children, index, depth, r.path() + ".item"});
        }
    }
    return finish(true);
}

}  // namespace tf

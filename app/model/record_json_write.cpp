// The JSON writers of records (byte-exact, compact). The readers are in record_json_read.cpp,
// the legacy readers in record_json_legacy.cpp.
#include "app/model/record_json.h"

#include <algorithm>
#include <vector>

#include "base/large_pages.h"

namespace tf {

// Every credential field is written whatever `type` says, so the details of a scheme that is not
// selected stay in the text. Both enums go out as their numbers, not their names, which is why
// renumbering one would change the meaning of stored text.
void authorization_marshaller(JsonWriter& w, const Authorization& a) {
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
// Works for any row type with `id`, `key`, `value` and `disabled` members; query parameters and
// headers share it, so a change here alters the text of both.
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

namespace {

// The value comes as its own argument so that write_request can put a shared text in place of
// `f.value`; everything else is taken from `f`. `file_paths` is written even when `is_file` is
// false, as an empty array if there are none.
void write_form_field(JsonWriter& w, const FormField& f, std::string_view value) {
    w.begin_object();
    w.key("id").integer(f.id);
    w.key("key").string(f.key);
    w.key("value").string(value);
    w.key("file_paths").begin_array();
    for (const std::string& p : f.file_paths) w.string(p);
    w.end_array();
    w.key("disabled").boolean(f.disabled);
    w.key("is_file").boolean(f.is_file);
    w.key("content_type").string(f.content_type);
    w.end_object();
}

}  // namespace

void form_field_marshaller(JsonWriter& w, const FormField& f) {
    write_form_field(w, f, f.value);
}

// The parameter's name is not in this object: write_request has already written it as the key in
// front.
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

namespace {

// The body text is taken from `body_text` alone, never from `r.body.text`, so a caller can write a
// text held elsewhere without copying it into the request. `form_values` may be null; otherwise
// its entries line up by index with `r.body.structured`.
void write_request(JsonWriter& w, const Request& r, std::string_view body_text,
                   const std::vector<std::shared_ptr<const std::string>>* form_values) {
    w.begin_object();
    w.key("id").string(ulid_encode(r.id));
    w.key("name").string(r.name);
    w.key("method").string(enum_name(r.method));
    w.key("url").string(r.url);
    w.key("body");
    // With type None the whole body becomes null, so text, form fields or a file path still held
    // by the request are left out of the output.
    if (r.body.type == BodyType::None) {
        w.null();
    } else {
        w.begin_object();
        w.key("type").integer(static_cast<std::int64_t>(r.body.type));
        w.key("text").string(body_text);
        w.key("structured").begin_array();
        for (std::size_t i = 0; i < r.body.structured.size(); ++i) {
            const FormField& f = r.body.structured[i];
            // A field falls back to its own value when there is no list, the list is too short, or
            // its entry is null. With three fields and a list of {null, "x"}, field 0 keeps its
            // value, field 1 gets "x", and field 2 keeps its value because 2 < 2 fails.
            const bool shared = form_values && i < form_values->size() && (*form_values)[i];
            // Both arms end up as a string_view, so neither text is copied here.
            write_form_field(w, f, shared ? std::string_view(*(*form_values)[i]) : f.value);
        }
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
    for (const auto& entry : r.path_params) params.push_back(&entry);
    // Pointers are sorted, not entries, so no name or value is copied. Names in the map are
    // unique, so there are no ties and the order is fully determined; it goes by bytes, which puts
    // "B" before "a".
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
    // Only the id of the owning collection is written, since writing the collection itself would
    // lead back to this request.
    if (r.collection) {
        w.string(ulid_encode(r.collection->id));
    } else {
        w.null();
    }
    w.key("description").string(r.description);
    w.end_object();
}

}  // namespace

// The plain form: the request's own text, and no replacements for form values.
void request_marshaller(JsonWriter& w, const Request& r) {
    write_request(w, r, r.body.text, nullptr);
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

// Walks the tree in sidebar order with a loop instead of recursion, so depth costs no call stack.
// For a root with children A and B, where A has a child C, it opens root, A and C, closes C and A,
// opens and closes B, then closes root.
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
        // Going down first places the child inside the "children" array that open() has just left
        // unfinished.
        if (cur->first) {
            cur = cur->first.get();
            open(*cur);
            continue;
        }
        // `cur` is complete: close it, then continue with its next sibling or close parents.
        for (;;) {
            w.end_array();
            w.end_object();
            // This test must come before the look at `next`: siblings and parent of the root lie
            // outside the subtree asked for, and a top-level root may have no parent to climb to.
            if (cur == &root) return;
            if (cur->next) {
                cur = cur->next.get();
                open(*cur);
                break;
            }
            // The climb relies on every descendant's `parent` being right. The parent's array and
            // object are still open, and the next turn of the inner loop closes them.
            cur = cur->parent;
        }
    }
}

// Collections and environments are dereferenced without a check, so neither list may hold a null
// pointer. `unread_environments` is not part of this text.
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
    // Written even when it matches no environment in the list; nothing is looked up here.
    w.key("selected_environment_id").string(ulid_encode(ws.selected_environment_id));
    w.end_object();
}

// Passes a view of the request's own text, so the body is not copied before it is written.
std::string marshal_request(const Request& r) {
    return marshal_request(r, r.body.text);
}

std::string marshal_request(const Request& r, std::string_view body_text,
                            const std::vector<std::shared_ptr<const std::string>>* form_values) {
    std::string out;
    // Adds up the texts likely to dominate the document, with null entries counting 0: a body of
    // 3,000,000 bytes and one shared value of 1,000,000 give 4,000,000, and 4,001,024 is reserved
    // if that reaches the threshold. It is an estimate, not a limit, as escapes and the other
    // fields can need more.
    std::size_t large = body_text.size();
    if (form_values) {
        for (const auto& v : *form_values) large += v ? v->size() : 0;
    }
    // A large body's document is written into room made at once, in large pages.
    if (large >= LARGE_PAGES_MIN_BYTES) reserve_in_large_pages(out, large + 1024);
    JsonWriter w(out);
    write_request(w, r, body_text, form_values);
    return out;
}

// Yields the same object that a workspace's "environments" array holds, because both go through
// environment_marshaller.
std::string marshal_environment(const Environment& e) {
    std::string out;
    JsonWriter w(out);
    environment_marshaller(w, e);
    return out;
}

std::string marshal_environment_variable(const EnvironmentVariableField& v) {
    std::string out;
    JsonWriter w(out);
    environment_variable_marshaller(w, v);
    return out;
}

std::string marshal_authorization(const Authorization& a) {
    std::string out;
    JsonWriter w(out);
    authorization_marshaller(w, a);
    return out;
}

// Builds the whole workspace as one string in memory, with no room reserved beforehand.
std::string marshal_workspace(const Workspace& ws) {
    std::string out;
    JsonWriter w(out);
    workspace_marshaller(w, ws);
    return out;
}

}  // namespace tf

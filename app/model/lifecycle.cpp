/*
 * Copies, creates and tears down requests, collections, environments and workspaces, and finds
 * some of them by id. In the collection tree a parent owns its first child and each child owns its
 * next sibling, while `parent`, `prev` and `last` are plain pointers that must be kept in step.
 * Trees are walked with explicit stacks, so their depth does not burden the call stack. Large
 * contents are moved out of a record and handed to the releasing thread, which spares the caller
 * the time of freeing them.
 */
#include "app/model/lifecycle.h"

#include "app/model/hash.h"
#include "app/model/i18n.h"
#include "base/background_release.h"
#include "base/held_memory.h"
#include "base/random.h"
#include "base/text.h"

namespace tf {

namespace {

// Serves the row types that have just an id, key, value and disabled flag to copy. The ids are
// kept, so a copied row has the same id as its source.
template <typename Row>
std::vector<Row> copy_rows(const std::vector<Row>& src) {
    std::vector<Row> out;
    out.reserve(src.size());
    for (const Row& r : src) {
        Row row;
        row.id = r.id;
        row.key = builder_from_string(r.key);
        row.value = builder_from_string(r.value);
        row.disabled = r.disabled;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

// Appends in constant time through `parent.last`. `child` must not be null, and its `prev` must be
// null already, since it is not reset when the child becomes the first. The old last child takes
// ownership before `parent.last` moves on to the new one.
Collection* link_last_child(Collection& parent, std::unique_ptr<Collection> child) {
    Collection* raw = child.get();
    raw->parent = &parent;
    if (parent.last) {
        raw->prev = parent.last;
        parent.last->next = std::move(child);
    } else {
        parent.first = std::move(child);
    }
    parent.last = raw;
    return raw;
}

Authorization clone_authorization(const Authorization& auth) {
    Authorization out;
    out.type = auth.type;
    out.api_key_add_to = auth.api_key_add_to;
    out.basic_username = auth.basic_username;
    out.basic_password = auth.basic_password;
    out.bearer_token = auth.bearer_token;
    out.bearer_prefix = auth.bearer_prefix;
    out.api_key_key = auth.api_key_key;
    out.api_key_value = auth.api_key_value;
    return out;
}

// Swapping with a temporary gives the buffers back, where clear() would keep their capacity. The
// type and `api_key_add_to` stay as they are.
void destroy_authorization(Authorization& auth) {
    for (std::string* s : {&auth.basic_username, &auth.basic_password, &auth.bearer_token,
                           &auth.bearer_prefix, &auth.api_key_key, &auth.api_key_value}) {
        std::string().swap(*s);
    }
}

void copy_request_data(Request& dst, const Request& src) {
    copy_request_data_but_body_text(dst, src);
    dst.body.text = builder_for_editing(src.body.text);
    body_text_replaced(dst.body);
}

// `dst` keeps its own id, response, transfer and body text; copy_request_data adds the text.
// `values_left_out` runs parallel to the form rows, and a non-null entry leaves that row's value
// empty: with {null, text} and three rows, only row 1 goes without its value. Rows beyond the end
// of the list are copied whole.
void copy_request_data_but_body_text(
    Request& dst, const Request& src,
    const std::vector<std::shared_ptr<const std::string>>* values_left_out) {
    dst.name = src.name;
    dst.description = src.description;
    dst.method = src.method;
    dst.url.assign(src.url);
    dst.query_params = copy_rows(src.query_params);
    dst.headers = copy_rows(src.headers);
    // Needed because emplace does not overwrite: an old entry of the same name would win over the
    // source's.
    dst.path_params.clear();
    for (const auto& [name, param] : src.path_params) {
        PathParam p;
        p.indices = param.indices;
        p.value = builder_from_string(param.value);
        dst.path_params.emplace(name, std::move(p));
    }
    dst.body.type = src.body.type;
    dst.body.structured.clear();
    dst.body.structured.reserve(src.body.structured.size());
    for (std::size_t i = 0; i < src.body.structured.size(); ++i) {
        const FormField& f = src.body.structured[i];
        FormField row;
        row.id = f.id;
        row.disabled = f.disabled;
        row.is_file = f.is_file;
        row.key = builder_from_string(f.key);
        const bool left_out =
            values_left_out && i < values_left_out->size() && (*values_left_out)[i];
        if (!left_out) row.value = builder_from_string(f.value);
        row.content_type = builder_from_string(f.content_type);
        row.file_paths = f.file_paths;
        dst.body.structured.push_back(std::move(row));
    }
    dst.body.binary_path = src.body.binary_path;
    dst.auth = clone_authorization(src.auth);
    dst.collection = src.collection;
    dst.modification_hash = src.modification_hash;
    dst.is_modified = false;
    dst.active_options_tab = src.active_options_tab;
    dst.active_response_tab = src.active_response_tab;
}

// Copies the subtree of `src` under fresh ids and appends a (source id, copy id) pair to `pairs`
// for each request, not for collections. The root copy gets `parent` as its parent pointer but is
// not put into that parent's list of children, which is left to the caller.
std::unique_ptr<Collection> clone_collection(const Collection& src, Collection* parent,
                                             std::vector<std::pair<Ulid, Ulid>>& pairs) {
    auto make_node = [&pairs](const Collection& s, Collection* p) {
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = s.name;
        c->auth = clone_authorization(s.auth);
        c->parent = p;
        c->is_expanded = s.is_expanded;
        c->requests.reserve(s.requests.size());
        for (const Request& r : s.requests) {
            Request copy;
            copy_request_data(copy, r);
            copy.id = ulid_generate();
            // Must follow copy_request_data, which sets the source's collection. The pointer stays
            // right when `c` is returned, as the node itself does not move.
            copy.collection = c.get();
            pairs.emplace_back(r.id, copy.id);
            c->requests.push_back(std::move(copy));
        }
        return c;
    };
    std::unique_ptr<Collection> root = make_node(src, parent);
    // Each frame: the next source child still to copy, and the copy it goes under.
    std::vector<std::pair<const Collection*, Collection*>> stack{{src.first.get(), root.get()}};
    // Depth first: for children A and B, where A has a child A1, the copies are made in the order
    // A, A1, B. A frame whose next child is null has run out and is popped.
    while (!stack.empty()) {
        auto& [next_src, dst] = stack.back();
        if (!next_src) {
            stack.pop_back();
            continue;
        }
        const Collection* cur = next_src;
        // The frame is advanced before the push below, which may move the stack's storage and
        // leave `next_src` and `dst` dangling; `cur`, `into` and `raw` are copies that outlast it.
        next_src = cur->next.get();
        Collection* into = dst;
        std::unique_ptr<Collection> child = make_node(*cur, into);
        Collection* raw = child.get();
        link_last_child(*into, std::move(child));
        stack.emplace_back(cur->first.get(), raw);
    }
    return root;
}

namespace {

// What release_response_content takes out of a response.
struct ResponseContent {
    std::string data;
    SharedText pretty_data;
    std::string raw_data;
    std::string raw_pretty_data;
    std::vector<ResponseHeader> headers;
    SseEventList sse_events;
    std::string failure;
};

// About what the content holds on the heap: its texts, and the event list's blocks (the
// texts of long events are about the body's length, counted already).
std::uint64_t content_bytes(const ResponseContent& c) {
    // Header texts are not measured: each header counts as its own size plus a flat 64 bytes, so
    // ten headers add 640 bytes to their structs.
    constexpr std::uint64_t PER_HEADER = sizeof(ResponseHeader) + 64;
    return c.data.capacity() + c.pretty_data.size() + c.raw_data.capacity() +
           c.raw_pretty_data.capacity() + c.failure.capacity() + c.headers.size() * PER_HEADER +
           deque_bytes<SseEvent>(c.sse_events.size());
}

}  // namespace

// Swaps the contents with empty ones, so the response is empty at once, however large it was, and
// the freeing happens elsewhere.
void release_response_content(Response& response) {
    ResponseContent c;
    c.data.swap(response.data);
    c.pretty_data = std::exchange(response.pretty_data, SharedText());
    c.raw_data.swap(response.raw_data);
    c.raw_pretty_data.swap(response.raw_pretty_data);
    c.headers.swap(response.headers);
    c.sse_events.swap(response.sse_events);
    // Goes up on each release, even of an empty list, so a generation remembered from before no
    // longer matches.
    ++response.events_generation;
    c.failure.swap(response.failure);
    // Measured before the move, after which `c` no longer tells its size.
    const std::uint64_t bytes = content_bytes(c);
    release_in_background_value(std::move(c), bytes);
}

void destroy_request(Request& request) {
    // The transfer leaves the poll thread first: until then the response may be written.
    request.transfer.reset();
    // Before the assignment below, which would otherwise free the response's contents on the
    // calling thread.
    release_response_content(request.response);
    request = Request();
}

// Takes over ownership and nothing more: the parent's `last` and a neighbour's `prev` are not
// adjusted here, so the caller has to unlink the collection first.
void destroy_collection(std::unique_ptr<Collection> collection) {
    // A collection may hold hundreds of thousands of requests: freed on the releasing thread,
    // whose destructor frees the subtree (and any siblings it still owns) iteratively.
    if (collection) release_in_background_value(std::move(collection));
}

void destroy_environment(Environment& environment) {
    struct Parts {
        std::string name;
        EnvironmentVariables variables;
    };
    release_in_background_value(
        Parts{std::move(environment.name), std::move(environment.variables)});
    // A moved-from string is valid but its contents are unspecified; only clear() makes sure that
    // it is empty. The environment's id stays.
    environment.name.clear();
    environment.variables.clear();
}

void destroy_workspace(Workspace& workspace) {
    // Its collections, environments and name may be huge: all freed on the releasing thread.
    struct Parts {
        std::vector<std::unique_ptr<Collection>> collections;
        std::vector<std::unique_ptr<Environment>> environments;
        std::string name;
    };
    release_in_background_value(Parts{std::move(workspace.collections),
                                      std::move(workspace.environments),
                                      std::move(workspace.name)});
    // `selected_environment_id` is not reset, but with no environments left selected_environment
    // returns null for it.
    workspace.collections.clear();
    workspace.environments.clear();
    workspace.name.clear();
}

// Depends on the id alone, so it stays the same when the request is renamed or edited: id 7 hashes
// "url_input_7".
std::uint32_t url_input_id(const Request& request) {
    return fnv1a32("url_input_" + u128_to_decimal(request.id.value));
}

std::unique_ptr<Request> make_default_request() {
    auto r = std::make_unique<Request>();
    r->id = ulid_generate();
    r->name = std::string(i18n_get("Untitled"));
    r->active_options_tab = RequestOptionsTab::Parameters;
    r->body.text.reserve(1024);
    RequestHeader agent;
    agent.id = random_row_id();
    agent.key = "User-Agent";
    agent.value = std::string(DEFAULT_USER_AGENT);
    RequestHeader accept;
    accept.id = random_row_id();
    accept.key = "Accept";
    accept.value = "*/*";
    r->headers.push_back(std::move(agent));
    r->headers.push_back(std::move(accept));
    // Taken last, once the name and headers are in; a baseline from before them could differ from
    // the hash of the finished request, which would then look modified from the start.
    r->modification_hash = hash_request(*r);
    return r;
}

// Null stands both for no selection (the zero id) and for an id that none of the environments has.
const Environment* selected_environment(const Workspace& workspace) {
    if (workspace.selected_environment_id.is_zero()) return nullptr;
    for (const auto& env : workspace.environments) {
        if (env && env->id == workspace.selected_environment_id) return env.get();
    }
    return nullptr;
}

Collection* find_collection_by_id(Collection* root, Ulid id) {
    if (!root) return nullptr;
    // Preorder over the subtree only (never the root's own siblings).
    std::vector<Collection*> stack{root};
    std::vector<Collection*> children;
    while (!stack.empty()) {
        Collection* c = stack.back();
        stack.pop_back();
        if (c->id == id) return c;
        children.clear();
        for (Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
        // Pushed in reverse so that the first child is popped first: children A and B go in as B,
        // A, and A with its whole subtree is searched before B.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
}

}  // namespace tf

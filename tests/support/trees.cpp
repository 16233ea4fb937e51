/*
 * Builds workspace trees with fixed content under freshly generated ids, and writes a tree out as
 * text for comparison. make_rich_tree puts its two workspaces together from the add_ helpers,
 * which hand each new record to its owner and return a borrowed pointer or reference. Because the
 * ids are new on every call, two trees built with the same tag differ in their dumps; compare a
 * tree with its own reloaded copy. dump_tree also checks parent and last links on its way and
 * writes a BROKEN line where one is wrong.
 */
#include "tests/support/trees.h"

#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "base/text.h"

namespace tf::testing {

Collection* add_child(Collection& parent, std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    return link_last_child(parent, std::move(c));
}

Collection* add_top(Workspace& ws, std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    // The workspace owns the collection through a unique_ptr, so the returned pointer stays good
    // when more top collections are added.
    ws.collections.push_back(std::move(c));
    return ws.collections.back().get();
}

// `name` goes unescaped into the URL and the JSON body, so it should hold no quote, backslash or
// URL delimiter.
Request& add_request(Collection& c, std::string name) {
    Request r;
    r.id = ulid_generate();
    r.name = name;
    r.method = HttpMethod::Post;
    r.url = "http://127.0.0.1:8080/items/:id?q=" + name;
    // Ends in a two-byte and a four-byte UTF-8 sequence, so text beyond ASCII has to survive the
    // round trip too.
    r.description = "About " + name + " \xC3\xA9\xF0\x9F\x98\x80";
    r.body.type = BodyType::JSON;
    r.body.text = "{\"name\":\"" + name + "\"}";
    r.query_params.push_back({1, "q", name, false});
    r.headers.push_back({2, "Authorization", "Bearer s3cret", true});
    r.path_params["id"] = PathParam{{{28, 31}}, "42"};
    r.auth.type = AuthType::Basic;
    r.auth.basic_username = "user";
    // The quote must be escaped wherever the authorization is written as JSON.
    r.auth.basic_password = "pa\"ss";
    r.collection = &c;
    c.requests.push_back(std::move(r));
    return c.requests.back();
}

Environment& add_environment(Workspace& ws, std::string name) {
    auto e = std::make_unique<Environment>();
    e->id = ulid_generate();
    e->name = std::move(name);
    e->variables.push_back({11, "host", "127.0.0.1", false});
    // The value holds a two-byte UTF-8 character. The hex escape ends before `k` only because `k`
    // is no hex digit; a letter from a to f there would be read as part of it.
    e->variables.push_back({-12, "token", "t\xD0\x96k", true});
    ws.environments.push_back(std::move(e));
    return *ws.environments.back();
}

std::vector<Workspace> make_rich_tree(const std::string& tag) {
    // Sized at once, so that the references `a` and `b` into the vector stay valid.
    std::vector<Workspace> out(2);
    Workspace& a = out[0];
    a.id = ulid_generate();
    a.name = "Home" + tag;
    // The first workspace becomes Top (t0, t1) with children Mid and Side; Mid (m0) holds Deep
    // (d0) and Mid2; Second is an empty top collection.
    Collection* top = add_top(a, "Top" + tag);
    top->auth.type = AuthType::Token;
    top->auth.bearer_token = "tok";
    top->description = "Top docs";
    add_request(*top, "t0");
    add_request(*top, "t1");
    Collection* mid = add_child(*top, "Mid");
    add_request(*mid, "m0");
    Collection* deep = add_child(*mid, "Deep");
    deep->auth.type = AuthType::ApiKey;
    deep->auth.api_key_key = "X-Key";
    deep->auth.api_key_value = "v";
    deep->auth.api_key_add_to = ApiKeyAddTo::QueryParam;
    add_request(*deep, "d0");
    add_child(*mid, "Mid2");
    add_child(*top, "Side");
    add_top(a, "Second");
    a.selected_environment_id = add_environment(a, "Dev").id;
    add_environment(a, "Prod");
    // The second workspace gets no collections or environments, which covers the empty lists.
    Workspace& b = out[1];
    b.id = ulid_generate();
    b.name = "Empty" + tag;
    return out;
}

std::string dump_tree(const std::vector<Workspace>& workspaces) {
    std::string out;
    for (const Workspace& ws : workspaces) {
        out += "W " + ulid_encode(ws.id) + " " + ws.name +
               " sel=" + ulid_encode(ws.selected_environment_id) + "\n";
        struct Item {
            const Collection* c;
            int depth;
        };
        std::vector<Item> stack;
        // Pushed in reverse, so that the first collection is popped first. With the children
        // pushed the same way below, the rich tree comes out as Top, Mid, Deep, Mid2, Side,
        // Second.
        for (auto it = ws.collections.rbegin(); it != ws.collections.rend(); ++it)
            stack.push_back({it->get(), 0});
        while (!stack.empty()) {
            Item item = stack.back();
            stack.pop_back();
            const Collection& c = *item.c;
            // Two blanks per level, and two more for the requests: Deep, at depth 2, is indented
            // by 4 and its request by 6.
            out += std::string(static_cast<std::size_t>(item.depth) * 2, ' ') + "C " +
                   ulid_encode(c.id) + " " + c.name +
                   " parent=" + (c.parent ? ulid_encode(c.parent->id) : std::string("-")) +
                   " auth=" + marshal_authorization(c.auth) + " desc=" + c.description + "\n";
            // A request's line leaves out its body, headers, parameters and authorization; compare
            // those separately.
            for (const Request& r : c.requests) {
                out += std::string(static_cast<std::size_t>(item.depth) * 2 + 2, ' ') + "R " +
                       ulid_encode(r.id) + " " + r.name + " " + std::string(enum_name(r.method)) +
                       " " + r.url + " desc=" + r.description +
                       " in=" + (r.collection ? ulid_encode(r.collection->id) : "-") + "\n";
            }
            std::vector<const Collection*> kids;
            for (const Collection* k = c.first.get(); k; k = k->next.get()) {
                kids.push_back(k);
                if (k->parent != &c) out += "BROKEN parent link\n";
            }
            // `last` is checked only when there are children; a childless collection's `last` is
            // not looked at.
            if (!kids.empty() && c.last != kids.back()) out += "BROKEN last link\n";
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, item.depth + 1});
        }
        for (const auto& e : ws.environments) out += "E " + marshal_environment(*e) + "\n";
        // Environments kept as unread are written with their raw content, so a change to that text
        // shows as well.
        for (const auto& u : ws.unread_environments)
            out += "U " + u.id + " " + u.name + " " + u.content_json + "\n";
    }
    return out;
}

}  // namespace tf::testing
